// Damage in the form the entity utilities need: health, the bookkeeping of kill
// rewards, and the pain and die callbacks.
#include "g_local.h"

#define HEALTH_FLOOR (-999)
#define REGEN_DELAY 2000  // ms after damage before health regenerates

void G_Damage(gentity_t *targ, gentity_t *inflictor, gentity_t *attacker, const vec3_t dir, const vec3_t point,
              int damage, int dflags, int mod) {
  if (!targ->takedamage || targ->health <= 0) return;
  if (!inflictor) inflictor = &g_entities[ENTITYNUM_WORLD];
  if (!attacker) attacker = &g_entities[ENTITYNUM_WORLD];
  if (targ->client && targ->client->noclip) return;
  if (targ->flags & FL_GODMODE) return;
  if (damage < 1) damage = 1;

  targ->health -= damage;
  targ->lastDamageTime = level.levelTime;
  targ->nextRegenTime = level.levelTime + REGEN_DELAY;
  if (attacker->client && attacker != targ) targ->credits[attacker->s.number] += damage;

  if (targ->health > 0) {
    if (targ->pain) targ->pain(targ, attacker, damage);
    return;
  }
  if (targ->client) targ->flags |= FL_NO_KNOCKBACK;
  if (targ->health < HEALTH_FLOOR) targ->health = HEALTH_FLOOR;
  if (targ->die) targ->die(targ, inflictor, attacker, damage, mod);
  if (!targ->client && targ->inuse) G_FireEntityEvent(targ, attacker, ON_DIE);
}
