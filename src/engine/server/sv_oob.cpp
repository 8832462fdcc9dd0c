// The connectionless protocol: status and info queries, the challenge handshake,
// connection requests and the remote console, behind the query limiter that keeps
// the server from flooding third parties with replies.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/events.h"
#include "common/huffman.h"
#include "common/net.h"
#include "common/translate.h"
#include "common/util.h"
#include "common/vm.h"
#include "server/server.h"
#include "zu_info.h"
#include "zu_string.h"

// ---------------------------------------------------------------------------
// Transport

static svTransportSink_t sv_transportSink;

// While a sink is set, SV_OutOfBandPrint hands its finished datagrams to it and not to the socket;
// null restores network sending.
void SV_SetTransportSink(svTransportSink_t sink) { sv_transportSink = sink; }

void SV_OutOfBandPrint(netadr_t to, const char *fmt, ...) {
  // One byte more than a datagram holds, for the NUL vsnprintf always writes.
  static char buffer[MAX_MSGLEN + 1];
  // Bytes of 0xff read back as the -1 that SV_PacketEvent tests for, in either byte order.
  memset(buffer, 0xff, CONNECTIONLESS_MARKER);
  va_list args;
  va_start(args, fmt);
  int length = vsnprintf(buffer + CONNECTIONLESS_MARKER, sizeof(buffer) - CONNECTIONLESS_MARKER, fmt, args);
  va_end(args);
  if (length < 0) length = 0;
  // vsnprintf reports the length it wanted, not what it wrote, so a long text is cut here to what
  // one datagram holds. A formatting failure sends the bare marker.
  if (length > MAX_MSGLEN - CONNECTIONLESS_MARKER) length = MAX_MSGLEN - CONNECTIONLESS_MARKER;
  if (sv_transportSink) {
    sv_transportSink(to, (const byte *)buffer, length + CONNECTIONLESS_MARKER);
  } else {
    NET_SendPacket(NS_SERVER, length + CONNECTIONLESS_MARKER, buffer, to);
  }
}

// ---------------------------------------------------------------------------
// Sources

// The process itself, or this host over the network: never limited.
static bool SV_IsLocalSource(netadr_t from) {
  static const uint8_t ip6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  switch (from.type) {
    case NETADR_LOOPBACK:
      return true;
    case NETADR_IP:
      // The whole 127.x.x.x block counts as this host, not just 127.0.0.1.
      return from.ip[0] == 127;
    case NETADR_IP6:
      return !memcmp(from.ip6, ip6Loopback, sizeof(ip6Loopback));
    default:
      return false;
  }
}

// Clears the host part and the port, so senders from one network compare equal in SV_SameSource.
// Whole bytes are copied (24 bits are 3 bytes), so the prefix lengths must be multiples of 8. The
// zero fill matters too: SV_SameSource compares the IPv4 and IPv6 fields whatever the type.
netadr_t SV_MaskedSource(netadr_t from) {
  netadr_t masked;
  memset(&masked, 0, sizeof(masked));
  masked.type = from.type;
  if (from.type == NETADR_IP) {
    memcpy(masked.ip, from.ip, QUERY_IPV4_PREFIX_BITS / 8);
  } else if (from.type == NETADR_IP6) {
    memcpy(masked.ip6, from.ip6, QUERY_IPV6_PREFIX_BITS / 8);
  }
  return masked;
}

static bool SV_SameSource(netadr_t a, netadr_t b) {
  return a.type == b.type && !memcmp(a.ip, b.ip, sizeof(a.ip)) && !memcmp(a.ip6, b.ip6, sizeof(a.ip6));
}

// ---------------------------------------------------------------------------
// Query limiter

static bool SV_WarningDue(int *last) {
  // Zero means no warning yet. A last time ahead of svs.time counts as due, so a clock that was
  // set back does not silence the warnings.
  if (*last && svs.time >= *last && svs.time - *last < QUERY_WARNING_MSEC) return false;
  *last = svs.time ? svs.time : 1;
  return true;
}

// True means the packet gets no reply. A permitted query leaves a receipt for its masked source,
// and a new one is refused once that source has perPrefix live receipts or the table is full of
// them. Refusals leave no receipt, so a source gets its allowance back as its old receipts pass
// QUERY_WINDOW_MSEC, however often it asked meanwhile.
bool SVC_RateLimit(netadr_t from) {
  if (SV_IsLocalSource(from)) return false;
  if (from.type != NETADR_IP && from.type != NETADR_IP6) return true;
  int perPrefix = QUERY_PER_PREFIX * (NET_IsLanAddress(from) ? QUERY_LAN_SCALE : 1);

  netadr_t masked = SV_MaskedSource(from);
  int busy = 0, same = 0, oldest = 0;
  for (int i = 0; i < MAX_BUCKETS; i++) {
    const receipt_t *r = &svs.infoReceipts[i];
    if (r->time && svs.time < r->time + QUERY_WINDOW_MSEC) {
      busy++;
      if (SV_SameSource(r->adr, masked)) same++;
    }
    // Finds the receipt to replace in the same pass. Empty slots have time 0 and so win over used
    // ones.
    if (r->time < svs.infoReceipts[oldest].time) oldest = i;
  }

  // With the table full of live receipts there is nowhere to record another, so even a source that
  // has not asked before is refused.
  if (busy >= MAX_BUCKETS) {
    if (SV_WarningDue(&svs.lastFloodWarning)) {
      Com_TPrintf("Detected flood of getinfo/getstatus connectionless packets\n");
    }
    return true;
  }
  if (same >= perPrefix) {
    if (SV_WarningDue(&svs.lastPrefixWarning)) {
      if (from.type == NETADR_IP) {
        Com_TPrintf("Possible DRDoS attack to address %i.%i.%i.%i, ignoring getinfo/getstatus "
                    "connectionless packet\n",
                    from.ip[0], from.ip[1], from.ip[2], from.ip[3]);
      } else {
        Com_TPrintf("Possible DRDoS attack to address %s, ignoring getinfo/getstatus connectionless packet\n",
                    NET_AddressToString(from));
      }
    }
    return true;
  }
  // Fewer than MAX_BUCKETS receipts are live at this point, and an expired or empty one has a
  // smaller time than a live one, so the oldest can be overwritten without forgetting a query that
  // still counts.
  svs.infoReceipts[oldest].adr = masked;
  // Time 0 marks an empty slot, so the very first frame's receipts count as 1.
  svs.infoReceipts[oldest].time = svs.time ? svs.time : 1;
  return false;
}

// ---------------------------------------------------------------------------
// Status and info

bool SV_ValidChallengeString(const char *s) {
  if (!s) return false;
  int length = 0;
  for (const unsigned char *p = (const unsigned char *)s; *p; p++, length++) {
    // Exactly MAX_CHALLENGE_STRING characters still pass; the next one fails. An empty string
    // passes too, so a query without a challenge is answered.
    if (length >= MAX_CHALLENGE_STRING) return false;
    // The text is echoed inside an info string, where a backslash separates keys and values, so
    // that and the other listed characters are refused with control and non-ASCII bytes.
    if (*p < 32 || *p >= 127 || strchr("\"%/;\\", *p)) return false;
  }
  return true;
}

static int SV_PlayerScore(int clientNum) {
  // The score reads as 0 until the game has supplied its client array.
  return sv.gameClients ? SV_GameClientNum(clientNum)->persistant[0] : 0;
}

static void SVC_Status(netadr_t from) {
  const char *challenge = Cmd_Argv(1);
  if (!SV_ValidChallengeString(challenge)) return;

  char info[MAX_INFO_STRING];
  Zu_strncpyz(info, Cvar_InfoString(CVAR_SERVERINFO | CVAR_SERVERINFO_NOUPDATE, false), sizeof(info));
  Info_SetValueForKey(info, "challenge", challenge, false);

  static char players[MAX_STATUS_PLAYERS_CHARS + 1];
  int used = 0;
  players[0] = '\0';
  for (int i = 0; i < svs.clientCount; i++) {
    const client_t *cl = &svs.clients[i];
    if (cl->state < CS_CONNECTED) continue;
    char line[MAX_STRING_CHARS + 32];
    int length = Com_sprintf(line, sizeof(line), "%i %i \"%s\"\n", SV_PlayerScore(i), cl->ping, cl->name);
    // A line that does not fit ends the list, so the reply holds whole player lines. The copy
    // includes the NUL, for which the array has one byte beyond the limit.
    if (used + length > MAX_STATUS_PLAYERS_CHARS) break;
    memcpy(players + used, line, (size_t)length + 1);
    used += length;
  }
  SV_OutOfBandPrint(from, "statusResponse\n%s\n%s", info, players);
}

static void SVC_Info(netadr_t from) {
  const char *challenge = Cmd_Argv(1);
  if (!SV_ValidChallengeString(challenge) || strlen(challenge) > MAX_INFO_CHALLENGE) return;

  int privateClients = sv_privateClients->integer;
  int count = 0;
  // Private slots come first in the array and are left out, matching the sv_maxclients value
  // below: with 20 slots and 4 private ones, slots 4 to 19 are counted and 16 is reported.
  for (int i = privateClients < 0 ? 0 : privateClients; i < svs.clientCount; i++) {
    if (svs.clients[i].state >= CS_CONNECTED) count++;
  }

  char info[MAX_INFO_STRING];
  info[0] = '\0';
  Info_SetValueForKey(info, "challenge", challenge, false);
  Info_SetValueForKey(info, "protocol", va("%i", PROTOCOL_VERSION), false);
  Info_SetValueForKey(info, "hostname", sv_hostname->string, false);
  Info_SetValueForKey(info, "serverload", va("%i", svs.serverLoad), false);
  Info_SetValueForKey(info, "mapname", sv_mapname->string, false);
  Info_SetValueForKey(info, "clients", va("%i", count), false);
  Info_SetValueForKey(info, "sv_maxclients", va("%i", sv_maxclients->integer - privateClients), false);
  Info_SetValueForKey(info, "pure", va("%i", sv_pure->integer), false);
  if (sv_voip->integer) Info_SetValueForKey(info, "voip", va("%i", sv_voip->integer), false);
  if (sv_minPing->integer) Info_SetValueForKey(info, "minPing", va("%i", sv_minPing->integer), false);
  if (sv_maxPing->integer) Info_SetValueForKey(info, "maxPing", va("%i", sv_maxPing->integer), false);
  const char *game = Cvar_VariableString("fs_game");
  if (game[0]) Info_SetValueForKey(info, "game", game, false);
  Info_SetValueForKey(info, "gamename", SV_INFO_GAMENAME, false);

  SV_OutOfBandPrint(from, "infoResponse\n%s", info);
}

// ---------------------------------------------------------------------------
// Challenges

// Unpredictable: a guessable challenge would let a forged source connect.
static int SV_NewChallenge(void) {
  int32_t value;
  Com_RandomBytes((byte *)&value, sizeof(value));
  return value;
}

static void SV_GetChallenge(netadr_t from) {
  challenge_t *found = nullptr;
  challenge_t *oldest = &svs.challenges[0];
  for (challenge_t &c : svs.challenges) {
    // A repeated request from the same address and port gets the same number again, so a lost
    // reply does no harm. An entry already used to connect is passed over and the client gets a
    // fresh one.
    if (!c.connected && NET_CompareAdr(from, c.adr)) {
      found = &c;
      break;
    }
    if (c.time < oldest->time) oldest = &c;
  }
  if (!found) {
    // With no match the entry with the smallest time is reused, even one marked connected; its
    // earlier challenge stops working.
    found = oldest;
    found->challenge = SV_NewChallenge();
    found->adr = from;
    found->firstTime = found->time = svs.time;
    found->ping = 0;
    found->connected = false;
  }
  // Restarted at each request; SVC_DirectConnect measures the challenge ping from here.
  found->pingTime = svs.time;
  SV_OutOfBandPrint(from, "challengeResponse %i", found->challenge);
}

// ---------------------------------------------------------------------------
// Connection requests

// A refusal is a reply a forged source can draw, so it passes the limiter.
static void SV_RefuseConnect(netadr_t from, const char *text) {
  if (!SVC_RateLimit(from)) SV_OutOfBandPrint(from, "print\n%s", text);
}

// Either number is enough beside the address: the zuport survives a translated port that changed,
// and the port still identifies a client that came back with another zuport.
static bool SV_SameClientAddress(const client_t *cl, netadr_t from, int zuport) {
  return NET_CompareBaseAdr(from, cl->netchan.remoteAddress, -1) &&
         (cl->netchan.zuport == zuport || cl->netchan.remoteAddress.port == from.port);
}

const char *SV_GameClientConnect(int clientNum, bool firstTime, bool isBot) {
  static char denial[MAX_STRING_CHARS];
  // Zero admits the client; another value is a module address of the reason text. It is copied
  // into a static buffer, so the returned text lasts until the next refusal. A reason that cannot
  // be resolved becomes an empty string, which still counts as a refusal because it is not null.
  intptr_t result = VM_Call(gvm, GAME_CLIENT_CONNECT, clientNum, firstTime ? 1 : 0, isBot ? 1 : 0);
  if (!result) return nullptr;
  const char *text = (const char *)VM_PointerFromArgForVM(gvm, result);
  Zu_strncpyz(denial, text ? text : "", sizeof(denial));
  return denial;
}

// The slot a new connection takes, or null (a refusal has been sent).
static client_t *SV_ChooseSlot(netadr_t from, const char *userinfo) {
  // A private slot needs the private password; with none set, nobody has it.
  const char *password = Info_ValueForKey(userinfo, "password");
  // The search starts behind the private slots unless the password matches: with 4 private slots a
  // public client can get slot 4 at the earliest, a private one slot 0.
  int first = sv_privateClients->integer;
  if (sv_privatePassword->string[0] && !strcmp(password, sv_privatePassword->string)) first = 0;
  if (first < 0) first = 0;

  for (int i = first; i < svs.clientCount; i++) {
    if (svs.clients[i].state == CS_FREE) return &svs.clients[i];
  }
  if (!NET_IsLoopbackAddress(from)) {
    SV_RefuseConnect(from, sv_fullmsg->string);
    Com_DPrintf("Rejected a connection.\n");
    return nullptr;
  }
  // The local player always gets in: a bot makes room.
  for (int i = first; i < svs.clientCount; i++) {
    // A human in the searched slots means there is no room to make, and the local start ends with
    // a fatal error.
    if (!SV_IsBot(&svs.clients[i])) Com_Error(ERR_FATAL, "server is full on local connect");
  }
  client_t *last = &svs.clients[svs.clientCount - 1];
  // The returned slot need not be CS_FREE after the drop; SVC_DirectConnect releases and clears
  // whatever slot it is given.
  SV_DropClient(last, "only bots on server");
  return last;
}

// Works through the refusals before it touches a client slot: protocol, reconnect limit, userinfo
// length, challenge, ping limits. Then it picks a slot, fills it and asks the game, and sets
// CS_CONNECTED only after the game agreed. Until that point a failed request must leave no
// half-made client behind.
static void SVC_DirectConnect(netadr_t from) {
  Com_DPrintf("SVC_DirectConnect ()\n");

  // Read whole: a client's userinfo with its public key is longer than a userinfo
  // may be, and the key is taken out before the rest is kept.
  static char request[BIG_INFO_STRING];
  Zu_strncpyz(request, Cmd_Argv(1), sizeof(request));

  int version = atoi(Info_ValueForKey(request, "protocol"));
  if (version != PROTOCOL_VERSION) {
    SV_RefuseConnect(from, va("Server uses protocol version %i (yours is %i).", PROTOCOL_VERSION, version));
    Com_DPrintf("    rejected connect from version %i\n", version);
    return;
  }

  int challenge = atoi(Info_ValueForKey(request, "challenge"));
  int zuport = atoi(Info_ValueForKey(request, "zuport"));

  for (int i = 0; i < svs.clientCount; i++) {
    const client_t *cl = &svs.clients[i];
    // The slot's state is not looked at, so the last connect time of a client that has already
    // left still holds back a quick return.
    if (!SV_SameClientAddress(cl, from, zuport)) continue;
    if (svs.time - cl->lastConnectTime < sv_reconnectlimit->integer * 1000) {
      Com_DPrintf("%s: reconnect rejected: too soon\n", NET_AddressToString(from));
      return;
    }
    break;
  }

  char pubkey[MAX_PUBKEY_CHARS];
  Zu_strncpyz(pubkey, Info_ValueForKey(request, "pubkey"), sizeof(pubkey));
  // The key is saved first, then each copy of it is removed, so it takes no space in the userinfo
  // and does not count towards its length.
  SV_RemoveEveryKey(request, "pubkey", true);
  char userinfo[MAX_INFO_STRING];
  Zu_strncpyz(userinfo, request, sizeof(userinfo));
  // The copy above may have been cut; comparing the full length of the request detects that and
  // refuses it before a truncated userinfo is used.
  if (strlen(request) >= sizeof(userinfo) || !SV_SetUserinfoAddress(userinfo, from)) {
    SV_RefuseConnect(from, "Userinfo string length exceeded.  Try removing setu cvars from your config.");
    return;
  }

  challenge_t *slot = nullptr;
  if (!NET_IsLoopbackAddress(from)) {
    for (int i = 0; i < MAX_CHALLENGES; i++) {
      challenge_t *c = &svs.challenges[i];
      // The number must have been issued to this very address and port, which shows that the
      // sender received the reply sent there. Loopback needs no such proof.
      if (NET_CompareAdr(from, c->adr) && c->challenge == challenge) {
        slot = c;
        break;
      }
    }
    if (!slot) {
      SV_RefuseConnect(from, "[err_dialog]No or bad challenge for address.");
      return;
    }
    // Measured at the first connect request only, so retries do not inflate it: a challenge sent
    // at 5000 and answered at 5080 stays 80. It returns to 0 once the client is in.
    if (!slot->ping) slot->ping = svs.time - slot->pingTime;
    Com_TPrintf("Client %i connecting with %i challenge ping\n", (int)(slot - svs.challenges), slot->ping);
    slot->connected = true;
    // Clients on the local network are exempt from both limits, and a limit of 0 is off.
    if (!NET_IsLanAddress(from)) {
      if (sv_minPing->integer && slot->ping < sv_minPing->integer) {
        SV_RefuseConnect(from, "[err_dialog]Server is for high pings only");
        Com_DPrintf("Client %i rejected on a too low ping\n", (int)(slot - svs.challenges));
        return;
      }
      if (sv_maxPing->integer && slot->ping > sv_maxPing->integer) {
        SV_RefuseConnect(from, "[err_dialog]Server is for low pings only");
        Com_DPrintf("Client %i rejected on a too high ping: %i\n", (int)(slot - svs.challenges), slot->ping);
        return;
      }
    }
  }

  if (sv.state != SS_GAME || !sv.gentities) return;  // no world to enter yet

  client_t *cl = nullptr;
  for (int i = 0; i < svs.clientCount; i++) {
    // A client that is still in a slot takes that slot over, so a reconnect does not use up a
    // second one.
    if (svs.clients[i].state != CS_FREE && SV_SameClientAddress(&svs.clients[i], from, zuport)) {
      Com_Printf("%s:reconnect\n", NET_AddressToString(from));
      cl = &svs.clients[i];
      break;
    }
  }
  if (!cl) cl = SV_ChooseSlot(from, userinfo);
  if (!cl) return;

  // The slot is filled afresh; whatever the previous owner held goes first.
  SV_FreeClient(cl);
  // Must follow SV_FreeClient: clearing first would lose the pointers to what the slot still owns.
  memset(cl, 0, sizeof(*cl));
  int clientNum = (int)(cl - svs.clients);
  sharedEntity_t *ent = SV_GentityNum(clientNum);
  cl->gentity = ent;
  // A bot may have used this entity before; a leftover SVF_BOT would give the new player a ping of
  // 0 and keep broadcasts from it.
  ent->r.svFlags = 0;
  cl->challenge = challenge;
  // An empty queue has its end pointing at its own start pointer. After the clearing it is null,
  // and SV_TransmitMessage writes through it when it queues a message.
  cl->netchan_end_queue = &cl->netchan_start_queue;
  Netchan_SetupChannel(NS_SERVER, &cl->netchan, from, zuport);
  Zu_strncpyz(cl->pubkey, pubkey, sizeof(cl->pubkey));
  Zu_strncpyz(cl->userinfo, userinfo, sizeof(cl->userinfo));

  const char *denied = SV_GameClientConnect(clientNum, true, false);
  if (denied) {
    SV_RefuseConnect(from, va("[err_dialog]%s", denied));
    Com_DPrintf("Game rejected a connection: %s.\n", denied);
    // Nothing of a refused request stays behind: it is no connect the reconnect
    // limit should hold against the address.
    memset(cl, 0, sizeof(*cl));
    cl->netchan_end_queue = &cl->netchan_start_queue;
    return;
  }

  SV_UserinfoChanged(cl);
  if (slot) slot->ping = 0;
  SV_OutOfBandPrint(from, "connectResponse");
  Com_DPrintf("Going from CS_FREE to CS_CONNECTED for %s\n", cl->name);
  cl->state = CS_CONNECTED;
  // The packet time keeps SV_CheckTimeouts from dropping the client at once, and the connect time
  // starts the reconnect limit.
  cl->nextSnapshotTime = cl->lastPacketTime = cl->lastConnectTime = svs.time;
  cl->gamestateMessageNum = -1;

  int connected = 0;
  for (int i = 0; i < svs.clientCount; i++) {
    if (svs.clients[i].state >= CS_CONNECTED) connected++;
  }
  // The first player and the last free slot taken are news for the master servers, so the next
  // heartbeat is made due now.
  if (connected == 1 || connected == svs.clientCount) SV_Heartbeat_f();
}

// ---------------------------------------------------------------------------
// Remote console

static bool sv_rconHandledOne;
// Last request let through the gate, on the Com_Milliseconds clock; it means nothing until
// sv_rconHandledOne is set.
static int sv_lastRconTime;

// The throttle record of a source network, or null. Networks quiet for long are
// forgotten on the way.
static rconThrottle_t *SV_RconThrottleFor(netadr_t masked, int now) {
  rconThrottle_t *found = nullptr;
  for (rconThrottle_t &t : svs.rconThrottle) {
    // The loop runs to the end even after a match, so stale records elsewhere are released as
    // well. Zero failures marks a free record.
    if (t.failures && now - t.lastFailure > RCON_THROTTLE_FORGET_MSEC) t.failures = 0;
    if (t.failures && !found && SV_SameSource(t.adr, masked)) found = &t;
  }
  return found;
}

// A free record, else the one whose last failure is oldest.
static rconThrottle_t *SV_RconThrottleSlot(void) {
  rconThrottle_t *stalest = &svs.rconThrottle[0];
  for (rconThrottle_t &t : svs.rconThrottle) {
    if (!t.failures) return &t;
    // Comparing the difference with 0 keeps the order right when the millisecond clock wraps
    // around.
    if (t.lastFailure - stalest->lastFailure < 0) stalest = &t;
  }
  return stalest;
}

// This host is never throttled: a forged bad guess from 127.0.0.x must not lock
// the operator on the machine out. The gate still holds for it.
static void SV_RconFailed(netadr_t from, int now) {
  if (SV_IsLocalSource(from)) return;
  netadr_t masked = SV_MaskedSource(from);
  rconThrottle_t *t = SV_RconThrottleFor(masked, now);
  if (!t) {
    t = SV_RconThrottleSlot();
    memset(t, 0, sizeof(*t));
    t->adr = masked;
  }
  // The wait doubles with each failure, from the base for the first to 64 times the base for the
  // seventh, unless the maximum cuts it sooner. Capping the shift keeps a long series of failures
  // from shifting bits out of the int.
  int shift = t->failures < 6 ? t->failures : 6;
  int block = RCON_THROTTLE_BASE_MSEC << shift;
  if (block > RCON_THROTTLE_MAX_MSEC) block = RCON_THROTTLE_MAX_MSEC;
  t->failures++;
  t->lastFailure = now;
  t->blockedUntil = now + block;
}

static bool SV_RconBlocked(netadr_t from, int now) {
  if (SV_IsLocalSource(from)) return false;
  const rconThrottle_t *t = SV_RconThrottleFor(SV_MaskedSource(from), now);
  return t && now - t->blockedUntil < 0;
}

// Compares in a time that depends only on the guess's length, never on how much
// of it is right.
static bool SV_RconPasswordMatches(const char *guess, const char *password) {
  size_t guessLength = strlen(guess), passwordLength = strlen(password);
  // The length has to count on its own: the password repeats under a longer guess, so "abcabc"
  // against "abc" would show no differing byte.
  unsigned diff = guessLength != passwordLength;
  for (size_t i = 0; i < guessLength; i++) {
    // The modulo needs a password that is not empty, which SVC_RemoteCommand checks before it
    // calls.
    diff |= (unsigned char)guess[i] ^ (unsigned char)password[i % passwordLength];
  }
  return diff == 0;
}

static void SV_FlushRedirect(char *text) { SV_OutOfBandPrint(svs.redirectAddress, "print\n%s", text); }

static void SVC_RemoteCommand(netadr_t from) {
  // Real time is used because svs.time stands still while the server is paused.
  int now = Com_Milliseconds();
  // A network that keeps guessing wrong is ignored before it can hold the gate.
  if (SV_RconBlocked(from, now)) return;
  // One gate serves all sources, and right and wrong passwords alike close it for RCON_GATE_MSEC.
  if (sv_rconHandledOne && now - sv_lastRconTime < RCON_GATE_MSEC) return;
  sv_rconHandledOne = true;
  sv_lastRconTime = now;

  const char *password = sv_rconPassword->string;
  bool valid = password[0] && SV_RconPasswordMatches(Cmd_Argv(1), password);
  if (valid) {
    Com_TPrintf("Rcon from %s:\n%s\n", NET_AddressToString(from), Cmd_Argv(2));
    rconThrottle_t *t = SV_RconThrottleFor(SV_MaskedSource(from), now);
    // A correct password wipes the failures of its whole network, so later mistakes start again at
    // the shortest wait.
    if (t) t->failures = 0;
  } else {
    Com_TPrintf("Bad rcon from %s:\n%s\n", NET_AddressToString(from), Cmd_Argv(2));
    // Without a password on the server there is nothing to guess, so the request is not held
    // against the sender.
    if (password[0]) SV_RconFailed(from, now);
  }

  char command[MAX_STRING_CHARS];
  // Copied before it runs, since executing a command tokenizes anew and replaces the arguments it
  // came from.
  Zu_strncpyz(command, Cmd_RawArgsFrom(2), sizeof(command));

  static char redirect[RCON_REDIRECT_CHARS];
  // Set before the redirect begins, because SV_FlushRedirect sends to this address whenever the
  // buffer is emptied.
  svs.redirectAddress = from;
  Com_BeginRedirect(redirect, sizeof(redirect), SV_FlushRedirect);
  if (!password[0]) {
    Com_TPrintf("No rconpassword set on the server.\n");
  } else if (!valid) {
    Com_TPrintf("Bad rconpassword.\n");
  } else {
    Cmd_ExecuteString(command);
  }
  // Reached from all three branches; otherwise later console output would keep going to the remote
  // sender.
  Com_EndRedirect();
}

// ---------------------------------------------------------------------------
// Dispatch

void SV_HandleOutOfBandPacket(netadr_t from, msg_t *msg) {
  MSG_BeginReadingRaw(msg);
  MSG_ReadLong(msg);  // the -1 marker
  static char connectLine[MAX_MSGLEN];
  const char *line;
  // The word itself is sent uncompressed, so it can be recognised in the raw bytes; the rest must
  // be decompressed before the line is split into arguments.
  if (msg->curSize >= 4 + 7 && !strncmp((const char *)msg->data + 4, "connect", 7)) {
    Huffman_DecompressMessage(msg, CONNECTIONLESS_PLAIN);
    // Read whole, not cut at a line's length: a long userinfo still brings the
    // public key at its end.
    int length = msg->curSize - 4;
    if (length > (int)sizeof(connectLine) - 1) length = (int)sizeof(connectLine) - 1;
    memcpy(connectLine, msg->data + 4, (size_t)length);
    connectLine[length] = '\0';
    // Cut at the first newline, so the copy is a single line like the one MSG_ReadStringLine gives
    // the other commands.
    connectLine[strcspn(connectLine, "\n")] = '\0';
    line = connectLine;
  } else {
    line = MSG_ReadStringLine(msg);
  }
  Cmd_TokenizeString(line);
  const char *command = Cmd_Argv(0);
  Com_DPrintf("SV packet %s : %s\n", NET_AddressToStringWithPort(from), command);

  // The three queries pass the limiter before any work is done. A connect request is limited in
  // its refusals, and the remote console has its own throttle.
  if (!Zu_stricmp(command, "getstatus")) {
    if (!SVC_RateLimit(from)) SVC_Status(from);
  } else if (!Zu_stricmp(command, "getinfo")) {
    if (!SVC_RateLimit(from)) SVC_Info(from);
  } else if (!Zu_stricmp(command, "getchallenge")) {
    if (!SVC_RateLimit(from)) SV_GetChallenge(from);
  } else if (!Zu_stricmp(command, "connect")) {
    SVC_DirectConnect(from);
  } else if (!Zu_stricmp(command, "rcon")) {
    SVC_RemoteCommand(from);
  } else if (!Zu_stricmp(command, "disconnect")) {
    // a client that gave up on us: nothing to answer
  } else {
    // An unknown command is logged and gets no reply.
    Com_DPrintf("bad connectionless packet from %s:\n%s\n", NET_AddressToStringWithPort(from), line);
  }
}
