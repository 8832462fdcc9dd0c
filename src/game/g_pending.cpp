// Empty until their components land (see g_pending.h).
#include "g_local.h"

bool G_VoteStopsOnIntermission(int slot) { return true; }
void EndVote(int slot) {}
void G_Vote(gentity_t *ent, int team, bool voting) {}
