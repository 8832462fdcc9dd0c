// The fixture of the game world's tests: the shipped classes, weapons and upgrades
// with buildables of the tests' own (tests/game/world/configs: 500 health, 10000 ms
// to build, minNormal 0.8, creepSize 120, boxes 40 wide, ...), and a level started
// on a map-writer map in the engine's collision model, run in 25 ms frames.
#ifndef GAME_WORLD_WORLD_FIXTURE_H
#define GAME_WORLD_WORLD_FIXTURE_H

#include <string>
#include <vector>

#include "support/collision_world.h"
#include "support/game_setup.h"

#define FRAME_MSEC 25
#define LEVEL_START 1000

// One block of entity text: "{ "key" "value" ... }" and a line break.
std::string EntityBlock(const std::vector<std::pair<std::string, std::string>> &keys);

class WorldTest : public GameTest {
 protected:
  WorldTest();

  // Loads the scene and starts a level on it (its own entity text unless another is
  // given); the prints of the start are forgotten.
  void StartOn(const mwScene &scene, const std::string &entities = "");
  void StartOnBuildsite(const std::string &entities = "");
  // The skirmish scene with its own structures, run until they stand and have power.
  void StartOnSkirmish();
  // 25 ms frames from the level's time until (and with) the time given.
  void RunUntil(int levelTime);

  // A buildable standing built at full health on the surface below (x, y, z), as a
  // layout places one; null when it started inside something.
  gentity_t *Built(int buildable, float x, float y, float z = 40.0f);
  // A buildable just begun there by no player: health 1, resting on the world.
  gentity_t *Begun(int buildable, float x, float y);
  // The player in the slot, connected, of the team and class, standing at the
  // point and looking along the yaw; it takes damage and blocks as a body.
  gentity_t *Player(int clientNum, int team, int playerClass, float x, float y, float z, float yaw = 0.0f);
  // A builder of the team placed so that what it places lands at (x, y): it stands
  // its class's build distance back along -x, its origin at the height given.
  gentity_t *BuilderFor(int team, float x, float y, float z);

  std::vector<gentity_t *> OfClass(const char *classname);
  std::vector<gentity_t *> Buildables();

  CollisionWorld world;
};

#endif
