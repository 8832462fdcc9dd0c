// Server lifecycle: the cvars, the first start, starting a map, resizing the client
// array and shutting down.
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/events.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/net.h"
#include "common/translate.h"
#include "common/vm.h"
#include "platform/sys.h"
#include "server/server.h"
#include "zu_info.h"
#include "zu_string.h"

// SV_Init registers the cvars behind the sv_ pointers, so it has to run before SV_StartMap.
// SV_StartMap wipes sv, allocates the client array on a first start or resizes it later, loads the
// map, lets the game run a few frames, brings present clients back in and opens the server by
// setting sv.state to SS_GAME. Clients and the server clock live in svs and survive a map change,
// while sv is zeroed for each map. Setting a configstring only marks its slot, and
// SV_UpdateConfigstrings later sends the marked ones. SV_Shutdown frees the clients and zeroes
// svs, so the next SV_StartMap begins with a new array.
serverStatic_t svs;
server_t sv;

cvar_t *sv_fps;
cvar_t *sv_timeout;
cvar_t *sv_zombietime;
cvar_t *sv_rconPassword;
cvar_t *sv_privatePassword;
cvar_t *sv_maxclients;
cvar_t *sv_privateClients;
cvar_t *sv_hostname;
cvar_t *sv_master[MAX_MASTER_SERVERS];
cvar_t *sv_reconnectlimit;
cvar_t *sv_minPing;
cvar_t *sv_maxPing;
cvar_t *sv_pure;
cvar_t *sv_voip;
cvar_t *sv_killserver;
cvar_t *sv_mapname;
cvar_t *sv_mapChecksum;
cvar_t *sv_serverid;
cvar_t *sv_lanForceRate;
cvar_t *sv_showAverageBPS;
cvar_t *sv_fullmsg;
cvar_t *sv_dedicated;
cvar_t *sv_floodProtect;
cvar_t *sv_maxRate;
cvar_t *sv_dlMaxRate;
cvar_t *sv_padPackets;
cvar_t *sv_allowDownload;
cvar_t *sv_wwwDownload;
cvar_t *sv_wwwBaseURL;
cvar_t *sv_wwwDlDisconnected;
cvar_t *sv_wwwFallbackURL;

// Integer division truncates: 40 gives 25 ms, 60 gives 16. A rate below 1, or a call before
// SV_Init has set sv_fps, counts as 1 and gives 1000 ms.
int SV_FrameMsec(void) {
  int fps = sv_fps ? sv_fps->integer : 0;
  return 1000 / (fps < 1 ? 1 : fps);
}

// ---------------------------------------------------------------------------
// Configstrings

static void SV_CheckConfigstringIndex(const char *caller, int index) {
  // Callers index the arrays right after this check, relying on Com_Error not to return.
  if (index < 0 || index >= MAX_CONFIGSTRINGS) Com_Error(ERR_DROP, "%s: bad index %i", caller, index);
}

// Each slot owns a Z_ allocated copy, so the caller keeps ownership of its text. Null is stored as
// an empty string.
static void SV_StoreConfigstring(int index, const char *text, bool mark) {
  SV_CheckConfigstringIndex("SV_SetConfigstring", index);
  if (!text) text = "";
  // Equal text leaves the slot unmarked, so setting the same value again sends nothing. It also
  // covers a caller passing the stored pointer itself, which would otherwise be freed before it
  // was copied.
  if (sv.configstrings[index] && !strcmp(sv.configstrings[index], text)) return;
  if (sv.configstrings[index]) Z_Free(sv.configstrings[index]);
  sv.configstrings[index] = Z_CopyString(text);
  if (mark) sv.configstringModified[index] = true;
}

void SV_SetConfigstring(int index, const char *text) { SV_StoreConfigstring(index, text, true); }
// Clients are not told of this change by itself, but a mark already set on the slot stays, and the
// new text then goes out with it.
void SV_SetConfigstringNoUpdate(int index, const char *text) { SV_StoreConfigstring(index, text, false); }

// An unset slot reads as an empty string, and text longer than size - 1 characters is cut.
void SV_GetConfigstring(int index, char *buffer, int size) {
  if (size < 1) Com_Error(ERR_DROP, "SV_GetConfigstring: bufferSize == %i", size);
  SV_CheckConfigstringIndex("SV_GetConfigstring", index);
  Zu_strncpyz(buffer, sv.configstrings[index] ? sv.configstrings[index] : "", size);
}

// Long texts go out in pieces that each fit one command. The limit counts the
// quoted form (with its quotes): info strings are full of backslashes, which
// quoting doubles, and a command that came out too long would be dropped.
#define CS_PIECE_CHARS 959

// Zu_strncpyz takes a size that includes the terminator, hence length + 1, limited to the local
// buffer.
static int SV_QuotedLength(const char *text, int length) {
  char piece[CS_PIECE_CHARS + 1];
  Zu_strncpyz(piece, text, length + 1 < (int)sizeof(piece) ? length + 1 : (int)sizeof(piece));
  return (int)strlen(Cmd_QuoteString(piece));
}

// The longest start of text, at most CS_PIECE_CHARS long, that quotes into room.
static int SV_ConfigstringPiece(const char *text, int remaining) {
  int length = remaining < CS_PIECE_CHARS ? remaining : CS_PIECE_CHARS;
  for (;;) {
    // The 2 is for the quotes, so the limit is 961. 959 plain characters quote to exactly that and
    // pass at once. With ten early backslashes they quote to 971, the excess is 10 and the cut is
    // 4; measuring again at 955, 953, 951 and 950 ends at 949, which quotes to 961.
    int excess = SV_QuotedLength(text, length) - (CS_PIECE_CHARS + 2);
    if (excess <= 0) return length;
    // A character quotes into at most three more; the quoted length only shrinks
    // as the piece does.
    int cut = (excess + 2) / 3;
    // At least one character is kept, so the sending loop always moves forward.
    length -= cut < length ? cut : length - 1;
  }
}

static void SV_SendConfigstring(client_t *cl, int index, const char *text) {
  int length = (int)strlen(text);
  // Empty text also passes here, as a piece of 0 equals its length, and goes out as a plain cs.
  if (SV_ConfigstringPiece(text, length) == length) {
    SV_SendServerCommand(cl, "cs %i %s\n", index, Cmd_QuoteString(text));
    return;
  }
  char piece[CS_PIECE_CHARS + 1];
  for (int start = 0; start < length;) {
    int size = SV_ConfigstringPiece(text + start, length - start);
    // 2000 plain characters go out as 959 with bcs0, 959 with bcs1 and 82 with bcs2. Text that
    // fits in one piece has already returned, so the first piece is never also the last and a bcs0
    // is always closed by a bcs2.
    const char *word = start == 0 ? "bcs0" : (start + size < length ? "bcs1" : "bcs2");
    Zu_strncpyz(piece, text + start, size + 1);
    SV_SendServerCommand(cl, "%s %i %s\n", word, index, Cmd_QuoteString(piece));
    start += size;
  }
}

void SV_UpdateConfigstrings(void) {
  for (int index = 0; index < MAX_CONFIGSTRINGS; index++) {
    if (!sv.configstringModified[index]) continue;
    // The mark is cleared before the state is checked, so a change found while the server is
    // neither in SS_GAME nor restarting is dropped here, not kept for a later call.
    sv.configstringModified[index] = false;
    if (sv.state != SS_GAME && !sv.restarting) continue;
    for (int i = 0; i < svs.clientCount; i++) {
      client_t *cl = &svs.clients[i];
      // The mark is already gone, so a client skipped here will not get this change from a later
      // call either.
      if (cl->state < CS_PRIMED) continue;
      // The game can keep serverinfo updates from a client by setting this flag on its entity.
      if (index == CS_SERVERINFO && cl->gentity && (cl->gentity->r.svFlags & SVF_NOSERVERINFO)) continue;
      SV_SendConfigstring(cl, index, sv.configstrings[index]);
    }
  }
}

// ---------------------------------------------------------------------------
// Start-up

void SV_Init(void) {
  SV_AddOperatorCommands();

  // The flags decide what clients see: SV_PublishInfoConfigstrings gathers CVAR_SERVERINFO cvars
  // into one configstring and CVAR_SYSTEMINFO cvars into another.
  Cvar_Get("timelimit", "0", CVAR_SERVERINFO);
  Cvar_Get("protocol", va("%i", PROTOCOL_VERSION), CVAR_ARCHIVE | CVAR_SERVERINFO);
  sv_mapname = Cvar_Get("mapname", "nomap", CVAR_SERVERINFO | CVAR_ROM);
  Cvar_Get("layout", "", CVAR_SERVERINFO | CVAR_ROM);
  sv_privateClients = Cvar_Get("sv_privateClients", "0", CVAR_SERVERINFO);
  sv_hostname = Cvar_Get("sv_hostname", "Unnamed Cindermarrow Server", CVAR_ARCHIVE | CVAR_SERVERINFO);
  // Latched, so a new value waits until SV_ClampMaxClients calls Cvar_Get again during a map
  // start.
  sv_maxclients = Cvar_Get("sv_maxclients", "20", CVAR_SERVERINFO | CVAR_LATCH);
  sv_maxRate = Cvar_Get("sv_maxRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
  sv_minPing = Cvar_Get("sv_minPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
  sv_maxPing = Cvar_Get("sv_maxPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
  sv_floodProtect = Cvar_Get("sv_floodProtect", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);

  Cvar_Get("sv_cheats", "1", CVAR_SYSTEMINFO | CVAR_ROM);
  sv_serverid = Cvar_Get("sv_serverid", "0", CVAR_SYSTEMINFO | CVAR_ROM);
  sv_pure = Cvar_Get("sv_pure", "0", CVAR_SYSTEMINFO);
  sv_voip = Cvar_Get("sv_voip", "1", CVAR_SYSTEMINFO | CVAR_LATCH);
  Cvar_SetRange(sv_voip, 0, 1, true);
  Cvar_Get("sv_paks", "", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_pakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_referencedPaks", "", CVAR_SYSTEMINFO | CVAR_ROM);
  Cvar_Get("sv_referencedPakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);

  sv_rconPassword = Cvar_Get("rconPassword", "", CVAR_TEMP);
  sv_privatePassword = Cvar_Get("sv_privatePassword", "", CVAR_TEMP);
  sv_fps = Cvar_Get("sv_fps", "40", CVAR_TEMP);
  sv_timeout = Cvar_Get("sv_timeout", "240", CVAR_TEMP);
  sv_zombietime = Cvar_Get("sv_zombietime", "2", CVAR_TEMP);
  Cvar_Get("sv_nextmap", "", CVAR_TEMP);
  sv_allowDownload = Cvar_Get("sv_allowDownload", "1", CVAR_ARCHIVE);

  // No master server exists for this game by default: a public server announces
  // itself only to the masters its operator names.
  sv_master[0] = Cvar_Get("sv_master1", "", 0);
  // Names run one ahead of the index: sv_master[1] is sv_master2. These are archived, unlike the
  // first.
  for (int i = 1; i < MAX_MASTER_SERVERS; i++) {
    sv_master[i] = Cvar_Get(va("sv_master%d", i + 1), "", CVAR_ARCHIVE);
  }
  Cvar_Get("sv_gamestatHost", "", CVAR_ARCHIVE);
  sv_reconnectlimit = Cvar_Get("sv_reconnectlimit", "3", 0);
  sv_padPackets = Cvar_Get("sv_padPackets", "0", 0);
  sv_killserver = Cvar_Get("sv_killserver", "0", 0);
  sv_mapChecksum = Cvar_Get("sv_mapChecksum", "", CVAR_ROM);
  sv_lanForceRate = Cvar_Get("sv_lanForceRate", "1", CVAR_ARCHIVE);
  sv_showAverageBPS = Cvar_Get("sv_showAverageBPS", "0", 0);
  sv_dlMaxRate = Cvar_Get("sv_dl_maxRate", "42000", CVAR_ARCHIVE);
  sv_wwwDownload = Cvar_Get("sv_wwwDownload", "0", CVAR_ARCHIVE);
  sv_wwwBaseURL = Cvar_Get("sv_wwwBaseURL", "", CVAR_ARCHIVE);
  sv_wwwDlDisconnected = Cvar_Get("sv_wwwDlDisconnected", "0", CVAR_ARCHIVE);
  sv_wwwFallbackURL = Cvar_Get("sv_wwwFallbackURL", "", CVAR_ARCHIVE);
  Cvar_Get("sv_packetdelay", "0", CVAR_CHEAT);
  sv_fullmsg = Cvar_Get("sv_fullmsg", "Server is full.", CVAR_ARCHIVE);
  sv_dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH);

  // SV_Shutdown sets the same -1 after zeroing svs, so the value before a first start matches the
  // one after a shutdown.
  svs.serverLoad = -1;
}

// Returns the count within minimum and MAX_CLIENTS and writes a corrected value back to the cvar.
// With a minimum of 6, a setting of 4 becomes 6.
static int SV_ClampMaxClients(int minimum) {
  Cvar_Get("sv_maxclients", "20", 0);  // applies a latched value
  sv_maxclients->modified = false;
  int count = sv_maxclients->integer;
  if (count < minimum) {
    count = minimum;
  } else if (count > MAX_CLIENTS) {
    count = MAX_CLIENTS;
  }
  if (count != sv_maxclients->integer) Cvar_Set("sv_maxclients", va("%i", count));
  // Writing the count back can raise the flag again, and left set it would send the next
  // SV_StartMap into SV_ChangeMaxClients for nothing.
  sv_maxclients->modified = false;
  return count;
}

// The array comes from the C heap, not the hunk, because SV_StartMap clears the hunk while clients
// have to survive. calloc leaves each record zeroed.
static client_t *SV_AllocateClients(int count) {
  client_t *clients = (client_t *)calloc((size_t)count, sizeof(client_t));
  if (!clients) Com_Error(ERR_FATAL, "SV_Startup: unable to allocate svs.clients");
  return clients;
}

static int SV_SnapshotEntitiesFor(int count) {
  return count * (sv_dedicated->integer ? SNAPSHOT_RING_PER_CLIENT : SNAPSHOT_RING_PER_CLIENT_LISTEN);
}

static void SV_Startup(void) {
  // A second run would overwrite svs.clients and lose the array in use.
  if (svs.initialized) Com_Error(ERR_FATAL, "SV_Startup: svs.initialized");
  int count = SV_ClampMaxClients(1);
  svs.clients = SV_AllocateClients(count);
  svs.clientCount = count;
  svs.numSnapshotEntities = SV_SnapshotEntitiesFor(count);
  svs.initialized = true;
  // From here on SV_StartMap takes the resize path and SV_Shutdown has something to do.
  Cvar_Set("sv_running", "1");
  NET_JoinMulticast6();
}

// sv_maxclients changed while running: connected clients keep their slot numbers.
static void SV_ChangeMaxClients(void) {
  int oldCount = svs.clientCount;
  int minimum = 1;
  for (int i = 0; i < oldCount; i++) {
    // The minimum is one past the highest connected slot: with slots 0 and 5 in use it is 6, so no
    // connected client falls outside the new array.
    if (svs.clients[i].state >= CS_CONNECTED && i + 1 > minimum) minimum = i + 1;
  }
  int count = SV_ClampMaxClients(minimum);
  if (count == oldCount) return;

  client_t *clients = SV_AllocateClients(count);
  for (int i = 0; i < minimum && i < oldCount; i++) {
    if (svs.clients[i].state >= CS_CONNECTED) {
      // The struct copy hands over whatever the old record owned, so a copied slot must not go
      // through SV_FreeClient as the others do.
      clients[i] = svs.clients[i];
      // The queue's tail points into the record it lived in.
      if (!clients[i].netchan_start_queue) clients[i].netchan_end_queue = &clients[i].netchan_start_queue;
    } else {
      SV_FreeClient(&svs.clients[i]);
    }
  }
  // Slots from minimum up are all below CS_CONNECTED, but may still own something to release
  // before the array goes.
  for (int i = minimum; i < oldCount; i++) SV_FreeClient(&svs.clients[i]);
  free(svs.clients);
  svs.clients = clients;
  svs.clientCount = count;
  // Only the size changes here. SV_StartMap allocates the ring afterwards, so the resize has to
  // come first.
  svs.numSnapshotEntities = SV_SnapshotEntitiesFor(count);
}

void SV_ClearServer(void) {
  // The strings are separate allocations, and the memset below would lose the only pointers to
  // them.
  for (char *&cs : sv.configstrings) {
    if (cs) Z_Free(cs);
    cs = nullptr;
  }
  memset(&sv, 0, sizeof(sv));
}

// The game runs at the current time and the clock moves afterwards, so successive calls see times
// SV_SETTLE_MSEC apart.
void SV_RunSettleFrame(void) {
  VM_Call(gvm, GAME_RUN_FRAME, svs.time);
  svs.time += SV_SETTLE_MSEC;
}

static void SV_CreateBaseline(void) {
  // Entity 0 and unlinked entities get no baseline here.
  for (int num = 1; num < sv.num_entities; num++) {
    sharedEntity_t *ent = SV_GentityNum(num);
    if (!ent->r.linked) continue;
    // Set before the copy, so the baseline carries the right number too.
    ent->s.number = num;
    sv.svEntities[num].baseline = ent->s;
  }
}

// Clients present at a map change: the game decides whether they stay.
static void SV_ReconnectClients(void) {
  for (int i = 0; i < svs.clientCount; i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state < CS_CONNECTED) continue;
    bool isBot = cl->netchan.remoteAddress.type == NETADR_BOT;
    // A non-null result is the game's reason for refusing the client, and is passed on as the drop
    // message.
    const char *denied = SV_GameClientConnect(i, false, isBot);
    if (denied) {
      SV_DropClient(cl, denied);
      continue;
    }
    if (!isBot) {
      cl->state = CS_CONNECTED;  // it asks for the new gamestate
      continue;
    }
    // A bot has no remote end to ask for a gamestate, so it is made active at once. Its entity
    // pointer is fetched anew because the previous game module has been shut down.
    cl->state = CS_ACTIVE;
    sharedEntity_t *ent = SV_GentityNum(i);
    ent->s.number = i;
    cl->gentity = ent;
    // No earlier snapshot serves as a delta base.
    cl->deltaMessage = -1;
    cl->nextSnapshotTime = svs.time;
    VM_Call(gvm, GAME_CLIENT_BEGIN, i);
  }
}

static void SV_PublishInfoConfigstrings(void) {
  // With these bits cleared, only a later cvar change marks the info strings as out of date.
  cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
  SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString(CVAR_SYSTEMINFO, true));
  SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO | CVAR_SERVERINFO_NOUPDATE, false));
  cvar_modifiedFlags &= ~CVAR_SERVERINFO;
}

void SV_StartMap(const char *mapName) {
  char name[MAX_QPATH];
  Zu_strncpyz(name, mapName, sizeof(name));  // the caller's text may live in a cvar

  SV_ShutdownGameModule();
  Com_Printf("----- %s -----\n", Trans_Translate("Server Initialization"));
  Com_TPrintf("Server: %s\n", name);

  CL_MapLoading();
  CL_ShutdownAll();

  Hunk_Clear();
  CM_ClearMap();
  SV_ClearServer();
  Z_LogHeap();

  // With an empty copy in each slot, a later set to an empty string counts as no change and is not
  // marked.
  for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
    sv.configstrings[i] = Z_CopyString("");
    sv.configstringModified[i] = false;
  }

  if (Cvar_VariableIntegerValue("sv_running")) {
    if (sv_maxclients->modified) SV_ChangeMaxClients();
  } else {
    SV_Startup();
  }

  FS_ClearPakReferences(0);
  // The hunk was cleared above, so the rings are allocated anew for each map, after the client
  // count that sizes them is settled.
  svs.snapshotEntityKeys = (snapshotEntityKey_t *)Hunk_Alloc(
      (int)sizeof(snapshotEntityKey_t) * svs.numSnapshotEntities, HUNK_PREF_HIGH);
  svs.numSnapshotStates = SV_SnapshotStatesFor(svs.numSnapshotEntities);
  svs.snapshotStates =
      (entityState_t *)Hunk_Alloc((int)sizeof(entityState_t) * svs.numSnapshotStates, HUNK_PREF_HIGH);
  // Flipping the bit on each map start lets clients tell new snapshots from those of the previous
  // map.
  svs.snapFlagServerBit ^= SNAPFLAG_SERVERCOUNT;
  svs.nextSnapshotEntities = 0;
  svs.nextSnapshotStates = 0;

  Cvar_Set("sv_nextmap", "map_restart 0");
  CL_ReadHunkUsage(va("maps/%s.bsp", name));
  Cvar_Set("cl_paused", "0");

  srand((unsigned)Sys_Milliseconds());
  // rand() may give as few as 15 bits, so two calls and the clock are mixed. The unsigned casts
  // keep the shift well defined.
  sv.checksumFeed = (int)(((unsigned)rand() << 16) ^ (unsigned)rand() ^ (unsigned)Sys_Milliseconds());
  FS_Restart(sv.checksumFeed);

  int checksum;
  CM_LoadMap(va("maps/%s.bsp", name), false, &checksum);
  Cvar_Set("mapname", name);
  Cvar_Set("sv_mapChecksum", va("%i", checksum));

  Cvar_Get("sv_newGameShlib", "", CVAR_TEMP);
  sv.serverId = sv.restartedServerId = sv.checksumFeedServerId = com_frameStartTime;
  Cvar_Set("sv_serverid", va("%i", sv.serverId));

  SV_ClearWorld();

  sv.state = SS_LOADING;
  Cvar_Set("sv_serverRestarting", "1");

  SV_LoadGameModule();
  // Baselines are taken after these frames, so they record entities as they stand once the game
  // has run, not as first spawned.
  for (int i = 0; i < SV_SETTLE_FRAMES; i++) SV_RunSettleFrame();

  SV_CreateBaseline();
  SV_ReconnectClients();
  SV_RunSettleFrame();

  if (sv_pure->integer) {
    const char *paks = FS_LoadedPakChecksums();
    Cvar_Set("sv_paks", paks);
    if (!paks[0]) Com_Log(LOG_WARN, Trans_Translate("sv_pure set but no PK3 files loaded"));
    Cvar_Set("sv_pakNames", FS_LoadedPakNames());
    if (sv_dedicated->integer) {
      // Opening them marks their archives as referenced, so clients are told to load them.
      const char *modules[] = {"vm/cgame.zvm", "cgamellvm.bc"};
      for (const char *module : modules) {
        fileHandle_t f;
        FS_FOpenFileRead(module, &f, false);
        if (f) FS_FCloseFile(f);
      }
    }
  } else {
    // Clears what an earlier map started with sv_pure may have left.
    Cvar_Set("sv_paks", "");
    Cvar_Set("sv_pakNames", "");
  }
  // Read after the modules were opened above, or their archives would be missing from the list.
  Cvar_Set("sv_referencedPaks", FS_ReferencedPakChecksums());
  Cvar_Set("sv_referencedPakNames", FS_ReferencedPakNames());

  // Has to follow the cvar changes above, since the map name, server id and pak lists travel in
  // these strings.
  SV_PublishInfoConfigstrings();

  // Must precede SV_UpdateConfigstrings below, which would otherwise clear the marks without
  // sending.
  sv.state = SS_GAME;
  SV_Heartbeat_f();
  Hunk_SetMark();
  SV_UpdateConfigstrings();
  Cvar_Set("sv_serverRestarting", "0");
  SV_AddOperatorCommands();
  Com_Printf("-----------------------------------\n");
}

// ---------------------------------------------------------------------------
// Shut-down

// Sends every connected client the text and, when asked, the disconnect command.
static void SV_FinalMessage(const char *message, bool disconnect) {
  // Twice, so a lost datagram does not keep the text from a client.
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < svs.clientCount; i++) {
      client_t *cl = &svs.clients[i];
      if (cl->state < CS_CONNECTED) continue;
      // A loopback client gets neither text nor disconnect command, though a message is still sent
      // to it below.
      if (cl->netchan.remoteAddress.type != NETADR_LOOPBACK) {
        SV_SendServerCommand(cl, "%s", message);
        if (disconnect) SV_SendServerCommand(cl, "disconnect");
      }
      cl->nextSnapshotTime = -1;
      // Sent at once because SV_Shutdown goes on to free the clients, leaving no later frame to
      // deliver queued commands.
      SV_SendClientMessageNow(cl);
    }
  }
}

void SV_Shutdown(const char *finalMessage) {
  cvar_t *running = Cvar_FindVar("sv_running");
  // Makes a call before the first start, or a second one in a row, do nothing.
  if (!running || !running->integer) return;

  Com_Printf("----- %s -----\n", Trans_Translate("Server Shutdown"));
  NET_LeaveMulticast6();

  // While an error is being handled, clients are released without a farewell.
  if (svs.clients && !Com_ErrorInProgress()) {
    SV_FinalMessage(va("print %s", Cmd_QuoteString(finalMessage)), true);
  }

  SV_RemoveOperatorCommands();
  SV_MasterShutdown();
  SV_ShutdownGameModule();
  SV_ClearServer();

  if (svs.clients) {
    // Each record is released before the array that holds it, and before the memset below clears
    // the pointer and count.
    for (int i = 0; i < svs.clientCount; i++) SV_FreeClient(&svs.clients[i]);
    free(svs.clients);
  }
  // This also clears svs.initialized, without which the next SV_Startup would stop with a fatal
  // error.
  memset(&svs, 0, sizeof(svs));
  svs.serverLoad = -1;
  Cvar_Set("sv_running", "0");
  Com_Printf("---------------------------\n");

  CL_Disconnect(0);
  // The client keeps its identity key pair in crypto memory too: it has to
  // outlast the server, so only a server without a client frees it all.
  if (!Cvar_VariableIntegerValue("cl_running")) Com_CryptoFreeAll();
}
