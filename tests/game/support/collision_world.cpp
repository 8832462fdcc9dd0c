#include "support/collision_world.h"

#include "collision/cm_public.h"
#include "support/collision/cm_shim.h"

CollisionWorld::CollisionWorld(FakeEngine &engine) : engine_(engine) {
  CMShim_SetFileRoot(engine.root);
  engine.trace = CMShim_Trace;
  engine.pointContents = CMShim_PointContents;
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
