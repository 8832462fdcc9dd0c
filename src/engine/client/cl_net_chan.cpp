// The layer between the client's messages and its channel: every sequenced
// message is scrambled on the way out and unscrambled on the way in with a running
// one-byte key. Both ends rebuild the key from the challenge, from clear words of
// the message itself and from a command text both hold, so nothing is stored.
#include "client/cl_local.h"
#include "common/common.h"
#include "common/net_chan.h"

void CL_ScrambleBytes(byte *data, int start, int length, int key, const char *text) {
  int t = 0;
  for (int p = start; p < length; p++) {
    if (!text[t]) t = 0;
    unsigned char c = (unsigned char)text[t];
    if (c == '%' || c > 127) c = SCRAMBLE_SUBSTITUTE;
    key = (key ^ (c << (p & 1))) & 0xff;
    data[p] ^= (byte)key;
    // An empty text stays on its terminator, as the server's does: stepping past
    // it would run on into whatever a longer text left in the slot.
    if (c) t++;
  }
}

void CL_ScrambleOutgoing(msg_t *msg) {
  if (msg->curSize <= CL_ENCODE_START) return;
  // The first three words the writer puts in every client message: server id,
  // server message acknowledge, server command acknowledge.
  int readCount = msg->readCount, bit = msg->bit;
  bool raw = msg->raw;
  msg->readCount = 0;
  msg->bit = 0;
  msg->raw = false;
  int serverId = MSG_ReadLong(msg);
  int messageAcknowledge = MSG_ReadLong(msg);
  int commandAcknowledge = MSG_ReadLong(msg);
  msg->readCount = readCount;
  msg->bit = bit;
  msg->raw = raw;

  int key = (clc.challenge ^ serverId ^ messageAcknowledge) & 0xff;
  const char *text = clc.serverCommands[commandAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  CL_ScrambleBytes(msg->data, CL_ENCODE_START, msg->curSize, key, text);
}

void CL_UnscrambleIncoming(msg_t *msg) {
  int readCount = msg->readCount, bit = msg->bit;
  bool raw = msg->raw;
  msg->raw = false;
  int reliableAcknowledge = MSG_ReadLong(msg);
  msg->readCount = readCount;
  msg->bit = bit;
  msg->raw = raw;

  // The first byte of the packet is the low byte of its sequence.
  int key = (clc.challenge ^ msg->data[0]) & 0xff;
  const char *text = clc.reliableCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  CL_ScrambleBytes(msg->data, readCount + CL_DECODE_START, msg->curSize, key, text);
}

void CL_TransmitMessage(netchan_t *chan, msg_t *msg) {
  MSG_WriteByte(msg, CLO_EOF);
  CL_ScrambleOutgoing(msg);
  Netchan_Transmit(chan, msg->curSize, msg->data);
}

void CL_SendNextFragment(netchan_t *chan) { Netchan_SendNextFragment(chan); }

bool CL_ProcessChannelPacket(netchan_t *chan, msg_t *msg) {
  if (!Netchan_ProcessPacket(chan, msg)) return false;
  CL_UnscrambleIncoming(msg);
  return true;
}
