// Sweeps and position tests: the working state of one trace query, shared by the
// brush sweeps (cm_trace.cpp), the capsule model (cm_capsule.cpp) and the sweeps
// of curved-surface facets.
#ifndef COLLISION_CM_TRACE_H
#define COLLISION_CM_TRACE_H

#include "cm_local.h"

// How far in front of a surface a sweep stops, and how much boxes are widened in
// overlap tests.
#define CM_CLIP_EPSILON 0.125f
// What CM_DistanceToModel reports for a brush without sides, or a model without
// brushes.
#define CM_NO_DISTANCE 999999.0f

// A vertical capsule: two spheres joined by a cylinder.
typedef struct {
  float radius;
  float halfHeight;
  vec3_t offset;  // from the centre to the centre of the upper sphere
} cmSphere_t;

// The state of one query; zeroed at its start.
typedef struct {
  int type;               // cmTraceType_t; values other than capsule and bisphere sweep a box
  vec3_t start, end;      // centre points, after the box has been made symmetric
  vec3_t size[2];         // the symmetric half-box, size[0] = -size[1]
  vec3_t offsets[8];      // per signbits value, the box corner that meets such a plane first
  vec3_t extents;         // half-extent of the volume for the tree descent; zero for a point
  vec3_t bounds[2];       // the box enclosing the whole sweep
  vec3_t modelOrigin;     // world origin of the model; only capsule-model hits use it
  int contents;           // the mask of contents that stop the sweep
  bool isPoint;
  trace_t trace;          // the result being built
  cmSphere_t sphere;
  float startRadius, endRadius;  // changing-radius spheres
  bool testEdges;         // changing-radius spheres run the edge pass
} cmTraceWork_t;

// Fills a zeroed work state for a box or capsule query: the symmetric box, the
// moved start and end, the sphere (derived from the box when null), the corner
// offsets and the bounds. isPoint and extents are left for the sweep to set.
void CM_BeginTraceWork(cmTraceWork_t *tw, const vec3_t start, const vec3_t end, const vec3_t mins,
                       const vec3_t maxs, const vec3_t origin, int brushMask, int type,
                       const cmSphere_t *sphere);
// The bounds of the whole sweep, for the volume tw->type names.
void CM_SetTraceBounds(cmTraceWork_t *tw);

// Either box widened by CM_CLIP_EPSILON meets the other.
bool CM_BoxesOverlap(const vec3_t a[2], const vec3_t b[2]);

// One brush, ignoring marks and masks.
void CM_SweepBrush(cmTraceWork_t *tw, cmBrush_t *brush);
void CM_TestBrushPosition(cmTraceWork_t *tw, const cmBrush_t *brush);

// Every brush and colliding surface of a leaf, each once per query.
void CM_SweepLeaf(cmTraceWork_t *tw, const cmLeaf_t *leaf);
void CM_TestLeafPosition(cmTraceWork_t *tw, const cmLeaf_t *leaf);

// The facet set of a patch or a triangle soup (cm_facet_trace.cpp): the sweep
// lowers tw->trace.fraction and sets the plane on a hit; the position test tells
// whether the volume at tw->start lies inside a facet.
void CM_SweepFacets(cmTraceWork_t *tw, const cmSurfaceCollide_t *sc);
bool CM_TestFacetsPosition(cmTraceWork_t *tw, const cmSurfaceCollide_t *sc);

#endif
