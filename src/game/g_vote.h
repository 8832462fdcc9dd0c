// Votes: players put a change to everyone ("callvote", slot 0) or to their own
// team ("callteamvote", the slot of the team's number). A passed vote runs its
// command text in the server's command buffer, where the admin and console
// commands carry it out.
#ifndef GAME_G_VOTE_H
#define GAME_G_VOTE_H

#define VOTE_DURATION 30000     // ms a vote runs at most
#define VOTE_COMMAND_DELAY 3000 // ms between passing and running, for the rows that wait

// The rows of voteTable, in its order; level.voteType holds one of them.
typedef enum {
  VOTE_KICK,
  VOTE_SPECTATE,
  VOTE_MUTE,
  VOTE_UNMUTE,
  VOTE_DENYBUILD,
  VOTE_ALLOWBUILD,
  VOTE_SUDDEN_DEATH,
  VOTE_EXTEND,
  VOTE_ADMITDEFEAT,
  VOTE_DRAW,
  VOTE_MAP_RESTART,
  VOTE_MAP,
  VOTE_LAYOUT,
  VOTE_NEXTMAP,
  VOTE_POLL,
  NUM_VOTE_ROWS
} voteKind_t;

typedef enum { VOTE_TEAM_ONLY, VOTE_GLOBAL_ONLY, VOTE_ANY_SLOT } voteScope_t;
typedef enum { VOTE_TARGET_NONE, VOTE_TARGET_PLAYER, VOTE_TARGET_TEXT } voteTarget_t;
typedef enum { VOTE_REASON_NONE, VOTE_REASON_REQUIRED, VOTE_REASON_OPTIONAL } voteReason_t;
typedef enum {
  VOTE_SPECIAL_NONE,
  VOTE_SPECIAL_BEFORE,        // only before the special cvar's minutes
  VOTE_SPECIAL_AFTER,         // only after them
  VOTE_SPECIAL_NEAR_LIMIT,    // only within half of them before the time limit
  VOTE_SPECIAL_SUDDEN_DEATH,  // not once sudden death began; warned when it is close
  VOTE_SPECIAL_POLL           // neither counted against the limit nor voted by its caller
} voteSpecial_t;

typedef struct {
  const char *name;
  bool stopOnIntermission;
  int scope;         // voteScope_t
  int target;        // voteTarget_t
  bool adminImmune;  // players holding IMMUNITY, and the host, cannot be its target
  int reasonNeeded;  // voteReason_t
  vmCvar_t *percentage;   // null: 50
  int special;            // voteSpecial_t
  vmCvar_t *specialCvar;  // N of the special rule
  vmCvar_t *reasonFlag;   // non-zero: a required reason may be left out
} voteRow_t;

extern const voteRow_t voteTable[NUM_VOTE_ROWS];

// "callvote" and "callteamvote".
void Cmd_CallVote_f(gentity_t *ent);
// "vote" and "teamvote".
void Cmd_Vote_f(gentity_t *ent);
// Counts (voting) or takes back the entity's vote in the slot.
void G_Vote(gentity_t *ent, int slot, bool voting);
// Per frame and slot: runs a passed vote that is due, and decides a running one.
void EndVote(int slot);
// Runs the slot's passed vote.
void G_ExecuteVote(int slot);
// True when a vote runs in the slot and ends with the match.
bool G_VoteStopsOnIntermission(int slot);

#endif
