// Network channel and loopback. A channel is one end of a client-server
// connection: it numbers the messages it sends, notices lost and out-of-order
// ones, and splits large messages into fragments and joins them again. It neither
// acknowledges nor resends; reliability is built above it. This component also
// holds the sending front (loopback rings, the delayed-packet queue, the sockets)
// and the connectionless senders.
#ifndef COMMON_NET_CHAN_H
#define COMMON_NET_CHAN_H

#include "zu_shared.h"
#include "zu_net.h"
#include "common/msg.h"

// Limits.
#define MAX_PACKETLEN 1400       // the largest datagram the channel builds
#define FRAGMENT_SIZE 1300       // messages this long or longer go in fragments
#define FRAGMENT_BIT (1u << 31)  // set in the sequence of a fragment
#define NETCHAN_MAX_HEADER 10    // sequence, zuport, fragment start and length
#define CONNECTIONLESS_MARKER 4  // four 0xFF bytes in front of connectionless data
#define MAX_LOOPBACK 16          // slots of each loopback ring
// A slot holds a whole message, so local rcon and status replies arrive uncut.
#define LOOPBACK_SLOT_SIZE (MAX_MSGLEN + NETCHAN_MAX_HEADER)
#define MAX_PACKET_DELAY 999     // ms; larger packet delays are capped
#define CONNECTIONLESS_DATA_SIZE 65536  // work buffer of NET_ConnectionlessData
#define CONNECTIONLESS_PLAIN 12  // marker and the first 8 data bytes stay uncompressed

// Which end of a connection; also picks the loopback ring and the delay cvar.
typedef enum { NETSIDE_CLIENT = 0, NETSIDE_SERVER = 1 } netSide_t;

// Older spellings, still used by the event loop.
typedef netSide_t netsrc_t;
#define NS_CLIENT NETSIDE_CLIENT
#define NS_SERVER NETSIDE_SERVER

typedef struct {
  netSide_t side;
  int32_t dropped;  // messages lost just before the last accepted one
  netadr_t remoteAddress;
  int32_t zuport;  // the client's port number as agreed at connection
  int32_t incomingSequence;  // sequence of the last accepted message
  int32_t outgoingSequence;  // sequence of the next message to send
  // Reassembly of a fragmented incoming message.
  int32_t fragmentSequence;
  int32_t fragmentLength;
  byte fragmentBuffer[MAX_MSGLEN];
  // A fragmented outgoing message still being sent.
  qbool32_t unsentFragments;
  int32_t unsentFragmentStart;
  int32_t unsentLength;
  byte unsentBuffer[MAX_MSGLEN];
} netchan_t;

// "client" or "server".
const char *Netchan_SideName(netSide_t side);

// Creates showpackets, showdrop and net_zuport (default: zuport & 0xffff).
void Netchan_RegisterCvars(int zuport);
// Clears the whole record, then sets side, address and zuport.
void Netchan_SetupChannel(netSide_t side, netchan_t *chan, netadr_t address, int zuport);
// Sends a message, whole or as its first fragment. Above MAX_MSGLEN: drop error.
void Netchan_Transmit(netchan_t *chan, int length, const byte *data);
// Sends the next fragment; callers call it once a frame while unsentFragments is set.
void Netchan_SendNextFragment(netchan_t *chan);
// Accepts a received packet (not a connectionless one): true when msg now holds a
// whole message, read position after its header. A reassembled message is rebuilt
// in msg's buffer as the 4 sequence bytes and the message.
bool Netchan_ProcessPacket(netchan_t *chan, msg_t *msg);

// Sends one datagram: nothing to bots and bad addresses, the other side's ring for
// the loopback address, else the delay queue or the sockets.
void NET_SendPacket(netSide_t side, int length, const void *data, netadr_t to);
// The next loopback packet waiting for side: 1 with msg filled (curSize its length,
// readCount 0) and from the loopback address, else 0. More than MAX_LOOPBACK
// waiting lose the oldest; a packet longer than msg->maxsize is dropped.
int NET_GetLoopPacket(netSide_t side, netadr_t *from, msg_t *msg);
// Four 0xFF bytes and the formatted text, cut to MAX_MSGLEN bytes in all.
void NET_ConnectionlessPrint(netSide_t side, netadr_t to, const char *fmt, ...) ZU_PRINTF(3, 4);
// Four 0xFF bytes and data; the data after its first 8 bytes is compressed.
void NET_ConnectionlessData(netSide_t side, netadr_t to, const byte *data, int length);

// Delayed packets: NET_SendPacket queues a packet when the side's packet-delay
// cvar is above 0; NET_FlushPacketQueue sends every packet whose time has come, in
// queue order. The frame loop calls it once a frame.
void NET_QueueDelayedPacket(netSide_t side, int length, const void *data, netadr_t to, int delay);
void NET_FlushPacketQueue(void);
// Frees every queued packet unsent.
void NET_ClearPacketQueue(void);
// Empties both loopback rings.
void NET_ClearLoopback(void);

#endif
