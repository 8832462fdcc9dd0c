// The client message and its rate. Each message carries the server id and both
// acknowledgements, every reliable command the server has not confirmed (as many
// as leave room for the rest), a waiting voice block, and the latest usercmds,
// repeated from cl_packetdup earlier messages so that a lost packet loses none.
#include <cstring>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/huffman.h"
#include "common/net.h"
#include "common/net_chan.h"
#include "zu_string.h"

#define DOWNLOAD_PACKET_MSEC 50    // between messages while a download runs
#define LOADING_PACKET_MSEC 1000   // between messages before the level is loaded
#define MIN_MAXPACKETS 15
#define MAX_MAXPACKETS 125
#define MAX_PACKETDUP 5

static int (*cl_isLanAddress)(netadr_t) = NET_IsLanAddress;

void CL_SetLanAddressTest(int (*isLan)(netadr_t)) { cl_isLanAddress = isLan ? isLan : NET_IsLanAddress; }

// The cvar's integer kept in min..max; a value outside is written back.
static int CL_ClampCvar(cvar_t *var, int min, int max) {
  if (var->integer < min) Cvar_Set(var->name, va("%i", min));
  if (var->integer > max) Cvar_Set(var->name, va("%i", max));
  return var->integer;
}

bool CL_PacketDue(void) {
  if (clc.demo.playing || cls.state == CONN_CINEMATIC) return false;
  int sinceLast = cls.realtime - clc.lastPacketSentTime;
  if (cls.downloadTempName[0]) {
    if (sinceLast < DOWNLOAD_PACKET_MSEC) return false;
  } else if (cls.state != CONN_ACTIVE && cls.state != CONN_PRIMED && sinceLast < LOADING_PACKET_MSEC) {
    return false;
  }
  if (cl_isLanAddress(clc.serverAddress)) return true;

  int maxpackets = CL_ClampCvar(cl_maxpackets, MIN_MAXPACKETS, MAX_MAXPACKETS);
  const outPacket_t *last = &cl.outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK];
  return cls.realtime - last->p_realtime >= 1000 / maxpackets;
}

// Bits the message's code gives these bytes.
static int64_t CL_CodedBits(const void *data, int length) {
  const huffCode_t *code = MSG_HuffmanCode();
  int64_t bits = 0;
  for (int i = 0; i < length; i++) bits += code->length[((const byte *)data)[i]];
  return bits;
}

// Bytes the message may fill. Over the in-process loopback every fragment takes a
// slot of the ring, and a message in more fragments than the ring holds would lose
// its first ones.
static int CL_MessageRoom(const msg_t *msg) {
  int room = msg->maxsize - MSG_GUARD_BYTES;
  if (NET_IsLoopbackAddress(clc.netchan.remoteAddress) && room > (MAX_LOOPBACK - 1) * FRAGMENT_SIZE) {
    room = (MAX_LOOPBACK - 1) * FRAGMENT_SIZE;
  }
  return room;
}

// Whether the command still leaves the message its reserve.
static bool CL_CommandFits(const msg_t *msg, int room, int sequence, const char *text) {
  byte head[5] = {CLO_CLIENTCOMMAND, (byte)sequence, (byte)(sequence >> 8), (byte)(sequence >> 16),
                  (byte)(sequence >> 24)};
  int64_t bits = msg->bit + CL_CodedBits(head, 5) + CL_CodedBits(text, (int)strlen(text) + 1);
  return bits / 8 + 1 + CLIENT_MESSAGE_RESERVE <= room;
}

static void CL_WriteReliableCommands(msg_t *msg) {
  int room = CL_MessageRoom(msg);
  for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++) {
    const char *text = clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)];
    // In order: once one waits for room, so do all after it.
    if (!CL_CommandFits(msg, room, i, text)) break;
    MSG_WriteByte(msg, CLO_CLIENTCOMMAND);
    MSG_WriteLong(msg, i);
    MSG_WriteString(msg, text);
  }
}

// The waiting voice block, for the players it targets; dropped after the message
// in any case.
static void CL_WriteVoip(msg_t *msg) {
  clientVoip_t *v = &clc.voip;
  if (v->outgoingFrames <= 0) return;
  bool targeted = (v->flags & 1) != 0;
  for (byte b : v->targets) targeted |= b != 0;
  int size = v->outgoingDataSize;
  if (size < 0) size = 0;
  if (size > MAX_VOIP_PACKET) size = MAX_VOIP_PACKET;
  if (targeted) {
    MSG_WriteByte(msg, CLO_VOIP);
    MSG_WriteByte(msg, v->outgoingGeneration);
    MSG_WriteLong(msg, v->outgoingSequence);
    MSG_WriteByte(msg, v->outgoingFrames);
    MSG_WriteData(msg, v->targets, sizeof(v->targets));
    MSG_WriteByte(msg, v->flags);
    MSG_WriteShort(msg, size);
    MSG_WriteData(msg, v->outgoingData, size);

    // The demo keeps its own voice as the server would have relayed it.
    if (clc.demo.recording && !clc.demo.waiting) {
      static byte buffer[MAX_MSGLEN];
      msg_t fake;
      MSG_Init(&fake, buffer, sizeof(buffer));
      MSG_WriteLong(&fake, clc.reliableAcknowledge);
      MSG_WriteByte(&fake, svc_voip);
      MSG_WriteShort(&fake, clc.clientNum);
      MSG_WriteByte(&fake, v->outgoingGeneration);
      MSG_WriteLong(&fake, v->outgoingSequence);
      MSG_WriteByte(&fake, v->outgoingFrames);
      MSG_WriteShort(&fake, size);
      MSG_WriteBits(&fake, v->flags, 2);
      MSG_WriteData(&fake, v->outgoingData, size);
      MSG_WriteByte(&fake, svc_EOF);
      CL_WriteDemoRecord(&fake, 0);
    }
    v->outgoingSequence += v->outgoingFrames;
  }
  v->outgoingFrames = 0;
  v->outgoingDataSize = 0;
}

// The latest usercmds, each a delta of the one before under the key both ends
// derive: the checksum feed, the last server message and the text of the last
// server command received.
static int CL_WriteUsercmds(msg_t *msg) {
  int dup = CL_ClampCvar(cl_packetdup, 0, MAX_PACKETDUP);
  int oldPacket = (clc.netchan.outgoingSequence - 1 - dup) & PACKET_MASK;
  int count = cl.cmdNumber - cl.outPackets[oldPacket].p_cmdNumber;
  if (count > MAX_PACKET_USERCMDS) {
    count = MAX_PACKET_USERCMDS;
    Com_Printf("MAX_PACKET_USERCMDS\n");
  }
  if (count < 1) return 0;

  if (cl_showSend->integer) Com_Printf("(%i)", count);
  bool noDelta = cl_nodelta->integer || !cl.snap.valid || clc.demo.waiting ||
                 clc.serverMessageSequence != cl.snap.messageNum;
  MSG_WriteByte(msg, noDelta ? CLO_MOVE_NODELTA : CLO_MOVE);
  MSG_WriteByte(msg, count);
  const char *lastCommand = clc.serverCommands[clc.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)];
  int key = clc.checksumFeed ^ clc.serverMessageSequence ^ Com_StringHash(lastCommand, 32);
  static const usercmd_t nullcmd = {};
  const usercmd_t *from = &nullcmd;
  for (int n = cl.cmdNumber - count + 1; n <= cl.cmdNumber; n++) {
    const usercmd_t *to = &cl.cmds[n & CMD_MASK];
    MSG_WriteDeltaUsercmd(msg, key, from, to);
    from = to;
  }
  return count;
}

void CL_WriteClientMessage(void) {
  if (clc.demo.playing || cls.state == CONN_CINEMATIC) return;

  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, cl.serverId);
  MSG_WriteLong(&msg, clc.serverMessageSequence);
  MSG_WriteLong(&msg, clc.serverCommandSequence);
  CL_WriteReliableCommands(&msg);
  CL_WriteVoip(&msg);
  int count = CL_WriteUsercmds(&msg);

  outPacket_t *packet = &cl.outPackets[clc.netchan.outgoingSequence & PACKET_MASK];
  packet->p_cmdNumber = cl.cmdNumber;
  packet->p_serverTime = count ? cl.cmds[cl.cmdNumber & CMD_MASK].serverTime : 0;
  packet->p_realtime = cls.realtime;
  clc.lastPacketSentTime = cls.realtime;
  if (cl_showSend->integer) Com_Printf("%i ", msg.curSize);

  // A cut message would lose its usercmds and end op, and the server would
  // never confirm the commands it carried.
  if (msg.overflowed) Com_Error(ERR_DROP, "CL_WriteClientMessage: message overflowed");
  CL_TransmitMessage(&clc.netchan, &msg);
  while (clc.netchan.unsentFragments) {
    if (cl_showSend->integer) Com_Printf("WARNING: unsent fragments (not supposed to happen!)\n");
    CL_SendNextFragment(&clc.netchan);
  }
}

void CL_SendCommands(void) {
  if (cls.state < CONN_CONNECTED) return;
  if (Cvar_VariableIntegerValue("sv_running") && Cvar_VariableIntegerValue("sv_paused") && cl_paused->integer) {
    return;
  }
  CL_BuildUsercmd();
  if (CL_PacketDue()) {
    CL_WriteClientMessage();
  } else if (cl_showSend->integer) {
    Com_Printf(". ");
  }
}
