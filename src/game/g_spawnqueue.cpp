// Each team's players waiting to spawn, in order of arrival, and the per-frame
// spawning of the first of them at one of the team's spawn buildables.
#include <cstdio>
#include <cstring>

#include "g_local.h"
#include "g_client.h"

// Keeps a ring of client numbers per team and turns its head into a living player when a spawn
// point is available. Pushes go in after back, pops come from front, and both indexes wrap at
// MAX_CLIENTS; count tells a full ring from an empty one, and unused slots hold -1. Push, pop and
// remove also keep PMF_QUEUED in the client's player state in step with membership, so the slots
// should not be changed directly. G_SpawnClients relies on the spawn totals that G_CountSpawns
// leaves in level.
static int Next(int index) { return (index + 1) % MAX_CLIENTS; }

static void SetQueued(int clientNum, bool queued) {
  if (clientNum < 0 || clientNum >= level.maxclients) return;
  playerState_t *ps = &level.clients[clientNum].ps;
  if (queued) ps->pm_flags |= PMF_QUEUED;
  else ps->pm_flags &= ~PMF_QUEUED;
}

void G_InitSpawnQueue(spawnQueue_t *queue) {
  queue->front = 0;
  // One slot behind front, so the first push advances back to slot 0, where front already waits.
  queue->back = MAX_CLIENTS - 1;
  queue->count = 0;
  for (int &slot : queue->queuedClients) slot = -1;
}

int G_GetSpawnQueueLength(const spawnQueue_t *queue) { return queue->count; }

bool G_SearchSpawnQueue(const spawnQueue_t *queue, int clientNum) {
  for (int slot : queue->queuedClients)
    if (slot == clientNum) return true;
  return false;
}

bool G_PushSpawnQueue(spawnQueue_t *queue, int clientNum) {
  // A client can wait only once in a queue; a second push returns false and keeps the earlier
  // place.
  if (queue->count >= MAX_CLIENTS || G_SearchSpawnQueue(queue, clientNum)) return false;
  queue->back = Next(queue->back);
  queue->queuedClients[queue->back] = clientNum;
  queue->count++;
  SetQueued(clientNum, true);
  return true;
}

int G_PopSpawnQueue(spawnQueue_t *queue) {
  if (!queue->count) return -1;
  int clientNum = queue->queuedClients[queue->front];
  queue->queuedClients[queue->front] = -1;
  queue->front = Next(queue->front);
  queue->count--;
  // Only a pop ends following here; G_RemoveFromSpawnQueue leaves the client's view alone.
  if (clientNum >= 0 && clientNum < level.maxclients) G_StopFollowing(&g_entities[clientNum]);
  SetQueued(clientNum, false);
  return clientNum;
}

// Places count from 0 at the front; -1 means not queued.
int G_GetPosInSpawnQueue(const spawnQueue_t *queue, int clientNum) {
  for (int pos = 0, slot = queue->front; pos < queue->count; pos++, slot = Next(slot))
    if (queue->queuedClients[slot] == clientNum) return pos;
  return -1;
}

bool G_RemoveFromSpawnQueue(spawnQueue_t *queue, int clientNum) {
  int pos = G_GetPosInSpawnQueue(queue, clientNum);
  if (pos < 0) return false;
  // Every later client moves one place forward; the freed last place is empty
  // (in a full queue the slot after the last is the front, not a free one).
  int slot = (queue->front + pos) % MAX_CLIENTS;
  // With 7, 8, 9 in slots 2 to 4, removing 8 starts at slot 3, copies 9 into it, clears slot 4 and
  // moves back to 3.
  for (; slot != queue->back; slot = Next(slot)) queue->queuedClients[slot] = queue->queuedClients[Next(slot)];
  queue->queuedClients[queue->back] = -1;
  // Adding MAX_CLIENTS first keeps the remainder from going negative when back is 0.
  queue->back = (queue->back + MAX_CLIENTS - 1) % MAX_CLIENTS;
  queue->count--;
  SetQueued(clientNum, false);
  return true;
}

void G_PrintSpawnQueue(const spawnQueue_t *queue) {
  // Four bytes per slot hold a number of up to three digits and its colon; the other 64 are for
  // the header.
  char text[MAX_CLIENTS * 4 + 64];
  int length = snprintf(text, sizeof(text), "l:%d f:%d b:%d    :", queue->count, queue->front, queue->back);
  for (int pos = 0, slot = queue->front; pos < queue->count; pos++, slot = Next(slot)) {
    int clientNum = queue->queuedClients[slot];
    length += clientNum < 0 ? snprintf(text + length, sizeof(text) - length, "*:")
                            : snprintf(text + length, sizeof(text) - length, "%d:", clientNum);
  }
  G_Printf("%s\n", text);
}

void G_SpawnClients(int team) {
  spawnQueue_t *queue = team == TEAM_ALIENS ? &level.alienSpawnQueue : &level.humanSpawnQueue;
  int spawns = team == TEAM_ALIENS ? level.numAlienSpawns : level.numHumanSpawns;
  if (!queue->count || !spawns) return;
  int front = queue->queuedClients[queue->front];
  vec3_t preferred = {0, 0, 0}, origin, angles;
  if (front >= 0 && front < level.maxclients) VectorCopy(level.clients[front].pers.deathOrigin, preferred);
  // Chosen before the pop: if no point can be used now, the first client keeps its place for the
  // next try.
  gentity_t *spawn = G_SelectSpawnPoint(team, preferred, origin, angles);
  if (!spawn) return;
  int clientNum = G_PopSpawnQueue(queue);
  if (clientNum < 0 || clientNum >= level.maxclients) return;
  gentity_t *ent = &g_entities[clientNum];
  if (!ent->client || ent->client->pers.connected != CON_CONNECTED) return;
  ent->client->sess.spectatorState = SPECTATOR_NOT;
  ClientUserinfoChanged(clientNum, false);
  ClientSpawn(ent, spawn, origin, angles);
}

void G_CountSpawns(void) {
  level.numAlienSpawns = level.numHumanSpawns = 0;
  // Slots below MAX_CLIENTS belong to players, so buildables are looked for from there on.
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    const gentity_t *ent = &g_entities[i];
    if (!ent->inuse || ent->s.eType != ENT_BUILDABLE || ent->health <= 0) continue;
    if (ent->s.modelindex == BLD_EGGPOD) level.numAlienSpawns++;
    else if (ent->s.modelindex == BLD_TELENODE) level.numHumanSpawns++;
  }
}
