// What every file of the game module shares: its records (the level, entities and
// clients), the module-wide globals, and the error and print entries.
//
// Records grow with the game: each file that reads a field defines it here, in
// the order the level, entity and client records keep.
#ifndef GAME_G_LOCAL_H
#define GAME_G_LOCAL_H

#include "zu_shared.h"
#include "zu_collision.h"
#include "zu_cvar.h"
#include "zu_game.h"
#include "zu_services.h"
#include "zu_vm.h"
#include "shared/bg_public.h"
#include "shared/bg_pmove.h"
#include "shared/bg_text.h"
#include "shared/bg_voice.h"
#include "g_syscalls.h"
#include "g_helpers.h"
#include "g_cvar.h"
#include "g_configstrings.h"
#include "g_address.h"

#define GAME_NAME "base"            // in serverinfo, logs and configstrings
#define GAME_DATE "Jun  2 2013"     // the "gamedate" the module reports
#define G_PRINT_CHARS 1024          // one G_Printf / G_Error text, with its NUL

#define MAX_NETNAME 128             // a player's name, with its NUL
#define MAX_UNLAGGED_TIMES 256      // frames of players' positions kept for lag compensation

// The client number of the server console: server commands sent to it are printed.
#define SERVER_CONSOLE_CLIENT (-2)

// A literal quoted for a command line, as print_tr templates travel.
#define QQ(text) "\"" text "\""

struct namelogEntry_t;
struct adminRecord_t;

typedef enum { CON_DISCONNECTED, CON_CONNECTING, CON_CONNECTED } clientConnected_t;

#define ALIEN_MAX_CREDITS 3600  // a full purse of each team: moving rescales credits
#define HUMAN_MAX_CREDITS 2000
#define GUID_CHARS 33  // 32 hexadecimal digits of the public key's fingerprint

// What a client keeps from connect to disconnect: cleared on connect, kept by
// every spawn.
typedef struct {
  int connected;     // clientConnected_t
  usercmd_t cmd;     // the latest command
  bool localClient;  // the host's own player
  bool stickySpec;   // keeps following team mates who are dead or waiting
  bool pmoveFixed;   // moves in fixed steps whatever pmove_fixed says
  char netname[MAX_NETNAME];
  int enterTime;  // level time of its begin
  int teamInfo;   // level time of the last team overlay it got; 0: no overlay
  float flySpeed;      // units per second of its flight as a spectator
  bool disableBlueprintErrors;
  int classSelection;  // class_t it chose to spawn as; 0 for none
  float evolveHealthFraction;  // share of the health kept when evolving in place
  int humanItemSelection;  // weapon_t a human chose to spawn with
  int team;            // team_t: the team it chose
  int teamChangeTime;  // level time of the last team change
  struct namelogEntry_t *namelog;  // bound on connect
  struct adminRecord_t *admin;     // null when the player has no admin record
  int secondsAlive;  // since it spawned, for the free credits
  bool hasHealed;    // a level1 healed a team mate since its last score for it
  int credit;
  int creditTeam;  // team_t its credits were last earned on; TEAM_NONE until it first plays
  int voted, votedYes;  // one bit per vote slot
  int floodDemerits;  // ms of flood protection owed
  int floodTime;      // level time of the last flood-tested message
  vec3_t deathOrigin;  // where it died last; queued spawns prefer spawns near it
  char guid[GUID_CHARS];
  addrMask_t ip;
  char voice[MAX_VOICE_NAME_LEN];  // userinfo "voice": the voice of its voice commands
  bool useUnlagged;  // its shots are judged against where it saw the others
  bool pubkey_authenticated;  // answered its admin record's challenge
  int infoChangeTime;  // level time its health or credits last changed, for the overlay
  int location;        // index of the location it was last found at, 0 for none
} clientPersistent_t;

// What a client keeps across map changes, through the session cvars.
typedef struct {
  int spectatorTime;   // level time it began spectating
  int spectatorState;  // spectatorState_t
  int spectatorClient;  // the client it follows, -1 for none
  int restartTeam;      // the team it rejoins after a restart, 0 for none
  clientList_t ignoreList;
} clientSession_t;

// Where a player was in one stored frame, for lag compensation.
typedef struct {
  vec3_t origin, mins, maxs;
  bool used;
} unlagged_t;

#define MAX_TRAMPLE_BUILDABLES_HIT 20

// One client slot. The engine reads only the leading player state.
struct gclient_t {
  playerState_t ps;
  pmoveExt_t pmext;  // what movement keeps of it beside the player state
  clientPersistent_t pers;
  clientSession_t sess;
  bool readyToExit;   // intermission: attack or use was pressed
  bool noclip;        // moves through everything and takes no damage
  int cliprcontents;  // its contents while in noclip
  int lastCmdTime;    // level time its latest command arrived

  int buttons, oldbuttons;  // of the latest and the one before
  int latched_buttons;      // pressed since they were last looked at

  vec3_t oldOrigin;  // before the latest move

  // Damage of the current frame, turned into pain feedback at its end.
  int damage_armor, damage_blood, damage_knockback;
  vec3_t damage_from;     // where it came from
  bool damage_fromWorld;  // from nowhere in particular

  int respawnTime;  // level time a dead player may respawn
  int inactivityTime;  // level time it counts as inactive
  bool inactivityWarning;
  int boostedTime;  // level time a booster last boosted it
  int airOutTime;   // level time its air runs out under water
  int time100, time1000, time10000;  // ms towards the next timer actions
  int lastPoisonTime;
  int poisonImmunityTime;  // no poison before this level time
  gentity_t *lastPoisonClient;  // who poisoned it last
  int lastPoisonCloudedTime;
  int grabExpiryTime;
  int lastLockTime;
  int lastSlowTime;
  int medKitStartTime;
  int medKitHealthToRestore;
  int medKitIncrementTime;
  int lastCreepSlowTime;
  int lastCombatTime;  // level time it last hurt or was hurt by a player

  unlagged_t unlaggedHist[MAX_UNLAGGED_TIMES];  // by the level's frame index
  unlagged_t unlaggedBackup;  // its real place while it is moved back
  unlagged_t unlaggedCalc;    // where the shooter being judged saw it
  int unlaggedTime;           // the time of its latest command

  float voiceEnthusiasm;  // grows while it repeats a voice command; think lowers it
  char lastVoiceCmd[MAX_VOICE_CMD_LEN];

  int lastCrushTime;  // level time of its last crush bonus
  int trampleBuildablesHitPos;  // entries of the current trample
  int trampleBuildablesHit[MAX_TRAMPLE_BUILDABLES_HIT];
};

// ---- Entities ----
#define MAX_ENTITY_ALIASES 3       // names an entity answers to
#define MAX_ENTITY_TARGETS 4       // "target" .. "target4"
#define MAX_ENTITY_CALLTARGETS 16  // call keys ("onUse", ...) and "target"

// A time of map entities in seconds, with a variance: each use gives
// (time + variance * c) s, c uniform in [-1, 1].
typedef struct {
  float time;
  float variance;
} variatingTime_t;

// What all entities of one map class share: how many live, and the class-wide
// defaults that an entity's own keys override.
typedef struct {
  int instances;  // decremented as an instance is freed
  int amount;
  int health;
  float speed;
  int damage;
  variatingTime_t delay;  // of delayed acts
} entityClassState_t;

// The events that set an entity's calls off, by the key that made the call.
typedef enum {
  ON_DEFAULT = 0,  // "target"; as a request: every call
  ON_CUSTOM = 1,   // a key of no event
  ON_FREE = 2,
  ON_ACT = 4,
  ON_USE = 5,
  ON_DIE = 6,
  ON_REACH = 7,
  ON_RESET = 8,
  ON_TOUCH = 9,
  ON_ENABLE = 10,
  ON_DISABLE = 11,
  ON_SPAWN = 12
} gentityCallEvent_t;

// What a call does to its target.
typedef enum {
  ECA_NOP,
  ECA_DEFAULT,  // no action named: the target's act
  ECA_UNKNOWN,
  ECA_FREE,
  ECA_PROPAGATE,
  ECA_ACT,
  ECA_USE,
  ECA_RESET,
  ECA_ENABLE,
  ECA_DISABLE,
  ECA_TOGGLE
} gentityCallActionType_t;

// One call key of a map entity: "onUse" "door:toggle".
typedef struct {
  const char *eventKey;  // the spawn key
  int eventType;         // gentityCallEvent_t
  const char *name;      // the target: a name or a "$" keyword; null ends the list
  const char *actionName;
  int actionType;  // gentityCallActionType_t
} gentityCallDefinition_t;

typedef struct {
  const gentityCallDefinition_t *definition;  // may be null
  gentity_t *caller;
  gentity_t *activator;
} gentityCall_t;

// What a sensor fires for: zero-ended lists of object numbers, and whether the
// condition is turned around.
#define CONDITION_BUILDABLES 16
#define CONDITION_CLASSES 13
#define CONDITION_WEAPONS 27
#define CONDITION_UPGRADES 9
typedef struct {
  int buildables[CONDITION_BUILDABLES];
  int classes[CONDITION_CLASSES];
  int weapons[CONDITION_WEAPONS];
  int upgrades[CONDITION_UPGRADES];
  bool negated;
} gentityConditions_t;

// Entity flags (gentity_t.flags).
#define FL_GODMODE 0x00000010
#define FL_NOTARGET 0x00000020
#define FL_GROUPSLAVE 0x00000400
#define FL_NO_KNOCKBACK 0x00000800
#define FL_NO_BOTS 0x00002000    // player spawns bots do not use
#define FL_NO_HUMANS 0x00004000  // player spawns only bots use
#define FL_FORCE_GESTURE 0x00008000  // players: the next command gestures

// One entity slot. The engine reads and writes only the leading sharedEntity_t
// part: the entity state and the engine's fields after it. Kinds of entities that
// need more (buildables, movers, missiles) add their fields where the comments
// say; nothing outside the game depends on the layout after r.
struct gentity_t {
  entityState_t s;
  entityShared_t r;
  gclient_t *client;  // the player's record; null for every other entity
  bool inuse;
  bool neverFree;  // G_FreeEntity only unlinks it
  int freetime;    // level time the slot was last freed
  int eventTime;   // level time of the last event
  bool freeAfterEvent;
  bool unlinkAfterEvent;
  int flags;  // FL_*
  entityClassState_t *eclass;  // map entities: the class record
  const char *classname;       // not owned
  int spawnflags;
  int creationTime;
  const char *names[MAX_ENTITY_ALIASES + 1];  // what it answers to ("name", "alias"); null slots are skipped
  bool acting;  // its act runs
  int nextAct;  // level time of a delayed act, 0 for none
  void (*act)(gentity_t *self, gentity_t *caller, gentity_t *activator);
  bool enabled;
  bool spawned;  // buildables: construction finished
  gentity_t *parent;
  bool powered;
  gentity_t *powerSource;  // a human buildable's reactor or repeater; another entity's cached creep source
  const char *targets[MAX_ENTITY_TARGETS + 1];  // null ends the list
  int targetCount;  // while spawning: the targets stored so far
  gentity_t *target;
  gentity_t *tracker;
  gentityCallDefinition_t calltargets[MAX_ENTITY_CALLTARGETS + 1];  // a null name ends the list
  int callTargetCount;  // the call keys stored, an empty one included
  gentityCall_t callIn;  // the call being handled
  gentity_t *activator;  // who last set it off

  // Spawn configuration: the map's keys.
  int amount;
  int configHealth;  // "health"
  float speed;
  int configDamage;  // "dmg"
  variatingTime_t delay;
  variatingTime_t period;
  variatingTime_t wait;  // "random" is its variance
  int team;
  int stage;

  const char *model;
  const char *model2;
  bool physicsObject;   // moved by G_RunEntityPhysics every frame
  float physicsBounce;  // speed kept by a bounce off a floor
  int clipmask;         // contents its movement stops at
  int noise;            // sound indexes
  int soundPos1, soundPos2, sound1to2, sound2to1;
  vec3_t alpha;
  vec3_t radius;
  const char *message;
  const char *shader;
  const char *replacement;

  int health;  // 0 or less: dead or destroyed

  // Map entities' own fields go here.
  gentity_t *chainNext;  // locations: the next one on the level's chain

  // Motion tracking: the level frame differentiates the pos trajectory's delta.
  bool tracksMotion;
  vec3_t previousVelocity;
  vec3_t acceleration;  // also the spawn key "acceleration"
  vec3_t previousAcceleration;
  vec3_t jerk;

  // Mover state goes here.
  const char *groupName;   // the key "group": movers that move as one
  gentity_t *groupMaster;  // the first of its group; itself for the master
  gentity_t *groupChain;   // the next of its group after it
  int moverState;          // moverState_t
  vec3_t pos1, pos2;       // a mover's end positions (angles for rotators)
  vec3_t movedir;
  float moverSpeed;        // resolved from "speed": units (degrees) per second
  float triggerRange;      // how far a door's sensor reaches beyond the door
  int index;               // a door sensor's widened axis
  gentity_t *clipBrush;    // a model door's solid part
  int count;               // a limited relay's firings left
  int resolvedAmount;      // "amount" as the class resolves it
  bool remapActive;        // a shader mod's remap is applied
  gentityConditions_t conditions;  // what a sensor fires for

  void (*notifyHandler)(gentity_t *self, gentityCall_t *call);  // after every call it handled
  int (*handleCall)(gentity_t *self, gentityCall_t *call);      // non-zero: took the call
  int nextthink;  // level time; 0 = none
  void (*think)(gentity_t *self);
  void (*reset)(gentity_t *self);
  void (*reached)(gentity_t *self);
  void (*blocked)(gentity_t *self, gentity_t *other);
  void (*touch)(gentity_t *self, gentity_t *other, trace_t *trace);
  void (*use)(gentity_t *self, gentity_t *other, gentity_t *activator);
  void (*pain)(gentity_t *self, gentity_t *attacker, int damage);
  void (*die)(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod);

  bool takedamage;

  // Missiles' state goes here.
  int splashDamage;
  int splashRadius;
  int methodOfDeath;
  int splashMethodOfDeath;
  int flightSplashDamage;  // dealt around it every frame of its flight
  bool pointAgainstWorld;  // only its middle hits the world; bodies meet its box

  int waterlevel;  // players, from their movement
  int watertype;
  int damage;  // a missile's direct damage; a drowning player's next damage
  int buildableTeam;
  int pain_debounce_time;  // no pain event before this level time

  // Buildables' state goes here.
  struct namelogEntry_t *builtBy;  // who built it; null for the map's and for the world's
  int revertRetries;  // a reverted building's placeholder: pushes left before it is built
  int buildTime;         // level time its construction began
  int upkeepTimer;       // ms toward the next once-a-second upkeep step
  int clientSpawnTime;   // ms before a spawn buildable may spawn another player
  int spawnBlockTime;    // level time something began to block its spawn point, 0 for none
  int dccCount;          // DCCs near it, as of the last frame
  int powerLossTime;     // level time its power went, 0 while powered
  int animToggleTime;    // level time its animation toggle bit last flipped
  int killedBy;          // number of the entity that killed it, ENTITYNUM_NONE while alive
  bool active;
  gentity_t *enemy;
  bool usesBuildPointZone;  // a repeater holding a repeater zone
  int buildPointZone;       // the zone it holds
  vec3_t turretAim;        // angles a building fires along
  int turretState;         // turretState_t
  float turretSagSpeed;    // degrees a think an unpowered barrel sags
  int turretSpinupTime;    // level time the turret's spin-up ends, 0 for none
  gentity_t *targeted;     // a target: the turret aiming at it
  int shrunkTime;          // barricades: level time of the last shrink, 0 while grown
  int lastHealth;          // the overmind's health at its last think
  int overmindAttackTimer, overmindDyingTimer, overmindSpawnsTimer;  // level times of its next warnings
  bool deconstruct;  // marked for replacement
  int deconstructTime;
  int timestamp;  // level time its current state began (a buildable's last attack or explosion); level3upg: its last barb

  int nextPhysicsTime;  // a resting entity checks its support at this level time
  int credits[MAX_CLIENTS];  // damage dealt by each client since it spawned
  float animation[4];
  int suicideTime;  // 0 for none
  int lastDamageTime;
  int nextRegenTime;
};
static_assert(offsetof(gentity_t, r) == offsetof(sharedEntity_t, r), "the engine's part leads every entity");

// Offsets of text fields, for the searches by field.
#define FOFS(field) offsetof(gentity_t, field)

// ---- The level ----
#define MAX_SPAWN_VARS 64
#define MAX_SPAWN_VARS_CHARS 4096
#define NUM_VOTE_SLOTS 3  // 0 every player, 1 aliens, 2 humans
#define MAX_VOTE_STRING 1024
#define MAX_LAYOUT_NAME 64
#define MAX_EMOTICONS 64
#define MAX_BUILDLOG 1024

// One team's players waiting to spawn: a ring of client numbers.
typedef struct {
  int queuedClients[MAX_CLIENTS];  // -1 in unused slots
  int front;  // the next to spawn
  int back;   // the last queued
  int count;  // clients queued: by the ring's indexes alone a full queue reads as empty
} spawnQueue_t;

// The build points of one human repeater's zone.
typedef struct {
  bool active;  // a standing repeater uses it
  int totalBuildPoints;
  int queuedBuildPoints;
  int nextQueueTime;  // level time the next queued point comes back
} buildPointZone_t;

typedef enum {
  FATE_BUILT,
  FATE_DECONSTRUCTED,
  FATE_REPLACED,
  FATE_DESTROYED,
  FATE_TEAMKILLED,
  FATE_UNPOWERED,
  FATE_REMOVED
} buildLogFate_t;

// One building event, kept so that admins can list and revert them.
typedef struct {
  int time;
  int fate;  // buildLogFate_t
  struct namelogEntry_t *actor;    // the player who caused it, or null
  struct namelogEntry_t *builder;  // who built the building, or null
  int buildable;
  bool deconstruct;
  int deconstructTime;
  vec3_t origin, angles, origin2, angles2;
  int powerSource;  // buildable number of its power source, 0 for none
  int value;
} buildLogEntry_t;

// The level being played: cleared as a whole at every level start; what must
// outlive it goes through cvars.
typedef struct {
  gclient_t *clients;    // [MAX_CLIENTS]
  gentity_t *gentities;  // [MAX_GENTITIES]
  int num_entities;      // slots handed out so far
  int warmupTime;        // level time the warmup ends
  int timeLimit;         // minutes, 0 for none
  fileHandle_t logFile;  // the game log, 0 when none is open
  int maxclients;        // client slots this level, at most MAX_CLIENTS
  int framenum;
  int levelTime;         // the current level time, ms
  int previousTime;      // the level time of the previous frame
  int frameRealTime;     // the engine's clock at the end of the last frame
  int startTime;         // the level time the level started at
  int lastTeamStatusTime;
  bool restarted;        // the level is being left: frames do nothing

  int numConnectedClients;
  int numNonSpectatorClients;  // live team players
  int numPlayingClients;       // fully connected and on a team
  int sortedClients[MAX_CLIENTS];  // the connected clients, best score first

  int sndFry;  // the burning sound

  int voteType[NUM_VOTE_SLOTS];
  int voteThreshold[NUM_VOTE_SLOTS];  // percent
  char voteString[NUM_VOTE_SLOTS][MAX_VOTE_STRING];
  char voteDisplayString[NUM_VOTE_SLOTS][MAX_VOTE_STRING];
  int voteTime[NUM_VOTE_SLOTS];         // start time, 0 when no vote runs
  int voteExecuteTime[NUM_VOTE_SLOTS];  // when a passed vote's command runs, 0 none
  int voteDelay[NUM_VOTE_SLOTS];
  int voteYes[NUM_VOTE_SLOTS];
  int voteNo[NUM_VOTE_SLOTS];
  int numVotingClients[NUM_VOTE_SLOTS];
  int extendVoteCount;

  bool spawning;  // the map's entities are being spawned
  int numSpawnVars;
  char *spawnVars[MAX_SPAWN_VARS][2];  // key and value, in spawnVarChars
  int numSpawnVarChars;
  char spawnVarChars[MAX_SPAWN_VARS_CHARS];

  int exitTime;          // level time the match ended, 0 while it runs
  int intermissionTime;  // 0 outside intermission
  bool exitCountdown;
  int exitCountdownTime;
  vec3_t intermissionOrigin, intermissionAngles;

  gentity_t *locationHead;  // the first of the chained location entities

  int numAlienSpawns, numHumanSpawns;
  bool overmindNoSpawnsWarned;  // the aliens were told they have no spawns
  int numAlienClients, numHumanClients;  // connected players on each team
  float averageNumAlienClients, averageNumHumanClients;
  int numAlienSamples, numHumanSamples;
  int numLiveAlienClients, numLiveHumanClients;  // team players not spectating

  int alienBuildPoints, alienBuildPointQueue, alienNextQueueTime;
  int humanBuildPoints, humanBuildPointQueue, humanNextQueueTime;
  buildPointZone_t *buildPointZones;  // from the pool
  int numBuildPointZones;
  gentity_t *cachedReactor, *cachedOvermind;  // the last found; checked at every use

  gentity_t *markedBuildables[MAX_GENTITIES];  // what a placement would replace
  int numBuildablesForRemoval;

  int alienKills, humanKills;  // reported by the score command; nothing counts them
  int alienBuildableWarningTime;
  int nextBaseAttackAlertTime;

  int lastWin;  // team_t of the last result
  int suddenDeathBeginTime;  // ms after startTime
  int suddenDeathWarning;    // 0 none, 1 warned, 2 begun
  int timelimitWarning;      // 0 none, 1 five minutes told, 2 one minute told

  spawnQueue_t alienSpawnQueue, humanSpawnQueue;

  int alienStage2Time, alienStage3Time, humanStage2Time, humanStage3Time;

  int unconditionalWin;  // the team a map entity declared the winner, 0 for none
  bool alienTeamLocked, humanTeamLocked;

  int pausedTime;  // 0 when not paused; else the ms since the pause began

  int unlaggedIndex;
  int unlaggedTimes[MAX_UNLAGGED_TIMES];

  char layout[MAX_LAYOUT_NAME];
  int surrenderTeam;  // the team that admitted defeat, 0 for none

  int lastTeamImbalanceTime;
  int numTeamImbalanceWarnings;

  voice_t *voices;

  emoticonName_t emoticons[MAX_EMOTICONS];
  int emoticonCount;

  struct namelogEntry_t *namelogs;

  buildLogEntry_t buildLog[MAX_BUILDLOG];
  int buildId;
  int numBuildLogs;

  int entityCallDepth;  // calls between entities in progress, one inside the other
  int entityCallChain;  // calls made since the outermost one in progress began
  shaderRemap_t shaderRemaps[MAX_SHADER_REMAPS];
  int numShaderRemaps;

  int unnamedCounter;  // the next automatic name number while g_unnamedNumbering is negative; 0 means 1
} gameLevel_t;

extern gameLevel_t level;
extern gentity_t g_entities[MAX_GENTITIES];
extern gclient_t g_clients[MAX_CLIENTS];

// ---- The module's exports ----
extern "C" void dllEntry(vmSyscall_t entry);
extern "C" intptr_t vmMain(int command, intptr_t arg0, intptr_t arg1, intptr_t arg2, intptr_t arg3,
                           intptr_t arg4, intptr_t arg5, intptr_t arg6, intptr_t arg7, intptr_t arg8,
                           intptr_t arg9, intptr_t arg10, intptr_t arg11, intptr_t arg12, intptr_t arg13,
                           intptr_t arg14, intptr_t arg15);

// ---- Prints, errors and the game log (g_main.cpp) ----
// Texts longer than G_PRINT_CHARS - 1 are cut.
void G_Printf(const char *fmt, ...) ZU_PRINTF(1, 2);
ZU_NORETURN void G_Error(const char *fmt, ...) ZU_PRINTF(1, 2);
// The shared routines' error hook: the level is ignored, the text raised as G_Error.
ZU_NORETURN void G_ComError(int level, const char *fmt, ...) ZU_PRINTF(2, 3);
#define LOG_LINE_CHARS 1024  // one game log line, its prefix and NUL included
// One line of the game log, after the time since the level start ("  3:07 "): to
// the log file without colour codes and, on a dedicated server, to the console
// without the prefix and control characters.
void G_LogPrintf(const char *fmt, ...) ZU_PRINTF(1, 2);

// ---- The level (g_main.cpp) ----
#define EVENT_VALID_MSEC 300   // an entity's event is cleared this long after it was added
#define PAUSE_MESSAGE_PERIOD 3000
#define MAX_PAUSE_TIME 120000  // a pause ends by itself after this
#define PAUSE_COUNTDOWN_TIME 110000  // from here to MAX_PAUSE_TIME - 1000 the end is counted down

void InitGame(int levelTime, int randomSeed, int restart);
void ShutdownGame(int restart);
void G_RunFrame(int levelTime);
// Clears the entity and client arrays and binds them to the level: the entities of
// the level's client slots get their client records, and the slots are handed out.
void G_InitEntityArrays(void);
// Runs the entity's think once its time has come.
void G_RunThink(gentity_t *ent);
// Runs the entity's delayed act once its time has come.
void G_CheckDelayedAct(gentity_t *ent);
// Differentiates the entity's velocity over the frame into acceleration and jerk.
void G_TrackEntityMotion(gentity_t *ent, int frameMsec);
// Per frame: what follows a change of a few cvars.
void G_CheckCvarChanges(void);
// Counts the clients by state and team, sorts them by score, and checks the exit rules.
void G_CalculateRanks(void);
// qsort order of client numbers: higher score first.
int G_SortRanks(const void *a, const void *b);
// Chains the entities that share a group name behind the first of them.
void G_LinkEntityGroups(void);
// Queues the map's configuration scripts, once until g_mapConfigsLoaded is reset.
void G_ExecMapConfigs(const char *mapname);

// ---- Clients (g_client.cpp) ----
// Null accepts the client; otherwise the refusal text.
const char *ClientConnect(int clientNum, bool firstTime);
void ClientBegin(int clientNum);
const char *ClientUserinfoChanged(int clientNum, bool forceName);
void ClientDisconnect(int clientNum);
// Credits change only through here: with cap, a gain stops at the team's purse.
void G_AddCredits(gclient_t *client, short credits, bool cap);

#include "g_services.h"
#include "g_entities.h"
#include "g_client.h"
#include "g_team.h"
#include "g_cmds.h"
#include "g_vote.h"
#include "g_exit.h"
#include "g_score.h"
#include "g_follow.h"
#include "g_buy.h"
#include "g_combat.h"
#include "g_unlagged.h"
#include "g_think.h"
#include "world/g_world.h"

#endif
