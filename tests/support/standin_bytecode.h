// The stand-in modules' bytecode: the zvmasm listings of tests/support/standin
// ("cgame_minimal", "cgame_cases", "ui_minimal", "ui_version3", "game_least"),
// assembled at test time.
#ifndef SUPPORT_STANDIN_BYTECODE_H
#define SUPPORT_STANDIN_BYTECODE_H

#include <string>

#include "support/fs_sandbox.h"

// The image of one listing; empty (with a test failure) when it does not assemble.
std::string StandinBytecode(const std::string &listing);

// What a pure server and its clients hold in one archive: the least game module,
// cgame and ui, as "vm/game.zvm", "vm/cgame.zvm" and "vm/ui.zvm".
Pk3Members StandinPureModules(void);

#endif
