// The ui's operations on the three server lists: adding and removing favourites,
// reading records as info strings, the visible flags, and the sort order of two
// records. Sources and indexes come from the module and are checked here: an index
// against the list's capacity, so the ui may read every slot.
#include <cstring>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/net.h"
#include "zu_info.h"

serverInfo_t *CL_ServerList(int source, int *capacity, int **count) {
  switch (source) {
    case AS_LOCAL:
      *capacity = MAX_OTHER_SERVERS;
      *count = &cls.numlocalservers;
      return cls.localServers;
    case AS_GLOBAL:
      *capacity = MAX_GLOBAL_SERVERS;
      *count = &cls.numglobalservers;
      return cls.globalServers;
    case AS_FAVORITES:
      *capacity = MAX_OTHER_SERVERS;
      *count = &cls.numfavoriteservers;
      return cls.favoriteServers;
    default:
      return nullptr;
  }
}

serverInfo_t *CL_ServerRecord(int source, int n) {
  int capacity, *count;
  serverInfo_t *list = CL_ServerList(source, &capacity, &count);
  if (!list || n < 0 || n >= capacity) return nullptr;
  return &list[n];
}

void CL_InitServerEntry(serverInfo_t *server, netadr_t address, const char *label) {
  qbool32_t visible = server->visible;
  memset(server, 0, sizeof(*server));
  server->adr = address;
  Zu_strncpyz(server->label, label, sizeof(server->label));
  server->ping = -1;
  server->visible = visible;
}

int CL_AddServer(int source, const char *name, const char *address) {
  int capacity, *count;
  serverInfo_t *list = CL_ServerList(source, &capacity, &count);
  // A global count of -1 waits for a master's first answer, which starts the list.
  if (!list || *count < 0 || *count >= capacity) return -1;
  netadr_t adr;
  if (!address || !NET_ParseAddress(address, &adr, NETADR_UNSPEC)) return -1;
  for (int i = 0; i < *count; i++) {
    if (NET_CompareAdr(adr, list[i].adr)) return 0;
  }
  // A fresh record: the slot may still hold a removed server's map and ping.
  serverInfo_t *server = &list[(*count)++];
  CL_InitServerEntry(server, adr, "");
  Zu_strncpyz(server->hostName, name ? name : "", sizeof(server->hostName));
  server->visible = 1;
  return 1;
}

void CL_RemoveServer(int source, const char *address) {
  int capacity, *count;
  serverInfo_t *list = CL_ServerList(source, &capacity, &count);
  netadr_t adr;
  if (!list || !address || !NET_ParseAddress(address, &adr, NETADR_UNSPEC)) return;
  for (int i = 0; i < *count; i++) {
    if (!NET_CompareAdr(adr, list[i].adr)) continue;
    memmove(&list[i], &list[i + 1], (size_t)(*count - i - 1) * sizeof(list[0]));
    (*count)--;
    return;
  }
}

int CL_GetServerCount(int source) {
  int capacity, *count;
  return CL_ServerList(source, &capacity, &count) ? *count : 0;
}

void CL_GetServerAddressString(int source, int n, char *buffer, int size) {
  const serverInfo_t *server = CL_ServerRecord(source, n);
  if (!buffer || size <= 0) return;
  Zu_strncpyz(buffer, server ? NET_AddressToStringWithPort(server->adr) : "", size);
}

// A text from a server or a master that an info string cannot carry is left out,
// as Info_SetValueForKey would, but without its complaint: the ui reads every
// shown record each frame, and one hostile name would fill the console.
static void CL_SetInfoText(char *info, const char *key, const char *value) {
  if (!strpbrk(value, "\\;\"")) Info_SetValueForKey(info, key, value, false);
}

void CL_GetServerInfo(int source, int n, char *buffer, int size) {
  const serverInfo_t *server = CL_ServerRecord(source, n);
  if (!buffer || size <= 0) return;
  if (!server) {
    buffer[0] = '\0';
    return;
  }
  char info[MAX_INFO_STRING];
  info[0] = '\0';
  CL_SetInfoText(info, "hostname", server->hostName);
  Info_SetValueForKey(info, "serverload", va("%i", server->load), false);
  CL_SetInfoText(info, "mapname", server->mapName);
  CL_SetInfoText(info, "label", server->label);
  Info_SetValueForKey(info, "clients", va("%i", server->clients), false);
  Info_SetValueForKey(info, "bots", va("%i", server->bots), false);
  Info_SetValueForKey(info, "sv_maxclients", va("%i", server->maxClients), false);
  Info_SetValueForKey(info, "ping", va("%i", server->ping), false);
  Info_SetValueForKey(info, "minping", va("%i", server->minPing), false);
  Info_SetValueForKey(info, "maxping", va("%i", server->maxPing), false);
  CL_SetInfoText(info, "game", server->game);
  Info_SetValueForKey(info, "nettype", va("%i", server->netType), false);
  Info_SetValueForKey(info, "addr", NET_AddressToStringWithPort(server->adr), false);
  Info_SetValueForKey(info, "friendlyFire", va("%i", server->friendlyFire), false);
  Info_SetValueForKey(info, "needpass", va("%i", server->needPassword), false);
  CL_SetInfoText(info, "gamename", server->gameName);
  Zu_strncpyz(buffer, info, size);
}

int CL_GetServerPing(int source, int n) {
  const serverInfo_t *server = CL_ServerRecord(source, n);
  return server ? server->ping : -1;
}

void CL_MarkServerVisible(int source, int n, bool visible) {
  if (n == -1) {
    int capacity, *count;
    serverInfo_t *list = CL_ServerList(source, &capacity, &count);
    for (int i = 0; list && i < capacity; i++) list[i].visible = visible;
    return;
  }
  serverInfo_t *server = CL_ServerRecord(source, n);
  if (server) server->visible = visible;
}

int CL_IsServerVisible(int source, int n) {
  const serverInfo_t *server = CL_ServerRecord(source, n);
  return server ? server->visible : 0;
}

void CL_ResetServerPings(int source) {
  int capacity, *count;
  serverInfo_t *list = CL_ServerList(source, &capacity, &count);
  for (int i = 0; list && i < capacity; i++) list[i].ping = -1;
}

bool CL_IsServerFavorite(int source, int n) {
  if (source == AS_FAVORITES) return n >= 0 && n < MAX_OTHER_SERVERS;
  if (source != AS_LOCAL && source != AS_GLOBAL) return false;
  const serverInfo_t *server = CL_ServerRecord(source, n);
  if (!server) return false;
  for (int i = 0; i < cls.numfavoriteservers && i < MAX_OTHER_SERVERS; i++) {
    if (NET_CompareAdr(server->adr, cls.favoriteServers[i].adr)) return true;
  }
  return false;
}

static int CL_CompareNumbers(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

static int CL_CompareHostNames(const serverInfo_t *a, const serverInfo_t *b) {
  char name1[SERVERINFO_TEXT], name2[SERVERINFO_TEXT];
  Zu_strncpyz(name1, a->hostName, sizeof(name1));
  Zu_strncpyz(name2, b->hostName, sizeof(name2));
  Zu_StripColorCodes(name1);
  Zu_StripColorCodes(name2);
  return Zu_stricmp(name1, name2);
}

// Featured servers (a master's label, and a ping that is good or not yet known)
// come first whatever the ui sorts by.
static bool CL_IsFeatured(const serverInfo_t *server) { return server->label[0] && server->ping <= 200; }

int CL_CompareServers(int source, int sortKey, int sortDir, int s1, int s2) {
  const serverInfo_t *a = CL_ServerRecord(source, s1);
  const serverInfo_t *b = CL_ServerRecord(source, s2);
  if (!a || !b) return 0;
  if (CL_IsFeatured(a) || CL_IsFeatured(b)) {
    int labels = Zu_strnicmp(a->label, b->label, MAX_FEATURED_LABEL);
    if (labels) return labels < 0 ? 1 : -1;
  }
  int result;
  switch (sortKey) {
    case 0:
      result = CL_CompareHostNames(a, b);
      break;
    case 1:
      result = Zu_stricmp(a->mapName, b->mapName);
      break;
    case 2:
      result = CL_CompareNumbers(a->clients, b->clients);
      break;
    case 3:
      result = CL_CompareNumbers(a->ping, b->ping);
      break;
    case 4:
      result = Zu_stricmp(a->gameName, b->gameName);
      break;
    default:
      return 0;
  }
  if (!sortDir) return result;
  return result < 0 ? 1 : result > 0 ? -1 : 0;
}
