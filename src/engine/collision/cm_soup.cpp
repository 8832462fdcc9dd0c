// Triangle-soup collision: one facet per triangle, bounded by its three edge
// planes and bevelled by the builder that patches use.
#include <cstring>

#include "cm_local.h"
#include "common/common.h"
#include "common/memory.h"

// Turns an indexed triangle mesh into a stored set of collision facets. The input is checked and
// copied into one static work area, the bounds are taken from the copied corners, and the shared
// facet builder is reset before planes are looked up. All surface planes are found first; then
// each triangle gets a facet, which is bevelled and kept only if it proves bounded. Work area and
// builder are single, so one soup must be finished before the next begins.
#define CM_MAX_SOUP_TRIANGLES (SHADER_MAX_INDEXES / 3)

// The soup being built.
static struct {
  int count;
  int indexes[CM_MAX_SOUP_TRIANGLES][3];
  int planes[CM_MAX_SOUP_TRIANGLES];
  vec3_t points[CM_MAX_SOUP_TRIANGLES][3];
} cm_triangles;

bool CM_FacetForTriangle(cmFacet_t *facet, const vec3_t p0, const vec3_t p1, const vec3_t p2) {
  // The caller sets surfacePlane first; -1 means the corners gave no plane, so there is no normal
  // to lift the edges along.
  if (facet->surfacePlane == -1) {
    facet->numBorders = 0;
    return false;
  }
  const float *normal = CM_FacetBuilderPlane(facet->surfacePlane)->plane;
  const float *corners[3] = {p0, p1, p2};
  for (int k = 0; k < 3; k++) {
    const float *a = corners[k], *b = corners[(k + 1) % 3];
    vec3_t up;
    // A corner lifted along the normal makes the border plane stand upright on the triangle; the
    // edge alone would not fix a plane.
    VectorMA(a, CM_BORDER_LIFT, normal, up);
    facet->borderPlanes[k] = CM_FindPlaneThroughPoints(a, b, up);
    facet->borderNoAdjust[k] = 0;
  }
  facet->numBorders = 3;
  return true;
}

cmSurfaceCollide_t *CM_GenerateTriangleSoupCollide(int numVerts, const vec3_t *verts, int numIndexes,
                                                   const int *indexes) {
  if (numVerts < 3 || numIndexes < 3 || !verts || !indexes)
    Com_Error(ERR_DROP, "CM_GenerateTriangleSoupCollide: bad parameters: (%i, %p, %i, %p)", numVerts,
              (const void *)verts, numIndexes, (const void *)indexes);
  // The work arrays hold SHADER_MAX_INDEXES / 3 triangles, so this limit keeps the copy below
  // inside them.
  if (numIndexes > SHADER_MAX_INDEXES)
    Com_Error(ERR_DROP, "CM_GenerateTriangleSoupCollide: source is > SHADER_MAX_TRIANGLES");

  // Indexes past the last whole triangle are ignored.
  cm_triangles.count = numIndexes / 3;
  for (int t = 0; t < cm_triangles.count; t++) {
    for (int k = 0; k < 3; k++) {
      int index = indexes[t * 3 + k];
      if (index < 0 || index >= numVerts)
        Com_Error(ERR_DROP, "CM_GenerateTriangleSoupCollide: bad index %i", index);
      cm_triangles.indexes[t][k] = index;
      VectorCopy(verts[index], cm_triangles.points[t][k]);
    }
  }

  cmSurfaceCollide_t *sc = (cmSurfaceCollide_t *)Hunk_Alloc((int)sizeof(*sc), HUNK_PREF_HIGH);
  ResetBounds(sc->bounds[0], sc->bounds[1]);
  for (int t = 0; t < cm_triangles.count; t++) {
    for (int k = 0; k < 3; k++)
      ExpandBoundsToPoint(cm_triangles.points[t][k], sc->bounds[0], sc->bounds[1]);
  }

  CM_ResetFacetBuilder();
  for (int t = 0; t < cm_triangles.count; t++) {
    const vec3_t *p = cm_triangles.points[t];
    cm_triangles.planes[t] = CM_FindPlaneThroughPoints(p[0], p[1], p[2]);
  }
  for (int t = 0; t < cm_triangles.count; t++) {
    const vec3_t *p = cm_triangles.points[t];
    cmFacet_t *facet = CM_NewFacet();
    facet->surfacePlane = cm_triangles.planes[t];
    if (!CM_FacetForTriangle(facet, p[0], p[1], p[2]))
      continue;  // degenerate triangles collide with nothing
    CM_SetBorderInward(facet, p, 3);
    if (CM_FacetIsBounded(facet)) {
      CM_AddFacetBevels(facet);
      CM_KeepFacet();
    }
  }
  CM_StoreFacets(sc);

  // A flat soup has no thickness along one axis: a floor at z 64 spans 64 to 64 and becomes 63 to
  // 65.
  for (int i = 0; i < 3; i++) {
    sc->bounds[0][i] -= 1;
    sc->bounds[1][i] += 1;
  }
  Com_DPrintf("CM_GenerateTriangleSoupCollide: %i planes %i facets\n", sc->numPlanes, sc->numFacets);
  return sc;
}
