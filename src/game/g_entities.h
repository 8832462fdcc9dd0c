// Game entities: the slots of the entity array, temporary event entities, events,
// searches, the name-based wiring of map entities (targets, and calls with their
// actions), debug names, and the movement of free entities under gravity.
#ifndef GAME_G_ENTITIES_H
#define GAME_G_ENTITIES_H

#include <cstddef>

#define ENTITY_FREE_DELAY 1000         // ms a freed slot rests before it is reused
#define ENTITY_START_REUSE_TIME 2000   // ms after the level start in which slots are reused at once
#define MAX_ENTITY_CALL_DEPTH 64       // calls inside calls; a deeper one is dropped
#define MAX_ENTITY_CALL_CHAIN 4096     // calls set off by one outermost call; later ones are dropped
#define MAX_RANDOM_ENTITIES (ENTITYNUM_MAX_NORMAL - MAX_CLIENTS)  // candidates of a random pick
#define MAX_RANDOM_TARGETS MAX_GENTITIES
#define ENTITY_DEBUG_NAME_CHARS 148
#define ENTITY_PHYSICS_PERIOD 200      // ms between the support checks of a resting entity
#define ENTITY_REST_SPEED 10.0f        // below this a bounce comes to rest

// ---- Slots ----
// Marks the slot in use and enabled: classname "noclass", its number, no owner.
void G_InitGentity(gentity_t *ent);
// A fresh slot from 64 up; never null. A slot freed less than ENTITY_FREE_DELAY ago
// is taken only once the array has its full 1022 entries and no other slot is free;
// with none free at all the level ends.
gentity_t *G_Spawn(void);
// Unlinks the entity and, unless it is never freed, clears its slot.
void G_FreeEntity(gentity_t *ent);
// An entity that carries one event at the origin (cut to whole units), linked at
// once and freed by the level frame after the event was sent.
gentity_t *G_SpawnTempEntity(const vec3_t origin, int event);

// ---- Events ----
// A player's event goes into its player state's ring; another entity's replaces
// its state's event, with the toggle bits advanced.
void G_AddEvent(gentity_t *ent, int event, int eventParm);
// Players only: an event the client predicts.
void G_AddPredictableEvent(gentity_t *ent, int event, int eventParm);
// An event every client gets.
void G_BroadcastEvent(int event, int eventParm);
void G_PlaySoundAtEntity(gentity_t *ent, int soundIndex);

// ---- Placement ----
// At rest at the point.
void G_SetOrigin(gentity_t *ent, const vec3_t origin);
// The direction of the angles, with (0, -1, 0) up and (0, -2, 0) down; the angles
// are cleared.
void G_SetMovedir(vec3_t angles, vec3_t movedir);
// True when a line between the two trajectory bases hits nothing but to.
bool G_EntityVisible(const gentity_t *from, const gentity_t *to, int contentMask);

// ---- Searches ----
// The next entity in use after the one given (from slot 0 for null): with a
// classname, of that class; with onlyEnabled, enabled; with a field offset (FOFS of
// a text field; 0 for none) and a value, whose field holds the value. Texts compare
// without regard to case.
gentity_t *G_IterateEntities(gentity_t *after, const char *classname, bool onlyEnabled, size_t fieldOffset,
                             const char *value);
gentity_t *G_IterateEntitiesOfClass(gentity_t *after, const char *classname);
// One enabled match at random, or null with a warning.
gentity_t *G_PickRandomEntity(const char *classname, size_t fieldOffset, const char *value);
gentity_t *G_PickRandomEntityOfClass(const char *classname);
// "$activator", "$self", "$parent", "$target", "$tracker" (any case) when that
// entity is in use; null otherwise.
gentity_t *G_ResolveEntityKeyword(gentity_t *ent, const char *keyword);
// The entities the entity's targets name, one per call: pass the last answer (null
// to start) and the same index each time. A name finds every enabled entity from
// slot 64 up that answers to it; a keyword that finds nothing enabled ends the walk.
gentity_t *G_IterateTargets(gentity_t *after, int *targetIndex, gentity_t *ent);
// The same over the call targets (the index names the call); entities need only be
// in use.
gentity_t *G_IterateCallTargets(gentity_t *after, int *callIndex, gentity_t *ent);
// One of the targets at random, or null with a warning.
gentity_t *G_PickRandomTarget(gentity_t *ent);

// ---- Calls ----
// ON_* for a call key (ON_CUSTOM when unknown, ON_DEFAULT for null); ECA_* for an
// action name (ECA_UNKNOWN when unknown, ECA_DEFAULT for null).
int G_CallEventTypeForName(const char *key);
int G_CallActionTypeForName(const char *name);
// Performs every call of the entity for the event (ON_DEFAULT: every call). Stops
// when a call freed the entity.
void G_FireEntityEvent(gentity_t *ent, gentity_t *activator, int event);
void G_FireEntity(gentity_t *ent, gentity_t *activator);
// Performs one call on its target, as its action says, then notifies the target.
void G_CallEntity(gentity_t *target, gentityCall_t *call);
// Performs one of the entity's calls at random; nothing when none resolves.
void G_CallRandomTarget(gentity_t *ent, gentity_t *activator);
// The "act" action: now, or after the entity's delay.
void G_HandleActCall(gentity_t *target, gentityCall_t *call);
// Runs the entity's act now.
void G_ExecuteAct(gentity_t *ent, gentityCall_t *call);

// ---- Names and small helpers ----
// "name ^7(^5classname^7|^5#number^7)" in one of 4 rotating buffers; "<NULL>".
const char *G_EntityDebugName(const gentity_t *ent);
// "{ name, name }" with the entity's names.
void G_PrintEntityNames(const gentity_t *ent);
// "(%i %i %i)" in one of 8 rotating buffers.
const char *G_VectorToString(const vec3_t v);
// A copy from the game's pool.
char *G_CopyString(const char *text);
// The client's ping has reached 999.
bool G_ClientIsLagging(const gclient_t *client);

// ---- Physics of free entities (g_physics.cpp) ----
// One frame of a non-client entity: falling, bouncing, coming to rest, and noticing
// when its support is gone.
void G_RunEntityPhysics(gentity_t *ent);
void G_BounceEntity(gentity_t *ent, const trace_t *trace);
// Kills every player touching the entity's box.
void G_KillBox(gentity_t *ent);
// Kills everything that can take damage and is stuck inside the entity.
void G_CrushEntitiesInside(gentity_t *ent, gentity_t *activator);

#endif
