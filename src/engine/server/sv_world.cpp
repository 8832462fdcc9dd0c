// The area tree: a small binary tree over the world's bounds into which entities
// are sorted, so that box queries and traces look only at nearby entities.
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
