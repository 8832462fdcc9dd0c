// Client: the entry points the engine core calls.
#ifndef CLIENT_CLIENT_H
#define CLIENT_CLIENT_H

#include "zu_shared.h"

void CL_Shutdown(void);
void CL_Disconnect(int showMainMenu);
void CL_FlushMemory(void);
void CL_ConsolePrint(const char *text);
void CL_ShutdownCGame(void);
void CL_ShutdownUI(void);
void CIN_CloseAllVideos(void);
// 1 when the archive (folder/base.pk3) came through a download redirect with a wrong
// checksum; it is noted, and the file system deletes the local copy.
int CL_NoteBadRedirectChecksum(const char *pakFile);

// Console commands: steps of the command execution chain and button handlers.
bool CL_CGameCommand(void);  // true when the cgame module handled the command
bool CL_UICommand(void);     // true when the ui module handled the command
void CL_ForwardCommandToServer(const char *line);
void CL_ButtonDown_f(int button);
void CL_ButtonUp_f(int button);

// Key state and bindings, for the script commands and the configuration writer.
bool CL_KeyIsDown(int key);  // the client's key state for one key code
// Set by the binding commands; Com_WriteConfiguration clears it and rewrites
// "keybindings.cfg".
extern bool cl_bindingsModified;
void CL_WriteBindings(fileHandle_t f);  // "unbindall", then one line per bound key

#endif
