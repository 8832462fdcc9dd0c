/*
 * Serves script files from a map through the lexer's file reader; the static Read finds the living
 * instance through active_, so one instance lives at a time.
 */
#include "support/script_files.h"

#include <cstdlib>
#include <cstring>

#include "common/script_lexer.h"

ScriptFiles *ScriptFiles::active_;

ScriptFiles::ScriptFiles() {
  active_ = this;
  static const scriptFileReader_t reader = {Read, Release};
  Script_SetFileReader(&reader);
}

ScriptFiles::~ScriptFiles() {
  Script_SetFileReader(nullptr);
  active_ = nullptr;
}

int ScriptFiles::Read(const char *path, void **buffer) {
  *buffer = nullptr;
  if (!active_) {
    return -1;
  }
  active_->requests_ += std::string(path) + ";";
  auto it = active_->files_.find(path);
  if (it == active_->files_.end()) {
    return -1;
  }
  const std::string &text = it->second;
  // Pairs with free in Release. The extra byte holds a NUL that the returned size leaves out.
  char *copy = static_cast<char *>(malloc(text.size() + 1));
  memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *buffer = copy;
  return static_cast<int>(text.size());
}

void ScriptFiles::Release(void *buffer) { free(buffer); }
