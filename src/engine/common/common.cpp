// Start-up and frame loop of the engine: the common initialisation that brings
// every subsystem up in a fixed order, the frame with its frame-rate wait and time
// scaling, the idle watchdog of a dedicated server and the quit command.
#include "common/common.h"

#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/config.h"
#include "common/cvar.h"
#include "common/events.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/net.h"
#include "common/net_chan.h"
#include "common/script_cmds.h"
#include "common/translate.h"
#include "common/vm.h"
#include "platform/fpu.h"
#include "platform/sys.h"
#include "platform/sys_random.h"
#include "server/server.h"

// Start-up entries of the translation catalogues and of the console history.
void Trans_Startup(void);
void Com_LoadConsoleHistory(void);

bool com_fullyInitialized;
int com_frameStartTime;
int com_frameCount;

static int com_lastFrameTime;
static int com_watchdogStart;  // 0 while not armed
static bool com_watchdogWarned;

static cvar_t *com_dedicated;
static cvar_t *com_maxfps;
static cvar_t *com_timescale;
static cvar_t *com_fixedtime;
static cvar_t *com_showtrace;
static cvar_t *com_speeds;
static cvar_t *com_timedemo;
static cvar_t *com_watchdog;
static cvar_t *com_watchdogCmd;
static cvar_t *com_svRunning;
static cvar_t *com_unfocused;
static cvar_t *com_maxfpsUnfocused;
static cvar_t *com_minimized;
static cvar_t *com_maxfpsMinimized;
static cvar_t *com_recommendedSet;

// The cvars of the start-up table, created in this order once the scripts have run.
typedef struct {
  cvar_t **store;  // where the record is kept, or null
  const char *name;
  const char *value;
  int flags;
} comCvarDef_t;

static const comCvarDef_t com_cvarTable[] = {
    {&com_maxfps, "com_maxfps", "125", CVAR_ARCHIVE},
    {nullptr, "developer", "0", CVAR_TEMP},
    {nullptr, "logfile", "0", CVAR_TEMP},
    {&com_timescale, "timescale", "1", CVAR_CHEAT | CVAR_SYSTEMINFO},
    {&com_fixedtime, "fixedtime", "0", CVAR_CHEAT},
    {&com_showtrace, "com_showtrace", "0", CVAR_CHEAT},
    {nullptr, "com_dropsim", "0", CVAR_CHEAT},
    {nullptr, "viewlog", "0", CVAR_CHEAT},
    {&com_speeds, "com_speeds", "0", 0},
    {&com_timedemo, "timedemo", "0", CVAR_CHEAT},
    {&com_watchdog, "com_watchdog", "60", CVAR_ARCHIVE},
    {&com_watchdogCmd, "com_watchdog_cmd", "", CVAR_ARCHIVE},
    {nullptr, "cl_paused", "0", CVAR_ROM},
    {nullptr, "sv_paused", "0", CVAR_ROM},
    {&com_svRunning, "sv_running", "0", CVAR_ROM},
    {nullptr, "cl_running", "0", CVAR_ROM},
    {nullptr, "con_drawnotify", "0", CVAR_CHEAT},
    {nullptr, "com_consoleCommand", "", CVAR_ARCHIVE},
    {nullptr, "com_introplayed", "0", CVAR_ARCHIVE},
    {nullptr, "com_ansiColor", "0", CVAR_ARCHIVE},
    {nullptr, "com_logosPlaying", "0", CVAR_ROM},
    {&com_recommendedSet, "com_recommendedSet", "0", CVAR_ARCHIVE},
    {&com_unfocused, "com_unfocused", "0", CVAR_ROM},
    {&com_maxfpsUnfocused, "com_maxfpsUnfocused", "0", CVAR_ARCHIVE},
    {&com_minimized, "com_minimized", "0", CVAR_ROM},
    {&com_maxfpsMinimized, "com_maxfpsMinimized", "0", CVAR_ARCHIVE},
    {nullptr, "com_hunkused", "0", 0},
};

void Com_CreateCvars(void) {
  com_dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH);
  for (const comCvarDef_t &def : com_cvarTable) {
    cvar_t *var = Cvar_Get(def.name, def.value, def.flags);
    if (def.store) {
      *def.store = var;
    }
  }
}

// The 16-bit default of net_zuport, from the system's random source when it works.
static int Com_RandomPort(void) {
  byte bytes[4];
  if (!Sys_RandomBytes(bytes, sizeof(bytes))) {
    Com_Printf("Com_RandomBytes: using weak randomization\n");
    for (byte &b : bytes) {
      b = (byte)(rand() % 255);
    }
  }
  return bytes[0] | bytes[1] << 8;
}

void Com_Crash_f(void) { raise(SIGSEGV); }

// ---------------------------------------------------------------------------
// Start-up

void Com_Init(char *commandLine) {
  static jmp_buf initReturn;
  int pid = Sys_Pid();

  // The line as run holds the passwords given on it; the terminal and the log must not.
  char printable[MAX_CMDLINE_CHARS];
  Com_MaskCommandLine(commandLine, printable, sizeof(printable));
  Com_Printf("%s %s %s\n%s\n", Z_VERSION, SYS_ARCH, __DATE__, printable);

  if (setjmp(initReturn)) {
    Sys_Error("Error during initialization");
  }
  Com_SetErrorReturn(&initReturn);

  // rand() feeds the guard bytes, "random" and the fallback port: never the same run twice.
  {
    unsigned seed = 0;
    if (!Sys_RandomBytes((byte *)&seed, sizeof(seed))) seed = (unsigned)(pid ^ Sys_Milliseconds());
    srand(seed);
  }
  Com_ClearEvents();
  Com_InitSmallZoneMemory();
  Cvar_Init();
  Com_DetectSSE();
  Com_ParseCommandLine(commandLine);
  Cbuf_Init();
  Com_InitZoneMemory();
  Cmd_Init();
  Com_StartupVariable(nullptr);

  Cvar_Get("com_ignorecrash", "0", 0);
  Cvar_Get("com_crashed", "0", CVAR_TEMP);
  Cvar_Get("com_pid", va("%d", pid), CVAR_ROM);

  CL_InitKeyCommands();
  FS_InitFilesystem();
  Com_InitJournaling();

  Cbuf_AddText("exec default.cfg\n");
  if (!Com_SafeMode()) {
    Com_ExecProfileScripts();
  }
  Cbuf_AddText("set com_crashed 0\n");
  Cbuf_Execute();
  Com_StartupVariable(nullptr);

  com_dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH);
  Com_InitHunkMemory();
  Trans_Startup();

  // The scripts just run must not make "autogen.cfg" be rewritten at once.
  cvar_modifiedFlags &= ~CVAR_ARCHIVE;

  Com_CreateCvars();
  if (com_dedicated->integer && !Cvar_VariableIntegerValue("viewlog")) {
    Cvar_Set("viewlog", "1");
  }
  if (Cvar_VariableIntegerValue("developer")) {
    Cmd_AddCommand("error", Com_Error_f);
    Cmd_AddCommand("crash", Com_Crash_f);
    Cmd_AddCommand("freeze", Com_Freeze_f);
  }
  Cmd_AddCommand("quit", Com_Quit_f);
  Cmd_AddCommand("writeconfig", Com_WriteConfig_f);
  Cmd_AddCommand("writebindings", Com_WriteBindings_f);
  Cvar_Get("version", va("%s %s %s", Z_VERSION, SYS_ARCH, __DATE__), CVAR_ROM | CVAR_SERVERINFO);

  Sys_Init();
  Netchan_RegisterCvars(Com_RandomPort());
  VM_Startup();
  SV_Init();
  Com_LoadConsoleHistory();
  Com_CryptoInit();

  com_dedicated->modified = false;
  if (!com_dedicated->integer) {
    CL_Init();
  }

  com_frameStartTime = Com_Milliseconds();
  Com_AddStartupCommands();
  CL_StartSubsystems();

  if (!com_recommendedSet->integer && !Com_SafeMode()) {
    Com_SetRecommended();
  }
  Cvar_Set("com_recommendedSet", "1");

  Com_InitPipe();

  com_fullyInitialized = true;
  // Start-up's own return point dies with this call: until the first frame sets its
  // own, an error has nowhere to go back to and is fatal.
  Com_SetErrorReturn(nullptr);
  Com_Printf("--- Common Initialization Complete ---\n");
}

// ---------------------------------------------------------------------------
// Frame

int Com_MinFrameMsec(void) {
  if (com_timedemo->integer) {
    return 1;
  }
  if (com_dedicated->integer) {
    return SV_MsecToNextFrame();
  }
  if (com_minimized->integer && com_maxfpsMinimized->integer > 0) {
    return 1000 / com_maxfpsMinimized->integer;
  }
  if (com_unfocused->integer && com_maxfpsUnfocused->integer > 0) {
    return 1000 / com_maxfpsUnfocused->integer;
  }
  if (com_maxfps->integer > 0) {
    return 1000 / com_maxfps->integer;
  }
  return 1;
}

int Com_ModifyMsec(int msec) {
  int result;
  float scale = com_timescale->value;
  if (com_fixedtime->integer) {
    result = com_fixedtime->integer;
  } else if (scale != 0) {
    float scaled = (float)msec * scale;
    // Out of the int range (or not a number) the conversion itself would be undefined.
    if (!(scaled > -2147483648.0f)) {
      result = std::isnan(scaled) ? 0 : INT32_MIN;
    } else if (scaled >= 2147483648.0f) {
      result = INT32_MAX;
    } else {
      result = (int)scaled;
    }
  } else {
    result = msec;
  }
  if (result < 1 && scale != 0) {
    result = 1;
  }

  int limit;
  if (com_dedicated->integer) {
    limit = FRAME_MSEC_DEDICATED_MAX;
    if (result >= FRAME_HITCH_MIN && result <= FRAME_HITCH_MAX) {
      Com_Printf("Hitch warning: %i msec frame time\n", result);
    }
  } else {
    limit = com_svRunning->integer ? FRAME_MSEC_LISTEN_MAX : FRAME_MSEC_CLIENT_MAX;
  }
  return result < limit ? result : limit;
}

// Quits (or runs the configured command) when a dedicated server has run no map for
// com_watchdog seconds, with a warning shortly before.
static void Com_Watchdog(void) {
  if (!com_dedicated->integer || com_svRunning->integer || !com_watchdog->integer) {
    return;
  }
  int now = Sys_Milliseconds();
  int64_t idle = (int64_t)(now - com_watchdogStart);
  int64_t delay = (int64_t)com_watchdog->integer * 1000;
  if (!com_watchdogStart) {
    com_watchdogStart = now;
  } else if (!com_watchdogWarned && idle > delay - WATCHDOG_WARN_SECONDS * 1000) {
    Com_Log(LOG_WARN, Trans_Translate("watchdog will trigger in 4 seconds"));
    com_watchdogWarned = true;
  } else if (idle > delay) {
    Com_TPrintf("Idle server with no map — triggering watchdog\n");
    com_watchdogStart = 0;
    com_watchdogWarned = false;
    if (com_watchdogCmd->string[0]) {
      Cbuf_AddText(va("%s\n", com_watchdogCmd->string));
    } else {
      Cbuf_AddText("quit\n");
    }
  }
}

void Com_Frame(void) {
  static jmp_buf frameReturn;
  if (setjmp(frameReturn)) {
    Com_SetErrorReturn(nullptr);
    // The modules' calls the error cut short never return: a module the error
    // did not restart would otherwise keep their depth until it is refused.
    VM_AbandonCalls();
    return;  // the error has been handled; the next frame starts afresh
  }
  Com_SetErrorReturn(&frameReturn);

  Com_WriteConfiguration();

  int timeBeforeFirstEvents = com_speeds->integer ? Sys_Milliseconds() : 0;

  int minMsec = Com_MinFrameMsec();
  int now = Com_EventLoop();
  com_frameStartTime = now;
  if (com_lastFrameTime > now) {
    com_lastFrameTime = now;  // the clock went backwards
  }
  while (now - com_lastFrameTime < minMsec) {
    Sys_Sleep(minMsec - (now - com_lastFrameTime));
    Sys_CheckSignals();
    now = Com_EventLoop();
    com_frameStartTime = now;
  }

  Cbuf_Execute();

  int elapsed = com_frameStartTime - com_lastFrameTime;
  com_lastFrameTime = com_frameStartTime;
  int msec = Com_ModifyMsec(elapsed);

  int timeBeforeServer = com_speeds->integer ? Sys_Milliseconds() : 0;
  SV_Frame(msec);
  // Packets held back by cl_packetdelay or sv_packetdelay leave once their time has come.
  NET_FlushPacketQueue();

  if (com_dedicated->modified) {
    // A latched value equal to the one in force ("+set dedicated 1 +set dedicated 0")
    // changes nothing: the running client must not start a second time.
    int wasDedicated = com_dedicated->integer;
    com_dedicated = Cvar_Get("dedicated", "0", 0);  // applies the latched value
    com_dedicated->modified = false;
    if (com_dedicated->integer && !wasDedicated) {
      CL_Shutdown();
    } else if (!com_dedicated->integer && wasDedicated) {
      CL_Init();
    }
  }

  int timeBeforeEvents = 0, timeBeforeClient = 0, timeAfter = 0;
  if (com_dedicated->integer) {
    timeAfter = Sys_Milliseconds();
  } else {
    timeBeforeEvents = com_speeds->integer ? Sys_Milliseconds() : 0;
    Com_EventLoop();
    Cbuf_Execute();
    Cmd_DelayFrame();
    timeBeforeClient = com_speeds->integer ? Sys_Milliseconds() : 0;
    CL_Frame(msec);
    timeAfter = com_speeds->integer ? Sys_Milliseconds() : 0;
  }

  Com_Watchdog();

  if (com_speeds->integer) {
    int game = SV_GameFrameMsec();
    int frontEnd = 0, backEnd = 0;
    CL_RendererMsec(&frontEnd, &backEnd);
    Com_Printf("frame:%i all:%3i sv:%3i sev:%3i cev:%3i cl:%3i gm:%3i rf:%3i bk:%3i\n", com_frameCount,
               timeAfter - timeBeforeServer, timeBeforeEvents - timeBeforeServer - game,
               timeBeforeServer - timeBeforeFirstEvents, timeBeforeClient - timeBeforeEvents,
               timeAfter - timeBeforeClient - frontEnd - backEnd, game, frontEnd, backEnd);
  }

  if (com_showtrace->integer) {
    Com_Printf("%4i traces  (%ib %ip %it) %4i points\n", cm_stats.traces, cm_stats.brushTraces,
               cm_stats.patchTraces, cm_stats.soupTraces, cm_stats.points);
    memset(&cm_stats, 0, sizeof(cm_stats));
  }

  Com_ReadFromPipe();
  com_frameCount++;
  Com_SetErrorReturn(nullptr);
}

// ---------------------------------------------------------------------------
// Quit

void Com_Quit_f(void) {
  if (!Com_ErrorInProgress()) {
    char text[MAX_STRING_CHARS];
    Cmd_ArgsBuffer(text, sizeof(text));
    // Settings changed in the same frame as the quit are kept.
    Com_WriteConfiguration();
    SV_Shutdown(text[0] ? text : "Server quit\n");
    CL_ShutdownCGame();
    CL_Shutdown();
    Com_Shutdown(false);
    FS_Shutdown();
  }
  Sys_Quit();
}
