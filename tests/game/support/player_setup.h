// The fixture of the tests of players in the level (damage, lag compensation,
// client think): every class, weapon and upgrade from files of the tests' own with
// round numbers, a small world of planes and boxes behind the traces (TraceScene),
// and players made by hand where a test wants them.
//
// Classes 1..12 share health 100, speed factor 1, knockback scale 1, value 100,
// fall damage 0.5, regen 0, a box of -15 -15 -24 to 15 15 32 (crouched 16, dead -8)
// and view height 26; each overrides what kClasses in player_setup.cpp says. Every
// class's model is named after the class. Weapons have knockback 1 and price 0 but
// the rifle (knockback 2, price 100); upgrades cost 50.
#ifndef GAME_SUPPORT_PLAYER_SETUP_H
#define GAME_SUPPORT_PLAYER_SETUP_H

#include "support/game_setup.h"
#include "support/trace_scene.h"

class PlayerTest : public GameTest {
 protected:
  PlayerTest();

  // A living, fully connected player of the team and class in slot n, standing at
  // the origin (feet 24 below it), linked, with its class's health.
  gentity_t *Player(int n, int team, int pclass, float x = 0, float y = 0, float z = 24);

  TraceScene scene;
};

#endif
