// The level's calls into rules that are not built yet. Each does nothing (or
// answers the neutral value) until its component lands; that component takes the
// function over into its own file and removes it here.
#ifndef GAME_G_PENDING_H
#define GAME_G_PENDING_H

// ---- Votes ----
// True when the slot's vote ends with the match.
bool G_VoteStopsOnIntermission(int slot);
void EndVote(int slot);
// Counts (voting) or takes back the entity's vote in the team's slot.
void G_Vote(gentity_t *ent, int team, bool voting);

#endif
