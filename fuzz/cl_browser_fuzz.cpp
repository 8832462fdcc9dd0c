// Hostile answers to the server browser's requests at the client's packet entry:
// master lists, infoResponse and statusResponse texts and the message of the day,
// each from the address that was asked. Every list stays within its capacity,
// every record's texts end within their fields, and the lists read back as info
// strings the ui can parse; nothing is sent (the transport seam swallows it).
//
// Input: a selector byte (bits 0-1 the answer: master list, infoResponse,
// statusResponse, motd; bit 2 a status query that prints; bit 3 the global list
// already holds servers), then the datagram after the four 0xFF bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "fuzz_client.h"
#include "fuzz_support.h"
#include "zu_info.h"

static void Fuzz_NoSend(netSide_t, netadr_t, const byte *, int) {}

static netadr_t Fuzz_Sender(void) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = NETADR_IP;
  a.ip[0] = 192, a.ip[1] = 0, a.ip[2] = 2, a.ip[3] = 5;
  a.port = 0x6d5e;  // 27950, high byte first
  return a;
}

static void Fuzz_CheckRecord(const serverInfo_t *s) {
  if (memchr(s->hostName, 0, sizeof(s->hostName)) == nullptr || memchr(s->mapName, 0, sizeof(s->mapName)) == nullptr ||
      memchr(s->game, 0, sizeof(s->game)) == nullptr || memchr(s->label, 0, sizeof(s->label)) == nullptr ||
      memchr(s->gameName, 0, sizeof(s->gameName)) == nullptr) {
    abort();
  }
}

static int OneInput(const uint8_t *data, size_t size) {
  // The developer prints too: they format what came from outside.
  static bool started = (Fuzz_StartClient("cl_browser_fuzz"), Cvar_Set("developer", "1"), true);
  (void)started;
  if (size < 1 || size > MAX_MSGLEN - 4) return 0;
  CL_SetTransportSink(Fuzz_NoSend);

  netadr_t sender = Fuzz_Sender();
  int kind = data[0] & 3;
  cls.masterAddresses[0] = sender;
  cls.updateServer = sender;
  Zu_strncpyz(cls.updateChallenge, "1234", sizeof(cls.updateChallenge));
  cls.numglobalservers = (data[0] & 8) ? MAX_GLOBAL_SERVERS - 3 : -1;
  cls.numGlobalServerAddresses = (data[0] & 8) ? MAX_GLOBAL_SERVERS - 2 : 0;
  cls.numlocalservers = 0;
  cls.pingUpdateSource = AS_LOCAL;
  memset(cls.pingList, 0, sizeof(cls.pingList));
  cls.pingList[3].adr = sender;
  memset(cls.serverStatusList, 0, sizeof(cls.serverStatusList));
  cls.serverStatusList[2].address = sender;
  cls.serverStatusList[2].pending = true;
  cls.serverStatusList[2].print = (data[0] & 4) != 0;
  // A favourite with the sender's address takes what a ping answer tells.
  cls.numfavoriteservers = 1;
  CL_InitServerEntry(&cls.favoriteServers[0], sender, "");

  static const char *const commands[4] = {"getserversExtResponse", "infoResponse\n", "statusResponse\n", "motd "};
  static byte buffer[MAX_MSGLEN];
  size_t prefix = strlen(commands[kind]);
  if (4 + prefix + size - 1 > sizeof(buffer)) return 0;
  memset(buffer, 0xff, 4);
  memcpy(buffer + 4, commands[kind], prefix);
  memcpy(buffer + 4 + prefix, data + 1, size - 1);
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  msg.curSize = (int)(4 + prefix + size - 1);

  static char printed[1024];
  Com_BeginRedirect(printed, sizeof(printed), Fuzz_DiscardPrints);
  CL_PacketEvent(sender, &msg);

  if (cls.numglobalservers > MAX_GLOBAL_SERVERS || cls.numGlobalServerAddresses > MAX_GLOBAL_SERVERS ||
      cls.numlocalservers > MAX_OTHER_SERVERS) {
    abort();
  }
  for (int i = 0; i < cls.numglobalservers; i++) Fuzz_CheckRecord(&cls.globalServers[i]);
  Fuzz_CheckRecord(&cls.favoriteServers[0]);
  for (const serverStatus_t &s : cls.serverStatusList) {
    if (!memchr(s.string, 0, sizeof(s.string))) abort();
  }
  static char info[MAX_INFO_STRING];
  CL_GetServerInfo(AS_FAVORITES, 0, info, sizeof(info));
  if (strlen(info) >= sizeof(info)) abort();
  static char status[MAX_SERVERSTATUS_TEXT];
  CL_QueryServerStatus("192.0.2.5:27950", status, sizeof(status));
  CL_UpdateVisiblePings(AS_FAVORITES);
  Com_EndRedirect();
  CL_SetTransportSink(nullptr);
  return 0;
}

FUZZ_TARGET(OneInput)
