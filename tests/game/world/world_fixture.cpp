/*
 * Builds the world that the tests act in: config files on disk, a loaded map, a started level, and
 * entities placed on it by hand. The constructor has to copy the configs before a level starts,
 * and StartOn has to load the map before StartLevel reads its entities. The placing helpers work
 * on the global entity and client arrays, so they need a started level.
 */
#include "world_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// Keys and values go in unescaped, so neither may hold a double quote. An empty list gives "{ }".
std::string EntityBlock(const std::vector<std::pair<std::string, std::string>> &keys) {
  std::string text = "{";
  for (const auto &kv : keys) text += " \"" + kv.first + "\" \"" + kv.second + "\"";
  return text + " }\n";
}

// A constructor cannot use ASSERT, hence the check followed by a return. The tests' configs are
// copied second so that they replace shipped files of the same name.
WorldTest::WorldTest() : world(engine) {
  const char *source = getenv("CDM_SOURCE_DIR");
  EXPECT_NE(source, nullptr) << "CDM_SOURCE_DIR names the source tree";
  if (!source) return;
  fs::copy(fs::path(source) / "main" / "configs", fs::path(engine.root) / "configs", fs::copy_options::recursive);
  fs::copy(fs::path(source) / "tests" / "game" / "world" / "configs", fs::path(engine.root) / "configs",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void WorldTest::StartOn(const mwScene &scene, const std::string &entities) {
  std::string why;
  // A failed ASSERT leaves this function alone; the calling test goes on.
  ASSERT_TRUE(world.Load(scene, "site", &why)) << why;
  StartLevel(LEVEL_START, entities.empty() ? scene.entities : entities);
  engine.printed.clear();
  engine.serverCommands.clear();
}

void WorldTest::StartOnBuildsite(const std::string &entities) {
  mwScene scene;
  MW_SceneBuildsite(&scene);
  StartOn(scene, entities);
}

void WorldTest::StartOnSkirmish() {
  mwScene scene;
  MW_SceneSkirmish(&scene);
  StartOn(scene);
  RunUntil(LEVEL_START + 500);
}

void WorldTest::RunUntil(int levelTime) {
  // Stops at the last whole frame: from 1000, a target of 1060 runs 1025 and 1050. A target that
  // is not later than now runs nothing.
  for (int t = level.levelTime + FRAME_MSEC; t <= levelTime; t += FRAME_MSEC) RunFrame(t);
}

gentity_t *WorldTest::Built(int buildable, float x, float y, float z) {
  // The placeholder just carries the place and type, as a map entity would. It is freed whether or
  // not the building succeeded.
  gentity_t *placeholder = G_Spawn();
  VectorSet(placeholder->s.pos.trBase, x, y, z);
  placeholder->s.modelindex = buildable;
  gentity_t *built = G_FinishSpawningBuildable(placeholder, false);
  G_FreeEntity(placeholder);
  return built;
}

gentity_t *WorldTest::Begun(int buildable, float x, float y) {
  vec3_t mins, maxs, origin = {x, y, 0}, angles = {0, 0, 0}, up = {0, 0, 1};
  BG_BuildableBounds(buildable, mins, maxs);
  // Assumes a floor at z 0 and lifts the box's bottom an eighth of a unit above it, so that it
  // does not start inside the floor.
  origin[2] = -mins[2] + 0.125f;
  gentity_t *placeholder = G_Spawn();
  gentity_t *begun = G_ConstructBuildable(angles, placeholder, buildable, origin, up, ENTITYNUM_WORLD);
  G_FreeEntity(placeholder);
  return begun;
}

gentity_t *WorldTest::Player(int clientNum, int team, int playerClass, float x, float y, float z, float yaw) {
  gentity_t *ent = &g_entities[clientNum];
  G_InitGentity(ent);
  ent->client = &g_clients[clientNum];
  gclient_t *client = ent->client;
  client->pers.connected = CON_CONNECTED;
  client->pers.team = team;
  Zu_strncpyz(client->pers.netname, va("Player%d", clientNum), sizeof(client->pers.netname));
  playerState_t *ps = &client->ps;
  ps->clientNum = clientNum;
  ps->stats[STAT_TEAM] = team;
  ps->stats[STAT_CLASS] = playerClass;
  VectorSet(ps->origin, x, y, z);
  VectorSet(ps->viewangles, 0, yaw, 0);
  ps->groundEntityNum = ENTITYNUM_WORLD;
  // The bounds must be set before the link below, which works out the occupied space from them.
  BG_ClassBounds(playerClass, ent->r.mins, ent->r.maxs, nullptr, nullptr, nullptr);
  ent->r.contents = CONTENTS_BODY;
  ent->clipmask = MASK_PLAYERSOLID;
  ent->takedamage = true;
  ent->health = 100;
  G_SetOrigin(ent, ps->origin);
  trap_LinkEntity(ent);
  return ent;
}

gentity_t *WorldTest::BuilderFor(int team, float x, float y, float z) {
  int playerClass = team == TEAM_ALIENS ? CLS_BUILDER : CLS_HUMAN_BASE;
  float distance = BG_ClassAttrs(playerClass)->buildDistance;
  // Uses slot 0, so a second builder takes the place of the first.
  return Player(0, team, playerClass, x - distance, y, z);
}

std::vector<gentity_t *> WorldTest::OfClass(const char *classname) {
  std::vector<gentity_t *> out;
  // The previous entity is the place to go on from; null both starts and ends the walk.
  for (gentity_t *ent = nullptr; (ent = G_IterateEntities(ent, classname, false, 0, nullptr));) out.push_back(ent);
  return out;
}

std::vector<gentity_t *> WorldTest::Buildables() {
  std::vector<gentity_t *> out;
  // Client slots come first in the array and are passed over.
  for (int i = MAX_CLIENTS; i < level.num_entities; i++)
    if (g_entities[i].inuse && g_entities[i].s.eType == ENT_BUILDABLE) out.push_back(&g_entities[i]);
  return out;
}
