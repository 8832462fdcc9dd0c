#include "support/game_setup.h"

#include <cstring>

#include "admin/g_admin.h"
#include "admin/g_maprotation.h"

GameTest::GameTest() {
  BG_InitMemoryPool();
  // The lists of the administration lived in the pool just reset.
  g_admin_levels = nullptr;
  g_admin_admins = nullptr;
  g_admin_bans = nullptr;
  g_admin_speclocks = nullptr;
  g_admin_commands = nullptr;
  g_namelog = nullptr;
  G_ForgetMapRotations();
  // Most levels of the tests have no spawns: their matches would end at once.
  g_exitRulesHeld = true;
  memset(&level, 0, sizeof(level));
  level.maxclients = MAX_CLIENTS;
  G_InitEntityArrays();
  G_RegisterCvars();
  engine.calls.clear();
  engine.printed.clear();
}

void GameTest::SetCvar(const std::string &name, const char *value) {
  engine.SetCvar(name, value);
  G_UpdateCvars();
}

bool GameTest::ConsoleCommand(const std::string &line) {
  engine.SetCommand(line);
  return vmMain(GAME_CONSOLE_COMMAND, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0) != 0;
}

void GameTest::StartLevel(int levelTime, const std::string &entities) {
  // As the engine does, a level still running ends before the next starts: its
  // lists in the pool go with it.
  if (levelStarted) vmMain(GAME_SHUTDOWN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  levelStarted = true;
  engine.SetEntityText(entities);
  vmMain(GAME_INIT, levelTime, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

void GameTest::RunFrame(int levelTime) { vmMain(GAME_RUN_FRAME, levelTime, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

gentity_t *GameTest::MapEntity(const char *classname, float x, float y, float z) {
  gentity_t *ent = G_Spawn();
  ent->classname = classname;
  vec3_t origin = {x, y, z};
  G_SetOrigin(ent, origin);
  return ent;
}
