// The game's shared definitions: the numbers and records of its four kinds of
// object (buildables, classes, weapons, upgrades) with their lookups and the rules
// built on them, the meanings of the player state's arrays and bits, entity types,
// events and means of death, trajectories and the player-to-entity state, the
// disabled lists, the memory pool, text helpers and the random source.
//
// The attribute and model records are filled from files at every level start
// (BG_LoadAllConfigs, bg_parse.h); everything else reads them through the lookups.
#ifndef GAME_BG_PUBLIC_H
#define GAME_BG_PUBLIC_H

#include "zu_shared.h"
#include "zu_collision.h"
#include "zu_records.h"
#include "shared/bg_alloc.h"
#include "shared/bg_text.h"

// The one random value of the game, 0..BG_RAND_MAX. Every random pick of the game
// draws from it; GAME_INIT seeds it and tests may seed it themselves.
#define BG_RAND_MAX 0x7FFF
int BG_Rand(void);
void BG_SeedRand(unsigned int seed);

// ---------------------------------------------------------------------------
// Teams and object numbers. Number 0 is "none" for every kind but classes, where
// it is the spectator.

typedef enum { TEAM_NONE, TEAM_ALIENS, TEAM_HUMANS, NUM_TEAMS } team_t;

typedef enum {
  BLD_NONE,
  BLD_EGGPOD,
  BLD_OVERMIND,
  BLD_BARRICADE,
  BLD_ACID_TUBE,
  BLD_TRAPPER,
  BLD_BOOSTER,
  BLD_HIVE,
  BLD_TELENODE,
  BLD_MGTURRET,
  BLD_TESLA,
  BLD_ARM,
  BLD_DCC,
  BLD_MEDISTAT,
  BLD_REACTOR,
  BLD_REPEATER,
  BLD_NUM_BUILDABLES
} buildable_t;

typedef enum {
  CLS_SPECTATOR,
  CLS_BUILDER,
  CLS_BUILDERUPG,
  CLS_LEVEL0,
  CLS_LEVEL1,
  CLS_LEVEL1UPG,
  CLS_LEVEL2,
  CLS_LEVEL2UPG,
  CLS_LEVEL3,
  CLS_LEVEL3UPG,
  CLS_LEVEL4,
  CLS_HUMAN_BASE,
  CLS_HUMAN_BSUIT,
  CLS_NUM_CLASSES
} class_t;

typedef enum {
  WPN_NONE,
  WPN_LEVEL0,
  WPN_LEVEL1,
  WPN_LEVEL1UPG,
  WPN_LEVEL2,
  WPN_LEVEL2UPG,
  WPN_LEVEL3,
  WPN_LEVEL3UPG,
  WPN_LEVEL4,
  WPN_BLASTER,
  WPN_RIFLE,
  WPN_PSAW,
  WPN_SHOTGUN,
  WPN_LGUN,
  WPN_MDRIVER,
  WPN_CHAINGUN,
  WPN_FLAMER,
  WPN_PRIFLE,
  WPN_LCANNON,
  WPN_GRENADE,
  WPN_LOCKBLOB,   // 20..23: the buildables' own weapons
  WPN_HIVE,
  WPN_TESLAGEN,
  WPN_MGTURRET,
  WPN_ABUILD,     // 24..26: the builders' tools
  WPN_ABUILDUPG,
  WPN_CKIT,
  WPN_NUM_WEAPONS
} weapon_t;

typedef enum {
  UPG_NONE,
  UPG_LARMOUR,
  UPG_HELMET,
  UPG_MEDKIT,
  UPG_BATTPACK,
  UPG_JETPACK,
  UPG_BSUIT,
  UPG_GREN,
  UPG_AMMO,
  UPG_NUM_UPGRADES
} upgrade_t;

// Stages 0..2 (shown to players as 1..3). A stage mask has bit s set when the
// object is available at stage s.
#define NUM_STAGES 3

// Inventory slots an item takes (usedSlots).
#define SLOT_HEAD 0x1
#define SLOT_TORSO 0x2
#define SLOT_ARMS 0x4
#define SLOT_LEGS 0x8
#define SLOT_BACKPACK 0x10
#define SLOT_WEAPON 0x20
#define SLOT_SIDEARM 0x40

// Class abilities (classAttr_t.abilities). 0x4 is not used.
#define SCA_WALLCLIMBER 0x1
#define SCA_TAKESFALLDAMAGE 0x2
#define SCA_FOVWARPS 0x8
#define SCA_ALIENSENSE 0x10
#define SCA_CANUSELADDERS 0x20
#define SCA_WALLJUMPER 0x40

// The build weapons a buildable answers to (buildableAttr_t.buildWeapon): bits
// 1 << weapon.
#define BUILD_WEAPON_ALL_ALIEN ((1 << WPN_ABUILD) | (1 << WPN_ABUILDUPG))
#define BUILD_WEAPON_ADV_ALIEN (1 << WPN_ABUILDUPG)
#define BUILD_WEAPON_HUMAN (1 << WPN_CKIT)

// Credits per evolution point.
#define ALIEN_CREDITS_PER_EVO 400

// ---------------------------------------------------------------------------
// The player state as the game uses it

typedef enum {
  STAT_HEALTH,
  STAT_ITEMS,        // bit 1 << upgrade: carried
  STAT_ACTIVEITEMS,  // bit 1 << upgrade: active
  STAT_WEAPON,       // the one weapon held (humans also always own the blaster)
  STAT_MAX_HEALTH,
  STAT_CLASS,
  STAT_TEAM,
  STAT_STAMINA,   // -2000..2000
  STAT_STATE,     // SS_* bits
  STAT_MISC,      // build timer, pounce, trample or lcannon charge
  STAT_BUILDABLE, // chosen for placement, with STAT_BUILDABLE_VALID
  STAT_FALLDIST,  // fall distance of the last landing
  STAT_VIEWLOCK   // direction byte a grabbed player's view is pulled toward
} statIndex_t;

#define STAT_BUILDABLE_VALID 0x2000

typedef enum {
  PERS_SCORE = 0,
  PERS_HITS = 1,         // hits on enemies less hits on team mates
  PERS_SPAWNS = 2,       // spawns available to the team while queued
  PERS_SPECSTATE = 3,    // copy of the session's spectator state
  PERS_SPAWN_COUNT = 4,  // incremented at every spawn
  PERS_ATTACKER = 5,     // who hurt it last
  PERS_KILLED = 6,       // times it was killed
  PERS_STATE = 7,        // PS_* option bits
  PERS_CREDIT = 8,
  PERS_QUEUEPOS = 9,
  PERS_NEWWEAPON = 10,   // weapon requested for a switch
  PERS_BP = 11,
  PERS_MARKEDBP = 12
} persEnum_t;

// PERS_STATE bits.
#define PS_WALLCLIMBINGFOLLOW 0x1  // "cg_wwFollow"
#define PS_WALLCLIMBINGTOGGLE 0x2  // "cg_wwToggle"
#define PS_NONSEGMODEL 0x4         // a one-piece player model
#define PS_SPRINTTOGGLE 0x8        // "cg_sprintToggle"

// STAT_STATE bits.
#define SS_WALLCLIMBING 0x1
#define SS_CREEPSLOWED 0x2
#define SS_SPEEDBOOST 0x4  // sprinting
#define SS_GRABBED 0x8
#define SS_BLOBLOCKED 0x10
#define SS_POISONED 0x20
#define SS_BOOSTED 0x40
#define SS_BOOSTEDNEW 0x80
#define SS_BOOSTEDWARNING 0x100
#define SS_SLOWLOCKED 0x200
#define SS_CHARGING 0x400
#define SS_HEALING_ACTIVE 0x800
#define SS_HEALING_2X 0x1000  // for humans: a medkit heal runs
#define SS_HEALING_3X 0x2000

// Entity flags of player and entity states.
#define EF_DEAD 0x1
#define EF_TELEPORT_BIT 0x2  // toggled at every spawn
#define EF_PLAYER_EVENT 0x4
#define EF_POWER_AVAILABLE 0x10
#define EF_WARN_CHARGE 0x20
#define EF_WALLCLIMB 0x40
#define EF_WALLCLIMBCEILING 0x80
#define EF_FIRING 0x200
#define EF_FIRING2 0x400
#define EF_FIRING3 0x800
#define EF_POISONCLOUDED 0x2000
#define EF_CONNECTION 0x4000
#define EF_BLOBLOCKED 0x8000  // entity states only: the player is held by a lock blob
#define EF_NONSEGMENTED 0x1000  // corpses: of a one-piece model

// Starting an animation (legsAnim, torsoAnim, weaponAnim) inverts this bit above its
// number, so a restart of the same animation shows.
#define ANIM_TOGGLEBIT 0x80

typedef enum {
  PM_NORMAL,
  PM_NOCLIP,
  PM_SPECTATOR,
  PM_JETPACK,
  PM_GRABBED,
  PM_DEAD,
  PM_FREEZE,
  PM_INTERMISSION
} pmtype_t;

// Movement flags (ps.pm_flags).
#define PMF_DUCKED 0x1
#define PMF_JUMP_HELD 0x2
#define PMF_CROUCH_HELD 0x4
#define PMF_BACKWARDS_JUMP 0x8
#define PMF_BACKWARDS_RUN 0x10
#define PMF_TIME_LAND 0x20
#define PMF_TIME_KNOCKBACK 0x40
#define PMF_TIME_WATERJUMP 0x80
#define PMF_RESPAWNED 0x100
#define PMF_USE_ITEM_HELD 0x200
#define PMF_WEAPON_RELOAD 0x400
#define PMF_FOLLOW 0x800
#define PMF_QUEUED 0x1000
#define PMF_TIME_WALLJUMP 0x2000
#define PMF_CHARGE 0x4000
#define PMF_WEAPON_SWITCH 0x8000  // a switch to PERS_NEWWEAPON was ordered
#define PMF_SPRINTHELD 0x10000
#define PMF_ALL_TIMES (PMF_TIME_LAND | PMF_TIME_KNOCKBACK | PMF_TIME_WATERJUMP | PMF_TIME_WALLJUMP)

// Buttons of usercmd_t.
#define BUTTON_ATTACK 0x1
#define BUTTON_TALK 0x2
#define BUTTON_ATTACK3 0x4
#define BUTTON_GESTURE 0x8
#define BUTTON_WALKING 0x10
#define BUTTON_SPRINT 0x20
#define BUTTON_ACTIVATE 0x40
#define BUTTON_ATTACK2 0x100
#define BUTTON_GESTURE2 0x4000
#define BUTTON_DODGE 0x8000

// Double taps of usercmd_t that movement reads: three dodge directions and the
// jetpack tap.
#define DT_MOVELEFT 1
#define DT_MOVERIGHT 2
#define DT_BACK 4
#define DT_JETPACK 5

typedef enum {
  WEAPON_READY,
  WEAPON_RAISING,
  WEAPON_DROPPING,
  WEAPON_FIRING,
  WEAPON_RELOADING,
  WEAPON_CHARGE_HELD  // the lcannon fired a full charge and waits for the release
} weaponstate_t;

typedef enum {
  SPECTATOR_NOT,
  SPECTATOR_FREE,
  SPECTATOR_LOCKED,
  SPECTATOR_FOLLOW,
  SPECTATOR_SCOREBOARD
} spectatorState_t;

// ---------------------------------------------------------------------------
// Entity types, events and means of death

typedef enum {
  ENT_GENERAL,
  ENT_PLAYER,
  ENT_ITEM,
  ENT_BUILDABLE,
  ENT_LOCATION,
  ENT_MISSILE,
  ENT_MOVER,
  ENT_BEAM,
  ENT_PORTAL,
  ENT_SPEAKER,
  ENT_PUSHER,
  ENT_TELEPORTER,
  ENT_INVISIBLE,
  ENT_GRAPPLE,
  ENT_CORPSE,
  ENT_PARTICLE_SYSTEM,
  ENT_ANIMMAPOBJ,
  ENT_MODELDOOR,
  ENT_LIGHTFLARE,
  ENT_LEV2_ZAP_CHAIN,
  ENT_EVENTS  // an event carrier has type ENT_EVENTS + its event
} entityType_t;

typedef enum {
  EV_NONE,
  EV_FOOTSTEP,
  EV_FOOTSTEP_METAL,
  EV_FOOTSTEP_SQUELCH,
  EV_FOOTSPLASH,
  EV_FOOTWADE,
  EV_SWIM,
  EV_STEP_4,
  EV_STEP_8,
  EV_STEP_12,
  EV_STEP_16,
  EV_STEPDN_4,
  EV_STEPDN_8,
  EV_STEPDN_12,
  EV_STEPDN_16,
  EV_FALL_SHORT,
  EV_FALL_MEDIUM,
  EV_FALL_FAR,
  EV_FALLING,
  EV_JUMP,
  EV_WATER_TOUCH,
  EV_WATER_LEAVE,
  EV_WATER_UNDER,
  EV_WATER_CLEAR,
  EV_NOAMMO,
  EV_CHANGE_WEAPON,
  EV_FIRE_WEAPON,
  EV_FIRE_WEAPON2,
  EV_FIRE_WEAPON3,
  EV_WEAPON_RELOAD,  // has no name: BG_EventName gives "UNKNOWN"
  EV_PLAYER_RESPAWN,
  EV_PLAYER_TELEPORT_IN,
  EV_PLAYER_TELEPORT_OUT,
  EV_GRENADE_BOUNCE,
  EV_GENERAL_SOUND,
  EV_GLOBAL_SOUND,
  EV_BULLET_HIT_FLESH,
  EV_BULLET_HIT_WALL,
  EV_SHOTGUN,
  EV_MASS_DRIVER,
  EV_MISSILE_HIT,
  EV_MISSILE_MISS,
  EV_MISSILE_MISS_METAL,
  EV_TESLATRAIL,
  EV_BULLET,
  EV_LEV1_GRAB,
  EV_LEV4_TRAMPLE_PREPARE,
  EV_LEV4_TRAMPLE_START,
  EV_PAIN,
  EV_DEATH1,
  EV_DEATH2,
  EV_DEATH3,
  EV_OBITUARY,
  EV_GIB_PLAYER,
  EV_BUILD_CONSTRUCT,
  EV_BUILD_DESTROY,
  EV_BUILD_DELAY,
  EV_BUILD_REPAIR,
  EV_BUILD_REPAIRED,
  EV_HUMAN_BUILDABLE_EXPLOSION,
  EV_ALIEN_BUILDABLE_EXPLOSION,
  EV_ALIEN_ACIDTUBE,
  EV_MEDKIT_USED,
  EV_ALIEN_EVOLVE,
  EV_ALIEN_EVOLVE_FAILED,
  EV_DEBUG_LINE,
  EV_STOPLOOPINGSOUND,
  EV_TAUNT,
  EV_OVERMIND_ATTACK,
  EV_OVERMIND_DYING,
  EV_OVERMIND_SPAWNS,
  EV_DCC_ATTACK,
  EV_MGTURRET_SPINUP,
  EV_RPTUSE_SOUND,
  EV_LEV2_ZAP,
  EV_NUM_EVENTS
} entity_event_t;

// The two toggle bits an event value carries above its number.
#define EV_EVENT_BITS 0x300
#define EV_EVENT_BIT1 0x100

typedef enum {
  MOD_UNKNOWN,
  MOD_SHOTGUN,
  MOD_BLASTER,
  MOD_PAINSAW,
  MOD_MACHINEGUN,
  MOD_CHAINGUN,
  MOD_PRIFLE,
  MOD_MDRIVER,
  MOD_LASGUN,
  MOD_LCANNON,
  MOD_LCANNON_SPLASH,
  MOD_FLAMER,
  MOD_FLAMER_SPLASH,
  MOD_GRENADE,
  MOD_WATER,
  MOD_SLIME,
  MOD_LAVA,
  MOD_CRUSH,
  MOD_TELEFRAG,
  MOD_FALLING,
  MOD_SUICIDE,
  MOD_TARGET_LASER,
  MOD_TRIGGER_HURT,
  MOD_ABUILDER_CLAW,
  MOD_LEVEL0_BITE,
  MOD_LEVEL1_CLAW,
  MOD_LEVEL1_PCLOUD,
  MOD_LEVEL3_CLAW,
  MOD_LEVEL3_POUNCE,
  MOD_LEVEL3_BOUNCEBALL,
  MOD_LEVEL2_CLAW,
  MOD_LEVEL2_ZAP,
  MOD_LEVEL4_CLAW,
  MOD_LEVEL4_TRAMPLE,
  MOD_LEVEL4_CRUSH,
  MOD_SLOWBLOB,
  MOD_POISON,
  MOD_SWARM,
  MOD_HSPAWN,
  MOD_TESLAGEN,
  MOD_MGTURRET,
  MOD_REACTOR,
  MOD_ASPAWN,
  MOD_ATUBE,
  MOD_OVERMIND,
  MOD_DECONSTRUCT,
  MOD_REPLACE,
  MOD_NOCREEP,
  MOD_NUM_MEANS_OF_DEATH
} meansOfDeath_t;

// ---------------------------------------------------------------------------
// Attribute and model records. Texts marked "pool" live in the game pool and are
// returned by BG_FreeAllConfigs; names are fixed fields or the module's own tables.

#define MAX_BUILDABLE_MODELS 3

typedef struct {
  int number;               // buildable_t
  const char *name;         // internal name
  char *humanName;          // pool
  char *description;        // pool
  const char *entityName;   // entity classname
  int trajectoryType;       // trType_t, when it falls: always TR_GRAVITY
  float bounce;
  int buildPoints;
  int stages;               // stage mask
  int health;
  int regen;
  int splashDamage;
  int splashRadius;
  int meansOfDeath;         // meansOfDeath_t
  int team;                 // team_t, or -1 for a word the file got wrong
  int buildWeapon;          // BUILD_WEAPON_* bits
  int idleAnimation;
  int thinkPeriod;          // ms between thinks
  int buildTime;            // ms
  bool usable;
  int attackRange;
  int attackSpeed;
  int attackType;           // weapon_t
  float minNormal;
  bool allowInvertNormal;
  bool needsCreep;
  int creepSize;
  bool dccTest;
  bool transparentTest;
  bool unique;
  int reward;               // credits
  float radarFadeOut;
} buildableAttr_t;

typedef struct {
  char models[MAX_BUILDABLE_MODELS][MAX_QPATH];
  float modelScale;
  vec3_t mins, maxs;
  float zOffset;
  float oldScale, oldOffset;
} buildableModel_t;

#define CLASS_EVOLVE_SLOTS 3

typedef struct {
  int number;               // class_t
  const char *name;
  char *description;        // pool ("null" in the file: the empty text)
  char *fovCvar;            // pool ("null": the empty text)
  int stages;
  int health;
  float fallDamage;
  float regen;
  int abilities;            // SCA_* bits
  int startWeapon;          // weapon_t, from the class table
  float buildDistance;
  int fov;
  float bob, bobCycle;
  int stepTime;
  float speed;
  float acceleration;
  float airAcceleration;
  float friction;
  float stopSpeed;
  float jumpMagnitude;
  float knockbackScale;
  int evolvesTo[CLASS_EVOLVE_SLOTS];  // class_t, from the class table; 0 ends
  int cost;                 // evolution points
  int value;                // credits a kill of this class is worth
  float radarFadeOut;
} classAttr_t;

typedef struct {
  char model[MAX_QPATH];
  float modelScale;
  char skin[MAX_QPATH];
  float shadowScale;
  char hud[MAX_QPATH];
  char *displayName;        // pool (file key "name")
  vec3_t mins, maxs, crouchMaxs, deadMins, deadMaxs;
  int viewheight, crouchViewheight;
  float zOffset;
  vec3_t shoulderOffsets;
} classModel_t;

typedef struct {
  int number;               // weapon_t
  int price;
  int stages;
  int usedSlots;            // SLOT_* bits
  const char *name;
  char *humanName;          // pool
  char *description;        // pool ("null": the empty text)
  int maxAmmo;
  int maxClips;
  bool infiniteAmmo;
  bool usesEnergy;
  int primaryAttackRate, secondaryAttackRate, tertiaryAttackRate;  // ms
  int reloadTime;           // ms
  float knockback;
  bool hasAltMode, hasThirdMode, canZoom;
  float zoomFov;
  bool isPurchasable, isLongRanged;
  int team;
} weaponAttr_t;

typedef struct {
  int number;               // upgrade_t
  int price;
  int stages;
  int usedSlots;
  const char *name;
  char *humanName;          // pool
  char *description;        // pool ("null": the empty text)
  char *icon;               // pool; null when the file says "null"
  bool isPurchasable;
  bool isUsable;
  int team;
} upgradeAttr_t;

// ---------------------------------------------------------------------------
// Lookups. A number out of range or a name that matches nothing gives the kind's
// empty record (all zero, number 0, no names); names compare without regard to case.

const buildableAttr_t *BG_BuildableAttrs(int buildable);
const buildableAttr_t *BG_BuildableAttrsByName(const char *name);
const buildableAttr_t *BG_BuildableAttrsByClassname(const char *classname);
const buildableModel_t *BG_BuildableModel(int buildable);
bool BG_BuildableStageAllowed(int buildable, int stage);
// Either output may be null.
void BG_BuildableBounds(int buildable, vec3_t mins, vec3_t maxs);

const classAttr_t *BG_ClassAttrs(int pclass);
const classAttr_t *BG_ClassAttrsByName(const char *name);
const classModel_t *BG_ClassModel(int pclass);
int BG_ClassStageAllowed(int pclass, int stage);  // the stage bit, 0 when not allowed
// Any output may be null.
void BG_ClassBounds(int pclass, vec3_t mins, vec3_t maxs, vec3_t crouchMaxs, vec3_t deadMins,
                    vec3_t deadMaxs);
int BG_ClassAbilityTest(int pclass, int mask);  // abilities & mask

const weaponAttr_t *BG_WeaponAttrs(int weapon);
const weaponAttr_t *BG_WeaponAttrsByName(const char *name);
bool BG_WeaponStageAllowed(int weapon, int stage);

const upgradeAttr_t *BG_UpgradeAttrs(int upgrade);
const upgradeAttr_t *BG_UpgradeAttrsByName(const char *name);
bool BG_UpgradeStageAllowed(int upgrade, int stage);

// "spectator", "alien", "human", else "<team>".
const char *BG_TeamLabel(int team);

// ---- Loading: every record cleared to its defaults, then read from its file ----
void BG_LoadBuildableAttrs(void);
void BG_LoadBuildableModels(void);
void BG_LoadClassAttrs(void);
void BG_LoadClassModels(void);
void BG_LoadWeaponAttrs(void);
void BG_LoadUpgradeAttrs(void);
// All six in that order. The level start resets the pool first.
void BG_LoadAllConfigs(void);
// Returns every text the readers took from the pool (once per load).
void BG_FreeAllConfigs(void);

// ---- Inventory (stats is the player state's stats array) ----
bool BG_HasWeapon(int weapon, const int32_t *stats);
// These act on upgrades 1..UPG_NUM_UPGRADES - 1 only; other numbers do nothing
// (Has and IsActive answer false).
void BG_GiveUpgrade(int upgrade, int32_t *stats);
void BG_TakeUpgrade(int upgrade, int32_t *stats);
bool BG_HasUpgrade(int upgrade, const int32_t *stats);
void BG_SetUpgradeActive(int upgrade, int32_t *stats);
void BG_ClearUpgradeActive(int upgrade, int32_t *stats);
bool BG_IsUpgradeActive(int upgrade, const int32_t *stats);
// The weapon being switched to while a switch is ordered or under way, else the
// weapon in hand.
int BG_ActiveWeapon(const playerState_t *ps);
bool BG_WeaponSwitchAllowed(const playerState_t *ps);
// Full ammunition and clips; the battery pack raises the ammunition by half.
bool BG_WeaponIsFull(int weapon, const int32_t *stats, int ammo, int clips);
int BG_MainWeapon(const int32_t *stats);
// The slots the inventory takes; an upgrade overlapping slots already taken warns.
int BG_OccupiedSlots(const int32_t *stats);
int BG_PlayerWorth(const playerState_t *ps);
int BG_PoisonCloudDuration(const playerState_t *ps);  // ms

// ---- Evolution ----
// The cheapest cost in credits of evolving from one class to another through the
// evolution targets allowed at the stage and enabled, or -1. Called with spent 0.
int BG_ClassCanEvolveFromTo(int from, int to, int credits, int stage, int spent);
bool BG_AlienCanEvolve(int pclass, int credits, int stage);

// ---------------------------------------------------------------------------
// Disabled lists: zero-ended lists of object numbers read from comma-separated
// internal names. Spaces before a name are skipped, spaces after it are part of it.

#define DISABLED_LIST_TEXT_CHARS 1024  // a list text is cut to this, with its NUL
#define DISABLED_CVAR_CHARS 256        // what is read of each cvar

// Each list ends with 0; a list of room n holds at most n - 1 numbers, and reading
// stops as soon as a list is full.
void BG_ParseEquipmentList(const char *text, int *weapons, int weaponRoom, int *upgrades, int upgradeRoom);
void BG_ParseClassList(const char *text, int *classes, int room);
void BG_ParseBuildableList(const char *text, int *buildables, int room);
// Refills the four lists from g_disabledEquipment, g_disabledClasses and
// g_disabledBuildables.
void BG_LoadDisabledLists(void);
bool BG_WeaponEnabled(int weapon);
bool BG_UpgradeEnabled(int upgrade);
bool BG_ClassEnabled(int pclass);
bool BG_BuildableEnabled(int buildable);

// ---------------------------------------------------------------------------
// Trajectories, events and the player's entity state

#define DEFAULT_GRAVITY 800  // units/s², what TR_GRAVITY and TR_BUOYANT use
#define EXTRAPOLATE_MSEC 50  // how far clients may carry a player's motion on
#define MAX_PACKED_ENTITY_NUMBERS 10
// What the view placement of a buildable traces against.
#define MASK_BUILDABLE_PLACEMENT (CONTENTS_SOLID | CONTENTS_PLAYERCLIP)
#define MASK_SHOT (CONTENTS_SOLID | CONTENTS_BODY)  // what shots and spawn lines stop at

void BG_EvaluateTrajectory(const trajectory_t *tr, int atTime, vec3_t result);
void BG_EvaluateTrajectoryDelta(const trajectory_t *tr, int atTime, vec3_t result);

// The enumerator's name, or "UNKNOWN".
const char *BG_EventName(int event);
void BG_AddPredictableEvent(int event, int eventParm, playerState_t *ps);

// Publishes the player state as its entity's state; one pending predictable event
// per call (it advances ps->entityEventSequence). Snap truncates origin and angles.
void BG_EntityStateFromPlayerState(playerState_t *ps, entityState_t *s, bool snap);
// The same with the position extrapolated by clients for EXTRAPOLATE_MSEC from time.
void BG_EntityStateFromPlayerStateExtrapolated(playerState_t *ps, entityState_t *s, int time, bool snap);

// Up to MAX_PACKED_ENTITY_NUMBERS numbers of GENTITYNUM_BITS bits into misc, time,
// time2 and constantLight; missing ones are ENTITYNUM_NONE.
void BG_PackEntityNumbers(entityState_t *es, const int *entityNums, int count);

void BG_ClientUpNormal(const playerState_t *ps, vec3_t normal);
void BG_ClientEyeOrigin(const playerState_t *ps, vec3_t origin);

typedef void (*bgTraceFunction_t)(trace_t *results, const vec3_t start, const vec3_t mins, const vec3_t maxs,
                                  const vec3_t end, int passEntityNum, int contentMask);
// Where a buildable of the box would stand in front of the builder.
void BG_PlaceBuildableFromView(const playerState_t *ps, const vec3_t mins, const vec3_t maxs,
                               bgTraceFunction_t trace, vec3_t outOrigin, vec3_t outAngles, trace_t *tr);
// Turns an axis from the upright to a surface with the given normal (on a ceiling
// the normal holds the rotation axis); false when there is nothing to turn.
bool BG_RotateAxis(const vec3_t surfNormal, const vec3_t inAxis[3], vec3_t outAxis[3], bool inverse,
                   bool ceiling);

#include "shared/bg_voice.h"

#endif
