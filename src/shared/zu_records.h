// Records that cross the network and the module boundary: trajectories, entity
// states, player states and usercmds. Engine, game module and client share these
// byte layouts, and the delta coder's field tables address them by offset, so every
// offset below is pinned.
#ifndef ZU_RECORDS_H
#define ZU_RECORDS_H

#include <cmath>
#include <cstddef>
#include <cstdint>

// Angles travel in 16-bit units. Every finite angle has them: a command or a map
// can give any float, and beyond the int range the product is a whole number
// whose remainder by a full turn keeps the same low 16 bits. Not a number and
// the infinities give 0. (A template, so the product keeps the argument's type.)
template <typename T>
inline int ZU_AngleToShort(T angle) {
  auto units = angle * 65536.0f / 360.0f;
  if (!(units > -2147483648.0f && units < 2147483648.0f)) {
    if (!std::isfinite(units)) return 0;
    units = std::fmod(units, decltype(units)(65536.0f));
  }
  return (int)units & 65535;
}
#define ANGLE2SHORT(x) ZU_AngleToShort(x)
#define SHORT2ANGLE(x) ((x) * (360.0f / 65536.0f))

// ---------------------------------------------------------------------------
// Trajectories

typedef enum {
  TR_STATIC = 0,
  TR_INTERPOLATED = 1,  // the client takes the position as it comes
  TR_LINEAR = 2,
  TR_LINEAR_CLAMPED = 3,  // linear, stopping after trDuration
  TR_SINE = 4,
  TR_GRAVITY = 5,
  TR_BUOYANT = 6
} trType_t;

typedef struct {
  int32_t trType;  // trType_t, kept 32 bits wide for the shared layout
  int32_t trTime;
  int32_t trDuration;  // ms, for TR_LINEAR_CLAMPED and TR_SINE
  float trBase[3];
  float trDelta[3];  // velocity, etc
} trajectory_t;
static_assert(sizeof(trajectory_t) == 36, "trajectory_t is shared");

// ---------------------------------------------------------------------------
// Entity state: what every client learns about one entity.

#define MAX_ENTITY_EVENTS 4  // the event ring of an entity or player state

typedef struct {
  int32_t number;  // entity index, 0..MAX_GENTITIES-1
  int32_t eType;
  int32_t eFlags;
  trajectory_t pos;   // for calculating position
  trajectory_t apos;  // for calculating angles
  int32_t time;
  int32_t time2;
  float origin[3];
  float origin2[3];
  float angles[3];
  float angles2[3];
  int32_t otherEntityNum;  // shotgun sources, etc
  int32_t otherEntityNum2;
  int32_t groundEntityNum;  // ENTITYNUM_NONE while in the air
  int32_t constantLight;    // r + (g << 8) + (b << 16) + (intensity << 24)
  int32_t loopSound;
  int32_t modelindex;
  int32_t modelindex2;
  int32_t clientNum;  // 0..MAX_CLIENTS-1 for players and their corpses
  int32_t frame;
  int32_t solid;  // packed bounding box for client-side prediction
  int32_t event;  // impulse events, mixed with the sequence bits
  int32_t eventParm;
  int32_t eventSequence;
  int32_t events[MAX_ENTITY_EVENTS];
  int32_t eventParms[MAX_ENTITY_EVENTS];
  int32_t weapon;
  int32_t legsAnim;
  int32_t torsoAnim;
  int32_t misc;
  int32_t generic1;
  int32_t weaponAnim;
} entityState_t;

static_assert(sizeof(entityState_t) == 248, "entityState_t is shared");
static_assert(offsetof(entityState_t, eType) == 4 && offsetof(entityState_t, eFlags) == 8,
              "entityState_t layout");
static_assert(offsetof(entityState_t, pos) == 12 && offsetof(entityState_t, pos.trBase) == 24 &&
                  offsetof(entityState_t, pos.trDelta) == 36,
              "entityState_t layout");
static_assert(offsetof(entityState_t, apos) == 48 && offsetof(entityState_t, apos.trBase) == 60 &&
                  offsetof(entityState_t, apos.trDelta) == 72,
              "entityState_t layout");
static_assert(offsetof(entityState_t, time) == 84 && offsetof(entityState_t, time2) == 88,
              "entityState_t layout");
static_assert(offsetof(entityState_t, origin) == 92 && offsetof(entityState_t, origin2) == 104 &&
                  offsetof(entityState_t, angles) == 116 && offsetof(entityState_t, angles2) == 128,
              "entityState_t layout");
static_assert(offsetof(entityState_t, otherEntityNum) == 140 &&
                  offsetof(entityState_t, otherEntityNum2) == 144 &&
                  offsetof(entityState_t, groundEntityNum) == 148,
              "entityState_t layout");
static_assert(offsetof(entityState_t, constantLight) == 152 &&
                  offsetof(entityState_t, loopSound) == 156 &&
                  offsetof(entityState_t, modelindex) == 160 &&
                  offsetof(entityState_t, modelindex2) == 164,
              "entityState_t layout");
static_assert(offsetof(entityState_t, clientNum) == 168 && offsetof(entityState_t, frame) == 172 &&
                  offsetof(entityState_t, solid) == 176 && offsetof(entityState_t, event) == 180 &&
                  offsetof(entityState_t, eventParm) == 184 &&
                  offsetof(entityState_t, eventSequence) == 188,
              "entityState_t layout");
static_assert(offsetof(entityState_t, events) == 192 && offsetof(entityState_t, eventParms) == 208 &&
                  offsetof(entityState_t, weapon) == 224,
              "entityState_t layout");
static_assert(offsetof(entityState_t, legsAnim) == 228 && offsetof(entityState_t, torsoAnim) == 232 &&
                  offsetof(entityState_t, misc) == 236 && offsetof(entityState_t, generic1) == 240 &&
                  offsetof(entityState_t, weaponAnim) == 244,
              "entityState_t layout");

// ---------------------------------------------------------------------------
// Player state: the full view of the player a client controls. Only the fields of
// the delta coder's table and the three arrays are sent; the others belong to the
// game and the server.

#define MAX_STATS 16
#define MAX_PERSISTANT 16
#define MAX_MISC 16
#define MAX_PS_EVENTS MAX_ENTITY_EVENTS

typedef struct {
  int32_t commandTime;  // cmd->serverTime of the last executed command
  int32_t pm_type;
  int32_t bobCycle;  // for view bobbing and footstep generation
  int32_t pm_flags;
  int32_t pm_time;
  float origin[3];
  float velocity[3];
  int32_t weaponTime;
  int32_t gravity;
  int32_t speed;
  int32_t delta_angles[3];  // added to the command angles to get the view direction
  int32_t groundEntityNum;  // ENTITYNUM_NONE while in the air
  int32_t legsTimer;
  int32_t legsAnim;
  int32_t torsoTimer;
  int32_t torsoAnim;
  int32_t movementDir;
  int32_t eFlags;
  int32_t eventSequence;  // last event of the ring
  int32_t events[MAX_PS_EVENTS];
  int32_t eventParms[MAX_PS_EVENTS];
  // Not sent: events the server adds on behalf of the player, and the movement
  // frame counter.
  int32_t externalEvent;
  int32_t externalEventParm;
  int32_t externalEventTime;
  int32_t movementFrame;
  int32_t clientNum;  // 0..MAX_CLIENTS-1
  int32_t weapon;
  int32_t weaponstate;
  float viewangles[3];
  int32_t viewheight;
  int32_t damageEvent;  // when it changes, latch the other damage fields
  int32_t damageYaw;
  int32_t damagePitch;
  int32_t damageCount;
  int32_t stats[MAX_STATS];
  int32_t persistant[MAX_PERSISTANT];  // kept across deaths and respawns
  // Not sent: filled by the server and the game.
  int32_t ping;
  int32_t entityEventSequence;
  int32_t reserved;  // spare slot of the game's
  int32_t generic1;
  int32_t loopSound;
  int32_t otherEntityNum;
  float grapplePoint[3];  // surface normal while wall-walking
  int32_t weaponAnim;
  int32_t ammo;
  int32_t clips;
  int32_t tauntTimer;
  int32_t misc[MAX_MISC];
} playerState_t;

static_assert(sizeof(playerState_t) == 436, "playerState_t is shared");
static_assert(offsetof(playerState_t, pm_type) == 4 && offsetof(playerState_t, pm_time) == 16 &&
                  offsetof(playerState_t, origin) == 20 && offsetof(playerState_t, velocity) == 32,
              "playerState_t layout");
static_assert(offsetof(playerState_t, weaponTime) == 44 && offsetof(playerState_t, speed) == 52 &&
                  offsetof(playerState_t, delta_angles) == 56 &&
                  offsetof(playerState_t, groundEntityNum) == 68,
              "playerState_t layout");
static_assert(offsetof(playerState_t, legsTimer) == 72 && offsetof(playerState_t, legsAnim) == 76 &&
                  offsetof(playerState_t, torsoTimer) == 80 &&
                  offsetof(playerState_t, torsoAnim) == 84 &&
                  offsetof(playerState_t, movementDir) == 88 && offsetof(playerState_t, eFlags) == 92,
              "playerState_t layout");
static_assert(offsetof(playerState_t, eventSequence) == 96 && offsetof(playerState_t, events) == 100 &&
                  offsetof(playerState_t, eventParms) == 116 &&
                  offsetof(playerState_t, externalEvent) == 132,
              "playerState_t layout");
static_assert(offsetof(playerState_t, clientNum) == 148 && offsetof(playerState_t, weapon) == 152 &&
                  offsetof(playerState_t, weaponstate) == 156 &&
                  offsetof(playerState_t, viewangles) == 160 &&
                  offsetof(playerState_t, viewheight) == 172,
              "playerState_t layout");
static_assert(offsetof(playerState_t, damageEvent) == 176 &&
                  offsetof(playerState_t, damageCount) == 188 && offsetof(playerState_t, stats) == 192 &&
                  offsetof(playerState_t, persistant) == 256 && offsetof(playerState_t, ping) == 320,
              "playerState_t layout");
static_assert(offsetof(playerState_t, generic1) == 332 && offsetof(playerState_t, loopSound) == 336 &&
                  offsetof(playerState_t, otherEntityNum) == 340 &&
                  offsetof(playerState_t, grapplePoint) == 344 &&
                  offsetof(playerState_t, weaponAnim) == 356,
              "playerState_t layout");
static_assert(offsetof(playerState_t, ammo) == 360 && offsetof(playerState_t, clips) == 364 &&
                  offsetof(playerState_t, tauntTimer) == 368 && offsetof(playerState_t, misc) == 372,
              "playerState_t layout");

// ---------------------------------------------------------------------------
// Usercmd: one input sample, client to server.

typedef struct {
  int32_t serverTime;
  int32_t angles[3];  // ANGLE2SHORT units in the low 16 bits
  int8_t forwardmove;
  int8_t rightmove;
  int8_t upmove;
  uint8_t doubleTap;  // 0..7, the direction of a double tap
  uint8_t value4;     // the cgame's fourth trap_SetUserCmdValue value
  uint8_t weapon;     // its first: a weapon number, or an upgrade number + 32
  uint8_t value2;     // its second
  // 16 button bits, low byte first; the record keeps its 28-byte wire layout, so
  // the field sits unaligned.
  uint16_t buttons __attribute__((packed));
  uint8_t padding[3];
} usercmd_t;

static_assert(sizeof(usercmd_t) == 28, "usercmd_t is shared");
static_assert(offsetof(usercmd_t, forwardmove) == 16 && offsetof(usercmd_t, doubleTap) == 19 &&
                  offsetof(usercmd_t, value4) == 20 && offsetof(usercmd_t, weapon) == 21 &&
                  offsetof(usercmd_t, value2) == 22 && offsetof(usercmd_t, buttons) == 23,
              "usercmd_t layout");

#endif
