// What the game logic asks of the game world: its map entities, movers,
// buildables, weapons and missiles. The services the level calls go through
// g_services (g_services.h); this header holds what the world's own files share.
//
// Built so far: spawning the map's entity text through the spawn and spawn-field
// tables, the positions players and cameras look up, buildables (power, creep and
// build points, placement and construction, their life cycle and each type's own
// behaviour), layouts and the build log with its revert, movers, sensors and
// controls, effects, weapons firing and missiles.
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
// What every alien buildable's think begins with: power from the overmind, the
// next think, and death off creep. The booster's think is this alone.
void G_AlienBuildableThink(gentity_t *self);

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

// ---- Weapons firing (g_weapon.cpp) ----
// The random source of firing and of the buildings' target picks: the game's 15-bit
// value (0..32767); tests put a stub in its place.
extern int (*g_worldRandom)(void);
void G_WeaponServices(gameServices_t *services);
// The entities whose bounds meet the cube of the half size around the point.
int G_EntitiesInCube(const vec3_t point, float halfSize, int *list);
// Where a search among count candidates (above 0) starts, from the random source.
int G_RandomStart(int count);
// A player of the team, by its state's team.
bool G_IsPlayerOfTeam(const gentity_t *ent, int team);
// The player's muzzle: its origin, up its up normal by its view height, one unit
// along forward, in whole units.
void G_MuzzlePoint(gentity_t *ent, const vec3_t forward, const vec3_t right, const vec3_t up, vec3_t muzzle);
// Each component one unit toward the target (away from zero for a positive one
// below it or a negative one not below it), truncated toward zero.
void G_SnapVectorTowards(vec3_t v, const vec3_t to);
// A melee sweep along the last firing vectors: a box against bodies, then a line
// against solid that names what blocks it (the world included) as the target.
void G_WideTrace(trace_t *tr, gentity_t **target, gentity_t *ent, float range, float width, float height);
void G_HitEffect(const trace_t *tr, gentity_t *attacker, gentity_t *victim);
void G_WideHitEffect(gentity_t *victim, gentity_t *attacker, const trace_t *tr);
// The eleven pellets of a shotgun event: the seed steps as seed * 69069 + 1.
void G_ShotgunPattern(const vec3_t origin, const vec3_t origin2, int seed, gentity_t *ent);
// Zap chains: all ended (with the level); the creator's chain, its targets and its
// effect entity, 0 when it has none.
void G_ResetZapChains(void);
int G_ZapChainTargets(gentity_t *creator, gentity_t **targets, gentity_t **effect);

// ---- Missiles (g_missile.cpp) ----
// Missile-only meanings of the entity-state flags.
#define EF_BOUNCE 0x0008
#define EF_BOUNCE_HALF 0x0010
#define EF_NO_BOUNCE_SOUND 0x0020
// The two power curves of G_MissileTimePowerReduce.
#define POWER_HALF_LIFE 0
#define POWER_FADE 1
void G_MissileServices(gameServices_t *services);
float G_MissilePowerFactor(const gentity_t *missile);
float G_MissileTimePowerReduce(int fullPowerTime, const gentity_t *missile, int halfLife, int mode);
void G_MissileImpact(gentity_t *missile, trace_t *trace);
void G_BounceMissile(gentity_t *missile, trace_t *trace);
void G_ExplodeMissile(gentity_t *missile);
void G_HiveMissileThink(gentity_t *missile);
gentity_t *G_SpawnFlame(gentity_t *firer, const vec3_t start, const vec3_t dir);
gentity_t *G_SpawnBlasterBolt(gentity_t *firer, const vec3_t start, const vec3_t dir);
gentity_t *G_SpawnPulseBolt(gentity_t *firer, const vec3_t start, const vec3_t dir);
gentity_t *G_SpawnLcannonBolt(gentity_t *firer, const vec3_t start, const vec3_t dir, int damage, int radius,
                              int speed);
gentity_t *G_SpawnGrenade(gentity_t *firer, const vec3_t start, const vec3_t dir);
gentity_t *G_SpawnHiveMissile(gentity_t *firer, const vec3_t start, const vec3_t dir);
gentity_t *G_SpawnLockBlob(gentity_t *firer, const vec3_t start, const vec3_t dir);
gentity_t *G_SpawnSlowBlob(gentity_t *firer, const vec3_t start, const vec3_t dir);
gentity_t *G_SpawnBounceBall(gentity_t *firer, const vec3_t start, const vec3_t dir);

// ---- Alien buildables (g_alien.cpp) ----
// The player entity of the buildable's builder while it is connected, else null.
gentity_t *G_BuilderEntity(const gentity_t *buildable);
void G_AlienBuildablePain(gentity_t *self, gentity_t *attacker, int damage);
// What an eggpod or telenode does about what blocks its spawn point: a buildable
// takes the damage (credited to its own builder with creditBuilder), the world or
// a mover ends the spawn building itself (false), a player of the team is punished
// under g_antiSpawnBlock, a corpse is removed.
bool G_GuardSpawnPoint(gentity_t *self, int team, int damage, bool creditBuilder);
void G_EggThink(gentity_t *self);
void G_OvermindThink(gentity_t *self);
void G_BarricadeThink(gentity_t *self);
void G_BarricadeTouch(gentity_t *self, gentity_t *other, trace_t *trace);
void G_BarricadePain(gentity_t *self, gentity_t *attacker, int damage);
void G_BarricadeDie(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod);
void G_BarricadeShrink(gentity_t *self, bool shrink);
void G_AcidTubeThink(gentity_t *self);
void G_TrapperThink(gentity_t *self);
bool G_TrapperCheckTarget(gentity_t *self, gentity_t *target, int range);
void G_TrapperFindEnemy(gentity_t *self, int range);
void G_TrapperFire(gentity_t *self, int period);
void G_BoosterTouch(gentity_t *self, gentity_t *other, trace_t *trace);
void G_HiveThink(gentity_t *self);
void G_HivePain(gentity_t *self, gentity_t *attacker, int damage);
bool G_HiveFireAt(gentity_t *self, gentity_t *target);

// ---- Human buildables (g_human.cpp) ----
// The machine-gun turret's barrel.
typedef enum { TURRET_DROPPED, TURRET_SAGGING, TURRET_RISING, TURRET_RAISED } turretState_t;
void G_PowerAnimation(gentity_t *self);
void G_TelenodeThink(gentity_t *self);
void G_TurretThink(gentity_t *self);
bool G_TurretCheckTarget(gentity_t *self, gentity_t *target, bool checkLine);
void G_TurretFindEnemy(gentity_t *self);
bool G_TurretTrack(gentity_t *self);
bool G_TurretDropBarrel(gentity_t *self, int state);
void G_TeslaThink(gentity_t *self);
void G_HumanIdleThink(gentity_t *self);
void G_ArmouryUse(gentity_t *self, gentity_t *other, gentity_t *activator);
void G_MedistatThink(gentity_t *self);
void G_MedistatDie(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod);
void G_ReactorThink(gentity_t *self);
void G_RepeaterThink(gentity_t *self);
void G_RepeaterDie(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod);
void G_PowerSourceUse(gentity_t *self, gentity_t *other, gentity_t *activator);

// ---- The build log's entry points (g_world.cpp) ----
// A new entry of the ring for the event, or null while the build log is not kept.
buildLogEntry_t *G_NewBuildLogEntry(gentity_t *actor, int fate);
void G_FillBuildLogEntry(buildLogEntry_t *entry, gentity_t *ent);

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

// ---- Movers (g_movers.cpp) ----
void G_MoverServices(gameServices_t *services);

typedef enum {
  MOVER_POS1,
  MOVER_POS2,
  MOVER_1TO2,
  MOVER_2TO1,
  ROTATOR_POS1,
  ROTATOR_POS2,
  ROTATOR_1TO2,
  ROTATOR_2TO1,
  MODEL_POS1,  // a model door, closed
  MODEL_POS2,
  MODEL_1TO2,
  MODEL_2TO1
} moverState_t;

// A mover so marked carries only what stands on it and stops for anything else;
// an animated model so marked is paused.
#define EF_MOVER_STOP 0x1000

// What an entity is stuck in at its current position, or null.
gentity_t *G_TestEntityPosition(gentity_t *ent);
// Puts the member and every member after it in its chain into the state, at rest
// or travelling from the time.
void G_SetMoverState(gentity_t *ent, int state, int time);
// MOVER_1TO2 or MOVER_2TO1 while any member travels that way, else MOVER_POS1 when
// any member rests at its first end, else MOVER_POS2.
int G_GetMoverGroupState(gentity_t *ent);
// The act of every binary mover.
void Use_BinaryMover(gentity_t *ent, gentity_t *other, gentity_t *activator);
void Reached_BinaryMover(gentity_t *ent);
// The travel duration from the resolved speed (the class's, else the default).
void reset_moverspeed(gentity_t *ent, float defaultSpeed);
void reset_rotatorspeed(gentity_t *ent, float defaultSpeed);
void G_InitMover(gentity_t *ent);
void G_InitRotator(gentity_t *ent);
void G_SetMoverLight(gentity_t *ent);
// The touch callback of door sensors: a spectator's touch of one is the door's.
void Touch_DoorSensor(gentity_t *self, gentity_t *other, trace_t *trace);
// Moves a spectator through the volume along its widened axis (index).
void G_PassSpectatorThroughDoor(gentity_t *volume, gentity_t *player);

void SP_func_door(gentity_t *ent);
void SP_func_door_rotating(gentity_t *ent);
void SP_func_door_model(gentity_t *ent);
void SP_func_plat(gentity_t *ent);
void SP_func_button(gentity_t *ent);
void SP_func_train(gentity_t *ent);
void SP_func_static(gentity_t *ent);
void SP_func_dynamic(gentity_t *ent);
void SP_func_rotating(gentity_t *ent);
void SP_func_bobbing(gentity_t *ent);
void SP_func_pendulum(gentity_t *ent);
void SP_func_spawn(gentity_t *ent);
void SP_func_destructable(gentity_t *ent);

// ---- Sensors and controls (g_sensors.cpp) ----
void G_SensorServices(gameServices_t *services);
// A wait time of 0 becomes time and a variance of 0 variance; a variance not below
// the time is lowered below it (to 0.99 of it), with a warning.
void G_SetWaitDefaults(gentity_t *ent, float time, float variance);
// The wait in ms: time + variance * c seconds, c uniform in [-1, 1].
int G_RandomWait(gentity_t *ent);
// After a touch sensor fired: it rearms after its wait, or without one goes 100 ms later.
void G_SensorWait(gentity_t *ent);
// A trigger volume: movedir from nonzero angles, the brush model, trigger contents,
// not sent to clients; linked when asked.
void G_InitTrigger(gentity_t *ent, bool link);
void Act_ToggleEnabled(gentity_t *ent, gentity_t *caller, gentity_t *activator);

void SP_ctrl_relay(gentity_t *ent);
void SP_ctrl_limited(gentity_t *ent);
void SP_sensor_timer(gentity_t *ent);
void SP_sensor_stage(gentity_t *ent);
void SP_sensor_buildable(gentity_t *ent);
void SP_sensor_player(gentity_t *ent);
void SP_sensor_support(gentity_t *ent);
void SP_sensor_power(gentity_t *ent);
void SP_sensor_creep(gentity_t *ent);

// ---- Effects, targets and client effects (g_effects.cpp) ----
// Links an unlinked trigger, unlinks a linked one.
void Act_ToggleTrigger(gentity_t *ent, gentity_t *caller, gentity_t *activator);
void Act_ToggleNoDraw(gentity_t *ent, gentity_t *caller, gentity_t *activator);
// The launch velocity (s.origin2) of a jump from the middle of the entity's bounds
// that lands on one of its targets under g_gravity; without a target it can reach,
// the entity goes.
void Think_AimAtTarget(gentity_t *ent);

void SP_env_afx_push(gentity_t *ent);
void SP_env_afx_teleport(gentity_t *ent);
void SP_env_afx_hurt(gentity_t *ent);
void SP_env_afx_gravity(gentity_t *ent);
void SP_env_afx_heal(gentity_t *ent);
void SP_env_afx_ammo(gentity_t *ent);
void SP_target_print(gentity_t *ent);
void SP_target_push(gentity_t *ent);
void SP_target_teleporter(gentity_t *ent);
void SP_target_hurt(gentity_t *ent);
void SP_game_score(gentity_t *ent);
void SP_game_end(gentity_t *ent);
void SP_game_funds(gentity_t *ent);
void SP_game_kill(gentity_t *ent);
void SP_sfx_speaker(gentity_t *ent);
void SP_fx_rumble(gentity_t *ent);
void SP_gfx_particle_system(gentity_t *ent);
void SP_gfx_light_flare(gentity_t *ent);
void SP_gfx_portal_surface(gentity_t *ent);
void SP_gfx_portal_camera(gentity_t *ent);
void SP_gfx_animated_model(gentity_t *ent);
void SP_gfx_shader_mod(gentity_t *ent);

#endif
