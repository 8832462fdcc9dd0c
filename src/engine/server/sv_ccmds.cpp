// Operator commands: starting and restarting maps, the client table, the info
// settings, heartbeats, stopping the server and the debugging reports.
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/field.h"
#include "common/files.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/translate.h"
#include "common/util.h"
#include "common/vm.h"
#include "server/server.h"
#include "zu_string.h"

// Turns console commands typed by the operator into calls on the server: it loads or restarts a
// map and prints reports from the shared state in svs and sv. SV_AddOperatorCommands ties names to
// handlers, which read their arguments through Cmd_Argv. Loading a map works with no server up,
// whereas restarting and the status and info reports first ask SV_Running, which tells the
// operator why nothing happens. A restart keeps the clients in their slots and takes them through
// the game's connect and enter-world steps again.
static bool SV_Running(void) {
  if (Cvar_VariableIntegerValue("sv_running")) return true;
  Com_TPrintf("Server is not running.\n");
  return false;
}

// ---------------------------------------------------------------------------
// map, devmap

// A map name names one file in the folder maps: no separators, no climbing out.
static bool SV_IsPlainMapName(const char *name) {
  return name[0] && !strpbrk(name, "/\\:") && !strstr(name, "..");
}

// Serves both map and devmap. A name that fails the checks returns before any cvar or server state
// is touched, so a mistyped map leaves the current game running.
static void SV_Map_f(void) {
  const char *name = Cmd_Argv(1);
  char path[MAX_QPATH];
  int length = Com_sprintf(path, sizeof(path), "maps/%s.bsp", name);
  // A cut path could name another map; a name with separators a file elsewhere.
  if (!SV_IsPlainMapName(name) || length >= (int)sizeof(path) - 1 || FS_ReadFile(path, nullptr) <= 0) {
    Com_TPrintf("Can't find map %s\n", path);
    return;
  }

  // The map name, the layouts and the devmap test are all taken from the arguments before
  // SV_StartMap, so nothing after it depends on the tokenized command still being this one.
  char mapName[MAX_QPATH];
  Zu_strncpyz(mapName, name, sizeof(mapName));
  if (Cmd_Argc() > 2) {
    // Arguments after the map are joined with single spaces: "map x a b" sets g_layouts to "a b".
    // With no such argument g_layouts keeps its value.
    char layouts[MAX_STRING_CHARS] = "";
    for (int i = 2; i < Cmd_Argc(); i++) {
      if (i > 2) Zu_strcat(layouts, sizeof(layouts), " ");
      Zu_strcat(layouts, sizeof(layouts), Cmd_Argv(i));
    }
    Cvar_Set("g_layouts", layouts);
  }
  bool cheats = !Zu_stricmp(Cmd_Argv(0), "devmap");

  SV_StartMap(mapName);
  // Written for both commands, so a plain map also switches off cheats left on by an earlier
  // devmap.
  Cvar_Set("sv_cheats", cheats ? "1" : "0");
}

static void SV_CompleteMapName(char *args, int argNum) {
  if (argNum == 2) {
    Field_CompleteFilename("maps", "bsp", true);
  } else if (argNum > 2) {
    // The layouts of the map named in the first argument.
    const char *p = Com_SkipFields(args, 1, " ");
    char map[MAX_QPATH];
    int n = 0;
    // Stops at the end of the text, at a space or one short of the buffer, which leaves room for
    // the terminator.
    while (p[n] && p[n] != ' ' && n < (int)sizeof(map) - 1) {
      map[n] = p[n];
      n++;
    }
    map[n] = '\0';
    if (SV_IsPlainMapName(map)) Field_CompleteFilename(va("layouts/%s", map), "dat", true);
  }
}

// ---------------------------------------------------------------------------
// map_restart

static void SV_MapRestart_f(void) {
  // The id set below is this frame's start time, so a second restart in the same frame would get
  // the same id and clients' messages could not be told apart.
  if (sv.serverId == com_frameStartTime && Cvar_VariableIntegerValue("sv_running")) return;  // once a frame
  if (!SV_Running()) return;
  int delay = Cmd_Argc() > 1 ? atoi(Cmd_Argv(1)) : 0;

  // A changed slot count needs the full map start; the path below reuses the client slots as they
  // are.
  if (sv_maxclients->modified) {
    Com_TPrintf("sv_maxclients variable change — restarting.\n");
    char mapName[MAX_QPATH];
    Zu_strncpyz(mapName, sv_mapname->string, sizeof(mapName));
    SV_StartMap(mapName);
    return;
  }

  svs.snapFlagServerBit ^= SNAPFLAG_SERVERCOUNT;
  // sv.restartedServerId stays as it is. With it at 1000 and the new id at 5000, a late message
  // carrying 1000 lies between the two, and SV_ParseClientMessage normally ignores it instead of
  // resending the gamestate.
  sv.serverId = com_frameStartTime;
  Cvar_Set("sv_serverid", va("%i", sv.serverId));
  sv.state = SS_LOADING;
  sv.restarting = true;
  Cvar_Set("sv_serverRestarting", "1");

  SV_RestartGameModule();
  // The new game module runs its first frames before any client is put back into it.
  for (int i = 0; i < SV_SETTLE_FRAMES; i++) SV_RunSettleFrame();
  sv.state = SS_GAME;
  sv.restarting = false;

  for (int i = 0; i < svs.clientCount; i++) {
    client_t *cl = &svs.clients[i];
    // Skips free slots and zombies, which have no player to bring back.
    if (cl->state < CS_CONNECTED) continue;
    SV_AddServerCommand(cl, "map_restart\n");
    bool isBot = cl->netchan.remoteAddress.type == NETADR_BOT;
    const char *denied = SV_GameClientConnect(i, false, isBot);
    // A refusal drops just this client; the loop goes on with the others.
    if (denied) {
      SV_DropClient(cl, denied);
      if (!isBot) Com_Printf("SV_MapRestart_f(%d): dropped client %i: denied!\n", delay, i);
      continue;
    }
    cl->state = CS_ACTIVE;
    // Entering again with the client's own last usercmd also resets deltaMessage to -1, so no
    // delta is based on a frame from before the restart.
    SV_ClientEnterWorld(cl, &cl->lastUsercmd);
  }

  SV_RunSettleFrame();
  // Cleared after one more frame has run with the clients back in the world.
  Cvar_Set("sv_serverRestarting", "0");
}

// ---------------------------------------------------------------------------
// Reports

// Printed width of a name: colour codes take no room.
static int SV_PrintedLength(const char *s) {
  // "^1Bob" counts 3. In "^^1" the first caret counts and "^1" is then skipped, giving 1; a caret
  // at the very end counts too.
  int length = 0;
  for (; *s; s++) {
    if (s[0] == '^' && s[1] && s[1] != '^') {
      s++;
      continue;
    }
    length++;
  }
  return length;
}

// A text wider than the column is printed whole, without padding, and pushes the rest of its row
// to the right.
static void SV_PrintPadded(const char *text, int width) {
  Com_Printf("%s", text);
  for (int pad = width - SV_PrintedLength(text); pad > 0; pad--) Com_Printf(" ");
}

static void SV_Status_f(void) {
  if (!SV_Running()) return;
  double busy = svs.avgBusy, idle = svs.avgIdle;
  // Busy 30 and idle 90 give 25 percent. The test avoids dividing by zero while both are still
  // zero.
  int cpu = busy + idle > 0 ? (int)(busy * 100 / (busy + idle)) : 0;
  Com_Printf("cpu utilization  : %3i%%\navg response time: %i ms\nmap: %s\n"
             "num score ping name            lastmsg address               zuport rate\n"
             "--- ----- ---- --------------- ------- --------------------- ----- -----\n",
             cpu, (int)(busy * 1000 / SV_STATS_FRAMES), sv_mapname->string);
  for (int i = 0; i < svs.clientCount; i++) {
    const client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE) continue;
    Com_Printf("%3i ", i);
    // The score lives in the game's own client data, so 0 is shown until that data is there.
    Com_Printf("%5i ", sv.gameClients ? SV_GameClientNum(i)->persistant[0] : 0);
    if (cl->state == CS_CONNECTED) {
      Com_Printf("CNCT ");
    } else if (cl->state == CS_ZOMBIE) {
      Com_Printf("ZMBI ");
    } else {
      // Capped so that the number stays within its four columns.
      Com_Printf("%4i ", cl->ping < 9999 ? cl->ping : 9999);
    }
    SV_PrintPadded(cl->name, 16);
    Com_Printf("%7i ", svs.time - cl->lastPacketTime);
    SV_PrintPadded(NET_AddressToString(cl->netchan.remoteAddress), 22);
    Com_Printf("%5i", cl->netchan.zuport);
    Com_Printf(" %5i", cl->rate);
    Com_Printf("\n");
  }
  Com_Printf("\n");
}

static void SV_Serverinfo_f(void) {
  if (!SV_Running()) return;
  Com_TPrintf("Server info settings:\n");
  Info_Print(Cvar_InfoString(CVAR_SERVERINFO | CVAR_SERVERINFO_NOUPDATE, false));
}

static void SV_Systeminfo_f(void) {
  if (!SV_Running()) return;
  Com_TPrintf("System info settings:\n");
  Info_Print(Cvar_InfoString(CVAR_SYSTEMINFO, true));
}

static void SV_KillServer_f(void) { SV_Shutdown("killserver"); }

static void SV_FieldInfo_f(void) {
  MSG_PrintEntityFieldStats();
  MSG_PrintPlayerFieldStats();
}

// ---------------------------------------------------------------------------
// Registration

static const struct {
  const char *name;
  xcommand_t function;
} sv_runningCommands[] = {
    {"map_restart", SV_MapRestart_f}, {"status", SV_Status_f},     {"serverinfo", SV_Serverinfo_f},
    {"systeminfo", SV_Systeminfo_f},  {"heartbeat", SV_Heartbeat_f}, {"killserver", SV_KillServer_f},
    {"fieldinfo", SV_FieldInfo_f},    {"sectorlist", SV_SectorList_f},
};

// Can be called repeatedly, as names already registered are skipped. Without a running server it
// adds just map and devmap; a later call with sv_running set adds the rest.
void SV_AddOperatorCommands(void) {
  if (!Cmd_IsRegistered("map")) {
    Cmd_AddCommand("map", SV_Map_f);
    Cmd_SetCompletion("map", SV_CompleteMapName);
    Cmd_AddCommand("devmap", SV_Map_f);
    Cmd_SetCompletion("devmap", SV_CompleteMapName);
  }
  if (!Cvar_VariableIntegerValue("sv_running")) return;
  for (const auto &c : sv_runningCommands) {
    if (!Cmd_IsRegistered(c.name)) Cmd_AddCommand(c.name, c.function);
  }
}

// Leaves map and devmap registered, so the operator can still start a new server.
void SV_RemoveOperatorCommands(void) {
  static const char *const names[] = {"dumpuser", "fieldinfo", "heartbeat",  "killserver", "map_restart",
                                      "say",      "sectorlist", "serverinfo", "status",     "systeminfo"};
  for (const char *name : names) Cmd_RemoveCommand(name);
}
