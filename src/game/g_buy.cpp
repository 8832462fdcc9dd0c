// Buying and selling, and the room a new body needs.
#include <cmath>

#include "g_local.h"

bool G_RoomForClassChange(gentity_t *ent, int newClass, vec3_t newOrigin) {
  gclient_t *client = ent->client;
  vec3_t fromMins, fromMaxs, toMins, toMaxs;
  BG_ClassBounds(client->ps.stats[STAT_CLASS], fromMins, fromMaxs, nullptr, nullptr, nullptr);
  BG_ClassBounds(newClass, toMins, toMaxs, nullptr, nullptr, nullptr);

  // A wider body may start against a wall: it is tried a little higher, by twice
  // the most it grows sideways, and let down again onto what is below.
  float nudge = 0.0f;
  for (int axis = 0; axis < 2; axis++) {
    nudge = fmaxf(nudge, toMaxs[axis] - fromMaxs[axis]);
    nudge = fmaxf(nudge, fromMins[axis] - toMins[axis]);
  }
  nudge = nudge > 0.0f ? nudge * 2.0f : 0.0f;

  VectorCopy(client->ps.origin, newOrigin);
  newOrigin[2] -= toMins[2] - fromMins[2];
  if (client->noclip) return true;

  vec3_t up, down;
  VectorCopy(newOrigin, up);
  up[2] += nudge;
  trace_t tr;
  trap_Trace(&tr, newOrigin, toMins, toMaxs, up, ent->s.number, MASK_PLAYERSOLID);
  VectorCopy(tr.endpos, down);
  trap_Trace(&tr, down, toMins, toMaxs, newOrigin, ent->s.number, MASK_PLAYERSOLID);
  VectorCopy(tr.endpos, newOrigin);
  trap_Trace(&tr, newOrigin, toMins, toMaxs, newOrigin, ent->s.number, MASK_PLAYERSOLID);
  return !tr.startsolid && tr.fraction >= 1.0f;
}
