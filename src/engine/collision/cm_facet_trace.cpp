// Sweeps and position tests against the facet sets of curved patches and
// triangle soups. A facet is swept like a thin brush: its surface plane, its
// borders and bevels, and last its back side, each pushed out by the volume.
#include "cm_trace.h"

#include <cmath>
#include <cstring>

// The sweep's points and a facet plane (normal and dist) pushed out by the
// volume: by a capsule's radius, measured from the end of the capsule that
// meets the plane first, or by the box corner that does. Every other volume
// takes the box branch; a changing-radius sphere has no corners and meets
// facets as a point would.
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

// Per plane of the set being swept by a point: where the line crosses it and
// which side it starts on.
static float cm_planeCrossing[CM_MAX_FACET_PLANES];
static bool cm_planeFront[CM_MAX_FACET_PLANES];

static void SweepPointFacets(cmTraceWork_t *tw, const cmSurfaceCollide_t *sc) {
  if (!tw->isPoint)
    return;
  for (int i = 0; i < sc->numPlanes; i++) {
    const cmFacetPlane_t *p = &sc->planes[i];
    float offset = DotProduct(tw->offsets[p->signbits], p->plane);
    float startDist = DotProduct(tw->start, p->plane) - p->plane[3] + offset;
    float endDist = DotProduct(tw->end, p->plane) - p->plane[3] + offset;
    cm_planeFront[i] = startDist > 0;
    float crossing = 99999;
    if (startDist != endDist) {
      crossing = startDist / (startDist - endDist);
      if (crossing <= 0)
        crossing = 99999;
    }
    cm_planeCrossing[i] = crossing;
  }

  for (int f = 0; f < sc->numFacets; f++) {
    const cmFacet_t *facet = &sc->facets[f];
    if (!cm_planeFront[facet->surfacePlane])
      continue;
    float hit = cm_planeCrossing[facet->surfacePlane];
    if (hit < 0 || hit > tw->trace.fraction)
      continue;

    // At the surface crossing, the line must be on the facet's side of every border.
    int j;
    for (j = 0; j < facet->numBorders; j++) {
      int k = facet->borderPlanes[j];
      if ((int)cm_planeFront[k] != facet->borderInward[j]) {
        if (cm_planeCrossing[k] > hit)
          break;
      } else if (cm_planeCrossing[k] < hit) {
        break;
      }
    }
    if (j < facet->numBorders)
      continue;

    CM_NoteDebugFacet(sc, facet);
    const cmFacetPlane_t *p = &sc->planes[facet->surfacePlane];
    float offset = DotProduct(tw->offsets[p->signbits], p->plane);
    float startDist = DotProduct(tw->start, p->plane) - p->plane[3] + offset;
    float endDist = DotProduct(tw->end, p->plane) - p->plane[3] + offset;
    float fraction = (startDist - CM_CLIP_EPSILON) / (startDist - endDist);
    tw->trace.fraction = fraction < 0 ? 0 : fraction;
    VectorCopy(p->plane, tw->trace.plane.normal);
    tw->trace.plane.dist = p->plane[3];
  }
}

void CM_SweepFacets(cmTraceWork_t *tw, const cmSurfaceCollide_t *sc) {
  if (!CM_BoxesOverlap(tw->bounds, sc->bounds))
    return;
  if (tw->isPoint) {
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
