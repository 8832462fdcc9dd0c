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
#include "g_syscalls.h"
#include "g_helpers.h"
#include "g_cvar.h"
#include "g_configstrings.h"
#include "g_address.h"

#define GAME_NAME "base"            // in serverinfo, logs and configstrings
#define GAME_DATE "Jun  2 2013"     // the "gamedate" the module reports
#define G_PRINT_CHARS 1024          // one G_Printf / G_Error text, with its NUL

#define MAX_NETNAME 128             // a player's name, with its NUL

// The client number of the server console: server commands sent to it are printed.
#define SERVER_CONSOLE_CLIENT (-2)

// A literal quoted for a command line, as print_tr templates travel.
#define QQ(text) "\"" text "\""

struct namelogEntry_t;
struct adminRecord_t;

typedef enum { CON_DISCONNECTED, CON_CONNECTING, CON_CONNECTED } clientConnected_t;

#define ALIEN_MAX_CREDITS 3600
#define HUMAN_MAX_CREDITS 2000
#define GUID_CHARS 33  // 32 hexadecimal digits of the public key's fingerprint

// What a client keeps from connect to disconnect.
typedef struct {
  int connected;     // clientConnected_t
  bool localClient;  // the host's own player
  char netname[MAX_NETNAME];
  int team;  // team_t: the team it chose
  struct namelogEntry_t *namelog;  // bound on connect
  struct adminRecord_t *admin;     // null when the player has no admin record
  int credit;
  int floodDemerits;  // ms of flood protection owed
  int floodTime;      // level time of the last flood-tested message
  char guid[GUID_CHARS];
  addrMask_t ip;
  bool pubkey_authenticated;  // answered its admin record's challenge
} clientPersistent_t;

// One client slot. The engine reads only the leading player state.
struct gclient_t {
  playerState_t ps;
  clientPersistent_t pers;
  bool noclip;  // moves through everything and takes no damage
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

// Entity flags (gentity_t.flags).
#define FL_GODMODE 0x00000010
#define FL_NOTARGET 0x00000020
#define FL_GROUPSLAVE 0x00000400
#define FL_NO_KNOCKBACK 0x00000800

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
  gentity_t *powerSource;
  const char *targets[MAX_ENTITY_TARGETS + 1];  // null ends the list
  gentity_t *target;
  gentity_t *tracker;
  gentityCallDefinition_t calltargets[MAX_ENTITY_CALLTARGETS + 1];  // a null name ends the list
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

  // Motion tracking: the level frame differentiates the pos trajectory's delta.
  bool tracksMotion;
  vec3_t previousVelocity;
  vec3_t acceleration;  // also the spawn key "acceleration"
  vec3_t previousAcceleration;
  vec3_t jerk;

  // Mover state goes here.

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

  int waterlevel;  // players, from their movement
  int watertype;
  int damage;  // a missile's direct damage; a drowning player's next damage
  int buildableTeam;
  int pain_debounce_time;  // no pain event before this level time

  // Buildables' state goes here.
  bool deconstruct;  // marked for replacement
  int deconstructTime;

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

// The level being played: cleared as a whole at every level start.
typedef struct {
  gclient_t *clients;    // [MAX_CLIENTS]
  gentity_t *gentities;  // [MAX_GENTITIES]
  int num_entities;      // slots handed out so far
  int levelTime;         // the current level time, ms
  int previousTime;      // the level time of the previous frame
  int startTime;         // the level time the level started at
  bool spawning;         // the map's entities are being spawned

  int entityCallDepth;  // calls between entities in progress, one inside the other
  shaderRemap_t shaderRemaps[MAX_SHADER_REMAPS];
  int numShaderRemaps;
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

// ---- Prints and errors (g_main.cpp) ----
// Texts longer than G_PRINT_CHARS - 1 are cut.
void G_Printf(const char *fmt, ...) ZU_PRINTF(1, 2);
ZU_NORETURN void G_Error(const char *fmt, ...) ZU_PRINTF(1, 2);
// The shared routines' error hook: the level is ignored, the text raised as G_Error.
ZU_NORETURN void G_ComError(int level, const char *fmt, ...) ZU_PRINTF(2, 3);
// One line of the game log.
void G_LogPrintf(const char *fmt, ...) ZU_PRINTF(1, 2);

// ---- The level (g_main.cpp) ----
void InitGame(int levelTime, int randomSeed, int restart);
void ShutdownGame(int restart);
void G_RunFrame(int levelTime);
// Clears the entity and client arrays and binds them to the level: the entities of
// the client slots get their client records, and the slots are handed out.
void G_InitEntityArrays(void);
// Runs the entity's think once its time has come.
void G_RunThink(gentity_t *ent);
// Runs the entity's delayed act once its time has come.
void G_CheckDelayedAct(gentity_t *ent);

// ---- Clients (g_client.cpp) ----
// Null accepts the client; otherwise the refusal text.
const char *ClientConnect(int clientNum, bool firstTime);
void ClientBegin(int clientNum);
const char *ClientUserinfoChanged(int clientNum, bool forceName);
void ClientDisconnect(int clientNum);
void ClientCommand(int clientNum);
void ClientThink(int clientNum);
// Credits change only through here: with cap, a gain stops at the team's purse.
void G_AddCredits(gclient_t *client, short credits, bool cap);
void ChangeTeam(gentity_t *ent, int team);

#include "g_services.h"
#include "g_entities.h"
#include "g_cmds.h"
#include "g_combat.h"
#include "world/g_world.h"

#endif
