// What each human buildable does beyond the life every building shares: the
// telenode guards its spawn point, the machine-gun turret tracks, spins up and
// fires, the tesla generator zaps every alien near it, the armoury opens its menu,
// the medistat heals one human at a time, and the reactor and repeaters zap
// aliens, hold the repeaters' zones and refill energy weapons.
#include <cmath>

#include "g_local.h"

#define UNPOWERED_THINK_PERIOD 2000
#define IDLE_THINK_PERIOD 2000
#define MGTURRET_RANGE 400.0f
#define MGTURRET_SPINUP_TIME 750
#define MGTURRET_ANGULAR_SPEED 12.0f  // degrees a think
#define MGTURRET_VERTICAL_CAP 30.0f   // degrees the barrel may look up
#define MGTURRET_DROP_SPEED 6.0f      // degrees a think the barrel rises back to level
#define MGTURRET_SAG_START 0.25f
#define MGTURRET_SAG_GROWTH 1.25f
#define MGTURRET_SAG_PITCH 30.0f  // an unpowered barrel hangs this far down
#define TESLAGEN_RANGE 250.0f
#define TESLAGEN_REPEAT 200
#define MEDISTAT_HEIGHT 60.0f  // the healing space above it
#define MEDISTAT_STAMINA_STEP 30
#define MAX_STAMINA 2000
#define REACTOR_ATTACK_RANGE 100.0f
#define REACTOR_ATTACK_DCC_RANGE 150.0f
#define REACTOR_ATTACK_DAMAGE 40
#define REACTOR_ATTACK_REPEAT 1000
#define SERVER_MENU_ARMOURY 41
#define SERVER_MENU_ARMOURY_UNPOWERED 55

static const buildableAttr_t *Attrs(const gentity_t *ent) { return BG_BuildableAttrs(ent->s.modelindex); }
static bool Alive(const gentity_t *ent) { return ent->health > 0; }
static bool NoTarget(const gentity_t *ent) { return (ent->flags & FL_NOTARGET) != 0; }

// Power, and its decay; true when the decay just killed the building.
static bool PowerAndDecay(gentity_t *self) {
  // The thinks that set nextthink do so before calling this, and return at once on true. That way
  // a time set by the building's death is not overwritten.
  self->powered = G_SeekPowerSource(self, false);
  return G_UnpoweredDecay(self);
}

void G_PowerAnimation(gentity_t *self) {
  if (!self->powered)
    self->s.torsoAnim = BANIM_UNPOWERED;
  else if (self->s.torsoAnim == BANIM_UNPOWERED)
    self->s.torsoAnim = Attrs(self)->idleAnimation;
}

// ---- Telenode ----

void G_TelenodeThink(gentity_t *self) {
  if (PowerAndDecay(self)) return;
  // When the guard says no, the think ends without a new nextthink, so the node doesn't go on as
  // if its spawn point were free.
  if (!G_GuardSpawnPoint(self, TEAM_HUMANS, self->health, false)) return;
  self->nextthink = level.levelTime + Attrs(self)->thinkPeriod;
}

// ---- Machine-gun turret ----

bool G_TurretCheckTarget(gentity_t *self, gentity_t *target, bool checkLine) {
  if (!target || !target->inuse || !Alive(target) || !target->client) return false;
  if (target->client->pers.team != TEAM_ALIENS || NoTarget(target)) return false;
  // Without the line check this only judges whether the target is a living alien player, not
  // whether it can be hit.
  if (!checkLine) return true;
  vec3_t dir, end;
  VectorSubtract(target->s.pos.trBase, self->s.pos.trBase, dir);
  NormalizeVectorInPlace(dir);
  // The line runs the full range toward the target, not just up to it, so this is also the range
  // test: a target farther than the line reaches isn't hit and fails. Anything in between, even
  // another alien, fails it too.
  VectorMA(self->s.pos.trBase, MGTURRET_RANGE, dir, end);
  trace_t tr;
  trap_Trace(&tr, self->s.pos.trBase, nullptr, nullptr, end, self->s.number, MASK_SHOT);
  return tr.entityNum == target->s.number;
}

void G_TurretFindEnemy(gentity_t *self) {
  // The old enemy's mark is taken off before the search, so an alien that is no longer followed
  // doesn't stay marked as targeted.
  if (self->enemy) self->enemy->targeted = nullptr;
  self->enemy = nullptr;
  int list[MAX_GENTITIES];
  int count = G_EntitiesInCube(self->r.currentOrigin, MGTURRET_RANGE, list);
  if (count <= 0) return;
  // The list is walked once round from a random place, so turrets side by side don't all pick the
  // same alien. With 5 entries and a start of 3 the order is 3, 4, 0, 1, 2.
  int start = G_RandomStart(count);
  for (int i = 0; i < count; i++) {
    gentity_t *target = &g_entities[list[(start + i) % count]];
    // The cube's corners lie beyond the range: an offset of (350, 350, 0) is inside it but about
    // 495 away. The line check sorts such targets out.
    if (!G_TurretCheckTarget(self, target, true)) continue;
    self->enemy = target;
    target->targeted = self;
    return;
  }
}

// Turns a direction between the turret's mounting frame and the upright one (back
// the other way with undo). On floors nothing turns; on ceilings the half turn is
// about x, where the axis normal x up would be null.
static void MountRotation(const gentity_t *self, const vec3_t in, vec3_t out, bool undo) {
  const vec3_t up = {0.0f, 0.0f, 1.0f}, xAxis = {1.0f, 0.0f, 0.0f};
  // s.origin2 holds the normal of the surface the turret is built on.
  const float *normal = self->s.origin2;
  float dot = ClampFloat(-1.0f, 1.0f, DotProduct(normal, up));
  if (dot >= 1.0f - 1e-6f) {
    VectorCopy(in, out);
  } else if (dot <= -1.0f + 1e-6f) {
    // A half turn is its own inverse, so undo makes no difference here.
    Zu_RotatePointAroundVector(out, xAxis, in, 180.0f);
  } else {
    vec3_t axis;
    // Turning about normal x up by the angle between them carries the normal onto up. For a wall
    // with normal (1, 0, 0) the axis is (0, -1, 0) and the angle 90 degrees.
    CrossProduct(normal, up, axis);
    NormalizeVectorInPlace(axis);
    float angle = acosf(dot) * 180.0f / (float)M_PI;
    Zu_RotatePointAroundVector(out, axis, in, undo ? -angle : angle);
  }
}

// The pitch in -180..180, exactly: the barrel's steps are fractions of a degree.
static float BarrelPitch(const gentity_t *self) {
  // fmodf keeps the sign, so both ends need folding: 350 becomes -10 and -200 becomes 160.
  // Positive pitch looks down.
  float pitch = fmodf(self->s.angles2[PITCH], 360.0f);
  if (pitch > 180.0f) pitch -= 360.0f;
  if (pitch <= -180.0f) pitch += 360.0f;
  return pitch;
}

// One step of an angle toward the wanted one; the difference before the step.
static float StepAngle(float *angle, float wanted) {
  // The difference is taken the short way round. From 350 to 5 it is -15, so the angle steps up to
  // 362; next time it is -3 and the angle becomes 5. The angle may thus pass 360, which
  // BarrelPitch folds back.
  float diff = Zu_AngleSubtract(*angle, wanted);
  if (diff < -MGTURRET_ANGULAR_SPEED)
    *angle += MGTURRET_ANGULAR_SPEED;
  else if (diff > MGTURRET_ANGULAR_SPEED)
    *angle -= MGTURRET_ANGULAR_SPEED;
  else
    *angle = wanted;
  return diff;
}

// Needs an enemy. Steps the barrel toward it in the upright frame, where pitch and yaw mean the
// same on floor, wall and ceiling, then turns the result back for turretAim. True means the enemy
// was within about one step, so the barrel may fire.
bool G_TurretTrack(gentity_t *self) {
  vec3_t dir, upright, wanted;
  VectorSubtract(self->enemy->r.currentOrigin, self->r.currentOrigin, dir);
  NormalizeVectorInPlace(dir);
  MountRotation(self, dir, upright, false);
  Zu_VectorToAngles(upright, wanted);

  float pitchDiff = StepAngle(&self->s.angles2[PITCH], wanted[PITCH]);
  float yawDiff = StepAngle(&self->s.angles2[YAW], wanted[YAW]);
  // The barrel looks up no further than the cap.
  if (BarrelPitch(self) < -MGTURRET_VERTICAL_CAP) self->s.angles2[PITCH] = -MGTURRET_VERTICAL_CAP;

  vec3_t barrel, mounted;
  const vec3_t barrelAngles = {self->s.angles2[PITCH], self->s.angles2[YAW], 0.0f};
  AnglesToVectors(barrelAngles, barrel, nullptr, nullptr);
  MountRotation(self, barrel, mounted, true);
  // angles2 stays in the mounting frame, while turretAim is the same direction in the world.
  Zu_VectorToAngles(mounted, self->turretAim);
  // The casts drop the fraction, so a difference just under 13 degrees still counts as 12.
  return abs((int)pitchDiff) <= MGTURRET_ANGULAR_SPEED && abs((int)yawDiff) <= MGTURRET_ANGULAR_SPEED;
}

// Brings the barrel back level while nothing is targeted; then it counts as raised.
static void RaiseBarrel(gentity_t *self) {
  float pitch = BarrelPitch(self);
  // With an enemy the barrel counts as raised at once, since tracking moves it from wherever it
  // hangs. Without one, a barrel hanging at 30 takes five thinks of 6 degrees to get level and a
  // sixth to be marked raised.
  if (!self->enemy && pitch > 0.0f) {
    pitch -= MGTURRET_DROP_SPEED;
    self->s.angles2[PITCH] = pitch < 0.0f ? 0.0f : pitch;
    self->turretState = TURRET_RISING;
  } else {
    self->turretState = TURRET_RAISED;
  }
}

// True while the barrel still needs thinks; G_TurretThink uses that to keep its fast pace until
// the movement is over.
bool G_TurretDropBarrel(gentity_t *self, int state) {
  if (self->turretState == state) return false;
  if (state == TURRET_RAISED) {
    RaiseBarrel(self);
    return true;
  }
  float pitch = BarrelPitch(self);
  if (pitch >= MGTURRET_SAG_PITCH) {
    self->turretState = TURRET_DROPPED;
    return false;
  }
  if (self->turretState != TURRET_SAGGING) {
    self->turretSagSpeed = MGTURRET_SAG_START;
    self->turretState = TURRET_SAGGING;
  } else {
    // The sag speeds up as a falling weight does: 0.25, then 0.3125, then about 0.39 degrees.
    // After n thinks a level barrel hangs 1.25^n - 1 degrees down, so it takes 16 to reach the 30
    // degree stop.
    self->turretSagSpeed *= MGTURRET_SAG_GROWTH;
  }
  pitch += self->turretSagSpeed;
  self->s.angles2[PITCH] = pitch > MGTURRET_SAG_PITCH ? MGTURRET_SAG_PITCH : pitch;
  return true;
}

void G_TurretThink(gentity_t *self) {
  self->nextthink = level.levelTime + Attrs(self)->thinkPeriod;
  // Cleared on each think and set again only by a shot, so the firing effect doesn't outlast the
  // fire.
  self->s.eFlags &= ~EF_FIRING;
  if (PowerAndDecay(self)) return;
  G_PowerAnimation(self);

  if (!self->powered) {
    // The barrel has to sag smoothly, so the slow unpowered pace starts only once it hangs, or at
    // once while the turret is still being built.
    if (!self->spawned || !G_TurretDropBarrel(self, TURRET_DROPPED))
      self->nextthink = level.levelTime + UNPOWERED_THINK_PERIOD;
    return;
  }
  if (!self->spawned) return;

  // An enemy that can still be hit is kept; a new search starts only when it is lost, and the
  // barrels must then spin up again.
  if (!G_TurretCheckTarget(self, self->enemy, true)) {
    self->active = false;
    self->turretSpinupTime = 0;
    G_TurretFindEnemy(self);
  }
  if (self->turretState != TURRET_RAISED) RaiseBarrel(self);
  if (!self->enemy) return;

  if (!G_TurretTrack(self)) {
    self->active = false;
    self->turretSpinupTime = 0;
    return;
  }
  // Spinning starts only when the barrel is on the enemy. If that happens at 10000, the first shot
  // can come at 10750, and later ones attackSpeed apart. Losing the aim sets the spin-up time to
  // 0, which means not spinning, and the wait begins anew.
  if (!self->active && level.levelTime >= self->timestamp) {
    self->active = true;
    self->turretSpinupTime = level.levelTime + MGTURRET_SPINUP_TIME;
    G_AddEvent(self, EV_MGTURRET_SPINUP, 0);
  }
  if (self->turretSpinupTime && level.levelTime >= self->turretSpinupTime && level.levelTime >= self->timestamp) {
    G_FirePrimaryMode(self);
    self->s.eFlags |= EF_FIRING;
    self->timestamp = level.levelTime + Attrs(self)->attackSpeed;
    G_AddEvent(self, EV_FIRE_WEAPON, 0);
    G_PlayBuildableAnimation(self, BANIM_ATTACK, false);
  }
}

// ---- Tesla generator ----

void G_TeslaThink(gentity_t *self) {
  self->nextthink = level.levelTime + Attrs(self)->thinkPeriod;
  if (PowerAndDecay(self)) return;
  G_PowerAnimation(self);
  if (!self->powered) {
    self->s.eFlags &= ~EF_FIRING;
    self->nextthink = level.levelTime + UNPOWERED_THINK_PERIOD;
    return;
  }
  // Returning during the cooldown leaves EF_FIRING as it was, so the effect of a zap stays visible
  // until the next pass.
  if (!self->spawned || level.levelTime < self->timestamp) return;

  self->s.eFlags &= ~EF_FIRING;
  vec3_t muzzle;
  // The muzzle is at the top of the generator along the surface normal, so it is right on walls
  // and ceilings too.
  VectorMA(self->r.currentOrigin, self->r.maxs[2], self->s.origin2, muzzle);
  int list[MAX_GENTITIES];
  int count = G_EntitiesInCube(muzzle, TESLAGEN_RANGE, list);
  for (int i = 0; i < count; i++) {
    gentity_t *ent = &g_entities[list[i]];
    if (NoTarget(ent) || !G_IsPlayerOfTeam(ent, TEAM_ALIENS) || !Alive(ent)) continue;
    // The list comes from a cube; this cuts it down to a sphere.
    if (PointDistance(muzzle, ent->r.currentOrigin) > TESLAGEN_RANGE) continue;
    // The enemy field is how the shot is told its victim, so it changes for each alien and is
    // cleared after the loop.
    self->enemy = ent;
    G_FirePrimaryMode(self);
  }
  self->enemy = nullptr;
  // The flag was cleared before the loop, so here it tells whether one of the shots set it. The
  // sound and the 200 ms pause follow only then; otherwise the generator looks again on its next
  // think.
  if (self->s.eFlags & EF_FIRING) {
    G_AddEvent(self, EV_FIRE_WEAPON, 0);
    self->timestamp = level.levelTime + TESLAGEN_REPEAT;
  }
}

// ---- Armoury and DCC ----

void G_HumanIdleThink(gentity_t *self) {
  self->nextthink = level.levelTime + IDLE_THINK_PERIOD;
  // The result can be ignored since nothing comes after it.
  PowerAndDecay(self);
}

void G_ArmouryUse(gentity_t *self, gentity_t *other, gentity_t *activator) {
  if (!self->spawned || !activator || !G_IsPlayerOfTeam(activator, TEAM_HUMANS)) return;
  // An unpowered armoury still answers, but with a different menu.
  G_SendServerMenu(activator->s.number, self->powered ? SERVER_MENU_ARMOURY : SERVER_MENU_ARMOURY_UNPOWERED);
}

// ---- Medistat ----

static bool Healable(const gentity_t *ent) {
  // The caller must have made sure that this is a client. Spectators and the dead fail the test by
  // their movement type.
  int type = ent->client->ps.pm_type;
  return type == PM_NORMAL || type == PM_JETPACK || type == PM_GRABBED;
}

static void GiveMedkit(gentity_t *ent) {
  if (!BG_HasUpgrade(UPG_MEDKIT, ent->client->ps.stats)) BG_GiveUpgrade(UPG_MEDKIT, ent->client->ps.stats);
}

void G_MedistatThink(gentity_t *self) {
  self->nextthink = level.levelTime + Attrs(self)->thinkPeriod;
  if (PowerAndDecay(self)) return;
  G_PowerAnimation(self);
  // The mark is taken off first and given back below only to a patient who is still there, so
  // someone who walks away loses it within one think.
  if (self->enemy && self->enemy->client) self->enemy->client->ps.stats[STAT_STATE] &= ~SS_HEALING_ACTIVE;

  if (!self->powered) {
    self->active = false;
    self->enemy = nullptr;
    self->nextthink = level.levelTime + UNPOWERED_THINK_PERIOD;
    return;
  }
  if (!self->spawned) return;

  // The space standing on top of it.
  const float *origin = self->r.currentOrigin;
  // For a mins[2] of zero or less the first two terms cancel, so the box starts at the top of the
  // medistat. With -10 and 20 it spans 20 to 80 above the origin.
  vec3_t mins = {origin[0] + self->r.mins[0], origin[1] + self->r.mins[1],
                 origin[2] + self->r.mins[2] + fabsf(self->r.mins[2]) + self->r.maxs[2]};
  vec3_t maxs = {origin[0] + self->r.maxs[0], origin[1] + self->r.maxs[1],
                 origin[2] + self->r.maxs[2] + MEDISTAT_HEIGHT};
  if (self->active) self->s.torsoAnim = BANIM_HEALING;

  int list[MAX_GENTITIES];
  int count = trap_EntitiesInBox(mins, maxs, list, MAX_GENTITIES);
  bool patientStays = false;
  for (int i = 0; i < count; i++) {
    gentity_t *ent = &g_entities[list[i]];
    if (NoTarget(ent) || !ent->client) continue;
    // Poison is cured for all players in the box, whether or not they are the patient or need
    // healing.
    ent->client->ps.stats[STAT_STATE] &= ~SS_POISONED;
    // The current patient is kept while below full health, so a newcomer can't take the place
    // halfway.
    if (ent == self->enemy && G_IsPlayerOfTeam(ent, TEAM_HUMANS) && ent->health < ent->client->ps.stats[STAT_MAX_HEALTH] &&
        Healable(ent)) {
      ent->client->ps.stats[STAT_STATE] |= SS_HEALING_ACTIVE;
      patientStays = true;
    }
  }

  if (!patientStays) {
    self->enemy = nullptr;
    for (int i = 0; i < count; i++) {
      gentity_t *ent = &g_entities[list[i]];
      if (NoTarget(ent) || !G_IsPlayerOfTeam(ent, TEAM_HUMANS)) continue;
      playerState_t *ps = &ent->client->ps;
      // Low stamina alone is enough to become a patient here, though not to be kept by the loop
      // above; such a patient is chosen anew on each think.
      if ((ent->health < ps->stats[STAT_MAX_HEALTH] || ps->stats[STAT_STAMINA] < MAX_STAMINA) && Healable(ent)) {
        self->enemy = ent;  // the last such one is healed
        // active spans the whole healing, so the starting animation isn't restarted when the
        // patient changes.
        if (!self->active) {
          G_PlayBuildableAnimation(self, BANIM_ATTACK, false);
          self->active = true;
          ps->stats[STAT_STATE] |= SS_HEALING_ACTIVE;
        }
      } else {
        GiveMedkit(ent);
      }
    }
  }

  gentity_t *patient = self->enemy;
  if (!patient) {
    // The idle animations are set once, on the think that finds no patient after a healing.
    if (self->active) {
      G_PlayBuildableAnimation(self, BANIM_IDLE1, true);
      self->s.torsoAnim = BANIM_IDLE2;
      self->active = false;
    }
    return;
  }
  playerState_t *ps = &patient->client->ps;
  if (ps->stats[STAT_STAMINA] < MAX_STAMINA) {
    // Stamina at 1990 goes to 2020 and is cut to 2000.
    ps->stats[STAT_STAMINA] += MEDISTAT_STAMINA_STEP;
    if (ps->stats[STAT_STAMINA] > MAX_STAMINA) ps->stats[STAT_STAMINA] = MAX_STAMINA;
  }
  patient->health++;
  // Also catches a patient who came only for stamina: health at 100 of 100 goes to 101, is set
  // back, and the medkit is given.
  if (patient->health >= ps->stats[STAT_MAX_HEALTH]) {
    patient->health = ps->stats[STAT_MAX_HEALTH];
    GiveMedkit(patient);
  }
}

void G_MedistatDie(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod) {
  // No think will run to clear the mark after this, so it is taken off before the shared death
  // code.
  if (self->enemy && self->enemy->client) self->enemy->client->ps.stats[STAT_STATE] &= ~SS_HEALING_ACTIVE;
  G_HumanBuildableDie(self, inflictor, attacker, damage, mod);
}

// ---- Reactor ----

void G_ReactorThink(gentity_t *self) {
  // One DCC is enough for the longer range; more add nothing.
  float range = self->dccCount > 0 ? REACTOR_ATTACK_DCC_RANGE : REACTOR_ATTACK_RANGE;
  if (self->spawned && Alive(self)) {
    int list[MAX_GENTITIES];
    int count = G_EntitiesInCube(self->r.currentOrigin, range, list);
    bool found = false;
    for (int i = 0; i < count; i++) {
      gentity_t *ent = &g_entities[list[i]];
      if (!G_IsPlayerOfTeam(ent, TEAM_ALIENS) || NoTarget(ent)) continue;
      // The temporary entity only draws the arc: it names the reactor and the alien and carries
      // the reactor's position as the starting point.
      gentity_t *tent = G_SpawnTempEntity(ent->s.pos.trBase, EV_TESLATRAIL);
      tent->s.generic1 = self->s.number;
      tent->s.clientNum = ent->s.number;
      VectorCopy(self->s.pos.trBase, tent->s.origin2);
      found = true;
    }
    if (found) {
      self->timestamp = level.levelTime;
      // Once after the loop, not for each alien, because the call already hits all in range;
      // inside the loop two aliens would each be hurt twice. Humans are the team left out.
      G_SelectiveRadiusDamage(self->s.pos.trBase, self, (float)REACTOR_ATTACK_DAMAGE, range, self, MOD_REACTOR,
                              TEAM_HUMANS);
    }
  }
  // Set outside the test, so a reactor still being built keeps thinking and starts zapping when it
  // is ready.
  self->nextthink = level.levelTime + REACTOR_ATTACK_REPEAT;
}

// ---- Repeater ----

static void ClaimRepeaterZone(gentity_t *self) {
  // Runs on every think of a built repeater, so one that already holds an active zone must leave
  // here, or it would take another each time.
  if (self->usesBuildPointZone && self->buildPointZone >= 0 && self->buildPointZone < level.numBuildPointZones &&
      level.buildPointZones[self->buildPointZone].active)
    return;
  for (int i = 0; i < level.numBuildPointZones; i++) {
    buildPointZone_t *zone = &level.buildPointZones[i];
    if (zone->active) continue;
    zone->active = true;
    zone->totalBuildPoints = g_humanRepeaterBuildPoints.integer;
    // A zone may have belonged to a destroyed repeater, so its queue is emptied and its points are
    // set afresh.
    zone->queuedBuildPoints = 0;
    zone->nextQueueTime = level.levelTime;
    self->usesBuildPointZone = true;
    self->buildPointZone = i;
    return;
  }
  // Every zone is taken: the next think tries again.
}

void G_RepeaterThink(gentity_t *self) {
  if (PowerAndDecay(self)) return;
  gentity_t *conflict = G_FindRepeaterConflict(self);
  if (conflict) {
    // Of two repeaters in conflict the one thinking removes itself, by damage equal to its whole
    // health, credited to the builder of the other. It asks for no further think.
    G_Damage(self, nullptr, G_BuilderEntity(conflict), nullptr, nullptr, self->health, 0, MOD_SUICIDE);
    return;
  }
  G_PowerAnimation(self);
  if (self->spawned) ClaimRepeaterZone(self);
  self->nextthink = level.levelTime + IDLE_THINK_PERIOD;
}

void G_RepeaterDie(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod) {
  // Gives the zone back for the next repeater. The flag is cleared with it, so a second call can't
  // switch off a zone that another repeater has claimed since.
  if (self->usesBuildPointZone && self->buildPointZone >= 0 && self->buildPointZone < level.numBuildPointZones)
    level.buildPointZones[self->buildPointZone].active = false;
  self->usesBuildPointZone = false;
  G_HumanBuildableDie(self, inflictor, attacker, damage, mod);
}

void G_PowerSourceUse(gentity_t *self, gentity_t *other, gentity_t *activator) {
  if (!Alive(self) || !self->spawned || !activator || !activator->client) return;
  G_RefillAmmo(activator, true);
}
