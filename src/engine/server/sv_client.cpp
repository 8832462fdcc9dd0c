// Client slots: the messages a connected client sends (usercmds, reliable client
// commands, the binary tail for the game), its gamestate, userinfo, entering the
// world, dropping and freeing a client, and bot slots.
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/net.h"
#include "common/translate.h"
#include "common/vm.h"
#include "server/server.h"
#include "zu_info.h"
#include "zu_string.h"

bool SV_IsBot(const client_t *cl) {
  return (cl->gentity && (cl->gentity->r.svFlags & SVF_BOT)) || cl->netchan.remoteAddress.type == NETADR_BOT;
}

client_t *SV_ClientForIndex(const char *caller, int index) {
  if (index < 0 || index >= svs.clientCount) Com_Error(ERR_DROP, "%s: bad index %i", caller, index);
  return &svs.clients[index];
}

void SV_FreeClient(client_t *cl) {
  SV_FreeVoipQueue(cl);
  SV_FreeFragmentQueue(cl);
  SV_CloseDownload(cl);
}

void SV_BotFreeClient(int clientNum) {
  if (clientNum < 0 || clientNum >= svs.clientCount) {
    Com_Error(ERR_DROP, "SV_BotFreeClient: bad clientNum: %i", clientNum);
  }
  client_t *cl = &svs.clients[clientNum];
  cl->state = CS_FREE;
  cl->name[0] = '\0';
  if (cl->gentity) cl->gentity->r.svFlags &= ~SVF_BOT;
}

void SV_DropClient(client_t *drop, const char *reason) {
  if (drop->state == CS_ZOMBIE) return;
  SV_VisibilityChanged();  // the game lets go of the client's entities

  bool isBot = SV_IsBot(drop);
  if (!isBot) {
    // Its challenge may be taken by a new request from the same address again.
    for (challenge_t &c : svs.challenges) {
      if (NET_CompareAdr(drop->netchan.remoteAddress, c.adr)) {
        c.connected = false;
        break;
      }
    }
  }
  SV_FreeClient(drop);

  if (!isBot) {
    // Copies first: the quoting functions rotate through a few shared buffers.
    char name[MAX_STRING_CHARS], why[MAX_STRING_CHARS];
    Zu_strncpyz(name, Cmd_QuoteString(drop->name), sizeof(name));
    Zu_strncpyz(why, Cmd_QuoteString(reason), sizeof(why));
    SV_SendServerCommand(nullptr, "print %s\"^7 \"%s\"\n\"", name, why);
  }

  Com_DPrintf("Going to CS_ZOMBIE for %s\n", drop->name);
  drop->state = CS_ZOMBIE;

  int clientNum = (int)(drop - svs.clients);
  if (gvm) VM_Call(gvm, GAME_CLIENT_DISCONNECT, clientNum);
  SV_SendServerCommand(drop, "disconnect %s\n", Cmd_QuoteString(reason));
  // Out in the next frame: a client that is not active would wait up to a second.
  drop->nextSnapshotTime = svs.time;

  if (isBot) SV_BotFreeClient(clientNum);
  SV_SetUserinfo(clientNum, "");

  for (int i = 0; i < svs.clientCount; i++) {
    if (svs.clients[i].state >= CS_CONNECTED) return;
  }
  SV_Heartbeat_f();
}

void SV_RemoveEveryKey(char *info, const char *key, bool big) {
  for (size_t length = strlen(info);;) {
    Info_RemoveKey(info, key, big);
    size_t now = strlen(info);
    if (now == length) return;
    length = now;
  }
}

bool SV_SetUserinfoAddress(char *userinfo, netadr_t address) {
  // Every copy goes: the game reads the first "ip" it finds, and a client could
  // otherwise plant one in front of the server's.
  SV_RemoveEveryKey(userinfo, "ip", false);
  const char *ip = NET_IsLoopbackAddress(address) ? "localhost" : NET_AddressToString(address);
  if (strlen(userinfo) + strlen(ip) + 4 >= MAX_INFO_STRING) return false;
  Info_SetValueForKey(userinfo, "ip", ip, false);
  return true;
}

void SV_UserinfoChanged(client_t *cl) {
  Zu_strncpyz(cl->name, Info_ValueForKey(cl->userinfo, "name"), sizeof(cl->name));

  netadr_t address = cl->netchan.remoteAddress;
  if (NET_IsLanAddress(address) && sv_dedicated->integer != 2 && sv_lanForceRate->integer == 1) {
    cl->rate = 99999;
  } else {
    const char *rate = Info_ValueForKey(cl->userinfo, "rate");
    if (!rate[0]) {
      cl->rate = 5000;
    } else {
      int value = atoi(rate);
      cl->rate = value < 1000 ? 1000 : value > 90000 ? 90000 : value;
    }
  }

  const char *snaps = Info_ValueForKey(cl->userinfo, "snaps");
  if (!snaps[0]) {
    cl->snapshotMsec = 50;
  } else {
    int n = atoi(snaps);
    int fps = sv_fps->integer < 1 ? 1 : sv_fps->integer;
    cl->snapshotMsec = n <= 0 ? 1000 : 1000 / (n < fps ? n : fps);
  }

  cl->hasVoip = atoi(Info_ValueForKey(cl->userinfo, "cl_voip")) == 1;
  SV_SetUserinfoAddress(cl->userinfo, address);
  const char *www = Info_ValueForKey(cl->userinfo, "cl_wwwDownload");
  cl->downloadRedirectCapable = www[0] && strcmp(www, "0");
}

void SV_SetUserinfo(int index, const char *text) {
  client_t *cl = SV_ClientForIndex("SV_SetUserinfo", index);
  Zu_strncpyz(cl->userinfo, text ? text : "", sizeof(cl->userinfo));
  Zu_strncpyz(cl->name, Info_ValueForKey(cl->userinfo, "name"), sizeof(cl->name));
}

void SV_GetUserinfo(int index, char *buffer, int size) {
  if (size < 1) Com_Error(ERR_DROP, "SV_GetUserinfo: bufferSize == %i", size);
  client_t *cl = SV_ClientForIndex("SV_GetUserinfo", index);
  Zu_strncpyz(buffer, cl->userinfo, size);
}

void SV_GetUsercmd(int clientNum, usercmd_t *cmd) {
  if (clientNum < 0 || clientNum >= svs.clientCount) {
    Com_Error(ERR_DROP, "SV_GetUsercmd: bad clientNum:%i", clientNum);
  }
  *cmd = svs.clients[clientNum].lastUsercmd;
}

void SV_ClientEnterWorld(client_t *client, const usercmd_t *cmd) {
  Com_DPrintf("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
  client->state = CS_ACTIVE;
  int clientNum = (int)(client - svs.clients);
  sharedEntity_t *ent = SV_GentityNum(clientNum);
  ent->s.number = clientNum;
  client->gentity = ent;
  client->deltaMessage = -1;
  client->nextSnapshotTime = svs.time;
  client->lastUsercmd = *cmd;
  VM_Call(gvm, GAME_CLIENT_BEGIN, clientNum);
}

// ---------------------------------------------------------------------------
// Bots

int SV_BotAllocateClient(int hint) {
  client_t *cl = nullptr;
  if (hint > 0) {
    if (hint < svs.clientCount && svs.clients[hint].state == CS_FREE) cl = &svs.clients[hint];
  } else {
    // Slot 0 is the local player's when one connects; a bot never takes it.
    for (int i = 1; i < svs.clientCount && !cl; i++) {
      if (svs.clients[i].state == CS_FREE) cl = &svs.clients[i];
    }
  }
  if (!cl) return -1;
  // Nothing of an earlier owner of the slot stays behind.
  SV_FreeClient(cl);
  memset(cl, 0, sizeof(*cl));
  cl->netchan_end_queue = &cl->netchan_start_queue;
  int clientNum = (int)(cl - svs.clients);
  cl->gentity = SV_GentityNum(clientNum);
  cl->gentity->s.number = clientNum;
  cl->state = CS_ACTIVE;
  cl->lastPacketTime = svs.time;
  cl->netchan.remoteAddress.type = NETADR_BOT;
  cl->rate = 16384;
  return clientNum;
}

int SV_BotGetConsoleMessage(int clientNum) {
  client_t *cl = SV_ClientForIndex("SV_BotGetConsoleMessage", clientNum);
  cl->lastPacketTime = svs.time;
  if (cl->reliableAcknowledge == cl->reliableSequence) return 0;
  cl->reliableAcknowledge++;
  return cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)][0] ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Gamestate

void SV_SendClientGameState(client_t *cl) {
  Com_DPrintf("SV_SendClientGameState() for %s\n", cl->name);
  Com_DPrintf("Going from CS_CONNECTED to CS_PRIMED for %s\n", cl->name);
  cl->state = CS_PRIMED;
  cl->pureAuthentic = false;
  cl->gotCP = false;
  cl->gamestateMessageNum = SV_NextMessageSequence(cl);
  if (cl->gamestateServerId != sv.restartedServerId) {
    cl->priorServerId = cl->gamestateServerId;
    cl->gamestateServerId = sv.restartedServerId;
  }

  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  MSG_WriteLong(&msg, cl->lastClientCommand);
  SV_WritePendingServerCommands(cl, &msg);
  MSG_WriteByte(&msg, SVO_GAMESTATE);
  MSG_WriteLong(&msg, cl->reliableSequence);
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    if (!sv.configstrings[i] || !sv.configstrings[i][0]) continue;
    MSG_WriteByte(&msg, SVO_CONFIGSTRING);
    MSG_WriteShort(&msg, i);
    MSG_WriteBigString(&msg, sv.configstrings[i]);
  }
  static const entityState_t nullState = {};
  for (int i = 0; i < MAX_GENTITIES; i++) {
    const entityState_t *base = &sv.svEntities[i].baseline;
    if (!base->number) continue;
    MSG_WriteByte(&msg, SVO_BASELINE);
    MSG_WriteDeltaEntity(&msg, &nullState, base, true);
  }
  MSG_WriteByte(&msg, SVO_EOF);
  MSG_WriteLong(&msg, (int)(cl - svs.clients));
  MSG_WriteLong(&msg, sv.checksumFeed);

  // A cut gamestate would leave the client with a level it cannot load.
  if (msg.overflowed) {
    Com_Logf(LOG_WARN, "msg overflowed for %s", cl->name);
    SV_DropClient(cl, "Msg overflowed");
    return;
  }
  Com_DPrintf("Sending %i bytes in gamestate to client: %li\n", msg.curSize, (long)(cl - svs.clients));
  SV_SendMessageToClient(&msg, cl);
}

// ---------------------------------------------------------------------------
// Client commands

static void SV_UpdateUserinfo_f(client_t *cl);
static void SV_Disconnect_f(client_t *cl) { SV_DropClient(cl, Trans_Translate("disconnected")); }
static void SV_VerifyPaks_f(client_t *cl);
static void SV_ResetPureClient_f(client_t *cl) { cl->pureAuthentic = cl->gotCP = false; }

typedef struct {
  const char *name;
  void (*handler)(client_t *cl);
  bool beforeMapChange;  // also run for a message from before a map change or restart
} clientCommand_t;

// Searched by exact name.
static const clientCommand_t sv_clientCommands[] = {
    {"userinfo", SV_UpdateUserinfo_f, false},  {"disconnect", SV_Disconnect_f, true},
    {"cp", SV_VerifyPaks_f, false},            {"vdr", SV_ResetPureClient_f, false},
    {"download", SV_BeginDownload_f, false},   {"nextdl", SV_NextDownload_f, false},
    {"stopdl", SV_StopDownload_f, false},      {"donedl", SV_DoneDownload_f, false},
    {"voip", SV_Voip_f, false},                {"wwwdl", SV_WWWDownload_f, false},
};

// The flood rule applies to this client now: no local player, in the world, switched on.
static bool SV_FloodRuleApplies(const client_t *cl) {
  return !Cvar_VariableIntegerValue("cl_running") && cl->state == CS_ACTIVE && sv_floodProtect->integer;
}

static void SV_ApplyUserinfo(client_t *cl, const char *text) {
  char userinfo[MAX_INFO_STRING];
  Zu_strncpyz(userinfo, text, sizeof(userinfo));
  // The update is whole or not at all: a userinfo without the server's pairs is
  // one the game must never see.
  if (!SV_SetUserinfoAddress(userinfo, cl->netchan.remoteAddress)) {
    Com_DPrintf("%s^7: userinfo update refused: too long\n", cl->name);
    return;
  }
  Zu_strncpyz(cl->userinfo, userinfo, sizeof(cl->userinfo));
  SV_UserinfoChanged(cl);
  VM_Call(gvm, GAME_CLIENT_USERINFO_CHANGED, (int)(cl - svs.clients));
}

static void SV_UpdateUserinfo_f(client_t *cl) {
  if (SV_FloodRuleApplies(cl) && svs.time < cl->nextUserinfoTime) {
    Zu_strncpyz(cl->pendingUserinfo, Cmd_Argv(1), sizeof(cl->pendingUserinfo));
    cl->userinfoPending = true;
    return;
  }
  cl->nextUserinfoTime = svs.time + FLOOD_INTERVAL_MSEC;
  cl->userinfoPending = false;
  SV_ApplyUserinfo(cl, Cmd_Argv(1));
}

void SV_ApplyPendingUserinfo(void) {
  if (!gvm) return;
  for (int i = 0; i < svs.clientCount; i++) {
    client_t *cl = &svs.clients[i];
    if (!cl->userinfoPending || cl->state < CS_CONNECTED || svs.time < cl->nextUserinfoTime) continue;
    cl->userinfoPending = false;
    cl->nextUserinfoTime = svs.time + FLOOD_INTERVAL_MSEC;
    SV_ApplyUserinfo(cl, cl->pendingUserinfo);
  }
}

// ---------------------------------------------------------------------------
// The pure check

#define MAX_PURE_CHECKSUMS 1024  // the server's archives a client's report is checked against

static int SV_ArgInt(int n) { return (int)strtol(Cmd_Argv(n), nullptr, 10); }

// The report after the server id: the pure checksums of the archives that hold the
// client's cgame and ui modules, "@", those of every archive it took files from,
// and last a hash of the checksum feed, those checksums and their count.
static bool SV_PureReportMatches(int cgameChecksum, int uiChecksum) {
  int argc = Cmd_Argc();
  if (argc < 6) return false;
  if (Cmd_Argv(2)[0] == '@' || SV_ArgInt(2) != cgameChecksum) {
    Com_Printf("nChkSum1 %d == %d\n", SV_ArgInt(2), cgameChecksum);
    return false;
  }
  if (Cmd_Argv(3)[0] == '@' || SV_ArgInt(3) != uiChecksum) {
    Com_Printf("nChkSum2 %d == %d\n", SV_ArgInt(3), uiChecksum);
    return false;
  }
  if (Cmd_Argv(4)[0] != '@') return false;

  int loaded[MAX_PURE_CHECKSUMS];
  int loadedCount = 0;
  for (const char *p = FS_LoadedPakPureChecksums(); loadedCount < MAX_PURE_CHECKSUMS;) {
    char *end;
    long value = strtol(p, &end, 10);
    if (end == p) break;
    loaded[loadedCount++] = (int)value;
    p = end;
  }

  int count = argc - 6;  // the archives between "@" and the hash
  int hash = sv.checksumFeed;
  for (int i = 0; i < count; i++) {
    int checksum = SV_ArgInt(5 + i);
    for (int j = 0; j < i; j++) {
      if (SV_ArgInt(5 + j) == checksum) return false;
    }
    bool found = false;
    for (int j = 0; j < loadedCount && !found; j++) found = loaded[j] == checksum;
    if (!found) return false;
    hash ^= checksum;
  }
  hash ^= count;
  return hash == SV_ArgInt(argc - 1);
}

static void SV_VerifyPaks_f(client_t *cl) {
  if (!sv_pure->integer) return;
  int cgameChecksum = 0, uiChecksum = 0;
  bool good = FS_FileIsInPak("vm/cgame.zvm", &cgameChecksum) == 1 && FS_FileIsInPak("vm/ui.zvm", &uiChecksum) == 1;
  if (SV_ArgInt(1) < sv.checksumFeedServerId) {
    Com_DPrintf("ignoring outdated cp command from client %s\n", cl->name);
    return;
  }
  if (good) good = SV_PureReportMatches(cgameChecksum, uiChecksum);

  cl->gotCP = true;
  if (good) {
    cl->pureAuthentic = true;
    return;
  }
  cl->pureAuthentic = false;
  // The client hears why at once; it stays until it leaves or times out.
  cl->nextSnapshotTime = -1;
  cl->state = CS_ACTIVE;
  SV_SendClientMessageNow(cl);
  SV_SendServerCommand(cl, "disconnect \"%s\"",
                       "This is a pure server. This is caused by corrupted or missing files. Try turning on "
                       "AutoDownload.");
  SV_SendServerCommand(cl, "%s", "Unpure client detected. Invalid .PK3 files referenced!");
}

// ---------------------------------------------------------------------------
// Running client commands

static void SV_ExecuteClientCommand(client_t *cl, const char *text, bool allowed, bool beforeMapChange) {
  Com_DPrintf("EXCL: %s\n", text);
  // Tokenized only: a client's text never reaches the command buffer, and no
  // $cvar$ in it is replaced.
  Cmd_TokenizeString(text);
  const char *name = Cmd_Argv(0);
  for (const clientCommand_t &command : sv_clientCommands) {
    if (strcmp(name, command.name)) continue;
    if (beforeMapChange && !command.beforeMapChange) continue;
    command.handler(cl);
    return;
  }
  if (!allowed) {
    Com_DPrintf("client text ignored for %s^7: %s\n", cl->name, name);
  } else if (sv.state == SS_GAME && gvm) {
    VM_Call(gvm, GAME_CLIENT_COMMAND, (int)(cl - svs.clients));
  }
}

static bool SV_IsFloodable(const char *text) {
  return strncmp(text, "team", 4) && strncmp(text, "setspawnpt", 10) && strncmp(text, "score", 5) &&
         Zu_stricmp(text, "forcetapout");
}

// False when the parse must stop: the client was dropped.
static bool SV_ClientCommand(client_t *cl, msg_t *msg, bool beforeMapChange) {
  int sequence = MSG_ReadLong(msg);
  char text[MAX_STRING_CHARS];
  Zu_strncpyz(text, MSG_ReadString(msg), sizeof(text));
  if (sequence <= cl->lastClientCommand) return true;  // a repeat of one already run

  Com_DPrintf("clientCommand: %s^7 : %i : %s\n", cl->name, sequence, text);
  if (sequence > cl->lastClientCommand + 1) {
    Com_TPrintf("Client %s lost %i clientCommands\n", cl->name, sequence - cl->lastClientCommand - 1);
    SV_DropClient(cl, "Lost reliable commands");
    return false;
  }

  bool allowed = true;
  if (SV_IsFloodable(text)) {
    if (SV_FloodRuleApplies(cl) && svs.time < cl->nextReliableTime) {
      allowed = false;
    } else if (svs.time >= cl->nextReliableTime) {
      cl->nextReliableTime = svs.time + FLOOD_INTERVAL_MSEC;
    }
  }
  SV_ExecuteClientCommand(cl, text, allowed, beforeMapChange);
  cl->lastClientCommand = sequence;
  Zu_strncpyz(cl->lastClientCommandString, text, sizeof(cl->lastClientCommandString));
  return true;
}

// Runs the client commands at the reader; false when the parse must stop.
static bool SV_ReadClientCommands(client_t *cl, msg_t *msg, bool beforeMapChange, int *op) {
  for (;;) {
    *op = MSG_ReadByte(msg);
    if (*op != CLO_CLIENTCOMMAND) return true;
    if (!SV_ClientCommand(cl, msg, beforeMapChange) || cl->state == CS_ZOMBIE) return false;
  }
}

// ---------------------------------------------------------------------------
// Usercmds, voice, the game's binary tail

// The acknowledged message is one of the frames the server still keeps.
static bool SV_AcknowledgedFrameKept(const client_t *cl) {
  int lastSent = cl->netchan.outgoingSequence - 1;
  return cl->messageAcknowledge <= lastSent && cl->messageAcknowledge > lastSent - PACKET_BACKUP;
}

static void SV_ReadUsercmds(client_t *cl, msg_t *msg, bool delta) {
  cl->deltaMessage = delta && SV_AcknowledgedFrameKept(cl) ? cl->messageAcknowledge : -1;

  int count = MSG_ReadByte(msg);
  if (count < 1) {
    Com_Printf("cmdCount < 1\n");
    return;
  }
  if (count > MAX_PACKET_USERCMDS) {
    Com_Printf("cmdCount > MAX_PACKET_USERCMDS\n");
    return;
  }

  const char *acknowledged = cl->reliableCommands[cl->reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
  int key = sv.checksumFeed ^ cl->messageAcknowledge ^ Com_StringHash(acknowledged, 32);
  usercmd_t cmds[MAX_PACKET_USERCMDS];
  usercmd_t nullcmd = {};
  const usercmd_t *previous = &nullcmd;
  for (int i = 0; i < count; i++) {
    MSG_ReadDeltaUsercmd(msg, key, previous, &cmds[i]);
    previous = &cmds[i];
  }
  if (msg->readCount > msg->curSize) return;  // cut short: nothing of it is used

  // Only the first packet that acknowledges a frame times it: a client sending more packets
  // than it receives would otherwise restamp the frame and show a ping that grows with it.
  if (SV_AcknowledgedFrameKept(cl)) {
    clientSnapshot_t *acked = &cl->frames[cl->messageAcknowledge & PACKET_MASK];
    if (acked->messageAcked <= 0) acked->messageAcked = svs.time;
  }

  if (sv_pure->integer && !cl->pureAuthentic && !cl->gotCP) {
    if (cl->state == CS_ACTIVE) {
      Com_DPrintf("%s^7: didn't get cp command, resending gamestate\n", cl->name);
      SV_SendClientGameState(cl);
    }
    return;
  }
  if (cl->state == CS_PRIMED) SV_ClientEnterWorld(cl, &cmds[0]);
  if (sv_pure->integer && !cl->pureAuthentic) {
    SV_DropClient(cl, "Cannot validate pure client!");
    return;
  }
  if (cl->state != CS_ACTIVE) {
    cl->deltaMessage = -1;
    return;
  }

  int clientNum = (int)(cl - svs.clients);
  for (int i = 0; i < count; i++) {
    if (cmds[i].serverTime > cmds[count - 1].serverTime) continue;
    if (cmds[i].serverTime <= cl->lastUsercmd.serverTime) continue;
    cl->lastUsercmd = cmds[i];
    VM_Call(gvm, GAME_CLIENT_THINK, clientNum);
    if (cl->state != CS_ACTIVE) return;  // the game dropped it
  }
}

// The tail starts where a writer appending after the end op starts: at the size
// the bit-coded part had, which is the reader's byte count after reading it.
static void SV_ReadBinaryMessage(client_t *cl, msg_t *msg) {
  int start = msg->readCount;
  int length = msg->curSize - start;
  if (length < 1 || length > MAX_BINARY_MESSAGE || !gvm) return;
  // The bytes are passed by engine address, which only a native module can read.
  if (VM_IsBytecode(gvm)) return;
  VM_Call(gvm, GAME_MESSAGE_RECEIVED, (int)(cl - svs.clients), msg->data + start, length,
          cl->lastUsercmd.serverTime);
}

// ---------------------------------------------------------------------------
// The whole message

void SV_ParseClientMessage(client_t *cl, msg_t *msg) {
  MSG_SwitchToHuffman(msg);
  int serverId = MSG_ReadLong(msg);
  cl->messageAcknowledge = MSG_ReadLong(msg);
  if (cl->messageAcknowledge < 0) return;
  int reliableAcknowledge = MSG_ReadLong(msg);
  if (reliableAcknowledge < cl->reliableSequence - MAX_RELIABLE_COMMANDS ||
      reliableAcknowledge > cl->reliableSequence) {
    cl->reliableAcknowledge = cl->reliableSequence;
    return;
  }
  cl->reliableAcknowledge = reliableAcknowledge;

  int op;
  if (serverId == sv.serverId || cl->downloadName[0] || strstr(cl->lastClientCommandString, "nextdl")) {
    if (!SV_ReadClientCommands(cl, msg, false, &op)) return;
    if (op == CLO_VOIP) {
      SV_UserVoip(cl, msg);
      op = MSG_ReadByte(msg);
    }
    if (op == CLO_MOVE || op == CLO_MOVE_NODELTA) {
      SV_ReadUsercmds(cl, msg, op == CLO_MOVE);
      if (cl->state == CS_ZOMBIE) return;
      // The end op belongs to the client's channel layer: what follows it is the
      // game's, so it is read before looking for a tail.
      op = MSG_ReadByte(msg);
    }
    if (op != CLO_EOF) Com_Printf("WARNING: bad command byte for client %i\n", (int)(cl - svs.clients));
    SV_ReadBinaryMessage(cl, msg);
    return;
  }

  if (serverId >= sv.restartedServerId && serverId < sv.serverId) {
    Com_DPrintf("%s^7: ignoring pre map_restart / outdated client message\n", cl->name);
    return;
  }
  if (cl->messageAcknowledge > cl->gamestateMessageNum) {
    Com_Printf("%s^7: dropped gamestate, resending\n", cl->name);
    SV_SendClientGameState(cl);
    if (cl->state == CS_ZOMBIE) return;
  }
  SV_ReadClientCommands(cl, msg, true, &op);
}
