// Sweeps and position tests against the facet sets of curved patches and
// triangle soups. A facet is swept like a thin brush: its surface plane, its
// borders and bevels, and last its back side, each pushed out by the volume.
#include "cm_trace.h"

#include <cmath>
#include <cstring>

// The sweep's points and a facet plane (normal and dist) pushed out by the
// volume: by a capsule's radius, measured from the end of the capsule that
// meets the plane first, or by the box corner that does for every other volume.
static void AdjustPlane(const cmTraceWork_t *tw, float plane[4], int signbits, bool border, vec3_t startp,
                        vec3_t endp) {
  if (tw->type == CM_TRACE_CAPSULE) {
    plane[3] += tw->sphere.radius;
    if (DotProduct(tw->sphere.offset, plane) > 0) {
      VectorSubtract(tw->start, tw->sphere.offset, startp);
      VectorSubtract(tw->end, tw->sphere.offset, endp);
    } else {
      VectorAdd(tw->start, tw->sphere.offset, startp);
      VectorAdd(tw->end, tw->sphere.offset, endp);
    }
    return;
  }
  float offset = DotProduct(tw->offsets[signbits], plane);
  if (border)
    plane[3] += fabsf(offset);
  else
    plane[3] -= offset;
  VectorCopy(tw->start, startp);
  VectorCopy(tw->end, endp);
}

// The border plane as a sweep meets it: the facet lies behind it.
static void BorderPlane(const cmSurfaceCollide_t *sc, const cmFacet_t *facet, int j, float plane[4]) {
  const float *p = sc->planes[facet->borderPlanes[j]].plane;
  for (int i = 0; i < 4; i++)
    plane[i] = facet->borderInward[j] ? -p[i] : p[i];
}

// Narrows the sweep's span behind the plane. False when the sweep stays in
// front of it; *hit when the plane is now the one entered last.
static bool ClipFacetPlane(const float plane[4], const vec3_t start, const vec3_t end, float *enterFrac,
                           float *leaveFrac, bool *hit) {
  *hit = false;
  float startDist = DotProduct(start, plane) - plane[3];
  float endDist = DotProduct(end, plane) - plane[3];
  if (startDist > 0 && (endDist >= CM_CLIP_EPSILON || endDist >= startDist))
    return false;
  if (startDist <= 0 && endDist <= 0)
    return true;
  if (startDist > endDist) {
    float f = (startDist - CM_CLIP_EPSILON) / (startDist - endDist);
    if (f < 0)
      f = 0;
    if (f > *enterFrac) {
      *enterFrac = f;
      *hit = true;
    }
  } else {
    float f = (startDist + CM_CLIP_EPSILON) / (startDist - endDist);
    if (f > 1)
      f = 1;
    if (f < *leaveFrac)
      *leaveFrac = f;
  }
  return true;
}

// Per plane of the set being swept by a point: its signed distances from the
// start and the end.
static float cm_planeStart[CM_MAX_FACET_PLANES];
static float cm_planeEnd[CM_MAX_FACET_PLANES];

// A volume without extent: a point, a changing-radius sphere (which meets facets
// as its centre line does), or a capsule of no radius and no height.
static bool Sizeless(const cmTraceWork_t *tw) {
  if (tw->isPoint || tw->type == CM_TRACE_BISPHERE)
    return true;
  return tw->type == CM_TRACE_CAPSULE && tw->sphere.radius == 0 && VectorCompare(tw->sphere.offset, vec3_origin);
}

static void SweepPointFacets(cmTraceWork_t *tw, const cmSurfaceCollide_t *sc) {
  for (int i = 0; i < sc->numPlanes; i++) {
    const cmFacetPlane_t *p = &sc->planes[i];
    float offset = DotProduct(tw->offsets[p->signbits], p->plane);
    cm_planeStart[i] = DotProduct(tw->start, p->plane) - p->plane[3] + offset;
    cm_planeEnd[i] = DotProduct(tw->end, p->plane) - p->plane[3] + offset;
  }

  for (int f = 0; f < sc->numFacets; f++) {
    const cmFacet_t *facet = &sc->facets[f];
    const int s = facet->surfacePlane;
    const float startDist = cm_planeStart[s], endDist = cm_planeEnd[s];
    // Only a line that starts in front of the surface and crosses it within
    // the part of the sweep still open can hit it.
    if (!(startDist > 0) || startDist == endDist)
      continue;
    const float hit = startDist / (startDist - endDist);
    if (hit <= 0 || hit > tw->trace.fraction)
      continue;

    // Where the line crosses the surface, it must lie on the facet's side of
    // every border. Neighbouring facets meet at seams whose bevels the builder
    // places only to within its own on-plane epsilon, so a border counts as met
    // within that epsilon: a line through a seam then meets a facet on one side
    // or the other, never neither.
    int j;
    for (j = 0; j < facet->numBorders; j++) {
      const int k = facet->borderPlanes[j];
      float d = cm_planeStart[k] + hit * (cm_planeEnd[k] - cm_planeStart[k]);
      if (facet->borderInward[j])
        d = -d;
      if (d > CM_ON_PLANE_EPSILON)
        break;
    }
    if (j < facet->numBorders)
      continue;

    CM_NoteDebugFacet(sc, facet);
    const cmFacetPlane_t *p = &sc->planes[s];
    float fraction = (startDist - CM_CLIP_EPSILON) / (startDist - endDist);
    tw->trace.fraction = fraction < 0 ? 0 : fraction;
    VectorCopy(p->plane, tw->trace.plane.normal);
    tw->trace.plane.dist = p->plane[3];
  }
}

void CM_SweepFacets(cmTraceWork_t *tw, const cmSurfaceCollide_t *sc) {
  if (!CM_BoxesOverlap(tw->bounds, sc->bounds))
    return;
  // A facet is a slab of no thickness: a volume of no size would enter and leave
  // it at the same fraction and never hit it, so such volumes meet the facets
  // as a line.
  if (Sizeless(tw)) {
    SweepPointFacets(tw, sc);
    return;
  }

  for (int f = 0; f < sc->numFacets; f++) {
    const cmFacet_t *facet = &sc->facets[f];
    float enterFrac = -1, leaveFrac = 1;
    int hitnum = -1;
    float best[4] = {0, 0, 0, 0};
    float plane[4];
    vec3_t startp, endp;
    bool hit;

    const cmFacetPlane_t *surface = &sc->planes[facet->surfacePlane];
    for (int i = 0; i < 4; i++)
      plane[i] = surface->plane[i];
    AdjustPlane(tw, plane, surface->signbits, false, startp, endp);
    if (!ClipFacetPlane(plane, startp, endp, &enterFrac, &leaveFrac, &hit))
      continue;
    if (hit)
      memcpy(best, plane, sizeof(best));

    int j;
    for (j = 0; j < facet->numBorders; j++) {
      BorderPlane(sc, facet, j, plane);
      AdjustPlane(tw, plane, sc->planes[facet->borderPlanes[j]].signbits, true, startp, endp);
      if (!ClipFacetPlane(plane, startp, endp, &enterFrac, &leaveFrac, &hit))
        break;
      if (hit) {
        hitnum = j;
        memcpy(best, plane, sizeof(best));
      }
    }
    if (j < facet->numBorders)
      continue;
    // Entered through the back side: facets are one-sided.
    if (hitnum == facet->numBorders - 1)
      continue;

    if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac < tw->trace.fraction) {
      tw->trace.fraction = enterFrac;
      VectorCopy(best, tw->trace.plane.normal);
      tw->trace.plane.dist = best[3];
      CM_NoteDebugFacet(sc, facet);
    }
  }
}

bool CM_TestFacetsPosition(cmTraceWork_t *tw, const cmSurfaceCollide_t *sc) {
  if (tw->isPoint)
    return false;
  // A facet holding the volume lies within its own axial bevels, so within the set's bounds.
  if (!CM_BoxesOverlap(tw->bounds, sc->bounds))
    return false;

  for (int f = 0; f < sc->numFacets; f++) {
    const cmFacet_t *facet = &sc->facets[f];
    float plane[4];
    vec3_t startp, endp;

    const cmFacetPlane_t *surface = &sc->planes[facet->surfacePlane];
    for (int i = 0; i < 4; i++)
      plane[i] = surface->plane[i];
    AdjustPlane(tw, plane, surface->signbits, false, startp, endp);
    if (DotProduct(startp, plane) - plane[3] > 0)
      continue;

    int j;
    for (j = 0; j < facet->numBorders; j++) {
      BorderPlane(sc, facet, j, plane);
      AdjustPlane(tw, plane, sc->planes[facet->borderPlanes[j]].signbits, true, startp, endp);
      if (DotProduct(startp, plane) - plane[3] > 0)
        break;
    }
    if (j == facet->numBorders)
      return true;
  }
  return false;
}
