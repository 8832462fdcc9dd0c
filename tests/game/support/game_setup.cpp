#include "support/game_setup.h"

#include <cstring>

GameTest::GameTest() {
  BG_InitMemoryPool();
  memset(&level, 0, sizeof(level));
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
