// What the game's file-reading fuzz targets share: one file of fuzzed bytes served
// at a path, other files present unless their name starts with 'x', cvars kept in
// a small table, quoting for command lines, and everything else answered with 0.
#ifndef FUZZ_GAME_FILES_FUZZ_H
#define FUZZ_GAME_FILES_FUZZ_H

#include <cstring>
#include <map>
#include <string>

#include "game_fuzz_support.h"

static std::string fuzzPath, fuzzBytes;
static size_t fuzzCursor;
static std::map<std::string, std::string> fuzzCvars;

static void FuzzFiles_Serve(const char *path, const uint8_t *data, size_t size) {
  fuzzPath = path;
  fuzzBytes.assign(reinterpret_cast<const char *>(data), size);
  fuzzCursor = 0;
  fuzzCvars.clear();
}

static intptr_t FuzzFiles_SystemCall(intptr_t number, ...) {
  va_list ap;
  va_start(ap, number);
  intptr_t result = 0;
  switch (number) {
    case G_ERROR:
      va_end(ap);
      GameFuzz_Error();
    case G_FS_FOPEN_FILE: {
      const char *path = va_arg(ap, const char *);
      fileHandle_t *f = va_arg(ap, fileHandle_t *);
      if (fuzzPath == path) {
        fuzzCursor = 0;
        result = (intptr_t)fuzzBytes.size();
      } else {
        const char *name = strrchr(path, '/');
        result = name && name[1] == 'x' ? -1 : 1;
      }
      if (f) *f = result >= 0 ? 1 : 0;
      break;
    }
    case G_FS_READ: {
      char *buffer = va_arg(ap, char *);
      int length = va_arg(ap, int);
      if (length < 0 || (size_t)length > fuzzBytes.size() - fuzzCursor) abort();  // past what the file holds
      memcpy(buffer, fuzzBytes.data() + fuzzCursor, (size_t)length);
      fuzzCursor += (size_t)length;
      break;
    }
    case G_CVAR_SET: {
      const char *name = va_arg(ap, const char *);
      const char *value = va_arg(ap, const char *);
      fuzzCvars[name] = value ? value : "";
      break;
    }
    case G_CVAR_VARIABLE_INTEGER_VALUE:
      result = atoi(fuzzCvars[va_arg(ap, const char *)].c_str());
      break;
    case G_CVAR_VARIABLE_STRING_BUFFER: {
      const std::string &value = fuzzCvars[va_arg(ap, const char *)];
      char *buffer = va_arg(ap, char *);
      int size = va_arg(ap, int);
      Zu_strncpyz(buffer, value.c_str(), size);
      break;
    }
    case G_QUOTESTRING: {
      const char *text = va_arg(ap, const char *);
      char *buffer = va_arg(ap, char *);
      int size = va_arg(ap, int);
      if (size > 4) GameFuzz_Quote(text, buffer, size);
      break;
    }
    default:
      break;
  }
  va_end(ap);
  return result;
}

#endif
