// Script precompiler over an in-memory file system. The input is split at each
// 0x01 byte into "main.txt", "f1.h", "f2.h", ... so that includes find each
// other; a first line starting with '=' becomes a global define. Tokens are read
// through the module handles, and every zone block must come back at the end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/common.h"
#include "common/memory.h"
#include "common/script_pc.h"
#include "fuzz_support.h"

static std::vector<std::string> fuzz_files;
static char fuzz_printBuffer[4096];

static int Fuzz_Read(const char *path, void **buffer) {
  *buffer = nullptr;
  size_t index;
  if (!strcmp(path, "main.txt")) {
    index = 0;
  } else if (path[0] == 'f' && path[1] >= '1' && path[1] <= '9' && !strcmp(path + 2, ".h")) {
    index = (size_t)(path[1] - '0');
  } else {
    return -1;
  }
  if (index >= fuzz_files.size()) {
    return -1;
  }
  const std::string &text = fuzz_files[index];
  char *copy = static_cast<char *>(malloc(text.size() + 1));
  memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  *buffer = copy;
  return (int)text.size();
}

static void Fuzz_Release(void *buffer) { free(buffer); }

static int OneInput(const uint8_t *data, size_t size) {
  static const scriptFileReader_t reader = {Fuzz_Read, Fuzz_Release};
  Script_SetFileReader(&reader);
  Com_BeginRedirect(fuzz_printBuffer, sizeof(fuzz_printBuffer), Fuzz_DiscardPrints);

  std::string input(reinterpret_cast<const char *>(data), size);
  fuzz_files.clear();
  size_t start = 0;
  if (!input.empty() && input[0] == '=') {
    size_t end = input.find('\n');
    std::string define = input.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    Source_AddGlobalDefine(define.c_str());
    start = end == std::string::npos ? input.size() : end + 1;
  }
  for (;;) {
    size_t end = input.find('\x01', start);
    fuzz_files.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }

  int handle = Source_OpenHandle("main.txt");
  if (!handle) {
    abort();
  }
  sourceToken_t token;
  char name[MAX_QPATH];
  int line;
  // Defines can multiply tokens; a bounded number of reads keeps each run short.
  for (int i = 0; i < 2048 && Source_HandleReadToken(handle, &token); i++) {
    if (strlen(token.string) >= MAX_TOKEN_CHARS) {
      abort();
    }
    if (!Source_HandleFileAndLine(handle, name, sizeof(name), &line) || line < 0) {
      abort();
    }
  }
  Source_CloseHandle(handle);
  Source_RemoveAllGlobalDefines();
  Com_EndRedirect();
  Script_SetFileReader(nullptr);
  return 0;
}

FUZZ_TARGET(OneInput)
