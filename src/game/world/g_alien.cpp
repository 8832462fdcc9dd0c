// What each alien buildable does beyond the life every building shares: the
// eggpod guards its spawn point, the overmind attacks and warns its team, the
// barricade shrinks under passing aliens, the acid tube sprays nearby humans, the
// trapper leads its target with a lock blob, the booster boosts touching aliens
// and the hive releases homing missiles.
#include <cmath>

#include "g_local.h"
#include "admin/g_admin.h"

// Gives the alien building types their own behaviour, run from think, touch, pain and die
// callbacks. The barricade, acid tube, trapper and hive begin a think with G_AlienBuildableThink,
// which refreshes powered, sets the next think and checks the creep; the last three then attack
// only while spawned and powered. The egg and the overmind set their own next think instead. A
// shot goes from a target check to enemy and turretAim, then to G_FirePrimaryMode. Timer fields
// are shared between types, so timestamp and powerLossTime mean different things depending on the
// building.
#define SPAWN_BLOCK_DAMAGE 10000
#define OVERMIND_SPAWNS_PERIOD 30000
#define OVERMIND_DYING_HEALTH 75
#define OVERMIND_DYING_PERIOD 5000
#define OVERMIND_ATTACK_PERIOD 10000
#define BARRICADE_SHRINK_SCALE 0.25f
#define BARRICADE_REGROW_DELAY 500
#define BARRICADE_TOUCH_DROP 18.0f  // how far below its top an alien's feet may be
#define BARRICADE_REGROW_MASK (CONTENTS_SOLID | CONTENTS_PLAYERCLIP | CONTENTS_BODY)
#define BANIM_SHRUNK 14  // the barricade's standing animation while shrunk
#define ACIDTUBE_RANGE 300.0f
#define ACIDTUBE_DAMAGE 8
#define ACIDTUBE_REPEAT 300
#define ACIDTUBE_SPRAY_PERIOD 2000
#define TRAPPER_MIN_DOT 0.85f
#define TRAPPER_SEARCH_STEP 10  // ms: the bisection of the flight time stops this close
#define LOCKBLOB_SPEED 500.0f
#define LOCKBLOB_LEAD 0.05f  // s the blob is taken to have flown already
#define HIVE_SENSE_RANGE 500.0f
#define HIVE_MISSILE_LIFE 3000

static const buildableAttr_t *Attrs(const gentity_t *ent) { return BG_BuildableAttrs(ent->s.modelindex); }
static bool Alive(const gentity_t *ent) { return ent->health > 0; }
static bool NoTarget(const gentity_t *ent) { return (ent->flags & FL_NOTARGET) != 0; }

// Turns the name log entry of the builder back into a player entity. The result is null when there
// is no builder, when the slot is outside 0..maxclients-1, or when the client in that slot is not
// fully connected, so callers must accept null.
gentity_t *G_BuilderEntity(const gentity_t *buildable) {
  const namelogEntry_t *builder = buildable->builtBy;
  if (!builder || builder->slot < 0 || builder->slot >= level.maxclients) return nullptr;
  gentity_t *ent = &g_entities[builder->slot];
  return ent->client && ent->client->pers.connected == CON_CONNECTED ? ent : nullptr;
}

void G_AlienBuildablePain(gentity_t *self, gentity_t *attacker, int damage) {
  if (Alive(self)) G_PlayBuildableAnimation(self, BANIM_PAIN, false);
}

// ---- Eggpod ----

bool G_GuardSpawnPoint(gentity_t *self, int team, int damage, bool creditBuilder) {
  // An unfinished or unsupported spawn point is not checked at all, and true lets its think go on.
  if (!self->spawned || self->s.groundEntityNum == ENTITYNUM_NONE) return true;
  gentity_t *blocker =
      G_SpawnPointBlocker(self->s.number, self->r.currentOrigin, self->s.origin2, self->s.modelindex, nullptr);
  if (!blocker) {
    self->spawnBlockTime = 0;
    return true;
  }
  // A building in the way takes the damage itself, credited to its builder if the caller asks for
  // that and the builder is still connected.
  if (blocker->s.eType == ENT_BUILDABLE) {
    G_Damage(blocker, nullptr, creditBuilder ? G_BuilderEntity(blocker) : nullptr, nullptr, nullptr, damage, 0,
             MOD_SUICIDE);
    G_PlayBuildableAnimation(self, BANIM_SPAWN, true);
  } else if (blocker->s.number == ENTITYNUM_WORLD || blocker->s.eType == ENT_MOVER) {
    // The world and movers cannot be cleared away, so the spawn point takes the damage instead.
    // False tells the caller to stop its think here.
    G_Damage(self, nullptr, nullptr, nullptr, nullptr, damage, 0, MOD_SUICIDE);
    return false;
  } else if (G_IsPlayerOfTeam(blocker, team) && g_antiSpawnBlock.integer) {
    G_SpawnBlockPunish(blocker, self);
  }
  if (blocker->s.eType == ENT_CORPSE) G_FreeEntity(blocker);
  return true;
}

// The early return matters: when the guard kills the egg, G_AlienBuildableDie has already set
// nextthink for the explosion, and the last line would overwrite it with a full think period.
void G_EggThink(gentity_t *self) {
  if (!G_GuardSpawnPoint(self, TEAM_ALIENS, SPAWN_BLOCK_DAMAGE, true)) return;
  G_CreepSlow(self);
  self->nextthink = level.levelTime + Attrs(self)->thinkPeriod;
}

// ---- Overmind ----

static void OvermindSpawnsWarning(void) {
  // overmindNoSpawnsWarned is a latch that silences the warning. A living spawn point reopens it,
  // so losing the last one again later gives a new warning.
  if (level.numAlienSpawns > 0) level.overmindNoSpawnsWarned = false;
  if (level.intermissionTime) {
    level.overmindNoSpawnsWarned = true;
    return;
  }
  if (level.overmindNoSpawnsWarned || level.numAlienSpawns > 0) return;
  gentity_t *self = G_ActiveOvermind();
  // G_OvermindThink keeps pushing this timer ahead while the overmind is unfinished, so the first
  // warning comes no sooner than 30 s after it wakes. If the spawns are lost later than that, the
  // warning is immediate.
  if (!self || level.levelTime < self->overmindSpawnsTimer) return;
  self->overmindSpawnsTimer = level.levelTime + OVERMIND_SPAWNS_PERIOD;
  G_BroadcastEvent(EV_OVERMIND_SPAWNS, 0);
  // While a builder lives the warning repeats, until sudden death.
  for (int i = 0; i < level.numConnectedClients; i++) {
    gentity_t *ent = &g_entities[level.sortedClients[i]];
    if (!ent->client || !Alive(ent)) continue;
    int playerClass = ent->client->ps.stats[STAT_CLASS];
    if (playerClass == CLS_BUILDER || playerClass == CLS_BUILDERUPG) {
      level.overmindNoSpawnsWarned = G_TimeUntilSuddenDeath() <= 0;
      return;
    }
  }
  // No living builder was found, so the warning just sent is the last until a spawn point exists
  // again.
  level.overmindNoSpawnsWarned = true;
}

void G_OvermindThink(gentity_t *self) {
  if (!self->spawned || !Alive(self)) {
    self->overmindSpawnsTimer = level.levelTime + OVERMIND_SPAWNS_PERIOD;
  } else {
    if (G_SelectiveRadiusDamage(self->s.pos.trBase, self, (float)self->splashDamage, (float)self->splashRadius, self,
                                MOD_OVERMIND, TEAM_ALIENS)) {
      self->timestamp = level.levelTime;
      G_PlayBuildableAnimation(self, BANIM_ATTACK, false);
    }
    OvermindSpawnsWarning();
    if (self->health < OVERMIND_DYING_HEALTH && level.levelTime >= self->overmindDyingTimer) {
      self->overmindDyingTimer = level.levelTime + OVERMIND_DYING_PERIOD;
      G_BroadcastEvent(EV_OVERMIND_DYING, 0);
    }
    // The test compares health with that of the previous think, so a loss already made up by
    // regeneration goes unnoticed. A loss during the 10 s wait is still stored in lastHealth, and
    // is therefore not announced afterwards.
    if (self->health < self->lastHealth && level.levelTime >= self->overmindAttackTimer) {
      self->overmindAttackTimer = level.levelTime + OVERMIND_ATTACK_PERIOD;
      G_BroadcastEvent(EV_OVERMIND_ATTACK, 0);
    }
    self->lastHealth = self->health;
  }
  G_CreepSlow(self);
  self->nextthink = level.levelTime + Attrs(self)->thinkPeriod;
}

// ---- Barricade ----

static void ShrinkBox(gentity_t *self) { self->r.maxs[2] = truncf(self->r.maxs[2] * BARRICADE_SHRINK_SCALE); }

// Asks for the low or the full box; shrunkTime is 0 at full height and otherwise holds the time of
// the last shrink request. An unfinished or dead barricade is forced low whatever the caller asks.
// Growing back is refused until 500 ms have passed since the last request, and again if something
// occupies the space.
void G_BarricadeShrink(gentity_t *self, bool shrink) {
  bool standing = self->spawned && Alive(self);
  if (!standing) shrink = true;
  if (!shrink && (!self->shrunkTime || level.levelTime < self->shrunkTime + BARRICADE_REGROW_DELAY)) return;
  if (shrink && self->shrunkTime) {
    // Already shrunk: only the time of the last request moves.
    self->shrunkTime = level.levelTime;
    // A barricade that shrank during construction got no shrink animation, because it was not
    // standing then. The first request after completion catches up here.
    if (standing && self->s.torsoAnim != BANIM_SHRUNK) {
      self->s.torsoAnim = BANIM_SHRUNK;
      G_PlayBuildableAnimation(self, BANIM_ATTACK, true);
    }
    return;
  }

  // The full box is restored before any scaling. Otherwise a failed attempt to regrow would shrink
  // the box a second time: a height of 35 becomes 8, and 8 would become 2.
  BG_BuildableBounds(self->s.modelindex, self->r.mins, self->r.maxs);
  if (shrink) {
    ShrinkBox(self);
    self->shrunkTime = level.levelTime;
    if (standing) {
      G_PlayBuildableAnimation(self, BANIM_ATTACK, true);
      self->s.torsoAnim = BANIM_SHRUNK;
    }
  } else {
    trace_t tr;
    // Start and end are the same point, so the trace just tests whether the full box is free. The
    // mask includes bodies, which keeps the barricade from growing into a player standing over it.
    trap_Trace(&tr, self->r.currentOrigin, self->r.mins, self->r.maxs, self->r.currentOrigin, self->s.number,
               BARRICADE_REGROW_MASK);
    if (tr.startsolid || tr.fraction < 1.0f) {
      // shrunkTime keeps its old value here, so the next think may try again without another 500
      // ms wait.
      ShrinkBox(self);
    } else {
      self->shrunkTime = 0;
      // The force and toggle bits are stripped so that the bare animation number can be compared.
      int playing = self->s.legsAnim & ~(ANIM_FORCEBIT | ANIM_TOGGLEBIT);
      if (standing && playing != BANIM_CONSTRUCT && playing != BANIM_IDLE1) {
        self->s.torsoAnim = Attrs(self)->idleAnimation;
        G_PlayBuildableAnimation(self, BANIM_REGROW, true);
      }
    }
  }
  if (self->spawned) trap_LinkEntity(self);
}

// The shared think must come first because it refreshes powered. Without an active overmind the
// barricade is held low; with one, each think asks it to grow back.
void G_BarricadeThink(gentity_t *self) {
  G_AlienBuildableThink(self);
  G_BarricadeShrink(self, !self->powered);
}

void G_BarricadeTouch(gentity_t *self, gentity_t *other, trace_t *trace) {
  if (!G_IsPlayerOfTeam(other, TEAM_ALIENS)) return;
  int feet = G_TruncateToInt(other->r.currentOrigin[2] + other->r.mins[2]);
  // The height comes from the current box. With the origin at z 100 and maxs[2] at 35 the limit is
  // 100 - 18 + 8 = 90; once shrunk to 8 it is 100 - 18 + 2 = 84. An alien still on top thus keeps
  // renewing the shrink.
  int top =
      G_TruncateToInt((self->r.currentOrigin[2] - BARRICADE_TOUCH_DROP) + truncf(self->r.maxs[2] * BARRICADE_SHRINK_SCALE));
  if (feet >= top) G_BarricadeShrink(self, true);
}

void G_BarricadePain(gentity_t *self, gentity_t *attacker, int damage) {
  if (Alive(self)) G_PlayBuildableAnimation(self, self->shrunkTime ? BANIM_PAIN_SHRUNK : BANIM_PAIN, false);
}

// The shared death goes first and starts the destroy animation. The shrink then finds the
// barricade dead and lowers its box without playing another animation over that one.
void G_BarricadeDie(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod) {
  G_AlienBuildableDie(self, inflictor, attacker, damage, mod);
  G_BarricadeShrink(self, true);
}

// ---- Acid tube ----

void G_AcidTubeThink(gentity_t *self) {
  G_AlienBuildableThink(self);
  if (!self->spawned || !Alive(self) || !self->powered) return;
  int list[MAX_GENTITIES];
  int count = G_EntitiesInCube(self->r.currentOrigin, ACIDTUBE_RANGE, list);
  for (int i = 0; i < count; i++) {
    gentity_t *ent = &g_entities[list[i]];
    // One visible human is enough: the radius damage below covers the area, so the loop ends after
    // the first match and nobody is hit once per human found.
    if (NoTarget(ent) || !G_IsPlayerOfTeam(ent, TEAM_HUMANS) || !G_EntityVisible(self, ent, CONTENTS_SOLID)) continue;
    // The damage repeats every 300 ms but the animation and event at most every 2000 ms. With
    // exact steps they come at 0 and then at 2100, the first step past the limit.
    if (level.levelTime >= self->timestamp + ACIDTUBE_SPRAY_PERIOD) {
      self->timestamp = level.levelTime;
      G_PlayBuildableAnimation(self, BANIM_ATTACK, false);
      G_AddEvent(self, EV_ALIEN_ACIDTUBE, Zu_DirectionToByte(self->s.origin2));
    }
    G_SelectiveRadiusDamage(self->s.pos.trBase, self, (float)ACIDTUBE_DAMAGE, ACIDTUBE_RANGE, self, MOD_ATUBE,
                            TEAM_ALIENS);
    // Replaces the think period set by G_AlienBuildableThink, which still applies when no target
    // was found.
    self->nextthink = level.levelTime + ACIDTUBE_REPEAT;
    return;
  }
}

// ---- Trapper ----

bool G_TrapperCheckTarget(gentity_t *self, gentity_t *target, int range) {
  // The tests run from cheap to costly with the trace last, and this one must stay first because
  // the following lines read target->client.
  if (!target || !target->inuse || target == self || !target->client) return false;
  if (target->client->ps.stats[STAT_TEAM] == TEAM_ALIENS) return false;
  if (target->client->sess.spectatorState != SPECTATOR_NOT || NoTarget(target) || !Alive(target)) return false;
  if (target->client->ps.stats[STAT_STATE] & SS_BLOBLOCKED) return false;
  if (PointDistance(target->r.currentOrigin, self->r.currentOrigin) > (float)range) return false;
  vec3_t dir;
  VectorSubtract(target->r.currentOrigin, self->r.currentOrigin, dir);
  NormalizeVectorInPlace(dir);
  // Both vectors are unit length, so 0.85 admits targets within about 32 degrees of the direction
  // the trapper faces.
  if (DotProduct(dir, self->s.origin2) < TRAPPER_MIN_DOT) return false;
  trace_t tr;
  trap_Trace(&tr, self->s.pos.trBase, nullptr, nullptr, target->s.pos.trBase, self->s.number, MASK_SHOT);
  // Only solid contents spoil the shot; another player in the line of fire does not.
  return !(tr.contents & CONTENTS_SOLID);
}

void G_TrapperFindEnemy(gentity_t *self, int range) {
  // The draw gives 0..63 (32767 / 512 = 63). Starting at a random slot and wrapping around keeps
  // low client numbers from being preferred.
  int start = (g_worldRandom() & 0x7FFF) / 512;
  for (int i = 0; i < MAX_CLIENTS; i++) {
    gentity_t *target = &g_entities[(start + i) % MAX_CLIENTS];
    if (G_TrapperCheckTarget(self, target, range)) {
      self->enemy = target;
      return;
    }
  }
  self->enemy = nullptr;
}

// Where the target will be after t ms, from its motion as the level tracks it.
static void PredictedPoint(const gentity_t *target, float t, vec3_t point) {
  float s = t * 0.001f;
  VectorMA(target->s.pos.trBase, s, target->s.pos.trDelta, point);
  VectorMA(point, 0.5f * s * s, target->acceleration, point);
  VectorMA(point, s * s * s / 3.0f, target->jerk, point);
}

// Needs a non-null enemy with a client, which G_TrapperThink ensures. It searches for the moment
// when the blob's distance flown equals the target's predicted distance, and aims at that point.
void G_TrapperFire(gentity_t *self, int period) {
  gentity_t *target = self->enemy;
  float range = (float)Attrs(self)->attackRange;
  // The speed only widens the search window. With a range of 400 and a speed of 1 the upper end is
  // (400 + 200000) / 250000 * 1000 = 801.6 ms, which seven halvings bring under the 10 ms step.
  float speed = BG_ClassAttrs(target->client->ps.stats[STAT_CLASS])->speed;
  // The flight time at which the blob and the target meet, by bisection.
  float low = 0.0f, high = (speed * range + range * LOCKBLOB_SPEED) / 250000.0f * 1000.0f;
  vec3_t point;
  do {
    float t = 0.5f * (low + high);
    PredictedPoint(target, t, point);
    float distance = PointDistance(point, self->s.pos.trBase);
    // At t = 400 ms the blob counts as having flown (0.4 + 0.05) * 500 = 225 units. A target
    // farther away needs a later meeting, a nearer one an earlier one.
    float flown = (t * 0.001f + LOCKBLOB_LEAD) * LOCKBLOB_SPEED;
    if (distance > flown)
      low = t;
    else if (distance < flown)
      high = t;
    else
      break;
  } while (high - low > TRAPPER_SEARCH_STEP);
  vec3_t dir;
  VectorSubtract(point, self->s.pos.trBase, dir);
  NormalizeVectorInPlace(dir);
  Zu_VectorToAngles(dir, self->turretAim);
  G_FirePrimaryMode(self);
  G_PlayBuildableAnimation(self, BANIM_ATTACK, false);
  // For a trapper powerLossTime holds the time of the next permitted shot.
  self->powerLossTime = level.levelTime + period;
}

void G_TrapperThink(gentity_t *self) {
  int range = Attrs(self)->attackRange, period = Attrs(self)->attackSpeed;
  G_AlienBuildableThink(self);
  // If the creep check inside the shared think killed the trapper, Dying has cleared powered, so
  // this test also stops a dead one from firing.
  if (!self->spawned || !self->powered) return;
  // A target that still qualifies is kept; the search runs only when it no longer does.
  if (!G_TrapperCheckTarget(self, self->enemy, range)) G_TrapperFindEnemy(self, range);
  if (self->enemy && level.levelTime >= self->powerLossTime) G_TrapperFire(self, period);
}

// ---- Booster ----

void G_BoosterTouch(gentity_t *self, gentity_t *other, trace_t *trace) {
  if (!self->spawned || !self->powered || !Alive(self)) return;
  if (!G_IsPlayerOfTeam(other, TEAM_ALIENS) || NoTarget(other)) return;
  other->client->ps.stats[STAT_STATE] |= SS_BOOSTED | SS_BOOSTEDNEW;
  // Each touch restarts the time, so the boost is dated from the last contact.
  other->client->boostedTime = level.levelTime;
}

// ---- Hive ----

bool G_HiveFireAt(gentity_t *self, gentity_t *target) {
  // Accepts null, which G_HivePain may pass when the damage had no attacker. False means that
  // nothing was fired and no state changed.
  if (!target || !Alive(target) || !G_IsPlayerOfTeam(target, TEAM_HUMANS) || NoTarget(target)) return false;
  vec3_t muzzle;
  VectorMA(self->s.pos.trBase, self->r.maxs[2], self->s.origin2, muzzle);
  // The search in G_HiveThink uses a cube, whose corners lie about 866 units out for a half size
  // of 500. This check trims it to a sphere around the muzzle.
  if (PointDistance(target->r.currentOrigin, muzzle) > HIVE_SENSE_RANGE) return false;
  trace_t tr;
  trap_Trace(&tr, muzzle, nullptr, nullptr, target->s.pos.trBase, self->s.number, MASK_SHOT);
  if (tr.entityNum != target->s.number && tr.entityNum != ENTITYNUM_NONE) return false;
  // active blocks further shots until G_HiveThink sees that timestamp, 3000 ms ahead, has passed.
  self->active = true;
  self->enemy = target;
  self->timestamp = level.levelTime + HIVE_MISSILE_LIFE;
  vec3_t dir;
  VectorSubtract(target->r.currentOrigin, self->r.currentOrigin, dir);
  NormalizeVectorInPlace(dir);
  Zu_VectorToAngles(dir, self->turretAim);
  G_FirePrimaryMode(self);
  G_PlayBuildableAnimation(self, BANIM_ATTACK, false);
  return true;
}

void G_HiveThink(gentity_t *self) {
  G_AlienBuildableThink(self);
  if (level.levelTime >= self->timestamp) self->active = false;
  if (!self->spawned || !self->powered || self->active) return;
  int list[MAX_GENTITIES];
  int count = G_EntitiesInCube(self->r.currentOrigin, HIVE_SENSE_RANGE, list);
  // An empty list must leave before the modulo by count below.
  if (count <= 0) return;
  int start = G_RandomStart(count);
  for (int i = 0; i < count; i++)
    if (G_HiveFireAt(self, &g_entities[list[(start + i) % count]])) return;
}

void G_HivePain(gentity_t *self, gentity_t *attacker, int damage) {
  // A hit hive answers its attacker at once instead of waiting for its next think, under the same
  // target rules.
  if (self->spawned && self->powered && !self->active) G_HiveFireAt(self, attacker);
  G_PlayBuildableAnimation(self, BANIM_PAIN, false);
}
