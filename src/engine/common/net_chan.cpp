// Network channel, loopback rings, delayed packets and the connectionless senders.
#include "common/net_chan.h"

#include <cstdio>
#include <cstring>

#include "common/common.h"
#include "common/cvar.h"
#include "common/huffman.h"
#include "common/memory.h"
#include "common/net.h"
#include "platform/sys.h"

// These stay null until Netchan_RegisterCvars has run. The helpers below test for that, so before
// it nothing is logged and client packets carry a zuport of 0.
static cvar_t *showpackets;
static cvar_t *showdrop;
static cvar_t *net_zuport;

static const char *const netSideNames[2] = {"client", "server"};

const char *Netchan_SideName(netSide_t side) {
  return side == NETSIDE_SERVER ? netSideNames[1] : netSideNames[0];
}

static bool Netchan_ShowPackets(void) { return showpackets && showpackets->integer; }
// Turning on showpackets also turns on the drop reports; showdrop alone gives the drop reports
// without the packet lines.
static bool Netchan_ShowDrop(void) { return (showdrop && showdrop->integer) || Netchan_ShowPackets(); }

void Netchan_RegisterCvars(int zuport) {
  showpackets = Cvar_Get("showpackets", "0", CVAR_TEMP);
  showdrop = Cvar_Get("showdrop", "0", CVAR_TEMP);
  // Cut to 16 bits because the packet header carries it as a short: 70000 becomes 4464.
  net_zuport = Cvar_Get("net_zuport", va("%i", zuport & 0xffff), CVAR_INIT);
}

// Wipes the whole channel, so a message half sent or half rebuilt in it is lost.
void Netchan_SetupChannel(netSide_t side, netchan_t *chan, netadr_t address, int zuport) {
  memset(chan, 0, sizeof(*chan));
  chan->side = side;
  chan->remoteAddress = address;
  chan->zuport = zuport;
  chan->incomingSequence = 0;
  // Starts at 1 because the receiver starts at incomingSequence 0 and refuses any sequence not
  // above that; a first packet numbered 0 would be dropped as out of order.
  chan->outgoingSequence = 1;
}

// The zuport as it is now, not as it was when the channel was set up.
static int Netchan_CurrentZuport(void) { return net_zuport ? net_zuport->integer & 0xffff : 0; }

// Sends one piece of the message that Netchan_Transmit left in unsentBuffer, or nothing when none
// is pending. The caller has to repeat the call until unsentFragments is 0. A message of 2 *
// FRAGMENT_SIZE + 10 bytes takes three pieces: two full ones and one of 10 bytes, all under the
// same sequence.
void Netchan_SendNextFragment(netchan_t *chan) {
  if (!chan->unsentFragments) {
    return;
  }
  byte buffer[MAX_PACKETLEN];
  msg_t send;
  MSG_InitRaw(&send, buffer, sizeof(buffer));
  // The flag shares the 32 bits of the sequence and the receiver masks it off, so the sequence
  // itself must never grow into that bit.
  MSG_WriteLong(&send, (int)((uint32_t)chan->outgoingSequence | FRAGMENT_BIT));
  if (chan->side == NETSIDE_CLIENT) {
    // Must match Netchan_ProcessPacket, which skips this short only on the server side; if the two
    // disagree, every later field is read two bytes off.
    MSG_WriteShort(&send, Netchan_CurrentZuport());
  }

  int fragmentLength = FRAGMENT_SIZE;
  if (chan->unsentFragmentStart + fragmentLength > chan->unsentLength) {
    // Gives 0 when the start has already reached unsentLength, which is how the empty closing
    // fragment comes about.
    fragmentLength = chan->unsentLength - chan->unsentFragmentStart;
  }
  MSG_WriteShort(&send, chan->unsentFragmentStart);
  MSG_WriteShort(&send, fragmentLength);
  MSG_WriteData(&send, chan->unsentBuffer + chan->unsentFragmentStart, fragmentLength);

  NET_SendPacket(chan->side, send.curSize, send.data, chan->remoteAddress);

  if (Netchan_ShowPackets()) {
    Com_Printf("%s send %4i : s=%i fragment=%i,%i\n", Netchan_SideName(chan->side), send.curSize,
               chan->outgoingSequence, chan->unsentFragmentStart, fragmentLength);
  }

  chan->unsentFragmentStart += fragmentLength;
  // A fragment shorter than FRAGMENT_SIZE tells the receiver the message is complete,
  // so a length that is a multiple of it ends with an empty fragment.
  if (chan->unsentFragmentStart == chan->unsentLength && fragmentLength != FRAGMENT_SIZE) {
    // The sequence moves on only after the last piece, since the receiver gathers fragments by
    // their common number.
    chan->outgoingSequence++;
    chan->unsentFragments = 0;
  }
}

// Sends a short message at once, or stores a long one and sends just its first fragment. Pending
// fragments must be sent out before the next call: a new long message overwrites unsentBuffer, and
// either kind would reuse the unfinished message's sequence.
void Netchan_Transmit(netchan_t *chan, int length, const byte *data) {
  if (length < 0 || length > MAX_MSGLEN) {
    Com_Error(ERR_DROP, "Netchan_Transmit: length = %i", length);
  }
  chan->unsentFragmentStart = 0;

  // A length of exactly FRAGMENT_SIZE is fragmented too, as one full piece and one empty one.
  if (length >= FRAGMENT_SIZE) {
    chan->unsentFragments = 1;
    chan->unsentLength = length;
    // Copied because the remaining pieces go out in later calls, when the caller's data may be
    // gone.
    memcpy(chan->unsentBuffer, data, (size_t)length);
    Netchan_SendNextFragment(chan);
    return;
  }

  byte buffer[MAX_PACKETLEN];
  msg_t send;
  MSG_InitRaw(&send, buffer, sizeof(buffer));
  MSG_WriteLong(&send, chan->outgoingSequence);
  chan->outgoingSequence++;
  if (chan->side == NETSIDE_CLIENT) {
    MSG_WriteShort(&send, Netchan_CurrentZuport());
  }
  MSG_WriteData(&send, data, length);

  NET_SendPacket(chan->side, send.curSize, send.data, chan->remoteAddress);

  if (Netchan_ShowPackets()) {
    Com_Printf("%s send %4i : s=%i ack=%i\n", Netchan_SideName(chan->side), send.curSize,
               chan->outgoingSequence - 1, chan->incomingSequence);
  }
}

// Gives true only when msg holds a complete message newer than the last one, with readCount at its
// payload. False covers truncated, old and misplaced packets, and also a good fragment with more
// to come. incomingSequence advances only on a complete message, so that the later fragments of
// one sequence still pass the order check.
bool Netchan_ProcessPacket(netchan_t *chan, msg_t *msg) {
  MSG_BeginReadingRaw(msg);
  int sequence = MSG_ReadLong(msg);
  if (chan->side == NETSIDE_SERVER) {
    MSG_ReadShort(msg);  // the zuport, already matched by the server
  }
  bool fragmented = ((uint32_t)sequence & FRAGMENT_BIT) != 0;
  int fragmentStart = 0;
  int fragmentLength = 0;
  if (fragmented) {
    sequence = (int)((uint32_t)sequence & ~FRAGMENT_BIT);
    fragmentStart = MSG_ReadShort(msg);
    fragmentLength = MSG_ReadShort(msg);
  }
  // A packet too short for its own header would otherwise pass as sequence -1.
  if (msg->readCount > msg->curSize) {
    if (Netchan_ShowDrop()) {
      Com_Printf("%s: truncated packet\n", NET_AddressToString(chan->remoteAddress));
    }
    return false;
  }

  if (Netchan_ShowPackets()) {
    if (fragmented) {
      Com_Printf("%s recv %4i : s=%i fragment=%i,%i\n", Netchan_SideName(chan->side), msg->curSize,
                 sequence, fragmentStart, fragmentLength);
    } else {
      Com_Printf("%s recv %4i : s=%i\n", Netchan_SideName(chan->side), msg->curSize, sequence);
    }
  }

  // Equality is refused as well, which discards a duplicate of the last completed message.
  if (sequence <= chan->incomingSequence) {
    if (Netchan_ShowDrop()) {
      Com_Printf("%s: Out-of-order packet %i at %i\n", NET_AddressToString(chan->remoteAddress),
                 sequence, chan->incomingSequence);
    }
    return false;
  }

  // With 7 received last, sequence 10 gives 2 dropped packets, 8 and 9.
  chan->dropped = sequence - (chan->incomingSequence + 1);
  if (chan->dropped > 0 && Netchan_ShowDrop()) {
    Com_Printf("%s: Dropped %i packets at %i\n", NET_AddressToString(chan->remoteAddress),
               chan->dropped, sequence);
  }

  if (!fragmented) {
    chan->incomingSequence = sequence;
    return true;
  }

  // A newer sequence abandons whatever was gathered of the previous message.
  if (sequence != chan->fragmentSequence) {
    chan->fragmentSequence = sequence;
    chan->fragmentLength = 0;
  }
  // Pieces are accepted strictly in order: the start must equal the bytes gathered so far. Nothing
  // here asks for a resend, so one lost piece loses the message, and a repeated piece is ignored.
  if (fragmentStart != chan->fragmentLength) {
    if (Netchan_ShowDrop()) {
      Com_Printf("%s: Dropped a message fragment\n", NET_AddressToString(chan->remoteAddress));
    }
    return false;
  }
  // The claimed length comes from the packet, so before the copy it must fit both the bytes really
  // received and the room left in fragmentBuffer.
  if (fragmentLength < 0 || fragmentLength > msg->curSize - msg->readCount ||
      chan->fragmentLength + fragmentLength > (int)sizeof(chan->fragmentBuffer)) {
    if (Netchan_ShowDrop()) {
      Com_Printf("%s: illegal fragment length\n", NET_AddressToString(chan->remoteAddress));
    }
    return false;
  }

  memcpy(chan->fragmentBuffer + chan->fragmentLength, msg->data + msg->readCount, (size_t)fragmentLength);
  chan->fragmentLength += fragmentLength;
  if (fragmentLength == FRAGMENT_SIZE) {
    return false;  // more follow
  }

  // The rebuilt message carries the 4 sequence bytes in front.
  if (chan->fragmentLength + 4 > msg->maxsize) {
    Com_Printf("%s: fragmentLength %i > msg->maxsize\n", NET_AddressToString(chan->remoteAddress),
               chan->fragmentLength);
    return false;
  }
  // Written low byte first and without the fragment flag: sequence 258 becomes the bytes 2, 1, 0,
  // 0.
  uint32_t s = (uint32_t)sequence;
  msg->data[0] = (byte)s;
  msg->data[1] = (byte)(s >> 8);
  msg->data[2] = (byte)(s >> 16);
  msg->data[3] = (byte)(s >> 24);
  memcpy(msg->data + 4, chan->fragmentBuffer, (size_t)chan->fragmentLength);
  msg->curSize = chan->fragmentLength + 4;
  msg->readCount = 4;
  // The same position as readCount 4, in bits, so that bit-mode reading also starts behind the
  // sequence.
  msg->bit = 32;
  chan->fragmentLength = 0;
  chan->incomingSequence = sequence;
  return true;
}

// ---------------------------------------------------------------------------
// Loopback

typedef struct {
  byte data[LOOPBACK_SLOT_SIZE];
  int length;
} loopmsg_t;

// get and send only grow; unsigned so that their difference survives wrapping.
typedef struct {
  loopmsg_t msgs[MAX_LOOPBACK];
  uint32_t get;
  uint32_t send;
} loopback_t;

// Indexed by the side that reads the ring: 0 for the client, 1 for the server.
static loopback_t loopbacks[2];

static int Netchan_SideIndex(netSide_t side) { return side == NETSIDE_SERVER ? 1 : 0; }

static void NET_SendLoopPacket(netSide_t side, int length, const void *data) {
  if (length < 0 || length > LOOPBACK_SLOT_SIZE) {
    Com_Printf("NET_SendLoopPacket: packet of %i bytes refused\n", length);
    return;
  }
  // The sender writes to the opposite side's ring; the client's index 0 turns into 1.
  loopback_t *loop = &loopbacks[Netchan_SideIndex(side) ^ 1];
  // A full ring is not refused: the oldest unread slot is overwritten, and NET_GetLoopPacket skips
  // what was lost.
  loopmsg_t *slot = &loop->msgs[loop->send % MAX_LOOPBACK];
  memcpy(slot->data, data, (size_t)length);
  slot->length = length;
  loop->send++;
}

int NET_GetLoopPacket(netSide_t side, netadr_t *from, msg_t *msg) {
  loopback_t *loop = &loopbacks[Netchan_SideIndex(side)];
  // With MAX_LOOPBACK + 3 packets unread, the three oldest are already overwritten, so get moves
  // forward by three.
  if (loop->send - loop->get > MAX_LOOPBACK) {
    loop->get = loop->send - MAX_LOOPBACK;
  }
  while (loop->get != loop->send) {
    loopmsg_t *slot = &loop->msgs[loop->get % MAX_LOOPBACK];
    // Advanced before the size check, so that an oversize packet is passed over and not met again.
    loop->get++;
    if (slot->length > msg->maxsize) {
      Com_Printf("NET_GetLoopPacket: oversize packet of %i bytes dropped\n", slot->length);
      continue;
    }
    memcpy(msg->data, slot->data, (size_t)slot->length);
    msg->curSize = slot->length;
    msg->readCount = 0;
    msg->bit = 0;
    memset(from, 0, sizeof(*from));
    from->type = NETADR_LOOPBACK;
    return 1;
  }
  return 0;
}

void NET_ClearLoopback(void) { memset(loopbacks, 0, sizeof(loopbacks)); }

// ---------------------------------------------------------------------------
// Delayed packets

typedef struct packetQueue_s {
  struct packetQueue_s *next;
  int length;
  byte *data;
  netadr_t to;
  int release;  // Sys_Milliseconds at which it goes out
} packetQueue_t;

// Kept in the order of queueing, which need not be the order of release, since the delay can
// differ from packet to packet.
static packetQueue_t *packetQueue;

void NET_QueueDelayedPacket(netSide_t side, int length, const void *data, netadr_t to, int delay) {
  if (length < 0) {
    return;
  }
  if (delay > MAX_PACKET_DELAY) {
    delay = MAX_PACKET_DELAY;
  }
  float timescale = Cvar_VariableValue("timescale");
  // Written as a negation so that a NaN is caught too; it also keeps the division below away from
  // 0.
  if (!(timescale > 0.0f)) {
    timescale = 1.0f;  // a stopped or reversed clock must not hold packets for ever
  }

  packetQueue_t *entry = (packetQueue_t *)Z_Malloc((int)sizeof(packetQueue_t) + length);
  // The payload lies right behind the entry in the same block, so a single Z_Free releases both.
  entry->data = (byte *)(entry + 1);
  memcpy(entry->data, data, (size_t)length);
  entry->length = length;
  entry->to = to;
  // The delay is in game time: 100 ms wait 50 real ms at timescale 2 and 200 at 0.5.
  entry->release = Sys_Milliseconds() + (int)((float)delay / timescale);
  entry->next = nullptr;

  packetQueue_t **tail = &packetQueue;
  while (*tail) {
    tail = &(*tail)->next;
  }
  *tail = entry;
}

// Sends whatever is due and walks the whole list, because a later entry may be due before an
// earlier one. Delayed packets leave only through this call, so it has to run regularly.
void NET_FlushPacketQueue(void) {
  int now = Sys_Milliseconds();
  packetQueue_t **link = &packetQueue;
  while (*link) {
    packetQueue_t *entry = *link;
    if (entry->release - now > 0) {
      link = &entry->next;
      continue;
    }
    *link = entry->next;
    // The entry is already unlinked but must live until the send returns, as it contains the
    // payload.
    Sys_SendPacket(entry->length, entry->data, entry->to);
    Z_Free(entry);
  }
}

// Discards the waiting packets without sending them.
void NET_ClearPacketQueue(void) {
  while (packetQueue) {
    packetQueue_t *next = packetQueue->next;
    Z_Free(packetQueue);
    packetQueue = next;
  }
}

// ---------------------------------------------------------------------------
// Sending

static bool NET_IsConnectionless(int length, const void *data) {
  static const byte marker[CONNECTIONLESS_MARKER] = {0xff, 0xff, 0xff, 0xff};
  // The length test comes first so that memcmp does not read past a shorter packet.
  return length >= CONNECTIONLESS_MARKER && !memcmp(data, marker, CONNECTIONLESS_MARKER);
}

// Packets to bots and bad addresses vanish silently, and loopback packets go straight to the ring,
// never delayed. The rest are queued or sent according to the side's delay cvar, read anew for
// each packet; once it falls to 0, new packets can overtake those still queued.
void NET_SendPacket(netSide_t side, int length, const void *data, netadr_t to) {
  if (Netchan_ShowPackets() && NET_IsConnectionless(length, data)) {
    Com_Printf("send packet %4i\n", length);
  }
  if (to.type == NETADR_BOT || to.type == NETADR_BAD) {
    return;
  }
  if (to.type == NETADR_LOOPBACK) {
    NET_SendLoopPacket(side, length, data);
    return;
  }
  int delay = Cvar_VariableIntegerValue(side == NETSIDE_CLIENT ? "cl_packetdelay" : "sv_packetdelay");
  if (delay > 0) {
    NET_QueueDelayedPacket(side, length, data, to, delay);
  } else {
    Sys_SendPacket(length, data, to);
  }
}

void NET_ConnectionlessPrint(netSide_t side, netadr_t to, const char *fmt, ...) {
  // One byte more than a datagram holds, for the NUL vsnprintf always writes.
  static char buffer[MAX_MSGLEN + 1];
  memset(buffer, 0xff, CONNECTIONLESS_MARKER);
  va_list args;
  va_start(args, fmt);
  int length = vsnprintf(buffer + CONNECTIONLESS_MARKER, sizeof(buffer) - CONNECTIONLESS_MARKER, fmt, args);
  va_end(args);
  if (length < 0) {
    length = 0;
  }
  // vsnprintf returns the length the full text would have had, so a cut text must be clamped here
  // or the send would read beyond the buffer. The NUL is not sent.
  if (length > MAX_MSGLEN - CONNECTIONLESS_MARKER) {
    length = MAX_MSGLEN - CONNECTIONLESS_MARKER;
  }
  NET_SendPacket(side, length + CONNECTIONLESS_MARKER, buffer, to);
}

void NET_ConnectionlessData(netSide_t side, netadr_t to, const byte *data, int length) {
  static byte buffer[CONNECTIONLESS_DATA_SIZE];
  if (length < 0 || length > CONNECTIONLESS_DATA_SIZE - CONNECTIONLESS_MARKER) {
    Com_Printf("NET_ConnectionlessData: %i bytes do not fit\n", length);
    return;
  }
  memset(buffer, 0xff, CONNECTIONLESS_MARKER);
  memcpy(buffer + CONNECTIONLESS_MARKER, data, (size_t)length);
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  // Set by hand because the bytes were copied straight into the buffer and not through the
  // MSG_Write calls.
  msg.curSize = length + CONNECTIONLESS_MARKER;
  if (!Huffman_CompressMessage(&msg, CONNECTIONLESS_PLAIN)) {
    Com_Printf("NET_ConnectionlessData: %i bytes do not compress into the buffer\n", length);
    return;
  }
  // Uses msg.curSize and not length, since compression changes the size.
  NET_SendPacket(side, msg.curSize, msg.data, to);
}
