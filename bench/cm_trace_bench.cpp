// Collision queries on the map writer's pillar halls of 256, 1k, 4k and 16k
// pillars: point, player-box and capsule traces and point contents per second,
// beside a brute force that sweeps every brush of the map on the same segments.
// The walk down the tree should cost about the same at every size; the brute
// force grows with the number of brushes. The same traces run on arch halls of
// 64 to 1k curved patches (columns and vaults), where facets do the work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "collision/cm_trace.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "mapwriter.h"

namespace {

const int kSegments = 4096;
const vec3_t kPlayerMins = {-15, -15, -24}, kPlayerMaxs = {15, 15, 32};

struct Segment {
  vec3_t start, end;
};

struct Point {
  vec3_t p;
};

struct Hall {
  std::string scene;
  int pillars = -1;
  std::vector<Segment> segments;
  std::vector<Point> points;
};

Hall hall;

// Loads the hall of that many pillars (or patches), unless it is the one loaded.
bool EnsureHall(int pillars, benchmark::State &state, const char *sceneName = "pillars") {
  if (hall.pillars == pillars && hall.scene == sceneName)
    return true;
  static bool hunkReady;
  if (!hunkReady) {
    Cvar_Get("dedicated", "1", 0);
    Cvar_Get("com_hunkMegs", "256", 0);
    Com_InitHunkMemory();
    hunkReady = true;
  }
  mwScene scene;
  MW_MakeScene(sceneName, pillars, &scene);
  mwMap map;
  std::string why;
  if (!MW_Build(scene, &map, &why)) {
    state.SkipWithError(why.c_str());
    return false;
  }
  CM_ClearMap();
  Hunk_Clear();
  CM_LoadMapFromMemory("maps/pillars.bsp", map.bytes.data(), (int)map.bytes.size(), false, nullptr);

  // Segments of 16 to 512 units in any direction, starting anywhere in the hall.
  hall.scene = sceneName;
  hall.pillars = pillars;
  hall.segments.resize(kSegments);
  hall.points.resize(kSegments);
  std::mt19937 rng(pillars);
  std::uniform_real_distribution<float> x(0, map.worldMaxs[0] - 16), y(0, map.worldMaxs[1] - 16);
  std::uniform_real_distribution<float> z(4, 252), unit(-1, 1), length(16, 512);
  for (int i = 0; i < kSegments; i++) {
    Segment &s = hall.segments[i];
    VectorSet(s.start, x(rng), y(rng), z(rng));
    vec3_t dir = {unit(rng), unit(rng), unit(rng) * 0.3f};
    NormalizeVectorInPlace(dir);
    VectorMA(s.start, length(rng), dir, s.end);
    VectorSet(hall.points[i].p, x(rng), y(rng), z(rng));
  }
  return true;
}

void Trace(benchmark::State &state, const vec3_t mins, const vec3_t maxs, int type,
           const char *sceneName = "pillars") {
  if (!EnsureHall((int)state.range(0), state, sceneName))
    return;
  size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    const Segment &s = hall.segments[i++ & (kSegments - 1)];
    trace_t t;
    CM_BoxTrace(&t, s.start, s.end, mins, maxs, 0, CONTENTS_SOLID, type);
    hits += t.fraction < 1;
    benchmark::DoNotOptimize(t.fraction);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["hit%"] = 100.0 * hits / (double)state.iterations();
}

// Every brush of the map against the same segments, with the same bounds check
// a leaf makes.
void BruteForce(benchmark::State &state, const vec3_t mins, const vec3_t maxs) {
  if (!EnsureHall((int)state.range(0), state))
    return;
  size_t i = 0;
  for (auto _ : state) {
    const Segment &s = hall.segments[i++ & (kSegments - 1)];
    cmTraceWork_t tw;
    CM_BeginTraceWork(&tw, s.start, s.end, mins, maxs, vec3_origin, CONTENTS_SOLID, CM_TRACE_BOX, nullptr);
    for (int b = 0; b < cm.numBrushes; b++) {
      cmBrush_t *brush = &cm.brushes[b];
      if ((brush->contents & CONTENTS_SOLID) && CM_BoxesOverlap(tw.bounds, brush->bounds))
        CM_SweepBrush(&tw, brush);
    }
    benchmark::DoNotOptimize(tw.trace.fraction);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PointTrace(benchmark::State &state) { Trace(state, nullptr, nullptr, CM_TRACE_BOX); }
void BM_BoxTrace(benchmark::State &state) { Trace(state, kPlayerMins, kPlayerMaxs, CM_TRACE_BOX); }
void BM_CapsuleTrace(benchmark::State &state) { Trace(state, kPlayerMins, kPlayerMaxs, CM_TRACE_CAPSULE); }
void BM_ArchPointTrace(benchmark::State &state) { Trace(state, nullptr, nullptr, CM_TRACE_BOX, "arches"); }
void BM_ArchBoxTrace(benchmark::State &state) { Trace(state, kPlayerMins, kPlayerMaxs, CM_TRACE_BOX, "arches"); }
void BM_ArchCapsuleTrace(benchmark::State &state) {
  Trace(state, kPlayerMins, kPlayerMaxs, CM_TRACE_CAPSULE, "arches");
}
void BM_BruteForcePointTrace(benchmark::State &state) { BruteForce(state, vec3_origin, vec3_origin); }
void BM_BruteForceBoxTrace(benchmark::State &state) { BruteForce(state, kPlayerMins, kPlayerMaxs); }

void BM_PointContents(benchmark::State &state) {
  if (!EnsureHall((int)state.range(0), state))
    return;
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(CM_PointContents(hall.points[i++ & (kSegments - 1)].p, 0));
  state.SetItemsProcessed(state.iterations());
}

// Grouped by hall size, so each hall is built and loaded once.
void Register() {
  for (int pillars : {256, 1024, 4096, 16384}) {
    for (auto [name, fn] : {std::pair{"BM_PointTrace", BM_PointTrace}, std::pair{"BM_BoxTrace", BM_BoxTrace},
                            std::pair{"BM_CapsuleTrace", BM_CapsuleTrace},
                            std::pair{"BM_PointContents", BM_PointContents},
                            std::pair{"BM_BruteForcePointTrace", BM_BruteForcePointTrace},
                            std::pair{"BM_BruteForceBoxTrace", BM_BruteForceBoxTrace}})
      benchmark::RegisterBenchmark(name, fn)->Arg(pillars);
  }
  for (int patches : {64, 256, 1024}) {
    for (auto [name, fn] : {std::pair{"BM_ArchPointTrace", BM_ArchPointTrace},
                            std::pair{"BM_ArchBoxTrace", BM_ArchBoxTrace},
                            std::pair{"BM_ArchCapsuleTrace", BM_ArchCapsuleTrace}})
      benchmark::RegisterBenchmark(name, fn)->Arg(patches);
  }
}

}  // namespace

int main(int argc, char **argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
