// Weapons firing: the firing vectors, the three attack modes of every weapon,
// melee and wide traces, hit effects, bullets, the shotgun's pattern, beams, the
// painsaw, the lucifer cannon, the tesla zap, the poison cloud and the level-2
// zap chains, building, repair, the alien classes' special attacks, and the
// forced weapon change and refill that buying and power sources use.
#include <cmath>
#include <cstring>

#include "g_local.h"

#define SHOT_RANGE 131072.0f  // instant beams and bullets
// Turns a weapon's spread into units at the far end of its shot. The rifle's 250 becomes 4000
// units over 131072, which is less than 2 degrees to a side.
#define BULLET_SPREAD_SCALE 16.0f
// The pattern's offsets apply at this distance, so changing it changes the angle as well: 790 * 16
// = 12640 units over 98304 is about 7 degrees.
#define SHOTGUN_RANGE 98304.0f
#define SHOTGUN_PELLETS 11
#define SHOTGUN_SPREAD 790.0f
#define SHOTGUN_DAMAGE 5
// Large enough to keep the direction when its parts are cut to whole numbers; a plain unit vector
// would lose nearly everything.
#define SHOTGUN_EVENT_REACH 4096.0f  // the event's direction, scaled
#define PAINSAW_RANGE 64.0f
#define PAINSAW_HEIGHT 8.0f
#define PAINSAW_DAMAGE 11
#define PAINSAW_DROP 5.0f
// The charge that gives the full LCANNON_DAMAGE. Smaller charges give a proportional share.
#define LCANNON_MAX_CHARGE 3000
#define LCANNON_DAMAGE 265
#define LCANNON_RADIUS 150
#define LCANNON_SPEED 700
#define LCANNON_SECONDARY_DAMAGE 30
#define LCANNON_SECONDARY_RADIUS 75
#define LCANNON_SECONDARY_SPEED 1400
#define TESLAGEN_DAMAGE 10
#define PCLOUD_RANGE 120.0f
#define LEVEL2_ZAP_RANGE 200.0f
#define LEVEL2_ZAP_WIDTH 15.0f
#define LEVEL2_ZAP_DAMAGE 60
#define LEVEL2_ZAP_CHAIN_RANGE 150.0f
#define LEVEL2_ZAP_TIME 1000
#define BUILDER_CLAW_RANGE 64.0f
#define BUILDER_CLAW_WIDTH 4.0f
#define BUILDER_CLAW_DAMAGE 20
#define REPAIR_RANGE 100.0f
#define REPAIR_HEALTH 18
#define LEVEL0_BITE_RANGE 64.0f
#define LEVEL0_BITE_WIDTH 6.0f
#define LEVEL0_BITE_DAMAGE 36
#define LEVEL0_BITE_REPEAT 500
#define LEVEL1_GRAB_RANGE 80.0f
#define LEVEL1_UPG_GRAB_RANGE 83.0f
#define LEVEL1_GRAB_TIME 300
#define LEVEL3_POUNCE_RANGE 55.0f
#define LEVEL3_UPG_POUNCE_RANGE 58.0f
#define LEVEL3_POUNCE_WIDTH 12.0f
#define LEVEL3_POUNCE_DAMAGE 75
#define LEVEL3_POUNCE_PAYLOAD 800  // the payload that deals the whole damage
#define LEVEL4_TRAMPLE_DAMAGE 85
// The charge at which a trample deals its whole damage; less charge deals proportionally less.
#define LEVEL4_TRAMPLE_CHARGE 3000
#define LEVEL4_TRAMPLE_REPEAT 300
#define LEVEL4_CRUSH_BONUS 120
#define LEVEL4_CRUSH_REPEAT 500
#define WIDE_HIT_REACH 1.21f  // of the victim's half width, for the point of a wide hit
#define SERVER_MENU_ALIEN_BUILD 16
#define SERVER_MENU_HUMAN_BUILD 40
#define FORCED_SWITCH_TORSO_ANIM 22  // the torso lowers the weapon
#define FORCED_SWITCH_WEAPON_TIME 250
#define FORCED_SWITCH_GENERIC1 4
#define BATTPACK_AMMO_MODIFIER 1.5f

// A pointer, so that the source of random numbers can be exchanged. The uses here keep only the
// low 15 bits of a result.
int (*g_worldRandom)(void) = BG_Rand;

// From 0 up to but not including 1; the largest value is 32767 / 32768.
static float RandomUnit(void) { return (float)(g_worldRandom() & 0x7FFF) / 32768.0f; }
// From -1 up to just below 1.
static float RandomSigned(void) { return 2.0f * (RandomUnit() - 0.5f); }

// The firing vectors of the shot being fired; every fire function rewrites them.
static vec3_t forward, right, up, muzzle;

// Cuts towards zero, so 10.7 becomes 10 and -10.7 becomes -10.
static void Truncate(vec3_t v) {
  for (int i = 0; i < 3; i++) v[i] = truncf(v[i]);
}

static bool IsBuildable(const gentity_t *ent) { return ent->s.eType == ENT_BUILDABLE; }

// Testing the client first lets callers pass buildables and other entities, for which the answer
// is false.
bool G_IsPlayerOfTeam(const gentity_t *ent, int team) {
  return ent->client && ent->client->ps.stats[STAT_TEAM] == team;
}
static bool IsHumanPlayer(const gentity_t *ent) { return G_IsPlayerOfTeam(ent, TEAM_HUMANS); }

// The list must have room for MAX_GENTITIES numbers. The area is a box, so its corners lie farther
// away than halfSize; a caller that needs a true radius has to measure the distance itself, as
// FindZapChainTargets does.
int G_EntitiesInCube(const vec3_t point, float halfSize, int *list) {
  vec3_t mins, maxs;
  for (int i = 0; i < 3; i++) {
    mins[i] = point[i] - halfSize;
    maxs[i] = point[i] + halfSize;
  }
  return trap_EntitiesInBox(mins, maxs, list, MAX_GENTITIES);
}

// Gives 0 to count - 1, and count must be above 0. For 4 the divisor is 32767 / 4 + 1 = 8192, and
// the largest random value, 32767, yields 3. Without the + 1 it could yield 4.
int G_RandomStart(int count) { return (g_worldRandom() & 0x7FFF) / (32767 / count + 1); }

// ---- Vectors ----

void G_MuzzlePoint(gentity_t *ent, const vec3_t fwd, const vec3_t rgt, const vec3_t upv, vec3_t out) {
  // The eye height is measured along the player's own up direction and not along the world's, so
  // the muzzle is also right for a player who isn't standing upright.
  vec3_t normal;
  BG_ClientUpNormal(&ent->client->ps, normal);
  VectorMA(ent->client->ps.origin, (float)ent->client->ps.viewheight, normal, out);
  // One unit ahead of the eye, as fwd has length 1.
  VectorAdd(out, fwd, out);
  Truncate(out);
}

// Has to run before anything that fires, since the attack functions read the shared vectors
// instead of taking them as arguments. The values stay until the next shooter's call.
static void SetFiringVectors(gentity_t *ent) {
  if (ent->client) {
    AnglesToVectors(ent->client->ps.viewangles, forward, right, up);
    G_MuzzlePoint(ent, forward, right, up, muzzle);
  } else {
    // Shooters without a client, such as turrets, aim by turretAim and fire from their base
    // position.
    AnglesToVectors(ent->turretAim, forward, right, up);
    VectorCopy(ent->s.pos.trBase, muzzle);
  }
}

// Rounds each coordinate to a whole number on the side of the other point. This keeps an impact on
// the shooter's side of the surface it hit: 10.3 becomes 11 when the target value is 20, and 10
// when it is 5.
void G_SnapVectorTowards(vec3_t v, const vec3_t to) {
  for (int i = 0; i < 3; i++) {
    if (v[i] >= 0.0f) {
      if (v[i] < to[i]) v[i] += 1.0f;
    } else if (!(v[i] < to[i])) {
      // The mirror case for negative values, where cutting moves towards zero: -10.3 becomes -11
      // when the target value is -20, and -10 when it is 0.
      v[i] -= 1.0f;
    }
    v[i] = truncf(v[i]);
  }
}

// ---- Traces and hit effects ----

void G_WideTrace(trace_t *tr, gentity_t **target, gentity_t *ent, float range, float width, float height) {
  *target = nullptr;
  // Filled in as a complete miss, so callers can read the trace even when the next test returns
  // early.
  memset(tr, 0, sizeof(*tr));
  tr->fraction = 1.0f;
  tr->entityNum = ENTITYNUM_NONE;
  if (!ent->client) return;

  // Moves players back to where the shooter saw them. The paths below all reach G_UnlaggedRestore;
  // an early return added between the two would leave players displaced.
  G_UnlaggedRewind(ent, muzzle, range + width);
  // Width and height are half sizes: a width of 10 sweeps a box 20 units across.
  vec3_t mins = {-width, -width, -height}, maxs = {width, width, height}, end;
  VectorMA(muzzle, range, forward, end);
  // Only bodies stop the box, so its wide edges don't catch on walls beside the attacker. Walls
  // are left to the line test below.
  trap_Trace(tr, muzzle, mins, maxs, end, ent->s.number, CONTENTS_BODY);
  if (tr->entityNum != ENTITYNUM_NONE) *target = &g_entities[tr->entityNum];

  // The body must not lie behind something solid.
  trace_t line;
  // The box stops with its centre up to a width short of the body, so the line is made that much
  // longer to reach the body itself.
  VectorMA(muzzle, PointDistance(muzzle, tr->endpos) + width, forward, end);
  trap_Trace(&line, muzzle, nullptr, nullptr, end, ent->s.number, CONTENTS_SOLID);
  // Whatever solid thing the line meets takes over as target, be it the world or an entity.
  // Callers therefore still have to test takedamage.
  if (line.entityNum != ENTITYNUM_NONE) {
    *target = &g_entities[line.entityNum];
    *tr = line;
  }
  G_UnlaggedRestore();
}

static bool Living(const gentity_t *ent) { return ent->health > 0; }

// The event copies the attacker's weapon and generic1 next to the victim's number, so that whoever
// receives it can tell what hit whom.
static void HitEvent(const vec3_t point, int direction, gentity_t *attacker, gentity_t *victim) {
  gentity_t *tent = G_SpawnTempEntity(point, EV_MISSILE_HIT);
  tent->s.otherEntityNum = victim->s.number;
  tent->s.eventParm = direction;
  tent->s.weapon = attacker->s.weapon;
  tent->s.generic1 = attacker->s.generic1;
}

// Must be called before the damage is dealt: after a killing blow the victim is no longer living
// and the hit would show nothing.
void G_HitEffect(const trace_t *tr, gentity_t *attacker, gentity_t *victim) {
  if (!Living(victim) || !attacker->client) return;
  HitEvent(tr->endpos, Zu_DirectionToByte(tr->plane.normal), attacker, victim);
}

// A wide trace can end well beside the body, so the effect is pulled onto the victim. Without a
// trace, as for a trample, the attacker's position is the starting point.
void G_WideHitEffect(gentity_t *victim, gentity_t *attacker, const trace_t *tr) {
  if (!Living(victim) || !attacker->client) return;
  vec3_t offset;
  VectorSubtract(tr ? tr->endpos : attacker->r.currentOrigin, victim->r.currentOrigin, offset);
  float reach = victim->r.maxs[0] * WIDE_HIT_REACH;
  float horizontal = sqrtf(offset[0] * offset[0] + offset[1] * offset[1]);
  // Only points outside the reach are moved, and they keep their direction. For a half width of 15
  // the reach is 18.15, and an offset of 30, 40 with length 50 shrinks to 10.89, 14.52.
  if (horizontal > reach) {
    offset[0] *= reach / horizontal;
    offset[1] *= reach / horizontal;
  }
  offset[2] = ClampFloat(victim->r.mins[2], victim->r.maxs[2], offset[2]);
  vec3_t point, back;
  VectorAdd(victim->r.currentOrigin, offset, point);
  // The effect's direction runs from the hit point back to the victim's origin.
  VectorNegate(offset, back);
  NormalizeVectorInPlace(back);
  HitEvent(point, Zu_DirectionToByte(back), attacker, victim);
}

// Traces from the shared muzzle, so SetFiringVectors has to come first. The effect precedes the
// damage because it needs a living victim.
static void MeleeAttack(gentity_t *ent, float range, float width, float height, int damage, int mod) {
  trace_t tr;
  gentity_t *target;
  G_WideTrace(&tr, &target, ent, range, width, height);
  if (!target || !target->takedamage) return;
  G_WideHitEffect(target, ent, &tr);
  G_Damage(target, ent, ent, forward, tr.endpos, damage, DAMAGE_NO_KNOCKBACK, mod);
}

// A line shot from the muzzle to the end, players moved back for a shooting
// player; false when it ended on a surface that takes no impacts.
static bool ShotTrace(gentity_t *ent, const vec3_t end, float range, trace_t *tr) {
  // Turrets have no view that lags behind, so for them the line is traced against the present
  // positions.
  if (ent->client) G_UnlaggedRewind(ent, muzzle, range);
  trap_Trace(tr, muzzle, nullptr, nullptr, end, ent->s.number, MASK_SHOT);
  // Restored before the surface test and before any damage, so both outcomes leave the players
  // where they belong.
  if (ent->client) G_UnlaggedRestore();
  if (tr->surfaceFlags & SURF_NOIMPACT) return false;
  // Whole numbers on the muzzle's side of the surface, used for the events and the damage point
  // alike.
  G_SnapVectorTowards(tr->endpos, muzzle);
  return true;
}

// ---- Instant weapons ----

static void BulletFire(gentity_t *ent, float spread, int damage, int mod) {
  // A random angle with two separate random lengths, one for each axis, gathers the bullets nearer
  // to the centre than evenly spread offsets would.
  float r = RandomUnit() * 2.0f * (float)M_PI;
  float u = RandomSigned() * spread * BULLET_SPREAD_SCALE;
  float v = RandomSigned() * spread * BULLET_SPREAD_SCALE;
  vec3_t end;
  // The offsets are added at the far end of the line, so they act as an angle and grow with
  // distance.
  VectorMA(muzzle, SHOT_RANGE, forward, end);
  VectorMA(end, cosf(r) * v, right, end);
  VectorMA(end, sinf(r) * u, up, end);

  trace_t tr;
  if (!ShotTrace(ent, end, SHOT_RANGE, &tr)) return;
  gentity_t *hit = &g_entities[tr.entityNum];
  gentity_t *tent;
  // A damageable thing that is neither a player nor a buildable shows a wall hit but is still
  // damaged below. The event's parameter follows the kind: the victim's number for flesh, a
  // direction for a wall.
  if (hit->takedamage && (hit->client || IsBuildable(hit))) {
    tent = G_SpawnTempEntity(tr.endpos, EV_BULLET_HIT_FLESH);
    tent->s.eventParm = hit->s.number;
  } else {
    tent = G_SpawnTempEntity(tr.endpos, EV_BULLET_HIT_WALL);
    tent->s.eventParm = Zu_DirectionToByte(tr.plane.normal);
  }
  tent->s.otherEntityNum = ent->s.number;
  if (hit->takedamage) G_Damage(hit, ent, ent, forward, tr.endpos, damage, 0, mod);
}

// The pellets depend only on the origin, the direction and the seed, so a receiver of the event
// can work out the same pattern. Changing the arithmetic or the order of the random calls changes
// the pattern for a given seed.
void G_ShotgunPattern(const vec3_t origin, const vec3_t origin2, int seed, gentity_t *ent) {
  vec3_t fwd, rgt, upv;
  NormalizeVectorTo(origin2, fwd);
  // The side axes are derived from the direction itself because the shotgun event carries no view
  // axes.
  PerpendicularVector(rgt, fwd);
  CrossProduct(fwd, rgt, upv);
  for (int i = 0; i < SHOTGUN_PELLETS; i++) {
    // Each call advances the seed, so the angle must be drawn before the distance, and both for
    // each pellet.
    float r = Zu_RandomSigned(&seed) * (float)M_PI;
    float u = Com_SeededRandom(&seed) * SHOTGUN_SPREAD * BULLET_SPREAD_SCALE;
    vec3_t end;
    VectorMA(origin, SHOTGUN_RANGE, fwd, end);
    VectorMA(end, cosf(r) * u, rgt, end);
    VectorMA(end, sinf(r) * u, upv, end);
    trace_t tr;
    trap_Trace(&tr, origin, nullptr, nullptr, end, ent->s.number, MASK_SHOT);
    // Skips this pellet only; the others go on.
    if (tr.surfaceFlags & SURF_NOIMPACT) continue;
    gentity_t *hit = &g_entities[tr.entityNum];
    // Damage is dealt pellet by pellet, so a target hit by all 11 takes 55. The push direction is
    // the shared forward and not the pellet's own line.
    if (hit->takedamage) G_Damage(hit, ent, ent, forward, tr.endpos, SHOTGUN_DAMAGE, 0, MOD_SHOTGUN);
  }
}

static void ShotgunFire(gentity_t *ent) {
  gentity_t *tent = G_SpawnTempEntity(muzzle, EV_SHOTGUN);
  // Scaled first and cut afterwards; a part of 0.5 travels as 2048.
  VectorScale(forward, SHOTGUN_EVENT_REACH, tent->s.origin2);
  Truncate(tent->s.origin2);
  // Brings the 15-bit random number down to 0 to 255 to serve as the seed.
  tent->s.eventParm = (g_worldRandom() & 0x7FFF) / 128;
  tent->s.otherEntityNum = ent->s.number;
  if (ent->client) G_UnlaggedRewind(ent, muzzle, SHOTGUN_RANGE);
  // Uses the values stored in the event, not muzzle and forward, so the damage follows the same
  // rounded numbers that are sent out. One rewind covers all the pellets.
  G_ShotgunPattern(tent->s.pos.trBase, tent->s.origin2, tent->s.eventParm, ent);
  if (ent->client) G_UnlaggedRestore();
}

static void BeamFire(gentity_t *ent, int damage, int mod) {
  vec3_t end;
  VectorMA(muzzle, SHOT_RANGE, forward, end);
  trace_t tr;
  if (!ShotTrace(ent, end, SHOT_RANGE, &tr)) return;
  gentity_t *hit = &g_entities[tr.entityNum];
  // Only players and buildables get the hit effect. Other things show a miss, although the last
  // line damages them if they can be damaged.
  if (!hit->takedamage || !(hit->client || IsBuildable(hit))) {
    gentity_t *tent = G_SpawnTempEntity(tr.endpos, EV_MISSILE_MISS);
    tent->s.eventParm = Zu_DirectionToByte(tr.plane.normal);
    tent->s.weapon = ent->s.weapon;
    tent->s.generic1 = ent->s.generic1;
  } else {
    G_HitEffect(&tr, ent, hit);
  }
  if (hit->takedamage) G_Damage(hit, ent, ent, forward, tr.endpos, damage, 0, mod);
}

static void PainsawFire(gentity_t *ent) {
  trace_t tr;
  gentity_t *target;
  // No width and a half height of 8: the saw cuts with an upright strip 16 units tall.
  G_WideTrace(&tr, &target, ent, PAINSAW_RANGE, 0.0f, PAINSAW_HEIGHT);
  if (!target || !target->takedamage) return;
  // Lowers both the effect and the point the damage is reported at.
  tr.endpos[2] -= PAINSAW_DROP;
  if (target->client || IsBuildable(target)) {
    G_HitEffect(&tr, ent, target);
  } else {
    gentity_t *tent = G_SpawnTempEntity(tr.endpos, EV_MISSILE_MISS);
    tent->s.eventParm = Zu_DirectionToByte(tr.plane.normal);
    tent->s.weapon = ent->s.weapon;
    tent->s.generic1 = ent->s.generic1;
  }
  G_Damage(target, ent, ent, forward, tr.endpos, PAINSAW_DAMAGE, DAMAGE_NO_KNOCKBACK, MOD_PAINSAW);
}

// ---- Missile weapons ----

static void LcannonFire(gentity_t *ent, bool secondary) {
  // Without a client there is no stored charge. The primary mode then launches a bolt with 0
  // damage and the secondary its fixed one.
  int charge = ent->client ? ent->client->ps.stats[STAT_MISC] : 0;
  // The secondary mode uses its fixed values only when nothing is charged; with a charge it fires
  // the same bolt as the primary.
  if (secondary && charge <= 0) {
    G_SpawnLcannonBolt(ent, muzzle, forward, LCANNON_SECONDARY_DAMAGE, LCANNON_SECONDARY_RADIUS,
                       LCANNON_SECONDARY_SPEED);
  } else {
    charge = charge < 0 ? 0 : charge > LCANNON_MAX_CHARGE ? LCANNON_MAX_CHARGE : charge;
    // Multiplies before dividing, as the charge is a whole number: 1500 * 265 / 3000 is 132, while
    // dividing first would give 0 for anything below a full charge.
    G_SpawnLcannonBolt(ent, muzzle, forward, charge * LCANNON_DAMAGE / LCANNON_MAX_CHARGE, LCANNON_RADIUS,
                       LCANNON_SPEED);
  }
  // The charge is spent by either kind of shot.
  if (ent->client) ent->client->ps.stats[STAT_MISC] = 0;
}

static void FlamerFire(gentity_t *ent) {
  vec3_t start;
  // Moves the start 7 units down and 4.5 to the right of the muzzle; the direction of flight stays
  // the view's.
  VectorMA(muzzle, -7.0f, up, start);
  VectorMA(start, 4.5f, right, start);
  G_SpawnFlame(ent, start, forward);
}

static void HiveFire(gentity_t *ent) {
  vec3_t start;
  // Starts at the top of the hive, measured along origin2 and not straight up, so it also fits one
  // mounted at an angle.
  VectorMA(ent->s.pos.trBase, ent->r.maxs[2], ent->s.origin2, start);
  G_SpawnHiveMissile(ent, start, forward);
}

// ---- The tesla generator's zap ----

static void TeslaFire(gentity_t *self) {
  // The target must have been chosen beforehand; nothing is searched for here.
  gentity_t *enemy = self->enemy;
  if (!enemy) return;
  vec3_t from, to;
  VectorMA(muzzle, self->r.maxs[2], self->s.origin2, from);
  VectorCopy(enemy->r.currentOrigin, to);
  // Aims at the top of the enemy's box.
  to[2] += enemy->r.maxs[2];
  trace_t tr;
  trap_Trace(&tr, from, nullptr, nullptr, to, self->s.number, MASK_SHOT);
  // Anything that stops the line first prevents the whole zap: no damage, no trail and no firing
  // flag.
  if (tr.entityNum != enemy->s.number) return;
  self->s.eFlags |= EF_FIRING;
  if (enemy->takedamage) {
    vec3_t dir;
    VectorSubtract(to, from, dir);
    NormalizeVectorInPlace(dir);
    G_Damage(enemy, self, self, dir, tr.endpos, TESLAGEN_DAMAGE, 0, MOD_TESLAGEN);
  }
  // The trail carries the numbers of both ends, the generator in generic1 and the enemy in
  // clientNum.
  gentity_t *tent = G_SpawnTempEntity(tr.endpos, EV_TESLATRAIL);
  tent->s.generic1 = self->s.number;
  tent->s.clientNum = enemy->s.number;
}

// ---- The level-1 upgrade's poison cloud ----

static void PoisonCloud(gentity_t *ent) {
  // The rewind is centred on the player's origin, as the search is, while the sight lines below
  // start at the muzzle.
  G_UnlaggedRewind(ent, ent->r.currentOrigin, PCLOUD_RANGE);
  int list[MAX_GENTITIES];
  // No distance is tested afterwards, so the whole cube counts, including its corners.
  int count = G_EntitiesInCube(ent->r.currentOrigin, PCLOUD_RANGE, list);
  for (int i = 0; i < count; i++) {
    gentity_t *target = &g_entities[list[i]];
    if (!IsHumanPlayer(target)) continue;
    trace_t tr;
    trap_Trace(&tr, muzzle, nullptr, nullptr, target->r.currentOrigin, ent->s.number, CONTENTS_SOLID);
    // Only the world shelters a target; a solid entity in between doesn't.
    if (tr.entityNum == ENTITYNUM_WORLD) continue;
    target->client->ps.eFlags |= EF_POISONCLOUDED;
    // Set anew by each cloud, so the effect's age counts from the latest one.
    target->client->lastPoisonCloudedTime = level.levelTime;
    trap_SendServerCommand(target->s.number, "poisoncloud");
  }
  G_UnlaggedRestore();
}

// ---- The level-2 upgrade's zap chains ----

#define MAX_ZAPS MAX_CLIENTS
// Includes the victim hit directly, which leaves room for four more.
#define MAX_ZAP_TARGETS 5

// One running zap. The first target ties it together: the chain starts there, and the zap ends
// when that target goes. Cleared to zero, a record is free.
typedef struct {
  bool used;
  gentity_t *creator;
  gentity_t *targets[MAX_ZAP_TARGETS];  // the first was hit directly
  int numTargets;
  float distances[MAX_ZAP_TARGETS];  // from the first
  // In milliseconds, counted down by RunZapChains.
  int timeToLive;
  gentity_t *effect;
} zap_t;

static zap_t zaps[MAX_ZAPS];

static bool ZapTarget(const gentity_t *ent) {
  return IsHumanPlayer(ent) || (IsBuildable(ent) && ent->buildableTeam == TEAM_HUMANS);
}

// Expects the first target in place and numTargets at 1. Each find is recorded and damaged at
// once, in the order the box search lists them, so the nearest ones aren't preferred when there
// are more than fit.
static void FindZapChainTargets(zap_t *zap) {
  gentity_t *first = zap->targets[0];
  int list[MAX_GENTITIES];
  int count = G_EntitiesInCube(first->r.currentOrigin, LEVEL2_ZAP_CHAIN_RANGE, list);
  for (int i = 0; i < count && zap->numTargets < MAX_ZAP_TARGETS; i++) {
    gentity_t *ent = &g_entities[list[i]];
    if (ent == first || (ent->client && ent->client->noclip)) continue;
    if (!ZapTarget(ent) || !Living(ent)) continue;
    float distance = PointDistance(first->r.currentOrigin, ent->r.currentOrigin);
    // Cuts off the corners of the cube, which also keeps the damage formula below from dropping
    // under 1.
    if (distance > LEVEL2_ZAP_CHAIN_RANGE) continue;
    trace_t tr;
    trap_Trace(&tr, first->r.currentOrigin, nullptr, nullptr, ent->r.currentOrigin, first->s.number, CONTENTS_SOLID);
    if (tr.entityNum != ENTITYNUM_NONE) continue;
    zap->targets[zap->numTargets] = ent;
    zap->distances[zap->numTargets] = distance;
    zap->numTargets++;
    // The eighth power keeps the damage almost full until near the edge: 60 at distance 75, 26 at
    // 140 and 1 at 150. The + 1 keeps the last of these above zero.
    int damage = (int)((1.0f - powf(distance / LEVEL2_ZAP_CHAIN_RANGE, 8.0f)) * LEVEL2_ZAP_DAMAGE + 1.0f);
    // The first victim is named as the source and the creator as the attacker, so the creator is
    // answerable for the chained damage.
    G_Damage(ent, first, zap->creator, forward, ent->r.currentOrigin, damage,
             DAMAGE_NO_KNOCKBACK | DAMAGE_NO_LOCDAMAGE, MOD_LEVEL2_ZAP);
  }
}

// The effect carries the creator and the targets, and stands at the creator's muzzle.
static void PlaceZapEffect(zap_t *zap) {
  int numbers[1 + MAX_ZAP_TARGETS];
  // The creator takes the first place and the targets follow, so the packed count is one more than
  // numTargets.
  numbers[0] = zap->creator->s.number;
  for (int i = 0; i < zap->numTargets; i++) numbers[i + 1] = zap->targets[i]->s.number;
  BG_PackEntityNumbers(&zap->effect->s, numbers, zap->numTargets + 1);
  vec3_t point;
  if (zap->creator->client) {
    // Local vectors, because this also runs each frame from RunZapChains and mustn't disturb those
    // of a shot being fired.
    vec3_t fwd, rgt, upv;
    AnglesToVectors(zap->creator->client->ps.viewangles, fwd, rgt, upv);
    G_MuzzlePoint(zap->creator, fwd, rgt, upv, point);
  } else {
    VectorCopy(zap->creator->r.currentOrigin, point);
  }
  G_SetOrigin(zap->effect, point);
  trap_LinkEntity(zap->effect);
}

static void CreateZap(gentity_t *target, gentity_t *creator) {
  zap_t *zap = nullptr;
  for (zap_t &candidate : zaps) {
    if (!candidate.used) {
      zap = &candidate;
      break;
    }
  }
  // With all records in use the attack does nothing at all, not even the direct damage.
  if (!zap) return;
  memset(zap, 0, sizeof(*zap));
  zap->used = true;
  zap->timeToLive = LEVEL2_ZAP_TIME;
  zap->creator = creator;
  zap->targets[0] = target;
  zap->numTargets = 1;
  // A dead target still gets the effect, but no damage and no chain.
  if (Living(target)) {
    G_Damage(target, creator, creator, forward, target->r.currentOrigin, LEVEL2_ZAP_DAMAGE,
             DAMAGE_NO_KNOCKBACK | DAMAGE_NO_LOCDAMAGE, MOD_LEVEL2_ZAP);
    FindZapChainTargets(zap);
  }
  // Created after the search, so its first placement already carries the complete list of targets.
  zap->effect = G_Spawn();
  zap->effect->s.eType = ENT_LEV2_ZAP_CHAIN;
  zap->effect->classname = "lev2zapchain";
  PlaceZapEffect(zap);
}

static void Level2ZapFire(gentity_t *ent) {
  trace_t tr;
  gentity_t *target;
  G_WideTrace(&tr, &target, ent, LEVEL2_ZAP_RANGE, LEVEL2_ZAP_WIDTH, LEVEL2_ZAP_WIDTH);
  if (target && ZapTarget(target)) CreateZap(target, ent);
}

// The clearing also resets the used flag and so returns the record to the pool.
static void EndZap(zap_t *zap) {
  if (zap->effect) G_FreeEntity(zap->effect);
  memset(zap, 0, sizeof(*zap));
}

// Removes target i after the first; the last one moves into the gap.
static void DropZapTarget(zap_t *zap, int i) {
  zap->numTargets--;
  // Dropping index 1 of A, B, C, D leaves A, D, C. For the last target this copies it onto itself,
  // and the lower count alone removes it.
  zap->targets[i] = zap->targets[zap->numTargets];
  zap->distances[i] = zap->distances[zap->numTargets];
}

static void RunZapChains(int msec) {
  for (zap_t &zap : zaps) {
    if (!zap.used) continue;
    zap.timeToLive -= msec;
    // A zap without its first target has nothing to hang on and ends early. A creator that goes
    // away is handled by DropFromZapChains.
    if (zap.timeToLive <= 0 || !zap.targets[0]->inuse) {
      EndZap(&zap);
      continue;
    }
    // Runs backwards because a removal moves the last target into the gap, and that one has been
    // checked already. Stopping above 0 spares the first target, which was tested before.
    for (int i = zap.numTargets - 1; i > 0; i--)
      if (!zap.targets[i]->inuse) DropZapTarget(&zap, i);
    PlaceZapEffect(&zap);
  }
}

// Takes an entity out of the running zaps. As creator or first target it ends the zap; as a later
// target only its link goes.
static void DropFromZapChains(gentity_t *ent) {
  for (zap_t &zap : zaps) {
    if (!zap.used) continue;
    if (zap.creator == ent || zap.targets[0] == ent) {
      EndZap(&zap);
      continue;
    }
    for (int i = zap.numTargets - 1; i > 0; i--)
      if (zap.targets[i] == ent) DropZapTarget(&zap, i);
    // Repacks the numbers, so that the effect no longer names the dropped entity.
    PlaceZapEffect(&zap);
  }
}

// Only forgets the records and doesn't free the effects, so it is meant for a map start, when the
// entities they point to are gone.
void G_ResetZapChains(void) { memset(zaps, 0, sizeof(zaps)); }

// Reports the creator's first running zap, or 0 without one. The caller's array needs room for
// MAX_ZAP_TARGETS, and effect may be null.
int G_ZapChainTargets(gentity_t *creator, gentity_t **targets, gentity_t **effect) {
  for (const zap_t &zap : zaps) {
    if (!zap.used || zap.creator != creator) continue;
    for (int i = 0; i < zap.numTargets; i++) targets[i] = zap.targets[i];
    if (effect) *effect = zap.effect;
    return zap.numTargets;
  }
  return 0;
}

// ---- Building and repair ----

static void BuildFire(gentity_t *ent, int menu) {
  playerState_t *ps = &ent->client->ps;
  // The valid flag shares the stat with the buildable's number and has to be masked off before
  // comparing.
  int buildable = ps->stats[STAT_BUILDABLE] & ~STAT_BUILDABLE_VALID;
  if (buildable == BLD_NONE) {
    G_SendServerMenu(ent->s.number, menu);
    return;
  }
  // STAT_MISC holds the remaining build delay for builders; until it has run out the player only
  // gets the event.
  if (ps->stats[STAT_MISC] > 0) {
    G_AddEvent(ent, EV_BUILD_DELAY, ps->clientNum);
    return;
  }
  if (G_BuildIfValid(ent, buildable)) {
    // The selection and the delay change only after a successful build, so a refused one can be
    // tried again at once. With cheats on there is no delay.
    if (!g_cheats.integer) ps->stats[STAT_MISC] += BG_BuildableAttrs(buildable)->buildTime;
    ps->stats[STAT_BUILDABLE] = BLD_NONE;
  }
}

static void CancelBuildOrClaw(gentity_t *ent) {
  playerState_t *ps = &ent->client->ps;
  // With a building selected the secondary attack only drops the selection; the claw needs a
  // second press.
  if ((ps->stats[STAT_BUILDABLE] & ~STAT_BUILDABLE_VALID) != BLD_NONE) {
    ps->stats[STAT_BUILDABLE] = BLD_NONE;
    return;
  }
  // The human construction kit comes this way as well, but has no claw.
  if (ent->s.weapon == WPN_ABUILD || ent->s.weapon == WPN_ABUILDUPG)
    MeleeAttack(ent, BUILDER_CLAW_RANGE, BUILDER_CLAW_WIDTH, BUILDER_CLAW_WIDTH, BUILDER_CLAW_DAMAGE,
                MOD_ABUILDER_CLAW);
}

static void TryBuildableRepair(gentity_t *ent) {
  if (!ent->client) return;
  playerState_t *ps = &ent->client->ps;
  // Waits for both the weapon's own timer and the build delay.
  if (ps->weaponTime > 0 || ps->stats[STAT_MISC] > 0) return;
  vec3_t eye, view, end;
  BG_ClientEyeOrigin(ps, eye);
  AnglesToVectors(ps->viewangles, view, nullptr, nullptr);
  VectorMA(eye, REPAIR_RANGE, view, end);
  trace_t tr;
  trap_Trace(&tr, eye, nullptr, nullptr, end, ent->s.number, MASK_SHOT);
  // Numbers from ENTITYNUM_MAX_NORMAL up stand for the world or for nothing, neither of which can
  // be repaired.
  if (tr.fraction >= 1.0f || tr.entityNum >= ENTITYNUM_MAX_NORMAL) return;
  gentity_t *traced = &g_entities[tr.entityNum];
  // A building still under construction has spawned unset and is left alone.
  if (!IsBuildable(traced) || !traced->spawned || !Living(traced) || traced->buildableTeam != TEAM_HUMANS) return;
  int full = BG_BuildableAttrs(traced->s.modelindex)->health;
  if (traced->health >= full) return;
  traced->health += REPAIR_HEALTH;
  // With a full health of 500, repairing 490 gives 508, is cut back to 500 and raises the
  // "repaired" event instead of "repair".
  if (traced->health >= full) {
    traced->health = full;
    G_AddEvent(traced, EV_BUILD_REPAIRED, 0);
  } else {
    G_AddEvent(traced, EV_BUILD_REPAIR, 0);
  }
  ps->weaponTime += BG_WeaponAttrs(ps->weapon)->primaryAttackRate;
}

// ---- Class attacks ----

static bool Level0BiteCheck(gentity_t *ent) {
  // Leaving while the timer runs is what limits the bite to one per LEVEL0_BITE_REPEAT.
  if (!ent->client || ent->client->ps.weaponTime > 0) return false;
  SetFiringVectors(ent);
  trace_t tr;
  gentity_t *target;
  G_WideTrace(&tr, &target, ent, LEVEL0_BITE_RANGE, LEVEL0_BITE_WIDTH, LEVEL0_BITE_WIDTH);
  if (!target || !target->takedamage || !Living(target)) return false;
  // Only unfinished human buildings are bitten.
  if (IsBuildable(target) && (target->spawned || target->buildableTeam == TEAM_ALIENS)) return false;
  if (target->client && target->client->ps.stats[STAT_TEAM] == TEAM_ALIENS) return false;
  G_WideHitEffect(target, ent, &tr);
  G_Damage(target, ent, ent, forward, tr.endpos, LEVEL0_BITE_DAMAGE, DAMAGE_NO_KNOCKBACK, MOD_LEVEL0_BITE);
  // Charged only for a bite that landed; a check that finds nobody can be repeated at once.
  ent->client->ps.weaponTime += LEVEL0_BITE_REPEAT;
  return true;
}

static bool Level1GrabCheck(gentity_t *ent) {
  if (!ent->client) return false;
  float range;
  if (ent->s.weapon == WPN_LEVEL1)
    range = LEVEL1_GRAB_RANGE;
  else if (ent->s.weapon == WPN_LEVEL1UPG)
    range = LEVEL1_UPG_GRAB_RANGE;
  else
    return false;
  SetFiringVectors(ent);
  vec3_t end;
  VectorMA(muzzle, range, forward, end);
  trace_t tr;
  trap_Trace(&tr, muzzle, nullptr, nullptr, end, ent->s.number, MASK_SHOT);
  if ((tr.surfaceFlags & SURF_NOIMPACT) || tr.entityNum >= ENTITYNUM_MAX_NORMAL) return false;
  gentity_t *victim = &g_entities[tr.entityNum];
  if (!victim->takedamage || !victim->client || !Living(victim)) return false;
  if (victim->client->ps.stats[STAT_TEAM] == TEAM_ALIENS) return false;
  playerState_t *vps = &victim->client->ps;
  // The view direction is stored only when a grab begins. Later calls extend the same grab, and
  // storing it again would let the lock drift with the victim's view.
  if (!(vps->stats[STAT_STATE] & SS_GRABBED)) {
    vec3_t view;
    AnglesToVectors(vps->viewangles, view, nullptr, nullptr);
    vps->stats[STAT_VIEWLOCK] = Zu_DirectionToByte(view);
    G_AddPredictableEvent(ent, EV_LEV1_GRAB, 0);
  }
  vps->stats[STAT_STATE] |= SS_GRABBED;
  // Each successful check pushes the end 300 ms ahead, so the grab lasts as long as contact is
  // renewed within that time.
  victim->client->grabExpiryTime = level.levelTime + LEVEL1_GRAB_TIME;
  victim->client->lastCombatTime = ent->client->lastCombatTime = level.levelTime + LEVEL1_GRAB_TIME;
  return true;
}

static bool Level3PounceCheck(gentity_t *ent) {
  if (!ent->client) return false;
  gclient_t *client = ent->client;
  // Kept in a local because the field may be cleared before the damage is worked out.
  int payload = client->pmext.pouncePayload;
  if (payload <= 0) return false;
  // Once the charge flag is off, this check is the pounce's last: the payload is gone even if the
  // trace misses. While the flag is set, a miss leaves it for the next check.
  if (!(client->ps.pm_flags & PMF_CHARGE)) client->pmext.pouncePayload = 0;
  SetFiringVectors(ent);
  float range = ent->s.weapon == WPN_LEVEL3UPG ? LEVEL3_UPG_POUNCE_RANGE : LEVEL3_POUNCE_RANGE;
  trace_t tr;
  gentity_t *target;
  G_WideTrace(&tr, &target, ent, range, LEVEL3_POUNCE_WIDTH, LEVEL3_POUNCE_WIDTH);
  if (!target || !target->takedamage) return false;
  G_WideHitEffect(target, ent, &tr);
  // Damage is the payload's share of 800: a payload of 400 gives 400 * 75 / 800 = 37.
  if (target->takedamage)
    G_Damage(target, ent, ent, forward, tr.endpos, payload * LEVEL3_POUNCE_DAMAGE / LEVEL3_POUNCE_PAYLOAD,
             DAMAGE_NO_LOCDAMAGE, MOD_LEVEL3_POUNCE);
  // A pounce strikes once, whatever the charge flag says.
  client->pmext.pouncePayload = 0;
  return true;
}

static void DirectionBetween(const gentity_t *from, const gentity_t *to, vec3_t dir) {
  VectorSubtract(to->r.currentOrigin, from->r.currentOrigin, dir);
  NormalizeVectorInPlace(dir);
}

static void Level4TrampleHit(gentity_t *ent, gentity_t *victim) {
  if (!ent->client) return;
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  // Needs charge left, the charging state and an idle weapon timer. The timer, raised below,
  // spaces the hits.
  if (ps->stats[STAT_MISC] <= 0 || !(ps->stats[STAT_STATE] & SS_CHARGING) || ps->weaponTime) return;
  if (!victim->takedamage) return;
  // Things without a client are remembered so that one charge doesn't strike them again and again;
  // players are limited by the timer alone.
  if (!victim->client) {
    // The position counts all entries ever made, so until the list is full only the filled part is
    // searched.
    for (int i = 0; i < MAX_TRAMPLE_BUILDABLES_HIT && i < client->trampleBuildablesHitPos; i++)
      if (client->trampleBuildablesHit[i] == victim->s.number) return;
    // The remainder wraps the index, so once the list is full a new entry replaces the oldest.
    client->trampleBuildablesHit[client->trampleBuildablesHitPos % MAX_TRAMPLE_BUILDABLES_HIT] = victim->s.number;
    client->trampleBuildablesHitPos++;
  }
  G_WideHitEffect(victim, ent, nullptr);
  vec3_t dir;
  DirectionBetween(ent, victim, dir);
  // Half a charge deals 1500 * 85 / 3000 = 42.
  G_Damage(victim, ent, ent, dir, victim->r.currentOrigin, ps->stats[STAT_MISC] * LEVEL4_TRAMPLE_DAMAGE / LEVEL4_TRAMPLE_CHARGE,
           DAMAGE_NO_LOCDAMAGE, MOD_LEVEL4_TRAMPLE);
  ps->weaponTime += LEVEL4_TRAMPLE_REPEAT;
}

static void Level4CrushHit(gentity_t *ent, gentity_t *victim) {
  if (!ent->client || !victim->takedamage) return;
  // The victim's top must be no higher than the attacker's feet, so touching somebody from the
  // side crushes nobody.
  if (victim->r.currentOrigin[2] + victim->r.maxs[2] > ent->r.currentOrigin[2] + ent->r.mins[2]) return;
  // A player in the air isn't pressed against anything and is left out.
  if (victim->client && victim->client->ps.groundEntityNum == ENTITYNUM_NONE) return;
  // Falling speed is negative, so adding the jump's speed forgives a fall no faster than an
  // ordinary jump. At -500 with a jump of 170 the rest is -330 and the damage 165.
  float fall = ent->client->pmext.fallVelocity + BG_ClassAttrs(ent->client->ps.stats[STAT_CLASS])->jumpMagnitude;
  int damage = (int)(-fall * 0.5f);
  if (damage < 0) damage = 0;
  // Only players draw the bonus, at most once in 500 ms, and it applies even when the fall itself
  // gives nothing. Standing on somebody therefore keeps hurting.
  if (victim->client && ent->client->lastCrushTime + LEVEL4_CRUSH_REPEAT < level.levelTime) {
    ent->client->lastCrushTime = level.levelTime;
    damage += LEVEL4_CRUSH_BONUS;
  }
  if (damage <= 0) return;
  vec3_t dir;
  DirectionBetween(ent, victim, dir);
  G_Damage(victim, ent, ent, dir, victim->r.currentOrigin, damage, DAMAGE_NO_LOCDAMAGE, MOD_LEVEL4_CRUSH);
}

// ---- The three modes ----

static void FirePrimaryMode(gentity_t *ent) {
  // Comes first because each case below reads the shared vectors.
  SetFiringVectors(ent);
  switch (ent->s.weapon) {
    // The numbers are range, half width, half height and damage.
    case WPN_LEVEL1: MeleeAttack(ent, 80, 10, 10, 32, MOD_LEVEL1_CLAW); break;
    case WPN_LEVEL1UPG: MeleeAttack(ent, 83, 10, 10, 32, MOD_LEVEL1_CLAW); break;
    case WPN_LEVEL2: MeleeAttack(ent, 80, 14, 14, 40, MOD_LEVEL2_CLAW); break;
    case WPN_LEVEL2UPG: MeleeAttack(ent, 82, 14, 14, 40, MOD_LEVEL2_CLAW); break;
    case WPN_LEVEL3: MeleeAttack(ent, 80, 11, 11, 80, MOD_LEVEL3_CLAW); break;
    case WPN_LEVEL3UPG: MeleeAttack(ent, 83, 11, 11, 80, MOD_LEVEL3_CLAW); break;
    case WPN_LEVEL4: MeleeAttack(ent, 100, 14, 20, 100, MOD_LEVEL4_CLAW); break;
    case WPN_BLASTER: G_SpawnBlasterBolt(ent, muzzle, forward); break;
    // For bullets they are spread and damage.
    case WPN_RIFLE: BulletFire(ent, 250, 5, MOD_MACHINEGUN); break;
    case WPN_PSAW: PainsawFire(ent); break;
    case WPN_SHOTGUN: ShotgunFire(ent); break;
    case WPN_LGUN: BeamFire(ent, 9, MOD_LASGUN); break;
    case WPN_MDRIVER: BeamFire(ent, 40, MOD_MDRIVER); break;
    case WPN_CHAINGUN: BulletFire(ent, 900, 6, MOD_CHAINGUN); break;
    case WPN_FLAMER: FlamerFire(ent); break;
    case WPN_PRIFLE: G_SpawnPulseBolt(ent, muzzle, forward); break;
    case WPN_LCANNON: LcannonFire(ent, false); break;
    case WPN_GRENADE: G_SpawnGrenade(ent, muzzle, forward); break;
    case WPN_LOCKBLOB: G_SpawnLockBlob(ent, muzzle, forward); break;
    case WPN_HIVE: HiveFire(ent); break;
    case WPN_TESLAGEN: TeslaFire(ent); break;
    case WPN_MGTURRET: BulletFire(ent, 200, 8, MOD_MGTURRET); break;
    case WPN_ABUILD:
    case WPN_ABUILDUPG:
      // Building reads the player's state, so an entity without a client is turned away here;
      // BuildFire itself doesn't test for it.
      if (ent->client) BuildFire(ent, SERVER_MENU_ALIEN_BUILD);
      break;
    case WPN_CKIT:
      if (ent->client) BuildFire(ent, SERVER_MENU_HUMAN_BUILD);
      break;
    default: break;
  }
}

static void FireSecondaryMode(gentity_t *ent) {
  SetFiringVectors(ent);
  switch (ent->s.weapon) {
    case WPN_LEVEL1UPG:
      if (ent->client) PoisonCloud(ent);
      break;
    case WPN_LEVEL2UPG: Level2ZapFire(ent); break;
    case WPN_LCANNON: LcannonFire(ent, true); break;
    case WPN_ABUILD:
    case WPN_ABUILDUPG:
    case WPN_CKIT:
      if (ent->client) CancelBuildOrClaw(ent);
      break;
    default: break;
  }
}

static void FireThirdMode(gentity_t *ent) {
  SetFiringVectors(ent);
  switch (ent->s.weapon) {
    case WPN_LEVEL3UPG: G_SpawnBounceBall(ent, muzzle, forward); break;
    case WPN_ABUILDUPG: G_SpawnSlowBlob(ent, muzzle, forward); break;
    default: break;
  }
}

// ---- Forced weapon change and refill ----

static void ForceWeaponSwitch(gentity_t *ent, int weapon) {
  if (!ent->client) return;
  playerState_t *ps = &ent->client->ps;
  // Breaks off a reload, which would otherwise hold up the switch.
  if (ps->weaponstate == WEAPON_RELOADING) {
    // Flipping the toggle bit marks the animation as newly started even if the same one was
    // playing.
    ps->torsoAnim = ((ps->torsoAnim & ANIM_TOGGLEBIT) ^ ANIM_TOGGLEBIT) | FORCED_SWITCH_TORSO_ANIM;
    ps->weaponTime = FORCED_SWITCH_WEAPON_TIME;
    ps->weaponstate = WEAPON_READY;
  }
  // An empty request or a weapon the player doesn't carry falls back to the main one.
  if (weapon == WPN_NONE || !BG_HasWeapon(weapon, ps->stats)) weapon = BG_MainWeapon(ps->stats);
  // Nothing is switched here: the wish is left in the player state together with the flag, for the
  // movement code to act on.
  ps->persistant[PERS_NEWWEAPON] = weapon;
  ps->pm_flags |= PMF_WEAPON_SWITCH;
  ps->generic1 = FORCED_SWITCH_GENERIC1;
}

static void RefillAmmo(gentity_t *ent, bool energyOnly) {
  if (!ent->client) return;
  playerState_t *ps = &ent->client->ps;
  bool refilled = false, boosted = false;
  for (int weapon = WPN_NONE + 1; weapon < WPN_NUM_WEAPONS; weapon++) {
    const weaponAttr_t *attr = BG_WeaponAttrs(weapon);
    if (!BG_HasWeapon(weapon, ps->stats) || attr->infiniteAmmo) continue;
    // Full weapons are passed over, so nothing is refilled and no switch is forced when there is
    // no need.
    if (BG_WeaponIsFull(weapon, ps->stats, ps->ammo, ps->clips)) continue;
    if (energyOnly && !attr->usesEnergy) continue;
    ps->ammo = attr->maxAmmo;
    if (attr->usesEnergy && BG_HasUpgrade(UPG_BATTPACK, ps->stats)) {
      // A capacity of 200 becomes 300 with the battery pack; fractions are cut off.
      ps->ammo = (int)(ps->ammo * BATTPACK_AMMO_MODIFIER);
      boosted = true;
    }
    ps->clips = attr->maxClips;
    refilled = true;
  }
  // Asks for the weapon already held, which breaks off a reload that the refill has made
  // pointless.
  if (refilled) G_ForceWeaponSwitch(ent, ps->weapon);
  if (boosted) G_AddEvent(ent, EV_RPTUSE_SOUND, 0);
}

// The functions are static, so the rest of the game calls them through these pointers; one added
// above has to be entered here to be reachable that way.
void G_WeaponServices(gameServices_t *s) {
  s->G_RunZapChains = RunZapChains;
  s->G_DropFromZapChains = DropFromZapChains;
  s->G_TryBuildableRepair = TryBuildableRepair;
  s->G_FirePrimaryMode = FirePrimaryMode;
  s->G_FireSecondaryMode = FireSecondaryMode;
  s->G_FireThirdMode = FireThirdMode;
  s->G_Level0BiteCheck = Level0BiteCheck;
  s->G_Level1GrabCheck = Level1GrabCheck;
  s->G_Level3PounceCheck = Level3PounceCheck;
  s->G_Level4TrampleHit = Level4TrampleHit;
  s->G_Level4CrushHit = Level4CrushHit;
  s->G_ForceWeaponSwitch = ForceWeaponSwitch;
  s->G_RefillAmmo = RefillAmmo;
}
