// The client lifecycle beyond the engine's entry points: spawning a player into
// the world, choosing where, the corpse it leaves, and the names it may carry.
#ifndef GAME_G_CLIENT_H
#define GAME_G_CLIENT_H

#define PUBKEY_LENGTH 512     // hexadecimal digits of a player's public key
#define MAX_PUBKEY_CHARS 513  // the key with its NUL
#define MAX_SECURE_PING 998   // a client holding a guid at this ping or below keeps it
#define MAX_FLY_SPEED 65535.0f  // the spectator speed travels as 16 bits

#define UNNAMED_PLAYER "UnnamedPlayer"
#define MAX_UNNAMED_PREFIX_CHARS 117  // of g_unnamedNamePrefix in an automatic name
#define MAX_NAME_VISIBLE_CHARS 32     // more and the name is refused
#define MAX_NAME_SPACES 3             // spaces in a row a name keeps

#define SPECTATOR_MAX_HEALTH 100
#define SPAWN_STAMINA 2000
#define SPAWN_COUNTDOWN 10000        // ms a spawn buildable rests after a player came out of it
#define SPAWN_AIR_TIME 12000         // ms of air a fresh body holds
#define SPAWN_KNOCKBACK_TIME 100     // ms the spawn's own push is not steered against
#define SPAWN_THINK_LAG 100          // ms of movement the first think makes up
#define SPAWN_EGG_NORMAL_SPEED 150.0f   // launch out of an egg, along its normal
#define SPAWN_EGG_FORWARD_SPEED 50.0f   // and along the view
#define SPAWN_CLIENT_RADIUS 1000.0f  // sent to every client this near, whatever it sees
#define PLAYER_SPAWN_RAISE 9.0f      // above a "pos_player_spawn"
#define MAX_SPAWN_POINTS 64          // "pos_player_spawn" entities a choice looks at

#define CORPSE_SINK_DELAY 20000  // ms a corpse lies before it sinks
#define CORPSE_SINK_PERIOD 100   // ms per unit of sinking
#define CORPSE_SINK_TIME 6500    // ms from the first sink to its removal

// Animations a spawn and a corpse set.
#define BANIM_SPAWN1 8  // a spawn buildable letting a player out
#define SPAWN_TORSO_ANIM 23
#define SPAWN_LEGS_ANIM 34
// Deaths and the rests they end in: segmented models in legs and torso alike,
// one-piece models in their own numbers.
#define BOTH_DEAD1 1
#define BOTH_DEAD2 3
#define BOTH_DEAD3 5
#define NSPA_DEATH1 21
#define NSPA_DEAD1 22
#define NSPA_DEATH2 23
#define NSPA_DEAD2 24
#define NSPA_DEAD3 26
#define ANIM_TOGGLEBIT 0x80  // flipped to restart an animation

// ---- Spawning (g_client.cpp) ----
// Puts the player into the world: a player of a chosen class at the spawn entity
// (itself when evolving in place) with the origin and angles given, a spectator at
// its team's lock point or, without a team, at the intermission point.
void ClientSpawn(gentity_t *ent, gentity_t *spawn, const vec3_t origin, const vec3_t angles);
// The view angles the player sees from now on, whatever its last command says.
void G_SetClientViewAngle(gentity_t *ent, const vec3_t angles);
// Leaves the player's corpse where it stands (nothing in no-drop contents); the
// player is unlinked either way.
void G_CopyToBodyQue(gentity_t *ent);

// ---- Spawn points ----
// The nearest eggpod or telenode that can let a player out now, or null.
gentity_t *G_SelectSpawnBuildable(const vec3_t preferred, int buildable);
// The team's spawn buildable nearest to the point with the place its player
// appears at and its angles, or null.
gentity_t *G_SelectSpawnPoint(int team, const vec3_t preferred, vec3_t origin, vec3_t angles);
// A free "pos_player_spawn" among the farther half from the point; fatal when the
// map has none.
gentity_t *G_SelectPlayerSpawnPoint(const vec3_t avoid, vec3_t origin, vec3_t angles);
// A team's viewpoint for its waiting players, or null after placing them at the
// intermission point.
gentity_t *G_SelectAlienLockSpawnPoint(vec3_t origin, vec3_t angles);
gentity_t *G_SelectHumanLockSpawnPoint(vec3_t origin, vec3_t angles);
// The level's intermission point and angles (level.intermissionOrigin, ...).
void G_FindIntermissionPoint(void);

// ---- Names ----
// The name as a player may carry it, or the automatic one when nothing of it is.
void G_ClientCleanName(const char *in, char *out, int size, gclient_t *client);
bool G_IsUnnamed(const char *name);
// The automatic name of the client, numbered by its name-log entry; static text.
const char *G_UnnamedClientName(gclient_t *client);
// The text starts with a name emoticon: "[name]" or, escaped, "[[name]".
bool G_IsEmoticon(const char *text, bool *escaped);

#endif
