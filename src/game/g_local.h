// What every file of the game module shares: its records (the level, entities and
// clients), the module-wide globals, and the error and print entries.
//
// Records grow with the game: each file that reads a field defines it here, in
// the order the level, entity and client records keep.
#ifndef GAME_G_LOCAL_H
#define GAME_G_LOCAL_H

#include "zu_shared.h"
#include "zu_collision.h"
#include "zu_cvar.h"
#include "zu_game.h"
#include "zu_services.h"
#include "zu_vm.h"
#include "shared/bg_public.h"
#include "g_syscalls.h"
#include "g_helpers.h"
#include "g_cvar.h"

#define GAME_NAME "base"            // in serverinfo, logs and configstrings
#define GAME_DATE "Jun  2 2013"     // the "gamedate" the module reports
#define G_PRINT_CHARS 1024          // one G_Printf / G_Error text, with its NUL

#define MAX_NETNAME 128             // a player's name, with its NUL

// The client number of the server console: server commands sent to it are printed.
#define SERVER_CONSOLE_CLIENT (-2)

// A literal quoted for a command line, as print_tr templates travel.
#define QQ(text) "\"" text "\""

struct namelogEntry_t;
struct adminRecord_t;

// What a client keeps from connect to disconnect.
typedef struct {
  char netname[MAX_NETNAME];
  struct namelogEntry_t *namelog;  // bound on connect
  struct adminRecord_t *admin;     // null when the player has no admin record
} clientPersistent_t;

// One client slot. The engine reads only the leading player state.
struct gclient_t {
  playerState_t ps;
  clientPersistent_t pers;
};

// One entity slot. The engine reads and writes only the leading sharedEntity_t
// part: the entity state and the engine's fields after it.
struct gentity_t {
  entityState_t s;
  entityShared_t r;
  gclient_t *client;  // the player's record; null for every other entity
  bool inuse;
};
static_assert(offsetof(gentity_t, r) == offsetof(sharedEntity_t, r), "the engine's part leads every entity");

// The level being played: cleared as a whole at every level start.
typedef struct {
  gclient_t *clients;    // [MAX_CLIENTS]
  gentity_t *gentities;  // [MAX_GENTITIES]
  int num_entities;      // slots handed out so far
  int levelTime;         // the current level time, ms
  bool spawning;         // the map's entities are being spawned
} gameLevel_t;

extern gameLevel_t level;
extern gentity_t g_entities[MAX_GENTITIES];
extern gclient_t g_clients[MAX_CLIENTS];

// ---- The module's exports ----
extern "C" void dllEntry(vmSyscall_t entry);
extern "C" intptr_t vmMain(int command, intptr_t arg0, intptr_t arg1, intptr_t arg2, intptr_t arg3,
                           intptr_t arg4, intptr_t arg5, intptr_t arg6, intptr_t arg7, intptr_t arg8,
                           intptr_t arg9, intptr_t arg10, intptr_t arg11, intptr_t arg12, intptr_t arg13,
                           intptr_t arg14, intptr_t arg15);

// ---- Prints and errors (g_main.cpp) ----
// Texts longer than G_PRINT_CHARS - 1 are cut.
void G_Printf(const char *fmt, ...) ZU_PRINTF(1, 2);
ZU_NORETURN void G_Error(const char *fmt, ...) ZU_PRINTF(1, 2);
// The shared routines' error hook: the level is ignored, the text raised as G_Error.
ZU_NORETURN void G_ComError(int level, const char *fmt, ...) ZU_PRINTF(2, 3);
// One line of the game log.
void G_LogPrintf(const char *fmt, ...) ZU_PRINTF(1, 2);

// ---- The level (g_main.cpp) ----
void InitGame(int levelTime, int randomSeed, int restart);
void ShutdownGame(int restart);
void G_RunFrame(int levelTime);
// Clears the entity and client arrays and binds them to the level: the entities of
// the client slots get their client records, and the slots are handed out.
void G_InitEntityArrays(void);

// ---- Clients (g_client.cpp) ----
// Null accepts the client; otherwise the refusal text.
const char *ClientConnect(int clientNum, bool firstTime);
void ClientBegin(int clientNum);
const char *ClientUserinfoChanged(int clientNum, bool forceName);
void ClientDisconnect(int clientNum);
void ClientCommand(int clientNum);
void ClientThink(int clientNum);

#include "g_services.h"

#endif
