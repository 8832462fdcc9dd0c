// Facet sets of curved patches and triangle soups: flat convex facets bounded by
// border planes and widened by bevels, swept like thin brushes. Built once at
// load time by a shared facet builder (plane table with its hash, facet table),
// whose results are copied to the hunk when a surface is done.
#ifndef COLLISION_CM_PATCH_H
#define COLLISION_CM_PATCH_H

#include "zu_math.h"

// ---- Limits ----
#define MAX_GRID_SIZE 129            // points per axis of a patch grid, before and after splitting
#define MAX_FACET_BORDERS 26         // borders and bevels of one facet, its back side included
#define CM_MAX_FACET_PLANES 20000    // planes of one surface
#define CM_MAX_FACETS 20000          // facets of one surface
#define CM_PLANE_HASHES 8192         // plane hash buckets; a power of two

// ---- Constants ----
#define CM_SUBDIVIDE_DISTANCE 16.0f  // a segment is split when its curve midpoint is this far off its chord
#define CM_GRID_POINT_EPSILON 0.1f   // grid points this close on every axis are one (wraps, duplicates)
#define CM_ON_PLANE_EPSILON 0.1f     // a point this close to a plane lies on it
#define CM_NORMAL_EPSILON 0.0001f    // planes match when every normal component is this close
#define CM_DIST_EPSILON 0.02f        // and their distances this close
#define CM_FACET_BOUNDS_LIMIT 131072.0f  // a facet winding reaching this far, or this large, is refused
#define CM_BORDER_LIFT 4.0f          // edge planes pass through a point lifted this far along the normal

typedef struct {
  float plane[4];  // normal and dist
  int signbits;
  int hashChain;   // next plane in the same hash bucket while building
} cmFacetPlane_t;

typedef struct {
  int surfacePlane;  // -1 = none
  int numBorders;    // the last one is the surface plane itself: the facet's back side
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

// A patch's points while it is turned into facets, indexed [column][row].
typedef struct {
  int width, height;
  bool wrapWidth, wrapHeight;  // the first and last columns (rows) coincide
  vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];
} cmGrid_t;

// Sides of a plane a point can lie on.
enum { CM_SIDE_FRONT = 0, CM_SIDE_BACK = 1, CM_SIDE_ON = 2 };

// ---- Surfaces ----

// Both return a hunk-allocated facet set; bad sizes are drop errors.
cmSurfaceCollide_t *CM_GeneratePatchFacets(int width, int height, const vec3_t *points);
cmSurfaceCollide_t *CM_GenerateTriangleSoupCollide(int numVerts, const vec3_t *verts, int numIndexes,
                                                   const int *indexes);

// Reduces a control grid to points on its curves, columns first, then rows: each
// quadratic segment is split until its curve lies within CM_SUBDIVIDE_DISTANCE of
// its chords, and coinciding columns are dropped. The grid ends transposed.
void CM_SubdivideGrid(cmGrid_t *grid);

// ---- The facet builder, shared by patches and soups ----

// Empties the plane hash, the plane table and the facet table.
void CM_ResetFacetBuilder(void);
// The plane through three points (-1 when they are degenerate), shared with an
// earlier plane that faces the same way and passes within CM_ON_PLANE_EPSILON of them.
int CM_FindPlaneThroughPoints(const vec3_t a, const vec3_t b, const vec3_t c);
// A plane matching this one either way (*flipped = 1 when it is the opposite one),
// or a new one.
int CM_FindOrAddPlane(const float plane[4], int *flipped);
// Appends a plane; drop error when the table is full.
int CM_FindPlane(const float plane[4]);
// Equal (*flipped = 0) or opposite (*flipped = 1) within the normal and distance epsilons.
bool CM_PlanesMatch(const float p[4], const float q[4], int *flipped);
// CM_SIDE_FRONT, CM_SIDE_BACK or CM_SIDE_ON, within CM_ON_PLANE_EPSILON.
int CM_PointSideOfPlane(const vec3_t point, int planeNum);
const cmFacetPlane_t *CM_FacetBuilderPlane(int planeNum);

// The next facet slot, zeroed; drop error "MAX_FACETS" when the table is full.
cmFacet_t *CM_NewFacet(void);
// Keeps the facet last handed out by CM_NewFacet.
void CM_KeepFacet(void);
// Orients each border from the side the facet's points lie on; a border all of
// them lie on is dropped (-1).
void CM_SetBorderInward(cmFacet_t *facet, const vec3_t *points, int numPoints);
// The facet has a surface plane and its borders cut it to a finite polygon.
bool CM_FacetIsBounded(const cmFacet_t *facet);
// Appends the axial and edge bevels, then the surface plane as the back side.
void CM_AddFacetBevels(cmFacet_t *facet);
// Copies the built planes and kept facets into the set, on the hunk.
void CM_StoreFacets(cmSurfaceCollide_t *sc);

// ---- Triangle soups ----

// Sets the three edge borders of a triangle's facet; false (no borders) when the
// facet has no surface plane.
bool CM_FacetForTriangle(cmFacet_t *facet, const vec3_t p0, const vec3_t p1, const vec3_t p2);

// ---- Debug drawing ----

// Called by sweeps on every facet hit: remembers it while r_debugSurfaceUpdate is set.
void CM_NoteDebugFacet(const cmSurfaceCollide_t *sc, const cmFacet_t *facet);
// Draws every facet of the last facet set hit through the callback, the facet
// hit in color 4 and the others in color 1. A renderer import.
void CM_DrawDebugSurface(void (*drawPoly)(int color, int numPoints, float *points));
// Forgets the facet set that the debug drawing shows.
void CM_ForgetDebugFacets(void);

#endif
