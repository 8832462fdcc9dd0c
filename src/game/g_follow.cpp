// Following players and the spectator views.
#include <cstring>

#include "g_local.h"

// Switches spectators and waiting team players between watching another player, free flight and a
// team viewpoint. The state lives in two session fields, spectatorState and spectatorClient:
// cycling, stopping and the follow command write them, and G_IsFollowerOf reads them to find who
// watches a given player. G_FollowCycle walks the client slots through MayFollow and hands over to
// G_FollowLockView when the player it finds is itself spectating. G_StopFollowing goes the other
// way: it drops the target and makes the player state the follower's own again.
static int ClientNumber(const gentity_t *ent) { return (int)(ent - g_entities); }

static bool Spectating(const gclient_t *client) { return client->sess.spectatorState != SPECTATOR_NOT; }

// Whether the follower may watch the client: someone else on a team, playing
// unless the follower keeps to dead and waiting players too, and on the
// follower's own team unless the follower has none.
static bool MayFollow(const gentity_t *follower, int clientNum) {
  const gclient_t *f = follower->client, *target = &level.clients[clientNum];
  if (clientNum == ClientNumber(follower) || target->pers.connected != CON_CONNECTED) return false;
  if (target->pers.team == TEAM_NONE) return false;
  // Only a stickySpec follower gets past this with a target that is dead or waiting, which is the
  // case G_FollowLockView handles.
  if (Spectating(target) && !f->pers.stickySpec) return false;
  return f->pers.team == TEAM_NONE || f->pers.team == target->pers.team;
}

// Puts the player at its team's viewpoint, looking the viewpoint's way.
static void PlaceAtLockPoint(gentity_t *ent, int team) {
  vec3_t origin, angles;  // the intermission point when the map has no viewpoint
  if (team == TEAM_ALIENS)
    G_SelectAlienLockSpawnPoint(origin, angles);
  else
    G_SelectHumanLockSpawnPoint(origin, angles);
  VectorCopy(origin, ent->client->ps.origin);
  G_SetClientViewAngle(ent, angles);
}

// Steps one slot at a time from the current target, wrapping around, and takes the first one
// MayFollow accepts. On false the session fields are untouched, so a current target stays
// followed. A direction of 0 changes nothing and counts as success.
bool G_FollowCycle(gentity_t *ent, int direction) {
  gclient_t *client = ent->client;
  if (direction > 1) direction = 1;
  if (direction < -1) direction = -1;
  if (!direction) return true;
  if (!Spectating(client) || level.maxclients <= 0) return false;

  int start = client->sess.spectatorClient;
  bool startAllowed = false;
  // After G_StopFollowing the target is -1, so the search starts from slot 0, which nobody is
  // following yet and may therefore be chosen. With 4 slots and direction 1 it tries 1, 2, 3 and
  // then 0.
  if (start < 0 || start >= level.maxclients) {
    start = 0;
    startAllowed = true;
  }
  int i = start;
  for (int steps = 0; steps < level.maxclients; steps++) {
    // Adding maxclients keeps the remainder from going negative: from slot 0 backwards with 8
    // slots, (0 - 1 + 8) % 8 is 7.
    i = (i + direction + level.maxclients) % level.maxclients;
    // Back at the player already followed: there is no other candidate.
    if (i == start && !startAllowed) return false;
    if (!MayFollow(ent, i)) continue;
    client->sess.spectatorClient = i;
    client->sess.spectatorState = SPECTATOR_FOLLOW;
    if (Spectating(&level.clients[i])) G_FollowLockView(ent);
    return true;
  }
  return false;
}

void G_StopFollowing(gentity_t *ent) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  int team = client->pers.team;
  ps->stats[STAT_TEAM] = team;
  if (team == TEAM_NONE) {
    client->sess.spectatorState = SPECTATOR_FREE;
  } else {
    client->sess.spectatorState = SPECTATOR_LOCKED;
    PlaceAtLockPoint(ent, team);
  }
  ps->persistant[PERS_SPECSTATE] = client->sess.spectatorState;
  client->sess.spectatorClient = -1;
  ps->pm_flags &= ~PMF_FOLLOW;
  ps->groundEntityNum = ENTITYNUM_NONE;
  ps->stats[STAT_STATE] = 0;
  ps->stats[STAT_VIEWLOCK] = 0;
  ps->eFlags &= ~(EF_WALLCLIMB | EF_WALLCLIMBCEILING);
  // G_FollowLockView puts the target's number here, so the follower's own must be restored, as
  // must the credits below.
  ps->clientNum = ClientNumber(ent);
  ps->persistant[PERS_CREDIT] = client->pers.credit;

  if (team == TEAM_NONE) {
    // Free flight goes on from the view that was being followed.
    vec3_t eye, angles = {ps->viewangles[PITCH], ps->viewangles[YAW], 0.0f};
    BG_ClientEyeOrigin(ps, eye);
    G_TeleportPlayer(ent, eye, angles, 0.0f);
  }
  // The ranks count clients by spectator state, which has just changed.
  G_CalculateRanks();
}

void G_FollowLockView(gentity_t *ent) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  int target = client->sess.spectatorClient;
  client->sess.spectatorState = SPECTATOR_FOLLOW;
  ps->persistant[PERS_SPECSTATE] = SPECTATOR_FOLLOW;
  ps->clientNum = target;
  ps->pm_flags &= ~PMF_FOLLOW;
  ps->stats[STAT_TEAM] = client->pers.team;
  ps->stats[STAT_STATE] &= ~SS_WALLCLIMBING;
  ps->stats[STAT_VIEWLOCK] = 0;
  ps->eFlags &= ~(EF_WALLCLIMB | EF_WALLCLIMBCEILING);
  // Flipping the bit marks a jump, so that clients don't interpolate the view between the old
  // place and the new one.
  ps->eFlags ^= EF_TELEPORT_BIT;
  ps->viewangles[PITCH] = 0.0f;
  // The viewpoint belongs to the target's team, which a teamless follower doesn't share. The range
  // check keeps a target of -1 from indexing the client array; the origin then stays as it was.
  if (target >= 0 && target < level.maxclients) PlaceAtLockPoint(ent, level.clients[target].pers.team);
}

bool G_IsFollowerOf(int slot, int clientNum) {
  const gclient_t *client = &level.clients[slot];
  return client->pers.connected == CON_CONNECTED && client->sess.spectatorState == SPECTATOR_FOLLOW &&
         client->sess.spectatorClient == clientNum;
}

// The cycle starts at each follower's current target, which is this player, and gives up on
// returning to it, so a follower can't be handed the same player again.
void G_StopFollowingMe(gentity_t *ent) {
  int clientNum = ClientNumber(ent);
  for (int i = 0; i < level.maxclients; i++) {
    if (!G_IsFollowerOf(i, clientNum)) continue;
    gentity_t *follower = &g_entities[i];
    if (!G_FollowCycle(follower, 1)) G_StopFollowing(follower);
  }
}

void Cmd_Follow_f(gentity_t *ent) {
  gclient_t *client = ent->client;
  // The count includes the command itself, so 2 means exactly one name. With any other count the
  // command toggles: a follower stops, anyone else starts with the next player.
  if (trap_Argc() != 2) {
    if (client->sess.spectatorState == SPECTATOR_FOLLOW)
      G_StopFollowing(ent);
    else
      G_FollowCycle(ent, 1);
    return;
  }
  char name[MAX_STRING_CHARS], err[MAX_STRING_CHARS];
  trap_Argv(1, name, sizeof(name));
  int target = G_ClientNumberFromString(name, err, sizeof(err));
  if (target < 0) {
    trap_SendServerCommand(ClientNumber(ent), va("print_tr %s %s %s", QQ("$1$: $2t$\n"), "follow", G_QuoteString(err)));
    return;
  }
  const gclient_t *followed = &level.clients[target];
  // From here on a refused target gets no message: oneself, a spectating player without
  // stickySpec, or a player of another team.
  if (target == ClientNumber(ent) || (Spectating(followed) && !client->pers.stickySpec)) return;
  if (client->pers.team == TEAM_NONE || client->pers.team == followed->pers.team) {
    client->sess.spectatorState = SPECTATOR_FOLLOW;
    client->sess.spectatorClient = target;
  }
}

void Cmd_FollowCycle_f(gentity_t *ent) {
  char command[MAX_TOKEN_CHARS];
  trap_Argv(0, command, sizeof(command));
  // Zu_stricmp gives 0 on a match, so only "followprev" goes backwards.
  G_FollowCycle(ent, Zu_stricmp(command, "followprev") ? 1 : -1);
}
