// The client message: once a client frame a new usercmd, and, when the packet rate
// allows, a message with the acknowledgements, the reliable commands the server has
// not confirmed, a waiting voice block and the latest usercmds.
#ifndef CLIENT_CL_SEND_H
#define CLIENT_CL_SEND_H

#include "zu_net.h"

// Room a message keeps for its usercmds, the voice block and the end op while
// reliable commands go in: the commands that would eat into it wait.
#define CLIENT_MESSAGE_RESERVE 4096

void CL_SendCommands(void);
// Whether a message may go out now.
bool CL_PacketDue(void);
void CL_WriteClientMessage(void);
// The test of a local server that lifts the packet rate; null restores
// NET_IsLanAddress (loopback counts as local).
void CL_SetLanAddressTest(int (*isLan)(netadr_t address));

#endif
