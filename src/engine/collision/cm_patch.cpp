// Patch collision: control grids reduced to points on their curves, cut into
// facets per grid cell; the facet builder that soups share (plane table and
// hash, border orientation, bounding and bevels); the debug drawing of the last
// facet set a sweep hit.
#include "cm_patch.h"

#include <cmath>
#include <cstring>

#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/translate.h"
#include "cm_polylib.h"

// ---------------------------------------------------------------------------
// Facet builder state: one surface at a time, copied out by CM_StoreFacets.

static cmFacetPlane_t fb_planes[CM_MAX_FACET_PLANES];
// Facets name planes by index into fb_planes. Indexes stay good until the next
// CM_ResetFacetBuilder, because planes are only appended and none is moved or removed.
static int fb_numPlanes;
static int fb_hash[CM_PLANE_HASHES];
static cmFacet_t fb_facets[CM_MAX_FACETS];
static int fb_numFacets;

// Must run before the first plane of a surface. Only the counts and bucket heads are cleared: old
// entries stay in the arrays but can't be reached, since -1 ends each hash chain.
void CM_ResetFacetBuilder(void) {
  for (int i = 0; i < CM_PLANE_HASHES; i++)
    fb_hash[i] = -1;
  fb_numPlanes = 0;
  fb_numFacets = 0;
}

// The bucket of a distance: its absolute value truncated, modulo the bucket count.
// fmodf is exact, so neighbouring distances stay in neighbouring buckets at any
// size, and no huge or non-finite value is ever converted to int.
static int PlaneHashKey(float dist) {
  // Dropping the sign puts a plane and its reverse in the same bucket, which CM_FindOrAddPlane
  // relies on to find flipped matches. Distances 5.98 and 6.01 get keys 5 and 6, so the searches
  // also look one bucket to each side.
  float a = fabsf(dist);
  if (!std::isfinite(a))
    return 0;
  return (int)fmodf(a, (float)CM_PLANE_HASHES);
}

// The normal is (c - a) x (b - a), so the points run clockwise seen from the front: (0,0,0),
// (0,1,0), (1,0,0) give (0,0,1). Returns false for coincident or collinear points, whose cross
// product has no length; the plane array may have been written by then.
static bool PlaneThroughPoints(const vec3_t a, const vec3_t b, const vec3_t c, float plane[4]) {
  vec3_t d1, d2;
  VectorSubtract(b, a, d1);
  VectorSubtract(c, a, d2);
  CrossProduct(d2, d1, plane);
  if (NormalizeVectorInPlace(plane) == 0)
    return false;
  plane[3] = DotProduct(a, plane);
  // Points far enough out overflow the cross product; such a plane is no plane.
  for (int i = 0; i < 4; i++) {
    if (!std::isfinite(plane[i]))
      return false;
  }
  return true;
}

// Appends the plane without looking for an equal one; the searches are in the callers. The new
// entry becomes the head of its bucket, so later searches meet it before older ones.
int CM_FindPlane(const float plane[4]) {
  if (fb_numPlanes >= CM_MAX_FACET_PLANES)
    Com_Error(ERR_DROP, "CM_FindPlane: SHADER_MAX_TRIANGLES");
  cmFacetPlane_t *p = &fb_planes[fb_numPlanes];
  memcpy(p->plane, plane, sizeof(p->plane));
  // One bit for each negative normal component, x in bit 0: a normal of (-0.6, 0, -0.8) gives 1 +
  // 4 = 5.
  p->signbits = 0;
  for (int i = 0; i < 3; i++) {
    if (plane[i] < 0)
      p->signbits |= 1 << i;
  }
  int key = PlaneHashKey(plane[3]);
  p->hashChain = fb_hash[key];
  fb_hash[key] = fb_numPlanes;
  return fb_numPlanes++;
}

static bool OnPlane(const float plane[4], const vec3_t p) {
  return fabsf(DotProduct(plane, p) - plane[3]) <= CM_ON_PLANE_EPSILON;
}

// Reuses the first stored plane that all three points lie on within CM_ON_PLANE_EPSILON, so the
// result can differ slightly from the exact plane. Returns -1 when the points span no plane;
// callers take that as "no surface" or "no border".
int CM_FindPlaneThroughPoints(const vec3_t a, const vec3_t b, const vec3_t c) {
  float plane[4];
  if (!PlaneThroughPoints(a, b, c, plane))
    return -1;
  int key = PlaneHashKey(plane[3]);
  for (int k = -1; k <= 1; k++) {
    // The mask wraps key -1 to the last bucket and the key past the end to bucket 0. This needs
    // CM_PLANE_HASHES to be a power of two.
    for (int n = fb_hash[(key + k) & (CM_PLANE_HASHES - 1)]; n >= 0; n = fb_planes[n].hashChain) {
      const float *p = fb_planes[n].plane;
      // A plane facing the other way also holds the points, but returning it would turn the
      // surface round.
      if (DotProduct(p, plane) < 0)
        continue;
      if (OnPlane(p, a) && OnPlane(p, b) && OnPlane(p, c))
        return n;
    }
  }
  return CM_FindPlane(plane);
}

static bool PlanesEqual(const float p[4], const float q[4]) {
  return fabsf(p[0] - q[0]) < CM_NORMAL_EPSILON && fabsf(p[1] - q[1]) < CM_NORMAL_EPSILON &&
         fabsf(p[2] - q[2]) < CM_NORMAL_EPSILON && fabsf(p[3] - q[3]) < CM_DIST_EPSILON;
}

// flipped is written only when the planes match. For p = (0,0,1,8) and q = (0,0,-1,-8) the first
// test fails, q inverted equals p, and flipped becomes 1.
bool CM_PlanesMatch(const float p[4], const float q[4], int *flipped) {
  if (PlanesEqual(p, q)) {
    *flipped = 0;
    return true;
  }
  const float inverted[4] = {-q[0], -q[1], -q[2], -q[3]};
  if (PlanesEqual(p, inverted)) {
    *flipped = 1;
    return true;
  }
  return false;
}

// Accepts a stored plane facing either way. A flipped of 1 tells the caller that the returned
// plane is the reverse of the one asked for, so it must swap the sides; a newly added plane gives
// 0.
int CM_FindOrAddPlane(const float plane[4], int *flipped) {
  int key = PlaneHashKey(plane[3]);
  for (int k = -1; k <= 1; k++) {
    for (int n = fb_hash[(key + k) & (CM_PLANE_HASHES - 1)]; n >= 0; n = fb_planes[n].hashChain) {
      if (CM_PlanesMatch(fb_planes[n].plane, plane, flipped))
        return n;
    }
  }
  *flipped = 0;
  return CM_FindPlane(plane);
}

// planeNum indexes the table directly, so a missing border (-1) has to be filtered out before the
// call, as CM_SetBorderInward does.
int CM_PointSideOfPlane(const vec3_t point, int planeNum) {
  const float *p = fb_planes[planeNum].plane;
  float d = DotProduct(point, p) - p[3];
  if (d > CM_ON_PLANE_EPSILON)
    return CM_SIDE_FRONT;
  if (d < -CM_ON_PLANE_EPSILON)
    return CM_SIDE_BACK;
  return CM_SIDE_ON;
}

// The pointer refers to the builder's own table, so its contents hold only until the builder is
// reset for the next surface.
const cmFacetPlane_t *CM_FacetBuilderPlane(int planeNum) {
  return &fb_planes[planeNum];
}

// Hands out the next free slot without counting it. Until CM_KeepFacet is called, another
// CM_NewFacet returns the same slot and clears it, so a rejected facet needs no undoing.
cmFacet_t *CM_NewFacet(void) {
  if (fb_numFacets >= CM_MAX_FACETS)
    Com_Error(ERR_DROP, "MAX_FACETS");
  cmFacet_t *f = &fb_facets[fb_numFacets];
  memset(f, 0, sizeof(*f));
  return f;
}

void CM_KeepFacet(void) {
  fb_numFacets++;
}

// Decides for each border on which side of its plane the facet lies, by counting the corners in
// front and behind. Corners on the plane don't count, since the ends of the border's own edge
// normally lie there.
void CM_SetBorderInward(cmFacet_t *facet, const vec3_t *points, int numPoints) {
  for (int k = 0; k < facet->numBorders; k++) {
    int front = 0, back = 0;
    for (int l = 0; l < numPoints && facet->borderPlanes[k] != -1; l++) {
      int side = CM_PointSideOfPlane(points[l], facet->borderPlanes[k]);
      if (side == CM_SIDE_FRONT)
        front++;
      else if (side == CM_SIDE_BACK)
        back++;
    }
    // Every corner that is off the plane is in front of it, so the border's normal points into the
    // facet.
    if (front && !back) {
      facet->borderInward[k] = 1;
    } else if (back && !front) {
      facet->borderInward[k] = 0;
    } else if (front && back) {
      facet->borderInward[k] = 0;
      Com_DPrintf("WARNING: CM_SetBorderInward: mixed plane sides\n");
    } else {
      // No corner lies off the plane, or the border was missing already, so it can't bound
      // anything. The -1 makes FacetWinding fail, and CM_FacetIsBounded then rejects the facet.
      facet->borderPlanes[k] = -1;
    }
  }
}

// ---------------------------------------------------------------------------
// Facet windings. They are worked in double precision: cut down from a square
// 65535 across, float windings lose tenths of a unit at the corners of thin
// facets, and bevels taken from them would cut into the facet and open gaps
// along its seams. Clipping follows ClipWinding's rules and limits.

typedef struct {
  int numPoints;
  double p[MAX_POINTS_ON_WINDING][3];
} cmFacetWinding_t;

// Builds a huge square on the plane for the borders to cut down. For the plane (0,0,1,16) up is
// (1,0,0), right is (0,-1,0), and the corners lie at +-CM_BASE_WINDING_SIZE in x and y with z =
// 16.
static void FacetBaseWinding(const float plane[4], cmFacetWinding_t *w) {
  int x = -1;
  double max = 0;
  for (int i = 0; i < 3; i++) {
    double v = fabs((double)plane[i]);
    if (v > max) {
      x = i;
      max = v;
    }
  }
  if (x == -1)
    Com_Error(ERR_DROP, "BaseWindingForPlane: no axis found");

  const double n[3] = {plane[0], plane[1], plane[2]};
  double up[3] = {0, 0, 0};
  if (x == 2)
    up[0] = 1;
  else
    up[2] = 1;
  // Taking out the part along the normal lays up in the plane. The start axis is not the normal's
  // largest one, so something is left and the division by len is sound.
  double v = up[0] * n[0] + up[1] * n[1] + up[2] * n[2];
  for (int i = 0; i < 3; i++)
    up[i] -= v * n[i];
  double len = sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
  for (int i = 0; i < 3; i++)
    up[i] /= len;
  double right[3] = {up[1] * n[2] - up[2] * n[1], up[2] * n[0] - up[0] * n[2], up[0] * n[1] - up[1] * n[0]};
  double org[3];
  for (int i = 0; i < 3; i++) {
    org[i] = n[i] * plane[3];
    up[i] *= CM_BASE_WINDING_SIZE;
    right[i] *= CM_BASE_WINDING_SIZE;
  }
  for (int i = 0; i < 3; i++) {
    w->p[0][i] = org[i] - right[i] + up[i];
    w->p[1][i] = org[i] + right[i] + up[i];
    w->p[2][i] = org[i] + right[i] - up[i];
    w->p[3][i] = org[i] - right[i] - up[i];
  }
  w->numPoints = 4;
}

// Keeps the part in front of the plane; false when nothing is left.
static bool FacetClipWinding(cmFacetWinding_t *w, const float plane[4], double epsilon) {
  const double n[3] = {plane[0], plane[1], plane[2]};
  const double dist = plane[3];
  double dists[MAX_POINTS_ON_WINDING + 1];
  int sides[MAX_POINTS_ON_WINDING + 1];
  int counts[3] = {0, 0, 0};
  const int count = w->numPoints;
  for (int i = 0; i < count; i++) {
    double d = w->p[i][0] * n[0] + w->p[i][1] * n[1] + w->p[i][2] * n[2] - dist;
    dists[i] = d;
    sides[i] = d > epsilon ? CM_SIDE_FRONT : d < -epsilon ? CM_SIDE_BACK : CM_SIDE_ON;
    counts[sides[i]]++;
  }
  // The first point is repeated behind the last, so the closing edge can read entry i + 1 like the
  // others. This is why both arrays have one element more than a winding.
  sides[count] = sides[0];
  dists[count] = dists[0];
  // A winding that lies wholly on the plane also counts as nothing left. Both early returns leave
  // w untouched.
  if (!counts[CM_SIDE_FRONT])
    return false;
  if (!counts[CM_SIDE_BACK])
    return true;

  cmFacetWinding_t out;
  out.numPoints = 0;
  const int maxPoints = count + 4;
  auto emit = [&](const double *p) {
    if (out.numPoints >= maxPoints)
      Com_Error(ERR_DROP, "ClipWinding: points exceeded estimate");
    if (out.numPoints >= MAX_POINTS_ON_WINDING)
      Com_Error(ERR_DROP, "ClipWinding: MAX_POINTS_ON_WINDING");
    memcpy(out.p[out.numPoints++], p, sizeof(out.p[0]));
  };
  for (int i = 0; i < count; i++) {
    const double *p1 = w->p[i];
    // A point on the plane is kept as it is, and the edges that meet it add no crossing point, so
    // it isn't emitted twice.
    if (sides[i] == CM_SIDE_ON) {
      emit(p1);
      continue;
    }
    if (sides[i] == CM_SIDE_FRONT)
      emit(p1);
    if (sides[i + 1] == CM_SIDE_ON || sides[i + 1] == sides[i])
      continue;
    const double *p2 = w->p[(i + 1) % count];
    // The ends lie on opposite sides here, so the divisor can't be zero. With distances 6 and -2
    // the fraction is 6 / 8 = 0.75, three quarters of the way from p1 to p2.
    double dot = dists[i] / (dists[i] - dists[i + 1]);
    double mid[3];
    for (int j = 0; j < 3; j++) {
      // Axial planes give exact coordinates, so neighbouring windings meet exactly.
      if (n[j] == 1)
        mid[j] = dist;
      else if (n[j] == -1)
        mid[j] = -dist;
      else
        mid[j] = p1[j] + dot * (p2[j] - p1[j]);
    }
    emit(mid);
  }
  *w = out;
  return true;
}

// Needs at least one point. The values are narrowed to float only here, after all the clipping is
// done.
static void FacetWindingBounds(const cmFacetWinding_t *w, vec3_t mins, vec3_t maxs) {
  for (int j = 0; j < 3; j++) {
    double lo = w->p[0][j], hi = w->p[0][j];
    for (int i = 1; i < w->numPoints; i++) {
      if (w->p[i][j] < lo)
        lo = w->p[i][j];
      if (w->p[i][j] > hi)
        hi = w->p[i][j];
    }
    mins[j] = (float)lo;
    maxs[j] = (float)hi;
  }
}

// The plane of a border as the facet sees it: the facet lies on its front side.
static void FacetSidePlane(const cmFacet_t *facet, int border, float out[4]) {
  const float *p = fb_planes[facet->borderPlanes[border]].plane;
  if (facet->borderInward[border]) {
    memcpy(out, p, sizeof(float) * 4);
  } else {
    for (int i = 0; i < 4; i++)
      out[i] = -p[i];
  }
}

// The facet's polygon: its surface plane cut by its borders. False when a border
// is missing or nothing is left.
static bool FacetWinding(const cmFacet_t *facet, bool skipSurfaceBorders, cmFacetWinding_t *w) {
  FacetBaseWinding(fb_planes[facet->surfacePlane].plane, w);
  for (int k = 0; k < facet->numBorders; k++) {
    // CM_SetBorderInward leaves -1 for a border that bounds nothing. Going on without it would
    // give a polygon open on that side, and indexing the plane table with it would read before its
    // start.
    if (facet->borderPlanes[k] == -1)
      return false;
    // The whole winding lies on the surface plane, so clipping by that plane would leave nothing.
    // Bevelling skips such a border; the bounds test does not, and so rejects the facet.
    if (skipSurfaceBorders && facet->borderPlanes[k] == facet->surfacePlane)
      continue;
    float plane[4];
    FacetSidePlane(facet, k, plane);
    if (!FacetClipWinding(w, plane, CM_ON_PLANE_EPSILON))
      return false;
  }
  return true;
}

// Needs borderInward to be set, as it decides which side of each border is kept. A facet fails
// without a surface plane, when its borders leave nothing, or when the polygon is too large or too
// far out.
bool CM_FacetIsBounded(const cmFacet_t *facet) {
  if (facet->surfacePlane == -1)
    return false;
  cmFacetWinding_t w;
  if (!FacetWinding(facet, false, &w))
    return false;
  vec3_t mins, maxs;
  FacetWindingBounds(&w, mins, maxs);
  for (int i = 0; i < 3; i++) {
    // Borders that don't close leave part of the base square's huge extent, which the size test
    // catches. The other two catch a polygon lying wholly beyond the limit on an axis.
    if (maxs[i] - mins[i] > CM_FACET_BOUNDS_LIMIT || mins[i] >= CM_FACET_BOUNDS_LIMIT ||
        maxs[i] <= -CM_FACET_BOUNDS_LIMIT)
      return false;
  }
  return true;
}

// A plane that matches the surface plane or one of the borders either way.
static bool PlaneAlreadyBounds(const cmFacet_t *facet, const float plane[4]) {
  // Borders are indexed without a test for -1. The bevel code gets here only after FacetWinding
  // has succeeded, which proves that no border is missing.
  int flipped;
  if (CM_PlanesMatch(fb_planes[facet->surfacePlane].plane, plane, &flipped))
    return true;
  for (int k = 0; k < facet->numBorders; k++) {
    if (CM_PlanesMatch(fb_planes[facet->borderPlanes[k]].plane, plane, &flipped))
      return true;
  }
  return false;
}

// One slot always stays free for the back side appended last.
static bool RoomForBevel(const cmFacet_t *facet) {
  // With MAX_FACET_BORDERS - 2 borders one more bevel fits; at MAX_FACET_BORDERS - 1 it is
  // refused, and the last slot goes to the back side.
  if (facet->numBorders < MAX_FACET_BORDERS - 1)
    return true;
  Com_Printf("ERROR: too many bevels\n");
  return false;
}

// Does no range check of its own: bevels ask RoomForBevel first, and the closing back side uses
// the slot kept free for it.
static void AppendBorder(cmFacet_t *facet, int planeNum, int inward) {
  int n = facet->numBorders++;
  facet->borderPlanes[n] = planeNum;
  facet->borderInward[n] = inward;
  facet->borderNoAdjust[n] = 0;
}

// The first component within CM_NORMAL_EPSILON of +-1 makes v that exact axis.
static void SnapToAxis(double v[3]) {
  for (int i = 0; i < 3; i++) {
    if (fabs(v[i] - 1) < CM_NORMAL_EPSILON || fabs(v[i] + 1) < CM_NORMAL_EPSILON) {
      double axis = v[i] > 0 ? 1 : -1;
      v[0] = v[1] = v[2] = 0;
      v[i] = axis;
      return;
    }
  }
}

// Returns false once the facet has no more room for bevels.
static bool AddAxialBevels(cmFacet_t *facet, const vec3_t mins, const vec3_t maxs) {
  // Adds the six sides of the winding's bounding box, facing outward, where no border lies there
  // yet. With mins[0] = -8 and dir = -1 the plane is (-1,0,0,8), which has x >= -8 behind it.
  for (int axis = 0; axis < 3; axis++) {
    for (int dir = -1; dir <= 1; dir += 2) {
      float plane[4] = {0, 0, 0, 0};
      plane[axis] = (float)dir;
      plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
      if (PlaneAlreadyBounds(facet, plane))
        continue;
      if (!RoomForBevel(facet))
        return false;
      int flipped;
      int planeNum = CM_FindOrAddPlane(plane, &flipped);
      // The bevel as asked for has the facet behind it. If the stored plane is its reverse, the
      // facet is in front of that one, so flipped serves directly as the inward flag.
      AppendBorder(facet, planeNum, flipped);
    }
  }
  return true;
}

// For each slanted edge of the winding, tries the planes that hold the edge and run parallel to an
// axis. An edge along (0.6,0.8,0) with the z axis gives normals (0.8,-0.6,0) and (-0.8,0.6,0); the
// test below keeps the one that faces outward.
static void AddEdgeBevels(cmFacet_t *facet, const cmFacetWinding_t *w) {
  for (int j = 0; j < w->numPoints; j++) {
    const double *p = w->p[j], *q = w->p[(j + 1) % w->numPoints];
    double dir[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    double len = sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // An edge shorter than half a unit gets no bevels of its own.
    if (len < 0.5)
      continue;
    for (int i = 0; i < 3; i++)
      dir[i] /= len;
    SnapToAxis(dir);
    if (fabs(dir[0]) == 1 || fabs(dir[1]) == 1 || fabs(dir[2]) == 1)
      continue;  // the axial bevels already cover it

    for (int axis = 0; axis < 3; axis++) {
      for (int sign = -1; sign <= 1; sign += 2) {
        double unit[3] = {0, 0, 0};
        unit[axis] = sign;
        double n[3] = {dir[1] * unit[2] - dir[2] * unit[1], dir[2] * unit[0] - dir[0] * unit[2],
                       dir[0] * unit[1] - dir[1] * unit[0]};
        double nlen = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Both vectors have unit length, so nlen is the sine of the angle between them. Below 0.5
        // the edge runs within 30 degrees of the axis and gives no bevel with it.
        if (nlen < 0.5)
          continue;
        float plane[4];
        for (int i = 0; i < 3; i++)
          plane[i] = (float)(n[i] / nlen);
        // The distance comes from the normal already rounded to float, so the plane as stored
        // still passes through p.
        plane[3] = (float)(p[0] * plane[0] + p[1] * plane[1] + p[2] * plane[2]);

        // Only planes with the whole winding behind them bevel it.
        bool behind = true;
        for (int l = 0; l < w->numPoints && behind; l++) {
          const double *r = w->p[l];
          behind = r[0] * plane[0] + r[1] * plane[1] + r[2] * plane[2] - plane[3] <= CM_ON_PLANE_EPSILON;
        }
        if (!behind || PlaneAlreadyBounds(facet, plane))
          continue;
        if (!RoomForBevel(facet))
          return;

        int flipped;
        int planeNum = CM_FindOrAddPlane(plane, &flipped);
        for (int k = 0; k < facet->numBorders; k++) {
          if (facet->borderPlanes[k] == planeNum)
            Com_Printf("WARNING: bevel plane already used\n");
        }

        float cut[4];
        const float *stored = fb_planes[planeNum].plane;
        // FacetClipWinding keeps the front, while a bevel has the facet behind it, so the plane is
        // turned to face the facet. A flipped stored plane faces it already.
        for (int i = 0; i < 4; i++)
          cut[i] = flipped ? stored[i] : -stored[i];
        // Clips a copy: the full winding is still needed for the bevels that follow. The cut only
        // tests that something of the facet remains; its result is thrown away.
        cmFacetWinding_t rest = *w;
        if (!FacetClipWinding(&rest, cut, CM_ON_PLANE_EPSILON)) {
          Com_DPrintf("WARNING: CM_AddFacetBevels... invalid bevel\n");
          continue;
        }
        AppendBorder(facet, planeNum, flipped);
      }
    }
  }
}

// Call once per facet, after its borders are oriented. The axial bevels come first because the
// edge bevels skip edges along an axis on the ground that those are covered. If the axial ones run
// out of room, no edge bevels are tried.
void CM_AddFacetBevels(cmFacet_t *facet) {
  cmFacetWinding_t w;
  if (FacetWinding(facet, true, &w)) {
    vec3_t mins, maxs;
    FacetWindingBounds(&w, mins, maxs);
    if (AddAxialBevels(facet, mins, maxs))
      AddEdgeBevels(facet, &w);
  }
  // Sweeps take the last border for the back side, so every facet ends with it.
  AppendBorder(facet, facet->surfacePlane, 1);
}

// Copies the whole plane table in order, so the plane indexes in the facets stay right in the
// copy. Facets that were started but not kept are left out; their planes are still included.
void CM_StoreFacets(cmSurfaceCollide_t *sc) {
  sc->numPlanes = fb_numPlanes;
  sc->planes = (cmFacetPlane_t *)Hunk_Alloc((int)sizeof(cmFacetPlane_t) * fb_numPlanes, HUNK_PREF_HIGH);
  memcpy(sc->planes, fb_planes, sizeof(cmFacetPlane_t) * (size_t)fb_numPlanes);
  sc->numFacets = fb_numFacets;
  sc->facets = (cmFacet_t *)Hunk_Alloc((int)sizeof(cmFacet_t) * fb_numFacets, HUNK_PREF_HIGH);
  memcpy(sc->facets, fb_facets, sizeof(cmFacet_t) * (size_t)fb_numFacets);
}

// ---------------------------------------------------------------------------
// Grid subdivision

static bool PointsCoincide(const vec3_t a, const vec3_t b) {
  for (int i = 0; i < 3; i++) {
    if (fabsf(a[i] - b[i]) > CM_GRID_POINT_EPSILON)
      return false;
  }
  return true;
}

// The grid wraps when its first and last columns meet on every row, as in a closed cylinder.
// FacetsFromGrid then takes the cells at the opposite end as neighbours, so no free edge arises at
// the seam.
static void DetectGridWrap(cmGrid_t *grid) {
  grid->wrapWidth = true;
  for (int j = 0; j < grid->height && grid->wrapWidth; j++)
    grid->wrapWidth = PointsCoincide(grid->points[0][j], grid->points[grid->width - 1][j]);
}

// Shifts the later columns down by one. For the last column nothing moves and only the width
// shrinks.
static void RemoveColumn(cmGrid_t *grid, int column) {
  memmove(grid->points[column], grid->points[column + 1],
          sizeof(grid->points[0]) * (size_t)(grid->width - column - 1));
  grid->width--;
}

// The point on the quadratic curve halfway along a segment.
static void CurveMidpoint(const vec3_t a, const vec3_t b, const vec3_t c, vec3_t out) {
  // Equals (a + 2b + c) / 4: for a = 0, b = 8, c = 0 the result is 4. The control point b itself
  // is generally not on the curve.
  for (int k = 0; k < 3; k++)
    out[k] = ((a[k] + b[k]) * 0.5f + (b[k] + c[k]) * 0.5f) * 0.5f;
}

// Measures how far the curve's middle strays from the straight line between the ends. For a = 0, b
// = 8, c = 0 that is 4; each half after a split strays by only 1, so repeated splitting comes to
// an end.
static bool SegmentNeedsSplit(const vec3_t a, const vec3_t b, const vec3_t c) {
  vec3_t curve, chord, delta;
  CurveMidpoint(a, b, c, curve);
  for (int k = 0; k < 3; k++)
    chord[k] = (a[k] + c[k]) * 0.5f;
  VectorSubtract(curve, chord, delta);
  return VectorMagnitude(delta) >= CM_SUBDIVIDE_DISTANCE;
}

// Columns i, i+1 and i+2 form one segment, i+1 its control column.
static void SplitGridColumns(cmGrid_t *grid) {
  int i = 0;
  while (i < grid->width - 2) {
    // One row that bends enough splits the segment for all rows, since the grid has to stay
    // rectangular.
    bool split = false;
    for (int j = 0; j < grid->height && !split; j++)
      split = SegmentNeedsSplit(grid->points[i][j], grid->points[i + 1][j], grid->points[i + 2][j]);

    if (!split) {
      // The segment is flat enough to be a straight line, so its control column goes. Its end
      // column then sits at i + 1 and starts the next segment.
      RemoveColumn(grid, i + 1);
      i++;
      continue;
    }

    if (grid->width + 2 > MAX_GRID_SIZE) {
      // No room to split: the segment keeps its ends and its curve midpoint,
      // so every column left still lies on the curve.
      for (int j = 0; j < grid->height; j++) {
        vec3_t mid;
        CurveMidpoint(grid->points[i][j], grid->points[i + 1][j], grid->points[i + 2][j], mid);
        VectorCopy(mid, grid->points[i + 1][j]);
      }
      i += 2;
      continue;
    }

    // Opens a gap of two columns. With width 3 and i = 0, column 2 moves to 4, and columns 1 to 3
    // are filled with the new control, middle and control points.
    memmove(grid->points[i + 4], grid->points[i + 2], sizeof(grid->points[0]) * (size_t)(grid->width - i - 2));
    for (int j = 0; j < grid->height; j++) {
      const float *a = grid->points[i][j];
      const float *b = grid->points[i + 1][j];
      const float *c = grid->points[i + 4][j];  // moved from i + 2
      vec3_t prev, next, mid;
      // All three points are worked out before any is stored, because b refers to column i + 1,
      // which is overwritten first. Values 0, 8, 0 become 0, 4, 4, 4, 0.
      for (int k = 0; k < 3; k++) {
        prev[k] = (a[k] + b[k]) * 0.5f;
        next[k] = (b[k] + c[k]) * 0.5f;
        mid[k] = (prev[k] + next[k]) * 0.5f;
      }
      VectorCopy(prev, grid->points[i + 1][j]);
      VectorCopy(mid, grid->points[i + 2][j]);
      VectorCopy(next, grid->points[i + 3][j]);
    }
    // i stays where it is, so the left half is tested again and split further if needed before the
    // right half has its turn.
    grid->width += 2;
  }
}

// Removes columns that coincide with the one before on every row, as they would give cells without
// area. i stays after a removal, so a run of equal columns shrinks to one.
static void DropDuplicateColumns(cmGrid_t *grid) {
  int i = 0;
  while (i < grid->width - 1) {
    bool same = true;
    for (int j = 0; j < grid->height && same; j++)
      same = PointsCoincide(grid->points[i][j], grid->points[i + 1][j]);
    if (same)
      RemoveColumn(grid, i + 1);
    else
      i++;
  }
}

static void SwapGridAxes(cmGrid_t *grid) {
  // Swaps over a square of the larger side, so a grid that isn't square is transposed in place.
  // Some points outside the used part move along, but the exchanged width and height leave them
  // out.
  int l = grid->width > grid->height ? grid->width : grid->height;
  for (int i = 0; i < l; i++) {
    for (int j = i + 1; j < l; j++) {
      vec3_t t;
      VectorCopy(grid->points[i][j], t);
      VectorCopy(grid->points[j][i], grid->points[i][j]);
      VectorCopy(t, grid->points[j][i]);
    }
  }
  int w = grid->width;
  grid->width = grid->height;
  grid->height = w;
  bool wrap = grid->wrapWidth;
  grid->wrapWidth = grid->wrapHeight;
  grid->wrapHeight = wrap;
}

// The splitting works on columns only, so the grid is transposed between two equal passes. It is
// left transposed: callers must read the new width and height, and swapping back would turn the
// facets' surface planes round.
void CM_SubdivideGrid(cmGrid_t *grid) {
  DetectGridWrap(grid);
  SplitGridColumns(grid);
  DropDuplicateColumns(grid);
  SwapGridAxes(grid);
  // The first wrap flag has moved to wrapHeight with the swap; this call sets wrapWidth for the
  // other direction.
  DetectGridWrap(grid);
  SplitGridColumns(grid);
  DropDuplicateColumns(grid);
}

// ---------------------------------------------------------------------------
// Facets of a grid

enum { EDGE_TOP, EDGE_RIGHT, EDGE_BOTTOM, EDGE_LEFT, EDGE_DIAGONAL_0, EDGE_DIAGONAL_1 };

// The two triangle planes of every cell.
static int cm_gridPlanes[MAX_GRID_SIZE][MAX_GRID_SIZE][2];

// The named triangle plane of a cell, or its other one when that is degenerate.
static int GridPlane(int i, int j, int tri) {
  int p = cm_gridPlanes[i][j][tri];
  if (p != -1)
    return p;
  p = cm_gridPlanes[i][j][!tri];
  if (p != -1)
    return p;
  Com_Printf("%s", Trans_Translate("WARNING: CM_GridPlane unresolvable\n"));
  return -1;
}

// The plane through a cell edge, standing on the cell's surface.
static int EdgePlane(const cmGrid_t *grid, int i, int j, int edge) {
  // The top and right edges belong to triangle 0, the bottom and left ones to triangle 1, so each
  // stands on its own triangle's normal. Which way the plane faces doesn't matter, because
  // CM_SetBorderInward settles that later.
  const float *p, *q;
  int tri;
  bool liftQ = false;  // the bottom and left edges stand on their second point
  switch (edge) {
    case EDGE_TOP:
      p = grid->points[i][j], q = grid->points[i + 1][j], tri = 0;
      break;
    case EDGE_RIGHT:
      p = grid->points[i + 1][j], q = grid->points[i + 1][j + 1], tri = 0;
      break;
    case EDGE_BOTTOM:
      p = grid->points[i + 1][j + 1], q = grid->points[i][j + 1], tri = 1, liftQ = true;
      break;
    case EDGE_LEFT:
      p = grid->points[i][j + 1], q = grid->points[i][j], tri = 1, liftQ = true;
      break;
    case EDGE_DIAGONAL_0:
      p = grid->points[i + 1][j + 1], q = grid->points[i][j], tri = 0;
      break;
    default:
      p = grid->points[i][j], q = grid->points[i + 1][j + 1], tri = 1;
      break;
  }
  int ref = GridPlane(i, j, tri);
  if (ref == -1)
    return -1;  // a cell without a surface makes no facet, and needs no border
  vec3_t up;
  // The lifted point makes the third corner of a plane square to the surface: the edge (0,0,0) to
  // (8,0,0) on a floor facing +z gives the normal (0,1,0). If the edge's ends coincide, the result
  // is -1.
  VectorMA(liftQ ? q : p, CM_BORDER_LIFT, fb_planes[ref].plane, up);
  return CM_FindPlaneThroughPoints(p, q, up);
}

// The corners a facet of a cell spans: -1 the whole cell, 0 and 1 its triangles.
static int FacetPoints(const cmGrid_t *grid, int i, int j, int which, vec3_t out[4]) {
  switch (which) {
    case -1:
      VectorCopy(grid->points[i][j], out[0]);
      VectorCopy(grid->points[i + 1][j], out[1]);
      VectorCopy(grid->points[i + 1][j + 1], out[2]);
      VectorCopy(grid->points[i][j + 1], out[3]);
      return 4;
    case 0:
      VectorCopy(grid->points[i][j], out[0]);
      VectorCopy(grid->points[i + 1][j], out[1]);
      VectorCopy(grid->points[i + 1][j + 1], out[2]);
      return 3;
    case 1:
      VectorCopy(grid->points[i + 1][j + 1], out[0]);
      VectorCopy(grid->points[i][j + 1], out[1]);
      VectorCopy(grid->points[i][j], out[2]);
      return 3;
    default:
      Com_Error(ERR_FATAL, "CM_SetBorderInward: bad parameter");
  }
}

// The order matters: the bounds test needs oriented borders, and the bevels need a facet that has
// passed it. A facet that fails isn't kept, and the next CM_NewFacet takes over its slot.
static void FinishGridFacet(cmFacet_t *facet, const cmGrid_t *grid, int i, int j, int which) {
  vec3_t points[4];
  int n = FacetPoints(grid, i, j, which, points);
  CM_SetBorderInward(facet, points, n);
  if (CM_FacetIsBounded(facet)) {
    CM_AddFacetBevels(facet);
    CM_KeepFacet();
  }
}

static void FacetsFromGrid(const cmGrid_t *grid) {
  CM_ResetFacetBuilder();
  const int w = grid->width, h = grid->height;

  // The planes of all cells are found before any facet is built, because the second pass looks up
  // neighbours on all four sides, including cells that come later.
  for (int i = 0; i < w - 1; i++) {
    for (int j = 0; j < h - 1; j++) {
      const float *p1 = grid->points[i][j];
      const float *p2 = grid->points[i + 1][j];
      const float *p3 = grid->points[i + 1][j + 1];
      const float *p4 = grid->points[i][j + 1];
      cm_gridPlanes[i][j][0] = CM_FindPlaneThroughPoints(p1, p2, p3);
      cm_gridPlanes[i][j][1] = CM_FindPlaneThroughPoints(p3, p4, p1);
    }
  }

  for (int i = 0; i < w - 1; i++) {
    for (int j = 0; j < h - 1; j++) {
      const int plane0 = cm_gridPlanes[i][j][0], plane1 = cm_gridPlanes[i][j][1];
      int borders[4];
      int noAdjust[4];

      // Each border is the neighbouring cell's triangle across the edge, unless
      // that lies in this cell's own plane or there is none.
      borders[EDGE_TOP] = -1;
      // The neighbour above meets this edge with its triangle 1, which holds its bottom edge. In
      // the first row of a grid that wraps, the neighbour is cell row h - 2, the last one.
      if (j > 0)
        borders[EDGE_TOP] = cm_gridPlanes[i][j - 1][1];
      else if (grid->wrapHeight)
        borders[EDGE_TOP] = cm_gridPlanes[i][h - 2][1];
      // A neighbour in the same plane can't cut this facet off, so the border is replaced by an
      // upright edge plane further down. The flag stays set after that and is copied to the facet.
      noAdjust[EDGE_TOP] = borders[EDGE_TOP] == plane0;

      borders[EDGE_BOTTOM] = -1;
      if (j < h - 2)
        borders[EDGE_BOTTOM] = cm_gridPlanes[i][j + 1][0];
      else if (grid->wrapHeight)
        borders[EDGE_BOTTOM] = cm_gridPlanes[i][0][0];
      noAdjust[EDGE_BOTTOM] = borders[EDGE_BOTTOM] == plane1;

      borders[EDGE_LEFT] = -1;
      if (i > 0)
        borders[EDGE_LEFT] = cm_gridPlanes[i - 1][j][0];
      else if (grid->wrapWidth)
        borders[EDGE_LEFT] = cm_gridPlanes[w - 2][j][0];
      noAdjust[EDGE_LEFT] = borders[EDGE_LEFT] == plane1;

      borders[EDGE_RIGHT] = -1;
      if (i < w - 2)
        borders[EDGE_RIGHT] = cm_gridPlanes[i + 1][j][1];
      else if (grid->wrapWidth)
        borders[EDGE_RIGHT] = cm_gridPlanes[0][j][1];
      noAdjust[EDGE_RIGHT] = borders[EDGE_RIGHT] == plane0;

      // Runs after the flags are set, since they compare the neighbours' planes and not the
      // replacements.
      for (int e = 0; e < 4; e++) {
        if (borders[e] == -1 || noAdjust[e])
          borders[e] = EdgePlane(grid, i, j, e);
      }

      // Both triangles share one plane, so the cell becomes a single facet with four borders. If
      // both are degenerate the cell gives none.
      if (plane0 == plane1) {
        if (plane0 == -1)
          continue;
        cmFacet_t *facet = CM_NewFacet();
        facet->surfacePlane = plane0;
        facet->numBorders = 4;
        static const int order[4] = {EDGE_TOP, EDGE_RIGHT, EDGE_BOTTOM, EDGE_LEFT};
        for (int k = 0; k < 4; k++) {
          facet->borderPlanes[k] = borders[order[k]];
          facet->borderNoAdjust[k] = noAdjust[order[k]];
        }
        FinishGridFacet(facet, grid, i, j, -1);
        continue;
      }

      // plane0 may be -1 here when only this triangle is degenerate; CM_FacetIsBounded then
      // rejects the facet. The same goes for plane1 and the second triangle below.
      cmFacet_t *facet = CM_NewFacet();
      facet->surfacePlane = plane0;
      facet->numBorders = 3;
      facet->borderPlanes[0] = borders[EDGE_TOP];
      facet->borderNoAdjust[0] = noAdjust[EDGE_TOP];
      facet->borderPlanes[1] = borders[EDGE_RIGHT];
      facet->borderNoAdjust[1] = noAdjust[EDGE_RIGHT];
      // The two triangles bound each other along the diagonal. If the other one is degenerate, the
      // border across its edge is used, and failing that a plane standing on the diagonal.
      facet->borderPlanes[2] = plane1;
      if (facet->borderPlanes[2] == -1) {
        facet->borderPlanes[2] = borders[EDGE_BOTTOM];
        if (facet->borderPlanes[2] == -1)
          facet->borderPlanes[2] = EdgePlane(grid, i, j, EDGE_DIAGONAL_0);
      }
      FinishGridFacet(facet, grid, i, j, 0);

      facet = CM_NewFacet();
      facet->surfacePlane = plane1;
      facet->numBorders = 3;
      facet->borderPlanes[0] = borders[EDGE_BOTTOM];
      facet->borderNoAdjust[0] = noAdjust[EDGE_BOTTOM];
      facet->borderPlanes[1] = borders[EDGE_LEFT];
      facet->borderNoAdjust[1] = noAdjust[EDGE_LEFT];
      facet->borderPlanes[2] = plane0;
      if (facet->borderPlanes[2] == -1) {
        facet->borderPlanes[2] = borders[EDGE_TOP];
        if (facet->borderPlanes[2] == -1)
          facet->borderPlanes[2] = EdgePlane(grid, i, j, EDGE_DIAGONAL_1);
      }
      FinishGridFacet(facet, grid, i, j, 1);
    }
  }
}

// ---------------------------------------------------------------------------
// Patches

static cmGrid_t cm_grid;

cmSurfaceCollide_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points) {
  // Every size is checked before a single point is copied.
  if (width <= 2 || height <= 2 || !points)
    Com_Error(ERR_DROP, "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
              (const void *)points);
  // Neighbouring curve segments share an end column, so n segments need 2n + 1 columns: 3, 5, 7
  // and so on. An even size would leave a segment without its end.
  if (!(width & 1) || !(height & 1))
    Com_Error(ERR_DROP, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
  if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE)
    Com_Error(ERR_DROP, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");

  // One static grid serves every patch, so the work on one patch must end before the next begins.
  cmGrid_t *grid = &cm_grid;
  grid->width = width;
  grid->height = height;
  grid->wrapWidth = false;
  grid->wrapHeight = false;
  // The source holds row after row, width points each, while the grid is indexed by column first.
  for (int i = 0; i < width; i++) {
    for (int j = 0; j < height; j++)
      VectorCopy(points[j * width + i], grid->points[i][j]);
  }
  CM_SubdivideGrid(grid);

  cmSurfaceCollide_t *sc = (cmSurfaceCollide_t *)Hunk_Alloc((int)sizeof(*sc), HUNK_PREF_HIGH);
  // The bounds are taken after the subdivision, so control points off the curve don't widen them.
  ResetBounds(sc->bounds[0], sc->bounds[1]);
  for (int i = 0; i < grid->width; i++) {
    for (int j = 0; j < grid->height; j++)
      ExpandBoundsToPoint(grid->points[i][j], sc->bounds[0], sc->bounds[1]);
  }

  FacetsFromGrid(grid);
  CM_StoreFacets(sc);
  // One unit of margin on each side also gives a flat patch some thickness: one at z = 64 gets
  // bounds from 63 to 65.
  for (int i = 0; i < 3; i++) {
    sc->bounds[0][i] -= 1;
    sc->bounds[1][i] += 1;
  }
  return sc;
}

// ---------------------------------------------------------------------------
// Debug drawing

static const cmSurfaceCollide_t *cm_debugFacets;
static const cmFacet_t *cm_debugFacet;

// Only the pointers are kept, so CM_ForgetDebugFacets must be called before the memory behind them
// is released. With the cvar at 0 the facet noted last stays on display.
void CM_NoteDebugFacet(const cmSurfaceCollide_t *sc, const cmFacet_t *facet) {
  static cvar_t *update;
  if (!update)
    update = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
  if (update->integer) {
    cm_debugFacets = sc;
    cm_debugFacet = facet;
  }
}

void CM_ForgetDebugFacets(void) {
  cm_debugFacets = nullptr;
  cm_debugFacet = nullptr;
}

// Border k of a facet, or its surface plane for k == numBorders.
static int DebugPlane(const cmFacet_t *facet, int k, bool *inward) {
  if (k < facet->numBorders) {
    *inward = facet->borderInward[k] != 0;
    return facet->borderPlanes[k];
  }
  *inward = false;
  return facet->surfacePlane;
}

void CM_DrawDebugSurface(void (*drawPoly)(int color, int numPoints, float *points)) {
  static cvar_t *debugSurface, *debugSize;
  if (!debugSurface)
    debugSurface = Cvar_Get("r_debugSurface", "0", 0);
  const cmSurfaceCollide_t *sc = cm_debugFacets;
  if (!sc)
    return;
  if (!debugSize)
    debugSize = Cvar_Get("cm_debugSize", "2", 0);

  for (int f = 0; f < sc->numFacets; f++) {
    const cmFacet_t *facet = &sc->facets[f];
    // The loop runs one past the borders, and DebugPlane answers that last index with the surface
    // plane.
    for (int k = 0; k <= facet->numBorders; k++) {
      bool inward;
      int current = DebugPlane(facet, k, &inward);
      if (current < 0 || current >= sc->numPlanes)
        continue;
      float plane[4];
      // Inward planes are turned round, so each polygon is built on a plane that has the facet
      // behind it.
      for (int i = 0; i < 4; i++)
        plane[i] = inward ? -sc->planes[current].plane[i] : sc->planes[current].plane[i];
      cmWinding_t *w = BaseWindingForPlane(plane, plane[3]);

      for (int l = 0; l <= facet->numBorders && w; l++) {
        int other = DebugPlane(facet, l, &inward);
        // Skips by plane index, not by border number: the back side border shares the surface
        // plane, and clipping a polygon by its own plane would remove it.
        if (other == current || other < 0 || other >= sc->numPlanes)
          continue;
        // The signs are the reverse of those above, because the clipping keeps the front and the
        // facet has to be there.
        for (int i = 0; i < 4; i++)
          plane[i] = inward ? sc->planes[other].plane[i] : -sc->planes[other].plane[i];
        ClipWinding(&w, plane, plane[3], CM_ON_PLANE_EPSILON);
      }
      if (w) {
        // The facet noted with the set is told apart by its address and drawn in colour 4, the
        // others in 1. drawPoly gets the winding's own points, which are freed right after, so it
        // must not hold on to them.
        drawPoly(facet == cm_debugFacet ? 4 : 1, w->numPoints, w->p[0]);
        FreeWinding(w);
      }
    }
  }
}
