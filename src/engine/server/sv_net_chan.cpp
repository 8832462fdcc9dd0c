// The layer between a client's messages and its channel: every message is
// scrambled on the way out and unscrambled on the way in with a key both ends
// rebuild from the challenge, sequence numbers and the other side's last reliable
// command; whole messages wait here while the fragments of a large one go out; and
// a packet is taken only once its clear words show it belongs to the connection.
#include <cstring>

#include "common/common.h"
#include "common/memory.h"
#include "common/net_chan.h"
#include "server/server.h"
#include "zu_string.h"

// Xors out[i] with the key of byte start + i, stepping the key from that byte on.
static void SV_ScrambleRun(byte *out, int start, int count, int key, const char *text) {
  int t = 0;
  for (int i = 0; i < count; i++) {
    if (!text[t]) t = 0;
    unsigned char c = (unsigned char)text[t];
    if (c == '%' || c > 127) c = SV_SCRAMBLE_SUBSTITUTE;
    key = (key ^ (c << ((start + i) & 1))) & 0xff;
    out[i] ^= (byte)key;
    if (c) t++;  // an empty text stays on its terminator
  }
}

void SV_ScrambleBytes(byte *data, int start, int length, int key, const char *text) {
  // What each step folds into the key repeats with the text and with the byte's
  // parity: every `period` bytes, the text's length or twice an odd one (1 for
  // an empty text). So the keys repeat every two periods, and a message longer
  // than that takes them from one run of keys made once.
  static byte keys[4 * MAX_STRING_CHARS];
  int count = length - start;
  if (count <= 0) return;
  size_t textLength = strnlen(text, MAX_STRING_CHARS);
  int period = textLength == 0 ? 1 : (int)(textLength & 1 ? 2 * textLength : textLength);
  int run = 2 * period;
  if (text[textLength] || run > (int)sizeof(keys) || count <= run) {
    SV_ScrambleRun(data + start, start, count, key, text);
    return;
  }
  memset(keys, 0, (size_t)run);
  SV_ScrambleRun(keys, start, run, key, text);
  for (int done = 0; done < count; done += run) {
    int n = count - done < run ? count - done : run;
    byte *out = data + start + done;
    for (int i = 0; i < n; i++) out[i] ^= keys[i];
  }
}

static void SV_ScrambleOutgoing(const client_t *cl, msg_t *msg, const char *text) {
  if (msg->curSize < SV_ENCODE_START) return;
  int key = (cl->netchan.outgoingSequence ^ cl->challenge) & 0xff;
  SV_ScrambleBytes(msg->data, SV_ENCODE_START, msg->curSize, key, text);
}

// The three clear words behind the channel header.
typedef struct {
  int serverId;
  int messageAcknowledge;
  int reliableAcknowledge;
} clientMessageKey_t;

// Reads them without moving the reader; false when the message is too short.
static bool SV_PeekMessageKey(msg_t *msg, clientMessageKey_t *key) {
  int readCount = msg->readCount, bit = msg->bit;
  bool raw = msg->raw;
  MSG_SwitchToHuffman(msg);
  key->serverId = MSG_ReadLong(msg);
  key->messageAcknowledge = MSG_ReadLong(msg);
  key->reliableAcknowledge = MSG_ReadLong(msg);
  bool whole = msg->readCount <= msg->curSize;
  msg->readCount = readCount;
  msg->bit = bit;
  msg->raw = raw;
  return whole;
}

// Server ids a real client of this slot can send: those of the running map (up to
// its latest restart) and those of the maps of its last gamestates.
static bool SV_KnownServerId(const client_t *cl, int serverId) {
  return (serverId >= sv.restartedServerId && serverId <= sv.serverId) || serverId == cl->gamestateServerId ||
         serverId == cl->priorServerId;
}

// A real client's acknowledges only grow and never pass what the server sent, so
// a packet outside those windows cannot be one of its own.
static bool SV_ValidMessageKey(const client_t *cl, const clientMessageKey_t &key) {
  return SV_KnownServerId(cl, key.serverId) && key.messageAcknowledge >= cl->messageAcknowledge &&
         key.messageAcknowledge < cl->netchan.outgoingSequence &&
         key.reliableAcknowledge >= cl->reliableAcknowledge && key.reliableAcknowledge <= cl->reliableSequence;
}

bool SV_ProcessClientPacket(client_t *cl, msg_t *msg) {
  int incomingSequence = cl->netchan.incomingSequence;
  int dropped = cl->netchan.dropped;
  if (!Netchan_ProcessPacket(&cl->netchan, msg)) return false;

  clientMessageKey_t key;
  if (!SV_PeekMessageKey(msg, &key) || !SV_ValidMessageKey(cl, key)) {
    // A forged packet must not move the channel's sequence: the real client's
    // next packets would all count as old.
    cl->netchan.incomingSequence = incomingSequence;
    cl->netchan.dropped = dropped;
    return false;
  }

  int start = msg->readCount + SV_DECODE_START;
  int scrambleKey = (cl->challenge ^ key.serverId ^ key.messageAcknowledge) & 0xff;
  const char *text = cl->reliableCommands[key.reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  SV_ScrambleBytes(msg->data, start, msg->curSize, scrambleKey, text);
  return true;
}

// ---------------------------------------------------------------------------
// Sending

// The game's pending binary message rides behind the end op, byte-aligned and raw,
// when it fits; otherwise it waits for a later message.
static void SV_AppendBinaryMessage(client_t *cl, msg_t *msg) {
  if (!cl->binaryMessageLength) return;
  if (msg->curSize + cl->binaryMessageLength > msg->maxsize - MSG_GUARD_BYTES) {
    cl->binaryMessageOverflowed = true;
    return;
  }
  msg->raw = true;
  msg->bit = msg->curSize * 8;
  MSG_WriteData(msg, cl->binaryMessage, cl->binaryMessageLength);
  cl->binaryMessageLength = 0;
  cl->binaryMessageOverflowed = false;
}

int SV_NextMessageSequence(const client_t *cl) {
  if (!cl->netchan.unsentFragments) return cl->netchan.outgoingSequence;
  // The fragmented message keeps the current sequence; each one queued behind it
  // takes the next.
  int sequence = cl->netchan.outgoingSequence + 1;
  for (const netchan_buffer_t *queued = cl->netchan_start_queue; queued; queued = queued->next) sequence++;
  return sequence;
}

void SV_TransmitMessage(client_t *cl, msg_t *msg) {
  MSG_WriteByte(msg, SVO_EOF);
  SV_AppendBinaryMessage(cl, msg);

  if (cl->netchan.unsentFragments) {
    // It goes out after the fragments, scrambled then with the text of now.
    netchan_buffer_t *queued = (netchan_buffer_t *)Z_Malloc((int)sizeof(netchan_buffer_t));
    MSG_Copy(&queued->msg, queued->msgBuffer, (int)sizeof(queued->msgBuffer), msg);
    Zu_strncpyz(queued->lastClientCommandString, cl->lastClientCommandString,
                sizeof(queued->lastClientCommandString));
    queued->next = nullptr;
    *cl->netchan_end_queue = queued;
    cl->netchan_end_queue = &queued->next;
    Netchan_SendNextFragment(&cl->netchan);
    return;
  }
  SV_ScrambleOutgoing(cl, msg, cl->lastClientCommandString);
  Netchan_Transmit(&cl->netchan, msg->curSize, msg->data);
}

void SV_TransmitQueuedMessage(client_t *cl) {
  Netchan_SendNextFragment(&cl->netchan);
  while (!cl->netchan.unsentFragments && cl->netchan_start_queue) {
    netchan_buffer_t *queued = cl->netchan_start_queue;
    cl->netchan_start_queue = queued->next;
    if (!cl->netchan_start_queue) cl->netchan_end_queue = &cl->netchan_start_queue;
    SV_ScrambleOutgoing(cl, &queued->msg, queued->lastClientCommandString);
    Netchan_Transmit(&cl->netchan, queued->msg.curSize, queued->msg.data);
    Z_Free(queued);
  }
}

void SV_FreeFragmentQueue(client_t *cl) {
  netchan_buffer_t *next;
  for (netchan_buffer_t *queued = cl->netchan_start_queue; queued; queued = next) {
    next = queued->next;
    Z_Free(queued);
  }
  cl->netchan_start_queue = nullptr;
  cl->netchan_end_queue = &cl->netchan_start_queue;
}
