// Facet sets of curved patches and triangle soups.
//
// Interim builders: each surface gets its bounds and no facets, so sweeps and
// contents pass through curved surfaces until the facet builder replaces this file.
#include "cm_patch.h"

#include "common/memory.h"

static cmSurfaceCollide_t *BoundsOnly(int numPoints, const vec3_t *points) {
  cmSurfaceCollide_t *sc = (cmSurfaceCollide_t *)Hunk_Alloc((int)sizeof(*sc), HUNK_PREF_HIGH);
  ResetBounds(sc->bounds[0], sc->bounds[1]);
  for (int i = 0; i < numPoints; i++)
    ExpandBoundsToPoint(points[i], sc->bounds[0], sc->bounds[1]);
  for (int i = 0; i < 3; i++) {
    sc->bounds[0][i] -= 1;
    sc->bounds[1][i] += 1;
  }
  return sc;
}

cmSurfaceCollide_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points) {
  return BoundsOnly(width * height, points);
}

cmSurfaceCollide_t *CM_GenerateTriangleSoupCollide(int numVerts, const vec3_t *verts, int numIndexes,
                                                   const int *indexes) {
  return BoundsOnly(numVerts, verts);
}

void CM_ForgetDebugFacets(void) {}
