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

#endif
