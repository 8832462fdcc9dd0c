// Finding servers and asking them: "getinfo" broadcast on the local network, the
// master servers' lists, the 16 ping slots that fill the lists' records, the 16
// status slots of "getstatus", and the message of the day from the master host.
// Every answer is checked against what was asked of whom: a master's list only
// from a master that was asked, a ping answer only from the pinged address, the
// message of the day only with the challenge it was asked with.
#include <arpa/inet.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/net.h"
#include "common/translate.h"
#include "common/util.h"
#include "platform/sys.h"
#include "server/server.h"
#include "zu_info.h"

static_assert(MAX_BROWSER_MASTERS == MAX_MASTER_SERVERS, "one asked address per sv_master cvar");

// ---------------------------------------------------------------------------
// Transport and clock

static clTransportSink_t cl_transportSink;
static int (*cl_browserClock)(void) = Sys_Milliseconds;

void CL_SetTransportSink(clTransportSink_t sink) { cl_transportSink = sink; }
void CL_SetBrowserClock(int (*milliseconds)(void)) { cl_browserClock = milliseconds ? milliseconds : Sys_Milliseconds; }

static int CL_BrowserTime(void) { return cl_browserClock(); }

static void CL_BrowserPrint(netSide_t side, netadr_t to, const char *fmt, ...) ZU_PRINTF(3, 4);
static void CL_BrowserPrint(netSide_t side, netadr_t to, const char *fmt, ...) {
  static char text[MAX_MSGLEN];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  if (!cl_transportSink) {
    NET_ConnectionlessPrint(side, to, "%s", text);
    return;
  }
  static byte packet[CONNECTIONLESS_MARKER + MAX_MSGLEN];
  int length = (int)strlen(text);
  memset(packet, 0xff, CONNECTIONLESS_MARKER);
  memcpy(packet + CONNECTIONLESS_MARKER, text, (size_t)length);
  cl_transportSink(side, to, packet, CONNECTIONLESS_MARKER + length);
}

// ---------------------------------------------------------------------------
// Records

// The fields of an info text, read once for every record that shares an address.
static void CL_ReadServerFields(serverInfo_t *fields, const char *info) {
  fields->clients = atoi(Info_ValueForKey(info, "clients"));
  fields->bots = atoi(Info_ValueForKey(info, "bots"));
  Zu_strncpyz(fields->hostName, Info_ValueForKey(info, "hostname"), sizeof(fields->hostName));
  fields->load = atoi(Info_ValueForKey(info, "serverload"));
  Zu_strncpyz(fields->mapName, Info_ValueForKey(info, "mapname"), sizeof(fields->mapName));
  fields->maxClients = atoi(Info_ValueForKey(info, "sv_maxclients"));
  Zu_strncpyz(fields->game, Info_ValueForKey(info, "game"), sizeof(fields->game));
  fields->netType = atoi(Info_ValueForKey(info, "nettype"));
  fields->minPing = atoi(Info_ValueForKey(info, "minping"));
  fields->maxPing = atoi(Info_ValueForKey(info, "maxping"));
  fields->friendlyFire = atoi(Info_ValueForKey(info, "g_friendlyFire"));
  fields->needPassword = atoi(Info_ValueForKey(info, "g_needpass"));
  Zu_strncpyz(fields->gameName, Info_ValueForKey(info, "gamename"), sizeof(fields->gameName));
}

static void CL_SetServerEntryInfo(serverInfo_t *server, const serverInfo_t *fields, int ping) {
  if (fields) {
    server->clients = fields->clients;
    server->bots = fields->bots;
    memcpy(server->hostName, fields->hostName, sizeof(server->hostName));
    server->load = fields->load;
    memcpy(server->mapName, fields->mapName, sizeof(server->mapName));
    server->maxClients = fields->maxClients;
    memcpy(server->game, fields->game, sizeof(server->game));
    server->netType = fields->netType;
    server->minPing = fields->minPing;
    server->maxPing = fields->maxPing;
    server->friendlyFire = fields->friendlyFire;
    server->needPassword = fields->needPassword;
    memcpy(server->gameName, fields->gameName, sizeof(server->gameName));
  }
  server->ping = ping;
}

// NET_CompareAdr behind a cheap first look at the type, the port and an IPv4
// address: an answer is matched against every record of the lists, 4352 of them
// when the global list is full.
static inline __attribute__((always_inline)) bool CL_SameAddress(const netadr_t &a, const netadr_t &b) {
  if (a.type != b.type || (a.port != b.port && a.type != NETADR_LOOPBACK)) return false;
  uint32_t ipA, ipB;
  memcpy(&ipA, a.ip, sizeof(ipA));
  memcpy(&ipB, b.ip, sizeof(ipB));
  if (a.type == NETADR_IP && ipA != ipB) return false;
  return NET_CompareAdr(a, b);
}

void CL_SetServerInfoByAddress(netadr_t address, const char *info, int ping) {
  serverInfo_t fields;
  bool read = false;
  for (int source = AS_LOCAL; source <= AS_FAVORITES; source++) {
    int capacity, *count;
    serverInfo_t *list = CL_ServerList(source, &capacity, &count);
    int n = *count < capacity ? *count : capacity;
    for (int i = 0; i < n; i++) {
      if (!CL_SameAddress(address, list[i].adr)) continue;
      if (info && !read) {
        memset(&fields, 0, sizeof(fields));
        CL_ReadServerFields(&fields, info);
        read = true;
      }
      CL_SetServerEntryInfo(&list[i], info ? &fields : nullptr, ping);
    }
  }
}

// ---------------------------------------------------------------------------
// Address arguments

// "[-4|-6] ADDRESS" from argument `first` on, as "connect" takes them; false when
// the address does not parse.
static bool CL_AddressArgument(int first, netadr_t *to) {
  netadrtype_t family = NETADR_UNSPEC;
  if (Cmd_Argc() > first + 1) {
    const char *choice = Cmd_Argv(first);
    if (!strcmp(choice, "-4")) {
      family = NETADR_IP;
    } else if (!strcmp(choice, "-6")) {
      family = NETADR_IP6;
    } else {
      Com_TPrintf("warning: only -4 or -6 as address type understood.\n");
    }
  }
  return NET_ParseAddress(Cmd_Argv(Cmd_Argc() - 1), to, family) != 0;
}

// ---------------------------------------------------------------------------
// Master servers

static bool CL_IsAskedMaster(netadr_t from) {
  for (const netadr_t &master : cls.masterAddresses) {
    if (NET_CompareAdr(from, master)) return true;
  }
  return false;
}

void CL_GlobalServers_f(void) {
  int argc = Cmd_Argc();
  int master = atoi(Cmd_Argv(1));
  if (argc < 2 || master < 0 || master >= MAX_BROWSER_MASTERS) {
    Cmd_PrintUsage(Trans_Translate("<master# 0-5 - 1> [<protocol>] [<keywords>]"), nullptr);
    return;
  }
  const char *host = Cvar_VariableString(va("sv_master%d", master + 1));
  if (!host[0]) {
    Com_Printf("CL_GlobalServers_f: Error: No master server address given.\n");
    return;
  }
  netadr_t to;
  int result = NET_ParseAddress(host, &to, NETADR_UNSPEC);
  if (!result) {
    Com_Printf("CL_GlobalServers_f: Error: could not resolve address of master %s\n", host);
    return;
  }
  if (result == 2) to.port = htons(PORT_MASTER);
  Com_DPrintf("Requesting servers from master %s…\n", host);
  cls.numglobalservers = -1;
  cls.pingUpdateSource = AS_GLOBAL;
  cls.masterAddresses[master] = to;

  char command[MAX_STRING_CHARS];
  Com_sprintf(command, sizeof(command), "getserversExt %s %d", cl_gamename->string, atoi(Cmd_Argv(2)));
  for (int i = 3; i < argc; i++) {
    Zu_strcat(command, sizeof(command), " ");
    Zu_strcat(command, sizeof(command), Cmd_Argv(i));
  }
  CL_BrowserPrint(NS_SERVER, to, "%s", command);
  CL_RequestMotd();
}

// Reads the digits of one header number up to its NUL; false without digits, with
// more than fit an int, or at the end of the packet.
static bool CL_GSRNumber(const byte **p, const byte *end, int *number) {
  int value = 0, digits = 0;
  for (; *p < end && **p >= '0' && **p <= '9'; (*p)++) {
    if (++digits > 9) return false;
    value = value * 10 + (**p - '0');
  }
  if (!digits || *p >= end || **p) return false;
  (*p)++;
  *number = value;
  return true;
}

// The header "\0NUMBER\0COUNT\0" at p; p is left after its last NUL.
static bool CL_GSRPacketNumber(const byte **p, const byte *end, int *number, int *count) {
  (*p)++;
  if (!CL_GSRNumber(p, end, number) || !CL_GSRNumber(p, end, count)) return false;
  return *number > 0 && *number <= *count;
}

static void CL_GSRFeaturedLabel(const byte **p, const byte *end, char *label) {
  int length = 0;
  bool warned = false;
  for (; *p < end && **p && **p != '\\' && **p != '/'; (*p)++) {
    if (length < MAX_FEATURED_LABEL - 1) {
      label[length++] = (char)**p;
    } else if (!warned) {
      Com_DPrintf("^3Warning: ^7CL_GSRFeaturedLabel: overflow\n");
      warned = true;
    }
  }
  label[length] = '\0';
}

static void CL_AddGlobalServer(netadr_t address, const char *label) {
  if (cls.numglobalservers < MAX_GLOBAL_SERVERS) {
    CL_InitServerEntry(&cls.globalServers[cls.numglobalservers++], address, label);
  } else if (cls.numGlobalServerAddresses < MAX_GLOBAL_SERVERS) {
    cls.globalServerAddresses[cls.numGlobalServerAddresses++] = address;
  }
}

void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, bool extended) {
  Com_DPrintf("CL_ServersResponsePacket\n");
  if (!CL_IsAskedMaster(*from)) {
    Com_DPrintf("CL_ServersResponsePacket: %s was not asked, ignoring\n", NET_AddressToStringWithPort(*from));
    return;
  }
  if (cls.numglobalservers == -1) {
    cls.numglobalservers = 0;
    cls.numGlobalServerAddresses = 0;
    cls.numMasterPackets = 0;
    cls.receivedMasterPackets = 0;
  }

  const byte *p = msg->data + CONNECTIONLESS_MARKER;
  const byte *end = msg->data + msg->curSize;
  while (p < end && *p && *p != '\\' && *p != '/') p++;
  if (p >= end) return;

  char label[MAX_FEATURED_LABEL] = "";
  if (!*p) {
    int number, count;
    if (!CL_GSRPacketNumber(&p, end, &number, &count)) return;
    if (cls.numMasterPackets && cls.numMasterPackets != count) {
      Com_DPrintf("Master changed its mind about packet count!\n");
      cls.receivedMasterPackets = 0;
      cls.numglobalservers = 0;
      cls.numGlobalServerAddresses = 0;
    }
    cls.numMasterPackets = count;
    unsigned bit = 1u << ((number - 1) & 31);
    if (cls.receivedMasterPackets & bit) {
      Com_DPrintf("CL_ServersResponsePacket: received packet %d again, ignoring\n", number);
      return;
    }
    Com_DPrintf("CL_ServersResponsePacket: packet %d of %d\n", number, count);
    cls.receivedMasterPackets |= bit;
    CL_GSRFeaturedLabel(&p, end, label);
    while (p < end && *p != '\\' && *p != '/') p++;
  }

  // Each entry is its marker, the address and the port (high byte first), and must
  // be followed by the next marker: a cut or garbled entry ends the list.
  int parsed = 0;
  while (end - p >= 2 && parsed < MAX_MASTER_PACKET_ENTRIES) {
    netadr_t address;
    memset(&address, 0, sizeof(address));
    if (*p == '\\') {
      if (end - p < 1 + 4 + 2 + 1) break;
      address.type = NETADR_IP;
      memcpy(address.ip, p + 1, 4);
      memcpy(&address.port, p + 5, 2);
      p += 1 + 4 + 2;
    } else if (*p == '/' && extended) {
      if (end - p < 1 + 16 + 2 + 1) break;
      address.type = NETADR_IP6;
      memcpy(address.ip6, p + 1, 16);
      memcpy(&address.port, p + 17, 2);
      address.scope_id = from->scope_id;
      p += 1 + 16 + 2;
    } else {
      break;
    }
    if (*p != '\\' && *p != '/') break;
    CL_AddGlobalServer(address, label);
    parsed++;
  }
  Com_DPrintf("%d servers parsed (total %d)\n", parsed, cls.numglobalservers + cls.numGlobalServerAddresses);
}

// ---------------------------------------------------------------------------
// The local network

void CL_LocalServers_f(void) {
  Com_DPrintf("Scanning for servers on the local network…\n");
  cls.numlocalservers = 0;
  cls.pingUpdateSource = AS_LOCAL;
  for (serverInfo_t &server : cls.localServers) {
    qbool32_t visible = server.visible;
    memset(&server, 0, sizeof(server));
    server.visible = visible;
  }
  // Twice: one lost datagram should not hide a server.
  netadr_t to;
  memset(&to, 0, sizeof(to));
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < LAN_PORT_COUNT; i++) {
      to.port = htons((uint16_t)(LAN_PORT_FIRST + i));
      to.type = NETADR_BROADCAST;
      CL_BrowserPrint(NS_CLIENT, to, "getinfo xxx");
      to.type = NETADR_MULTICAST6;
      CL_BrowserPrint(NS_CLIENT, to, "getinfo xxx");
    }
  }
}

// ---------------------------------------------------------------------------
// Ping slots

static ping_t *CL_PingSlot(int n) {
  if (n < 0 || n >= MAX_PINGREQUESTS || !cls.pingList[n].adr.port) return nullptr;
  return &cls.pingList[n];
}

// Clears and takes the first slot that is free or whose answer is old; else the
// one started longest ago.
static ping_t *CL_GetFreePing(void) {
  int now = CL_BrowserTime();
  ping_t *oldest = &cls.pingList[0];
  for (ping_t &p : cls.pingList) {
    bool stale = p.time ? p.time >= PING_REUSE_MSEC : now - p.start >= PING_REUSE_MSEC;
    if (!p.adr.port || stale) {
      memset(&p, 0, sizeof(p));
      return &p;
    }
    if (p.start - oldest->start < 0) oldest = &p;
  }
  return oldest;
}

// A slot taken from another server loses that server's info with its address.
static void CL_SendPing(ping_t *slot, netadr_t to) {
  slot->adr = to;
  slot->start = CL_BrowserTime();
  slot->time = 0;
  slot->info[0] = '\0';
  CL_BrowserPrint(NS_CLIENT, to, "getinfo xxx");
}

void CL_Ping_f(void) {
  int argc = Cmd_Argc();
  if (argc != 2 && argc != 3) {
    Cmd_PrintUsage(Trans_Translate("[-4|-6] <server>"), nullptr);
    return;
  }
  netadr_t to;
  if (!CL_AddressArgument(1, &to)) return;
  ping_t *slot = CL_GetFreePing();
  CL_SetServerInfoByAddress(to, nullptr, 0);
  CL_SendPing(slot, to);
}

// The slot's ping: its answer's time; without one 0 until cl_maxPing (at least
// 100 ms) has passed, then the time waited.
static int CL_PingTime(const ping_t *slot) {
  if (slot->time) return slot->time;
  int waited = CL_BrowserTime() - slot->start;
  int maxPing = cl_maxPing->integer < MIN_MAX_PING ? MIN_MAX_PING : cl_maxPing->integer;
  return waited < maxPing ? 0 : waited;
}

// An answer or a time-out goes into the lists; a slot still waiting leaves its
// records as they are, so the global list keeps them rather than taking an
// address of the overflow in their place while the answer is on its way. A server
// that timed out keeps the name and map it last had.
static int CL_ReadPing(const ping_t *slot) {
  int time = CL_PingTime(slot);
  if (time) CL_SetServerInfoByAddress(slot->adr, slot->time ? slot->info : nullptr, slot->time);
  return time;
}

void CL_GetPing(int n, char *buffer, int size, int *pingTime) {
  const ping_t *slot = CL_PingSlot(n);
  if (!slot) {
    if (buffer && size > 0) buffer[0] = '\0';
    *pingTime = 0;
    return;
  }
  if (buffer) Zu_strncpyz(buffer, NET_AddressToStringWithPort(slot->adr), size);
  *pingTime = CL_ReadPing(slot);
}

void CL_GetPingInfo(int n, char *buffer, int size) {
  const ping_t *slot = CL_PingSlot(n);
  if (!buffer || size <= 0) return;
  Zu_strncpyz(buffer, slot ? slot->info : "", size);
}

void CL_ClearPing(int n) {
  if (n < 0 || n >= MAX_PINGREQUESTS) return;
  cls.pingList[n].adr.port = 0;
}

int CL_GetPingQueueCount(void) {
  int count = 0;
  for (const ping_t &p : cls.pingList) {
    if (p.adr.port) count++;
  }
  return count;
}

static bool CL_IsBeingPinged(netadr_t address) {
  for (const ping_t &p : cls.pingList) {
    if (p.adr.port && CL_SameAddress(address, p.adr)) return true;
  }
  return false;
}

bool CL_UpdateVisiblePings(int source) {
  int capacity, *count;
  serverInfo_t *list = CL_ServerList(source, &capacity, &count);
  if (!list) return false;
  cls.pingUpdateSource = source;

  bool status = false;
  int inUse = CL_GetPingQueueCount();
  int n = *count < capacity ? *count : capacity;
  for (int i = 0; i < n && inUse < MAX_PINGREQUESTS; i++) {
    serverInfo_t *server = &list[i];
    if (!server->visible) continue;
    // A global server that did not answer gives its place to one that did not fit.
    if (server->ping == 0 && source == AS_GLOBAL && cls.numGlobalServerAddresses > 0) {
      CL_InitServerEntry(server, cls.globalServerAddresses[--cls.numGlobalServerAddresses], "");
    }
    if (server->ping != -1 || CL_IsBeingPinged(server->adr)) continue;
    for (ping_t &slot : cls.pingList) {
      if (slot.adr.port) continue;
      CL_SendPing(&slot, server->adr);
      inUse++;
      status = true;
      break;
    }
  }

  for (ping_t &slot : cls.pingList) {
    if (!slot.adr.port) continue;
    status = true;
    if (CL_ReadPing(&slot)) slot.adr.port = 0;
  }
  return status;
}

void CL_ServerInfoPacket(netadr_t from, msg_t *msg) {
  char info[MAX_INFO_STRING];
  Zu_strncpyz(info, MSG_ReadString(msg), sizeof(info));
  if (atoi(Info_ValueForKey(info, "protocol")) != PROTOCOL_VERSION) {
    Com_DPrintf("Different protocol info packet: %s\n", info);
    return;
  }
  const char *game = Info_ValueForKey(info, "gamename");
  if (!game[0] || Zu_stricmp(game, SV_INFO_GAMENAME)) {
    Com_DPrintf("Different game info packet: %s\n", info);
    return;
  }

  for (ping_t &slot : cls.pingList) {
    if (!slot.adr.port || slot.time || !NET_CompareAdr(from, slot.adr)) continue;
    // At least 1 ms: a time of 0 would read as no answer, and answers on this
    // machine often come within the millisecond.
    slot.time = CL_BrowserTime() - slot.start;
    if (slot.time < 1) slot.time = 1;
    Com_DPrintf("ping time %dms from %s\n", slot.time, NET_AddressToStringWithPort(from));
    Zu_strncpyz(slot.info, info, sizeof(slot.info));
    int netType = from.type == NETADR_BROADCAST || from.type == NETADR_IP ? 1 : from.type == NETADR_IP6 ? 2 : 0;
    Info_SetValueForKey(slot.info, "nettype", va("%i", netType), false);
    CL_SetServerInfoByAddress(from, slot.info, slot.time);
    return;
  }

  // Otherwise an answer to "localservers".
  if (cls.pingUpdateSource != AS_LOCAL) return;
  for (int i = 0; i < cls.numlocalservers; i++) {
    if (NET_CompareAdr(from, cls.localServers[i].adr)) return;
  }
  if (cls.numlocalservers >= MAX_OTHER_SERVERS) {
    Com_DPrintf("MAX_OTHER_SERVERS hit, dropping infoResponse\n");
    return;
  }
  serverInfo_t *server = &cls.localServers[cls.numlocalservers++];
  CL_InitServerEntry(server, from, "");
  server->netType = from.type;

  const char *text = MSG_ReadString(msg);
  if (text[0]) {
    size_t length = strlen(text);
    Com_Printf("%s: %s%s", NET_AddressToStringWithPort(from), text, text[length - 1] == '\n' ? "" : "\n");
  }
}

// ---------------------------------------------------------------------------
// Server status

// A slot holds no query once its answer was taken or it was forgotten, and none
// before its first.
static bool CL_StatusSlotFree(const serverStatus_t *status) { return status->retrieved || !status->address.port; }

static serverStatus_t *CL_GetServerStatusSlot(netadr_t address) {
  for (serverStatus_t &s : cls.serverStatusList) {
    if (s.address.port && NET_CompareAdr(address, s.address)) return &s;
  }
  for (serverStatus_t &s : cls.serverStatusList) {
    if (CL_StatusSlotFree(&s)) return &s;
  }
  serverStatus_t *oldest = &cls.serverStatusList[0];
  for (serverStatus_t &s : cls.serverStatusList) {
    if (s.startTime - oldest->startTime < 0) oldest = &s;
  }
  return oldest;
}

static void CL_SendStatusRequest(serverStatus_t *status, netadr_t to, bool print) {
  status->address = to;
  status->print = print;
  status->pending = true;
  status->retrieved = false;
  status->time = 0;
  status->startTime = CL_BrowserTime();
  CL_BrowserPrint(NS_CLIENT, to, "getstatus");
}

bool CL_QueryServerStatus(const char *address, char *buffer, int size) {
  if (!address) {
    for (serverStatus_t &s : cls.serverStatusList) {
      s.address.port = 0;
      s.retrieved = true;
    }
    return false;
  }
  netadr_t to;
  if (!NET_ParseAddress(address, &to, NETADR_UNSPEC)) return false;
  serverStatus_t *status = CL_GetServerStatusSlot(to);
  if (!buffer) {
    status->retrieved = true;
    return false;
  }
  if (status->address.port && NET_CompareAdr(to, status->address)) {
    if (!status->pending) {
      Zu_strncpyz(buffer, status->string, size);
      status->retrieved = true;
      status->startTime = 0;
      return true;
    }
    if (CL_BrowserTime() - status->startTime > cl_serverStatusResendTime->integer) {
      CL_SendStatusRequest(status, to, false);
    }
    return false;
  }
  if (CL_StatusSlotFree(status)) CL_SendStatusRequest(status, to, false);
  return false;
}

void CL_ServerStatus_f(void) {
  int argc = Cmd_Argc();
  netadr_t to;
  if (argc == 1) {
    if (cls.state != CONN_ACTIVE || clc.demo.playing) {
      Com_TPrintf("Not connected to a server.\n");
      Cmd_PrintUsage(Trans_Translate("[-4|-6] <server>"), nullptr);
      return;
    }
    to = clc.serverAddress;
  } else if (argc > 3) {
    Cmd_PrintUsage(Trans_Translate("[-4|-6] <server>"), nullptr);
    return;
  } else if (!CL_AddressArgument(1, &to)) {
    return;
  }
  CL_SendStatusRequest(CL_GetServerStatusSlot(to), to, true);
}

static int CL_ClampedInt(long value) { return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : (int)value; }

// "SCORE PING NAME": the two numbers, and the name after the second space.
static void CL_PrintStatusPlayer(int number, const char *line) {
  char *rest;
  int score = CL_ClampedInt(strtol(line, &rest, 10));
  int ping = CL_ClampedInt(strtol(rest, nullptr, 10));
  const char *name = strchr(line, ' ');
  if (name) name = strchr(name + 1, ' ');
  Com_Printf("%-2d   %-3d    %-3d   %s\n", number, score, ping, name ? name + 1 : "unknown");
}

void CL_ServerStatusResponse(netadr_t from, msg_t *msg) {
  serverStatus_t *status = nullptr;
  for (serverStatus_t &s : cls.serverStatusList) {
    if (s.address.port && NET_CompareAdr(from, s.address)) {
      status = &s;
      break;
    }
  }
  if (!status) return;

  char settings[MAX_STRING_CHARS];
  Zu_strncpyz(settings, MSG_ReadStringLine(msg), sizeof(settings));
  Zu_strncpyz(status->string, settings, sizeof(status->string));
  if (status->print) {
    Com_TPrintf("Server settings:\n");
    static char key[MAX_STRING_CHARS], value[MAX_STRING_CHARS];
    for (const char *s = settings; *s;) {
      Info_ReadNextPair(&s, key, value);
      if (!key[0]) break;
      Com_Printf("%-24s%s\n", key, value);
    }
  }
  Zu_strcat(status->string, sizeof(status->string), "\\");
  if (status->print) {
    Com_TPrintf("\nPlayers:\n");
    Com_TPrintf("num: score: ping: name:\n");
  }
  for (int i = 0;; i++) {
    const char *line = MSG_ReadStringLine(msg);
    if (!line[0]) break;
    Zu_strcat(status->string, sizeof(status->string), "\\");
    Zu_strcat(status->string, sizeof(status->string), line);
    if (status->print) CL_PrintStatusPlayer(i, line);
  }
  Zu_strcat(status->string, sizeof(status->string), "\\");

  status->time = CL_BrowserTime();
  status->address = from;
  status->pending = false;
  if (status->print) status->retrieved = true;
}

// ---------------------------------------------------------------------------
// Message of the day

void CL_RequestMotd(void) {
  if (!cl_motd || !cl_motd->integer) return;
  // The master host tells the news; a client told of no master asks nobody.
  const char *host = Cvar_VariableString("sv_master1");
  if (!host[0]) return;
  Com_DPrintf("Resolving %s\n", host);
  int result = NET_ParseAddress(host, &cls.updateServer, NETADR_UNSPEC);
  if (!result) {
    Com_TPrintf("Couldn't resolve master address\n");
    return;
  }
  if (result == 2) cls.updateServer.port = htons(PORT_MASTER);
  Com_DPrintf("%s resolved to %s\n", host, NET_AddressToStringWithPort(cls.updateServer));

  // Unpredictable, so a forged sender cannot answer in the host's name.
  int32_t challenge;
  Com_RandomBytes((byte *)&challenge, sizeof(challenge));
  Com_sprintf(cls.updateChallenge, sizeof(cls.updateChallenge), "%d", challenge);

  char info[MAX_INFO_STRING];
  info[0] = '\0';
  Info_SetValueForKey(info, "challenge", cls.updateChallenge, false);
  Info_SetValueForKey(info, "renderer", cls.glconfig.renderer_string, false);
  Info_SetValueForKey(info, "version", Cvar_VariableString("version"), false);
  CL_BrowserPrint(NS_CLIENT, cls.updateServer, "getmotd%s", info);
}

void CL_MotdPacket(netadr_t from) {
  if (!NET_CompareAdr(from, cls.updateServer)) {
    Com_DPrintf("MOTD packet from unexpected source\n");
    return;
  }
  const char *text = Cmd_Line();
  Com_DPrintf("MOTD packet: %s\n", text);
  const char *info = strchr(text, '\\');
  if (!info) return;
  const char *challenge = Info_ValueForKey(info, "challenge");
  if (strcmp(challenge, cls.updateChallenge)) {
    Com_DPrintf("MOTD packet mismatched challenge: '%s' != '%s'\n", challenge, cls.updateChallenge);
    return;
  }
  char news[MAX_INFO_STRING];
  Zu_strncpyz(news, Info_ValueForKey(info, "motd"), sizeof(news));
  for (char *c = news; *c; c++) {
    if (*c == '|') *c = '\n';
  }
  Cvar_Set("cl_newsString", news);
  Zu_strncpyz(cls.updateInfoString, info, sizeof(cls.updateInfoString));
}
