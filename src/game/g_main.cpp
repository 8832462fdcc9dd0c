// The module's entry from the engine, its print and error entries, and the level's
// start, frame and end.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g_local.h"
#include "admin/g_admin.h"

#define GAME_EXPORT extern "C" __attribute__((visibility("default")))

gameLevel_t level;
gentity_t g_entities[MAX_GENTITIES];
gclient_t g_clients[MAX_CLIENTS];

GAME_EXPORT intptr_t vmMain(int command, intptr_t arg0, intptr_t arg1, intptr_t arg2, intptr_t arg3,
                            intptr_t arg4, intptr_t arg5, intptr_t arg6, intptr_t arg7, intptr_t arg8,
                            intptr_t arg9, intptr_t arg10, intptr_t arg11, intptr_t arg12,
                            intptr_t arg13, intptr_t arg14, intptr_t arg15) {
  switch (command) {
    case GAME_INIT:
      InitGame((int)arg0, (int)arg1, (int)arg2);
      return 0;
    case GAME_SHUTDOWN:
      ShutdownGame((int)arg0);
      return 0;
    case GAME_CLIENT_CONNECT:
      return (intptr_t)ClientConnect((int)arg0, arg1 != 0);
    case GAME_CLIENT_BEGIN:
      ClientBegin((int)arg0);
      return 0;
    case GAME_CLIENT_USERINFO_CHANGED:
      ClientUserinfoChanged((int)arg0, false);
      return 0;
    case GAME_CLIENT_DISCONNECT:
      ClientDisconnect((int)arg0);
      return 0;
    case GAME_CLIENT_COMMAND:
      ClientCommand((int)arg0);
      return 0;
    case GAME_CLIENT_THINK:
      ClientThink((int)arg0);
      return 0;
    case GAME_RUN_FRAME:
      G_RunFrame((int)arg0);
      return 0;
    case GAME_CONSOLE_COMMAND:
      return G_DispatchConsoleCommand();
    case GAME_MESSAGE_RECEIVED:
      return 0;
    default:
      G_Error("vmMain(): unknown game command %i", command);
  }
}

// ---- Prints and errors ----

static void PrintV(const char *fmt, va_list args) ZU_PRINTF(1, 0);

static void PrintV(const char *fmt, va_list args) {
  char text[G_PRINT_CHARS];
  vsnprintf(text, sizeof(text), fmt, args);
  trap_Print(text);
}

void G_Printf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  PrintV(fmt, args);
  va_end(args);
}

static ZU_NORETURN void RaiseError(const char *fmt, va_list args) ZU_PRINTF(1, 0);

static void RaiseError(const char *fmt, va_list args) {
  char text[G_PRINT_CHARS];
  vsnprintf(text, sizeof(text), fmt, args);
  trap_Error(text);
}

void G_Error(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  RaiseError(fmt, args);
}

void G_ComError(int level, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  RaiseError(fmt, args);
}

// The shared string, info-string and math routines report through these.
void Com_Error(int code, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  RaiseError(fmt, args);
}

void Com_Printf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  PrintV(fmt, args);
  va_end(args);
}

void G_LogPrintf(const char *fmt, ...) {
  char line[G_PRINT_CHARS];
  va_list args;
  va_start(args, fmt);
  vsnprintf(line, sizeof(line), fmt, args);
  va_end(args);
  // Lines carry player names and chat: printed as data, never as a format.
  if (g_dedicated.integer) G_Printf("%s", line);
}

// ---- The level ----

void G_InitEntityArrays(void) {
  memset(g_entities, 0, sizeof(g_entities));
  memset(g_clients, 0, sizeof(g_clients));
  level.gentities = g_entities;
  level.clients = g_clients;
  for (int i = 0; i < MAX_CLIENTS; i++) g_entities[i].client = &g_clients[i];
  level.num_entities = MAX_CLIENTS;
}

void InitGame(int levelTime, int randomSeed, int restart) {
  trap_CheckSyscallABI(VM_SYSCALL_ABI_MAJOR, VM_SYSCALL_ABI_MINOR);
  BG_SeedRand((unsigned int)randomSeed);
  G_RegisterCvars();

  G_Printf("------- Game Initialization -------\n");
  G_Printf("gamename: %s\n", GAME_NAME);
  G_Printf("gamedate: %s\n", GAME_DATE);

  BG_InitMemoryPool();
  memset(&level, 0, sizeof(level));
  level.levelTime = levelTime;
  level.startTime = levelTime;

  G_RegisterConsoleCommands();
  admin_readconfig(nullptr);

  G_InitEntityArrays();
  trap_LocateGameData(level.gentities, level.num_entities, sizeof(gentity_t), level.clients, sizeof(gclient_t));

  level.spawning = true;
  G_LoadMapRotations();
  if (g_debugMapRotation.integer) G_DumpMapRotations();
  G_Printf("-----------------------------------\n");
}

void ShutdownGame(int restart) {
  G_RestoreCvars();
  G_Printf("==== ShutdownGame ====\n");
  admin_freeall();
  G_FreeNamelog();
  G_RemoveConsoleCommands();
  G_FreeMapRotations();
}

void G_RunThink(gentity_t *ent) {
  if (ent->nextthink <= 0 || ent->nextthink > level.levelTime) return;
  ent->nextthink = 0;
  if (!ent->think) G_Error("NULL ent->think");
  ent->think(ent);
}

void G_CheckDelayedAct(gentity_t *ent) {
  if (ent->nextAct > 0 && ent->nextAct <= level.levelTime && ent->act) G_ExecuteAct(ent, &ent->callIn);
}

void G_RunFrame(int levelTime) {
  level.levelTime = levelTime;
  G_UpdateCvars();
  level.spawning = false;
}
