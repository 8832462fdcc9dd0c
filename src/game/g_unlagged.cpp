/*
 * Keeps a short history of the players' boxes and swaps old boxes into the world for a trace. The
 * ring's index and frame times live in level, the boxes in each client: unlaggedHist has the
 * stored frames, unlaggedCalc the box worked out for the command at hand, unlaggedBackup the real
 * box while a player is moved. G_UnlaggedCalc has to run before G_UnlaggedRewind, which moves just
 * players with a calculated box, and G_UnlaggedRestore has to follow or they stay in the past.
 */
#include "g_local.h"

// A player's box is in the ring and can be moved back.
static bool G_TakesPart(const gentity_t *ent) {
  return ent->client && ent->r.linked && (ent->r.contents & CONTENTS_BODY) &&
         ent->client->pers.connected == CON_CONNECTED;
}

// The largest distance from a box's origin to its corners.
static float G_BoxRadius(const vec3_t mins, const vec3_t maxs) {
  float a = VectorMagnitude(mins), b = VectorMagnitude(maxs);
  return a > b ? a : b;
}

void G_UnlaggedStore(void) {
  if (!g_unlagged.integer) return;
  int index = level.unlaggedIndex = (level.unlaggedIndex + 1) % MAX_UNLAGGED_TIMES;
  level.unlaggedTimes[index] = level.levelTime;
  for (int i = 0; i < level.maxclients; i++) {
    gentity_t *ent = &g_entities[i];
    unlagged_t *save = &level.clients[i].unlaggedHist[index];
    // Cleared first, because the slot still holds a frame from the ring's previous lap; a player
    // not taking part now must not keep it.
    save->used = false;
    if (!G_TakesPart(ent)) continue;
    VectorCopy(ent->s.pos.trBase, save->origin);
    VectorCopy(ent->r.mins, save->mins);
    VectorCopy(ent->r.maxs, save->maxs);
    save->used = true;
  }
}

void G_UnlaggedClear(gentity_t *ent) {
  for (unlagged_t &entry : ent->client->unlaggedHist) entry.used = false;
}

void G_UnlaggedCalc(int time, gentity_t *shooter) {
  if (!g_unlagged.integer) return;
  for (int i = 0; i < level.maxclients; i++) level.clients[i].unlaggedCalc.used = false;

  int newest = level.unlaggedIndex;
  // A time at or past the newest frame needs no history: with no box calculated, a rewind leaves
  // everybody in place.
  if (level.unlaggedTimes[newest] <= time) return;
  // The older frame is the first not newer than the time, the newer one the next.
  int older = newest, examined;
  // With frames at 1000, 1050 and 1100 and a time of 1070, the walk back stops at 1050; newer is
  // 1100 and the fraction 20 / 50 = 0.4.
  for (examined = 0; examined < MAX_UNLAGGED_TIMES; examined++) {
    older = (newest - examined + MAX_UNLAGGED_TIMES) % MAX_UNLAGGED_TIMES;
    if (level.unlaggedTimes[older] <= time) break;
  }
  int newer = (older + 1) % MAX_UNLAGGED_TIMES;
  int span = level.unlaggedTimes[newer] - level.unlaggedTimes[older];
  float fraction;
  if (examined == MAX_UNLAGGED_TIMES)
    fraction = 0.0f;  // older than the whole ring: its oldest frame
  else if (span < 1)
    fraction = 0.5f;
  else
    fraction = (float)(time - level.unlaggedTimes[older]) / span;

  for (int i = 0; i < level.maxclients; i++) {
    gentity_t *ent = &g_entities[i];
    if (ent == shooter || !G_TakesPart(ent)) continue;
    gclient_t *client = ent->client;
    const unlagged_t *o = &client->unlaggedHist[older], *n = &client->unlaggedHist[newer];
    // Both frames are needed: a path broken by G_UnlaggedClear must not be interpolated across the
    // break.
    if (!o->used || !n->used) continue;
    unlagged_t *calc = &client->unlaggedCalc;
    for (int k = 0; k < 3; k++) {
      calc->origin[k] = o->origin[k] + (n->origin[k] - o->origin[k]) * fraction;
      calc->mins[k] = o->mins[k] + (n->mins[k] - o->mins[k]) * fraction;
      calc->maxs[k] = o->maxs[k] + (n->maxs[k] - o->maxs[k]) * fraction;
    }
    calc->used = true;
  }
}

void G_UnlaggedRewind(gentity_t *shooter, const vec3_t muzzle, float range) {
  if (!g_unlagged.integer || !shooter->client || !shooter->client->pers.useUnlagged) return;
  for (int i = 0; i < level.maxclients; i++) {
    gentity_t *ent = &g_entities[i];
    if (!ent->client) continue;
    unlagged_t *calc = &ent->client->unlaggedCalc, *backup = &ent->client->unlaggedBackup;
    // A second rewind over a player already moved would save the old box as the real one, and the
    // restore would then leave the player there.
    if (!calc->used || backup->used || !G_TakesPart(ent)) continue;
    if (VectorCompare(calc->origin, ent->r.currentOrigin)) continue;
    // The radius makes this a test against a sphere around the whole box, so a player whose edge
    // alone is in range is still moved.
    if (muzzle && PointDistance(muzzle, calc->origin) > range + G_BoxRadius(calc->mins, calc->maxs)) continue;

    VectorCopy(ent->r.mins, backup->mins);
    VectorCopy(ent->r.maxs, backup->maxs);
    VectorCopy(ent->r.currentOrigin, backup->origin);
    backup->used = true;
    VectorCopy(calc->mins, ent->r.mins);
    VectorCopy(calc->maxs, ent->r.maxs);
    VectorCopy(calc->origin, ent->r.currentOrigin);
    trap_LinkEntity(ent);
  }
}

void G_UnlaggedRestore(void) {
  if (!g_unlagged.integer) return;
  for (int i = 0; i < level.maxclients; i++) {
    gentity_t *ent = &g_entities[i];
    if (!ent->client) continue;
    unlagged_t *backup = &ent->client->unlaggedBackup;
    if (!backup->used) continue;
    VectorCopy(backup->mins, ent->r.mins);
    VectorCopy(backup->maxs, ent->r.maxs);
    VectorCopy(backup->origin, ent->r.currentOrigin);
    backup->used = false;
    trap_LinkEntity(ent);
  }
}

void G_UnlaggedDetectCollisions(gentity_t *ent) {
  gclient_t *client = ent->client;
  if (!g_unlagged.integer || !client->pers.useUnlagged) return;
  if (VectorCompare(client->oldOrigin, client->ps.origin)) return;

  // The mover's own box reaches as far as its path plus its radius; the rewind adds
  // the other's.
  float range = PointDistance(client->oldOrigin, client->ps.origin) + G_BoxRadius(ent->r.mins, ent->r.maxs);
  G_UnlaggedRewind(ent, client->oldOrigin, range);
  trace_t tr;
  trap_Trace(&tr, client->oldOrigin, ent->r.mins, ent->r.maxs, client->ps.origin, ent->s.number, MASK_PLAYERSOLID);
  // Without its calculated box this player stays at its real place in later rewinds, until the
  // next G_UnlaggedCalc.
  if (tr.entityNum >= 0 && tr.entityNum < MAX_CLIENTS) g_clients[tr.entityNum].unlaggedCalc.used = false;
  G_UnlaggedRestore();
}
