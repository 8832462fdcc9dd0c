#include "support/standin_bytecode.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fs_sandbox.h"
#include "zvmasm.h"

std::string StandinBytecode(const std::string &listing) {
  const char *source = getenv("CDM_SOURCE_DIR");
  std::string path = std::string(source && source[0] ? source : ".") + "/tests/support/standin/" + listing + ".asm";
  std::string text = ReadBytes(path);
  zvmasmOutput_t out;
  std::string error;
  if (text.empty() || !Zvmasm_Assemble(text, &out, &error)) {
    ADD_FAILURE() << path << ": " << (text.empty() ? "no listing" : error);
    return "";
  }
  return std::string(out.image.begin(), out.image.end());
}
