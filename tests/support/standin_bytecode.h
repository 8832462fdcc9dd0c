// The stand-in modules' bytecode: the zvmasm listings of tests/support/standin
// ("cgame_minimal", "cgame_cases"), assembled at test time.
#ifndef SUPPORT_STANDIN_BYTECODE_H
#define SUPPORT_STANDIN_BYTECODE_H

#include <string>

// The image of one listing; empty (with a test failure) when it does not assemble.
std::string StandinBytecode(const std::string &listing);

#endif
