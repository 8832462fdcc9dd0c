// Client slots: userinfo, entering the world, dropping and freeing a client.
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/net.h"
#include "common/translate.h"
#include "common/vm.h"
#include "server/server.h"
#include "zu_info.h"
#include "zu_string.h"

bool SV_IsBot(const client_t *cl) {
  return (cl->gentity && (cl->gentity->r.svFlags & SVF_BOT)) || cl->netchan.remoteAddress.type == NETADR_BOT;
}

static client_t *SV_ClientForIndex(const char *caller, int index) {
  if (index < 0 || index >= svs.clientCount) Com_Error(ERR_DROP, "%s: bad index %i", caller, index);
  return &svs.clients[index];
}

void SV_FreeClient(client_t *cl) {
  for (int i = 0; i < cl->queuedVoipPackets; i++) {
    voipServerPacket_t *&packet = cl->voipPacket[(cl->queuedVoipIndex + i) % VOIP_QUEUE_LENGTH];
    Z_Free(packet);
    packet = nullptr;
  }
  cl->queuedVoipPackets = 0;

  netchan_buffer_t *next;
  for (netchan_buffer_t *queued = cl->netchan_start_queue; queued; queued = next) {
    next = queued->next;
    Z_Free(queued);
  }
  cl->netchan_start_queue = nullptr;
  cl->netchan_end_queue = &cl->netchan_start_queue;

  if (cl->download) {
    FS_FCloseFile(cl->download);
    cl->download = 0;
  }
  cl->downloadName[0] = '\0';
  for (byte *&block : cl->downloadBlocks) {
    if (block) Z_Free(block);
    block = nullptr;
  }
}

static void SV_BotFreeClient(int clientNum) {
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

  if (isBot) SV_BotFreeClient(clientNum);
  SV_SetUserinfo(clientNum, "");

  for (int i = 0; i < svs.clientCount; i++) {
    if (svs.clients[i].state >= CS_CONNECTED) return;
  }
  SV_Heartbeat_f();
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
  const char *ip = NET_IsLoopbackAddress(address) ? "localhost" : NET_AddressToString(address);
  Info_SetValueForKey(cl->userinfo, "ip", ip, false);
  const char *www = Info_ValueForKey(cl->userinfo, "cl_wwwDownload");
  cl->bWWWDl = www[0] && strcmp(www, "0");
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
