// The fixture of the game's unit tests: a fresh fake engine (which puts the
// built-in services in place), an empty pool and a level of 64 client slots, the
// entity and client arrays cleared and bound as the level start binds them, and
// the game's cvars registered and the exit rules held (g_exitRulesHeld). The
// calls and prints of the set-up are forgotten before the test body runs.
#ifndef GAME_SUPPORT_GAME_SETUP_H
#define GAME_SUPPORT_GAME_SETUP_H

#include <gtest/gtest.h>

#include <string>

#include "g_local.h"
#include "support/fake_engine.h"

class GameTest : public ::testing::Test {
 protected:
  GameTest();

  // Sets a cvar as the console would and lets the mirrors follow, as a frame does.
  void SetCvar(const std::string &name, const char *value);
  // Tokenises the line and runs it as the engine runs a console command the game
  // registered; returns the game's answer.
  bool ConsoleCommand(const std::string &line);
  // Starts a level as the engine does (GAME_INIT) on the entity text, by default
  // a world block alone; a level started before is shut down first.
  void StartLevel(int levelTime = 1000, const std::string &entities = "{ \"classname\" \"worldspawn\" }");
  // One level frame at the level time, as the engine runs it (GAME_RUN_FRAME).
  void RunFrame(int levelTime);
  // A map entity of the class at rest at the point, as the level start leaves it.
  gentity_t *MapEntity(const char *classname, float x = 0.0f, float y = 0.0f, float z = 0.0f);

  FakeEngine engine;
  bool levelStarted = false;
};

#endif
