// Watching the game from outside it: spectators and waiting team players follow
// other players or watch from their team's viewpoint.
#ifndef GAME_G_FOLLOW_H
#define GAME_G_FOLLOW_H

// "follow [player]": a named player, else stop following or follow the next one.
void Cmd_Follow_f(gentity_t *ent);
// "follownext" and "followprev".
void Cmd_FollowCycle_f(gentity_t *ent);
// Follows the next (1) or previous (-1) player it may; false when there is none.
bool G_FollowCycle(gentity_t *ent, int direction);
// Back to free flight (no team) or the team's viewpoint.
void G_StopFollowing(gentity_t *ent);
// Follows a player who is itself spectating, from that player's team viewpoint.
void G_FollowLockView(gentity_t *ent);
// True when the slot's client is connected and following the player.
bool G_IsFollowerOf(int slot, int clientNum);
// Every client following the player moves on to the next one or stops following.
void G_StopFollowingMe(gentity_t *ent);

#endif
