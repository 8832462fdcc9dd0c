// Positions of the map that other code looks up: where players spawn, what
// teleporters, pushers and cameras aim at, and the named locations players are
// told they are at.
#include "g_local.h"

#define MAX_LOCATION_COLOR 7

void SP_pos_player_spawn(gentity_t *ent) {
  int value;
  G_SpawnInt("nobots", "0", &value);
  if (value) ent->flags |= FL_NO_BOTS;
  G_SpawnInt("nohumans", "0", &value);
  if (value) ent->flags |= FL_NO_HUMANS;
}

void SP_pos_target(gentity_t *ent) { G_SetOrigin(ent, ent->s.origin); }

void SP_pos_location(gentity_t *ent) {
  ent->s.eType = ENT_LOCATION;
  ent->r.svFlags = SVF_BROADCAST;
  trap_LinkEntity(ent);
  const char *text = ent->message;
  int color;
  if (G_SpawnInt("count", "0", &color)) {
    color = color < 0 ? 0 : color > MAX_LOCATION_COLOR ? MAX_LOCATION_COLOR : color;
    text = va("%c%c%s^7", COLOR_ESCAPE, '0' + color, ent->message ? ent->message : "");
  }
  ent->s.generic1 = G_LocationIndex(text);
  ent->chainNext = level.locationHead;
  level.locationHead = ent;
  G_SetOrigin(ent, ent->s.origin);
}
