// A small world behind the fake engine's traces and point contents: convex solids
// made of planes (a floor, a plane at a chosen slope, boxes), each with its contents
// and the entity number a trace reports for it, plus every linked entity of the
// fake with contents as a box. Sweeps stop kSurfaceEpsilon short of what they hit,
// as the collision model's do; the pass entity and what it owns are not hit.
#ifndef GAME_SUPPORT_TRACE_SCENE_H
#define GAME_SUPPORT_TRACE_SCENE_H

#include <vector>

#include "support/fake_engine.h"

class TraceScene {
 public:
  static constexpr float kSurfaceEpsilon = 0.125f;

  explicit TraceScene(FakeEngine &engine);
  ~TraceScene();
  TraceScene(const TraceScene &) = delete;
  TraceScene &operator=(const TraceScene &) = delete;

  // Solid below the height.
  void AddFloor(float height, int contents = CONTENTS_SOLID);
  // Solid below a plane through (0, 0, height) whose normal leans from straight up
  // towards +x by the angle.
  void AddSlope(float degrees, float height, int contents = CONTENTS_SOLID);
  void AddBox(const vec3_t mins, const vec3_t maxs, int contents = CONTENTS_SOLID,
              int entityNum = ENTITYNUM_WORLD);
  void Clear();

 private:
  struct Plane {
    vec3_t normal;  // out of the solid
    float dist;
  };
  struct Solid {
    std::vector<Plane> planes;
    int contents;
    int entityNum;
  };
  static Solid BoxSolid(const float *mins, const float *maxs, int contents, int entityNum);
  std::vector<Solid> SolidsFor(int passEntity) const;
  void Trace(trace_t *tr, const float *start, const float *mins, const float *maxs, const float *end,
             int passEntity, int mask) const;
  int PointContents(const float *point, int passEntity) const;

  FakeEngine &engine_;
  std::vector<Solid> solids_;
};

#endif
