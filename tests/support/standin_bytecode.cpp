#include "support/standin_bytecode.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fs_sandbox.h"
#include "zu_game.h"
#include "zu_shared.h"
#include "zvmasm.h"

// game_least.asm writes these numbers out.
static_assert(sizeof(sharedEntity_t) == 364 && sizeof(playerState_t) == 436 && MAX_GENTITIES == 1024 &&
                  MAX_CLIENTS == 64 && G_LOCATE_GAME_DATA == 275,
              "the least game module's game data");

std::string StandinBytecode(const std::string &listing) {
  const char *source = getenv("CDM_SOURCE_DIR");
  std::string path = std::string(source && source[0] ? source : ".") + "/tests/support/standin/" + listing + ".asm";
  std::string text = ReadBytes(path);
  zvmasmOutput_t out;
  std::string error;
  // With no text the assembler is not run and error stays empty, so the failure below supplies its
  // own message for that case.
  if (text.empty() || !Zvmasm_Assemble(text, &out, &error)) {
    ADD_FAILURE() << path << ": " << (text.empty() ? "no listing" : error);
    return "";
  }
  return std::string(out.image.begin(), out.image.end());
}

Pk3Members StandinPureModules(void) {
  return {{"vm/game.zvm", StandinBytecode("game_least")},
          {"vm/cgame.zvm", StandinBytecode("cgame_minimal")},
          {"vm/ui.zvm", StandinBytecode("ui_minimal")}};
}
