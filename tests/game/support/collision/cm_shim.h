// The engine services the collision model calls, served for the game's tests
// without the engine: files from one folder, cvars from a small table, zone and
// hunk memory from the C heap. Errors go through Com_Error, which is the game's.
#ifndef GAME_SUPPORT_CM_SHIM_H
#define GAME_SUPPORT_CM_SHIM_H

#include <string>

// The folder FS_ReadFile reads from.
void CMShim_SetFileRoot(const std::string &root);
// Frees every hunk allocation, as Hunk_Clear does between maps.
void CMShim_ClearHunk(void);

#endif
