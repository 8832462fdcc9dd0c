// Convex polygons (windings) for building collision data: the edges of brushes
// and the facets of curved surfaces. Windings live in the zone only while data
// is being built.
#ifndef COLLISION_CM_POLYLIB_H
#define COLLISION_CM_POLYLIB_H

#include "zu_math.h"

#define MAX_POINTS_ON_WINDING 64
#define CM_BASE_WINDING_SIZE 65535.0f     // half-size of the square a winding starts as
#define CM_WINDING_BOUNDS 65535.0f        // CM_WindingBounds starts from +/- this
#define CM_WINDING_FREED 0xdeaddead       // numPoints of a freed winding

// Room for a clip's output: the input's points and 4 more.
#define CM_WINDING_CAPACITY (MAX_POINTS_ON_WINDING + 4)

typedef struct {
  int numPoints;
  vec3_t p[CM_WINDING_CAPACITY];
} cmWinding_t;

// A winding of up to CM_WINDING_CAPACITY points.
cmWinding_t *CM_AllocWinding(int points);
// Fatal error "FreeWinding: freed a freed winding" on a second free.
void FreeWinding(cmWinding_t *w);
// A large square on the plane, facing the way of its normal.
cmWinding_t *BaseWindingForPlane(const vec3_t normal, float dist);
// Keeps the part of *w in front of the plane (distance above -epsilon); *w becomes
// null, and the winding is freed, when nothing is in front.
void ClipWinding(cmWinding_t **w, const vec3_t normal, float dist, float epsilon);
cmWinding_t *CM_CopyWinding(const cmWinding_t *w);
void CM_WindingBounds(const cmWinding_t *w, vec3_t mins, vec3_t maxs);

#endif
