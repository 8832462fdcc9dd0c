// The game's side of its system calls: one wrapper per number it uses. Each passes
// its arguments unchanged, as intptr_t, and returns the engine's answer; what the
// engine does with them is the server's business.
#ifndef GAME_G_SYSCALLS_H
#define GAME_G_SYSCALLS_H

#include "zu_shared.h"
#include "zu_collision.h"
#include "zu_cvar.h"
#include "zu_game.h"
#include "zu_script.h"
#include "zu_vm.h"

struct gentity_t;
struct gclient_t;
struct clientList_t;

int trap_CheckSyscallABI(int major, int minor);
void trap_Print(const char *text);
// Never returns: should the engine ever come back, the process ends with code 1.
ZU_NORETURN void trap_Error(const char *text);
int trap_Milliseconds(void);
void trap_RegisterCvar(vmCvar_t *cvar, const char *name, const char *defaultValue, int flags);
void trap_UpdateCvar(vmCvar_t *cvar);
void trap_SetCvar(const char *name, const char *value);  // a null value resets the default
int trap_GetCvarInteger(const char *name);
void trap_GetCvarString(const char *name, char *buffer, int size);
int trap_Argc(void);
void trap_Argv(int n, char *buffer, int size);
void trap_ExecuteCommandText(int when, const char *text);  // when: cbufExec_t
int trap_OpenFile(const char *path, fileHandle_t *f, int mode);  // mode: fsMode_t
int trap_ReadFile(void *buffer, int length, fileHandle_t f);
int trap_WriteFile(const void *buffer, int length, fileHandle_t f);
int trap_RenameFile(const char *from, const char *to);
void trap_CloseFile(fileHandle_t f);
int trap_ListFiles(const char *path, const char *extension, char *buffer, int size);
void trap_LocateGameData(gentity_t *entities, int numEntities, int entitySize, gclient_t *clients,
                         int clientSize);
void trap_DropClient(int clientNum, const char *reason);
// A text longer than MAX_SERVER_COMMAND_CHARS is not sent; the game log says so.
void trap_SendServerCommand(int clientNum, const char *text);
void trap_LinkEntity(gentity_t *ent);
void trap_UnlinkEntity(gentity_t *ent);
int trap_EntitiesInBox(const vec3_t mins, const vec3_t maxs, int *list, int maxCount);
int trap_EntityContact(const vec3_t mins, const vec3_t maxs, const gentity_t *ent);
void trap_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                const vec3_t end, int passEntityNum, int contentMask);
int trap_PointContents(const vec3_t point, int passEntityNum);
void trap_SetBrushModel(gentity_t *ent, const char *name);
int trap_InPVS(const vec3_t p1, const vec3_t p2);
void trap_SetConfigstring(int num, const char *text);
void trap_GetConfigstring(int num, char *buffer, int size);
void trap_SetConfigstringRestrictions(int num, const clientList_t *clients);
void trap_SetUserinfo(int clientNum, const char *text);
void trap_GetUserinfo(int clientNum, char *buffer, int size);
void trap_GetServerinfo(char *buffer, int size);
void trap_AdjustAreaPortalState(gentity_t *ent, int open);
void trap_GetUsercmd(int clientNum, usercmd_t *cmd);
int trap_GetEntityToken(char *buffer, int size);  // 0 once the entity text is used up
int trap_RealTime(qtime_t *qtime);
void trap_SendGameStat(const char *data);
void trap_AddCommand(const char *name);
void trap_RemoveCommand(const char *name);
int trap_LoadScriptSource(const char *filename);  // a handle, 0 when it cannot be opened
int trap_FreeScriptSource(int handle);
int trap_ReadScriptToken(int handle, sourceToken_t *token);
int trap_GetScriptSourceLine(int handle, char *filename, int *line);
int trap_GenerateRSAChallenge(const char *pubkey, char *cleartext, char *encrypted);
void trap_QuoteString(const char *text, char *buffer, int size);
void trap_GenerateFingerprint(const char *data, int length, char *buffer, int size);
void trap_GetPlayerPubkey(int clientNum, char *buffer, int size);
void trap_FormatTime(char *buffer, int size, const char *format, const qtime_t *tm);

#endif
