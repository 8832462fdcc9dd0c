// Platform libraries: loading native modules (and other shared libraries) by name.
#ifndef PLATFORM_SYS_DLL_H
#define PLATFORM_SYS_DLL_H

#include "zu_shared.h"
#include "zu_vm.h"

#define SYS_DLL_SUFFIX ".so"

// Loads the module library "<name>.so" from fs_libpath (when set) or fs_basepath,
// under the game folder fs_game. On success stores its vmMain in *entryPoint, hands
// systemCalls to its dllEntry and returns the handle; null when not found or when
// either export is missing.
void *Sys_LoadDll(const char *name, vmMainFunc_t *entryPoint, vmSyscall_t systemCalls);

// Loads one candidate: base/game/fileName. Null when it does not load.
void *Sys_TryLibraryLoad(const char *base, const char *game, const char *fileName);

void Sys_UnloadDll(void *handle);

#endif
