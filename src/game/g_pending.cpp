// Empty until their components land (see g_pending.h).
#include "g_local.h"

void G_CheckExitRules(void) {}
void G_ClearVotes(bool force) {}
void G_SendScoreboardToAll(void) {}
void G_MoveClientToIntermission(gentity_t *ent) {}
void G_UpdateStages(void) {}
void G_AverageTeamSizes(void) {}
void G_InitSpawnQueue(spawnQueue_t *queue) {}
bool G_RemoveFromSpawnQueue(spawnQueue_t *queue, int clientNum) { return false; }
void G_SpawnClients(int team) {}
void G_CountSpawns(void) {}
int G_TimeUntilSuddenDeath(void) {
  if ((!g_suddenDeathTime.integer && !level.suddenDeathBeginTime) || level.suddenDeathBeginTime < 0) return 60001;
  return level.startTime + level.suddenDeathBeginTime - level.levelTime;
}
bool G_SearchSpawnQueue(const spawnQueue_t *queue, int clientNum) { return false; }
int G_GetPosInSpawnQueue(const spawnQueue_t *queue, int clientNum) { return -1; }

void EndVote(int slot) {}
void G_Vote(gentity_t *ent, int team, bool voting) {}
void G_StopFollowing(gentity_t *ent) {}
bool G_FollowCycle(gentity_t *ent, int direction) { return false; }
void G_FollowLockView(gentity_t *ent) {}
void Cmd_Score_f(gentity_t *ent) {}
void G_StopFollowingMe(gentity_t *ent) {}
void G_RecordMapStart(void) {}
void G_LogExit(const char *text) {}
void G_LogMapResult(char result) {}
