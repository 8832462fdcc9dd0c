// The services the game logic asks of the administration and of the game world,
// reached through one table of function pointers. G_InstallServices fills
// it with the built-in implementations; a unit test replaces any row with answers
// of its own, so a case can be tested without the real administration or world.
//
// Callers use the functions below the table, which keep the services' own names.
#ifndef GAME_G_SERVICES_H
#define GAME_G_SERVICES_H

struct gentity_t;
struct gclient_t;
struct adminRecord_t;
struct adminSpecLock_t;

typedef struct {
  // ---- Administration: admin records, rights and output ----
  int (*admin_readconfig)(gentity_t *caller);  // null: the console
  void (*admin_writeconfig)(void);
  void (*admin_freeall)(void);
  void (*admin_renewchallenge)(void);
  adminRecord_t *(*admin_findbyguid)(const char *guid);
  bool (*admin_isbanned)(gentity_t *ent, char *reason, int size);
  bool (*admin_validatename)(gentity_t *ent, const char *name, char *error, int size);
  bool (*admin_allowed)(gentity_t *ent, const char *flag);
  int (*admin_runcommand)(gentity_t *ent);
  void (*admin_sendallowedcmds)(gentity_t *ent);
  void (*admin_authlog)(gentity_t *ent);
  void (*admin_tell)(gentity_t *ent, const char *message);
  void (*admin_tellplural)(gentity_t *ent, const char *message, int count);
  const char *(*admin_actorname)(gentity_t *ent);
  adminSpecLock_t *(*admin_findspeclock)(gentity_t *ent);
  void (*admin_bufclear)(void);
  void (*admin_bufappend)(gentity_t *ent, const char *text);
  void (*admin_bufflush)(gentity_t *ent);

  // ---- Administration: name log ----
  bool (*G_NamelogAttach)(gclient_t *client);
  void (*G_NamelogDetach)(gclient_t *client);
  void (*G_NamelogRestore)(gclient_t *client);
  void (*G_NamelogAddName)(gclient_t *client);
  void (*G_NamelogSave)(gclient_t *client);
  void (*G_FreeNamelog)(void);

  // ---- Administration: map rotation ----
  void (*G_LoadMapRotations)(void);
  void (*G_DumpMapRotations)(void);
  void (*G_FreeMapRotations)(void);
  bool (*G_MapRotationRunning)(void);
  void (*G_StepMapRotation)(int stepCount);
  bool (*G_MapFileExists)(const char *map);
  void (*G_ListRotation)(gentity_t *ent);  // null: the console

  // ---- Game world: level start and frame ----
  void (*G_ChooseLayout)(void);
  void (*SpawnEntities)(void);
  void (*G_LoadLayout)(void);
  void (*G_NotifyMatchStart)(void);
  void (*G_NotifyStageChange)(int team, int from, int to);
  void (*G_NotifyGameEnd)(int winner);
  void (*G_AdvanceMissile)(gentity_t *ent);
  void (*G_BuildableUpkeep)(gentity_t *ent, int msec);
  void (*G_AdvanceMover)(gentity_t *ent);
  void (*G_RunZapChains)(int msec);
  void (*G_DropFromZapChains)(gentity_t *ent);

  // ---- Game world: buildables, power and build points ----
  gentity_t *(*G_ActiveReactor)(void);
  gentity_t *(*G_ActiveOvermind)(void);
  bool (*G_CreepCheck)(gentity_t *ent);
  bool (*G_BuildableTypeNearby)(const vec3_t point, float halfSize, int buildable);
  int (*G_CountNearbyDCCs)(gentity_t *ent);
  bool (*G_SeekPowerSource)(gentity_t *ent, bool store);
  gentity_t *(*G_PowerSourceOf)(gentity_t *ent);
  int (*G_TestBuildPlacement)(gentity_t *builder, int buildable, float distance, vec3_t origin, vec3_t normal,
                              int *groundEntityNum);
  int (*G_AvailableBuildPoints)(const vec3_t point, int team);
  int (*G_SumMarkedBuildPoints)(const vec3_t point, int team);
  int (*G_QueueReturnedBuildPoints)(gentity_t *ent);
  int (*G_BuildPointQueueDelay)(int queued, int total, int period);
  void (*G_ClearDeconstructMarks)(void);
  gentity_t *(*G_SpawnPointBlocker)(int passEntityNum, const vec3_t origin, const vec3_t normal, int buildable,
                                    vec3_t spawnOrigin);
  void (*G_PlayBuildableAnimation)(gentity_t *ent, int animation, bool force);
  void (*G_TryBuildableRepair)(gentity_t *player);
  void (*G_LogBuildEvent)(gentity_t *actor, gentity_t *buildable, int fate);

  // ---- Game world: weapons and attacks ----
  void (*G_FirePrimaryMode)(gentity_t *ent);
  void (*G_FireSecondaryMode)(gentity_t *ent);
  void (*G_FireThirdMode)(gentity_t *ent);
  bool (*G_Level0BiteCheck)(gentity_t *ent);
  bool (*G_Level1GrabCheck)(gentity_t *ent);
  bool (*G_Level3PounceCheck)(gentity_t *ent);
  void (*G_Level4TrampleHit)(gentity_t *ent, gentity_t *other);
  void (*G_Level4CrushHit)(gentity_t *ent, gentity_t *other);
  void (*G_ForceWeaponSwitch)(gentity_t *ent, int weapon);
  void (*G_RefillAmmo)(gentity_t *ent, bool energyOnly);

  // ---- Game world: map entities ----
  void (*G_SpectatorTriggerDoor)(gentity_t *trigger, gentity_t *spectator);
} gameServices_t;

extern gameServices_t g_services;

// Puts the built-in implementation in every row.
void G_InstallServices(void);

// ---- Administration ----
// The console (a null entity) may do everything; a player's rights come from its
// admin record.
// Frees every record and reads the admin file; 1 when it was read.
inline int admin_readconfig(gentity_t *caller) { return g_services.admin_readconfig(caller); }
inline void admin_writeconfig(void) { g_services.admin_writeconfig(); }
// Frees every admin record and defragments the pool.
inline void admin_freeall(void) { g_services.admin_freeall(); }
// Per frame: refreshes at most one admin's public-key challenge.
inline void admin_renewchallenge(void) { g_services.admin_renewchallenge(); }
inline adminRecord_t *admin_findbyguid(const char *guid) { return g_services.admin_findbyguid(guid); }
// True, with the refusal text, for a banned player.
inline bool admin_isbanned(gentity_t *ent, char *reason, int size) {
  return g_services.admin_isbanned(ent, reason, size);
}
// False, with the refusal text, for a name the player may not use.
inline bool admin_validatename(gentity_t *ent, const char *name, char *error, int size) {
  return g_services.admin_validatename(ent, name, error, size);
}
inline bool admin_allowed(gentity_t *ent, const char *flag) { return g_services.admin_allowed(ent, flag); }
// Non-zero when argument 0 of the current command was an admin command (run,
// refused or held back); 0 when it is none.
inline int admin_runcommand(gentity_t *ent) { return g_services.admin_runcommand(ent); }
inline void admin_sendallowedcmds(gentity_t *ent) { g_services.admin_sendallowedcmds(ent); }
inline void admin_authlog(gentity_t *ent) { g_services.admin_authlog(ent); }
// "print_tr %s" with the message (a quoted template and its arguments) to the
// player, or to the server console for null.
inline void admin_tell(gentity_t *ent, const char *message) { g_services.admin_tell(ent, message); }
// "print_tr_p %d %s" the same way.
inline void admin_tellplural(gentity_t *ent, const char *message, int count) {
  g_services.admin_tellplural(ent, message, count);
}
// Whoever runs a command, quoted for a command line: "console" for null.
inline const char *admin_actorname(gentity_t *ent) { return g_services.admin_actorname(ent); }
// The player's team-change lock, in force while its expires is -1 (this game) or
// later than now; null for none and for the host's own player.
inline adminSpecLock_t *admin_findspeclock(gentity_t *ent) { return g_services.admin_findspeclock(ent); }
// Paged "print" output to one player or the console.
inline void admin_bufclear(void) { g_services.admin_bufclear(); }
inline void admin_bufappend(gentity_t *ent, const char *text) { g_services.admin_bufappend(ent, text); }
inline void admin_bufflush(gentity_t *ent) { g_services.admin_bufflush(ent); }

// ---- Name log ----
// Finds or makes the client's entry; false when a new one would not fit (the
// connection is then refused).
inline bool G_NamelogAttach(gclient_t *client) { return g_services.G_NamelogAttach(client); }
inline void G_NamelogDetach(gclient_t *client) { g_services.G_NamelogDetach(client); }
inline void G_NamelogRestore(gclient_t *client) { g_services.G_NamelogRestore(client); }
inline void G_NamelogAddName(gclient_t *client) { g_services.G_NamelogAddName(client); }
inline void G_NamelogSave(gclient_t *client) { g_services.G_NamelogSave(client); }
inline void G_FreeNamelog(void) { g_services.G_FreeNamelog(); }

// ---- Map rotation ----
inline void G_LoadMapRotations(void) { g_services.G_LoadMapRotations(); }
inline void G_DumpMapRotations(void) { g_services.G_DumpMapRotations(); }
inline void G_FreeMapRotations(void) { g_services.G_FreeMapRotations(); }
inline bool G_MapRotationRunning(void) { return g_services.G_MapRotationRunning(); }
inline void G_StepMapRotation(int stepCount) { g_services.G_StepMapRotation(stepCount); }
// True when "maps/NAME.bsp" exists.
inline bool G_MapFileExists(const char *map) { return g_services.G_MapFileExists(map); }
inline void G_ListRotation(gentity_t *ent) { g_services.G_ListRotation(ent); }

// ---- Game world: level start and frame ----
// Picks the layout to play (its name into level.layout); before SpawnEntities.
inline void G_ChooseLayout(void) { g_services.G_ChooseLayout(); }
// Spawns the map's entity text, the world first; a text that does not start with
// the world, or is broken, ends the level.
inline void SpawnEntities(void) { g_services.SpawnEntities(); }
// The chosen layout's buildables; after SpawnEntities.
inline void G_LoadLayout(void) { g_services.G_LoadLayout(); }
inline void G_NotifyMatchStart(void) { g_services.G_NotifyMatchStart(); }
inline void G_NotifyStageChange(int team, int from, int to) { g_services.G_NotifyStageChange(team, from, to); }
// The winning team, or 0 for none.
inline void G_NotifyGameEnd(int winner) { g_services.G_NotifyGameEnd(winner); }
inline void G_AdvanceMissile(gentity_t *ent) { g_services.G_AdvanceMissile(ent); }
inline void G_BuildableUpkeep(gentity_t *ent, int msec) { g_services.G_BuildableUpkeep(ent, msec); }
inline void G_AdvanceMover(gentity_t *ent) { g_services.G_AdvanceMover(ent); }
inline void G_RunZapChains(int msec) { g_services.G_RunZapChains(msec); }
inline void G_DropFromZapChains(gentity_t *ent) { g_services.G_DropFromZapChains(ent); }

// ---- Game world: buildables, power and build points ----
// The reactor and the overmind when built and alive, else null.
inline gentity_t *G_ActiveReactor(void) { return g_services.G_ActiveReactor(); }
inline gentity_t *G_ActiveOvermind(void) { return g_services.G_ActiveOvermind(); }
// The entity is within creep range of a live, built eggpod or overmind.
inline bool G_CreepCheck(gentity_t *ent) { return g_services.G_CreepCheck(ent); }
// A built buildable of the type (a human one also powered) overlaps the cube of the
// half size around the point.
inline bool G_BuildableTypeNearby(const vec3_t point, float halfSize, int buildable) {
  return g_services.G_BuildableTypeNearby(point, halfSize, buildable);
}
// The active DCCs near a human entity; 0 for others.
inline int G_CountNearbyDCCs(gentity_t *ent) { return g_services.G_CountNearbyDCCs(ent); }
// A human buildable has a power source; with store it becomes the entity's.
inline bool G_SeekPowerSource(gentity_t *ent, bool store) { return g_services.G_SeekPowerSource(ent, store); }
inline gentity_t *G_PowerSourceOf(gentity_t *ent) { return g_services.G_PowerSourceOf(ent); }
// 0 when the builder may place the buildable, else a refusal code; fills the place
// and the buildables it would replace (level.markedBuildables).
inline int G_TestBuildPlacement(gentity_t *builder, int buildable, float distance, vec3_t origin, vec3_t normal,
                                int *groundEntityNum) {
  return g_services.G_TestBuildPlacement(builder, buildable, distance, origin, normal, groundEntityNum);
}
inline int G_AvailableBuildPoints(const vec3_t point, int team) {
  return g_services.G_AvailableBuildPoints(point, team);
}
// Build points of the team's buildables marked for replacement.
inline int G_SumMarkedBuildPoints(const vec3_t point, int team) {
  return g_services.G_SumMarkedBuildPoints(point, team);
}
// Queues the buildable's build points to come back to its team over time; the delay.
inline int G_QueueReturnedBuildPoints(gentity_t *ent) { return g_services.G_QueueReturnedBuildPoints(ent); }
// ms before the next queued point comes back: period × (1 − queued / total).
inline int G_BuildPointQueueDelay(int queued, int total, int period) {
  return g_services.G_BuildPointQueueDelay(queued, total, period);
}
inline void G_ClearDeconstructMarks(void) { g_services.G_ClearDeconstructMarks(); }
// What blocks the spawn point of an eggpod or telenode at the origin, or null; then
// spawnOrigin (when given) is where its players appear.
inline gentity_t *G_SpawnPointBlocker(int passEntityNum, const vec3_t origin, const vec3_t normal, int buildable,
                                      vec3_t spawnOrigin) {
  return g_services.G_SpawnPointBlocker(passEntityNum, origin, normal, buildable, spawnOrigin);
}
inline void G_PlayBuildableAnimation(gentity_t *ent, int animation, bool force) {
  g_services.G_PlayBuildableAnimation(ent, animation, force);
}
inline void G_TryBuildableRepair(gentity_t *player) { g_services.G_TryBuildableRepair(player); }
// fate: buildLogFate_t.
inline void G_LogBuildEvent(gentity_t *actor, gentity_t *buildable, int fate) {
  g_services.G_LogBuildEvent(actor, buildable, fate);
}

// ---- Game world: weapons and attacks ----
inline void G_FirePrimaryMode(gentity_t *ent) { g_services.G_FirePrimaryMode(ent); }
inline void G_FireSecondaryMode(gentity_t *ent) { g_services.G_FireSecondaryMode(ent); }
inline void G_FireThirdMode(gentity_t *ent) { g_services.G_FireThirdMode(ent); }
// The class's special attack when a target is in reach; true when it hit.
inline bool G_Level0BiteCheck(gentity_t *ent) { return g_services.G_Level0BiteCheck(ent); }
inline bool G_Level1GrabCheck(gentity_t *ent) { return g_services.G_Level1GrabCheck(ent); }
inline bool G_Level3PounceCheck(gentity_t *ent) { return g_services.G_Level3PounceCheck(ent); }
inline void G_Level4TrampleHit(gentity_t *ent, gentity_t *other) { g_services.G_Level4TrampleHit(ent, other); }
inline void G_Level4CrushHit(gentity_t *ent, gentity_t *other) { g_services.G_Level4CrushHit(ent, other); }
// Switches to the weapon at once; 0 or a weapon not held means the main weapon.
inline void G_ForceWeaponSwitch(gentity_t *ent, int weapon) { g_services.G_ForceWeaponSwitch(ent, weapon); }
// Fills the held weapons that are not full (only energy weapons when asked).
inline void G_RefillAmmo(gentity_t *ent, bool energyOnly) { g_services.G_RefillAmmo(ent, energyOnly); }

// ---- Game world: map entities ----
inline void G_SpectatorTriggerDoor(gentity_t *trigger, gentity_t *spectator) {
  g_services.G_SpectatorTriggerDoor(trigger, spectator);
}

#endif
