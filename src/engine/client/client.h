// Client: the entry points the engine core calls.
#ifndef CLIENT_CLIENT_H
#define CLIENT_CLIENT_H

#include "zu_shared.h"
#include "zu_net.h"

struct msg_t;

// Start, frame and stop.
void CL_Init(void);
void CL_Frame(int msec);
void CL_InitKeyCommands(void);
void CL_StartSubsystems(void);
// Milliseconds the renderer's front end and back end took in the last frame.
void CL_RendererMsec(int *frontEnd, int *backEnd);

// Events from the event loop.
void CL_KeyEvent(int key, int down, int time);
void CL_CharEvent(const char *text);
void CL_MouseEvent(int dx, int dy);
void CL_JoystickEvent(int axis, int value);
void CL_PacketEvent(netadr_t from, struct msg_t *msg);

// Input: the frame's input pump (before every Com_Frame) and "in_restart".
void IN_Frame(void);
void IN_RestartInput(void);

void CL_Shutdown(void);
void CL_Disconnect(int showMainMenu);
void CL_FlushMemory(void);
void CL_ConsolePrint(const char *text);
void CL_ShutdownCGame(void);
void CL_ShutdownUI(void);
void CIN_CloseAllVideos(void);
// A server starts a map: the local client gets ready to join it, then stops its
// level-dependent subsystems.
void CL_MapLoading(void);
void CL_ShutdownAll(void);
// Keeps the hunk size recorded for the map (path "maps/%s.bsp").
void CL_ReadHunkUsage(const char *mapPath);
// 1 when the archive (folder/base.pk3) came through a download redirect with a wrong
// checksum; it is noted, and the file system deletes the local copy.
int CL_NoteBadRedirectChecksum(const char *pakFile);

// Console commands: steps of the command execution chain and button handlers.
bool CL_CGameCommand(void);  // true when the cgame module handled the command
bool CL_UICommand(void);     // true when the ui module handled the command
void CL_ForwardCommandToServer(const char *line);
void CL_ButtonDown_f(int button);
void CL_ButtonUp_f(int button);

// Console completion: every key name, and the cgame module's completion of an
// argument of one of its commands; each candidate goes to the callback.
void CL_ForEachKeyName(void (*callback)(const char *name));
void CL_CompleteCGameCommand(void (*callback)(const char *candidate), int argNum);

// Key state and bindings, for the script commands and the configuration writer.
bool CL_KeyIsDown(int key);  // the client's key state for one key code
// Set by the binding commands; Com_WriteConfiguration clears it and rewrites
// "keybindings.cfg".
extern bool cl_bindingsModified;
void CL_WriteBindings(fileHandle_t f);  // "unbindall", then one line per bound key

#endif
