// Server: lifecycle and frame.
#ifndef SERVER_SERVER_H
#define SERVER_SERVER_H

#include "zu_shared.h"
#include "zu_net.h"

struct msg_t;

// Start-up: the server's cvars and commands.
void SV_Init(void);
// Runs the game frames that msec of elapsed time make due.
void SV_Frame(int msec);
// Milliseconds until the next game frame; a dedicated process waits that long.
int SV_MsecToNextFrame(void);
// Milliseconds the last SV_Frame spent in the game module (com_speeds).
int SV_GameFrameMsec(void);
// One datagram for the running server.
void SV_PacketEvent(netadr_t from, struct msg_t *msg);

// Shuts a running server down, sending the final message to its clients.
void SV_Shutdown(const char *finalMessage);

// Unloads the game module (GAME_SHUTDOWN, then the module is freed).
void SV_ShutdownGameModule(void);

// The execution chain's game step: true when the game module handled the command.
bool SV_GameCommand(void);

#endif
