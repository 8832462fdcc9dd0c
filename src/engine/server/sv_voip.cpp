// Voice: a player's voice packets are relayed by the server to the other players in
// the world who take voice. Each listener holds its own bounded queue of copies,
// marked when the listener is one of the speaker's chosen recipients; the queue goes
// out with the listener's next messages.
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/msg.h"
#include "server/server.h"

#define VOIP_SPATIAL 1     // flags: heard at the speaker's place in the world
#define VOIP_DIRECT 2      // flags: this listener is one of the chosen recipients
#define VOIP_FLAG_BITS 2   // flag bits a relayed packet carries
#define VOIP_RECIPIENT_BYTES 8

void SV_FreeVoipQueue(client_t *cl) {
  for (int i = 0; i < cl->queuedVoipPackets; i++) {
    voipServerPacket_t *&packet = cl->voipPacket[(cl->queuedVoipIndex + i) % VOIP_QUEUE_LENGTH];
    Z_Free(packet);
    packet = nullptr;
  }
  cl->queuedVoipPackets = 0;
}

void SV_Voip_f(client_t *cl) {
  const char *word = Cmd_Argv(1);
  bool ignore = !strcmp(word, "ignore");
  if (ignore || !strcmp(word, "unignore")) {
    const char *who = Cmd_Argv(2);
    if (who[0] < '0' || who[0] > '9') return;
    long n = strtol(who, nullptr, 10);
    if (n >= MAX_CLIENTS) return;
    cl->ignoreVoipFromClient[n] = ignore;
  } else if (!strcmp(word, "muteall")) {
    cl->muteAllVoip = true;
  } else if (!strcmp(word, "unmuteall")) {
    cl->muteAllVoip = false;
  }
}

// Reads and throws away length bytes, at most a packet's worth at a time.
static void SV_SkipVoipData(msg_t *msg, int length) {
  byte discard[MAX_VOIP_PACKET];
  while (length > 0 && msg->readCount <= msg->curSize) {
    int n = length < (int)sizeof(discard) ? length : (int)sizeof(discard);
    MSG_ReadData(msg, discard, n);
    length -= n;
  }
}

void SV_UserVoip(client_t *cl, msg_t *msg) {
  int generation = MSG_ReadByte(msg);
  int sequence = MSG_ReadLong(msg);
  int frames = MSG_ReadByte(msg);
  uint64_t recipients = 0;  // bit n: client n
  for (int i = 0; i < VOIP_RECIPIENT_BYTES; i++) recipients |= (uint64_t)(MSG_ReadByte(msg) & 0xff) << (8 * i);
  int flags = MSG_ReadByte(msg);
  int length = MSG_ReadBits(msg, 16);  // unsigned: a "negative" length is a long one
  if (msg->readCount > msg->curSize) return;
  if (length > MAX_VOIP_PACKET) {
    SV_SkipVoipData(msg, length);
    return;
  }
  byte data[MAX_VOIP_PACKET];
  MSG_ReadData(msg, data, length);
  if (msg->readCount > msg->curSize) return;  // cut short: nothing of it is relayed

  if (!sv_voip->integer || !cl->hasVoip || cl->downloadName[0]) return;
  int sender = (int)(cl - svs.clients);
  for (int i = 0; i < svs.clientCount; i++) {
    client_t *listener = &svs.clients[i];
    // A bot is sent no messages, so a queue of its own would only fill up.
    if (listener == cl || listener->state != CS_ACTIVE || SV_IsBot(listener)) continue;
    if (!listener->hasVoip || listener->muteAllVoip || listener->ignoreVoipFromClient[sender]) continue;
    int packetFlags = (flags & VOIP_SPATIAL) | ((recipients >> i) & 1 ? VOIP_DIRECT : 0);
    if (!packetFlags) continue;
    if (listener->queuedVoipPackets >= VOIP_QUEUE_LENGTH) {
      Com_TPrintf("Too many VoIP packets queued for client #%d\n", i);
      continue;
    }
    voipServerPacket_t *packet = (voipServerPacket_t *)Z_Malloc(sizeof(voipServerPacket_t));
    packet->generation = generation;
    packet->sequence = sequence;
    packet->frames = frames;
    packet->len = length;
    packet->sender = sender;
    packet->flags = packetFlags;
    memcpy(packet->data, data, (size_t)length);
    listener->voipPacket[(listener->queuedVoipIndex + listener->queuedVoipPackets) % VOIP_QUEUE_LENGTH] = packet;
    listener->queuedVoipPackets++;
  }
}

void SV_WriteVoipToClient(client_t *cl, msg_t *msg) {
  // While it downloads, a listener's queue is emptied without sending.
  bool downloading = cl->downloadName[0] != '\0';
  int written = 0;
  while (cl->queuedVoipPackets > 0) {
    int slot = cl->queuedVoipIndex;
    voipServerPacket_t *packet = cl->voipPacket[slot];
    if (!downloading) {
      // Voice takes at most about half of what room is left; the rest waits.
      written += packet->len;
      if (written > (msg->maxsize - msg->curSize) / 2) return;
      MSG_WriteByte(msg, SVO_VOIP);
      MSG_WriteShort(msg, packet->sender);
      MSG_WriteByte(msg, packet->generation);
      MSG_WriteLong(msg, packet->sequence);
      MSG_WriteByte(msg, packet->frames);
      MSG_WriteShort(msg, packet->len);
      MSG_WriteBits(msg, packet->flags, VOIP_FLAG_BITS);
      MSG_WriteData(msg, packet->data, packet->len);
    }
    Z_Free(packet);
    cl->voipPacket[slot] = nullptr;
    cl->queuedVoipIndex = (cl->queuedVoipIndex + 1) % VOIP_QUEUE_LENGTH;
    cl->queuedVoipPackets--;
  }
}
