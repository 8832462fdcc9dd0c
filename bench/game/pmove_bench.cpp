// Player movement over the collision model: steps per second and collision traces
// per step for walking on the default map and on the course, falling, climbing
// stairs and wall-walking; and the cost of one command that catches up a whole
// second (125 steps of 8 ms). The classes are the shipped ones.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "collision/cm_public.h"
#include "pm_host.h"

namespace {

std::string loaded;

bool Ready(benchmark::State &state, const char *scene) {
  static bool started;
  std::string why;
  if (!started) {
    if (!PmHost_Start(CDM_SOURCE_DIR "/main", &why)) {
      state.SkipWithError(why.c_str());
      return false;
    }
    started = true;
  }
  if (loaded != scene) {
    if (!PmHost_LoadScene(scene, &why)) {
      state.SkipWithError(why.c_str());
      return false;
    }
    loaded = scene;
  }
  return true;
}

// One run of a player: where it starts, what it presses, how long until it starts over.
struct Run {
  const char *scene;
  int pclass;
  float x, y, z, yaw;
  int forward, up;
  float pitch;
  int steps;  // commands before the player is put back at the start
};

void Steps(benchmark::State &state, const Run &run, int msec) {
  if (!Ready(state, run.scene)) return;
  playerState_t ps;
  pmoveExt_t pmext = {};
  pmove_t pm;
  vec3_t start = {run.x, run.y, run.z};
  PmHost_InitPlayer(&ps, run.pclass, start, run.yaw);
  playerState_t fresh = ps;
  int left = run.steps;
  int64_t steps = 0;
  int traces = cm_stats.traces, points = cm_stats.points;
  for (auto _ : state) {
    if (--left < 0) {
      fresh.commandTime = ps.commandTime;
      ps = fresh;
      left = run.steps;
    }
    PmHost_InitMove(&pm, &ps, &pmext);
    pm.cmd.serverTime = ps.commandTime + msec;
    pm.cmd.forwardmove = (int8_t)run.forward;
    pm.cmd.upmove = (int8_t)run.up;
    pm.cmd.angles[PITCH] = ANGLE2SHORT(run.pitch);
    BG_PlayerMove(&pm);
    steps += msec / 8;
  }
  state.SetItemsProcessed(steps);
  state.counters["traces/step"] = (double)(cm_stats.traces - traces) / (double)steps;
  state.counters["points/step"] = (double)(cm_stats.points - points) / (double)steps;
}

// Shipped human: feet 26 below the origin; the climber's 18.
const Run kWalkPlaza = {"plaza", CLS_HUMAN_BASE, -448, -448, 26.125f, 0, 127, 0, 0, 340};
const Run kWalkCourse = {"course", CLS_HUMAN_BASE, 64, 128, 26.125f, 0, 127, 0, 0, 1500};
const Run kFall = {"course", CLS_HUMAN_BASE, 2192, 1664, 640 + 26.125f, 0, 0, 0, 0, 160};
const Run kStairs = {"course", CLS_HUMAN_BASE, 448, 640, 26.125f, 0, 127, 0, 0, 300};
const Run kWallWalk = {"course", CLS_LEVEL1, -600, 256, 18.125f, 0, 127, -127, -60, 700};

void BM_WalkPlaza(benchmark::State &state) { Steps(state, kWalkPlaza, 8); }
void BM_WalkCourse(benchmark::State &state) { Steps(state, kWalkCourse, 8); }
void BM_Fall(benchmark::State &state) { Steps(state, kFall, 8); }
void BM_Stairs(benchmark::State &state) { Steps(state, kStairs, 8); }
void BM_WallWalk(benchmark::State &state) { Steps(state, kWallWalk, 8); }
// One command of a second: 125 steps, each iteration.
void BM_CatchUpSecond(benchmark::State &state) {
  Run run = kWalkCourse;
  run.steps = 3;
  Steps(state, run, 1000);
}

}  // namespace

BENCHMARK(BM_WalkPlaza);
BENCHMARK(BM_WalkCourse);
BENCHMARK(BM_Fall);
BENCHMARK(BM_Stairs);
BENCHMARK(BM_WallWalk);
BENCHMARK(BM_CatchUpSecond)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
