// Sending: every client whose time has come gets one message, with the reliable
// commands it has not acknowledged and, once it is in the world, a snapshot; the
// client's rate and snapshot interval decide when it is served next.
//
// The snapshot written here carries the player state and an empty entity list,
// always in full: the entities a client may see and the delta against the frame it
// acknowledged come with the area tree.
#include <cstring>

#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/translate.h"
#include "server/server.h"

void SV_WritePendingServerCommands(client_t *cl, msg_t *msg) {
  for (int i = cl->reliableAcknowledge + 1; i <= cl->reliableSequence; i++) {
    MSG_WriteByte(msg, SVO_SERVERCOMMAND);
    MSG_WriteLong(msg, i);
    MSG_WriteString(msg, cl->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
  }
  cl->reliableSent = cl->reliableSequence;
}

int SV_RateMsec(int length, const client_t *cl) {
  if (length > RATE_MAX_LENGTH) length = RATE_MAX_LENGTH;
  if (sv_maxRate->integer && sv_maxRate->integer < 1000) Cvar_Set("sv_maxRate", "1000");
  int rate = cl->rate;
  int cap = cl->downloadName[0] ? sv_dlMaxRate->integer : sv_maxRate->integer;
  if (cap > 0 && cap < rate) rate = cap;
  if (rate < 1) rate = 1;
  return (length + RATE_PACKET_OVERHEAD) * 1000 / rate;
}

void SV_SendMessageToClient(msg_t *msg, client_t *cl) {
  clientSnapshot_t *frame = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
  frame->messageSize = msg->curSize;
  frame->messageSent = svs.time;
  frame->messageAcked = -1;

  SV_TransmitMessage(cl, msg);

  netadr_t address = cl->netchan.remoteAddress;
  if (address.type == NETADR_LOOPBACK || (sv_lanForceRate->integer && NET_IsLanAddress(address))) {
    cl->nextSnapshotTime = svs.time - 1;
    return;
  }
  bool downloading = cl->downloadName[0] != '\0';
  int rateMsec = SV_RateMsec(msg->curSize, cl);
  int wait;
  if (downloading || rateMsec >= cl->snapshotMsec) {
    cl->rateDelayed = true;
    wait = rateMsec;
  } else {
    cl->rateDelayed = false;
    wait = cl->snapshotMsec;
  }
  if (cl->state != CS_ACTIVE && !downloading && wait < PENDING_MESSAGE_MSEC) wait = PENDING_MESSAGE_MSEC;
  cl->nextSnapshotTime = svs.time + wait;
}

// ---------------------------------------------------------------------------
// Snapshots

static void SV_BuildClientSnapshot(client_t *cl) {
  sv.snapshotCounter++;
  clientSnapshot_t *frame = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
  memset(frame->areabits, 0, sizeof(frame->areabits));
  frame->areabytes = 0;
  frame->num_entities = 0;
  frame->first_entity = svs.nextSnapshotEntities;
  if (!cl->gentity || cl->state == CS_ZOMBIE) return;

  frame->ps = *SV_GameClientNum((int)(cl - svs.clients));
  if (frame->ps.clientNum < 0 || frame->ps.clientNum >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
  }
}

static void SV_WriteClientSnapshot(client_t *cl, msg_t *msg) {
  const clientSnapshot_t *frame = &cl->frames[cl->netchan.outgoingSequence & PACKET_MASK];
  int flags = svs.snapFlagServerBit;
  if (cl->rateDelayed) flags |= SNAPFLAG_RATE_DELAYED;
  if (cl->state != CS_ACTIVE) flags |= SNAPFLAG_NOT_ACTIVE;

  MSG_WriteByte(msg, SVO_SNAPSHOT);
  MSG_WriteLong(msg, svs.time);
  MSG_WriteByte(msg, 0);  // not delta-coded
  MSG_WriteByte(msg, flags);
  MSG_WriteByte(msg, frame->areabytes);
  MSG_WriteData(msg, frame->areabits, frame->areabytes);
  MSG_WriteDeltaPlayerState(msg, nullptr, &frame->ps);
  MSG_WriteBits(msg, ENTITYNUM_NONE, GENTITYNUM_BITS);  // end of the entity list
  for (int i = 0; i < sv_padPackets->integer && i < MAX_MSGLEN; i++) MSG_WriteByte(msg, SVO_NOP);
}

// ---------------------------------------------------------------------------
// Messages

// A message that does not fit is never sent cut: the client goes.
static bool SV_CheckOverflow(client_t *cl, msg_t *msg, bool inWorld) {
  if (!msg->overflowed) return false;
  if (inWorld) {
    Com_Logf(LOG_WARN, "msg overflowed for %s", cl->name);
  } else {
    Com_TPrintf("WARNING: msg overflowed for %s\n", cl->name);
  }
  MSG_Clear(msg);
  SV_DropClient(cl, "Msg overflowed");
  return true;
}

static void SV_BeginClientMessage(client_t *cl, msg_t *msg, byte *buffer, int size) {
  MSG_Init(msg, buffer, size);
  msg->allowOverflow = true;
  MSG_WriteLong(msg, cl->lastClientCommand);
  SV_WritePendingServerCommands(cl, msg);
}

// A client still loading: its reliable commands, no snapshot.
static void SV_SendPendingMessage(client_t *cl) {
  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  SV_BeginClientMessage(cl, &msg, buffer, sizeof(buffer));
  SV_WriteDownloadToClient(cl, &msg);
  if (SV_CheckOverflow(cl, &msg, false)) return;
  SV_SendMessageToClient(&msg, cl);
}

static void SV_SendSnapshotMessage(client_t *cl) {
  if (cl->state == CS_CONNECTED || cl->state == CS_PRIMED) {
    SV_SendPendingMessage(cl);
    return;
  }
  SV_BuildClientSnapshot(cl);
  if (SV_IsBot(cl)) return;

  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  SV_BeginClientMessage(cl, &msg, buffer, sizeof(buffer));
  SV_WriteClientSnapshot(cl, &msg);
  SV_WriteDownloadToClient(cl, &msg);
  SV_WriteVoipToClient(cl, &msg);
  if (SV_CheckOverflow(cl, &msg, true)) return;
  SV_SendMessageToClient(&msg, cl);
}

void SV_SendClientMessageNow(client_t *cl) { SV_SendSnapshotMessage(cl); }

void SV_SendDueSnapshots(void) {
  SV_UpdateConfigstrings();
  for (int i = 0; i < svs.clientCount; i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE || SV_IsBot(cl)) continue;
    if (svs.time < cl->nextSnapshotTime) continue;
    if (cl->netchan.unsentFragments) {
      cl->nextSnapshotTime =
          svs.time + SV_RateMsec(cl->netchan.unsentLength - cl->netchan.unsentFragmentStart, cl);
      SV_TransmitQueuedMessage(cl);
      continue;
    }
    SV_SendSnapshotMessage(cl);
  }
}
