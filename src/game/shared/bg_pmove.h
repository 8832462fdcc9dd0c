// Player movement: one usercmd turns a player state into the next one. The step
// reads nothing but its record, the class attributes and the two callbacks for
// traces and point contents, so whoever holds a player state, a command and a
// world can run it and get the same result (the server for every command, a
// client to predict its own player).
//
// The movement keeps its scratch state in one static block: it is not re-entrant
// and runs on the main thread only.
#ifndef GAME_BG_PMOVE_H
#define GAME_BG_PMOVE_H

#include "shared/bg_public.h"

#define MAXTOUCH 32  // entities one command may record as touched

// What blocks the living and the dead (solid, player clip, and bodies for the living).
#define MASK_PLAYERSOLID (CONTENTS_SOLID | CONTENTS_PLAYERCLIP | CONTENTS_BODY)
#define MASK_DEADSOLID (CONTENTS_SOLID | CONTENTS_PLAYERCLIP)
#define MASK_WATER (CONTENTS_WATER | CONTENTS_LAVA | CONTENTS_SLIME)

// Movement state of a client that the network does not carry (held in gclient_t).
typedef struct {
  int pouncePayload;   // charge of the last pounce, for the pounce hit
  float fallVelocity;  // vertical speed at the moment of landing; cleared by the caller
} pmoveExt_t;

typedef int (*bgPointContentsFunction_t)(const vec3_t point, int passEntityNum);

// The movement record: zeroed by the caller, then filled.
typedef struct {
  // ---- In ----
  playerState_t *ps;   // moved in place
  pmoveExt_t *pmext;
  usercmd_t cmd;       // its serverTime is rewritten for each step
  int tracemask;       // MASK_PLAYERSOLID for the living, MASK_DEADSOLID for the dead
  int debugLevel;      // g_debugMove: prints the step's decisions
  int noFootsteps;     // boolean
  bool autoWeaponHit[32];  // by weapon: a level0 or level3 attack was seen to hit

  // ---- Out ----
  int numtouch;
  int touchents[MAXTOUCH];  // each entity once, never the world
  vec3_t mins, maxs;        // the box used
  int watertype;            // contents at the feet when in water
  int waterlevel;           // 0 dry, 1 feet, 2 waist, 3 head under
  float xyspeed;            // speed along the ground, for footsteps

  // ---- In: timing and the world ----
  int pmove_fixed;     // boolean: steps of exactly pmove_msec
  int pmove_msec;      // 8..33
  int pmove_accurate;  // boolean: when 0 the velocity is rounded after each step
  bgTraceFunction_t trace;
  bgPointContentsFunction_t pointcontents;
} pmove_t;

// Runs the command: at most its last second, in steps of pmove_msec (pmove_fixed)
// or 66 ms. A command older than the state changes nothing.
void BG_PlayerMove(pmove_t *pmove);
// One step, ending at cmd.serverTime.
void BG_PlayerMoveSingle(pmove_t *pmove);

#endif
