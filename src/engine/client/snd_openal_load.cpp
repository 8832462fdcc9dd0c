// The OpenAL library, loaded at run time by name and bound function by function:
// the engine is not linked against it, so a missing library or function only means
// the builtin backend plays instead.
#include <dlfcn.h>

#include <cstring>

#include "client/snd_openal_local.h"
#include "common/common.h"

alEntryPoints_t oal;

static void *s_alLibrary;

static const struct {
  const char *name;
  size_t offset;
} s_alEntryPoints[] = {
#define S_AL_ENTRY_ROW(name) {#name, offsetof(alEntryPoints_t, name)},
    S_AL_ENTRY_POINTS(S_AL_ENTRY_ROW)
#undef S_AL_ENTRY_ROW
};
static_assert(sizeof(s_alEntryPoints) / sizeof(s_alEntryPoints[0]) == S_AL_ENTRY_POINT_COUNT, "every entry point");

bool S_AL_LibraryLoaded(void) { return s_alLibrary != nullptr; }

bool S_AL_LoadLibrary(const char *name) {
  if (s_alLibrary) {
    return true;
  }
  Com_Printf("loading %s\n", name);
  // A bare file name only: the cvar is archived and a module may set it, and a path
  // would load native code from any file written into the home folder.
  if (!strchr(name, '/')) {
    s_alLibrary = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  }
  if (!s_alLibrary) {
    Com_Printf(" Can't load %s\n", name);
    return false;
  }
  bool failed = false;
  for (const auto &entry : s_alEntryPoints) {
    void *symbol = dlsym(s_alLibrary, entry.name);
    if (!symbol) {
      Com_Printf(" Can't load symbol %s\n", entry.name);
      failed = true;
    }
    memcpy((char *)&oal + entry.offset, &symbol, sizeof(symbol));
  }
  if (failed) {
    S_AL_UnloadLibrary();
    Com_Printf(" One or more symbols not found\n");
    return false;
  }
  return true;
}

void S_AL_UnloadLibrary(void) {
  if (s_alLibrary) {
    dlclose(s_alLibrary);
    s_alLibrary = nullptr;
  }
  oal = {};
}
