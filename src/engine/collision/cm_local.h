// Collision model internals: the clip map record `cm` and the records it holds,
// shared by the loader and the queries.
#ifndef COLLISION_CM_LOCAL_H
#define COLLISION_CM_LOCAL_H

#include "cm_patch.h"
#include "cm_polylib.h"
#include "cm_public.h"
#include "common/cvar.h"

// ---- Limits of a map ----
#define CM_MAX_TREE_DEPTH 1024      // node levels below the root
#define MAX_PATCH_VERTS 4096        // width x height of one patch
#define SHADER_MAX_VERTEXES 10000   // vertices of one triangle soup
#define SHADER_MAX_INDEXES 60000    // indexes of one triangle soup
#define CM_MAX_LEAF_LIST 1024       // leafs gathered by one position test

// ---- Constants ----
#define CM_BOX_PLANES 12            // the temporary box model's reserved planes
#define CM_BOX_SIDES 6
#define CM_BOX_EDGES 12
#define CM_EDGE_EPSILON 0.1f        // brush edges closer than this on every axis are one
#define CM_POINT_EPSILON 0.125f     // bounds widening of the point-in-brush test

// Surface types of the surface lump that collide.
#define CM_SURFACE_PATCH 2
#define CM_SURFACE_TRISOUP 3

// A shader as the map file stores it.
typedef struct {
  char name[MAX_QPATH];
  int32_t surfaceFlags;
  int32_t contentFlags;
} cmShader_t;
static_assert(sizeof(cmShader_t) == 72, "cmShader_t is a file record");

typedef struct {
  cmPlane_t *plane;
  int planeNum;
  int surfaceFlags;
} cmBrushSide_t;

typedef struct {
  vec3_t p0, p1;
} cmBrushEdge_t;
static_assert(sizeof(cmBrushEdge_t) == 24, "brush edges are two points");

typedef struct {
  int contents;
  vec3_t bounds[2];       // mins and maxs, from the six leading axial sides
  int numSides;
  cmBrushSide_t *sides;
  uint32_t checkCount;    // the query that last tested this brush
  bool collided;          // hit by the current sweep
  int numEdges;
  cmBrushEdge_t *edges;
} cmBrush_t;

typedef struct {
  cmPlane_t *plane;
  int children[2];  // >= 0 a node, < 0 leaf -1 - child; child 0 is in front
} cmNode_t;

typedef struct {
  int cluster;  // -1 for none
  int area;     // -1 for none (solid)
  int firstLeafBrush, numLeafBrushes;      // into cm.leafBrushes
  int firstLeafSurface, numLeafSurfaces;   // into cm.leafSurfaces
} cmLeaf_t;

typedef struct {
  vec3_t mins, maxs;
  cmLeaf_t leaf;  // lists exactly the model's own brushes and surfaces
} cmInlineModel_t;

typedef struct {
  uint32_t checkCount;
  int surfaceFlags;
  int contents;
  cmSurfaceCollide_t *sc;
  int type;  // CM_SURFACE_PATCH or CM_SURFACE_TRISOUP
} cmSurface_t;

typedef struct {
  int floodNum;        // the connected group of areas
  uint32_t floodValid; // the flood pass that set floodNum
} cmArea_t;

typedef struct cmLeafList_s {
  int count;
  int maxCount;
  bool overflowed;
  int *list;
  vec3_t bounds[2];
  int lastLeaf;  // the last leaf reached that has a cluster
  void (*storeLeafs)(struct cmLeafList_s *ll, int leafNum);
} cmLeafList_t;

typedef struct {
  char name[MAX_QPATH];  // set by a server-side load only

  int numShaders;
  cmShader_t *shaders;

  int numBrushSides;  // the map's; CM_BOX_SIDES more follow for the box model
  cmBrushSide_t *brushSides;

  int numPlanes;      // the map's; CM_BOX_PLANES more follow for the box model
  cmPlane_t *planes;

  int numNodes;
  cmNode_t *nodes;

  int numLeafs;
  cmLeaf_t *leafs;

  // The map's lists, then the box model's entry, then the inline models' lists.
  int numLeafBrushes;
  int *leafBrushes;
  int numLeafSurfaces;
  int *leafSurfaces;

  int numSubModels;
  cmInlineModel_t *cmodels;

  int numBrushes;     // the map's; the box model's brush follows
  cmBrush_t *brushes;

  int numClusters;
  int clusterBytes;
  byte *visibility;   // numClusters rows, or one all-visible row
  bool vised;         // the map had a visibility lump

  int numEntityChars;
  char *entityString;

  int numAreas;
  cmArea_t *areas;
  int *areaPortals;   // numAreas x numAreas open-reference counts
  uint32_t floodValid;

  int numSurfaces;
  cmSurface_t **surfaces;  // null where a surface does not collide

  uint32_t checkCount;
  bool perPolyCollision;

  cmInlineModel_t boxModel;  // handles CM_TEMP_BOX_HANDLE and CM_TEMP_CAPSULE_HANDLE
  cmPlane_t *boxPlanes;
  cmBrush_t *boxBrush;
} clipMap_t;

extern clipMap_t cm;
extern cvar_t *cm_noAreas;
extern cvar_t *cm_noCurves;
extern cvar_t *cm_forceTriangles;

// The model a clip handle names; drop error for a bad handle.
cmInlineModel_t *CM_ClipHandleToModel(clipHandle_t handle);

// Starts a query: the next check count. When the counter wraps, every mark is
// cleared first, so a stale mark never hides a brush or surface.
uint32_t CM_NextCheckCount(void);

int CM_DescendToLeaf(const vec3_t p, int nodeNum);
void CM_CollectBoxLeafs(cmLeafList_t *ll, int nodeNum);
void CM_CollectLeaf(cmLeafList_t *ll, int leafNum);
// The point lies within the brush's bounds widened by CM_POINT_EPSILON.
bool CM_BoxHoldsPoint(const cmBrush_t *brush, const vec3_t p);
void CM_FloodAreaConnections(void);

#endif
