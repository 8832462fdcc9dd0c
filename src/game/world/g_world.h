// What the game logic asks of the game world: its map entities, movers,
// buildables, weapons and missiles. The services the level calls go through
// g_services (g_services.h); this header holds what the world's own files share.
//
// The world is built in its least form so far: the map spawns only what the game
// logic looks up (player spawns, intermission points, locations and buildables),
// and buildables answer the questions of power, creep and spawn room by their
// short rules; placing, layouts, missiles, movers and upkeep do nothing yet.
#ifndef GAME_WORLD_G_WORLD_H
#define GAME_WORLD_G_WORLD_H

// Fills the world's rows of the service table with the built-in implementations.
void G_WorldServices(gameServices_t *services);

// ---- Buildables ----
// Status bits of a buildable's entity state.
#define EF_B_SPAWNED 0x0008
#define EF_B_POWERED 0x0010
#define EF_B_MARKED 0x0020

#define REACTOR_BASESIZE 1000     // a reactor powers points this close (and closer)
#define REPEATER_BASESIZE 501     // a repeater powers points closer than this
#define CREEP_BASESIZE 700        // creep spreads this far around eggpods and the overmind
#define DCC_RANGE 1000            // a DCC helps human buildables closer than this
#define BUILDABLE_DROP_DISTANCE 4096  // a map's buildable settles onto a surface this far down
#define EGGPOD_SPAWN_HALF_SIZE 25     // the box of a player hatching from an eggpod

#define BR_NO_OVERMIND 1  // the refusal every placement gets while building is not in

// Spawns a buildable the map places at its origin, full and built, settled onto
// the surface below; false (the entity freed) when it starts inside something.
bool G_SpawnMapBuildable(gentity_t *ent, int buildable);
// Powers every human buildable of the map: sources first, then what they power.
void G_PowerMapBuildables(void);

// The rows of buildables (g_buildable.cpp) and of spawning (g_spawn.cpp).
void G_BuildableServices(gameServices_t *services);
void G_SpawnServices(gameServices_t *services);

// ---- Spawning (g_spawn.cpp) ----
// Reads the next "{ key value ... }" block into the level's spawn variables; false
// when the entity text is used up. A broken block ends the level.
bool G_ParseSpawnVars(void);
// The first block: configstrings and the map's settings.
void SP_worldspawn(void);
// The spawn variables of the block being spawned (case-insensitive keys; the first
// match wins): true when the key is there; else, or outside spawning, the default.
bool G_SpawnString(const char *key, const char *defaultText, const char **out);
bool G_SpawnFloat(const char *key, const char *defaultText, float *out);
bool G_SpawnInt(const char *key, const char *defaultText, int *out);
bool G_SpawnVector(const char *key, const char *defaultText, vec3_t out);

// ---- Values of map entities ----
// The entity's pair when its time is above 0, else the class's when that time is
// above 0, else the fallback. A negative variance becomes 0; one not below the time
// becomes 0.99 times the time, so that every use stays positive.
void G_SetTimeVariance(variatingTime_t *result, variatingTime_t entity, variatingTime_t eclass,
                       variatingTime_t fallback);

// The touch callback of door sensors: a spectator's touch of one is the door's.
void Touch_DoorSensor(gentity_t *self, gentity_t *other, trace_t *trace);

#endif
