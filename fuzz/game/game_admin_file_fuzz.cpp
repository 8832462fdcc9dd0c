// Arbitrary bytes as the admin file: it is read and written three times over
// through an in-memory file system. Every run ends without a fault and without a
// file left open, and from the second write on the file stays the same byte for
// byte: whatever the reader took from hostile text, the writer stores in a form
// that reads back as the same records. (The first write may differ from the
// second in order only: default levels are made lowest first, a read sorts them.)
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "admin/g_admin.h"
#include "game_fuzz_support.h"

#define FUZZ_ADMIN_FILE "admin.dat"
#define FUZZ_NOW 1370174400
#define FUZZ_MAX_HANDLES 4

static std::map<std::string, std::string> files;

struct FuzzHandle {
  std::string path;
  bool writing;
  size_t read;
};
static FuzzHandle handles[FUZZ_MAX_HANDLES + 1];  // 0 is no handle
static bool handleUsed[FUZZ_MAX_HANDLES + 1];

static intptr_t OpenFile(const char *path, fileHandle_t *f, int mode) {
  if (f) *f = 0;
  auto found = files.find(path);
  if (mode == FS_READ && found == files.end()) return -1;
  int h = 1;
  while (h <= FUZZ_MAX_HANDLES && handleUsed[h]) h++;
  if (h > FUZZ_MAX_HANDLES) abort();  // the game left files open
  if (mode != FS_READ) files[path].clear();
  if (!f) return mode == FS_READ ? (intptr_t)found->second.size() : 0;
  handleUsed[h] = true;
  handles[h] = {path, mode != FS_READ, 0};
  *f = h;
  return mode == FS_READ ? (intptr_t)files[path].size() : 0;
}

static FuzzHandle *Handle(int h) {
  if (h < 1 || h > FUZZ_MAX_HANDLES || !handleUsed[h]) abort();  // a handle the game never had
  return &handles[h];
}

static intptr_t FuzzSystemCall(intptr_t number, ...) {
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
      result = OpenFile(path, f, va_arg(ap, int));
      break;
    }
    case G_FS_READ: {
      char *buffer = va_arg(ap, char *);
      int length = va_arg(ap, int);
      FuzzHandle *h = Handle(va_arg(ap, int));
      const std::string &text = files[h->path];
      size_t n = std::min((size_t)(length < 0 ? 0 : length), text.size() - h->read);
      memcpy(buffer, text.data() + h->read, n);
      h->read += n;
      result = (intptr_t)n;
      break;
    }
    case G_FS_WRITE: {
      const char *text = va_arg(ap, const char *);
      int length = va_arg(ap, int);
      FuzzHandle *h = Handle(va_arg(ap, int));
      if (!h->writing || length < 0) abort();
      files[h->path].append(text, (size_t)length);
      result = length;
      break;
    }
    case G_FS_FCLOSE_FILE:
      handleUsed[Handle(va_arg(ap, int)) - handles] = false;
      break;
    case G_FS_RENAME: {
      std::string from = va_arg(ap, const char *);
      std::string to = va_arg(ap, const char *);
      auto found = files.find(from);
      if (found != files.end()) {
        files[to] = found->second;
        files.erase(from);
      }
      break;
    }
    case G_REAL_TIME: {
      qtime_t *t = va_arg(ap, qtime_t *);
      if (t) memset(t, 0, sizeof(*t));
      result = FUZZ_NOW;
      break;
    }
    default:
      break;
  }
  va_end(ap);
  return result;
}

static std::string ReadAndWrite(const std::string &text) {
  BG_InitMemoryPool();
  memset(&level, 0, sizeof(level));
  G_InitEntityArrays();
  g_admin_levels = nullptr;
  g_admin_admins = nullptr;
  g_admin_bans = nullptr;
  g_admin_speclocks = nullptr;
  g_admin_commands = nullptr;
  g_namelog = nullptr;
  files.clear();
  files[FUZZ_ADMIN_FILE] = text;
  GameFuzz_Catch([] {
    admin_readconfig(nullptr);
    admin_writeconfig();
  });
  for (int h = 1; h <= FUZZ_MAX_HANDLES; h++)
    if (handleUsed[h]) abort();  // a path that left a file open
  return files[FUZZ_ADMIN_FILE];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  GameFuzz_Start(FuzzSystemCall);
  Zu_strncpyz(g_admin.string, FUZZ_ADMIN_FILE, sizeof(g_admin.string));
  std::string first = ReadAndWrite(std::string(reinterpret_cast<const char *>(data), size));
  std::string second = ReadAndWrite(first);
  std::string third = ReadAndWrite(second);
  if (second != third) {
    if (getenv("FUZZ_SHOW")) fprintf(stderr, "--- second\n%s--- third\n%s---\n", second.c_str(), third.c_str());
    abort();
  }
  return 0;
}
