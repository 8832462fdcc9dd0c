// Sweeps and position tests against the temporary capsule model.
//
// A capsule swept against the capsule model meets the model's capsule grown by
// the moving one's radius: two spheres and, between them, a vertical cylinder. A
// box swept against it exchanges the roles: the capsule sweeps against a box
// standing at the capsule's centre. Both shapes are symmetric about their
// centres, so the exchange leaves the contact where it was.
#include "cm_capsule.h"

#include <cmath>
#include <cstring>

// The model's capsule, from the bounds of the temporary model.
typedef struct {
  vec3_t centre;
  float radius;
  float halfHeight;
  float offs;  // from the centre to either sphere centre
} cmModelCapsule_t;

static void CM_ModelCapsule(clipHandle_t model, cmModelCapsule_t *c, vec3_t mins, vec3_t maxs) {
  CM_ModelBounds(model, mins, maxs);
  for (int i = 0; i < 3; i++)
    c->centre[i] = (mins[i] + maxs[i]) * 0.5f;
  float halfWidth = maxs[0] - c->centre[0];
  c->halfHeight = maxs[2] - c->centre[2];
  c->radius = halfWidth < c->halfHeight ? halfWidth : c->halfHeight;
  c->offs = c->halfHeight - c->radius;
}

float CM_FastSqrt(float x) {
  uint32_t bits;  // unsigned, so no input can overflow the estimate
  float y;
  memcpy(&bits, &x, sizeof(bits));
  bits = 0x5f3759dfu - (bits >> 1);
  memcpy(&y, &bits, sizeof(y));
  y = y * (1.5f - 0.5f * x * y * y);
  y = y * (1.5f - 0.5f * x * y * y);
  return x * y;
}

static void CM_ProjectOntoLine(const vec3_t p, const vec3_t start, const vec3_t dir, vec3_t out) {
  vec3_t v;
  VectorSubtract(p, start, v);
  VectorMA(start, DotProduct(v, dir), dir, out);
}

// Squared distance from p to the segment a-b along the unit direction dir.
static float CM_LineDistanceSquared(const vec3_t p, const vec3_t a, const vec3_t b, const vec3_t dir) {
  vec3_t proj, t;
  CM_ProjectOntoLine(p, a, dir, proj);
  for (int j = 0; j < 3; j++) {
    if ((proj[j] > a[j] && proj[j] > b[j]) || (proj[j] < a[j] && proj[j] < b[j])) {
      // The projection lies past an end: that end is the nearest point.
      if (fabsf(proj[j] - a[j]) < fabsf(proj[j] - b[j]))
        VectorSubtract(p, a, t);
      else
        VectorSubtract(p, b, t);
      return VectorMagnitudeSquared(t);
    }
  }
  VectorSubtract(p, proj, t);
  return VectorMagnitudeSquared(t);
}

// The fraction at which a point moving from start along dir for length first
// lies radius + CM_CAPSULE_EPSILON from origin; false when it never does. v is
// start - origin and dir a unit vector (in the plane for the cylinder).
static bool CM_SolveEntry(const vec3_t v, const vec3_t dir, float length, float radius, float *f) {
  float grown = radius + CM_CAPSULE_EPSILON;
  float b = 2.0f * DotProduct(dir, v);
  float c = DotProduct(v, v) - grown * grown;
  float d = b * b - 4.0f * c;
  if (d <= 0)
    return false;
  float x = (-b - CM_FastSqrt(d)) * 0.5f;
  *f = x < 0 ? 0 : x / length;
  return true;
}

static void CM_MarkSolid(cmTraceWork_t *tw, bool allsolid) {
  tw->trace.fraction = 0;
  tw->trace.startsolid = 1;
  if (allsolid)
    tw->trace.allsolid = 1;
  tw->trace.contents = CM_CONTENTS_BODY;
}

static void CM_SetHit(cmTraceWork_t *tw, float f, const vec3_t hit, const vec3_t normal) {
  tw->trace.fraction = f;
  VectorCopy(normal, tw->trace.plane.normal);
  vec3_t world;
  VectorAdd(hit, tw->modelOrigin, world);
  tw->trace.plane.dist = DotProduct(tw->trace.plane.normal, world);
  tw->trace.contents = CM_CONTENTS_BODY;
}

static void CM_SweepSphere(cmTraceWork_t *tw, const vec3_t origin, float radius, const vec3_t start,
                           const vec3_t end) {
  float r2 = radius * radius;
  if (PointDistanceSquared(start, origin) < r2) {
    CM_MarkSolid(tw, PointDistanceSquared(end, origin) < r2);
    return;
  }

  vec3_t dir;
  VectorSubtract(end, start, dir);
  float length = NormalizeVectorInPlace(dir);
  if (length == 0)
    return;  // not moving, and not inside
  // A line that keeps out of the sphere and ends clear of it hits nothing.
  float reach = radius + CM_CLIP_EPSILON;
  if (CM_LineDistanceSquared(origin, start, end, dir) >= r2 && PointDistanceSquared(end, origin) > reach * reach)
    return;

  vec3_t v;
  VectorSubtract(start, origin, v);
  float f;
  if (!CM_SolveEntry(v, dir, length, radius, &f) || f >= tw->trace.fraction)
    return;
  vec3_t hit, normal;
  for (int i = 0; i < 3; i++)
    hit[i] = start[i] + f * (end[i] - start[i]);
  VectorSubtract(hit, origin, normal);
  VectorScale(normal, 1.0f / (radius + CM_CAPSULE_EPSILON), normal);
  CM_SetHit(tw, f, hit, normal);
}

// A vertical cylinder around origin reaching halfHeight up and down.
static void CM_SweepVerticalCylinder(cmTraceWork_t *tw, const vec3_t origin, float radius, float halfHeight,
                                     const vec3_t start, const vec3_t end) {
  const vec3_t start2 = {start[0], start[1], 0};
  const vec3_t end2 = {end[0], end[1], 0};
  const vec3_t origin2 = {origin[0], origin[1], 0};
  float r2 = radius * radius;
  if (start[2] >= origin[2] - halfHeight && start[2] <= origin[2] + halfHeight &&
      PointDistanceSquared(start2, origin2) < r2) {
    CM_MarkSolid(tw, PointDistanceSquared(end2, origin2) < r2);
    return;
  }

  vec3_t dir;
  VectorSubtract(end2, start2, dir);
  float length = NormalizeVectorInPlace(dir);
  if (length == 0)
    return;
  float reach = radius + CM_CLIP_EPSILON;
  if (CM_LineDistanceSquared(origin2, start2, end2, dir) >= r2 &&
      PointDistanceSquared(end2, origin2) > reach * reach)
    return;

  vec3_t v;
  VectorSubtract(start2, origin2, v);
  float f;
  if (!CM_SolveEntry(v, dir, length, radius, &f) || f >= tw->trace.fraction)
    return;
  vec3_t hit;
  for (int i = 0; i < 3; i++)
    hit[i] = start[i] + f * (end[i] - start[i]);
  if (hit[2] < origin[2] - halfHeight || hit[2] > origin[2] + halfHeight)
    return;
  vec3_t normal;
  VectorSubtract(hit, origin, normal);
  normal[2] = 0;
  VectorScale(normal, 1.0f / (radius + CM_CAPSULE_EPSILON), normal);
  CM_SetHit(tw, f, hit, normal);
}

void CM_TestCapsuleAgainstCapsule(cmTraceWork_t *tw, clipHandle_t model) {
  cmModelCapsule_t cap;
  vec3_t mins, maxs;
  CM_ModelCapsule(model, &cap, mins, maxs);

  vec3_t top, bottom, p1, p2;
  VectorAdd(tw->start, tw->sphere.offset, top);
  VectorSubtract(tw->start, tw->sphere.offset, bottom);
  VectorCopy(cap.centre, p1);
  VectorCopy(cap.centre, p2);
  p1[2] += cap.offs;
  p2[2] -= cap.offs;

  // The capsules overlap when their axes come closer than the two radii. The
  // closest points of the two axis segments cover both capsules beside each
  // other (whatever their heights) and end to end.
  float r = tw->sphere.radius + cap.radius;
  float s, t;
  if (SegmentsClosestDistanceSquared(top, bottom, p1, p2, &s, &t) < r * r)
    CM_MarkSolid(tw, true);
}

// The box sweeps as the model's capsule moving against a box at the capsule's
// centre.
static const cmLeaf_t *CM_ExchangeBoxAndCapsule(cmTraceWork_t *tw, clipHandle_t model) {
  cmModelCapsule_t cap;
  vec3_t mins, maxs;
  CM_ModelCapsule(model, &cap, mins, maxs);
  VectorSubtract(tw->start, cap.centre, tw->start);
  VectorSubtract(tw->end, cap.centre, tw->end);
  tw->type = CM_TRACE_CAPSULE;
  tw->sphere.radius = cap.radius;
  tw->sphere.halfHeight = cap.halfHeight;
  VectorSet(tw->sphere.offset, 0, 0, cap.offs);
  // The leaf's brush is culled by the bounds, which must follow the exchange.
  CM_SetTraceBounds(tw);
  clipHandle_t box = CM_TempBoxModel(tw->size[0], tw->size[1], false);
  // The temporary model keeps describing the capsule for the caller's next query.
  VectorCopy(mins, cm.boxModel.mins);
  VectorCopy(maxs, cm.boxModel.maxs);
  return &CM_ClipHandleToModel(box)->leaf;
}

void CM_TestBoxAgainstCapsule(cmTraceWork_t *tw, clipHandle_t model) {
  CM_TestLeafPosition(tw, CM_ExchangeBoxAndCapsule(tw, model));
}

void CM_SweepBoxAgainstCapsule(cmTraceWork_t *tw, clipHandle_t model) {
  CM_SweepLeaf(tw, CM_ExchangeBoxAndCapsule(tw, model));
}

void CM_SweepCapsuleAgainstCapsule(cmTraceWork_t *tw, clipHandle_t model) {
  cmModelCapsule_t cap;
  vec3_t mins, maxs;
  CM_ModelCapsule(model, &cap, mins, maxs);
  for (int i = 0; i < 3; i++) {
    if (tw->bounds[0][i] > maxs[i] + CM_CAPSULE_EPSILON || tw->bounds[1][i] < mins[i] - CM_CAPSULE_EPSILON)
      return;
  }

  vec3_t startTop, startBottom, endTop, endBottom;
  VectorAdd(tw->start, tw->sphere.offset, startTop);
  VectorSubtract(tw->start, tw->sphere.offset, startBottom);
  VectorAdd(tw->end, tw->sphere.offset, endTop);
  VectorSubtract(tw->end, tw->sphere.offset, endBottom);

  vec3_t top, bottom;
  VectorCopy(cap.centre, top);
  VectorCopy(cap.centre, bottom);
  top[2] += cap.offs;
  bottom[2] -= cap.offs;
  float radius = cap.radius + tw->sphere.radius;

  // A purely vertical sweep can only meet the spheres.
  if (tw->start[0] != tw->end[0] || tw->start[1] != tw->end[1]) {
    float h = cap.halfHeight + tw->sphere.halfHeight - radius;
    if (h > 0)
      CM_SweepVerticalCylinder(tw, cap.centre, radius, h, tw->start, tw->end);
  }
  CM_SweepSphere(tw, top, radius, startBottom, endBottom);
  CM_SweepSphere(tw, bottom, radius, startTop, endTop);
}
