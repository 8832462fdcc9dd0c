// The client's frame in one process with the stand-in renderer and cgame, in game:
// snapshots of 64 players and 256 other entities (a tenth of them changing) come
// as channel packets through CL_PacketEvent 40 times a second, and CL_Frame runs
// every 8 ms (com_maxfps 125), its screen drawing the cgame's view. Each frame's
// time is split into the packets, the cgame's calls and the rest of the frame, and
// the stand-ins' own time (the cgame's code outside its system calls, every
// renderer slot) is counted apart: the client's own part is what remains. Then the
// system calls a second of a call that only answers a value (the latest usercmd
// number) from the native cgame and from a compiled bytecode module.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/msg.h"
#include "common/vm.h"
#include "platform/sys.h"
#include "standin_timers.h"
#include "zvmasm.h"

namespace {

const int kPlayers = 64;
const int kEntities = kPlayers + 256;
const int kCycle = 10;            // snapshot states before they come round again
const int kFrameMsec = 8;         // com_maxfps 125
const int kSnapshotMsec = 25;     // 40 a second
const int kChangingPercent = 10;
const int kSpinCalls = 1 << 22;

using standin_timers::Clock;
using standin_timers::Seconds;
using standin_timers::timers;

void Discard(char *buffer) { buffer[0] = '\0'; }

// ---------------------------------------------------------------------------
// The scene: the states of each step, and each step's snapshot as a delta
// against the one before.

struct Scene {
  entityState_t entities[kCycle][kEntities];
  playerState_t ps[kCycle];
  std::vector<byte> payloads[kCycle];
};

void WriteSnapshot(msg_t *msg, int serverTime, const playerState_t *oldPs, const playerState_t *ps,
                   const entityState_t *old, const entityState_t *now, bool delta) {
  MSG_WriteLong(msg, 0);
  MSG_WriteByte(msg, svc_snapshot);
  MSG_WriteLong(msg, serverTime);
  MSG_WriteByte(msg, delta ? 1 : 0);
  MSG_WriteByte(msg, 0);
  MSG_WriteByte(msg, 4);
  for (int i = 0; i < 4; i++) MSG_WriteByte(msg, 0xf0);
  MSG_WriteDeltaPlayerState(msg, delta ? oldPs : nullptr, ps);
  for (int i = 0; i < kEntities; i++) {
    MSG_WriteDeltaEntity(msg, delta ? &old[i] : &cl.entityBaselines[now[i].number], &now[i], false);
  }
  MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
  MSG_WriteByte(msg, svc_EOF);
}

Scene *MakeScene(void) {
  Scene *s = new Scene;
  memset(s->entities, 0, sizeof(s->entities));
  memset(s->ps, 0, sizeof(s->ps));
  for (int i = 0; i < kEntities; i++) {
    entityState_t *e = &s->entities[0][i];
    Bench_SceneEntity(e, i, kPlayers);
  }
  for (int step = 1; step < kCycle; step++) {
    memcpy(s->entities[step], s->entities[step - 1], sizeof(s->entities[step]));
    for (int i = 0; i < kEntities; i++) {
      if ((i * 7 + step * 13) % 100 >= kChangingPercent) continue;
      entityState_t *e = &s->entities[step][i];
      e->pos.trBase[0] += 8 + step;
      e->apos.trBase[1] = (float)((e->number * 7 + step * 11) % 360);
      e->pos.trTime = 1000 + step * 50;
    }
  }
  for (int step = 0; step < kCycle; step++) {
    s->ps[step].commandTime = step * 25;
    s->ps[step].origin[0] = (float)(step * 9);
    s->ps[step].stats[1] = 100 - step;
  }
  return s;
}

// ---------------------------------------------------------------------------
// The client in game

std::string BinaryDir() {
  const char *dir = getenv("CDM_BINARY_DIR");
  return dir && dir[0] ? dir : CDM_BUILD_DIR;
}

struct Game {
  Scene *scene = nullptr;
  int sequence = 101;  // the next channel packet
  int serverTime = 0;  // of the last snapshot sent
  int step = 0;
  int clock = 0;       // the client's milliseconds
  int nextSnapshot = 0;
};

// The next snapshot as the server's channel sends it: its sequence, then the
// message scrambled with the server's key.
void SendSnapshot(Game *game) {
  static byte buffer[MAX_MSGLEN];
  Scene *s = game->scene;
  int previous = game->step;
  game->step = (game->step + 1) % kCycle;
  game->serverTime += kSnapshotMsec;
  msg_t payload;
  MSG_Init(&payload, buffer + 4, sizeof(buffer) - 4);
  WriteSnapshot(&payload, game->serverTime, &s->ps[previous], &s->ps[game->step], s->entities[previous],
                s->entities[game->step], true);
  int sequence = game->sequence++;
  memcpy(buffer, &sequence, 4);
  CL_ScrambleBytes(buffer + 4, 4, payload.curSize, (clc.challenge ^ sequence) & 0xff,
                   clc.reliableCommands[0]);
  msg_t packet;
  MSG_Init(&packet, buffer, sizeof(buffer));
  packet.curSize = payload.curSize + 4;
  CL_PacketEvent(clc.netchan.remoteAddress, &packet);
}

Game *StartGame(void) {
  static Game *game;
  if (game) return game;
  game = new Game;
  Bench_StartClientWithStandins("cl_frame_bench", BinaryDir().c_str());
  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Discard);
  CL_StartUI();  // the screen draws its frames only with a ui

  netadr_t loopback;
  memset(&loopback, 0, sizeof(loopback));
  loopback.type = NETADR_LOOPBACK;
  Netchan_SetupChannel(NS_CLIENT, &clc.netchan, loopback, 0);
  clc.serverAddress = loopback;
  const char *serverinfo = "\\mapname\\plaza";
  cl.gameState.dataCount = 1;
  cl.gameState.stringOffsets[0] = 1;
  memcpy(cl.gameState.stringData + 1, serverinfo, strlen(serverinfo) + 1);
  cl.gameState.dataCount += (int)strlen(serverinfo) + 1;
  CL_InitCGame();
  if (!cgvm || cls.state != CONN_PRIMED) abort();

  // A full snapshot first, for the deltas to come.
  game->scene = MakeScene();
  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  WriteSnapshot(&msg, 0, nullptr, &game->scene->ps[0], nullptr, game->scene->entities[0], false);
  msg.readCount = msg.bit = 0;
  clc.serverMessageSequence = game->sequence - 1;
  CL_ParseServerMessage(&msg);
  clc.netchan.incomingSequence = game->sequence - 1;
  CL_Frame(kFrameMsec);
  Com_EndRedirect();
  if (cls.state != CONN_ACTIVE || cl.snap.numEntities != kEntities) abort();

  standin_timers::TimeRenderer();
  standin_timers::TimeCgame();
  return game;
}

void BM_ClientFrame(benchmark::State &state) {
  Game *game = StartGame();
  Clock::duration packets{}, frames{};
  timers = standin_timers::Timers();
  int snapshots = 0;
  const int firstSnapshot = cl.snap.messageNum;
  for (auto _ : state) {
    game->clock += kFrameMsec;
    Clock::time_point start = Clock::now();
    if (game->clock >= game->nextSnapshot) {
      game->nextSnapshot += kSnapshotMsec;
      SendSnapshot(game);
      snapshots++;
    }
    Clock::time_point parsed = Clock::now();
    CL_Frame(kFrameMsec);
    Clock::time_point end = Clock::now();
    packets += parsed - start;
    frames += end - parsed;
  }
  if (cls.state != CONN_ACTIVE || cl.snap.messageNum - firstSnapshot != snapshots) {
    state.SkipWithError("the client dropped out of the game or lost snapshots");
  }
  const double n = (double)state.iterations();
  const double standIns = timers.StandInSeconds();
  const double total = Seconds(packets + frames);
  state.counters["packets_us"] = Seconds(packets) / n * 1e6;
  state.counters["cgame_calls_us"] = Seconds(timers.dispatch - timers.rendererFromModule) / n * 1e6;
  state.counters["frame_us"] = Seconds(frames) / n * 1e6;
  state.counters["standins_us"] = standIns / n * 1e6;
  state.counters["client_us"] = (total - standIns) / n * 1e6;
  state.counters["snapshots"] = snapshots;
}
BENCHMARK(BM_ClientFrame)->Unit(benchmark::kMicrosecond);

// Native: the stand-in cgame calls 354 in a loop from its "cgtest spin".
void BM_NativeSystemCalls(benchmark::State &state) {
  StartGame();
  cgvm->systemCall = standin_timers::realDispatch;  // no clocks around each call
  std::string spin = "cgtest spin " + std::to_string(kSpinCalls) + " 354";
  static char printed[1024];
  for (auto _ : state) {
    Com_BeginRedirect(printed, sizeof(printed), Discard);
    Cbuf_ExecuteText(EXEC_NOW, spin.c_str());
    Com_EndRedirect();
  }
  cgvm->systemCall = standin_timers::TimedDispatch;
  state.SetItemsProcessed(state.iterations() * kSpinCalls);
}
BENCHMARK(BM_NativeSystemCalls)->Unit(benchmark::kMillisecond);

// Compiled bytecode: vmMain calls 354 as often as its first argument says.
const char kSpinListing[] =
    "proc vmMain 64\n"
    "  const 7\n  arg 8\n  const 1\n  arg 12\n  syscall 255\n  pop\n"
    "loop:\n"
    "  local 76\n  load4\n  const 0\n  eq done\n"
    "  syscall 354\n  pop\n"
    "  local 76\n  local 76\n  load4\n  const 1\n  sub\n  store4\n"
    "  jump loop\n"
    "done:\n"
    "  const 0\n"
    "endproc\n";

std::vector<uint8_t> spinImage;

int ReadSpinImage(const char *path, void **buffer, bool) {
  if (strcmp(path, "vm/cgspin.zvm")) {
    *buffer = nullptr;
    return -1;
  }
  void *copy = malloc(spinImage.size() + 1);
  memcpy(copy, spinImage.data(), spinImage.size());
  *buffer = copy;
  return (int)spinImage.size();
}

void FreeSpinImage(void *buffer) { free(buffer); }

void BM_CompiledSystemCalls(benchmark::State &state) {
  StartGame();
  zvmasmOutput_t out;
  std::string error;
  if (!Zvmasm_Assemble(kSpinListing, &out, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  spinImage = out.image;
  VM_SetFileSource(ReadSpinImage, FreeSpinImage);
  Cvar_Set("vm_compile", "1");
  vm_t *vm = VM_Create("cgspin", CL_DispatchCgameCall, 1);
  VM_SetFileSource(nullptr, nullptr);
  if (!vm || !vm->compiled) {
    state.SkipWithError("the module did not compile");
    return;
  }
  for (auto _ : state) VM_Call(vm, 0, kSpinCalls);
  state.SetItemsProcessed(state.iterations() * kSpinCalls);
  VM_Free(vm);
}
BENCHMARK(BM_CompiledSystemCalls)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
