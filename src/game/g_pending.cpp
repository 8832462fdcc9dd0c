// Empty until their components land (see g_pending.h).
#include "g_local.h"

bool G_VoteStopsOnIntermission(int slot) { return true; }
void EndVote(int slot) {}
void G_Vote(gentity_t *ent, int team, bool voting) {}
void G_StopFollowing(gentity_t *ent) {}
bool G_FollowCycle(gentity_t *ent, int direction) { return false; }
void G_FollowLockView(gentity_t *ent) {}
void Cmd_Score_f(gentity_t *ent) {}
void G_StopFollowingMe(gentity_t *ent) {}
void G_RecordMapStart(void) {}
void G_LogMapResult(char result) {}
