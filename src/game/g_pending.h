// The level's calls into rules that are not built yet. Each does nothing (or
// answers the neutral value) until its component lands; that component takes the
// function over into its own file and removes it here.
#ifndef GAME_G_PENDING_H
#define GAME_G_PENDING_H

// ---- Exit rules, intermission, stages, build points and spawn queues ----
void G_CheckExitRules(void);
// Ends the votes: all of them with force, else those that stop on intermission.
void G_ClearVotes(bool force);
void G_SendScoreboardToAll(void);
// Moves the player to the intermission point for the level's end.
void G_MoveClientToIntermission(gentity_t *ent);
void G_UpdateStages(void);
void G_AverageTeamSizes(void);
void G_InitSpawnQueue(spawnQueue_t *queue);
bool G_RemoveFromSpawnQueue(spawnQueue_t *queue, int clientNum);
void G_SpawnClients(int team);
void G_CountSpawns(void);
// ms until sudden death; 60001 when there is none, 0 or less once it began.
int G_TimeUntilSuddenDeath(void);
bool G_SearchSpawnQueue(const spawnQueue_t *queue, int clientNum);
// 0 for the next to spawn; -1 when the client is not queued.
int G_GetPosInSpawnQueue(const spawnQueue_t *queue, int clientNum);

// ---- Votes, following, map log ----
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
// Ends the match with the reason in the game log.
void G_LogExit(const char *text);
// Records the level's result letter in the map log.
void G_LogMapResult(char result);

#endif
