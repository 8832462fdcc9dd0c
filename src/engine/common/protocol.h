// Numbers of the client message that the client writes and the server reads: its
// operations and the limits of what one message carries.
#ifndef COMMON_PROTOCOL_H
#define COMMON_PROTOCOL_H

#define MAX_PACKET_USERCMDS 32  // usercmds in one client message
#define MAX_VOIP_PACKET 1024    // bytes of one voice block

// Operations of the client message, in the order a message carries them: client
// commands, one voice block, the usercmds, the end.
#define CLO_MOVE 2           // a count and that many usercmds
#define CLO_MOVE_NODELTA 3   // the same; the last snapshot is no delta base
#define CLO_CLIENTCOMMAND 4  // a sequence and a command text
#define CLO_EOF 5            // added by the client's channel layer
#define CLO_VOIP 6           // one voice block

#endif
