// The area tree: a small binary tree over the world's bounds into which entities
// are sorted, so that box queries and traces look only at nearby entities; and
// the world queries of the game module (traces, point contents, brush models,
// visibility and area portals), which end in the collision model.
//
// Linking also records which areas and PVS clusters an entity touches, so the
// snapshot test never walks the map's tree again.
#include <cstdlib>
#include <cstring>

#include "collision/cm_public.h"
#include "common/common.h"
#include "server/server.h"

static worldSector_t sv_worldSectors[AREA_NODES];
static int sv_numWorldSectors;

static worldSector_t *SV_CreateWorldSector(int depth, const vec3_t mins, const vec3_t maxs) {
  worldSector_t *node = &sv_worldSectors[sv_numWorldSectors++];
  if (depth == AREA_DEPTH) {
    node->axis = -1;
    node->children[0] = node->children[1] = nullptr;
    return node;
  }
  node->axis = maxs[0] - mins[0] > maxs[1] - mins[1] ? 0 : 1;
  node->dist = 0.5f * (maxs[node->axis] + mins[node->axis]);

  vec3_t upperMins = {mins[0], mins[1], mins[2]}, lowerMaxs = {maxs[0], maxs[1], maxs[2]};
  upperMins[node->axis] = lowerMaxs[node->axis] = node->dist;
  node->children[0] = SV_CreateWorldSector(depth + 1, upperMins, maxs);
  node->children[1] = SV_CreateWorldSector(depth + 1, mins, lowerMaxs);
  return node;
}

void SV_ClearWorld(void) {
  memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
  sv_numWorldSectors = 0;
  vec3_t mins, maxs;
  CM_ModelBounds(CM_InlineModel(0), mins, maxs);
  SV_CreateWorldSector(0, mins, maxs);
}

void SV_SectorList_f(void) {
  for (int i = 0; i < AREA_NODES; i++) {
    int count = 0;
    for (const svEntity_t *ent = sv_worldSectors[i].entities; ent; ent = ent->nextEntityInWorldSector) count++;
    Com_Printf("sector %i: %i entities\n", i, count);
  }
}

// ---------------------------------------------------------------------------
// Linking

void SV_UnlinkEntity(sharedEntity_t *gEnt) {
  svEntity_t *ent = SV_SvEntityForGentity(gEnt);
  gEnt->r.linked = 0;
  SV_VisibilityChanged();
  worldSector_t *node = ent->worldSector;
  if (!node) return;
  ent->worldSector = nullptr;
  for (svEntity_t **link = &node->entities; *link; link = &(*link)->nextEntityInWorldSector) {
    if (*link == ent) {
      *link = ent->nextEntityInWorldSector;
      ent->nextEntityInWorldSector = nullptr;
      return;
    }
  }
  Com_Printf("WARNING: SV_UnlinkEntity: not found in worldSector\n");
}

// The packed box a client predicts against: x half-width, depth below and height
// above the origin (biased by 32), each in 1..255.
static int SV_EncodeSolid(const sharedEntity_t *gEnt) {
  if (gEnt->r.bmodel) return SOLID_BMODEL;
  if (!(gEnt->r.contents & (CM_CONTENTS_SOLID | CM_CONTENTS_BODY))) return 0;
  auto clamp = [](int v) { return v < 1 ? 1 : v > 255 ? 255 : v; };
  int x = clamp((int)gEnt->r.maxs[0]);
  int zd = clamp((int)-gEnt->r.mins[2]);
  int zu = clamp((int)(gEnt->r.maxs[2] + 32));
  return zu << 16 | zd << 8 | x;
}

void SV_LinkEntity(sharedEntity_t *gEnt) {
  svEntity_t *ent = SV_SvEntityForGentity(gEnt);
  if (ent->worldSector) SV_UnlinkEntity(gEnt);
  SV_VisibilityChanged();

  gEnt->s.solid = SV_EncodeSolid(gEnt);
  // Kept for every entity, not only brush models: SVF_ORIGINCLUSTER tests it.
  ent->originCluster = CM_LeafCluster(CM_PointLeafnum(gEnt->r.currentOrigin));

  const float *origin = gEnt->r.currentOrigin, *angles = gEnt->r.currentAngles;
  if (gEnt->r.bmodel && (angles[0] || angles[1] || angles[2])) {
    // A rotated brush model may reach as far as its bounds' radius in any direction.
    float radius = BoundsRadius(gEnt->r.mins, gEnt->r.maxs);
    for (int i = 0; i < 3; i++) {
      gEnt->r.absmin[i] = origin[i] - radius;
      gEnt->r.absmax[i] = origin[i] + radius;
    }
  } else {
    VectorAdd(origin, gEnt->r.mins, gEnt->r.absmin);
    VectorAdd(origin, gEnt->r.maxs, gEnt->r.absmax);
  }
  // A box touching another only on a face must still count as touching it.
  for (int i = 0; i < 3; i++) {
    gEnt->r.absmin[i] -= 1;
    gEnt->r.absmax[i] += 1;
  }

  ent->numClusters = 0;
  ent->lastCluster = 0;
  ent->areanum = ent->areanum2 = -1;

  int leafs[MAX_ENTITY_LEAFS];
  int lastLeaf = 0;
  int numLeafs = CM_BoxLeafnums(gEnt->r.absmin, gEnt->r.absmax, leafs, MAX_ENTITY_LEAFS, &lastLeaf);
  if (!numLeafs) return;  // outside the world: it stays unlinked

  for (int i = 0; i < numLeafs; i++) {
    int area = CM_LeafArea(leafs[i]);
    if (area == -1) continue;
    if (ent->areanum == -1 || ent->areanum == area) {
      ent->areanum = area;
      continue;
    }
    // Doors may lie in two areas; nothing should reach three.
    if (ent->areanum2 != -1 && ent->areanum2 != area && sv.state == SS_LOADING) {
      Com_DPrintf("Object %i touching 3 areas at %f %f %f\n", gEnt->s.number, gEnt->r.absmin[0],
                  gEnt->r.absmin[1], gEnt->r.absmin[2]);
    }
    ent->areanum2 = area;
  }

  int i = 0;
  for (; i < numLeafs && ent->numClusters < MAX_CLUSTERS_PER_ENTITY; i++) {
    int cluster = CM_LeafCluster(leafs[i]);
    if (cluster != -1) ent->clusternums[ent->numClusters++] = cluster;
  }
  // The list filled before every leaf was seen: the snapshot test also scans the
  // clusters from the last one listed up to that of the last leaf.
  if (i < numLeafs) ent->lastCluster = CM_LeafCluster(lastLeaf);

  gEnt->r.linkcount++;

  // The entity goes to the first node whose split plane crosses its bounds.
  worldSector_t *node = sv_worldSectors;
  while (node->axis != -1) {
    if (gEnt->r.absmin[node->axis] > node->dist) {
      node = node->children[0];
    } else if (gEnt->r.absmax[node->axis] < node->dist) {
      node = node->children[1];
    } else {
      break;
    }
  }
  ent->worldSector = node;
  ent->nextEntityInWorldSector = node->entities;
  node->entities = ent;
  gEnt->r.linked = 1;
}

// ---------------------------------------------------------------------------
// Area queries

typedef struct {
  const float *mins, *maxs;
  int *list;
  int count, maxcount;
} areaQuery_t;

static void SV_AreaEntities_r(const worldSector_t *node, areaQuery_t *query) {
  for (const svEntity_t *check = node->entities; check; check = check->nextEntityInWorldSector) {
    int num = (int)(check - sv.svEntities);
    const sharedEntity_t *gCheck = SV_GentityNum(num);
    // An entity the module cleared since (a restart) is no longer in the world.
    if (!gCheck->r.linked) continue;
    const float *absmin = gCheck->r.absmin, *absmax = gCheck->r.absmax;
    if (absmin[0] > query->maxs[0] || absmin[1] > query->maxs[1] || absmin[2] > query->maxs[2] ||
        absmax[0] < query->mins[0] || absmax[1] < query->mins[1] || absmax[2] < query->mins[2]) {
      continue;
    }
    if (query->count == query->maxcount) {
      Com_Printf("SV_AreaEntities: MAXCOUNT\n");
      return;
    }
    query->list[query->count++] = num;
  }
  if (node->axis == -1) return;
  if (query->maxs[node->axis] > node->dist) SV_AreaEntities_r(node->children[0], query);
  if (query->mins[node->axis] < node->dist) SV_AreaEntities_r(node->children[1], query);
}

int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *list, int maxcount) {
  areaQuery_t query = {mins, maxs, list, 0, maxcount < 0 ? 0 : maxcount};
  if (!sv.gentities || !sv_numWorldSectors) return 0;
  SV_AreaEntities_r(sv_worldSectors, &query);
  return query.count;
}

// ---------------------------------------------------------------------------
// Traces

clipHandle_t SV_ClipHandleForEntity(const sharedEntity_t *ent) {
  if (ent->r.bmodel) return CM_InlineModel(ent->s.modelindex);
  return CM_TempBoxModel(ent->r.mins, ent->r.maxs, (ent->r.svFlags & SVF_CAPSULE) != 0);
}

// Only brush models turn with their angles: a box's bounds stay axial in the
// world, as they were linked.
static const float *SV_ClipAngles(const sharedEntity_t *ent) {
  static const vec3_t noRotation = {0, 0, 0};
  return ent->r.bmodel ? ent->r.currentAngles : noRotation;
}

typedef struct {
  vec3_t boxmins, boxmaxs;  // the whole sweep
  const float *mins, *maxs;  // the moving box
  const float *start, *end;
  trace_t trace;  // the best so far
  int passEntityNum;
  int contentmask;
  int type;
} moveClip_t;

static void SV_ClipMoveToEntities(moveClip_t *clip) {
  int touchlist[MAX_GENTITIES];
  int num = SV_AreaEntities(clip->boxmins, clip->boxmaxs, touchlist, MAX_GENTITIES);

  int passOwnerNum = -1;
  if (clip->passEntityNum != ENTITYNUM_NONE) {
    passOwnerNum = SV_GentityNum(clip->passEntityNum)->r.ownerNum;
    if (passOwnerNum == ENTITYNUM_NONE) passOwnerNum = -1;
  }

  for (int i = 0; i < num && !clip->trace.allsolid; i++) {
    const sharedEntity_t *touch = SV_GentityNum(touchlist[i]);
    if (clip->passEntityNum != ENTITYNUM_NONE) {
      if (touchlist[i] == clip->passEntityNum) continue;   // the mover itself
      if (touch->r.ownerNum == clip->passEntityNum) continue;  // its own missiles
      if (touch->r.ownerNum == passOwnerNum) continue;  // other missiles of its owner
    }
    if (!(clip->contentmask & touch->r.contents)) continue;

    trace_t trace;
    CM_TransformedBoxTrace(&trace, clip->start, clip->end, clip->mins, clip->maxs, SV_ClipHandleForEntity(touch),
                           clip->contentmask, touch->r.currentOrigin, SV_ClipAngles(touch), clip->type);
    if (trace.allsolid) {
      clip->trace.allsolid = 1;
      clip->trace.entityNum = touch->s.number;
    } else if (trace.startsolid) {
      clip->trace.startsolid = 1;
      clip->trace.entityNum = touch->s.number;
    }
    if (trace.fraction < clip->trace.fraction) {
      qbool32_t startsolid = clip->trace.startsolid;
      clip->trace = trace;
      clip->trace.entityNum = touch->s.number;
      clip->trace.startsolid |= startsolid;
    }
  }
}

void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentmask, int type) {
  static const vec3_t origin = {0, 0, 0};
  if (!mins) mins = origin;
  if (!maxs) maxs = origin;
  // A number that names no entity passes nothing; -2 keeps its meaning of "the
  // world only".
  if (passEntityNum != -2 && (passEntityNum < 0 || passEntityNum >= MAX_GENTITIES)) passEntityNum = ENTITYNUM_NONE;

  moveClip_t clip;
  memset(&clip, 0, sizeof(clip));
  CM_BoxTrace(&clip.trace, start, end, mins, maxs, 0, contentmask, type);
  clip.trace.entityNum = clip.trace.fraction != 1.0f ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
  if (clip.trace.fraction == 0 || passEntityNum == -2) {
    *results = clip.trace;
    return;
  }

  clip.contentmask = contentmask;
  clip.start = start;
  clip.end = end;
  clip.mins = mins;
  clip.maxs = maxs;
  clip.passEntityNum = passEntityNum;
  clip.type = type;
  for (int i = 0; i < 3; i++) {
    if (end[i] > start[i]) {
      clip.boxmins[i] = start[i] + mins[i] - 1;
      clip.boxmaxs[i] = end[i] + maxs[i] + 1;
    } else {
      clip.boxmins[i] = end[i] + mins[i] - 1;
      clip.boxmaxs[i] = start[i] + maxs[i] + 1;
    }
  }
  SV_ClipMoveToEntities(&clip);
  *results = clip.trace;
}

int SV_PointContents(const vec3_t p, int passEntityNum) {
  int contents = CM_PointContents(p, 0);
  int touch[MAX_GENTITIES];
  int num = SV_AreaEntities(p, p, touch, MAX_GENTITIES);
  for (int i = 0; i < num; i++) {
    if (touch[i] == passEntityNum) continue;
    const sharedEntity_t *hit = SV_GentityNum(touch[i]);
    contents |= CM_TransformedPointContents(p, SV_ClipHandleForEntity(hit), hit->r.currentOrigin, SV_ClipAngles(hit));
  }
  return contents;
}

bool SV_EntityContact(const vec3_t mins, const vec3_t maxs, const sharedEntity_t *gEnt, int type) {
  static const vec3_t origin = {0, 0, 0};
  trace_t trace;
  CM_TransformedBoxTrace(&trace, origin, origin, mins, maxs, SV_ClipHandleForEntity(gEnt), -1,
                         gEnt->r.currentOrigin, SV_ClipAngles(gEnt), type);
  return trace.startsolid != 0;
}

// ---------------------------------------------------------------------------
// Brush models, visibility, area portals

void SV_SetBrushModel(sharedEntity_t *ent, const char *name) {
  if (!name) Com_Error(ERR_DROP, "SV_SetBrushModel: NULL for #%i", ent->s.number);
  if (name[0] != '*') Com_Error(ERR_DROP, "SV_SetBrushModel: %s of #%i isn't a brush model", name, ent->s.number);
  ent->s.modelindex = atoi(name + 1);
  CM_ModelBounds(CM_InlineModel(ent->s.modelindex), ent->r.mins, ent->r.maxs);
  ent->r.bmodel = 1;
  ent->r.contents = -1;  // what its brushes hold is not known here
}

// A point in no cluster (inside solid) is seen from nowhere.
static bool SV_ClusterVisible(const byte *pvs, int cluster) {
  return cluster >= 0 && (pvs[cluster >> 3] & (1 << (cluster & 7)));
}

bool SV_InPVSIgnorePortals(const vec3_t p1, const vec3_t p2) {
  const byte *pvs = CM_ClusterPVS(CM_LeafCluster(CM_PointLeafnum(p1)));
  return SV_ClusterVisible(pvs, CM_LeafCluster(CM_PointLeafnum(p2)));
}

bool SV_InPVS(const vec3_t p1, const vec3_t p2) {
  if (!SV_InPVSIgnorePortals(p1, p2)) return false;
  return CM_AreasConnected(CM_LeafArea(CM_PointLeafnum(p1)), CM_LeafArea(CM_PointLeafnum(p2)));
}

void SV_AdjustAreaPortalState(sharedEntity_t *gEnt, bool open) {
  svEntity_t *ent = SV_SvEntityForGentity(gEnt);
  if (ent->areanum2 == -1) return;
  CM_AdjustAreaPortalState(ent->areanum, ent->areanum2, open);
  SV_VisibilityChanged();
}
