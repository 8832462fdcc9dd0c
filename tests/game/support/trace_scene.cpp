/*
 * Answers the engine's trace and point-contents calls from a list of convex solids, each a set of
 * planes facing outward, plus the boxes of the entities linked at that moment. SolidsFor gathers
 * both anew for each call, so a moved entity counts at once. Trace clips the path against each
 * solid and keeps the nearest hit.
 */
#include "support/trace_scene.h"

#include <cmath>
#include <cstring>

#include "zu_math.h"

TraceScene::TraceScene(FakeEngine &engine) : engine_(engine) {
  engine.trace = [this](trace_t *tr, const float *start, const float *mins, const float *maxs, const float *end,
                        int passEntity, int mask) { Trace(tr, start, mins, maxs, end, passEntity, mask); };
  engine.pointContents = [this](const float *point, int passEntity) { return PointContents(point, passEntity); };
}

// The hooks hold a pointer to this scene, so they are removed before it goes; the engine outlives
// it.
TraceScene::~TraceScene() {
  engine_.trace = nullptr;
  engine_.pointContents = nullptr;
}

void TraceScene::AddFloor(float height, int contents) { AddSlope(0.0f, height, contents); }

// The surface passes through height at x 0 and falls towards positive x: at 45 degrees and height
// 0 it is at z -10 for x 10. Everything below it is solid, without limit.
void TraceScene::AddSlope(float degrees, float height, int contents) {
  float a = degrees * M_PI_F / 180.0f;
  Plane p = {{sinf(a), 0.0f, cosf(a)}, height * cosf(a)};
  solids_.push_back({{p}, contents, ENTITYNUM_WORLD});
}

TraceScene::Solid TraceScene::BoxSolid(const float *mins, const float *maxs, int contents, int entityNum) {
  Solid s{{}, contents, entityNum};
  for (int i = 0; i < 3; i++) {
    // The lower plane faces the other way, so its distance changes sign: a mins of -24 gives 24.
    Plane up = {{0, 0, 0}, maxs[i]}, down = {{0, 0, 0}, -mins[i]};
    up.normal[i] = 1.0f;
    down.normal[i] = -1.0f;
    s.planes.push_back(up);
    s.planes.push_back(down);
  }
  return s;
}

void TraceScene::AddBox(const vec3_t mins, const vec3_t maxs, int contents, int entityNum) {
  solids_.push_back(BoxSolid(mins, maxs, contents, entityNum));
}

void TraceScene::Clear() { solids_.clear(); }

std::vector<TraceScene::Solid> TraceScene::SolidsFor(int passEntity) const {
  std::vector<Solid> out = solids_;
  for (const auto &entry : engine_.linked) {
    const sharedEntity_t *ent = entry.second;
    if (!ent->r.contents || entry.first == passEntity) continue;
    // What the passed entity owns is skipped too. Without the first test, a trace that passes
    // nobody would drop entities whose owner is ENTITYNUM_NONE.
    if (passEntity != ENTITYNUM_NONE && ent->r.ownerNum == passEntity) continue;
    vec3_t mins, maxs;
    VectorAdd(ent->r.currentOrigin, ent->r.mins, mins);
    VectorAdd(ent->r.currentOrigin, ent->r.maxs, maxs);
    out.push_back(BoxSolid(mins, maxs, ent->r.contents, entry.first));
  }
  return out;
}

void TraceScene::Trace(trace_t *tr, const float *start, const float *mins, const float *maxs, const float *end,
                       int passEntity, int mask) const {
  static const vec3_t zero = {0, 0, 0};
  if (!mins) mins = zero;
  if (!maxs) maxs = zero;
  memset(tr, 0, sizeof(*tr));
  tr->fraction = 1.0f;
  tr->entityNum = ENTITYNUM_NONE;
  for (const Solid &solid : SolidsFor(passEntity)) {
    if (!(solid.contents & mask)) continue;
    // Each plane moved out by the box, so the box's origin sweeps as a point.
    float enter = -1.0f, leave = 1.0f;
    const Plane *hitPlane = nullptr;
    bool startOut = false, endOut = false, misses = false;
    for (const Plane &plane : solid.planes) {
      float reach = 0.0f;
      // Picks the box corner that reaches the plane first. Over a floor at 0, a box with mins z
      // -24 has reach -24 and dist 24, so its origin stops 24 up.
      for (int i = 0; i < 3; i++) reach += plane.normal[i] * (plane.normal[i] < 0 ? maxs[i] : mins[i]);
      float dist = plane.dist - reach;
      float d1 = DotProduct(start, plane.normal) - dist, d2 = DotProduct(end, plane.normal) - dist;
      if (d1 > 0) startOut = true;
      if (d2 > 0) endOut = true;
      // Staying outside a single plane is enough to miss a convex solid.
      if (d1 > 0 && (d2 >= kSurfaceEpsilon || d2 >= d1)) {
        misses = true;
        break;
      }
      if (d1 <= 0 && d2 <= 0) continue;
      if (d1 > d2) {
        // Stops kSurfaceEpsilon short of the plane: from 10 outside to 10 inside, the fraction is
        // just under 0.5. The path is inside only after its last entry, hence the largest value.
        float f = (d1 - kSurfaceEpsilon) / (d1 - d2);
        if (f > enter) {
          enter = f;
          hitPlane = &plane;
        }
      } else {
        float f = (d1 + kSurfaceEpsilon) / (d1 - d2);
        if (f < leave) leave = f;
      }
    }
    if (misses) continue;
    if (!startOut) {
      tr->startsolid = 1;
      tr->entityNum = solid.entityNum;
      tr->contents = solid.contents;
      if (!endOut) {
        tr->allsolid = 1;
        tr->fraction = 0.0f;
      }
      // A path that starts inside but gets out keeps its fraction, and other solids can still stop
      // it.
      continue;
    }
    // An entry after the first exit passes the solid by. Of two solids met at the same positive
    // fraction the earlier in the list stays, so the scene's own come before entities.
    if (hitPlane && enter < leave && enter < tr->fraction) {
      tr->fraction = enter < 0.0f ? 0.0f : enter;
      VectorCopy(hitPlane->normal, tr->plane.normal);
      // The distance of the surface itself, not of the plane moved out by the box.
      tr->plane.dist = hitPlane->dist;
      tr->contents = solid.contents;
      tr->entityNum = solid.entityNum;
    }
  }
  for (int i = 0; i < 3; i++) tr->endpos[i] = start[i] + tr->fraction * (end[i] - start[i]);
}

int TraceScene::PointContents(const float *point, int passEntity) const {
  int contents = 0;
  for (const Solid &solid : SolidsFor(passEntity)) {
    bool inside = true;
    // A point exactly on a surface counts as inside, and overlapping solids add up their contents.
    for (const Plane &plane : solid.planes) inside = inside && DotProduct(point, plane.normal) - plane.dist <= 0;
    if (inside) contents |= solid.contents;
  }
  return contents;
}
