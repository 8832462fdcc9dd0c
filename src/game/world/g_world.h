// What the game logic asks of the game world: its map entities, movers,
// buildables, weapons and missiles. The services the level calls go through
// g_services (g_services.h); this header holds what the world's own files share.
//
// Built so far: spawning the map's entity text through the spawn and spawn-field
// tables, the positions players and cameras look up, and buildables (power, creep
// and build points, placement and construction, their life cycle), layouts and the
// build log with its revert. The classes of doors, trains, sensors and effects
// spawn as the entities their keys make, without behaviour of their own; missiles
// do nothing yet.
#ifndef GAME_WORLD_G_WORLD_H
#define GAME_WORLD_G_WORLD_H

// Fills the world's rows of the service table with the built-in implementations.
void G_WorldServices(gameServices_t *services);
// The rows of spawning, power and buildables, and placement.
void G_SpawnServices(gameServices_t *services);
void G_PowerServices(gameServices_t *services);
void G_BuildableServices(gameServices_t *services);
void G_PlacementServices(gameServices_t *services);

// ---- Spawning (g_spawn.cpp) ----
// How current a spawn class or key is: a deprecated one warns at g_debugEntities 0
// when its state is below VERSION_QUIET_STATES, else only above 0.
typedef enum {
  VERSION_CURRENT = 0,
  VERSION_DEPRECATED = 1,
  VERSION_DEPRECATED_QUIET = 33
} versionState_t;
#define VERSION_QUIET_STATES 32

// Reads the next "{ key value ... }" block into the level's spawn variables; false
// when the entity text is used up. A broken block ends the level.
bool G_ParseSpawnVars(void);
// The first block: configstrings and the map's settings.
void SP_worldspawn(void);
// Builds one entity from the spawn variables and spawns it by its class.
void G_SpawnEntityFromSpawnVars(void);
// Runs the spawn function of the entity's class; false when the entity is to go.
bool G_CallSpawn(gentity_t *ent);
// Applies one key through the spawn-field table; unknown keys are ignored.
void G_ParseField(const char *key, const char *value, gentity_t *ent);
// A copy from the game's pool in which "\n" becomes a line break and a backslash
// before any other character stands for itself (that character dropped).
char *G_NewString(const char *text);
// "name" or "name:action" of a call key; an empty value gives an empty call.
void G_ParseCallTarget(gentityCallDefinition_t *out, const char *key, const char *value);
// Warns, under the version state's rule, that the key has been replaced; true when
// it warned.
bool G_WarnDeprecatedField(gentity_t *ent, const char *replacement, const char *key, int state);

// The spawn variables of the block being spawned (case-insensitive keys; the first
// match wins): true when the key is there; else, or outside spawning, the default.
// Numbers that are not finite read as 0.
bool G_SpawnString(const char *key, const char *defaultText, const char **out);
bool G_SpawnFloat(const char *key, const char *defaultText, float *out);
bool G_SpawnInt(const char *key, const char *defaultText, int *out);
bool G_SpawnVector(const char *key, const char *defaultText, vec3_t out);
// 1 for "1" or "true", 0 for "0" or "false", the default for anything else.
int G_SpawnBoolean(const char *key, int defaultValue);

// The key's value when it is non-zero (and with positiveOnly above 0), else the
// class default under the same test, else the fallback.
void G_ResetIntField(int *out, bool positiveOnly, int keyValue, int classDefault, int fallback);
void G_ResetFloatField(float *out, bool positiveOnly, float keyValue, float classDefault, float fallback);
// The entity's pair when its time is above 0, else the class's when that time is
// above 0, else the fallback. A negative variance becomes 0; one not below the time
// becomes 0.99 times the time, so that every use stays positive.
void G_SetTimeVariance(variatingTime_t *result, variatingTime_t entity, variatingTime_t eclass,
                       variatingTime_t fallback);

// The spawn function of classes that only carry map-editor data: freed at once.
void SP_Discard(gentity_t *ent);
// A callback that does nothing.
void G_DoNothing(gentity_t *ent);
// The classnames of the spawn table and the keys of the spawn-field table in their
// order (the lookups bisect them); null past the end.
const char *G_SpawnClassName(int index);
const char *G_SpawnFieldKey(int index);

// ---- Positions others look up (g_positions.cpp) ----
void SP_pos_player_spawn(gentity_t *ent);
void SP_pos_target(gentity_t *ent);
void SP_pos_location(gentity_t *ent);

// ---- Buildables: numbers, bits and ranges ----
// Status bits of a buildable's entity state, set from its fields every frame.
#define EF_B_SPAWNED 0x0008
#define EF_B_POWERED 0x0010
#define EF_B_MARKED 0x0020
#define EF_NODRAW 0x0100

// Animations, in s.legsAnim (one-shot) and s.torsoAnim (standing).
typedef enum {
  BANIM_NONE,
  BANIM_CONSTRUCT,
  BANIM_IDLE1,
  BANIM_IDLE2,  // the default idle of the attributes
  BANIM_HEALING,
  BANIM_UNPOWERED,
  BANIM_ATTACK,
  BANIM_REGROW,
  BANIM_SPAWN,
  BANIM_PAIN = 10,
  BANIM_PAIN_SHRUNK,
  BANIM_DESTROY,
  BANIM_DESTROYED = 14
} buildableAnimNumber_t;
#define ANIM_FORCEBIT 0x40   // the animation restarts
#define ANIM_TOGGLEBIT 0x80  // flips so that the client sees an animation played again

#define REACTOR_BASESIZE 1000  // a reactor powers points this close (and closer)
#define REPEATER_BASESIZE 501  // a repeater powers points closer than this
#define CREEP_BASESIZE 700     // creep spreads this far around eggpods and the overmind
#define DCC_RANGE 1000         // a DCC helps human buildables closer than this
#define POWER_LOSS_DECAY_TIME 90000  // ms without power before a human buildable dies

#define BUILDABLE_DROP_DISTANCE 4096  // a placed buildable settles onto a surface this far along its normal
#define EGGPOD_SPAWN_HALF_SIZE 25     // the box of a player hatching from an eggpod
#define BUILDABLE_CULL_RADIUS 1000    // clients this close get a buildable whatever they see
#define BUILDABLE_REGEN_WAIT 2000     // ms after damage before a buildable regenerates
#define SUMMARY_CHARS 1024            // the texts of a replacement

// Refusal codes of a placement; 4 and 8 are never given.
typedef enum {
  BR_OK,
  BR_NO_OVERMIND,
  BR_OVERMIND_EXISTS,
  BR_ALIEN_NO_BP,
  BR_NO_CREEP = 5,
  BR_REACTOR_EXISTS,
  BR_NO_POWER,
  BR_NO_REACTOR = 9,
  BR_REPEATER_TOO_CLOSE,
  BR_HUMAN_NO_BP,
  BR_NO_DCC,
  BR_BAD_SURFACE,
  BR_NO_ROOM,
  BR_NO_BUILD_ZONE,
  BR_LAST_SPAWN
} buildRefusal_t;

// ---- Power, creep and build points (g_power.cpp) ----
// The source that would power the point, or null; its buildable number, or 0.
gentity_t *G_PowerEntityForPoint(const vec3_t point);
int G_PowerTypeForPoint(const vec3_t point);
// Another power source too close to the repeater, or null.
gentity_t *G_FindRepeaterConflict(gentity_t *repeater);
// Counts the time a human buildable is without power; true when that just killed it.
bool G_UnpoweredDecay(gentity_t *ent);
// Any DCC spawned and alive.
bool G_DccAvailable(void);
// Slows the humans on the buildable's creep; the entities in its creep cube.
int G_CreepSlow(gentity_t *ent);
// Off creep an alien buildable dies.
void G_CreepCheckOrDie(gentity_t *ent);
// The build points the buildable is worth when it goes: its cost in the share of
// the damage enemies dealt.
int G_BuildableValue(gentity_t *ent);
// Per frame: queued points come back, the pools and repeater zones are counted.
void G_CalculateBuildPoints(void);

// ---- Placement and construction (g_construct.cpp) ----
// Whether the team has the build points at the origin, and what would have to give
// way (level.markedBuildables); BR_OK or a refusal.
int G_SufficientBuildPoints(int buildable, const vec3_t origin);
// The order of the replacement list (negative: a gives way before b), for the
// buildable and origin the last G_SufficientBuildPoints was asked about.
int G_CompareBuildablesForRemoval(const gentity_t *a, const gentity_t *b);
bool G_BuildablesIntersect(int a, const vec3_t originA, int b, const vec3_t originB);
// The first buildable of the type that is not dead, built or not; null for none.
gentity_t *G_FindBuildable(int buildable);
// The build weapon's fire: builds what the builder chose where it looks, or sends
// the refusal's menu; true when built.
bool G_BuildIfValid(gentity_t *builder, int buildable);
// A new buildable at the origin, replacing what the placement marked. The builder
// is a player, or the placeholder of a buildable the map or a layout places.
gentity_t *G_ConstructBuildable(const vec3_t angles, gentity_t *builder, int buildable, const vec3_t origin,
                                const vec3_t normal, int groundEntityNum);
// Removes what the placement marked for replacement: the summary ("A, B, and C
// (2x)") and the entity numbers (" 70 71") of what went.
void G_FreeMarkedBuildables(gentity_t *builder, char *summary, int summarySize, char *numbers, int numbersSize);
// The penalty of a player who keeps standing on a spawn building's spawn point.
void G_SpawnBlockPunish(gentity_t *blocker, gentity_t *spawn);

// ---- The life cycle (g_buildable.cpp) ----
// Installs the type's callbacks on a new buildable.
void G_SetBuildableCallbacks(gentity_t *ent, int buildable);
void G_BuildableTouchTriggers(gentity_t *ent);
// The map's buildable: a placeholder that becomes a built buildable 200 ms later.
void G_SpawnBuildable(gentity_t *ent, int buildable);
// A layout line's placeholder, the same way.
void G_LayoutBuildItem(const vec3_t angles, const vec3_t angles2, const vec3_t origin2, int buildable,
                       const vec3_t origin);
// The placeholder's buildable, built at full health and settled onto the surface
// along its normal; null (the buildable freed) when it starts inside something
// and force is not set.
gentity_t *G_FinishSpawningBuildable(gentity_t *placeholder, bool force);
// Every live buildable of the team takes a deadly blow.
void G_DestroyTeamBase(int team);
void G_AlienBuildableDie(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod);
void G_HumanBuildableDie(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod);
// What every alien and every human buildable's think does: support (creep, or
// power and its decay) and the next think. Each type's own think adds to it.
void G_AlienBuildableThink(gentity_t *self);
void G_HumanBuildableThink(gentity_t *self);

// ---- Layouts (g_layout.cpp) ----
#define BUILTIN_LAYOUT "*BUILTIN*"  // the map's own buildables
#define LAYOUT_SAVE_NAME_CHARS 59   // the longest name layoutSave gives a layout
void G_LayoutServices(gameServices_t *services);
// Writes every buildable of the level to "layouts/MAP/NAME.dat".
void G_SaveLayout(const char *name);
// "*BUILTIN* " and each of the map's layout names with a space; the entries listed.
int G_BuildLayoutList(const char *map, char *out, int size);
// The map has a layout file of that name that is not empty.
bool G_LayoutExists(const char *map, const char *name);

// ---- The build log (g_buildlog.cpp) ----
void G_BuildLogServices(gameServices_t *services);
// The next entry of the ring for the event, stamped with the time and the actor's
// name-log entry (null when the actor is no player).
buildLogEntry_t *G_NewBuildLogEntry(gentity_t *actor, int fate);
// The building's type, place, mark, power source and value; nothing for null.
void G_FillBuildLogEntry(buildLogEntry_t *entry, gentity_t *ent);
// Undoes the entries from the newest back to the id (level.buildId counting); an
// id the ring no longer holds undoes nothing.
void G_RevertBuildLog(int id);
// A lost building's placeholder: pushes players out of the way, then builds it.
void G_RevertRestoreThink(gentity_t *placeholder);

// ---- Map classes whose behaviour comes with the movers, sensors and effects ----
// The touch callback of door sensors: a spectator's touch of one is the door's.
void Touch_DoorSensor(gentity_t *self, gentity_t *other, trace_t *trace);

#endif
