// The fixture of the movement tests: the tests' own classes (closed-form numbers,
// independent of the shipped data) read by the game's loaders, the movement
// course loaded into the engine's collision model, and a player to move with
// commands of 8 ms fixed steps, pmove_accurate 1, gravity 800.
//
// The human (human_base), the climber (level1), the wall jumper (level2), the
// pouncer (level3) and the trampler (level4) share:
// speed 320 (factor 1), acceleration 10, airAcceleration 1, friction 6, stopSpeed
// 100, jumpMagnitude 400, bobCycle 1, box -15 -15 -24 to 15 15 32, view height
// 26. Only the human crouches (crouch maxs z 12, view height 4); it takes fall
// damage and uses ladders.
#ifndef GAME_SUPPORT_MOVE_SETUP_H
#define GAME_SUPPORT_MOVE_SETUP_H

#include <vector>

#include "shared/bg_pmove.h"
#include "support/collision_world.h"
#include "support/game_setup.h"

// One command: moves of -127..127, buttons, view angles in degrees (added to the
// spawn's facing), a double tap, the weapon byte (a weapon, or an upgrade + 32).
struct MoveCmd {
  int forward = 0, right = 0, up = 0;
  int buttons = 0;
  float pitch = 0.0f, yaw = 0.0f;
  int doubleTap = 0;
  int weapon = 0;
};

class MoveTest : public GameTest {
 protected:
  MoveTest();

  // A fresh player of the class at origin, facing yaw, at rest, no ground yet.
  void Spawn(int pclass, float x, float y, float z, float yaw = 0.0f);
  // Runs one command of msec; returns the events it added.
  std::vector<int> Run(const MoveCmd &cmd, int msec = 8);
  // Runs n commands of msec; the events of all of them.
  std::vector<int> Repeat(const MoveCmd &cmd, int n, int msec = 8);
  usercmd_t Usercmd(const MoveCmd &cmd, int serverTime) const;

  float HorizontalSpeed() const;
  bool OnGround() const { return ps.groundEntityNum != ENTITYNUM_NONE; }

  CollisionWorld world;
  playerState_t ps;
  pmoveExt_t pmext;
  pmove_t pm;  // the record of the last command
  int accurate = 1;
  int fixed = 1;
};

// The events of a list that are in [first, last].
std::vector<int> EventsBetween(const std::vector<int> &events, int first, int last);

#endif
