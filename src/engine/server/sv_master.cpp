// Master servers: a public dedicated server (dedicated 2) announces itself to the
// masters its operator names, and says goodbye at shut-down.
#include <arpa/inet.h>

#include <cstring>

#include "common/common.h"
#include "common/cvar.h"
#include "common/net.h"
#include "common/translate.h"
#include "server/server.h"

// Resolved addresses of each master, one per family; type bad while unresolved.
static netadr_t sv_masterAddress[MAX_MASTER_SERVERS][2];

void SV_Heartbeat_f(void) { svs.nextHeartbeatTime = HEARTBEAT_NOW; }

// Resolves one family of a master's address; false when it has none.
static bool SV_ResolveMaster(const char *host, netadr_t *address, netadrtype_t family) {
  Com_TPrintf(family == NETADR_IP ? "Resolving %s (IPv4)\n" : "Resolving %s (IPv6)\n", host);
  int result = NET_ParseAddress(host, address, family);
  if (!result) {
    address->type = NETADR_BAD;
    Com_TPrintf(family == NETADR_IP ? "%s has no IPv4 address.\n" : "%s has no IPv6 address.\n", host);
    return false;
  }
  if (result == 2) address->port = htons(PORT_MASTER);
  Com_TPrintf("%s resolved to %s\n", host, NET_AddressToStringWithPort(*address));
  return true;
}

void SV_MasterHeartbeat(const char *message) {
  int enabled = Cvar_VariableIntegerValue("net_enabled");
  if (!sv_dedicated || sv_dedicated->integer != 2 || !(enabled & (NET_ENABLEV4 | NET_ENABLEV6))) return;
  if (svs.time < svs.nextHeartbeatTime) return;
  svs.nextHeartbeatTime = svs.time + HEARTBEAT_MSEC;

  for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
    cvar_t *master = sv_master[i];
    if (!master || !master->string[0]) continue;
    netadr_t *addresses = sv_masterAddress[i];
    bool unresolved = addresses[0].type != NETADR_IP && addresses[1].type != NETADR_IP6;
    if (master->modified || unresolved) {
      master->modified = false;
      addresses[0].type = addresses[1].type = NETADR_BAD;
      if (enabled & NET_ENABLEV4) SV_ResolveMaster(master->string, &addresses[0], NETADR_IP);
      if (enabled & NET_ENABLEV6) SV_ResolveMaster(master->string, &addresses[1], NETADR_IP6);
      if (addresses[0].type == NETADR_BAD && addresses[1].type == NETADR_BAD) {
        Com_TPrintf("Couldn't resolve address: %s\n", master->string);
        Cvar_Set(master->name, "");
        continue;
      }
    }
    Com_TPrintf("Sending heartbeat to %s\n", master->string);
    for (int family = 0; family < 2; family++) {
      if (addresses[family].type != NETADR_BAD) SV_OutOfBandPrint(addresses[family], "heartbeat %s\n", message);
    }
  }
}

void SV_MasterShutdown(void) {
  svs.nextHeartbeatTime = -9999;
  SV_MasterHeartbeat(GAMENAME_FOR_MASTER "-dead");
}

// The game's end-of-game statistics go to the statistics host the operator names
// in sv_gamestatHost; by default there is none.
void SV_MasterGameStat(const char *text) {
  if (!sv_dedicated || sv_dedicated->integer != 2) return;
  const char *host = Cvar_VariableString("sv_gamestatHost");
  if (!host[0]) return;
  Com_TPrintf("Resolving %s\n", host);
  netadr_t address;
  int result = NET_ParseAddress(host, &address, NETADR_UNSPEC);
  if (!result) {
    Com_TPrintf("Couldn't resolve master address: %s\n", host);
    return;
  }
  if (result == 2) address.port = htons(PORT_MASTER);
  Com_TPrintf("%s resolved to %s\n", host, NET_AddressToStringWithPort(address));
  Com_TPrintf("Sending gamestat to %s\n", host);
  SV_OutOfBandPrint(address, "gamestat %s", text);
}
