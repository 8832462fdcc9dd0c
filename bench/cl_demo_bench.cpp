// Demo playback with timedemo 1: a 60-second demo of 64 players and 256 other
// entities, 40 snapshots a second with a tenth of the entities moving between
// snapshots, written by the benchmark with the engine's delta writer, is played
// through the stand-in renderer (640 x 480) and cgame as fast as the client goes.
// Reported: the speed as a multiple of real time, and each frame's time split
// into the client's own part and the stand-ins' (the cgame's code outside its
// system calls and every renderer slot).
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

namespace {

const int kPlayers = 64;
const int kEntities = kPlayers + 256;
const int kSeconds = 60;
const int kSnapshotMsec = 25;  // 40 a second
const int kSnapshots = kSeconds * 1000 / kSnapshotMsec;
const int kChangingPercent = 10;
const int kFirstTime = 1000;

using standin_timers::Clock;
using standin_timers::Seconds;
using standin_timers::timers;

void Discard(char *buffer) { buffer[0] = '\0'; }

// ---------------------------------------------------------------------------
// The demo

void PutLong(std::string *out, int value) {
  for (int i = 0; i < 4; i++) out->push_back((char)((uint32_t)value >> (8 * i)));
}

void PutRecord(std::string *out, int sequence, const msg_t *msg) {
  PutLong(out, sequence);
  PutLong(out, msg->curSize);
  out->append((const char *)msg->data, msg->curSize);
}

void Move(entityState_t *e, int step) {
  e->pos.trBase[0] += 8 + step % 5;
  e->pos.trBase[1] -= 3;
  e->apos.trBase[1] = (float)((e->number * 7 + step * 11) % 360);
  e->pos.trTime = kFirstTime + step * kSnapshotMsec;
  e->legsAnim ^= 1 + step % 3;
}

// The gamestate (the entities' first states as baselines), then every snapshot as
// a delta against the one before, then the end marker.
std::string WriteDemo(void) {
  static byte buffer[MAX_MSGLEN];
  std::string demo;
  std::vector<entityState_t> now(kEntities), before;
  for (int i = 0; i < kEntities; i++) {
    entityState_t *e = &now[i];
    memset(e, 0, sizeof(*e));
    Bench_SceneEntity(e, i, kPlayers);
  }

  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, 0);
  MSG_WriteByte(&msg, svc_gamestate);
  MSG_WriteLong(&msg, 0);
  const char *configstrings[] = {"\\mapname\\plaza\\sv_hostname\\bench", "\\sv_serverid\\1"};
  for (int i = 0; i < 2; i++) {
    MSG_WriteByte(&msg, svc_configstring);
    MSG_WriteShort(&msg, i);
    MSG_WriteBigString(&msg, configstrings[i]);
  }
  entityState_t nullstate;
  memset(&nullstate, 0, sizeof(nullstate));
  for (const entityState_t &e : now) {
    MSG_WriteByte(&msg, svc_baseline);
    MSG_WriteDeltaEntity(&msg, &nullstate, &e, true);
  }
  MSG_WriteByte(&msg, svc_EOF);
  MSG_WriteLong(&msg, 0);  // own client number
  MSG_WriteLong(&msg, 0);  // checksum feed
  MSG_WriteByte(&msg, svc_EOF);
  PutRecord(&demo, 0, &msg);

  playerState_t ps, oldPs;
  memset(&ps, 0, sizeof(ps));
  for (int n = 0; n < kSnapshots; n++) {
    const bool delta = n > 0;
    before = now;
    oldPs = ps;
    if (delta) {
      for (int i = 0; i < kEntities; i++) {
        if ((i * 7 + n * 13) % 100 < kChangingPercent) Move(&now[i], n);
      }
    }
    ps.commandTime = kFirstTime + n * kSnapshotMsec;
    ps.origin[0] = (float)(n % 200);
    ps.stats[1] = 100 - n % 50;

    MSG_Init(&msg, buffer, sizeof(buffer));
    MSG_WriteLong(&msg, 0);
    MSG_WriteByte(&msg, svc_snapshot);
    MSG_WriteLong(&msg, kFirstTime + n * kSnapshotMsec);
    MSG_WriteByte(&msg, delta ? 1 : 0);
    MSG_WriteByte(&msg, 0);
    MSG_WriteByte(&msg, 4);
    for (int i = 0; i < 4; i++) MSG_WriteByte(&msg, 0xf0);
    MSG_WriteDeltaPlayerState(&msg, delta ? &oldPs : nullptr, &ps);
    for (int i = 0; i < kEntities; i++) MSG_WriteDeltaEntity(&msg, &before[i], &now[i], false);
    MSG_WriteBits(&msg, ENTITYNUM_NONE, GENTITYNUM_BITS);
    MSG_WriteByte(&msg, svc_EOF);
    if (msg.overflowed) abort();
    PutRecord(&demo, 1 + n, &msg);
  }
  PutLong(&demo, -1);
  PutLong(&demo, -1);
  return demo;
}

// ---------------------------------------------------------------------------
// The client

std::string BinaryDir() {
  const char *dir = getenv("CDM_BINARY_DIR");
  return dir && dir[0] ? dir : CDM_BUILD_DIR;
}

void StartClient(void) {
  static bool started;
  if (started) return;
  started = true;
  Bench_StartClientWithStandins("cl_demo_bench", BinaryDir().c_str());
  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Discard);
  std::string demo = WriteDemo();
  fileHandle_t f = FS_FOpenFileWrite("demos/bench.dm_86");
  if (!f) abort();
  FS_Write(demo.data(), (int)demo.size(), f);
  FS_FCloseFile(f);
  Com_EndRedirect();
  standin_timers::TimeRenderer();
}

void BM_TimedemoPlayback(benchmark::State &state) {
  StartClient();
  static char printed[1024];
  Clock::duration played{};
  int snapshots = 0;
  timers = standin_timers::Timers();
  for (auto _ : state) {
    Com_BeginRedirect(printed, sizeof(printed), Discard);
    Cvar_Set("timedemo", "1");
    Cbuf_ExecuteText(EXEC_NOW, "demo bench");
    if (!cgvm || cls.state != CONN_PRIMED) {
      Com_EndRedirect();
      state.SkipWithError("the demo did not load its level");
      return;
    }
    // Only the playback is timed: the cgame's entry from here on.
    standin_timers::TimeCgame();
    int lastSnapshot = 0;
    Clock::time_point start = Clock::now();
    while (clc.demo.playing) {
      CL_Frame(1);
      if (cls.state == CONN_ACTIVE) lastSnapshot = cl.snap.messageNum;
    }
    played += Clock::now() - start;
    snapshots += lastSnapshot;
    CL_ShutdownCGame();
    Com_EndRedirect();
  }
  Cvar_Set("timedemo", "0");
  const double n = (double)state.iterations();
  const double total = Seconds(played);
  const double standIns = timers.StandInSeconds();
  // Frames as the cgame's clock stepped them: 50 ms each over the demo's length.
  const double framesPerRun = kSeconds * 1000.0 / 50;
  state.counters["realtime_x"] = kSeconds / (total / n);
  state.counters["frame_us"] = total / n / framesPerRun * 1e6;
  state.counters["client_us"] = (total - standIns) / n / framesPerRun * 1e6;
  state.counters["standins_us"] = standIns / n / framesPerRun * 1e6;
  state.counters["client_share"] = (total - standIns) / total;
  state.counters["snapshots"] = snapshots / n;
}
BENCHMARK(BM_TimedemoPlayback)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
