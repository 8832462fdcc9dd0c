// The match's end and what runs beside it every frame: exit rules, sudden death,
// intermission, stages and the spawn queues.
#ifndef GAME_G_EXIT_H
#define GAME_G_EXIT_H

// ---- Exit rules and intermission (g_exit.cpp) ----
// ms until sudden death; 60001 when there is none, 0 or less once it began.
int G_TimeUntilSuddenDeath(void);
// The warning a minute before and the beginning of sudden death, once each.
void G_CheckSuddenDeath(void);
void G_CheckExitRules(void);
// While set, neither the time limit nor the win rules end a match (a match is
// still ended by G_LogExit): the unit tests of other rules run levels that no
// team could hold by these rules.
extern bool g_exitRulesHeld;
// Ends the match with the reason in the game log.
void G_LogExit(const char *text);
void G_SendGameStat(int team);
void G_BeginIntermission(void);
// Moves the player to the intermission point for the level's end.
void G_MoveClientToIntermission(gentity_t *ent);
void G_SendScoreboardToAll(void);
void G_CheckIntermissionExit(void);
void G_ExitLevel(void);
// Ends the votes: all of them with force, else those that stop on intermission.
void G_ClearVotes(bool force);

// ---- Stages (g_stages.cpp) ----
void G_AverageTeamSizes(void);
void G_UpdateStages(void);
// The stage announcements are the module's: tests start them afresh.
void G_ForgetStageNotifications(void);

// ---- Spawn queues (g_spawnqueue.cpp) ----
void G_InitSpawnQueue(spawnQueue_t *queue);
int G_GetSpawnQueueLength(const spawnQueue_t *queue);
// False when the client is queued already or the queue is full.
bool G_PushSpawnQueue(spawnQueue_t *queue, int clientNum);
// The next to spawn, -1 for an empty queue.
int G_PopSpawnQueue(spawnQueue_t *queue);
bool G_RemoveFromSpawnQueue(spawnQueue_t *queue, int clientNum);
// 0 for the next to spawn; -1 when the client is not queued.
int G_GetPosInSpawnQueue(const spawnQueue_t *queue, int clientNum);
bool G_SearchSpawnQueue(const spawnQueue_t *queue, int clientNum);
void G_PrintSpawnQueue(const spawnQueue_t *queue);
// Spawns the first of the team's queue at one of its spawns, at most one a frame.
void G_SpawnClients(int team);
void G_CountSpawns(void);

#endif
