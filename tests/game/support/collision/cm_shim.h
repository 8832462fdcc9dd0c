// The engine services the collision model calls, served for the game's tests
// without the engine: files from one folder, cvars from a small table, zone and
// hunk memory from the C heap. Errors go through Com_Error, which is the game's.
// Traces and point contents of the loaded map answer as the server's would.
#ifndef GAME_SUPPORT_CM_SHIM_H
#define GAME_SUPPORT_CM_SHIM_H

#include <string>

#include "zu_collision.h"

// The folder FS_ReadFile reads from.
void CMShim_SetFileRoot(const std::string &root);
// Frees every hunk allocation, as Hunk_Clear does between maps.
void CMShim_ClearHunk(void);

// A box trace against the world model; the world is what was hit (entity 1022),
// nothing (1023) when nothing was. The pass entity is not used.
void CMShim_Trace(trace_t *tr, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
                  int passEntity, int mask);
int CMShim_PointContents(const vec3_t point, int passEntity);

#endif
