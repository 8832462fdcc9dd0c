// Map changes and restarts: the client keeps its renderer library, sound and
// modules across connections, tears the level-dependent part of them down before a
// level loads or on a restart command, and starts them again. Each start step runs
// only while its flag is clear and sets it, so the start may be asked for any
// number of times (at engine start, after a map change, after "vid_restart").
#include <cstring>

#include "client/cl_local.h"
#include "collision/cm_public.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/net.h"
#include "common/util.h"
#include "platform/sys.h"
#include "zu_string.h"

#define LOCAL_SERVER_NAME "localhost"
#define LONG_AGO_MSEC (-9999)  // a last-sent time that makes the next client message due

// The pak flags a module's file opens set: they are found again by the new ones.
#define FS_MODULE_REFERENCES 6

static bool CL_Running(void) { return cl_running && cl_running->integer; }

static void CL_ReleaseConsoleFont(void) {
  if (re.UnregisterFont) re.UnregisterFont(nullptr);
  // The record points into the renderer: the console draws on the sheet until a
  // renderer start registers the font again.
  memset(&cls.consoleFont, 0, sizeof(cls.consoleFont));
  cls.useLegacyConsoleFont = true;
}

static void CL_ClearStartedFlags(void) {
  cls.rendererStarted = false;
  cls.uiStarted = false;
  cls.cgameStarted = false;
  cls.cgameStartupDone = false;
  cls.soundRegistered = false;
}

// The hunk holds the level: all of it goes without a local server; with one, the
// server's part below the mark stays.
static void CL_ClearHunk(void) {
  if (!Cvar_VariableIntegerValue("sv_running")) {
    Hunk_Clear();
    CM_ClearMap();
  } else {
    Hunk_ClearToMark();
  }
}

void CL_ShutdownAll(void) {
  S_DisableSounds();
  DL_StopSubsystem();
  CL_ShutdownCGame();
  CL_ShutdownUI();
  if (re.Shutdown) re.Shutdown(0);  // the window and the library stay
  if (re.Slot53 && cls.pureSettingChanged) {
    cls.pureSettingChanged = false;
    if (CL_Running() && cls.rendererStarted) re.Slot53();
  }
  CL_ClearStartedFlags();
  if (clc.demo.recording) CL_StopDemoRecord_f();
  if (clc.wav.recording) CL_WavStopRecord_f();
  CL_ReleaseConsoleFont();
}

void CL_FlushMemory(void) {
  // Without a client (a dedicated server) the hunk and the collision map are the
  // server's, which clears them itself when it starts a map.
  if (!CL_Running()) return;
  CL_ShutdownAll();
  CL_ClearHunk();
  CL_StartSubsystems();
}

void CL_StartSubsystems(void) {
  if (!CL_Running()) return;
  CL_StartRenderer();
  if (!cls.soundStarted) {
    cls.soundStarted = true;
    S_Startup();
  }
  if (!cls.soundRegistered) {
    cls.soundRegistered = true;
    S_BeginRegistration();
  }
  if (!cls.cgameStartupDone && !cls.cgameStarted) {
    cls.cgameStartupDone = true;
    CL_RunCGameStartup();
  }
  if (!cls.uiStarted) {
    cls.uiStarted = true;
    CL_StartUI();
  }
}

void CL_MapLoading(void) {
  if (!CL_Running()) return;
  Con_Close();
  cls.keyCatchers = 0;

  // Already on the local server: the connection stays and the new level's
  // gamestate comes over it.
  if (cls.state >= CONN_CONNECTED && !Zu_stricmp(cls.servername, LOCAL_SERVER_NAME)) {
    cls.state = CONN_CONNECTED;
    cls.updateInfoString[0] = '\0';
    clc.serverMessage[0] = '\0';
    memset(&cl.gameState, 0, sizeof(cl.gameState));
    clc.lastPacketSentTime = LONG_AGO_MSEC;
    SCR_UpdateScreen();
    return;
  }

  Cvar_Set("sv_nextmap", "");
  CL_Disconnect(1);
  Zu_strncpyz(cls.servername, LOCAL_SERVER_NAME, sizeof(cls.servername));
  cls.state = CONN_CHALLENGING;
  cls.keyCatchers = 0;
  SCR_UpdateScreen();
  clc.connectTime = CONNECT_NOW;
  NET_ParseAddress(cls.servername, &clc.serverAddress, NETADR_UNSPEC);
  CL_CheckForResend();
}

// ---------------------------------------------------------------------------
// Restart commands

void CL_Vid_Restart_f(void) {
  if (CL_VideoRecording()) {
    Cvar_Set("cl_avidemo", "0");
    CL_CloseAVI();
  }

  Com_SetExpectedHunkUsage(-1);  // the new renderer's share is not known
  S_StopAllSounds();
  CL_ShutdownUI();
  CL_ShutdownCGame();
  CL_ReleaseConsoleFont();
  CL_ShutdownRenderer();

  CL_QueueReliableCommand("vdr");
  FS_ClearPakReferences(FS_MODULE_REFERENCES);
  FS_RestartIfChanged(clc.checksumFeed);
  S_BeginRegistration();

  Cvar_Set("cl_paused", "0");
  CL_ClearStartedFlags();
  CL_ClearHunk();
  CL_StartSubsystems();

  if (cl_profile->modified) {
    CL_LoadRSAKeys();
    cl_profile->modified = false;
  }
  Sys_InRestart_f();

  if (cls.state > CONN_CONNECTED && cls.state != CONN_CINEMATIC) {
    cls.cgameStarted = true;
    CL_InitCGame();
    CL_QueueReliableCommand(va("cp %d %s", cl.serverId, FS_ReferencedPakPureChecksums()));
  }
}

void CL_Snd_Restart_f(void) {
  S_Shutdown();
  if (cls.cgameStarted) {
    // The cgame holds sound handles: everything starts again.
    S_Startup();
    CL_Vid_Restart_f();
    return;
  }
  CL_ShutdownUI();
  S_Startup();
  S_BeginRegistration();
  CL_StartUI();
}

void CL_UIRestart_f(void) {
  CL_ShutdownUI();
  CL_StartUI();
}
