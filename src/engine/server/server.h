// Server: lifecycle and frame.
#ifndef SERVER_SERVER_H
#define SERVER_SERVER_H

#include "zu_shared.h"

// Shuts a running server down, sending the final message to its clients.
void SV_Shutdown(const char *finalMessage);

// Unloads the game module (GAME_SHUTDOWN, then the module is freed).
void SV_ShutdownGameModule(void);

// The execution chain's game step: true when the game module handled the command.
bool SV_GameCommand(void);

#endif
