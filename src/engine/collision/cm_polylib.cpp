// Windings: creation from a plane, clipping, copying and bounds.
#include "cm_polylib.h"

#include <cmath>
#include <cstring>

#include "common/memory.h"

// These values also index the counts array in ClipWinding, so they must stay 0 to 2.
enum { SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2 };

// The points argument is only range-checked: each winding gets the full fixed-size array, and
// numPoints starts at 0 for the caller to fill in.
cmWinding_t *CM_AllocWinding(int points) {
  if (points < 0 || points > CM_WINDING_CAPACITY)
    Com_Error(ERR_DROP, "CM_AllocWinding: %i points", points);
  cmWinding_t *w = (cmWinding_t *)Z_Malloc((int)sizeof(cmWinding_t));
  w->numPoints = 0;
  return w;
}

void FreeWinding(cmWinding_t *w) {
  if ((unsigned)w->numPoints == CM_WINDING_FREED)
    Com_Error(ERR_FATAL, "FreeWinding: freed a freed winding");
  // The mark is set before the block is released because the check above looks for it on a second
  // free.
  w->numPoints = (int)CM_WINDING_FREED;
  Z_Free(w);
}

// Expects a unit normal, since both the origin and the projection of up depend on it. For normal
// (0,0,1) and dist 8, up becomes (1,0,0) and right (0,-1,0), so the corners run (65535,65535,8),
// (65535,-65535,8), (-65535,-65535,8), (-65535,65535,8): clockwise seen from the front.
cmWinding_t *BaseWindingForPlane(const vec3_t normal, float dist) {
  int x = -1;
  float max = 0;
  for (int i = 0; i < 3; i++) {
    float v = fabsf(normal[i]);
    if (v > max) {
      x = i;
      max = v;
    }
  }
  if (x == -1)
    Com_Error(ERR_DROP, "BaseWindingForPlane: no axis found");

  // The up vector must not be parallel to the normal, or the projection below would leave nothing
  // to normalize; hence x when the normal is mostly z.
  vec3_t up = {0, 0, 0};
  if (x == 2)
    up[0] = 1;
  else
    up[2] = 1;
  float v = DotProduct(up, normal);
  VectorMA(up, -v, normal, up);
  NormalizeVectorInPlace(up);

  vec3_t org, right;
  VectorScale(normal, dist, org);
  CrossProduct(up, normal, right);
  VectorScale(up, CM_BASE_WINDING_SIZE, up);
  VectorScale(right, CM_BASE_WINDING_SIZE, right);

  cmWinding_t *w = CM_AllocWinding(4);
  VectorSubtract(org, right, w->p[0]);
  VectorAdd(w->p[0], up, w->p[0]);
  VectorAdd(org, right, w->p[1]);
  VectorAdd(w->p[1], up, w->p[1]);
  VectorAdd(org, right, w->p[2]);
  VectorSubtract(w->p[2], up, w->p[2]);
  VectorSubtract(org, right, w->p[3]);
  VectorSubtract(w->p[3], up, w->p[3]);
  w->numPoints = 4;
  return w;
}

void ClipWinding(cmWinding_t **inout, const vec3_t normal, float dist, float epsilon) {
  cmWinding_t *in = *inout;
  float dists[CM_WINDING_CAPACITY + 1];
  int sides[CM_WINDING_CAPACITY + 1];
  int counts[3] = {0, 0, 0};
  int n = in->numPoints;

  for (int i = 0; i < n; i++) {
    float d = DotProduct(in->p[i], normal) - dist;
    dists[i] = d;
    sides[i] = d > epsilon ? SIDE_FRONT : d < -epsilon ? SIDE_BACK : SIDE_ON;
    counts[sides[i]]++;
  }
  // Repeats the first point's entry so the closing edge can read index i + 1; this is why the
  // arrays have one extra slot.
  sides[n] = sides[0];
  dists[n] = dists[0];

  // A winding lying entirely within epsilon of the plane has no front points either, so it is
  // freed too.
  if (!counts[SIDE_FRONT]) {
    FreeWinding(in);
    *inout = nullptr;
    return;
  }
  if (!counts[SIDE_BACK])
    return;

  int maxPoints = n + 4;
  cmWinding_t *f = CM_AllocWinding(maxPoints);
  auto emit = [&](const vec3_t p) {
    // Both windings go back to the zone before an error unwinds past them.
    if (f->numPoints >= maxPoints) {
      Z_Free(f);
      FreeWinding(in);
      *inout = nullptr;
      Com_Error(ERR_DROP, "ClipWinding: points exceeded estimate");
    }
    if (f->numPoints >= MAX_POINTS_ON_WINDING) {
      Z_Free(f);
      FreeWinding(in);
      *inout = nullptr;
      Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
    }
    VectorCopy(p, f->p[f->numPoints]);
    f->numPoints++;
  };

  for (int i = 0; i < n; i++) {
    const float *p1 = in->p[i];
    if (sides[i] == SIDE_ON) {
      emit(p1);
      continue;
    }
    if (sides[i] == SIDE_FRONT)
      emit(p1);
    // Only an edge running strictly from one side to the other is split; an end on the plane is
    // emitted by its own pass.
    if (sides[i + 1] == SIDE_ON || sides[i + 1] == sides[i])
      continue;

    const float *p2 = in->p[(i + 1) % n];
    // The signs differ here, so the divisor is never zero: distances 3 and -1 give 3 / 4 = 0.75 of
    // the way to p2.
    float dot = dists[i] / (dists[i] - dists[i + 1]);
    vec3_t mid;
    for (int j = 0; j < 3; j++) {
      // Axial planes give exact coordinates, so neighbouring windings meet exactly.
      if (normal[j] == 1)
        mid[j] = dist;
      else if (normal[j] == -1)
        mid[j] = -dist;
      else
        mid[j] = p1[j] + dot * (p2[j] - p1[j]);
    }
    emit(mid);
  }

  FreeWinding(in);
  *inout = f;
}

cmWinding_t *CM_CopyWinding(const cmWinding_t *w) {
  cmWinding_t *c = CM_AllocWinding(w->numPoints);
  memcpy(c->p, w->p, sizeof(vec3_t) * (size_t)w->numPoints);
  c->numPoints = w->numPoints;
  return c;
}

// An empty winding leaves mins above maxs.
void CM_WindingBounds(const cmWinding_t *w, vec3_t mins, vec3_t maxs) {
  VectorSet(mins, CM_WINDING_BOUNDS, CM_WINDING_BOUNDS, CM_WINDING_BOUNDS);
  VectorSet(maxs, -CM_WINDING_BOUNDS, -CM_WINDING_BOUNDS, -CM_WINDING_BOUNDS);
  for (int i = 0; i < w->numPoints; i++) {
    for (int j = 0; j < 3; j++) {
      if (w->p[i][j] < mins[j])
        mins[j] = w->p[i][j];
      if (w->p[i][j] > maxs[j])
        maxs[j] = w->p[i][j];
    }
  }
}
