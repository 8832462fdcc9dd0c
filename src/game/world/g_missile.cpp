// Missiles: the nine kinds of projectile, their launch, their advance along the
// trajectory every frame, what they do to what they hit, bounces, explosions, the
// hive's homing swarm, and the loss of power of some kinds with age.
#include <cmath>
#include <cstring>

#include "g_local.h"

// Fires, flies and ends projectiles, each an entity that Launch fills from a missileKind_t row.
// AdvanceMissile evaluates the trajectory, traces from the last position to the new one and hands
// a hit to G_MissileImpact, which bounces the missile, lets it wait or turns it into a carrier for
// its event. The think function runs last and ends the flight by time or steers the swarm. The
// path is kept in s.pos and the last traced place in r.currentOrigin, so a change of course has to
// restart the trajectory from that place. Damage is scaled by age, counted from buildTime.
#define MISSILE_PRESTEP_TIME 50  // a missile starts as if launched this many ms ago
#define HALF_BOUNCE_SCALE 0.65f
#define BOUNCE_REST_NORMAL 0.2f
#define BOUNCE_REST_SPEED 40.0f
#define HIVE_MISSILE_SPEED 320
#define HIVE_MISSILE_LIFE 3000
#define HIVE_MISSILE_TURN 500
#define HIVE_MISSILE_HIT_DELAY 100
#define HIVE_MISSILE_END_DELAY 50
#define FLAME_FULL_POWER_TIME 750  // the fade curve's end
#define FLAME_HALF_POWER_TIME 150  // the fade curve's full-power moment

// ---- Power ----

float G_MissileTimePowerReduce(int fullPowerTime, const gentity_t *missile, int halfLife, int mode) {
  // A half life below 1 switches the fading off, and this also keeps the divisions by half further
  // down away from zero.
  if (halfLife < 1) return 1.0f;
  // Negative until the missile is older than the half life.
  float d = (float)(level.levelTime - missile->buildTime - halfLife);
  float half = (float)halfLife;
  if (mode == POWER_HALF_LIFE) {
    float e = d + (float)fullPowerTime;
    // At e = 4 * half the factor is 1 / sqrt(4) = 0.5. At the border of 1.25 * half this branch
    // and the cosine below both give about 0.89, so the power does not jump.
    if (e > 1.25f * half) return 1.0f / sqrtf(e / half);
    if (e >= 0.0f) return cosf((e / half) * (e / half) / 3.375f);
    return 1.0f;
  }
  // A quarter of a cosine wave: past its end (where the wave would rise again) the
  // missile has no power left.
  float phase = d / (float)(fullPowerTime - halfLife + 1);
  // With the flame's 750 and 150 the divisor is 601: at age 150 the factor is 1, at age 450 the
  // phase is about 0.5 and the factor 0.71, and from age 751 on it is 0. Before age 150 the phase
  // is negative and the factor a little below 1.
  if (phase >= 1.0f) return 0.0f;
  float factor = cosf(phase * (float)M_PI / 2.0f);
  return factor < 0.0f ? 0.0f : factor;
}

// The kind is recognised by the classname that Launch copied from its row, so renaming a row
// changes its fading. Kinds not named here keep full power at every age.
float G_MissilePowerFactor(const gentity_t *missile) {
  const char *kind = missile->classname ? missile->classname : "";
  if (!strcmp(kind, "lcannon"))
    return G_MissileTimePowerReduce(g_luciFullPowerTime.integer, missile, g_luciHalfLifeTime.integer, POWER_HALF_LIFE);
  if (!strcmp(kind, "pulse"))
    return G_MissileTimePowerReduce(g_pulseFullPowerTime.integer, missile, g_pulseHalfLifeTime.integer,
                                    POWER_HALF_LIFE);
  if (!strcmp(kind, "flame") && g_flameFadeout.integer)
    return G_MissileTimePowerReduce(FLAME_FULL_POWER_TIME, missile, FLAME_HALF_POWER_TIME, POWER_FADE);
  return 1.0f;
}

// ---- Explosion and impact ----

void G_ExplodeMissile(gentity_t *ent) {
  vec3_t origin;
  // The explosion happens where the trajectory puts the missile now, cut to whole units, rather
  // than at the last traced position.
  BG_EvaluateTrajectory(&ent->s.pos, level.levelTime, origin);
  for (int i = 0; i < 3; i++) origin[i] = truncf(origin[i]);
  G_SetOrigin(ent, origin);
  ent->s.eType = ENT_GENERAL;
  // The lock blob and the flame end without an impact event, but still pass through the rest of
  // the function.
  if (ent->s.weapon != WPN_LOCKBLOB && ent->s.weapon != WPN_FLAMER) {
    const vec3_t up = {0.0f, 0.0f, 1.0f};
    G_AddEvent(ent, EV_MISSILE_MISS, Zu_DirectionToByte(up));
  }
  // The entity has to outlive this call to carry its event, so it is marked for removal instead of
  // being freed here.
  ent->freeAfterEvent = true;
  if (ent->splashDamage)
    G_RadiusDamage(ent->r.currentOrigin, ent->parent, (float)ent->splashDamage * G_MissilePowerFactor(ent),
                   (float)ent->splashRadius, ent, ent->splashMethodOfDeath);
  trap_LinkEntity(ent);
}

void G_BounceMissile(gentity_t *ent, trace_t *trace) {
  // With frames at 1000 and 1050 and a fraction of 0.4 the hit was at 1020. Under gravity the
  // speed changes within the frame, so the velocity is taken at that moment.
  int hitTime = level.previousTime + (int)((float)(level.levelTime - level.previousTime) * trace->fraction);
  vec3_t velocity;
  BG_EvaluateTrajectoryDelta(&ent->s.pos, hitTime, velocity);
  float dot = DotProduct(velocity, trace->plane.normal);
  // Mirrors the velocity at the surface: (100, 0, -200) on a floor with normal (0, 0, 1) has dot
  // -200 and becomes (100, 0, 200).
  VectorMA(velocity, -2.0f * dot, trace->plane.normal, ent->s.pos.trDelta);
  if (ent->s.eFlags & EF_BOUNCE_HALF) {
    VectorScale(ent->s.pos.trDelta, HALF_BOUNCE_SCALE, ent->s.pos.trDelta);
    // A slow missile comes to rest only where the surface faces upwards enough; on a wall it keeps
    // its reduced speed and falls on.
    if (trace->plane.normal[2] > BOUNCE_REST_NORMAL && VectorMagnitude(ent->s.pos.trDelta) < BOUNCE_REST_SPEED) {
      G_SetOrigin(ent, trace->endpos);
      return;
    }
  }
  // One unit away from the surface, so the next trace does not begin inside it.
  VectorAdd(ent->r.currentOrigin, trace->plane.normal, ent->r.currentOrigin);
  VectorCopy(ent->r.currentOrigin, ent->s.pos.trBase);
  // The new velocity counts from here and now. With the old time or base the missile would jump
  // along its new direction.
  ent->s.pos.trTime = level.levelTime;
}

static bool IsHumanPlayer(const gentity_t *ent) { return G_IsPlayerOfTeam(ent, TEAM_HUMANS); }

// A blob's hold on a human: the state bit, its time and the view it is held at.
static void HoldPlayer(gentity_t *victim, int bit, int *time) {
  playerState_t *ps = &victim->client->ps;
  ps->stats[STAT_STATE] |= bit;
  *time = level.levelTime;
  vec3_t view;
  AnglesToVectors(ps->viewangles, view, nullptr, nullptr);
  // The view direction is packed into one byte to fit a stat.
  ps->stats[STAT_VIEWLOCK] = Zu_DirectionToByte(view);
}

static void DirectHit(gentity_t *ent, gentity_t *other, gentity_t *attacker) {
  // A kind with zero damage, such as the lock blob, stops here and makes no damage call.
  if (!other->takedamage || !ent->damage) return;
  vec3_t dir;
  BG_EvaluateTrajectoryDelta(&ent->s.pos, level.levelTime, dir);
  // A missile without speed has no direction to push in, so straight up is used.
  if (NormalizeVectorInPlace(dir) == 0.0f) VectorSet(dir, 0.0f, 0.0f, 1.0f);
  G_Damage(other, ent, attacker, dir, ent->r.currentOrigin, (int)((float)ent->damage * G_MissilePowerFactor(ent)),
           DAMAGE_NO_LOCDAMAGE, ent->methodOfDeath);
}

void G_MissileImpact(gentity_t *ent, trace_t *trace) {
  gentity_t *other = &g_entities[trace->entityNum];
  // Looked up before the hive branch below overwrites ownerNum with the thing that was struck.
  gentity_t *attacker = &g_entities[ent->r.ownerNum];
  const char *kind = ent->classname ? ent->classname : "";

  // A grenade bounces off bodies as well. The other bouncing kinds do so only from things that
  // take no damage, and otherwise go on to the impact.
  if (!strcmp(kind, "grenade") || ((ent->s.eFlags & (EF_BOUNCE | EF_BOUNCE_HALF)) && !other->takedamage)) {
    G_BounceMissile(ent, trace);
    if (!(ent->s.eFlags & EF_NO_BOUNCE_SOUND)) G_AddEvent(ent, EV_GRENADE_BOUNCE, 0);
    return;
  }

  // Holding the player does not end the impact; the blob goes on to the direct hit and its event
  // below.
  if (!strcmp(kind, "lockblob") && IsHumanPlayer(other)) HoldPlayer(other, SS_BLOBLOCKED, &other->client->lastLockTime);
  if (!strcmp(kind, "slowblob") && IsHumanPlayer(other)) HoldPlayer(other, SS_SLOWLOCKED, &other->client->lastSlowTime);

  if (!strcmp(kind, "hive")) {
    // A swarm missile that meets a hive building is removed without an explosion, and its parent
    // is marked inactive again.
    if (other->s.eType == ENT_BUILDABLE && other->s.modelindex == BLD_HIVE) {
      if (ent->parent)
        ent->parent->active = false;
      else
        G_Printf("^3Warning: ^7hive entity has no parent in G_MissileImpact\n");
      G_FreeEntity(ent);
      return;
    }
    // AdvanceMissile passes ownerNum to its traces as the entity to ignore. With the struck entity
    // there, the missile does not hit it again in the 100 ms before it explodes.
    ent->r.ownerNum = other->s.number;
    ent->think = G_ExplodeMissile;
    ent->nextthink = level.levelTime + HIVE_MISSILE_HIT_DELAY;
    // Other targets take no direct damage from the swarm, though the missile still ends on them.
    if (IsHumanPlayer(other)) DirectHit(ent, other, attacker);
    return;
  }

  DirectHit(ent, other, attacker);

  if (other->takedamage && (other->client || other->s.eType == ENT_BUILDABLE)) {
    G_AddEvent(ent, EV_MISSILE_HIT, Zu_DirectionToByte(trace->plane.normal));
    ent->s.otherEntityNum = other->s.number;
  } else {
    G_AddEvent(ent, (trace->surfaceFlags & SURF_METALSTEPS) ? EV_MISSILE_MISS_METAL : EV_MISSILE_MISS,
               Zu_DirectionToByte(trace->plane.normal));
  }

  // No longer an ENT_MISSILE, by which AdvanceMissile sees that the flight is over. The entity
  // remains until its event has been sent.
  ent->freeAfterEvent = true;
  ent->s.eType = ENT_GENERAL;
  // The hit point is rounded towards the start of the flight, which trBase still holds.
  // G_SetOrigin on the next line replaces that base, so the order matters.
  G_SnapVectorTowards(trace->endpos, ent->s.pos.trBase);
  G_SetOrigin(ent, trace->endpos);
  if (ent->splashDamage)
    G_RadiusDamage(trace->endpos, ent->parent, (float)ent->splashDamage * G_MissilePowerFactor(ent),
                   (float)ent->splashRadius, other, ent->splashMethodOfDeath);
  trap_LinkEntity(ent);
}

// ---- Advance ----

static bool StuckOrHit(trace_t *tr, const gentity_t *ent) {
  // A trace that begins inside something is turned into a hit at the present position, whatever
  // fraction it reported.
  if (tr->startsolid || tr->allsolid) {
    tr->fraction = 0.0f;
    VectorCopy(ent->r.currentOrigin, tr->endpos);
  }
  return tr->fraction < 1.0f;
}

static void AdvanceMissile(gentity_t *ent) {
  vec3_t origin;
  BG_EvaluateTrajectory(&ent->s.pos, level.levelTime, origin);
  trace_t tr;
  trap_Trace(&tr, ent->r.currentOrigin, ent->r.mins, ent->r.maxs, origin, ent->r.ownerNum, ent->clipmask);
  bool impact = StuckOrHit(&tr, ent);
  // A missile that hits the world as a point only hits it with its middle: a box
  // that grazes a wall flies on, while bodies are hit by the whole box.
  if (impact && ent->pointAgainstWorld && !(tr.contents & CONTENTS_BODY)) {
    // The box met something other than a body, so the path is tried again as a point, which
    // decides whether the world is really hit.
    trap_Trace(&tr, ent->r.currentOrigin, nullptr, nullptr, origin, ent->r.ownerNum, ent->clipmask);
    impact = StuckOrHit(&tr, ent) || (tr.contents & CONTENTS_BODY);
    if (!impact) {
      // The first box trace ended at the grazed wall and could not show a body behind it, so the
      // whole way is traced once more against bodies alone.
      trap_Trace(&tr, ent->r.currentOrigin, ent->r.mins, ent->r.maxs, origin, ent->r.ownerNum, CONTENTS_BODY);
      impact = StuckOrHit(&tr, ent);
    }
  }
  VectorCopy(tr.endpos, ent->r.currentOrigin);

  if (impact) {
    // Such surfaces swallow the missile with no event and no splash.
    if (tr.surfaceFlags & SURF_NOIMPACT) {
      G_FreeEntity(ent);
      return;
    }
    G_MissileImpact(ent, &tr);
    // A bounced missile and a waiting swarm missile are still ENT_MISSILE here and go on to be
    // linked and to think.
    if (ent->s.eType != ENT_MISSILE) return;
  }

  // Solid for the link call alone. With contents back at zero the missile does not stop the traces
  // of others.
  ent->r.contents = CONTENTS_SOLID;
  trap_LinkEntity(ent);
  ent->r.contents = 0;

  // Dealt on every advance while the missile flies; among the kinds in this table the flame is the
  // one with a value here.
  if (ent->flightSplashDamage)
    G_RadiusDamage(tr.endpos, ent->parent, (float)ent->flightSplashDamage * G_MissilePowerFactor(ent),
                   (float)ent->splashRadius, ent->parent, ent->splashMethodOfDeath);
  G_RunThink(ent);
}

// ---- The hive's swarm ----

void G_HiveMissileThink(gentity_t *ent) {
  // Its time is up: the missile stops where it is, releases its parent and explodes 50 ms later.
  if (level.levelTime > ent->timestamp) {
    VectorCopy(ent->r.currentOrigin, ent->s.pos.trBase);
    ent->s.pos.trType = TR_STATIC;
    ent->s.pos.trTime = level.levelTime;
    ent->think = G_ExplodeMissile;
    ent->nextthink = level.levelTime + HIVE_MISSILE_END_DELAY;
    if (ent->parent) ent->parent->active = false;
    return;
  }

  // The present enemy's distance is the mark to beat, so the missile turns to another player only
  // when that one is strictly nearer. Without an enemy the first reachable player counts.
  float nearest = ent->enemy ? PointDistanceSquared(ent->r.currentOrigin, ent->enemy->r.currentOrigin) : INFINITY;
  for (int i = 0; i < MAX_CLIENTS; i++) {
    gentity_t *target = &g_entities[i];
    if (!target->inuse || (target->flags & FL_NOTARGET) || !IsHumanPlayer(target) || target->health < 1) continue;
    float distance = PointDistanceSquared(ent->r.currentOrigin, target->r.currentOrigin);
    if (distance >= nearest) continue;
    trace_t tr;
    trap_Trace(&tr, ent->r.currentOrigin, ent->r.mins, ent->r.maxs, target->r.currentOrigin, ent->r.ownerNum,
               ent->clipmask);
    // Only the world hides a target. Another entity in the way does not rule it out.
    if (tr.entityNum == ENTITYNUM_WORLD) continue;
    nearest = distance;
    ent->enemy = target;
  }

  // Without an enemy the old trajectory is left alone and the missile flies straight on.
  if (ent->enemy) {
    vec3_t dir;
    VectorSubtract(ent->enemy->r.currentOrigin, ent->r.currentOrigin, dir);
    NormalizeVectorInPlace(dir);
    VectorCopy(ent->r.currentOrigin, ent->s.pos.trBase);
    ent->s.pos.trTime = level.levelTime;
    // A direction of (0.6, 0.8, 0) gives a velocity of (192, 256, 0).
    VectorScale(dir, (float)HIVE_MISSILE_SPEED, ent->s.pos.trDelta);
    for (int i = 0; i < 3; i++) ent->s.pos.trDelta[i] = truncf(ent->s.pos.trDelta[i]);
  }
  // Between two turns the course is straight for 500 ms, about 160 units at this speed.
  ent->nextthink = level.levelTime + HIVE_MISSILE_TURN;
}

// ---- Launch ----

typedef struct {
  // Also the key for strcmp in G_MissileImpact and G_MissilePowerFactor, so it steers behaviour
  // and is more than a label.
  const char *classname;
  int weapon;
  float speed;
  float box;  // half size; 0 for a point
  int damage, splashDamage, splashRadius, flightSplashDamage;
  int mod, splashMod;
  // For the hive row this is the time to its first turn instead, because G_SpawnHiveMissile
  // replaces the think function.
  int life;  // ms to the explosion
  int trajectory;
  int eFlags;
  bool pointAgainstWorld;
  bool ownGeneric1;  // 1, else the firer's
} missileKind_t;

// Fills a new entity from the row; the spawn functions then change what differs. The missile is
// not linked here: its first advance does that.
static gentity_t *Launch(const missileKind_t *kind, gentity_t *firer, const vec3_t start, const vec3_t dir) {
  gentity_t *m = G_Spawn();
  m->classname = kind->classname;
  m->s.eType = ENT_MISSILE;
  m->s.weapon = kind->weapon;
  m->s.generic1 = kind->ownGeneric1 ? 1 : firer->s.generic1;
  m->s.eFlags = kind->eFlags;
  VectorSet(m->r.mins, -kind->box, -kind->box, -kind->box);
  VectorSet(m->r.maxs, kind->box, kind->box, kind->box);
  m->parent = firer;
  m->r.ownerNum = firer->s.number;
  m->damage = kind->damage;
  m->splashDamage = kind->splashDamage;
  m->splashRadius = kind->splashRadius;
  m->flightSplashDamage = kind->flightSplashDamage;
  m->methodOfDeath = kind->mod;
  m->splashMethodOfDeath = kind->splashMod;
  m->clipmask = MASK_SHOT;
  m->pointAgainstWorld = kind->pointAgainstWorld;
  m->enemy = nullptr;
  m->buildTime = level.levelTime;
  m->think = G_ExplodeMissile;
  m->nextthink = level.levelTime + kind->life;

  m->s.pos.trType = kind->trajectory;
  m->s.pos.trTime = level.levelTime - MISSILE_PRESTEP_TIME;
  VectorCopy(start, m->s.pos.trBase);
  // The trajectory is already 50 ms old, 60 units at 1200 a second, while this stays at the
  // muzzle. The first trace therefore covers that stretch and cannot skip a target close by.
  VectorCopy(start, m->r.currentOrigin);
  VectorScale(dir, kind->speed, m->s.pos.trDelta);
  for (int i = 0; i < 3; i++) m->s.pos.trDelta[i] = truncf(m->s.pos.trDelta[i]);
  return m;
}

static const missileKind_t flame = {"flame", WPN_FLAMER, 500, 15, 14, 6, 25, 1, MOD_FLAMER, MOD_FLAMER_SPLASH,
                                    750, TR_LINEAR, 0, false, false};
static const missileKind_t blaster = {"blaster", WPN_BLASTER, 1400, 5, 10, 0, 0, 0, MOD_BLASTER, MOD_BLASTER,
                                      10000, TR_LINEAR, 0, true, false};
static const missileKind_t pulse = {"pulse", WPN_PRIFLE, 1200, 5, 9, 0, 0, 0, MOD_PRIFLE, MOD_PRIFLE,
                                    10000, TR_LINEAR, 0, true, false};
static const missileKind_t grenade = {"grenade", WPN_GRENADE, 400, 3, 310, 310, 192, 0, MOD_GRENADE, MOD_GRENADE,
                                      5000, TR_GRAVITY, EF_BOUNCE_HALF, false, true};
static const missileKind_t hive = {"hive", WPN_HIVE, HIVE_MISSILE_SPEED, 0, 80, 0, 0, 0, MOD_SWARM, MOD_SWARM,
                                   HIVE_MISSILE_TURN, TR_LINEAR, EF_BOUNCE | EF_NO_BOUNCE_SOUND, false, true};
static const missileKind_t lockblob = {"lockblob", WPN_LOCKBLOB, 500, 0, 0, 0, 0, 0, MOD_UNKNOWN, MOD_UNKNOWN,
                                       15000, TR_LINEAR, 0, true, true};
static const missileKind_t slowblob = {"slowblob", WPN_ABUILDUPG, 800, 0, 4, 0, 0, 0, MOD_SLOWBLOB, MOD_SLOWBLOB,
                                       15000, TR_GRAVITY, 0, true, false};
static const missileKind_t bounceball = {"bounceball", WPN_LEVEL3UPG, 1000, 0, 110, 110, 75, 0,
                                         MOD_LEVEL3_BOUNCEBALL, MOD_LEVEL3_BOUNCEBALL, 3000, TR_GRAVITY, 0, true,
                                         false};

gentity_t *G_SpawnFlame(gentity_t *firer, const vec3_t start, const vec3_t dir) {
  gentity_t *m = Launch(&flame, firer, start, dir);
  // The flame carries on with part of the firer's own speed.
  if (firer->client) {
    // Computed again from dir, so the sum with the firer's velocity is cut to whole units once and
    // not twice.
    VectorScale(dir, flame.speed, m->s.pos.trDelta);
    VectorMA(m->s.pos.trDelta, 0.65f, firer->client->ps.velocity, m->s.pos.trDelta);
    for (int i = 0; i < 3; i++) m->s.pos.trDelta[i] = truncf(m->s.pos.trDelta[i]);
  }
  return m;
}

gentity_t *G_SpawnBlasterBolt(gentity_t *firer, const vec3_t start, const vec3_t dir) {
  return Launch(&blaster, firer, start, dir);
}

gentity_t *G_SpawnPulseBolt(gentity_t *firer, const vec3_t start, const vec3_t dir) {
  return Launch(&pulse, firer, start, dir);
}

gentity_t *G_SpawnLcannonBolt(gentity_t *firer, const vec3_t start, const vec3_t dir, int damage, int radius,
                              int speed) {
  // Built for this shot because damage, radius and speed vary. Launch copies the fields, so the
  // row may end with this function.
  missileKind_t lcannon = {"lcannon", WPN_LCANNON, (float)speed, 5, damage, damage / 2, radius, 0,
                           MOD_LCANNON, MOD_LCANNON_SPLASH, 10000, TR_LINEAR, 0, true, false};
  gentity_t *m = Launch(&lcannon, firer, start, dir);
  // Maps damage 30 to 0 and 295 to 255; 162 gives 127. Damage below 30 turns negative and is
  // raised to 0 on the next line.
  int size = (int)((float)(damage - 30) / 265.0f * 255.0f);
  m->s.torsoAnim = size < 0 ? 0 : size;
  return m;
}

gentity_t *G_SpawnGrenade(gentity_t *firer, const vec3_t start, const vec3_t dir) {
  gentity_t *m = Launch(&grenade, firer, start, dir);
  m->s.time = level.levelTime;
  if (firer->client) trap_SendServerCommand(firer->s.number, "vcommand grenade");
  return m;
}

gentity_t *G_SpawnHiveMissile(gentity_t *firer, const vec3_t start, const vec3_t dir) {
  gentity_t *m = Launch(&hive, firer, start, dir);
  // Replaces the explosion set by Launch but keeps its nextthink, so the first turn comes 500 ms
  // after launch.
  m->think = G_HiveMissileThink;
  m->timestamp = level.levelTime + HIVE_MISSILE_LIFE;
  m->enemy = firer->enemy;
  return m;
}

gentity_t *G_SpawnLockBlob(gentity_t *firer, const vec3_t start, const vec3_t dir) {
  return Launch(&lockblob, firer, start, dir);
}

gentity_t *G_SpawnSlowBlob(gentity_t *firer, const vec3_t start, const vec3_t dir) {
  return Launch(&slowblob, firer, start, dir);
}

gentity_t *G_SpawnBounceBall(gentity_t *firer, const vec3_t start, const vec3_t dir) {
  return Launch(&bounceball, firer, start, dir);
}

void G_MissileServices(gameServices_t *s) { s->G_AdvanceMissile = AdvanceMissile; }
