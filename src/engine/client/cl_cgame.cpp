// The cgame module host: loading, starting and stopping the module, the client's
// data it asks for (usercmds, snapshots, configstrings, the server's reliable
// commands), the estimate of the server's clock, the first snapshot of a level,
// the hunk size each map needs ("hunkusage.dat") and the per-team key bindings.
#include <gmp.h>
#include <nettle/rsa.h>

#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/field.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/translate.h"
#include "common/util.h"
#include "common/vm.h"
#include "platform/sys.h"
#include "zu_game.h"
#include "zu_info.h"
#include "zu_string.h"

#define SNAPFLAG_NOT_ACTIVE 2        // the server has not made the client active yet
#define MAX_TIME_NUDGE 30            // cl_timeNudge is held within +-30 ms
#define TIME_RESET_MSEC 500          // an estimate this far off starts again
#define TIME_FAST_MSEC 100           // one this far off halves its error
#define TIME_AHEAD_MSEC 5            // an estimate this close to the newest snapshot is ahead
#define TIMEDEMO_FRAME_MSEC 50       // the fixed step of a timedemo
#define PUBKEY_REPLY_CHARS 1024      // "pubkey_identify " and the cleartext in hexadecimal
#define PUBKEY_CLEARTEXT_BYTES 1008  // the most a key of this size decrypts
#define HUNKUSAGE_FILE "hunkusage.dat"
#define HUNKUSAGE_LINE_CHARS 256
#define MUMBLE_APPLICATION "Cindermarrow"

vm_t *cgvm;

// A configstring sent in pieces is put together here: one per process.
static char cl_bigConfigString[BIG_INFO_STRING];
// Set only while a completion request is inside the module.
static void (*cl_completionCallback)(const char *candidate);
// The binding team has been chosen once: the team configuration runs only on a
// change from then on.
static bool cl_bindingTeamSet;

static int CL_SaturateInt(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int)v; }

// ---------------------------------------------------------------------------
// Module lifecycle

static vm_t *CL_CreateCgameModule(void) {
  vm_t *vm = VM_Create("cgame", CL_DispatchCgameCall, (int)Cvar_VariableValue("vm_cgame"));
  if (!vm) Com_Error(ERR_DROP, "VM_Create on cgame failed");
  return vm;
}

static void CL_FreeCgameModule(vm_t *vm) {
  VM_Free(vm);
  CL_CloseModuleFiles(CL_MODULE_CGAME);
}

void CL_InitCGame(void) {
  int start = Sys_Milliseconds();
  Con_Close();

  const char *info = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO];
  char mapname[MAX_QPATH];
  Zu_strncpyz(mapname, Info_ValueForKey(info, "mapname"), sizeof(mapname));
  Com_sprintf(cl.mapname, sizeof(cl.mapname), "maps/%s.bsp", mapname);

  cgvm = CL_CreateCgameModule();
  cls.state = CONN_LOADING;
  VM_Call(cgvm, CG_INIT, clc.serverMessageSequence, clc.lastExecutedServerCommand, clc.clientNum,
          clc.demo.playing ? 1 : 0);
  cls.state = CONN_PRIMED;
  Com_DPrintf("CL_InitCGame: %5.2fs\n", (Sys_Milliseconds() - start) / 1000.0);

  if (re.EndRegistration) re.EndRegistration();
  if (!Sys_LowPhysicalMemory()) Com_TouchMemory();
  CL_WriteHunkUsage();
  CL_WriteClientLog(va("`~=-----------------=~`\n MAP: %s \n`~=-----------------=~`\n", mapname));
}

void CL_ShutdownCGame(void) {
  cls.keyCatchers &= ~KEYCATCH_CGAME;
  cls.cgameStarted = false;
  cl_completionCallback = nullptr;
  if (!cgvm) return;
  // Forgotten first: an error inside the shutdown call must not find it again.
  vm_t *vm = cgvm;
  cgvm = nullptr;
  VM_Call(vm, CG_SHUTDOWN);
  CL_FreeCgameModule(vm);
}

void CL_RunCGameStartup(void) {
  vm_t *vm = CL_CreateCgameModule();
  VM_Call(vm, CG_STARTUP);
  CL_FreeCgameModule(vm);
}

bool CL_CGameCommand(void) { return cgvm && VM_Call(cgvm, CG_CONSOLE_COMMAND) != 0; }

void CL_CGameConsoleText(void) {
  if (cgvm) VM_Call(cgvm, CG_CONSOLE_TEXT);
}

void CL_CGameRendering(int stereoFrame) {
  if (cgvm) VM_Call(cgvm, CG_DRAW_ACTIVE_FRAME, cl.serverTime, stereoFrame, clc.demo.playing ? 1 : 0);
}

// ---------------------------------------------------------------------------
// What the module asks for

bool CL_GetUserCmd(int cmdNumber, usercmd_t *ucmd) {
  if (cmdNumber > cl.cmdNumber) Com_Error(ERR_DROP, "CL_GetUserCmd: %i >= %i", cmdNumber, cl.cmdNumber);
  // The ring keeps the last 64; older ones are overwritten.
  if ((int64_t)cmdNumber <= (int64_t)cl.cmdNumber - CMD_BACKUP) return false;
  *ucmd = cl.cmds[cmdNumber & CMD_MASK];
  return true;
}

bool CL_GetSnapshot(int snapshotNumber, snapshot_t *snapshot) {
  if (snapshotNumber > cl.snap.messageNum) {
    Com_Error(ERR_DROP, "CL_GetSnapshot: snapshotNumber > cl.snap.messageNum");
  }
  if ((int64_t)cl.snap.messageNum - snapshotNumber >= PACKET_BACKUP) return false;
  const clSnapshot_t *clSnap = &cl.snapshots[snapshotNumber & PACKET_MASK];
  if (!clSnap->valid) return false;
  // Its entities are overwritten once the ring has come round.
  if ((int64_t)cl.parseEntitiesNum - clSnap->parseEntitiesNum >= MAX_PARSE_ENTITIES) return false;

  snapshot->snapFlags = clSnap->snapFlags;
  snapshot->serverCommandSequence = clSnap->serverCommandNum;
  snapshot->ping = clSnap->ping;
  snapshot->serverTime = clSnap->serverTime;
  memcpy(snapshot->areamask, clSnap->areamask, sizeof(snapshot->areamask));
  snapshot->ps = clSnap->ps;
  int count = clSnap->numEntities;
  if (count > MAX_ENTITIES_IN_SNAPSHOT) {
    Com_DPrintf("CL_GetSnapshot: truncated %i entities to %i\n", count, MAX_ENTITIES_IN_SNAPSHOT);
    count = MAX_ENTITIES_IN_SNAPSHOT;
  }
  snapshot->numEntities = count;
  for (int i = 0; i < count; i++) {
    snapshot->entities[i] = cl.parseEntities[(clSnap->parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
  }
  return true;
}

void CL_ConfigstringModified(void) {
  int index = atoi(Cmd_Argv(1));
  if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "CL_ConfigstringModified: bad index %i", index);
  const char *text = Cmd_Argv(2);
  if (!strcmp(cl.gameState.stringData + cl.gameState.stringOffsets[index], text)) return;

  // The gamestate is built again with every string packed behind the others.
  static gameState_t old;
  old = cl.gameState;
  memset(&cl.gameState, 0, sizeof(cl.gameState));
  cl.gameState.dataCount = 1;  // offset 0 is the empty string
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    const char *s = i == index ? text : old.stringData + old.stringOffsets[i];
    if (!s[0]) continue;
    int length = (int)strlen(s);
    if (cl.gameState.dataCount + length + 1 > MAX_GAMESTATE_CHARS) Com_Error(ERR_DROP, "MAX_GAMESTATE_CHARS exceeded");
    cl.gameState.stringOffsets[i] = cl.gameState.dataCount;
    memcpy(cl.gameState.stringData + cl.gameState.dataCount, s, (size_t)length + 1);
    cl.gameState.dataCount += length + 1;
  }
  if (index == CS_SYSTEMINFO) CL_SystemInfoChanged();
}

// The server's identity challenge: its number, encrypted with the client's public
// key, comes back decrypted. A challenge that does not decrypt gets no answer.
static void CL_AnswerPubkeyChallenge(void) {
  if (Cmd_Argc() < 2) {
    Com_Logf(LOG_ERROR, "%s", Trans_Translate("Server sent a pubkey_decrypt command, but sent nothing to decrypt!"));
    return;
  }
  static const char prefix[] = "pubkey_identify ";
  char reply[PUBKEY_REPLY_CHARS];
  memset(reply, 0, sizeof(reply));
  memcpy(reply, prefix, sizeof(prefix) - 1);

  mpz_t number;
  mpz_init(number);
  byte cleartext[PUBKEY_CLEARTEXT_BYTES];
  size_t length = sizeof(cleartext);
  bool decrypted = mpz_set_str(number, Cmd_Argv(1), 16) == 0 && mpz_sgn(number) >= 0 &&
                   rsa_decrypt_tr(&cl_public_key, &cl_private_key, nullptr, Com_CryptoRandom, &length, cleartext,
                                  number);
  if (decrypted) {
    mpz_import(number, length, 1, 1, 0, 0, cleartext);
    // The digits and their NUL must fit behind the prefix, or nothing goes out.
    if (sizeof(prefix) - 1 + mpz_sizeinbase(number, 16) + 1 <= sizeof(reply)) {
      mpz_get_str(reply + sizeof(prefix) - 1, 16, number);
      CL_QueueReliableCommand(reply);
    }
  }
  mpz_clear(number);
}

bool CL_GetServerCommand(int serverCommandNumber) {
  if ((int64_t)serverCommandNumber <= (int64_t)clc.serverCommandSequence - MAX_RELIABLE_COMMANDS) {
    // A demo may start after the commands it would need.
    if (clc.demo.playing) return false;
    Com_Error(ERR_DROP, "CL_GetServerCommand: a reliable command was cycled out");
  }
  if (serverCommandNumber > clc.serverCommandSequence) {
    Com_Error(ERR_DROP, "CL_GetServerCommand: requested a command not received");
  }
  const char *text = clc.serverCommands[serverCommandNumber & (MAX_RELIABLE_COMMANDS - 1)];
  clc.lastExecutedServerCommand = serverCommandNumber;
  if (cl_showServerCommands && cl_showServerCommands->integer) {
    Com_Printf("serverCommand: %i : %s\n", serverCommandNumber, text);
  }

  for (;;) {
    Cmd_TokenizeString(text);
    const char *cmd = Cmd_Argv(0);
    if (!strcmp(cmd, "disconnect")) {
      if (Cmd_Argc() >= 2) Com_Error(ERR_SERVERDISCONNECT, "Server disconnected: %s", Cmd_Argv(1));
      Com_Error(ERR_SERVERDISCONNECT, "Server disconnected");
    }
    if (!strcmp(cmd, "bcs0")) {
      Com_sprintf(cl_bigConfigString, sizeof(cl_bigConfigString), "cs %s %s", Cmd_Argv(1),
                  Cmd_QuoteString(Cmd_Argv(2)));
      return false;
    }
    if (!strcmp(cmd, "bcs1") || !strcmp(cmd, "bcs2")) {
      const bool last = cmd[3] == '2';
      const char *piece = Cmd_QuoteString(Cmd_Argv(2));
      size_t used = strlen(cl_bigConfigString), length = strlen(piece);
      if (used + length + (last ? 1 : 0) >= sizeof(cl_bigConfigString)) {
        Com_Error(ERR_DROP, "bcs exceeded BIG_INFO_STRING");
      }
      memcpy(cl_bigConfigString + used, piece, length + 1);
      if (!last) return false;
      // The tokenizer joins the quoted pieces into the one argument they were.
      text = cl_bigConfigString;
      continue;
    }
    if (!strcmp(cmd, "cs")) {
      CL_ConfigstringModified();
      // The systeminfo may have tokenized other text meanwhile: the module reads
      // the command's own arguments.
      Cmd_TokenizeString(text);
      return true;
    }
    if (!strcmp(cmd, "map_restart")) {
      memset(cl.cmds, 0, sizeof(cl.cmds));
      return true;
    }
    if (!strcmp(cmd, "popup")) return false;
    if (!strcmp(cmd, "pubkey_decrypt")) {
      CL_AnswerPubkeyChallenge();
      return false;
    }
    return true;
  }
}

// ---------------------------------------------------------------------------
// The server's clock

void CL_FirstSnapshot(void) {
  if (cl.snap.snapFlags & SNAPFLAG_NOT_ACTIVE) return;
  cls.state = CONN_ACTIVE;
  cl.serverTimeDelta = CL_SaturateInt((int64_t)cl.snap.serverTime - cls.realtime);
  cl.oldServerTime = cl.snap.serverTime;
  clc.demo.timeDemoBaseTime = cl.snap.serverTime;

  if (cl_activeAction && cl_activeAction->string[0]) {
    Cbuf_AddText(cl_activeAction->string);
    Cbuf_AddText("\n");
    Cvar_Set("activeAction", "");
  }
  if (cl_useMumble && cl_useMumble->integer && !Mumble_IsLinked()) {
    Com_TPrintf(Mumble_Link(MUMBLE_APPLICATION) == 0 ? "Mumble: Linking to Mumble application okay\n"
                                                     : "Mumble: Linking to Mumble application failed\n");
  }
  if (!clc.voip.codecStarted) CL_StartVoipCodec();
}

void CL_AdjustTimeDelta(void) {
  cl.newSnapshots = false;
  if (clc.demo.playing) return;

  const int64_t newDelta = (int64_t)cl.snap.serverTime - cls.realtime;
  int64_t deltaDelta = newDelta - cl.serverTimeDelta;
  if (deltaDelta < 0) deltaDelta = -deltaDelta;
  const bool show = cl_showTimeDelta && cl_showTimeDelta->integer;

  if (deltaDelta > TIME_RESET_MSEC) {
    cl.serverTimeDelta = CL_SaturateInt(newDelta);
    cl.oldServerTime = cl.snap.serverTime;
    cl.serverTime = cl.snap.serverTime;
    if (show) Com_Printf("<RESET> ");
  } else if (deltaDelta > TIME_FAST_MSEC) {
    if (show) Com_Printf("<FAST> ");
    cl.serverTimeDelta = (int)((cl.serverTimeDelta + newDelta) >> 1);
  } else {
    // Only at normal speed: a slowed or hurried clock would drift the wrong way.
    float timescale = Cvar_VariableValue("timescale");
    if (timescale == 0.0f || timescale == 1.0f) {
      if (cl.extrapolatedSnapshot) {
        cl.extrapolatedSnapshot = false;
        cl.serverTimeDelta -= 2;
      } else {
        cl.serverTimeDelta++;
      }
    }
  }
  if (show) Com_Printf("%i ", cl.serverTimeDelta);
}

void CL_SetCGameTime(void) {
  if (cls.state != CONN_ACTIVE) {
    if (cls.state != CONN_PRIMED) return;
    if (clc.demo.playing) {
      if (!clc.demo.firstFrameSkipped) {
        clc.demo.firstFrameSkipped = true;
        return;
      }
      CL_ReadDemoMessage();
    }
    if (cl.newSnapshots) {
      cl.newSnapshots = false;
      CL_FirstSnapshot();
    }
    if (cls.state != CONN_ACTIVE) return;
  }

  if (!cl.snap.valid) Com_Error(ERR_DROP, "CL_SetCGameTime: !cl.snap.valid");
  // A paused local game freezes the clock.
  if (Cvar_VariableIntegerValue("sv_paused") && cl_paused && cl_paused->integer &&
      Cvar_VariableIntegerValue("sv_running")) {
    return;
  }
  if (cl.snap.serverTime < cl.oldFrameServerTime) {
    // A local server restarted its map: the clock starts again.
    if (Zu_stricmp(cls.servername, "localhost")) Com_Error(ERR_DROP, "cl.snap.serverTime < cl.oldFrameServerTime");
    CL_FirstSnapshot();
  }
  cl.oldFrameServerTime = cl.snap.serverTime;

  if (!clc.demo.playing || !cl_freezeDemo || !cl_freezeDemo->integer) {
    int nudge = cl_timeNudge ? cl_timeNudge->integer : 0;
    if (nudge < -MAX_TIME_NUDGE) nudge = -MAX_TIME_NUDGE;
    if (nudge > MAX_TIME_NUDGE) nudge = MAX_TIME_NUDGE;
    const int64_t estimate = (int64_t)cls.realtime + cl.serverTimeDelta;
    cl.serverTime = CL_SaturateInt(estimate - nudge);
    // The module's clock never runs backwards.
    if (cl.serverTime < cl.oldServerTime) cl.serverTime = cl.oldServerTime;
    cl.oldServerTime = cl.serverTime;
    if (estimate >= (int64_t)cl.snap.serverTime - TIME_AHEAD_MSEC) cl.extrapolatedSnapshot = true;
  }
  if (cl.newSnapshots) CL_AdjustTimeDelta();

  if (!clc.demo.playing) return;
  // A timedemo plays as fast as it can, in fixed steps.
  if (cl_timedemo && cl_timedemo->integer) {
    if (!clc.demo.timeDemoStart) clc.demo.timeDemoStart = Sys_Milliseconds();
    clc.demo.timeDemoFrames++;
    cl.serverTime = CL_SaturateInt((int64_t)clc.demo.timeDemoBaseTime +
                                   (int64_t)clc.demo.timeDemoFrames * TIMEDEMO_FRAME_MSEC);
  }
  while (cl.serverTime >= cl.snap.serverTime) {
    CL_ReadDemoMessage();
    if (cls.state != CONN_ACTIVE) {
      Cvar_Set("timescale", "1");
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// The map and its hunk size

void CL_CM_LoadMap(const char *mapPath) {
  // A local server has loaded the map already, and knows its hunk.
  if (Cvar_VariableIntegerValue("sv_running")) Cvar_Set("com_errorDiagnoseIP", "");
  else CL_ReadHunkUsage(mapPath);
  int checksum;
  CM_LoadMap(mapPath, true, &checksum);
}

void CL_ReadHunkUsage(const char *mapPath) {
  Com_SetExpectedHunkUsage(-1);
  char *text = nullptr;
  if (FS_ReadFile(HUNKUSAGE_FILE, (void **)&text) < 0 || !text) return;
  const char *p = text;
  for (;;) {
    char path[MAX_QPATH];
    Zu_strncpyz(path, COM_ParseSimple(&p), sizeof(path));
    if (!path[0]) break;
    const char *value = COM_ParseSimple(&p);
    if (!Zu_stricmp(path, mapPath) && value[0]) {
      Com_SetExpectedHunkUsage(atoi(value));
      break;
    }
  }
  FS_FreeFile(text);
}

void CL_WriteHunkUsage(void) {
  if (!cl.mapname[0]) return;
  const int usage = Cvar_VariableIntegerValue("com_hunkused") + Cvar_VariableIntegerValue("hunk_soundadjust");

  char *text = nullptr;
  int length = FS_ReadFile(HUNKUSAGE_FILE, (void **)&text);
  if (length >= 0 && text) {
    // Every other map's pair, one to a line: as long as the file at most.
    char *kept = (char *)Z_Malloc(length + 2);
    int keptLength = 0;
    bool unchanged = false;
    const char *p = text;
    for (;;) {
      char path[MAX_ZPATH];
      Zu_strncpyz(path, COM_ParseSimple(&p), sizeof(path));
      if (!path[0]) break;
      const char *value = COM_ParseSimple(&p);
      if (!value[0]) {
        // A line cut short (by a crash while writing) would otherwise stay for good.
        Com_Printf("^3Warning: ^7%s: \"%s\" has no value and is dropped\n", HUNKUSAGE_FILE, path);
        break;
      }
      if (!Zu_stricmp(path, cl.mapname)) {
        if (atoi(value) == usage) {
          unchanged = true;
          break;
        }
        continue;
      }
      keptLength += Com_sprintf(kept + keptLength, length + 2 - keptLength, "%s %s\n", path, value);
    }
    FS_FreeFile(text);
    if (unchanged) {
      Z_Free(kept);
      return;
    }
    fileHandle_t f = FS_FOpenFileWrite(HUNKUSAGE_FILE);
    if (!f) {
      Z_Free(kept);
      Com_Error(ERR_DROP, "cannot create %s", HUNKUSAGE_FILE);
    }
    int written = FS_Write(kept, keptLength, f);
    FS_FCloseFile(f);
    Z_Free(kept);
    if (written != keptLength) Com_Error(ERR_DROP, "cannot write to %s", HUNKUSAGE_FILE);
  }

  fileHandle_t f = FS_FOpenFileAppend(HUNKUSAGE_FILE);
  if (!f) Com_Error(ERR_DROP, "cannot write to %s, check disk full", HUNKUSAGE_FILE);
  char line[HUNKUSAGE_LINE_CHARS];
  int lineLength = Com_sprintf(line, sizeof(line), "%s %i\n", cl.mapname, usage);
  FS_Write(line, lineLength, f);
  FS_FCloseFile(f);
}

void CL_UpdateHunkUsage_f(void) { CL_WriteHunkUsage(); }

// ---------------------------------------------------------------------------
// Module commands, usercmd values and the binding team

void CL_SetUserCmdValue(int value, int value2, float sensitivityScale, int value3) {
  cl.cgameUserCmdValue = value;
  cl.cgameUserCmdValue2 = value2;
  cl.cgameSensitivity = sensitivityScale;
  cl.cgameUserCmdValue3 = value3;
}

static void CL_CgameCommandCompletion(char *args, int argNum) { Field_CompleteCGame(argNum); }

void CL_AddCgameCommand(const char *name) {
  Cmd_AddCommand(name, nullptr);
  Cmd_SetCompletion(name, CL_CgameCommandCompletion);
}

void CL_CompleteCGameCommand(void (*callback)(const char *candidate), int argNum) {
  if (!cgvm) return;
  cl_completionCallback = callback;
  VM_Call(cgvm, CG_COMPLETE_COMMAND, argNum);
  cl_completionCallback = nullptr;
}

void CL_CgameCompletionCandidate(const char *candidate) {
  if (cl_completionCallback) cl_completionCallback(candidate);
}

void CL_SetBindingTeam(int team) {
  if (!p_team) return;
  if (p_team->integer == team && (p_team->modificationCount > 0 || cl_bindingTeamSet)) return;
  cl_bindingTeamSet = true;
  Cvar_Set("p_team", va("%i", team));
  Key_SetBindTeam(team);
  // The profile's name becomes part of a command line: quoted, it stays one path.
  const char *path = va("profiles/%s/teamconfig.cfg", cl_profile ? cl_profile->string : "");
  Cbuf_AddText(va("exec -f %s\n", Cmd_QuoteString(path)));
}
