// Entry points of subsystems that are not built yet but that the core already
// calls. Each one leaves this file when its subsystem lands. None of them does
// any work: no server or client runs yet, so there is nothing to shut down.
#include "client/client.h"
#include "common/common.h"
#include "common/translate.h"

// Client: leaves with the client.
void CL_FlushMemory(void) {}
void CL_ShutdownCGame(void) {}
void CL_ShutdownUI(void) {}
// No client runs, so there is nothing to prepare or stop for a map load and no
// recorded hunk usage to read.
void CL_MapLoading(void) {}
void CL_ShutdownAll(void) {}
void CL_ReadHunkUsage(const char *) {}

// ---- Command execution chain (added with commands and cvars) ----
#include "common/cmd.h"
#include "common/cvar.h"

// Client: no cgame or ui module is loaded.
bool CL_CGameCommand(void) { return false; }
bool CL_UICommand(void) { return false; }
// No cgame module to ask.
void CL_CompleteCGameCommand(void (*)(const char *), int) {}

// ---- File system (added with the file system) ----

// Client: no download redirect has happened, so no archive is known to be bad.
int CL_NoteBadRedirectChecksum(const char *) { return 0; }


// ---- Program entry and frame loop (added with them) ----

// Client: no renderer yet; it has nothing to act on.
void CL_RendererMsec(int *frontEnd, int *backEnd) { *frontEnd = *backEnd = 0; }

// ---- Client records and module contracts (added with them) ----
#include "client/cl_local.h"
#include "common/files.h"
#include "common/vm.h"

// The modules and the renderer: none is loaded until their hosts land.
struct vm_s *cgvm;
struct vm_s *uivm;
refexport_t re;

// ---- Sound (added with the sound front end and the software backend) ----

// Client: no OpenAL backend yet, so sound start-up takes the builtin one.
bool S_AL_Init(soundBackend_t *) { return false; }
// Client: until the renderer and the modules start with the subsystems, only
// sound does; and "snd_restart" has no cgame to restart.
void CL_StartSubsystems(void) {
  if (!cl_running || !cl_running->integer) {
    return;
  }
  if (!cls.soundStarted) {
    cls.soundStarted = true;
    S_Startup();
  }
  if (!cls.soundRegistered) {
    cls.soundRegistered = true;
    S_BeginRegistration();
  }
}
void CL_Snd_Restart_f(void) {
  S_Shutdown();
  CL_ShutdownUI();
  S_Startup();
  S_BeginRegistration();
  CL_StartUI();
}

// Components of the client not built yet (declared in client/cl_local.h). The
// client runs headless: nothing is drawn, played, captured or recorded and no
// module runs. Operations 6 and 10 of a server message are read and dropped so the
// rest of the message stays in step.
void CL_SetBindingTeam(int) {}
// Told of console text: the whole of it until the cgame host exists.
void CL_CGameConsoleText(void) {
  if (cgvm) VM_Call(cgvm, CG_CONSOLE_TEXT);
}
void CL_UpdateHunkUsage_f(void) {}
void CL_StartUI(void) {}
void CL_ShutdownRenderer(void) {}
void CL_Vid_Restart_f(void) {}
void CL_UIRestart_f(void) {}
void SCR_Init(void) {}
void SCR_UpdateScreen(void) {}
void SCR_DebugGraph(float) {}
void CL_Record_f(void) {}
void CL_PlayDemo_f(void) {}
void CL_StopDemoRecord_f(void) {}
void CL_CloseDemoFile(void) {}
void CL_WriteDemoMessage(msg_t *, int) {}
void CL_StartAutoRecord(void) {}
void CL_DemoCompleter(char *, int) {}
void CL_DownloadFrame(void) {}
void DL_StopSubsystem(void) {}
void CL_LocalServers_f(void) {}
void CL_GlobalServers_f(void) {}
void CL_Ping_f(void) {}
void CL_ServerStatus_f(void) {}
void CL_RequestMotd(void) {}
void CL_ServerInfoPacket(netadr_t, msg_t *) {}
void CL_ServerStatusResponse(netadr_t, msg_t *) {}
void CL_MotdPacket(netadr_t) {}
void CL_ServersResponsePacket(const netadr_t *, msg_t *, bool) {}
void CL_CaptureVoip(void) {}
void CL_StopVoip(void) {}
void CL_WavRecord_f(void) {}
void CL_WavStopRecord_f(void) {}
void CL_Video_f(void) {}
void CL_StopVideo_f(void) {}
void CL_OpenedPK3List_f(void) {}
void CL_ReferencedPK3List_f(void) {}
void CL_Cache_StartGather_f(void) {}
void CL_Cache_UsedFile_f(void) {}
void CL_Cache_SetIndex_f(void) {}
void CL_Cache_MapChange_f(void) {}
void CL_Cache_EndGather_f(void) {}
void CL_SetRecommended_f(void) {}
void CL_OpenClientLog(void) {}
void CL_WriteClientLog(const char *) {}
void CL_LogConsoleLine(const char *) {}
void CL_CloseClientLog(void) {}

void CL_ParseDownload(msg_t *msg) {
  int block = MSG_ReadShort(msg);
  if (block == -1) {  // a redirect: URL, size, flags
    MSG_ReadString(msg);
    MSG_ReadLong(msg);
    MSG_ReadLong(msg);
    return;
  }
  if (block == 0 && MSG_ReadLong(msg) < 0) {  // a refusal: its text, no chunk
    MSG_ReadString(msg);
    return;
  }
  int size = MSG_ReadShort(msg);
  if (size < 0 || size > MAX_MSGLEN) Com_Error(ERR_DROP, "CL_ParseDownload: Invalid size %d for download chunk.", size);
  static byte chunk[MAX_MSGLEN];
  MSG_ReadData(msg, chunk, size);
}

void CL_ParseVoip(msg_t *msg) {
  int sender = MSG_ReadShort(msg);
  int generation = MSG_ReadByte(msg);
  int sequence = MSG_ReadLong(msg);
  int frames = MSG_ReadByte(msg);
  int size = MSG_ReadShort(msg);
  MSG_ReadBits(msg, 2);  // flags
  if (sender < 0 || generation < 0 || sequence < 0 || frames < 0 || size < 0) return;
  static byte data[MAX_VOIP_PACKET];
  for (int left = size; left > 0; left -= MAX_VOIP_PACKET) {
    MSG_ReadData(msg, data, left < MAX_VOIP_PACKET ? left : MAX_VOIP_PACKET);
  }
}

// ---- Cinematics (added with them) ----
#include "common/cvar.h"
#include "platform/sys.h"

// Renderer loading: the clock it hands the renderer, which the cinematics run on.
int CL_ScaledMilliseconds(void) { return (int)(Sys_Milliseconds() * Cvar_VariableValue("timescale")); }

// Until the cgame host and the downloads land, their module-free steps: nothing is
// ever missing, so a gamestate loads the level at once and leaves the client primed;
// the first snapshot of an active server makes it active, and from then on the
// server-time estimate is real time plus the offset taken then, never falling.
void CL_InitCGame(void) {
  cls.cgameStarted = true;
  cls.state = CONN_PRIMED;
}

void CL_InitDownloads(void) {
  cls.state = CONN_LOADING;
  CL_InitCGame();
  CL_QueueReliableCommand(va("cp %d %s", cl.serverId, FS_ReferencedPakPureChecksums()));
  for (int i = 0; i < 3; i++) CL_WriteClientMessage();
}

void CL_SetCGameTime(void) {
  if (cls.state == CONN_PRIMED && cl.newSnapshots) {
    cl.newSnapshots = false;
    if (!(cl.snap.snapFlags & 2)) {  // 2: the server has not made the client active yet
      cls.state = CONN_ACTIVE;
      cl.serverTimeDelta = cl.snap.serverTime - cls.realtime;
      cl.oldServerTime = cl.snap.serverTime;
    }
  }
  if (cls.state != CONN_ACTIVE) return;
  int estimate = cls.realtime + cl.serverTimeDelta;
  cl.serverTime = estimate > cl.oldServerTime ? estimate : cl.oldServerTime;
  cl.oldServerTime = cl.serverTime;
}
