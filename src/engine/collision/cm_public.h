// Collision model: the collision data of the loaded BSP map, and the queries the
// server, the client and the modules ask of it (point contents, leafs, areas,
// portals, visibility, traces). All of it runs on the main thread.
#ifndef COLLISION_CM_PUBLIC_H
#define COLLISION_CM_PUBLIC_H

#include "zu_collision.h"

// Clip handles: 0 up to the inline model count - 1 are the map's models (0 is the
// world); the two handles at the top name the temporary models.
#define MAX_SUBMODELS 512  // the handle space
#define CM_TEMP_BOX_HANDLE (MAX_SUBMODELS - 1)
#define CM_TEMP_CAPSULE_HANDLE (MAX_SUBMODELS - 2)
// A map may hold models only below the temporary handles, so the two never alias.
#define CM_MAX_INLINE_MODELS CM_TEMP_CAPSULE_HANDLE

// Areas a map may have: the snapshot's area bits hold this many.
#define CM_MAX_AREAS 256

#define CM_CONTENTS_SOLID CONTENTS_SOLID
#define CM_CONTENTS_BODY CONTENTS_BODY

// ---- Loading ----

// Loads maps/NAME.bsp through the file system, or for a client-side load of the
// map the server already loaded only hands back its checksum. Drop error on a
// missing or malformed file.
void CM_LoadMap(const char *name, bool clientload, int *checksum);
// The same from a buffer the caller holds; name is what the map is known as.
void CM_LoadMapFromMemory(const char *name, const void *data, int length, bool clientload, int *checksum);
void CM_ClearMap(void);

// ---- Models ----

clipHandle_t CM_InlineModel(int index);  // drop error outside the map's models
int CM_InlineModelCount(void);
// The temporary box (CM_TEMP_BOX_HANDLE) or capsule (CM_TEMP_CAPSULE_HANDLE), shaped
// by mins and maxs; shared by all callers until the next call.
clipHandle_t CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, bool capsule);
void CM_ModelBounds(clipHandle_t model, vec3_t mins, vec3_t maxs);
const char *CM_EntityString(void);

// ---- Leafs, areas and visibility ----

int CM_LeafCluster(int leaf);
int CM_LeafArea(int leaf);
int CM_PointLeafnum(const vec3_t point);  // 0 when no map is loaded
// Lists at most listSize leafs that the box touches; *lastLeaf gets the last one
// listed or passed over that has a cluster. Returns the number listed.
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listSize, int *lastLeaf);
// The visibility row of a cluster: bit c & 7 of byte c >> 3 for cluster c. A bad
// cluster, or a map without visibility, gets the first row.
const byte *CM_ClusterPVS(int cluster);
void CM_AdjustAreaPortalState(int area1, int area2, bool open);
bool CM_AreasConnected(int area1, int area2);
// Sets the bit of every area connected to area (all of them for -1) into buffer,
// which the caller zeroes; returns the bytes covered.
int CM_WriteAreaBits(byte *buffer, int area);

// ---- Contents and traces ----

int CM_PointContents(const vec3_t point, clipHandle_t model);
int CM_TransformedPointContents(const vec3_t point, clipHandle_t model, const vec3_t origin,
                                const vec3_t angles);

// Sweeps (cm_trace.cpp). type is a cmTraceType_t; other values sweep a box.
void CM_BoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                 const vec3_t maxs, clipHandle_t model, int brushMask, int type);
void CM_TransformedBoxTrace(trace_t *results, const vec3_t start, const vec3_t end, const vec3_t mins,
                            const vec3_t maxs, clipHandle_t model, int brushMask, const vec3_t origin,
                            const vec3_t angles, int type);
void CM_BiSphereTrace(trace_t *results, const vec3_t start, const vec3_t end, float startRadius,
                      float endRadius, clipHandle_t model, int mask);
void CM_TransformedBiSphereTrace(trace_t *results, const vec3_t start, const vec3_t end, float startRadius,
                                 float endRadius, clipHandle_t model, int mask, const vec3_t origin);
float CM_DistanceToModel(const vec3_t point, clipHandle_t model);

// Query counters; the frame loop prints and zeroes them while com_showtrace is set.
typedef struct {
  int traces;       // sweep queries
  int brushTraces;  // brush sweeps
  int patchTraces;  // patch surface sweeps
  int soupTraces;   // triangle-soup surface sweeps
  int points;       // point-leaf descents
} cmStats_t;

extern cmStats_t cm_stats;

#endif
