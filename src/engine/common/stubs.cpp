// Entry points of subsystems that are not built yet but that the core already
// calls. Each one leaves this file when its subsystem lands. None of them does
// any work: no server or client runs yet, so there is nothing to shut down.
#include "client/client.h"
#include "common/common.h"
#include "common/translate.h"

// Client: leaves with the client.
void CL_Shutdown(void) {}
void CL_Disconnect(int) {}
void CL_FlushMemory(void) {}
void CL_ConsolePrint(const char *) {}
void CL_ShutdownCGame(void) {}
void CL_ShutdownUI(void) {}
void CIN_CloseAllVideos(void) {}
// No client runs, so there is nothing to prepare or stop for a map load and no
// recorded hunk usage to read.
void CL_MapLoading(void) {}
void CL_ShutdownAll(void) {}
void CL_ReadHunkUsage(const char *) {}

// ---- Command execution chain (added with commands and cvars) ----
#include "common/cmd.h"
#include "common/cvar.h"

// Client: no cgame or ui module is loaded and there is no connection, so a command
// nobody handled is unknown.
bool CL_CGameCommand(void) { return false; }
bool CL_UICommand(void) { return false; }
void CL_ForwardCommandToServer(const char *) {
  const char *name = Cmd_Argv(0);
  if (name[0] == '-') {
    return;  // button releases are never worth a word
  }
  Com_Printf("Unknown command \"%s\"\n", name);
}
void CL_ButtonDown_f(int) {}
void CL_ButtonUp_f(int) {}
// No client: no key names to complete, no cgame module to ask.
void CL_ForEachKeyName(void (*)(const char *)) {}
void CL_CompleteCGameCommand(void (*)(const char *), int) {}

// ---- File system (added with the file system) ----

// Client: no download redirect has happened, so no archive is known to be bad.
int CL_NoteBadRedirectChecksum(const char *) { return 0; }

// ---- Script commands and configuration files (added with them) ----

// Client: no client runs, so no key is ever down and no binding exists or changes.
bool CL_KeyIsDown(int) { return false; }
bool cl_bindingsModified = false;
void CL_WriteBindings(fileHandle_t) {}

// ---- Program entry and frame loop (added with them) ----

// Client: not built yet. It says so when asked to start and never claims to run
// (cl_running stays 0); its frame, events and subsystems have nothing to act on.
void CL_Init(void) { Com_Printf("The client is not part of this build: running without it.\n"); }
void CL_Frame(int) {}
void CL_InitKeyCommands(void) {}
void CL_StartSubsystems(void) {}
void CL_RendererMsec(int *frontEnd, int *backEnd) { *frontEnd = *backEnd = 0; }
void CL_KeyEvent(int, int, int) {}
void CL_CharEvent(const char *) {}
void CL_MouseEvent(int, int) {}
void CL_JoystickEvent(int, int) {}
void CL_PacketEvent(netadr_t, struct msg_t *) {}
void IN_Frame(void) {}
void IN_RestartInput(void) {}

// ---- Client records and module contracts (added with them) ----
#include "client/cl_local.h"

// The modules and the renderer: none is loaded until their hosts land.
struct vm_s *cgvm;
struct vm_s *uivm;
refexport_t re;

// ---- Sound (added with the sound front end and the software backend) ----

// Client: no OpenAL backend yet, so sound start-up takes the builtin one.
bool S_AL_Init(soundBackend_t *) { return false; }
// Client: no AVI writer yet, so no recording ever runs.
bool CL_VideoRecording(void) { return false; }
int CL_VideoFrameRate(void) { return 0; }
