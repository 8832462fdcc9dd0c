// Choosing a team and a class: "team" moves a player between the spectators and
// the two teams under the balance, lock, warm-up, combat and admin rules; "class"
// chooses what a waiting player spawns as and queues it, or evolves a living alien
// into another class for credits.
#ifndef GAME_G_CLASS_H
#define GAME_G_CLASS_H

#define TEAM_CHANGE_INTERVAL 1000  // ms after a team change in which "team" is ignored
// Half the side of the cube around an alien in which a human or a powered human
// buildable stops it evolving (500 / sqrt(3)).
#define EVOLVE_ENEMY_RANGE 288.67514f

// The refusals of the two commands, as server menus.
typedef enum {
  MN_TEAM_ALIENS_OUTNUMBER = 2,
  MN_TEAM_HUMANS_OUTNUMBER = 3,
  MN_TEAM_ALIENS_LOCKED = 4,
  MN_TEAM_HUMANS_LOCKED = 5,
  MN_TEAM_FULL = 6,
  MN_TEAM_WARMUP = 7,
  MN_EVOLVE_NO_ROOM = 18,
  MN_EVOLVE_ENEMIES_NEAR = 19,
  MN_EVOLVE_NO_OVERMIND = 20,
  MN_EVOLVE_BUILDING = 21,
  MN_EVOLVE_UNREACHABLE = 22,   // with the class
  MN_EVOLVE_WALLCLIMBING = 23,
  MN_CLASS_UNKNOWN = 24,
  MN_CLASS_NOT_SPAWNABLE = 25,  // with the class
  MN_CLASS_DISABLED = 26,       // with the class
  MN_CLASS_NOT_AT_STAGE = 27,   // with the class
  MN_CLASS_HUMAN_ALIVE = 51,
  MN_CLASS_UNKNOWN_ITEM = 52
} classMenu_t;

// "team [spectate | aliens | humans | auto]".
void Cmd_Team_f(gentity_t *ent);
// "class NAME...": each name is tried in turn until one is taken; only the last
// one's refusal is sent.
void Cmd_Class_f(gentity_t *ent);

#endif
