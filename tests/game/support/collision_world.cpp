#include "support/collision_world.h"

#include "collision/cm_public.h"
#include "support/collision/cm_shim.h"

CollisionWorld::CollisionWorld(FakeEngine &engine) : engine_(engine) {
  CMShim_SetFileRoot(engine.root);
  engine.trace = [](trace_t *tr, const float *start, const float *mins, const float *maxs, const float *end,
                    int passEntity, int mask) {
    CM_BoxTrace(tr, start, end, mins ? mins : vec3_origin, maxs ? maxs : vec3_origin, 0, mask, CM_TRACE_BOX);
    // The server names the world as what was hit, and nothing when nothing was.
    tr->entityNum = tr->fraction < 1.0f || tr->startsolid ? ENTITYNUM_WORLD : ENTITYNUM_NONE;
  };
  engine.pointContents = [](const float *point, int passEntity) { return CM_PointContents(point, 0); };
}

CollisionWorld::~CollisionWorld() {
  CM_ClearMap();
  CMShim_ClearHunk();
  engine_.trace = nullptr;
  engine_.pointContents = nullptr;
}

bool CollisionWorld::Load(const mwScene &scene, const std::string &name, std::string *why) {
  mwMap map;
  return MW_Build(scene, &map, why) && Load(map, name, why);
}

bool CollisionWorld::Load(const mwMap &map, const std::string &name, std::string *why) {
  std::string path = "maps/" + name + ".bsp";
  engine_.WriteFile(path, std::string(map.bytes.begin(), map.bytes.end()));
  CM_ClearMap();
  CMShim_ClearHunk();
  std::string printedBefore = engine_.printed;
  GameError e = CatchGameError([&] {
    int checksum;
    CM_LoadMap(path.c_str(), false, &checksum);
  });
  engine_.printed = printedBefore;  // the loader's notes are not the game's output
  if (e.raised) *why = e.text;
  return !e.raised;
}
