// The game module as the engine sees it: loading, restarting and unloading it, the
// location of its entity and client arrays, and its system calls.
#include <cmath>
#include <cstring>

#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/events.h"
#include "common/files.h"
#include "common/util.h"
#include "common/vm.h"
#include "platform/sys.h"
#include "platform/sys_dll.h"
#include "server/server.h"
#include "zu_string.h"

vm_t *gvm;

// ---------------------------------------------------------------------------
// Game data

sharedEntity_t *SV_GentityNum(int num) {
  if (!sv.gentities) Com_Error(ERR_DROP, "SV_GentityNum: the game located no entities");
  if (num < 0 || num >= MAX_GENTITIES) Com_Error(ERR_DROP, "SV_GentityNum: bad num %d", num);
  return (sharedEntity_t *)((byte *)sv.gentities + (size_t)sv.gentitySize * (size_t)num);
}

playerState_t *SV_GameClientNum(int num) {
  if (!sv.gameClients) Com_Error(ERR_DROP, "SV_GameClientNum: the game located no clients");
  if (num < 0 || num >= MAX_CLIENTS) Com_Error(ERR_DROP, "SV_GameClientNum: bad num %d", num);
  return (playerState_t *)((byte *)sv.gameClients + (size_t)sv.gameClientSize * (size_t)num);
}

svEntity_t *SV_SvEntityForGentity(const sharedEntity_t *gEnt) {
  if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
  }
  return &sv.svEntities[gEnt->s.number];
}

// The arrays must hold every entity and client number the engine may use, each
// record at least as large as the part the engine reads.
static void SV_LocateGameData(intptr_t entities, int count, int entitySize, intptr_t clients, int clientSize) {
  if (entitySize < (int)sizeof(sharedEntity_t)) {
    Com_Error(ERR_DROP, "SV_LocateGameData: bad entity size %i", entitySize);
  }
  if (clientSize < (int)sizeof(playerState_t)) {
    Com_Error(ERR_DROP, "SV_LocateGameData: bad client size %i", clientSize);
  }
  if (count < 0 || count > MAX_GENTITIES) Com_Error(ERR_DROP, "SV_LocateGameData: bad entity count %i", count);
  VM_CheckRange(entities, (intptr_t)entitySize * MAX_GENTITIES, "LOCATEGAMEDATA");
  VM_CheckRange(clients, (intptr_t)clientSize * MAX_CLIENTS, "LOCATEGAMEDATA");
  sv.gentities = (sharedEntity_t *)VM_PointerFromArg(entities);
  sv.gentitySize = entitySize;
  sv.num_entities = count;
  sv.gameClients = (playerState_t *)VM_PointerFromArg(clients);
  sv.gameClientSize = clientSize;
}

// ---------------------------------------------------------------------------
// Module lifecycle

static void SV_InitGameModule(bool restart) {
  sv.entityParsePoint = CM_EntityString();
  for (int i = 0; i < svs.clientCount; i++) svs.clients[i].gentity = nullptr;
  VM_Call(gvm, GAME_INIT, svs.time, Com_Milliseconds(), restart ? 1 : 0);
}

void SV_LoadGameModule(void) {
  sv.numTagFiles = sv.numTags = 0;
  gvm = VM_Create("game", SV_DispatchGameCall, Cvar_VariableIntegerValue("vm_game"));
  // A missing module ends this map, not the process: the server stops cleanly and
  // the operator can start another map once the module is in place.
  if (!gvm) Com_Error(ERR_DROP, "VM_Create on game failed");
  SV_InitGameModule(false);
}

void SV_RestartGameModule(void) {
  if (!gvm) return;
  VM_Call(gvm, GAME_SHUTDOWN, 1);
  gvm = VM_Restart(gvm);
  if (!gvm) Com_Error(ERR_FATAL, "VM_Restart on game failed");
  SV_InitGameModule(true);
}

void SV_ShutdownGameModule(void) {
  if (gvm) {
    vm_t *vm = gvm;
    VM_Call(vm, GAME_SHUTDOWN, 0);
    gvm = nullptr;  // an error inside the shutdown call must not find it again
    VM_Free(vm);
  }
  sv.gentities = nullptr;
  sv.gameClients = nullptr;
  cvar_t *newLib = Cvar_FindVar("sv_newGameShlib");
  if (newLib && newLib->string[0]) {
    FS_Rename(newLib->string, "game" SYS_DLL_SUFFIX);
    Cvar_Set("sv_newGameShlib", "");
  }
}

bool SV_GameCommand(void) {
  if (sv.state != SS_GAME || !gvm) return false;
  return VM_Call(gvm, GAME_CONSOLE_COMMAND) != 0;
}

// ---------------------------------------------------------------------------
// System calls

// A module may give its own cvars the info flags, but never add them to a cvar the
// engine made: rconPassword registered with CVAR_SERVERINFO would be sent to anyone.
static int SV_ModuleCvarFlags(const char *name, int flags) {
  const int infoFlags = CVAR_USERINFO | CVAR_SERVERINFO | CVAR_SYSTEMINFO | CVAR_SERVERINFO_NOUPDATE;
  const cvar_t *existing = Cvar_FindVar(name);
  if (existing && !(existing->flags & CVAR_USER_CREATED)) flags &= ~infoFlags | existing->flags;
  return flags;
}

static void SV_GameSendServerCommand(int clientNum, const char *text) {
  if (clientNum == -1) {
    SV_SendServerCommand(nullptr, "%s", text);
  } else if (clientNum == -2) {
    Com_Printf("%s", text);
  } else if (clientNum >= 0 && clientNum < svs.clientCount) {
    SV_SendServerCommand(&svs.clients[clientNum], "%s", text);
  }
}

static int SV_GetEntityToken(char *buffer, int size) {
  const char *token = COM_ParseSimpleExt(&sv.entityParsePoint, true);
  Zu_strncpyz(buffer, token, size);
  return (sv.entityParsePoint && *sv.entityParsePoint) || token[0] ? 1 : 0;
}

static void SV_GameLog(intptr_t address) {
  logEvent_t event;
  if (VM_IsBytecode(VM_Current())) {
    VM_CheckRange(address, 12, "LOG");
    const int32_t *words = (const int32_t *)VM_PointerFromArg(address);
    event.reserved = words[0];
    event.level = words[1];
    event.message = (const char *)VM_PointerFromArg(words[2]);
  } else {
    event = *(const logEvent_t *)address;
  }
  Com_LogEvent(&event);
}

static void SV_SnapVector(float *v) {
  for (int i = 0; i < 3; i++) v[i] = rintf(v[i]);
}

// A null module address reads as the empty text.
static const char *SV_ArgString(intptr_t address) {
  const char *text = (const char *)VM_PointerFromArg(address);
  return text ? text : "";
}

#define ARG_PTR(n) VM_PointerFromArg(args[n])
#define ARG_STR(n) SV_ArgString(args[n])
#define ARG_INT(n) ((int)args[n])

intptr_t SV_DispatchGameCall(intptr_t *args) {
  switch (args[0]) {
    case G_PRINT:
      Com_Printf("%s", ARG_STR(1));
      return 0;
    case G_ERROR:
      Com_Error(ERR_DROP, "%s", ARG_STR(1));
    case G_LOG:
      SV_GameLog(args[1]);
      return 0;
    case G_MILLISECONDS:
      return Sys_Milliseconds();
    case G_CVAR_REGISTER:
      VM_CheckRange(args[1], sizeof(vmCvar_t), "CVARREG");
      Cvar_Register((vmCvar_t *)ARG_PTR(1), ARG_STR(2), ARG_STR(3), SV_ModuleCvarFlags(ARG_STR(2), ARG_INT(4)));
      return 0;
    case G_CVAR_UPDATE:
      VM_CheckRange(args[1], sizeof(vmCvar_t), "CVARUPD");
      Cvar_Update((vmCvar_t *)ARG_PTR(1));
      return 0;
    case G_CVAR_SET:
      Cvar_Set(ARG_STR(1), ARG_STR(2));
      return 0;
    case G_CVAR_VARIABLE_INTEGER_VALUE:
      return Cvar_GetInteger(ARG_STR(1));
    case G_CVAR_VARIABLE_STRING_BUFFER:
      VM_CheckRange(args[2], args[3], "CVARVSB");
      Cvar_GetStringBuffer(ARG_STR(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_CVAR_LATCHED_VARIABLE_STRING_BUFFER:
      VM_CheckRange(args[2], args[3], "CVARLVSB");
      Cvar_GetLatchedStringBuffer(ARG_STR(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_ARGC:
      return Cmd_Argc();
    case G_ARGV:
      VM_CheckRange(args[2], args[3], "ARGV");
      Cmd_ArgvBuffer(ARG_INT(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_LOCATE_GAME_DATA:
      SV_LocateGameData(args[1], ARG_INT(2), ARG_INT(3), args[4], ARG_INT(5));
      return 0;
    case G_DROP_CLIENT:
      if (ARG_INT(1) >= 0 && ARG_INT(1) < svs.clientCount) SV_DropClient(&svs.clients[ARG_INT(1)], ARG_STR(2));
      return 0;
    case G_SEND_SERVER_COMMAND:
      SV_GameSendServerCommand(ARG_INT(1), ARG_STR(2));
      return 0;
    case G_SET_CONFIGSTRING:
      SV_SetConfigstring(ARG_INT(1), ARG_STR(2));
      return 0;
    case G_GET_CONFIGSTRING:
      VM_CheckRange(args[2], args[3], "GETCS");
      SV_GetConfigstring(ARG_INT(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_SET_CONFIGSTRING_RESTRICTIONS:
      return 0;
    case G_SET_USERINFO:
      SV_SetUserinfo(ARG_INT(1), ARG_STR(2));
      return 0;
    case G_GET_USERINFO:
      VM_CheckRange(args[2], args[3], "GETUI");
      SV_GetUserinfo(ARG_INT(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_GET_SERVERINFO:
      VM_CheckRange(args[1], args[2], "GETSI");
      if (ARG_INT(2) < 1) Com_Error(ERR_DROP, "SV_GetServerinfo: bufferSize == %i", ARG_INT(2));
      Zu_strncpyz((char *)ARG_PTR(1), Cvar_InfoString(CVAR_SERVERINFO | CVAR_SERVERINFO_NOUPDATE, false),
                  ARG_INT(2));
      return 0;
    case G_GET_USERCMD:
      VM_CheckRange(args[2], sizeof(usercmd_t), "GETUSERCMD");
      SV_GetUsercmd(ARG_INT(1), (usercmd_t *)ARG_PTR(2));
      return 0;
    case G_GET_ENTITY_TOKEN:
      VM_CheckRange(args[1], args[2], "GETET");
      return SV_GetEntityToken((char *)ARG_PTR(1), ARG_INT(2));
    case G_REAL_TIME:
      if (args[1]) VM_CheckRange(args[1], sizeof(qtime_t), "REALTIME");
      return Com_RealTime((qtime_t *)ARG_PTR(1));
    case G_SNAPVECTOR:
      VM_CheckRange(args[1], sizeof(vec3_t), "SNAPV");
      SV_SnapVector((float *)ARG_PTR(1));
      return 0;
    case G_SEND_GAMESTAT:
      SV_MasterGameStat(ARG_STR(1));
      return 0;
    case G_ADDCOMMAND:
      Cmd_AddCommand(ARG_STR(1), nullptr);
      return 0;
    case G_REMOVECOMMAND:
      Cmd_RemoveCommand(ARG_STR(1));
      return 0;
    case G_QUOTESTRING:
      VM_CheckRange(args[2], args[3], "QUOTE");
      Cmd_QuoteStringBuffer(ARG_STR(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    default:
      break;
  }
  if (args[0] >= G_FIRST_TRAP && args[0] <= G_LAST_TRAP) {
    Com_Error(ERR_DROP, "Game system call %ld is not served by this build", (long)args[0]);
  }
  Com_Error(ERR_DROP, "Bad game system trap: %ld", (long)args[0]);
}
