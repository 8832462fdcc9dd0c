#include "support/game_setup.h"

#include <cstring>

#include "admin/g_admin.h"

GameTest::GameTest() {
  G_InstallServices();
  BG_InitMemoryPool();
  memset(&level, 0, sizeof(level));
  memset(g_entities, 0, sizeof(g_entities));
  memset(g_clients, 0, sizeof(g_clients));
  level.gentities = g_entities;
  level.clients = g_clients;
  for (int i = 0; i < MAX_CLIENTS; i++) g_entities[i].client = &g_clients[i];
  level.num_entities = MAX_CLIENTS;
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
