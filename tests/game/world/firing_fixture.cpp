/*
 * Loads a test room through StartOn, completes armed players on top of Player, and finds event
 * entities by scanning the entity table.
 */
#include "firing_fixture.h"

#include <gtest/gtest.h>

// Reset on both sides of a test, so a stub put into g_worldRandom cannot reach the next one.
FiringTest::FiringTest() { g_worldRandom = BG_Rand; }
FiringTest::~FiringTest() { g_worldRandom = BG_Rand; }

void FiringTest::StartInSkyRoom() {
  mwScene scene;
  int wall = MW_AddShader(&scene, "textures/test/wall", 0, MW_CONTENTS_SOLID);
  int sky = MW_AddShader(&scene, "textures/test/sky", MW_SURF_SKY | MW_SURF_NOIMPACT, MW_CONTENTS_SOLID);
  MW_AddRoom(&scene, {-512, -512, 0}, {512, 512, 512}, 16, wall);
  MW_AddBox(&scene, {300, -512, 0}, {316, 512, 512}, sky);
  MW_AddEntity(&scene, {{"classname", "worldspawn"}});
  StartOn(scene);
}

gentity_t *FiringTest::Armed(int clientNum, int team, int playerClass, int weapon, float x, float y, float z,
                             float yaw) {
  gentity_t *ent = Player(clientNum, team, playerClass, x, y, z, yaw);
  ent->s.weapon = weapon;
  ent->client->ps.weapon = weapon;
  ent->client->ps.viewheight = 26;
  ent->client->ps.stats[STAT_MAX_HEALTH] = 100;
  return ent;
}

std::vector<gentity_t *> FiringTest::TempEvents(int event) {
  std::vector<gentity_t *> out;
  // The scan skips the client slots; an event entity carries its number in eType, on top of
  // ENT_EVENTS.
  for (int i = MAX_CLIENTS; i < level.num_entities; i++)
    if (g_entities[i].inuse && g_entities[i].s.eType == ENT_EVENTS + event) out.push_back(&g_entities[i]);
  return out;
}
