// Entry points of subsystems that are not built yet but that the core already
// calls. Each one leaves this file when its subsystem lands. None of them does
// any work: no server or client runs yet, so there is nothing to shut down.
#include "client/client.h"
#include "common/common.h"
#include "common/translate.h"

// No client runs, so there is nothing to prepare or stop for a map load.
void CL_MapLoading(void) {}
void CL_ShutdownAll(void) {}

// ---- Command execution chain (added with commands and cvars) ----
#include "common/cmd.h"
#include "common/cvar.h"

// ---- File system (added with the file system) ----

// Client: no download redirect has happened, so no archive is known to be bad.
int CL_NoteBadRedirectChecksum(const char *) { return 0; }


// ---- Program entry and frame loop (added with them) ----

// Client: the screen, which times the renderer's frames, is not built yet.
void CL_RendererMsec(int *frontEnd, int *backEnd) { *frontEnd = *backEnd = 0; }

// ---- Client records and module contracts (added with them) ----
#include "client/cl_local.h"
#include "common/files.h"
#include "common/util.h"

// ---- Sound (added with the sound front end and the software backend) ----

// Client: no OpenAL backend yet, so sound start-up takes the builtin one.
bool S_AL_Init(soundBackend_t *) { return false; }
// Client: until the restarts land, "snd_restart" restarts sound alone, or leaves
// the rest to "vid_restart" while a cgame runs.
void CL_Snd_Restart_f(void) {
  S_Shutdown();
  if (cls.cgameStarted) {
    S_Startup();
    CL_Vid_Restart_f();
    return;
  }
  CL_ShutdownUI();
  S_Startup();
  S_BeginRegistration();
  CL_StartUI();
}

// Components of the client not built yet (declared in client/cl_local.h): the
// screen draws only the cgame's view and the console, nothing is recorded.
// Operation 6 of a server message is read and dropped so the rest of the
// message stays in step.
void CL_Vid_Restart_f(void) {}
void CL_UIRestart_f(void) {}
void SCR_Init(void) {}
// No screen yet: a started renderer gets the active game's frame or the full-screen
// cinematic, with the console over it, and nothing else.
void SCR_UpdateScreen(void) {
  static bool drawing;  // the cgame may ask for a frame while drawing one
  if (!cls.rendererStarted || drawing) return;
  drawing = true;
  re.BeginFrame(0);
  if (cls.state == CONN_ACTIVE) CL_CGameRendering(0);
  if (cls.state == CONN_CINEMATIC) SCR_DrawCinematic();
  Con_DrawConsole();
  re.EndFrame(nullptr, nullptr);
  drawing = false;
}
void SCR_DebugGraph(float) {}
void CL_Record_f(void) {}
void CL_PlayDemo_f(void) {}
void CL_StopDemoRecord_f(void) {}
void CL_CloseDemoFile(void) {}
void CL_WriteDemoMessage(msg_t *, int) {}
void CL_StartAutoRecord(void) {}
void CL_DemoCompleter(char *, int) {}
void CL_ReadDemoMessage(void) {}
void CL_DemoName(char *buffer, int size) { Zu_strncpyz(buffer, "", size); }
// Until map changes land, the end of a level stops only its cgame.
void CL_FlushMemory(void) { CL_ShutdownCGame(); }
// Nothing is ever missing: the level loads at once.
void CL_InitDownloads(void) {
  cls.state = CONN_LOADING;
  CL_FlushMemory();
  cls.cgameStarted = true;
  CL_InitCGame();
  CL_QueueReliableCommand(va("cp %d %s", cl.serverId, FS_ReferencedPakPureChecksums()));
  for (int i = 0; i < 3; i++) CL_WriteClientMessage();
}
void CL_DownloadFrame(void) {}
void DL_StopSubsystem(void) {}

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
