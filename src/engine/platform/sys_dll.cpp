// Native libraries through dlopen.
#include "platform/sys_dll.h"

#include <dlfcn.h>

#include <cstring>

#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"

// A path part taken from a setting must name one folder or file, never climb out
// of its root or into another one.
static bool Sys_IsPlainName(const char *name) {
  // These two hold no separator, so the test below would let them through. An empty string passes
  // both tests, so an empty fs_game is accepted.
  if (!strcmp(name, ".") || !strcmp(name, "..")) return false;
  return !strpbrk(name, "/\\:");
}

void *Sys_TryLibraryLoad(const char *base, const char *game, const char *fileName) {
  const char *path = FS_BuildOSPath(base, game, fileName);
  Com_DPrintf("Sys_LoadDll(%s)...\n", path);
  // RTLD_NOW resolves undefined functions here, so an incomplete library fails at load and not at
  // its first call. RTLD_LOCAL keeps its symbols from satisfying those of libraries loaded later.
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char *error = dlerror();
    Com_DPrintf("Sys_LoadDll(%s) failed:\n\"%s\"\n", path, error ? error : "");
    return nullptr;
  }
  Com_DPrintf("Sys_LoadDll(%s): succeeded ...\n", path);
  return handle;
}

void *Sys_LoadDll(const char *name, vmMainFunc_t *entryPoint, vmSyscall_t systemCalls) {
  char fileName[MAX_QPATH];
  Com_sprintf(fileName, sizeof(fileName), "%s%s", name, SYS_DLL_SUFFIX);

  const char *basePath = Cvar_VariableString("fs_basepath");
  const char *game = Cvar_VariableString("fs_game");
  const char *libPath = Cvar_VariableString("fs_libpath");
  // Both strings become parts of the path, so they are checked before it is built. Returns before
  // the dlsym calls leave *entryPoint untouched.
  if (!Sys_IsPlainName(name) || !Sys_IsPlainName(game)) {
    Com_Printf("Sys_LoadDll(%s): refusing a library outside its folder\n", fileName);
    return nullptr;
  }

  void *handle = nullptr;
  if (libPath[0]) handle = Sys_TryLibraryLoad(libPath, game, fileName);
  // Reached when fs_libpath is empty or its candidate did not load for whatever reason, not just a
  // missing file.
  if (!handle && basePath[0]) handle = Sys_TryLibraryLoad(basePath, game, fileName);
  if (!handle) {
    Com_DPrintf("Sys_LoadDll(%s) could not find it\n", fileName);
    return nullptr;
  }

  vmDllEntry_t dllEntry = (vmDllEntry_t)dlsym(handle, "dllEntry");
  *entryPoint = (vmMainFunc_t)dlsym(handle, "vmMain");
  if (dllEntry && *entryPoint) {
    Com_DPrintf("Sys_LoadDll(%s) found vmMain function at %p\n", name, (void *)*entryPoint);
    // The module gets systemCalls before the caller receives the handle, so it has them before the
    // caller can run vmMain.
    dllEntry(systemCalls);
    Com_DPrintf("Sys_LoadDll(%s) succeeded!\n", name);
    return handle;
  }

  const char *error = dlerror();
  if (dllEntry) {
    Com_Printf("Sys_LoadDll(%s) failed SDL_LoadFunction(vmMain):\n\"%s\" !\n", name, error ? error : "");
  } else {
    Com_Printf("Sys_LoadDll(%s) failed SDL_LoadFunction(dllEntry):\n\"%s\" !\n", name, error ? error : "");
  }
  *entryPoint = nullptr;
  // Addresses from dlsym may dangle once the library is closed, which is why *entryPoint is
  // cleared first.
  dlclose(handle);
  return nullptr;
}

void Sys_UnloadDll(void *handle) {
  if (!handle) {
    Com_Printf("Sys_UnloadDll(NULL)\n");
    return;
  }
  dlclose(handle);
}
