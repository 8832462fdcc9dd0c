// Server: the records that hold all server state (the static record `svs`, which
// survives map changes, the per-map record `sv`, the client slots), the lifecycle
// and frame, the connectionless protocol, the game module's side, master servers
// and the operator commands.
#ifndef SERVER_SERVER_H
#define SERVER_SERVER_H

#include "zu_shared.h"
#include "zu_net.h"
#include "zu_records.h"
#include "zu_game.h"
#include "zu_collision.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/protocol.h"

struct cvar_t;
struct vm_s;

// ---------------------------------------------------------------------------
// Limits and constants

#define PROTOCOL_VERSION 86
#define GAMENAME_FOR_MASTER "Cindermarrow"  // product name of the heartbeats
#define SV_INFO_GAMENAME "cdm"              // "gamename" of infoResponse

#define MAX_RELIABLE_COMMANDS 256    // a client's reliable command ring
#define PACKET_BACKUP 32             // snapshot frames kept per client
#define PACKET_MASK (PACKET_BACKUP - 1)
#define MAX_DOWNLOAD_WINDOW 8        // download blocks in flight
#define MAX_DOWNLOAD_BLKSIZE 2048    // bytes of one download block
#define VOIP_QUEUE_LENGTH 64         // voice packets queued for one listener
#define MAX_PUBKEY_CHARS 513         // a client's public key text, with its NUL
#define MAX_NAME_LENGTH 128          // a client's name, with its NUL
#define MAX_DOWNLOAD_URL 256         // a redirect URL, with its NUL
#define DOWNLOAD_RESEND_MSEC 1000    // unacknowledged blocks go again after this
#define DLNOTIFY_REDIRECT 1          // download prints still due for a requested name
#define DLNOTIFY_BEGIN 2
#define MAX_SNAPSHOT_ENTITIES 2048   // entities listed in one snapshot
// Entity states the shared snapshot ring keeps per client slot: on a dedicated
// server PACKET_BACKUP frames of 256 entities, so that with 1000 entities in view
// and every slot served 20 times a second the ring still reaches about 400 ms
// back for a delta base; a listen server keeps 256.
#define SNAPSHOT_RING_PER_CLIENT (PACKET_BACKUP * 256)
#define SNAPSHOT_RING_PER_CLIENT_LISTEN 256
#define MAX_TAG_FILES 64
#define MAX_SERVER_TAGS 256
#define MAX_CLUSTERS_PER_ENTITY 16   // svEntity_t cluster list
#define AREA_DEPTH 4                 // depth of the area tree
#define AREA_NODES 64                // node slots of the area tree
#define MAX_ENTITY_LEAFS 128         // leafs listed when an entity is linked
#define SOLID_BMODEL 0xFFFFFF        // entityState_t.solid of an inline brush model
#define SNAPSHOT_DELTA_WINDOW 29     // a delta request this many messages old gets a full snapshot
#define BPS_FRAMES 20                // frames of the sv_showAverageBPS average

#define MAX_BINARY_MESSAGE MAX_MSGLEN  // bytes of one binary message for or from the game
#define FLOOD_INTERVAL_MSEC 800      // one floodable client command per this time
#define PENDING_MESSAGE_MSEC 1000    // a client not in the world gets a message at most this often
#define RATE_PACKET_OVERHEAD 48      // bytes a datagram costs beyond its payload
#define RATE_MAX_LENGTH 1500         // the payload SV_RateMsec counts at most
#define MAX_TAG_NAME 64              // a tag's or a tag file's name, with its NUL
#define TAG_FILE_VERSION 1
#define TAG_FILE_HEADER 16           // identifier, version, count, a word not read
#define TAG_RECORD_SIZE 112          // a name and an orientation of 12 floats
#define SV_ENCODE_START 4            // outgoing: the first word stays clear
#define SV_DECODE_START 12           // incoming: server id and both acknowledges stay clear
#define SV_SCRAMBLE_SUBSTITUTE '.'   // stands in for '%' and bytes above 127 in a key text
#define RSA_CHALLENGE_BYTES 245      // random bytes of trap_GenerateRSAChallenge
#define RSA_PUBLIC_EXPONENT 65537

#define MAX_CHALLENGES 1024          // challenge slots
#define MAX_BUCKETS 48               // query limiter slots
#define QUERY_WINDOW_MSEC 2000       // a limiter slot counts this long
#define QUERY_PER_PREFIX 3           // replies per prefix and window (Internet)
#define QUERY_LAN_SCALE 10           // LAN sources get ten times the Internet limit
#define QUERY_WARNING_MSEC 1000      // limiter warnings at most this often
#define QUERY_IPV6_PREFIX_BITS 64    // an IPv6 source counts as its /64 network
#define QUERY_IPV4_PREFIX_BITS 24
#define MAX_STATUS_PLAYERS_CHARS 32767  // the player list of statusResponse
#define MAX_CHALLENGE_STRING 64      // a valid challenge string of getinfo / getstatus
#define MAX_INFO_CHALLENGE 128       // getinfo's further limit

#define RCON_GATE_MSEC 500           // one rcon packet handled per this time
#define RCON_REDIRECT_CHARS 240      // printed text of an rcon reply, per packet
#define RCON_THROTTLE_SLOTS 64       // prefixes whose bad passwords are remembered
#define RCON_THROTTLE_BASE_MSEC 1000 // a bad password blocks its prefix this long,
#define RCON_THROTTLE_MAX_MSEC 60000 // doubling with each further one up to this
#define RCON_THROTTLE_FORGET_MSEC 300000  // a prefix quiet this long starts afresh

#define MAX_MASTER_SERVERS 5
#define HEARTBEAT_MSEC 300000
#define PORT_MASTER 27950
#define HEARTBEAT_NOW (-9999999)     // next heartbeat time that makes one due at once

#define SV_SETTLE_FRAMES 6           // game frames run at map start before clients
#define SV_SETTLE_MSEC 100           // time each settle frame advances
#define SV_MAX_TIME 0x70000000       // past this server time the map restarts
#define SV_LOAD_FRAMES 600           // frames of one load sample
#define SV_LOAD_SAMPLES 6
#define SV_STATS_FRAMES 100          // frames of one utilisation average
#define SV_TIMEOUT_CHECKS 5          // late frames tolerated before a timeout drop

// Message operations from the server.
#define SVO_BAD 0
#define SVO_NOP 1
#define SVO_GAMESTATE 2
#define SVO_CONFIGSTRING 3
#define SVO_BASELINE 4
#define SVO_SERVERCOMMAND 5
#define SVO_DOWNLOAD 6
#define SVO_SNAPSHOT 7
#define SVO_EOF 8
#define SVO_VOIP 10

// Snapshot flags.
#define SNAPFLAG_RATE_DELAYED 1
#define SNAPFLAG_NOT_ACTIVE 2
#define SNAPFLAG_SERVERCOUNT 4

// ---------------------------------------------------------------------------
// Records

typedef enum { SS_DEAD = 0, SS_LOADING = 1, SS_GAME = 2 } serverState_t;

// Connection state of a client slot.
typedef enum {
  CS_FREE = 0,       // not in use
  CS_ZOMBIE = 1,     // dropped; kept so late packets find no new owner
  CS_CONNECTED = 2,  // connect accepted, no gamestate sent yet
  CS_PRIMED = 3,     // gamestate sent, waiting for the first usercmd
  CS_ACTIVE = 4      // in the world
} clientState_t;

// One node of the area tree.
typedef struct worldSector_s {
  int axis;  // 0 x, 1 y, -1 a leaf
  float dist;
  struct worldSector_s *children[2];  // the upper half first
  struct svEntity_s *entities;
} worldSector_t;

// The server's companion of each entity number.
typedef struct svEntity_s {
  worldSector_t *worldSector;
  struct svEntity_s *nextEntityInWorldSector;
  entityState_t baseline;
  int numClusters;
  int clusternums[MAX_CLUSTERS_PER_ENTITY];
  int lastCluster;
  int areanum;
  int areanum2;
  int originCluster;
} svEntity_t;

// One snapshot frame sent to a client.
typedef struct {
  int areabytes;
  byte areabits[32];  // inverted: a set bit is an area not visible
  playerState_t ps;
  int num_entities;
  int first_entity;   // running index into the snapshot entity ring
  int messageSent;
  int messageAcked;   // -1 until acknowledged
  int messageSize;
} clientSnapshot_t;

// A voice packet queued for one listener.
typedef struct {
  int generation;
  int sequence;
  int frames;
  int len;
  int sender;
  int flags;  // 1 as the sender gave it; 2 this listener is a named recipient
  byte data[MAX_VOIP_PACKET];
} voipServerPacket_t;

// A whole message waiting behind the fragments of an earlier one.
typedef struct netchan_buffer_s {
  msg_t msg;
  byte msgBuffer[MAX_MSGLEN];
  char lastClientCommandString[MAX_STRING_CHARS];
  struct netchan_buffer_s *next;
} netchan_buffer_t;

typedef struct client_s {
  clientState_t state;
  char userinfo[MAX_INFO_STRING];

  char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
  int reliableSequence;     // last queued
  int reliableAcknowledge;  // last the client confirmed
  int reliableSent;         // last written into a message

  int messageAcknowledge;

  int binaryMessageLength;  // a message from the game, appended to the next message
  byte binaryMessage[MAX_MSGLEN];
  bool binaryMessageOverflowed;

  int gamestateMessageNum;  // outgoing sequence of the last gamestate
  // Server ids a client may still hold: that of the map of its last gamestate and
  // of the one before (0 for a slot that never got one).
  int gamestateServerId;
  int priorServerId;
  int challenge;

  usercmd_t lastUsercmd;
  int lastClientCommand;
  char lastClientCommandString[MAX_STRING_CHARS];
  sharedEntity_t *gentity;  // null while the client has no entity in the world
  char name[MAX_NAME_LENGTH];

  // downloads
  char downloadName[MAX_QPATH];  // the archive asked for; empty when none
  // The in-game transfer has begun. The archive is read where it lies at every
  // refill, so no file handle stays open for a download.
  bool downloadOpened;
  int downloadSize;
  int downloadCount;         // bytes read so far
  int downloadClientBlock;   // next block the client must acknowledge
  int downloadCurrentBlock;  // next block to read
  int downloadXmitBlock;     // next block to send
  byte *downloadBlocks[MAX_DOWNLOAD_WINDOW];  // slot: block number % window
  int downloadBlockSize[MAX_DOWNLOAD_WINDOW];
  bool downloadEOF;          // the zero-length last block is queued
  int downloadSendTime;
  bool downloadRedirectCapable;  // userinfo cl_wwwDownload
  char downloadURL[MAX_DOWNLOAD_URL];
  bool downloadRedirected;       // a redirect went out for the current name
  bool downloadRedirectAcked;    // and the client took it
  bool downloadFallback;         // the last redirect failed: the next goes elsewhere

  int deltaMessage;       // outgoing sequence the client acknowledged a snapshot of, -1 none
  int nextReliableTime;   // flood protection
  int nextUserinfoTime;   // a userinfo update is applied at most once per interval,
  bool userinfoPending;   // the latest one held back until then
  char pendingUserinfo[MAX_INFO_STRING];
  int lastPacketTime;
  int lastConnectTime;
  int nextSnapshotTime;
  bool rateDelayed;
  int timeoutCount;
  clientSnapshot_t frames[PACKET_BACKUP];
  int ping;
  int rate;               // bytes per second
  int snapshotMsec;
  bool pureAuthentic;
  bool gotCP;
  netchan_t netchan;
  netchan_buffer_t *netchan_start_queue;
  netchan_buffer_t **netchan_end_queue;
  char pubkey[MAX_PUBKEY_CHARS];

  bool hasVoip;
  bool muteAllVoip;
  bool ignoreVoipFromClient[MAX_CLIENTS];
  voipServerPacket_t *voipPacket[VOIP_QUEUE_LENGTH];
  int queuedVoipPackets;
  int queuedVoipIndex;

  int downloadNotify;  // DLNOTIFY_* messages not printed yet for the current name
} client_t;

// A challenge handed out to an address that may connect with it.
typedef struct {
  netadr_t adr;
  int challenge;
  int time;       // creation (server time): the oldest slot is reused first
  int pingTime;   // latest "challengeResponse" sent from this slot
  int firstTime;  // when the slot was filled
  int ping;       // 0 until measured at connect
  bool connected;
} challenge_t;

// One query limiter slot: a source network and when it was recorded (0 = empty).
typedef struct {
  netadr_t adr;
  int time;
} receipt_t;

// Bad rcon passwords remembered per source network.
typedef struct {
  netadr_t adr;       // masked to its prefix; type bad for an empty slot
  int failures;
  int lastFailure;    // Com_Milliseconds
  int blockedUntil;   // Com_Milliseconds
} rconThrottle_t;

// A slot of the snapshot entity ring: the entity's number, the version of the
// state the frame sends (two slots of one entity with the same version send the
// same state), so that the writer walks two frames without touching their
// states, and where that state is kept in the shared state store.
typedef struct {
  int number;
  int version;
  int state;  // slot in svs.snapshotStates
} snapshotEntityKey_t;

// Server state that survives map changes; zeroed only by SV_Shutdown.
typedef struct {
  bool initialized;
  int time;                  // advances in whole game frames
  int snapFlagServerBit;     // SNAPFLAG_SERVERCOUNT, toggled at every map start and restart
  client_t *clients;
  // Slots in clients: sv_maxclients as it was when the array was sized. Loops use
  // this, never the cvar, which a forced set could change under them.
  int clientCount;
  int numSnapshotEntities;
  int nextSnapshotEntities;  // never reduced; used modulo the ring size
  snapshotEntityKey_t *snapshotEntityKeys;  // the ring; on the hunk, allocated at every map start
  // The states the ring's slots send, each (entity, version) kept once however
  // many frames list it; sized by SV_SnapshotStatesFor so that no frame the ring
  // still holds can lose its states. Beside the ring on the hunk.
  int numSnapshotStates;
  int nextSnapshotStates;  // never reduced, never ahead of nextSnapshotEntities
  entityState_t *snapshotStates;
  int nextHeartbeatTime;
  challenge_t challenges[MAX_CHALLENGES];
  receipt_t infoReceipts[MAX_BUCKETS];
  int lastFloodWarning;      // server time of the limiter's last warnings; 0 none yet
  int lastPrefixWarning;
  netadr_t redirectAddress;  // the requester of the rcon command being run
  rconThrottle_t rconThrottle[RCON_THROTTLE_SLOTS];

  // load: six 600-frame samples of the busy time of a frame
  int loadSamples[SV_LOAD_SAMPLES];
  int loadSampleIndex;
  int loadAccumulator;
  int loadFrames;
  int serverLoad;            // percent, -1 when not measured
  // utilisation: busy and idle seconds of the last 100 frames
  double statsBusy;
  double statsIdle;
  int statsFrames;
  double avgBusy;            // published for "status": busy and idle seconds
  double avgIdle;            // of the last 100 frames
} serverStatic_t;

// What the clients' snapshots of one round share: which linked entities are
// plain (no flag or callback makes their sending depend on the viewer) and, per
// view point (its cluster and area), which of those pass the area and PVS tests.
// Valid until the world changes: a refresh of the states, a link or unlink, an
// area portal, a client dropped (SV_VisibilityChanged).
#define SV_VISIBILITY_WORDS (MAX_GENTITIES / 64)
#define SV_VISIBILITY_POINTS 64  // view points kept per round
typedef struct {
  int cluster;
  int area;
  uint64_t pass[SV_VISIBILITY_WORDS];
} visibilityPoint_t;

typedef struct {
  bool valid;
  uint64_t plain[SV_VISIBILITY_WORDS];
  int numSpecial;
  int special[MAX_GENTITIES];  // the other linked entities, in number order
  int numPoints;
  int nextPoint;  // the slot replaced next once all are in use
  visibilityPoint_t points[SV_VISIBILITY_POINTS];
} snapshotVisibility_t;

// Tags read from tag files: a name and an orientation the game reads back whole.
typedef struct {
  char name[MAX_TAG_NAME];
  float orientation[12];
} serverTag_t;

typedef struct {
  char name[MAX_TAG_NAME];
  int first;  // index of its first tag in the tag array
  int count;
} serverTagFile_t;

// Per-map server state, cleared at every map start and at shut-down.
typedef struct {
  serverState_t state;
  bool restarting;
  int serverId;
  int restartedServerId;
  int checksumFeedServerId;
  int checksumFeed;
  int timeResidual;
  char *configstrings[MAX_CONFIGSTRINGS];
  bool configstringModified[MAX_CONFIGSTRINGS];
  svEntity_t svEntities[MAX_GENTITIES];
  // Each linked entity's state as the current round of snapshots sends it, and
  // a version that grows whenever it changes (SV_RefreshEntityStates).
  entityState_t entityStates[MAX_GENTITIES];
  int entityVersions[MAX_GENTITIES];
  // Where the current version of each state is kept in svs.snapshotStates: its
  // running index + 1, 0 while no snapshot has listed this version.
  int entityStored[MAX_GENTITIES];
  snapshotVisibility_t visibility;
  const char *entityParsePoint;

  sharedEntity_t *gentities;
  int gentitySize;
  int num_entities;
  playerState_t *gameClients;
  int gameClientSize;

  int numTagFiles;
  int numTags;
  serverTagFile_t tagFiles[MAX_TAG_FILES];
  serverTag_t tags[MAX_SERVER_TAGS];

  // sv_showAverageBPS: the bytes sent (and before compression) in the frames of
  // the window, the largest frame totals seen, and the ratios printed so far.
  int bpsTotalBytes;  // this frame
  int ubpsTotalBytes;
  int bpsWindow[BPS_FRAMES];
  int ubpsWindow[BPS_FRAMES];
  int bpsWindowSteps;
  int bpsMaxBytes;
  int ubpsMaxBytes;
  double ucompAve;
  int ucompNum;
} server_t;

extern serverStatic_t svs;
extern server_t sv;

// Entities, their flags or the areas' connections may have changed: the next
// snapshot looks at the world afresh.
static inline void SV_VisibilityChanged(void) { sv.visibility.valid = false; }
extern struct vm_s *gvm;

extern struct cvar_t *sv_fps;
extern struct cvar_t *sv_timeout;
extern struct cvar_t *sv_zombietime;
extern struct cvar_t *sv_rconPassword;
extern struct cvar_t *sv_privatePassword;
extern struct cvar_t *sv_maxclients;
extern struct cvar_t *sv_privateClients;
extern struct cvar_t *sv_hostname;
extern struct cvar_t *sv_master[MAX_MASTER_SERVERS];
extern struct cvar_t *sv_reconnectlimit;
extern struct cvar_t *sv_minPing;
extern struct cvar_t *sv_maxPing;
extern struct cvar_t *sv_pure;
extern struct cvar_t *sv_voip;
extern struct cvar_t *sv_killserver;
extern struct cvar_t *sv_mapname;
extern struct cvar_t *sv_mapChecksum;
extern struct cvar_t *sv_serverid;
extern struct cvar_t *sv_lanForceRate;
extern struct cvar_t *sv_fullmsg;
extern struct cvar_t *sv_dedicated;
extern struct cvar_t *sv_floodProtect;
extern struct cvar_t *sv_maxRate;
extern struct cvar_t *sv_dlMaxRate;
extern struct cvar_t *sv_padPackets;
extern struct cvar_t *sv_allowDownload;
extern struct cvar_t *sv_wwwDownload;
extern struct cvar_t *sv_wwwBaseURL;
extern struct cvar_t *sv_wwwDlDisconnected;
extern struct cvar_t *sv_wwwFallbackURL;
extern struct cvar_t *sv_showAverageBPS;

// ---------------------------------------------------------------------------
// Entries from the frame loop and the command chain

// Start-up: the server's cvars and commands.
void SV_Init(void);
// Runs the game frames that msec of elapsed time make due.
void SV_Frame(int msec);
// Milliseconds until the next game frame; a dedicated process waits that long.
int SV_MsecToNextFrame(void);
// Milliseconds the last SV_Frame spent in the game module (com_speeds).
int SV_GameFrameMsec(void);
// One datagram for the running server.
void SV_PacketEvent(netadr_t from, msg_t *msg);
// Shuts a running server down, sending the final message to its clients.
void SV_Shutdown(const char *finalMessage);
// The execution chain's game step: true when the game module handled the command.
bool SV_GameCommand(void);

// ---------------------------------------------------------------------------
// Lifecycle (sv_init.cpp)

void SV_StartMap(const char *mapName);
void SV_ClearServer(void);
// Frame rate of the game frames: sv_fps, at least 1 wherever something divides by it.
int SV_FrameMsec(void);
// Configstring 0 or 1 rebuilt from the serverinfo or systeminfo cvars.
void SV_SetConfigstring(int index, const char *text);
void SV_SetConfigstringNoUpdate(int index, const char *text);
void SV_GetConfigstring(int index, char *buffer, int size);
// Sends the configstrings changed since the last call to the clients in the world.
void SV_UpdateConfigstrings(void);
// Runs one game frame at the current server time, then advances it by msec.
void SV_RunSettleFrame(void);

// ---------------------------------------------------------------------------
// Frame (sv_main.cpp)

void SV_CalcPings(void);
void SV_CheckTimeouts(void);
// Queues a formatted reliable command for one client, or for every client in the
// world when cl is null.
void SV_SendServerCommand(client_t *cl, const char *fmt, ...) ZU_PRINTF(2, 3);
void SV_AddServerCommand(client_t *cl, const char *text);
// Prints the tokenized print_tr (or plural print_tr_...) command on the console,
// its template and arguments translated in the game's domain.
void SV_PrintTranslatedText(bool plural);

// ---------------------------------------------------------------------------
// Connectionless protocol (sv_oob.cpp)

void SV_HandleOutOfBandPacket(netadr_t from, msg_t *msg);
bool SV_ValidChallengeString(const char *s);
// True when a query from this source is to be ignored.
bool SVC_RateLimit(netadr_t from);
// The source's network: IPv4 /24 or IPv6 /64, port cleared.
netadr_t SV_MaskedSource(netadr_t from);
// Sends a connectionless text reply from the server side.
void SV_OutOfBandPrint(netadr_t to, const char *fmt, ...) ZU_PRINTF(2, 3);

// Replies to connectionless requests go through one transport. Tests install a
// sink that captures them instead of sending; null restores the network.
typedef void (*svTransportSink_t)(netadr_t to, const byte *data, int length);
void SV_SetTransportSink(svTransportSink_t sink);

// ---------------------------------------------------------------------------
// Clients (sv_client.cpp)

void SV_DropClient(client_t *drop, const char *reason);
void SV_FreeClient(client_t *cl);
void SV_UserinfoChanged(client_t *cl);
// Removes every pair with this key, whatever its value.
void SV_RemoveEveryKey(char *info, const char *key, bool big);
// Removes every "ip" pair of a userinfo and sets the server's own for the address;
// false (nothing set) when the pair would not fit.
bool SV_SetUserinfoAddress(char *userinfo, netadr_t address);
void SV_SetUserinfo(int index, const char *text);
void SV_GetUserinfo(int index, char *buffer, int size);
void SV_GetUsercmd(int clientNum, usercmd_t *cmd);
// Drop error when the number is outside the client array.
client_t *SV_ClientForIndex(const char *caller, int index);
void SV_ClientEnterWorld(client_t *client, const usercmd_t *cmd);
// True for a bot: its entity has SVF_BOT or its address is a bot address.
bool SV_IsBot(const client_t *cl);

// ---------------------------------------------------------------------------
// Game module (sv_game.cpp)

void SV_LoadGameModule(void);
void SV_RestartGameModule(void);
// Unloads the game module (GAME_SHUTDOWN, then the module is freed).
void SV_ShutdownGameModule(void);
intptr_t SV_DispatchGameCall(intptr_t *args);
sharedEntity_t *SV_GentityNum(int num);
playerState_t *SV_GameClientNum(int num);
svEntity_t *SV_SvEntityForGentity(const sharedEntity_t *gEnt);
// A module's answer of GAME_CLIENT_CONNECT: null to accept, else the denial text.
const char *SV_GameClientConnect(int clientNum, bool firstTime, bool isBot);

// ---------------------------------------------------------------------------
// Master servers (sv_master.cpp)

void SV_MasterHeartbeat(const char *message);
void SV_MasterShutdown(void);
void SV_MasterGameStat(const char *text);
void SV_Heartbeat_f(void);

// ---------------------------------------------------------------------------
// Operator commands (sv_ccmds.cpp)

void SV_AddOperatorCommands(void);
void SV_RemoveOperatorCommands(void);

// ---------------------------------------------------------------------------
// Area tree (sv_world.cpp)

void SV_ClearWorld(void);
void SV_SectorList_f(void);
void SV_LinkEntity(sharedEntity_t *ent);
void SV_UnlinkEntity(sharedEntity_t *ent);
// Numbers of the linked entities whose bounds touch the box; at most maxcount.
int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *list, int maxcount);
// An inline model, or the temporary box or capsule shaped by the entity's bounds.
clipHandle_t SV_ClipHandleForEntity(const sharedEntity_t *ent);
// Against the world and the linked entities, passing over passEntityNum and what
// it owns; -2 traces the world only. type is a cmTraceType_t.
void SV_Trace(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
              int passEntityNum, int contentmask, int type);
int SV_PointContents(const vec3_t p, int passEntityNum);
// True when a box at the origin with these bounds touches the entity's model.
bool SV_EntityContact(const vec3_t mins, const vec3_t maxs, const sharedEntity_t *ent, int type);
void SV_SetBrushModel(sharedEntity_t *ent, const char *name);
bool SV_InPVS(const vec3_t p1, const vec3_t p2);
bool SV_InPVSIgnorePortals(const vec3_t p1, const vec3_t p2);
void SV_AdjustAreaPortalState(sharedEntity_t *ent, bool open);

// ---------------------------------------------------------------------------
// Client messages (sv_client.cpp)

// A connected client's whole, unscrambled message.
void SV_ParseClientMessage(client_t *cl, msg_t *msg);
// CS_PRIMED with the level's configstrings and baselines on the way.
void SV_SendClientGameState(client_t *cl);
// Applies userinfo updates that the flood rule held back once their time has come.
void SV_ApplyPendingUserinfo(void);
// Bots (game system calls 297, 298, 315).
int SV_BotAllocateClient(int hint);
void SV_BotFreeClient(int clientNum);
int SV_BotGetConsoleMessage(int clientNum);

// ---------------------------------------------------------------------------
// Channel layer (sv_net_chan.cpp): scrambling and messages held behind fragments

// The shared step of both directions over data[start..length-1].
void SV_ScrambleBytes(byte *data, int start, int length, int key, const char *text);
// Accepts a packet of a client's channel: true when a whole message passed the
// checks and is unscrambled, read position after the channel header. A packet
// that fails them leaves the channel as it was.
bool SV_ProcessClientPacket(client_t *cl, msg_t *msg);
// The sequence the next message will go out under; a message made while fragments
// are still going out is queued and gets a later one than the channel's current.
int SV_NextMessageSequence(const client_t *cl);
// Ends and sends one message, or queues it behind the fragments still going out.
void SV_TransmitMessage(client_t *cl, msg_t *msg);
// The channel's next fragment, then the messages queued behind it once it is done.
void SV_TransmitQueuedMessage(client_t *cl);
void SV_FreeFragmentQueue(client_t *cl);

// ---------------------------------------------------------------------------
// Sending (sv_snapshot.cpp)

// Every reliable command the client has not acknowledged.
void SV_WritePendingServerCommands(client_t *cl, msg_t *msg);
// Takes the linked entities' states for the snapshots about to be built; once
// before every round of them, after the game has run.
void SV_RefreshEntityStates(void);
// The player state and the visible entities into the frame of the client's next
// message, the entities (as last refreshed) into the shared ring.
void SV_BuildClientSnapshot(client_t *cl);
// Whether snapshots of one round share what does not depend on the viewer (on
// unless turned off, as the tests do to compare with each client's own walk).
void SV_ShareVisibility(bool share);
// The state store that goes with a ring of that many slots.
int SV_SnapshotStatesFor(int ringSlots);
// That frame as a snapshot op, a delta against the acknowledged frame where one
// can be used.
void SV_WriteClientSnapshot(client_t *cl, msg_t *msg);
// Records the message in its frame, transmits it and sets the next send time.
void SV_SendMessageToClient(msg_t *msg, client_t *cl);
// Milliseconds a message of this length takes at the client's rate.
int SV_RateMsec(int length, const client_t *cl);
// A client's next message now: the snapshot message in the world, else the
// pending reliable commands.
void SV_SendClientMessageNow(client_t *cl);
// Serves every client whose next snapshot is due.
void SV_SendDueSnapshots(void);

// ---------------------------------------------------------------------------
// Downloads (sv_download.cpp): archives of the game sent in blocks inside the
// client's messages, or a redirect to a web server

// Client commands "download", "nextdl", "stopdl", "donedl" and "wwwdl".
void SV_BeginDownload_f(client_t *cl);
void SV_NextDownload_f(client_t *cl);
void SV_StopDownload_f(client_t *cl);
void SV_DoneDownload_f(client_t *cl);
void SV_WWWDownload_f(client_t *cl);
// The download's part of a message being built for the client.
void SV_WriteDownloadToClient(client_t *cl, msg_t *msg);
// Ends a transfer: the name is cleared and the block buffers are freed.
void SV_CloseDownload(client_t *cl);

// ---------------------------------------------------------------------------
// Voice (sv_voip.cpp): packets relayed from a speaker to the listeners in the world

// Client command "voip": ignoring a speaker, muting everyone.
void SV_Voip_f(client_t *cl);
// The voice op of a client message: read whole, then queued for each listener.
void SV_UserVoip(client_t *cl, msg_t *msg);
// The queued packets that fit into a message being built for the listener.
void SV_WriteVoipToClient(client_t *cl, msg_t *msg);
void SV_FreeVoipQueue(client_t *cl);

#endif
