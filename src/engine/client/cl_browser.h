// The server browser: the three lists of servers the ui shows (local, global and
// favourites), how they are filled (LAN discovery, master servers) and pinged, one
// server's full status, the message of the day, and the file that keeps the global
// and favourite lists across restarts. Three files share it: cl_browser.cpp (the
// requests and their answers), cl_serverlist.cpp (the ui's operations on the
// lists) and cl_servercache.cpp (the file).
#ifndef CLIENT_CL_BROWSER_H
#define CLIENT_CL_BROWSER_H

#include <cstddef>
#include <cstdint>

#include "zu_shared.h"
#include "zu_net.h"
#include "common/msg.h"
#include "common/net_chan.h"

// ---------------------------------------------------------------------------
// Limits

#define MAX_OTHER_SERVERS 128        // the local and favourite lists
#define MAX_GLOBAL_SERVERS 4096      // the global list, and the addresses that did not fit
#define MAX_PINGREQUESTS 16
#define MAX_SERVERSTATUSREQUESTS 16
#define MAX_SERVERSTATUS_TEXT 8192
#define MAX_BROWSER_MASTERS 5          // sv_master1 .. sv_master5
#define MAX_MASTER_PACKET_ENTRIES 256  // servers taken from one master packet
#define MAX_FEATURED_LABEL 32          // a master's label for its servers, with its NUL
#define PING_REUSE_MSEC 500            // a ping slot this old is taken for a new ping
#define MIN_MAX_PING 100               // cl_maxPing below this counts as this
#define LAN_PORT_FIRST 27960           // "localservers" asks these four ports
#define LAN_PORT_COUNT 4

// The list sources the ui names.
#define AS_LOCAL 0
#define AS_GLOBAL 1
#define AS_FAVORITES 2

// Server record fields are this wide; texts keep one byte for their NUL.
#define SERVERINFO_TEXT 128

// ---------------------------------------------------------------------------
// Records

// One server of the lists; "servercache.dat" holds them as they lie in memory.
typedef struct {
  netadr_t adr;
  char hostName[SERVERINFO_TEXT];
  int32_t load;
  char mapName[SERVERINFO_TEXT];
  char game[SERVERINFO_TEXT];
  char label[MAX_FEATURED_LABEL];  // from the master's answer; labelled servers sort first
  int32_t netType;
  int32_t clients;
  int32_t bots;
  int32_t maxClients;
  int32_t minPing;
  int32_t maxPing;
  int32_t ping;  // -1 not pinged, 0 pinged without an answer
  qbool32_t visible;
  int32_t friendlyFire;
  int32_t needPassword;
  char gameName[SERVERINFO_TEXT];
} serverInfo_t;
static_assert(sizeof(serverInfo_t) == 620, "serverInfo_t is the server cache's record");
static_assert(offsetof(serverInfo_t, hostName) == 32 && offsetof(serverInfo_t, load) == 160 &&
                  offsetof(serverInfo_t, mapName) == 164 && offsetof(serverInfo_t, game) == 292 &&
                  offsetof(serverInfo_t, label) == 420 && offsetof(serverInfo_t, netType) == 452 &&
                  offsetof(serverInfo_t, ping) == 476 && offsetof(serverInfo_t, visible) == 480 &&
                  offsetof(serverInfo_t, needPassword) == 488 && offsetof(serverInfo_t, gameName) == 492,
              "serverInfo_t layout");

// One ping slot; port 0 marks a free one.
typedef struct {
  netadr_t adr;
  int start;
  int time;  // 0 = no answer yet
  char info[MAX_INFO_STRING];
} ping_t;

// One server status query.
typedef struct {
  char string[MAX_SERVERSTATUS_TEXT];
  netadr_t address;
  int time;
  int startTime;
  bool pending;
  bool print;
  bool retrieved;
} serverStatus_t;

// ---------------------------------------------------------------------------
// Requests and answers (cl_browser.cpp)

void CL_LocalServers_f(void);
void CL_GlobalServers_f(void);
void CL_Ping_f(void);
void CL_ServerStatus_f(void);
// Asks the master host for the message of the day ("connect" and "globalservers").
void CL_RequestMotd(void);

// Connectionless answers, from CL_HandleOutOfBandPacket: the sender and the packet,
// read up to the end of its first line.
void CL_ServerInfoPacket(netadr_t from, msg_t *msg);
void CL_ServerStatusResponse(netadr_t from, msg_t *msg);
void CL_MotdPacket(netadr_t from);  // the packet's words are in the tokenizer
void CL_ServersResponsePacket(const netadr_t *from, msg_t *msg, bool extended);

// Ping slots, for the ui.
void CL_GetPing(int n, char *buffer, int size, int *pingTime);
void CL_GetPingInfo(int n, char *buffer, int size);
void CL_ClearPing(int n);
int CL_GetPingQueueCount(void);
// Pings the visible servers of a list; true while pings are pending.
bool CL_UpdateVisiblePings(int source);
// True when a whole status answer of the server was copied into the buffer; a
// null address forgets every query.
bool CL_QueryServerStatus(const char *address, char *buffer, int size);

// Every record of the three lists with this address: the info's fields (none
// without an info text) and the ping.
void CL_SetServerInfoByAddress(netadr_t address, const char *info, int ping);

// Every request the browser sends goes through one transport; tests and the
// benchmark install a sink that captures them instead (null restores the network),
// and a clock of their own for the ping and status times (null: the system's).
typedef void (*clTransportSink_t)(netSide_t side, netadr_t to, const byte *data, int length);
void CL_SetTransportSink(clTransportSink_t sink);
void CL_SetBrowserClock(int (*milliseconds)(void));

// ---------------------------------------------------------------------------
// The lists, for the ui (cl_serverlist.cpp)

// The list of a source and its capacity and count; null for another source.
serverInfo_t *CL_ServerList(int source, int *capacity, int **count);
// Record n of a source's list (n checked against the capacity), or null.
serverInfo_t *CL_ServerRecord(int source, int n);
// Address set, texts emptied, numbers 0, ping -1; the visible flag stays.
void CL_InitServerEntry(serverInfo_t *server, netadr_t address, const char *label);

// -1 list full, bad source or address, or the global list waiting for a master;
// 0 already listed; 1 added.
int CL_AddServer(int source, const char *name, const char *address);
void CL_RemoveServer(int source, const char *address);
// The count of a source's list (-1 for the global list while a master is asked); 0
// for another source.
int CL_GetServerCount(int source);
void CL_GetServerAddressString(int source, int n, char *buffer, int size);
void CL_GetServerInfo(int source, int n, char *buffer, int size);
int CL_GetServerPing(int source, int n);
void CL_MarkServerVisible(int source, int n, bool visible);  // n -1: every slot
int CL_IsServerVisible(int source, int n);
void CL_ResetServerPings(int source);
bool CL_IsServerFavorite(int source, int n);
// Sort order of two records: by label first, then by key (0 host name, 1 map, 2
// clients, 3 ping, 4 game name); a direction other than 0 reverses it.
int CL_CompareServers(int source, int sortKey, int sortDir, int s1, int s2);

// ---------------------------------------------------------------------------
// The server cache (cl_servercache.cpp)

#define SERVERCACHE_FILE "servercache.dat"
// The byte size of the two arrays, written into the file as its size check.
#define SERVERCACHE_SIZE_CHECK ((MAX_GLOBAL_SERVERS + MAX_OTHER_SERVERS) * (int)sizeof(serverInfo_t))
static_assert(SERVERCACHE_SIZE_CHECK == 2618880, "the cache's size check");

void CL_LoadServerCache(void);
void CL_SaveServerCache(void);

#endif
