// Sweeps of boxes, capsules and changing-radius spheres through the collision
// model, position tests, and the distance to a model's brushes.
//
// A sweep runs down the node tree with the segment split at each plane it
// crosses (widened by the volume's extent), and in each leaf it reaches sweeps
// the volume against every brush and curved surface the leaf lists. The map's
// check count makes every brush and surface be tested once per query however
// many leafs list it.
#include "cm_trace.h"

#include <cmath>
#include <cstring>

#include "cm_capsule.h"
#include "common/common.h"

// Leafs are gathered for a position test this much beyond the volume, so that
// brushes just touching it are reached.
#define CM_POSITION_MARGIN 1.0f
// The tree descent sends a segment down one side only when both ends lie this
// much beyond the plane (on top of the volume's extent).
#define CM_NODE_MARGIN 1.0f

// ---------------------------------------------------------------------------
// Work state

void CM_SetTraceBounds(cmTraceWork_t *tw) {
  for (int i = 0; i < 3; i++) {
    float lo = tw->start[i] < tw->end[i] ? tw->start[i] : tw->end[i];
    float hi = tw->start[i] < tw->end[i] ? tw->end[i] : tw->start[i];
    if (tw->type == CM_TRACE_CAPSULE) {
      float reach = fabsf(tw->sphere.offset[i]) + tw->sphere.radius;
      tw->bounds[0][i] = lo - reach;
      tw->bounds[1][i] = hi + reach;
    } else {
      tw->bounds[0][i] = lo + tw->size[0][i];
      tw->bounds[1][i] = hi + tw->size[1][i];
    }
  }
}

void CM_BeginTraceWork(cmTraceWork_t *tw, const vec3_t start, const vec3_t end, const vec3_t mins,
                       const vec3_t maxs, const vec3_t origin, int brushMask, int type,
                       const cmSphere_t *sphere) {
  memset(tw, 0, sizeof(*tw));
  tw->type = type;
  tw->trace.fraction = 1;
  VectorCopy(origin, tw->modelOrigin);
  if (!mins)
    mins = vec3_origin;
  if (!maxs)
    maxs = vec3_origin;

  // An off-centre box sweeps as a symmetric box around a moved centre.
  for (int i = 0; i < 3; i++) {
    float offset = (mins[i] + maxs[i]) * 0.5f;
    tw->size[0][i] = mins[i] - offset;
    tw->size[1][i] = maxs[i] - offset;
    tw->start[i] = start[i] + offset;
    tw->end[i] = end[i] + offset;
  }
  tw->contents = brushMask;

  if (sphere) {
    tw->sphere = *sphere;
  } else {
    tw->sphere.radius = tw->size[1][0] > tw->size[1][2] ? tw->size[1][2] : tw->size[1][0];
    tw->sphere.halfHeight = tw->size[1][2];
    VectorSet(tw->sphere.offset, 0, 0, tw->size[1][2] - tw->sphere.radius);
  }

  for (int s = 0; s < 8; s++) {
    for (int i = 0; i < 3; i++)
      tw->offsets[s][i] = tw->size[(s >> i) & 1][i];
  }
  CM_SetTraceBounds(tw);
}

// ---------------------------------------------------------------------------
// Brushes

bool CM_BoxesOverlap(const vec3_t a[2], const vec3_t b[2]) {
  for (int i = 0; i < 3; i++) {
    if (b[0][i] - CM_CLIP_EPSILON > a[1][i] || a[0][i] > b[1][i] + CM_CLIP_EPSILON)
      return false;
  }
  return true;
}

// Signed distances of the volume at start and end from a plane, the plane moved
// out by the volume's reach in the plane's direction.
static inline void CM_VolumeDistances(const cmTraceWork_t *tw, const cmPlane_t *plane, float *d1, float *d2) {
  const float *n = plane->normal;
  if (tw->type == CM_TRACE_CAPSULE) {
    float dist = plane->dist + tw->sphere.radius;
    // The sphere of the capsule that lies further along the normal meets it first.
    float sign = DotProduct(n, tw->sphere.offset) > 0 ? -1.0f : 1.0f;
    vec3_t s, e;
    VectorMA(tw->start, sign, tw->sphere.offset, s);
    VectorMA(tw->end, sign, tw->sphere.offset, e);
    *d1 = DotProduct(s, n) - dist;
    *d2 = DotProduct(e, n) - dist;
  } else if (tw->type == CM_TRACE_BISPHERE) {
    *d1 = DotProduct(tw->start, n) - (plane->dist + tw->startRadius);
    *d2 = DotProduct(tw->end, n) - (plane->dist + tw->endRadius);
  } else {
    float dist = plane->dist - DotProduct(tw->offsets[plane->signbits & 7], n);
    *d1 = DotProduct(tw->start, n) - dist;
    *d2 = DotProduct(tw->end, n) - dist;
  }
}

void CM_SweepBrush(cmTraceWork_t *tw, cmBrush_t *brush) {
  if (!brush->numSides)
    return;
  cm_stats.brushTraces++;

  float enterFrac = -1, leaveFrac = 1;
  const cmBrushSide_t *lead = nullptr;
  bool startout = false, getout = false;

  for (int i = 0; i < brush->numSides; i++) {
    const cmBrushSide_t *side = &brush->sides[i];
    float d1, d2;
    CM_VolumeDistances(tw, side->plane, &d1, &d2);
    if (d2 > 0)
      getout = true;
    // Wholly in front of one plane: outside the brush all the way.
    if (d1 > 0 && (d2 >= CM_CLIP_EPSILON || d2 >= d1))
      return;
    if (d1 > 0)
      startout = true;
    if (d1 <= 0 && d2 <= 0)
      continue;

    brush->collided = true;
    // Both divisions are safe: entering needs d1 > d2, and leaving here means
    // d1 <= 0 < d2.
    if (d1 > d2) {
      float f = (d1 - CM_CLIP_EPSILON) / (d1 - d2);
      if (f < 0)
        f = 0;
      if (f > enterFrac) {
        enterFrac = f;
        lead = side;
      }
    } else {
      float f = (d1 + CM_CLIP_EPSILON) / (d1 - d2);
      if (f > 1)
        f = 1;
      if (f < leaveFrac)
        leaveFrac = f;
    }
  }

  if (!startout) {
    tw->trace.startsolid = 1;
    if (!getout) {
      tw->trace.allsolid = 1;
      tw->trace.fraction = 0;
      tw->trace.contents = brush->contents;
    }
    return;
  }
  if (enterFrac < leaveFrac && enterFrac > -1 && enterFrac < tw->trace.fraction && lead) {
    tw->trace.fraction = enterFrac < 0 ? 0 : enterFrac;
    tw->trace.plane = *lead->plane;
    tw->trace.surfaceFlags = lead->surfaceFlags;
    tw->trace.contents = brush->contents;
  }
}

void CM_TestBrushPosition(cmTraceWork_t *tw, const cmBrush_t *brush) {
  if (!brush->numSides)
    return;
  // Exact: a volume touching the bounds is inside as far as the axial sides go.
  for (int i = 0; i < 3; i++) {
    if (tw->bounds[0][i] > brush->bounds[1][i] || tw->bounds[1][i] < brush->bounds[0][i])
      return;
  }
  // The six leading sides are the axial ones the bounds just covered.
  for (int i = 6; i < brush->numSides; i++) {
    float d1, d2;
    CM_VolumeDistances(tw, brush->sides[i].plane, &d1, &d2);
    if (d1 > 0)
      return;
  }
  tw->trace.startsolid = 1;
  tw->trace.allsolid = 1;
  tw->trace.fraction = 0;
  tw->trace.contents = brush->contents;
}

// ---------------------------------------------------------------------------
// Curved surfaces

static bool CM_SurfaceCollides(const cmSurface_t *surface) {
  if (surface->type == CM_SURFACE_PATCH)
    return !(cm_noCurves && cm_noCurves->integer);
  if (surface->type == CM_SURFACE_TRISOUP)
    return cm.perPolyCollision || (cm_forceTriangles && cm_forceTriangles->integer);
  return false;
}

static void CM_SweepSurface(cmTraceWork_t *tw, const cmSurface_t *surface) {
  if (!CM_SurfaceCollides(surface))
    return;
  if (surface->type == CM_SURFACE_PATCH)
    cm_stats.patchTraces++;
  else
    cm_stats.soupTraces++;
  float before = tw->trace.fraction;
  CM_SweepFacets(tw, surface->sc);
  if (tw->trace.fraction < before) {
    tw->trace.surfaceFlags = surface->surfaceFlags;
    tw->trace.contents = surface->contents;
  }
}

// ---------------------------------------------------------------------------
// Edge pass of changing-radius spheres: how close the sphere's centre line comes
// to the edges of what the sphere hit, relative to the radius there.

// A line from the sweep's start to its end, as a capsule of no size.
static void CM_BeginLineWork(const cmTraceWork_t *tw, cmTraceWork_t *line) {
  memset(line, 0, sizeof(*line));
  line->type = CM_TRACE_CAPSULE;
  line->trace.fraction = 1;
  line->contents = tw->contents;
  VectorCopy(tw->start, line->start);
  VectorCopy(tw->end, line->end);
  CM_SetTraceBounds(line);
}

static bool CM_LineMet(const cmTraceWork_t *line) {
  return line->trace.fraction != 1 || line->trace.startsolid || line->trace.allsolid;
}

static void CM_EdgePassBrush(cmTraceWork_t *tw, cmBrush_t *brush) {
  if (!brush->numSides)
    return;
  cmTraceWork_t line;
  CM_BeginLineWork(tw, &line);
  CM_SweepBrush(&line, brush);
  if (CM_LineMet(&line)) {
    tw->trace.edgeFraction = 0;
    return;
  }

  float best = 1e10f, bestS = 0;
  for (int i = 0; i < brush->numEdges; i++) {
    float s, t;
    float d = SegmentsClosestDistanceSquared(tw->start, tw->end, brush->edges[i].p0, brush->edges[i].p1, &s, &t);
    if (d < best) {
      best = d;
      bestS = s;
    }
  }
  float r = tw->startRadius + (tw->endRadius - tw->startRadius) * bestS;
  float r2 = r * r;
  float ratio;
  if (r2 > 0)
    ratio = best / r2;
  else
    ratio = best > 0 ? tw->trace.edgeFraction : 0;  // no radius there: only touching the edge counts
  if (ratio < tw->trace.edgeFraction)
    tw->trace.edgeFraction = ratio;
}

static void CM_EdgePassSurface(cmTraceWork_t *tw, const cmSurface_t *surface) {
  cmTraceWork_t line;
  CM_BeginLineWork(tw, &line);
  CM_SweepSurface(&line, surface);
  if (CM_LineMet(&line))
    tw->trace.edgeFraction = 0;
}

// ---------------------------------------------------------------------------
// Leafs and the tree

void CM_SweepLeaf(cmTraceWork_t *tw, const cmLeaf_t *leaf) {
  const uint32_t check = cm.checkCount;
  const int *brushes = &cm.leafBrushes[leaf->firstLeafBrush];
  for (int k = 0; k < leaf->numLeafBrushes; k++) {
    cmBrush_t *b = &cm.brushes[brushes[k]];
    if (b->checkCount == check)
      continue;
    b->checkCount = check;
    if (!(b->contents & tw->contents))
      continue;
    b->collided = false;
    if (!CM_BoxesOverlap(tw->bounds, b->bounds))
      continue;
    CM_SweepBrush(tw, b);
    if (!tw->trace.fraction) {
      tw->trace.edgeFraction = 0;
      return;
    }
  }

  // The loop over the leaf's curved surfaces; their facet sets do the sweeping.
  const int *surfaces = &cm.leafSurfaces[leaf->firstLeafSurface];
  for (int k = 0; k < leaf->numLeafSurfaces; k++) {
    cmSurface_t *s = cm.surfaces[surfaces[k]];
    if (!s || s->checkCount == check)
      continue;
    s->checkCount = check;
    if (!(s->contents & tw->contents))
      continue;
    if (!CM_BoxesOverlap(tw->bounds, s->sc->bounds))
      continue;
    CM_SweepSurface(tw, s);
    if (!tw->trace.fraction) {
      tw->trace.edgeFraction = 0;
      return;
    }
  }

  if (!tw->testEdges || tw->trace.fraction >= 1)
    return;
  // The edge pass looks again at everything of this leaf, marks or not.
  for (int k = 0; k < leaf->numLeafBrushes; k++) {
    cmBrush_t *b = &cm.brushes[brushes[k]];
    if (!b->collided || !(b->contents & tw->contents))
      continue;
    CM_EdgePassBrush(tw, b);
    if (!tw->trace.edgeFraction)
      return;
  }
  for (int k = 0; k < leaf->numLeafSurfaces; k++) {
    const cmSurface_t *s = cm.surfaces[surfaces[k]];
    if (!s || !(s->contents & tw->contents))
      continue;
    CM_EdgePassSurface(tw, s);
    if (!tw->trace.edgeFraction)
      return;
  }
}

// How far the volume reaches along a node plane's normal. For a box this is its
// exact support, so the descent never misses a brush whatever the box's size.
static float CM_NodeReach(const cmTraceWork_t *tw, const cmPlane_t *plane) {
  if (plane->type < PLANE_NON_AXIAL)
    return tw->extents[plane->type];
  if (tw->isPoint)
    return 0;
  return fabsf(tw->extents[0] * plane->normal[0]) + fabsf(tw->extents[1] * plane->normal[1]) +
         fabsf(tw->extents[2] * plane->normal[2]);
}

// The load checked that the tree is at most CM_MAX_TREE_DEPTH deep, which bounds
// the recursion.
static void CM_SweepTree(cmTraceWork_t *tw, int num, float p1f, float p2f, const vec3_t p1, const vec3_t p2) {
  if (p1f >= tw->trace.fraction)
    return;
  if (num < 0) {
    CM_SweepLeaf(tw, &cm.leafs[-1 - num]);
    return;
  }

  const cmNode_t *node = &cm.nodes[num];
  const cmPlane_t *plane = node->plane;
  float t1, t2;
  if (plane->type < PLANE_NON_AXIAL) {
    t1 = p1[plane->type] - plane->dist;
    t2 = p2[plane->type] - plane->dist;
  } else {
    t1 = DotProduct(plane->normal, p1) - plane->dist;
    t2 = DotProduct(plane->normal, p2) - plane->dist;
  }
  float offset = CM_NodeReach(tw, plane);

  if (t1 >= offset + CM_NODE_MARGIN && t2 >= offset + CM_NODE_MARGIN) {
    CM_SweepTree(tw, node->children[0], p1f, p2f, p1, p2);
    return;
  }
  if (t1 < -offset - CM_NODE_MARGIN && t2 < -offset - CM_NODE_MARGIN) {
    CM_SweepTree(tw, node->children[1], p1f, p2f, p1, p2);
    return;
  }

  // Split the segment where the widened plane cuts it; the two parts overlap.
  int side;
  float frac, frac2;
  if (t1 < t2) {
    float idist = 1.0f / (t1 - t2);
    side = 1;
    frac2 = (t1 + offset + CM_CLIP_EPSILON) * idist;
    frac = (t1 - offset + CM_CLIP_EPSILON) * idist;
  } else if (t1 > t2) {
    float idist = 1.0f / (t1 - t2);
    side = 0;
    frac2 = (t1 - offset - CM_CLIP_EPSILON) * idist;
    frac = (t1 + offset + CM_CLIP_EPSILON) * idist;
  } else {
    side = 0;
    frac = 1;
    frac2 = 0;
  }

  if (frac < 0)
    frac = 0;
  if (frac > 1)
    frac = 1;
  float midf = p1f + (p2f - p1f) * frac;
  vec3_t mid;
  for (int i = 0; i < 3; i++)
    mid[i] = p1[i] + frac * (p2[i] - p1[i]);
  CM_SweepTree(tw, node->children[side], p1f, midf, p1, mid);

  if (frac2 < 0)
    frac2 = 0;
  if (frac2 > 1)
    frac2 = 1;
  midf = p1f + (p2f - p1f) * frac2;
  for (int i = 0; i < 3; i++)
    mid[i] = p1[i] + frac2 * (p2[i] - p1[i]);
  CM_SweepTree(tw, node->children[side ^ 1], midf, p2f, mid, p2);
}

// ---------------------------------------------------------------------------
// Position tests

void CM_TestLeafPosition(cmTraceWork_t *tw, const cmLeaf_t *leaf) {
  const uint32_t check = cm.checkCount;
  const int *brushes = &cm.leafBrushes[leaf->firstLeafBrush];
  for (int k = 0; k < leaf->numLeafBrushes; k++) {
    cmBrush_t *b = &cm.brushes[brushes[k]];
    if (b->checkCount == check)
      continue;
    b->checkCount = check;
    if (!(b->contents & tw->contents))
      continue;
    CM_TestBrushPosition(tw, b);
    if (tw->trace.allsolid)
      return;
  }

  const int *surfaces = &cm.leafSurfaces[leaf->firstLeafSurface];
  for (int k = 0; k < leaf->numLeafSurfaces; k++) {
    cmSurface_t *s = cm.surfaces[surfaces[k]];
    if (!s || s->checkCount == check)
      continue;
    s->checkCount = check;
    if (!(s->contents & tw->contents) || !CM_SurfaceCollides(s))
      continue;
    if (CM_TestFacetsPosition(tw, s->sc)) {
      tw->trace.startsolid = 1;
      tw->trace.allsolid = 1;
      tw->trace.fraction = 0;
      tw->trace.contents = s->contents;
      return;
    }
  }
}

// The leaf walk of a position test: each leaf the volume touches is tested as
// the walk reaches it, so no list of leafs can fill up and hide the rest.
typedef struct {
  cmLeafList_t ll;  // first, so the walk's callback finds the work from it
  cmTraceWork_t *tw;
} cmPositionWalk_t;

static void CM_TestWalkedLeaf(cmLeafList_t *ll, int leafNum) {
  cmTraceWork_t *tw = reinterpret_cast<cmPositionWalk_t *>(ll)->tw;
  if (!tw->trace.allsolid)
    CM_TestLeafPosition(tw, &cm.leafs[leafNum]);
}

static void CM_TestWorldPosition(cmTraceWork_t *tw) {
  cmPositionWalk_t walk;
  memset(&walk, 0, sizeof(walk));
  walk.tw = tw;
  for (int i = 0; i < 3; i++) {
    walk.ll.bounds[0][i] = tw->bounds[0][i] - CM_POSITION_MARGIN;
    walk.ll.bounds[1][i] = tw->bounds[1][i] + CM_POSITION_MARGIN;
  }
  walk.ll.storeLeafs = CM_TestWalkedLeaf;
  CM_CollectBoxLeafs(&walk.ll, 0);
}

// ---------------------------------------------------------------------------
// Queries

static void CM_FinishEndpos(trace_t *trace, const vec3_t start, const vec3_t end) {
  if (trace->fraction == 1) {
    VectorCopy(end, trace->endpos);
  } else {
    for (int i = 0; i < 3; i++)
      trace->endpos[i] = start[i] + trace->fraction * (end[i] - start[i]);
  }
}

// start and end are in the model's frame; origin is where the model stands.
static void CM_RunTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                        const vec3_t maxs, clipHandle_t model, const vec3_t origin, int brushMask, int type,
                        const cmSphere_t *sphere) {
  CM_NextCheckCount();
  cm_stats.traces++;
  if (!cm.numNodes) {
    memset(results, 0, sizeof(*results));
    results->fraction = 1;
    return;
  }
  const cmInlineModel_t *cmod = CM_ClipHandleToModel(model);

  cmTraceWork_t tw;
  CM_BeginTraceWork(&tw, start, end, mins, maxs, origin, brushMask, type, sphere);

  if (VectorCompare(start, end)) {
    if (model == 0) {
      CM_TestWorldPosition(&tw);
    } else if (model == CM_TEMP_CAPSULE_HANDLE) {
      if (type == CM_TRACE_CAPSULE)
        CM_TestCapsuleAgainstCapsule(&tw, model);
      else
        CM_TestBoxAgainstCapsule(&tw, model);
    } else {
      CM_TestLeafPosition(&tw, &cmod->leaf);
    }
  } else {
    tw.isPoint = !tw.size[0][0] && !tw.size[0][1] && !tw.size[0][2];
    if (!tw.isPoint) {
      // A capsule (perhaps tilted by a rotated model) may reach beyond its box.
      for (int i = 0; i < 3; i++)
        tw.extents[i] = type == CM_TRACE_CAPSULE ? fabsf(tw.sphere.offset[i]) + tw.sphere.radius
                                                 : tw.size[1][i];
    }
    if (model == 0) {
      CM_SweepTree(&tw, 0, 0, 1, tw.start, tw.end);
    } else if (model == CM_TEMP_CAPSULE_HANDLE) {
      if (type == CM_TRACE_CAPSULE)
        CM_SweepCapsuleAgainstCapsule(&tw, model);
      else
        CM_SweepBoxAgainstCapsule(&tw, model);
    } else {
      CM_SweepLeaf(&tw, &cmod->leaf);
    }
  }

  CM_FinishEndpos(&tw.trace, start, end);
  *results = tw.trace;
}

void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                 const vec3_t maxs, clipHandle_t model, int brushMask, int type) {
  CM_RunTrace(results, start, end, mins, maxs, model, vec3_origin, brushMask, type, nullptr);
}

void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, clipHandle_t model, int brushMask, const vec3_t origin,
                            const vec3_t angles, int type) {
  if (!mins)
    mins = vec3_origin;
  if (!maxs)
    maxs = vec3_origin;
  if (!origin)
    origin = vec3_origin;
  if (!angles)
    angles = vec3_origin;

  vec3_t size[2], startL, endL;
  for (int i = 0; i < 3; i++) {
    float offset = (mins[i] + maxs[i]) * 0.5f;
    size[0][i] = mins[i] - offset;
    size[1][i] = maxs[i] - offset;
    startL[i] = start[i] + offset - origin[i];
    endL[i] = end[i] + offset - origin[i];
  }

  bool rotated = model != CM_TEMP_BOX_HANDLE && (angles[0] || angles[1] || angles[2]);

  cmSphere_t sphere;
  sphere.radius = size[1][0] > size[1][2] ? size[1][2] : size[1][0];
  sphere.halfHeight = size[1][2];
  float t = sphere.halfHeight - sphere.radius;

  // The model's frame: rows forward, left and up.
  vec3_t matrix[3];
  if (rotated) {
    AnglesToVectors(angles, matrix[0], matrix[1], matrix[2]);
    NegateVectorInPlace(matrix[1]);
    RotateVectorByAxis(startL, matrix, startL);
    RotateVectorByAxis(endL, matrix, endL);
    // The upright capsule's axis seen from the model's frame.
    VectorSet(sphere.offset, matrix[0][2] * t, matrix[1][2] * t, matrix[2][2] * t);
  } else {
    VectorSet(sphere.offset, 0, 0, t);
  }

  trace_t trace;
  CM_RunTrace(&trace, startL, endL, size[0], size[1], model, origin, brushMask, type, &sphere);

  if (rotated && trace.fraction != 1) {
    // Back to the world with the transposed matrix.
    vec3_t n;
    VectorCopy(trace.plane.normal, n);
    for (int i = 0; i < 3; i++)
      trace.plane.normal[i] = n[0] * matrix[0][i] + n[1] * matrix[1][i] + n[2] * matrix[2][i];
  }
  CM_FinishEndpos(&trace, start, end);
  *results = trace;
}

void CM_BiSphereTrace(trace_t *results, const vec3_t start, const vec3_t end, float startRadius,
                      float endRadius, clipHandle_t model, int mask) {
  CM_NextCheckCount();
  cm_stats.traces++;

  cmTraceWork_t tw;
  memset(&tw, 0, sizeof(tw));
  tw.type = CM_TRACE_BISPHERE;
  tw.trace.fraction = 1;
  tw.trace.edgeFraction = 1;
  tw.testEdges = true;
  if (!cm.numNodes) {
    *results = tw.trace;
    return;
  }
  const cmInlineModel_t *cmod = CM_ClipHandleToModel(model);

  tw.contents = mask;
  VectorCopy(start, tw.start);
  VectorCopy(end, tw.end);
  tw.startRadius = startRadius;
  tw.endRadius = endRadius;
  // The box around both end spheres holds the whole sweep, whichever is larger.
  for (int i = 0; i < 3; i++) {
    float lo0 = start[i] - startRadius, lo1 = end[i] - endRadius;
    float hi0 = start[i] + startRadius, hi1 = end[i] + endRadius;
    tw.bounds[0][i] = lo0 < lo1 ? lo0 : lo1;
    tw.bounds[1][i] = hi0 > hi1 ? hi0 : hi1;
  }
  float reach = startRadius > endRadius ? startRadius : endRadius;
  if (reach < 0)
    reach = 0;
  VectorSet(tw.extents, reach, reach, reach);

  if (model == 0)
    CM_SweepTree(&tw, 0, 0, 1, tw.start, tw.end);
  else
    CM_SweepLeaf(&tw, &cmod->leaf);

  CM_FinishEndpos(&tw.trace, start, end);
  *results = tw.trace;
}

void CM_TransformedBiSphereTrace(trace_t *results, const vec3_t start, const vec3_t end, float startRadius,
                                 float endRadius, clipHandle_t model, int mask, const vec3_t origin) {
  if (!origin)
    origin = vec3_origin;
  vec3_t startL, endL;
  VectorSubtract(start, origin, startL);
  VectorSubtract(end, origin, endL);
  trace_t trace;
  CM_BiSphereTrace(&trace, startL, endL, startRadius, endRadius, model, mask);
  CM_FinishEndpos(&trace, start, end);
  *results = trace;
}

float CM_DistanceToModel(const vec3_t p, clipHandle_t model) {
  if (!cm.numNodes)
    return CM_NO_DISTANCE;
  const cmLeaf_t *leaf = &CM_ClipHandleToModel(model)->leaf;
  float best = CM_NO_DISTANCE;
  for (int k = 0; k < leaf->numLeafBrushes; k++) {
    const cmBrush_t *b = &cm.brushes[cm.leafBrushes[leaf->firstLeafBrush + k]];
    float d = CM_NO_DISTANCE;
    for (int i = 0; i < b->numSides; i++) {
      const cmPlane_t *plane = b->sides[i].plane;
      float di = DotProduct(p, plane->normal) - plane->dist;
      if (i == 0 || di > d)
        d = di;
    }
    if (d < best)
      best = d;
  }
  return best;
}
