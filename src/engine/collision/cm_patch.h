// Facet sets of curved patches and triangle soups: flat convex facets bounded by
// border planes, swept like thin brushes. Built once at load time.
#ifndef COLLISION_CM_PATCH_H
#define COLLISION_CM_PATCH_H

#include "zu_math.h"

#define MAX_FACET_BORDERS 26

typedef struct {
  float plane[4];  // normal and dist
  int signbits;
  int hashChain;   // next plane in the same hash bucket while building
} cmFacetPlane_t;

typedef struct {
  int surfacePlane;  // -1 = none
  int numBorders;
  int borderPlanes[MAX_FACET_BORDERS];
  int borderInward[MAX_FACET_BORDERS];  // the facet lies in front of the stored plane
  int borderNoAdjust[MAX_FACET_BORDERS];
} cmFacet_t;

typedef struct {
  vec3_t bounds[2];  // of the points, widened by 1
  int numPlanes;
  cmFacetPlane_t *planes;
  int numFacets;
  cmFacet_t *facets;
} cmSurfaceCollide_t;

// Both return a hunk-allocated facet set.
cmSurfaceCollide_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points);
cmSurfaceCollide_t *CM_GenerateTriangleSoupCollide(int numVerts, const vec3_t *verts, int numIndexes,
                                                   const int *indexes);
// Forgets the facet set that the debug drawing shows.
void CM_ForgetDebugFacets(void);

#endif
