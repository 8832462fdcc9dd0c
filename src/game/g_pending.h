// The level's calls into rules that are not built yet. Each does nothing (or
// answers the neutral value) until its component lands; that component takes the
// function over into its own file and removes it here.
#ifndef GAME_G_PENDING_H
#define GAME_G_PENDING_H

// ---- Votes, following, map log ----
// True when the slot's vote ends with the match.
bool G_VoteStopsOnIntermission(int slot);
void EndVote(int slot);
// Counts (voting) or takes back the entity's vote in the team's slot.
void G_Vote(gentity_t *ent, int team, bool voting);
void G_StopFollowing(gentity_t *ent);
// Follows the next (1) or previous (-1) player it may; false when there is none.
bool G_FollowCycle(gentity_t *ent, int direction);
// Follows a player who is itself spectating, from that player's team viewpoint.
void G_FollowLockView(gentity_t *ent);
// Sends the player the scoreboard.
void Cmd_Score_f(gentity_t *ent);
// Every client following the player moves on to the next one or stops following.
void G_StopFollowingMe(gentity_t *ent);
void G_RecordMapStart(void);
// Records the level's result letter in the map log.
void G_LogMapResult(char result);

#endif
