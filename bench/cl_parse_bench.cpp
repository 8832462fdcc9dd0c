// The client's parser on snapshots of 64 players and 256 other entities, a tenth
// or all of them changing between snapshots, each a delta against the previous
// one (the steady state of a game). Beside each, the floor: reading the same
// message with the engine's readers alone (the header, the player state and the
// entity deltas) and copying the states carried over. Then the channel scramble
// both ways on 1400-byte messages keyed with a 1000-character text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_client.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/msg.h"

namespace {

const int kEntities = 64 + 256;
const int kCycle = 10;  // snapshots before the entities' states come round again

void StartClient(void) {
  if (!Bench_StartClient("cl_parse_bench")) return;
  netadr_t loopback;
  memset(&loopback, 0, sizeof(loopback));
  loopback.type = NETADR_LOOPBACK;
  Netchan_SetupChannel(NS_CLIENT, &clc.netchan, loopback, 0);
  cls.state = CONN_ACTIVE;
}

// Entity states and player states of each step of the cycle: numbers 0..63 the
// players, 64.. the rest; a tenth (or all) of them move at each step.
struct Scene {
  entityState_t entities[kCycle][kEntities];
  playerState_t ps[kCycle];
  std::vector<byte> messages[kCycle];  // step i as a delta against step i - 1
};

void Move(entityState_t *e, int step) {
  e->pos.trBase[0] += 8 + step;
  e->pos.trBase[1] -= 3;
  e->apos.trBase[1] = (float)((e->number * 7 + step * 11) % 360);
  e->pos.trTime = 1000 + step * 50;
  e->legsAnim ^= 1 + step % 3;
}

void WriteSnapshot(msg_t *msg, int serverTime, const playerState_t *oldPs, const playerState_t *ps,
                   const entityState_t *old, const entityState_t *now) {
  MSG_WriteLong(msg, 0);
  MSG_WriteByte(msg, svc_snapshot);
  MSG_WriteLong(msg, serverTime);
  MSG_WriteByte(msg, oldPs ? 1 : 0);
  MSG_WriteByte(msg, 0);
  MSG_WriteByte(msg, 4);
  for (int i = 0; i < 4; i++) MSG_WriteByte(msg, 0xf0);
  MSG_WriteDeltaPlayerState(msg, oldPs, ps);
  for (int i = 0; i < kEntities; i++) MSG_WriteDeltaEntity(msg, old ? &old[i] : &cl.entityBaselines[now[i].number], &now[i], false);
  MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
  MSG_WriteByte(msg, svc_EOF);
}

Scene *MakeScene(int percentChanging) {
  Scene *s = new Scene;
  memset(s->entities, 0, sizeof(s->entities));
  memset(s->ps, 0, sizeof(s->ps));
  for (int i = 0; i < kEntities; i++) {
    entityState_t *e = &s->entities[0][i];
    e->number = i < 64 ? i : 64 + (i - 64) * 3;
    e->eType = i < 64 ? 1 : 3;
    e->modelindex = 1 + i % 40;
    e->pos.trType = 1;
    e->pos.trBase[0] = (float)(i * 16 % 2000);
    e->pos.trBase[1] = (float)(i * 40 % 2000);
    e->pos.trBase[2] = 24;
    e->clientNum = i < 64 ? i : 0;
  }
  for (int step = 1; step < kCycle; step++) {
    memcpy(s->entities[step], s->entities[step - 1], sizeof(s->entities[step]));
    s->ps[step] = s->ps[step - 1];
    for (int i = 0; i < kEntities; i++) {
      if ((i * 7 + step * 13) % 100 < percentChanging) Move(&s->entities[step][i], step);
    }
  }
  // Back to the start: the last step moves them to step 0's states.
  for (int step = 0; step < kCycle; step++) {
    playerState_t *ps = &s->ps[step];
    ps->commandTime = 1000 + step * 25;
    ps->origin[0] = (float)(step * 9);
    ps->viewangles[1] = (float)(step * 3);
    ps->stats[1] = 100 - step;
  }
  static byte buffer[MAX_MSGLEN];
  for (int step = 0; step < kCycle; step++) {
    int previous = (step + kCycle - 1) % kCycle;
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    WriteSnapshot(&msg, 1000 + step * 25, &s->ps[previous], &s->ps[step], s->entities[previous], s->entities[step]);
    s->messages[step].assign(buffer, buffer + msg.curSize);
  }
  return s;
}

// A full snapshot of the last step, so the cycle's first delta finds its frame.
int PrimeClient(const Scene *s) {
  StartClient();
  CL_ClearLevel();
  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  WriteSnapshot(&msg, 900, nullptr, &s->ps[kCycle - 1], nullptr, s->entities[kCycle - 1]);
  msg.readCount = msg.bit = 0;
  clc.serverMessageSequence = 100;
  CL_ParseServerMessage(&msg);
  if (!cl.snap.valid || cl.snap.numEntities != kEntities) abort();
  return 101;
}

void BM_ParseSnapshot(benchmark::State &state) {
  Scene *s = MakeScene((int)state.range(0));
  int sequence = PrimeClient(s);
  static byte buffer[MAX_MSGLEN];
  int step = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    const std::vector<byte> &m = s->messages[step];
    memcpy(buffer, m.data(), m.size());
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    msg.curSize = (int)m.size();
    clc.serverMessageSequence = sequence++;
    CL_ParseServerMessage(&msg);
    bytes += (int64_t)m.size();
    step = (step + 1) % kCycle;
  }
  if (!cl.snap.valid || cl.snap.numEntities != kEntities) state.SkipWithError("a snapshot was dropped");
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes/snapshot"] = (double)bytes / (double)state.iterations();
  delete s;
}
BENCHMARK(BM_ParseSnapshot)->Arg(10)->Arg(100)->ArgName("changing%");

// The same messages read with the engine's readers alone into two plain arrays.
void BM_ParseSnapshotFloor(benchmark::State &state) {
  Scene *s = MakeScene((int)state.range(0));
  static entityState_t frames[2][kEntities];
  static playerState_t ps[2];
  memcpy(frames[0], s->entities[kCycle - 1], sizeof(frames[0]));
  ps[0] = s->ps[kCycle - 1];
  static byte buffer[MAX_MSGLEN];
  int step = 0, from = 0;
  for (auto _ : state) {
    const std::vector<byte> &m = s->messages[step];
    memcpy(buffer, m.data(), m.size());
    msg_t msg;
    MSG_Init(&msg, buffer, sizeof(buffer));
    msg.curSize = (int)m.size();
    const entityState_t *old = frames[from];
    entityState_t *now = frames[from ^ 1];
    MSG_ReadLong(&msg);
    MSG_ReadByte(&msg);
    MSG_ReadLong(&msg);
    MSG_ReadByte(&msg);
    MSG_ReadByte(&msg);
    byte mask[32];
    MSG_ReadData(&msg, mask, MSG_ReadByte(&msg));
    MSG_ReadDeltaPlayerState(&msg, &ps[from], &ps[from ^ 1]);
    int n = 0;
    for (;;) {
      int number = MSG_ReadBits(&msg, GENTITYNUM_BITS);
      if (number == ENTITYNUM_NONE) break;
      while (old[n].number < number) now[n] = old[n], n++;
      MSG_ReadDeltaEntity(&msg, &old[n], &now[n], number);
      n++;
    }
    for (; n < kEntities; n++) now[n] = old[n];
    benchmark::DoNotOptimize(now);
    from ^= 1;
    step = (step + 1) % kCycle;
  }
  state.SetItemsProcessed(state.iterations());
  delete s;
}
BENCHMARK(BM_ParseSnapshotFloor)->Arg(10)->Arg(100)->ArgName("changing%");

// The scramble of a 1400-byte message each way, keyed with a 1000-character text.
void BM_Scramble(benchmark::State &state) {
  StartClient();
  bool outgoing = state.range(0) == 0;
  std::vector<char> text(1001, 'k');
  for (int i = 0; i < 1000; i++) text[i] = (char)('a' + i % 26);
  text[1000] = '\0';
  Zu_strncpyz(clc.serverCommands[7], text.data(), MAX_STRING_CHARS);
  Zu_strncpyz(clc.reliableCommands[7], text.data(), MAX_STRING_CHARS);
  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, 5);  // server id, or the reliable acknowledge
  MSG_WriteLong(&msg, 9);
  MSG_WriteLong(&msg, 7);
  for (int i = msg.curSize; i < 1400; i++) buffer[i] = (byte)(i * 31);
  msg.curSize = 1400;
  for (auto _ : state) {
    if (outgoing) {
      CL_ScrambleOutgoing(&msg);
    } else {
      msg.readCount = msg.bit = 0;
      CL_UnscrambleIncoming(&msg);
    }
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(state.iterations() * 1400);
}
BENCHMARK(BM_Scramble)->Arg(0)->Arg(1)->ArgName("incoming");

}  // namespace

BENCHMARK_MAIN();
