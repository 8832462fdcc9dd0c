// The life every buildable shares, whatever its type: the callbacks of its type,
// construction growing its health, upkeep every frame (completion, regeneration,
// status bits, triggers, physics and think), animations, and its death: the
// destroy animation, the explosion and, for aliens, the receding remains. Also the
// buildables the map and layouts place, and a few operations on whole bases.
#include <cmath>
#include <cstring>

#include "g_local.h"

// Carries a buildable from placement to removal by swapping its think and die callbacks as it
// changes state. BuildableUpkeep takes the elapsed milliseconds and handles completion, health and
// status bits, then triggers and physics. Death starts in the team's die function, which calls
// Dying, picks the next think and logs the loss; that think explodes or removes the building.
// Aliens pass through a further receding stage before they are freed. Map and layout buildables
// begin as placeholders that are later replaced by finished buildings.
#define PLACED_BUILDABLE_DELAY 200  // ms after the level start a placed buildable is built
#define UPKEEP_PERIOD 1000          // ms between health steps
#define DCC_REPAIR_RATE 4           // health a second per DCC nearby
#define EXPLODE_DELAY 5000          // ms in the destroy animation before a spawned one explodes
#define RECEDE_START_DELAY 500      // ms from an alien's explosion to its remains receding
#define RECEDE_STEP 500
#define RECEDE_TIME 10000           // ms the remains of an alien buildable stay
#define RECEDE_ANIMATION_TIME 3000  // ms an unfinished building's remains shrink for
#define TRIGGER_REACH 10            // units around a buildable's box it looks for triggers
#define TEAM_BASE_DAMAGE 10000

// ---- Callbacks by type ----

typedef struct {
  // A null callback means that the type does not react to that event; the human types, for
  // example, have no pain reaction.
  void (*think)(gentity_t *self);
  void (*die)(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod);
  void (*pain)(gentity_t *self, gentity_t *attacker, int damage);
  void (*touch)(gentity_t *self, gentity_t *other, trace_t *trace);
  void (*use)(gentity_t *self, gentity_t *other, gentity_t *activator);
} buildableCallbacks_t;

// By buildable number.
static const buildableCallbacks_t buildableCallbacks[BLD_NUM_BUILDABLES] = {
    {nullptr, nullptr, nullptr, nullptr, nullptr},                                            // none
    {G_EggThink, G_AlienBuildableDie, G_AlienBuildablePain, nullptr, nullptr},                // eggpod
    {G_OvermindThink, G_AlienBuildableDie, G_AlienBuildablePain, nullptr, nullptr},           // overmind
    {G_BarricadeThink, G_BarricadeDie, G_BarricadePain, G_BarricadeTouch, nullptr},           // barricade
    {G_AcidTubeThink, G_AlienBuildableDie, G_AlienBuildablePain, nullptr, nullptr},           // acid tube
    {G_TrapperThink, G_AlienBuildableDie, G_AlienBuildablePain, nullptr, nullptr},            // trapper
    {G_AlienBuildableThink, G_AlienBuildableDie, G_AlienBuildablePain, G_BoosterTouch, nullptr},  // booster
    {G_HiveThink, G_AlienBuildableDie, G_HivePain, nullptr, nullptr},                         // hive
    {G_TelenodeThink, G_HumanBuildableDie, nullptr, nullptr, nullptr},                        // telenode
    {G_TurretThink, G_HumanBuildableDie, nullptr, nullptr, nullptr},                          // mgturret
    {G_TeslaThink, G_HumanBuildableDie, nullptr, nullptr, nullptr},                           // tesla
    {G_HumanIdleThink, G_HumanBuildableDie, nullptr, nullptr, G_ArmouryUse},                  // armoury
    {G_HumanIdleThink, G_HumanBuildableDie, nullptr, nullptr, nullptr},                       // dcc
    {G_MedistatThink, G_MedistatDie, nullptr, nullptr, nullptr},                              // medistat
    {G_ReactorThink, G_HumanBuildableDie, nullptr, nullptr, G_PowerSourceUse},                // reactor
    {G_RepeaterThink, G_RepeaterDie, nullptr, nullptr, G_PowerSourceUse},                     // repeater
};

// Overwrites all five callbacks, nulls included, so nothing from an earlier use of the entity
// remains. The number indexes the table directly and must be a valid buildable.
void G_SetBuildableCallbacks(gentity_t *ent, int buildable) {
  const buildableCallbacks_t *callbacks = &buildableCallbacks[buildable];
  ent->think = callbacks->think;
  ent->die = callbacks->die;
  ent->pain = callbacks->pain;
  ent->touch = callbacks->touch;
  ent->use = callbacks->use;
  if (buildable == BLD_REACTOR) {
    // A reactor starts out powered and active instead of waiting for its first think to find that
    // out.
    ent->active = true;
    ent->powered = true;
  } else if (buildable == BLD_REPEATER) {
    // Counted as without power since before the level began: a repeater that
    // finds no reactor dies at its first think once the decay time is over.
    ent->powerLossTime = -1;
  }
}

// The creep check has to come last. If it kills the building, the die callback sets its own
// nextthink and clears powered, and the two assignments above would undo that if they ran
// afterwards.
void G_AlienBuildableThink(gentity_t *self) {
  self->powered = G_ActiveOvermind() != nullptr;
  self->nextthink = level.levelTime + BG_BuildableAttrs(self->s.modelindex)->thinkPeriod;
  G_CreepCheckOrDie(self);
}

// ---- Animation ----

static void PlayBuildableAnimation(gentity_t *ent, int animation, bool force) {
  // Two animations in one frame share one flip of the toggle bit.
  int toggle = ent->s.legsAnim & ANIM_TOGGLEBIT;
  // A change of the toggle bit is what lets a client see that the same animation was started
  // again. Flipping twice in one frame would restore the old bit and hide the restart, so a second
  // call replaces the animation but keeps the bit.
  if (level.levelTime != ent->animToggleTime) {
    ent->animToggleTime = level.levelTime;
    toggle ^= ANIM_TOGGLEBIT;
  }
  ent->s.legsAnim = toggle | animation | (force ? ANIM_FORCEBIT : 0);
}

// ---- Upkeep ----

void G_BuildableTouchTriggers(gentity_t *ent) {
  if (ent->health < 1) return;
  vec3_t mins, maxs, ownMins, ownMaxs;
  VectorAdd(ent->r.currentOrigin, ent->r.mins, ownMins);
  VectorAdd(ent->r.currentOrigin, ent->r.maxs, ownMaxs);
  for (int i = 0; i < 3; i++) {
    // The search box reaches 10 units beyond the building on every side to collect candidates; the
    // contact test below uses the building's own box.
    mins[i] = ownMins[i] - TRIGGER_REACH;
    maxs[i] = ownMaxs[i] + TRIGGER_REACH;
  }
  int touched[MAX_GENTITIES];
  int count = trap_EntitiesInBox(mins, maxs, touched, MAX_GENTITIES);
  trace_t trace;
  memset(&trace, 0, sizeof(trace));
  for (int i = 0; i < count; i++) {
    gentity_t *trigger = &g_entities[touched[i]];
    if (trigger == ent || !trigger->touch || !(trigger->r.contents & CONTENTS_TRIGGER) || !trigger->enabled) continue;
    if (!ent->spawned || !trap_EntityContact(ownMins, ownMaxs, trigger)) continue;
    trigger->touch(trigger, ent, &trace);
    // A touch callback may free the building, after which the remaining triggers must not be given
    // it.
    if (!ent->inuse) return;
  }
}

// Health gained in one second of construction, so that it is full at the end.
static int ConstructionStep(const buildableAttr_t *attr) {
  // A type without a build time gets its full health in one step. Otherwise the step is rounded
  // up: 130 health over 20 s is 6.5 a second, so 7, and upkeep cuts off the excess at the maximum.
  if (attr->buildTime <= 0) return attr->health;
  return (int)ceilf((float)attr->health / ((float)attr->buildTime * 0.001f));
}

// Runs one frame of msec milliseconds. The health step happens once per accumulated second, while
// completion, status bits, triggers and physics are handled on each call.
static void BuildableUpkeep(gentity_t *ent, int msec) {
  const buildableAttr_t *attr = BG_BuildableAttrs(ent->s.modelindex);
  // Completion depends on the time since building began, not on health, so a building damaged
  // during construction still finishes on time with less health. While the game is paused nothing
  // completes.
  if (!ent->spawned && ent->health > 0 && !level.pausedTime &&
      (attr->buildTime <= 0 || ent->buildTime + attr->buildTime < level.levelTime)) {
    ent->spawned = true;
    ent->enabled = true;
    if (ent->s.modelindex == BLD_OVERMIND) G_SendTeamCommand(TEAM_ALIENS, "cp \"The Overmind has awakened!\"");
  }

  ent->upkeepTimer += msec;
  if (ent->upkeepTimer >= UPKEEP_PERIOD) {
    // Subtracting the period instead of clearing the timer keeps the remainder: 990 + 50 gives one
    // step and leaves 40 ms for the next.
    ent->upkeepTimer -= UPKEEP_PERIOD;
    // Recent damage holds back regeneration and repair but not the growth during construction.
    bool rested = ent->lastDamageTime + BUILDABLE_REGEN_WAIT < level.levelTime;
    if (!ent->spawned && ent->health > 0) {
      ent->health += ConstructionStep(attr);
    } else if (ent->health > 0 && ent->health < attr->health && rested) {
      // Aliens heal by the rate of their type, humans by 4 per DCC counted, so two give 8 a second
      // and none gives nothing. The count is the one taken at the end of the previous upkeep.
      if (ent->buildableTeam == TEAM_ALIENS)
        ent->health += attr->regen;
      else if (ent->buildableTeam == TEAM_HUMANS)
        ent->health += DCC_REPAIR_RATE * ent->dccCount;
    }
    if (ent->health >= attr->health) {
      ent->health = attr->health;
      // Reaching full health wipes the credits, so they cover only what happened since the
      // building was last whole.
      memset(ent->credits, 0, sizeof(ent->credits));
    }
  }

  ent->clientSpawnTime -= msec;
  if (ent->clientSpawnTime < 0) ent->clientSpawnTime = 0;
  ent->dccCount = ent->buildableTeam == TEAM_HUMANS ? G_CountNearbyDCCs(ent) : 0;

  // The three bits are rebuilt from the fields on each call. Setting them elsewhere has no lasting
  // effect; change spawned, powered or deconstruct instead.
  ent->s.eFlags &= ~(EF_B_SPAWNED | EF_B_POWERED | EF_B_MARKED);
  if (ent->spawned) ent->s.eFlags |= EF_B_SPAWNED;
  if (ent->powered) ent->s.eFlags |= EF_B_POWERED;
  if (ent->deconstruct) ent->s.eFlags |= EF_B_MARKED;
  // Health can drop below zero on death, and the networked copy is held at 0.
  ent->s.generic1 = ent->health > 0 ? ent->health : 0;

  G_BuildableTouchTriggers(ent);
  // A trigger may just have freed the building, so its physics runs only if it is still in use.
  if (ent->inuse) G_RunEntityPhysics(ent);
}

// ---- Death ----

static void NoDeath(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod) {}

// The killer is kept as an entity number because the explosion may come seconds after the death. A
// death without an attacker stores ENTITYNUM_NONE, which gives null here.
static gentity_t *Killer(const gentity_t *self) {
  return self->killedBy >= 0 && self->killedBy < ENTITYNUM_NONE ? &g_entities[self->killedBy] : nullptr;
}

// What both teams' buildings do when they die.
static void Dying(gentity_t *self, gentity_t *attacker) {
  G_PlayBuildableAnimation(self, BANIM_DESTROY, true);
  self->s.eFlags &= ~EF_FIRING;
  self->s.torsoAnim = BANIM_DESTROYED;
  self->die = NoDeath;
  self->killedBy = attacker ? attacker->s.number : ENTITYNUM_NONE;
  self->powered = false;
}

// Runs every 500 ms after the explosion. EF_DEAD marks the first pass, so the build points are
// returned and the attackers rewarded just once however often it runs.
static void AlienBuildableRecede(gentity_t *self) {
  if (!(self->s.eFlags & EF_DEAD)) {
    self->s.eFlags |= EF_DEAD;
    G_QueueReturnedBuildPoints(self);
    G_RewardAttackers(self);
    G_AddEvent(self, EV_BUILD_DESTROY, 0);
    // Unfinished remains shrink for the part of their growth they had.
    int buildTime = BG_BuildableAttrs(self->s.modelindex)->buildTime;
    // The negative time marks the start of the shrinking. With a build time of 10000 and 4000 ms
    // gone the offset is 0.6 * 3000 = 1800, which dates the start 1800 ms back and leaves 1200 ms,
    // or 40 percent, to play.
    if (self->spawned || buildTime <= 0)
      self->s.time = -level.levelTime;
    else
      self->s.time = -level.levelTime +
                     (int)((1.0f - (float)(level.levelTime - self->buildTime) / (float)buildTime) * RECEDE_ANIMATION_TIME);
  }
  // timestamp was set by the explosion, so the 10 s count from there and not from the moment of
  // death.
  if (level.levelTime >= self->timestamp + RECEDE_TIME) {
    G_FreeEntity(self);
    return;
  }
  self->nextthink = level.levelTime + RECEDE_STEP;
}

static void AlienBuildableExplode(gentity_t *self) {
  G_SelectiveRadiusDamage(self->r.currentOrigin, Killer(self), (float)self->splashDamage, (float)self->splashRadius,
                          self, self->splashMethodOfDeath, TEAM_ALIENS);
  self->s.eFlags |= EF_NODRAW;
  G_AddEvent(self, EV_ALIEN_BUILDABLE_EXPLOSION, Zu_DirectionToByte(self->s.origin2));
  self->timestamp = level.levelTime;
  self->think = AlienBuildableRecede;
  self->nextthink = level.levelTime + RECEDE_START_DELAY;
  // With its contents cleared the remains block nothing, yet the entity stays linked so that
  // clients keep receiving it while it recedes.
  self->r.contents = 0;
  trap_LinkEntity(self);
}

// Only a finished building felled by a blow smaller than its type's full health spends 5 s in the
// destroy animation. With 250 health a final hit of 60 lingers, while one of 250 or more explodes
// at the next think, as does any unfinished building.
void G_AlienBuildableDie(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod) {
  Dying(self, attacker);
  // A blow that would have killed it whole blows it up at once.
  bool lingers = self->spawned && damage < BG_BuildableAttrs(self->s.modelindex)->health;
  self->think = AlienBuildableExplode;
  self->nextthink = level.levelTime + (lingers ? EXPLODE_DELAY : 0);
  G_LogDestruction(self, attacker, mod);
}

static void HumanBuildableExplode(gentity_t *self) {
  self->timestamp = level.levelTime;
  G_RadiusDamage(self->r.currentOrigin, Killer(self), (float)self->splashDamage, (float)self->splashRadius, self,
                 self->splashMethodOfDeath);
  G_QueueReturnedBuildPoints(self);
  G_RewardAttackers(self);
  const vec3_t up = {0.0f, 0.0f, 1.0f};
  // The entity itself turns into a bare event for the explosion and is freed once that has been
  // sent. Human buildings therefore leave no remains, and their build points are returned here
  // without a receding stage.
  self->s.eType = ENT_EVENTS + EV_HUMAN_BUILDABLE_EXPLOSION;
  self->freeAfterEvent = true;
  G_AddEvent(self, EV_HUMAN_BUILDABLE_EXPLOSION, Zu_DirectionToByte(up));
}

// The end of an unfinished human building: the same returns and rewards as an explosion, but no
// blast and no event.
static void HumanBuildableRemove(gentity_t *self) {
  self->timestamp = level.levelTime;
  G_QueueReturnedBuildPoints(self);
  G_RewardAttackers(self);
  G_FreeEntity(self);
}

// Unlike for aliens, the size of the blow does not matter; a finished building always waits 5 s
// before it explodes.
void G_HumanBuildableDie(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod) {
  Dying(self, attacker);
  if (self->spawned) {
    self->think = HumanBuildableExplode;
    self->nextthink = level.levelTime + EXPLODE_DELAY;
  } else {
    self->think = HumanBuildableRemove;
    self->nextthink = level.levelTime;
  }
  G_LogDestruction(self, attacker, mod);
}

// ---- Buildables the map and layouts place ----

static void SpawnBuildableThink(gentity_t *placeholder) {
  // The placeholder goes whether or not the building could be placed, so the returned pointer is
  // not needed.
  G_FinishSpawningBuildable(placeholder, false);
  G_FreeEntity(placeholder);
}

// Turns the entity into a placeholder that keeps the type in modelindex, along with the position,
// angles and surface normal already in it. The real building is a separate entity made when the
// delay is over.
void G_SpawnBuildable(gentity_t *ent, int buildable) {
  ent->s.modelindex = buildable;
  ent->think = SpawnBuildableThink;
  ent->nextthink = level.levelTime + PLACED_BUILDABLE_DELAY;
}

void G_LayoutBuildItem(const vec3_t angles, const vec3_t angles2, const vec3_t origin2, int buildable,
                       const vec3_t origin) {
  gentity_t *ent = G_Spawn();
  VectorCopy(origin, ent->s.pos.trBase);
  VectorCopy(angles, ent->s.angles);
  VectorCopy(origin2, ent->s.origin2);
  VectorCopy(angles2, ent->s.angles2);
  G_SpawnBuildable(ent, buildable);
}

// Builds the finished structure a placeholder describes and settles it on the surface behind it.
// The caller still owns the placeholder. Null means that the place was solid and force was not
// set.
gentity_t *G_FinishSpawningBuildable(gentity_t *placeholder, bool force) {
  int buildable = placeholder->s.modelindex;
  const buildableAttr_t *attr = BG_BuildableAttrs(buildable);
  vec3_t normal;
  VectorCopy(placeholder->s.origin2, normal);
  // A placeholder without a normal gets straight up, or straight down for a buoyant type. As the
  // trace below runs against the normal, the first settles on the floor and the second against the
  // ceiling.
  if (VectorCompare(normal, vec3_origin)) VectorSet(normal, 0.0f, 0.0f, attr->trajectoryType == TR_BUOYANT ? -1.0f : 1.0f);

  gentity_t *built = G_ConstructBuildable(placeholder->s.angles, placeholder, buildable, placeholder->s.pos.trBase,
                                          normal, ENTITYNUM_NONE);
  built->takedamage = true;
  // Being spawned from the start skips construction and the completion branch of the upkeep, so a
  // placed overmind does not announce its awakening.
  built->spawned = true;
  built->enabled = true;
  built->s.eFlags |= EF_B_SPAWNED;
  built->health = attr->health;

  vec3_t end;
  VectorMA(built->r.currentOrigin, -BUILDABLE_DROP_DISTANCE, normal, end);
  trace_t tr;
  trap_Trace(&tr, built->r.currentOrigin, built->r.mins, built->r.maxs, end, built->s.number, built->clipmask);
  if (tr.startsolid && !force) {
    G_Printf("^3G_FinishSpawningBuildable: %s startsolid at %s\n", built->classname,
             G_VectorToString(built->r.currentOrigin));
    G_FreeEntity(built);
    return nullptr;
  }
  // The surface actually met replaces the assumed normal, so a building placed on a slope takes
  // the tilt of the ground.
  VectorCopy(tr.plane.normal, built->s.origin2);
  built->s.groundEntityNum = tr.entityNum;
  G_SetOrigin(built, tr.endpos);
  trap_LinkEntity(built);
  return built;
}

// ---- Whole bases ----

void G_DestroyTeamBase(int team) {
  // The entities below MAX_CLIENTS are players, so the scan starts after them. Buildings already
  // dying have no health left and are passed over.
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *ent = &g_entities[i];
    if (ent->inuse && ent->s.eType == ENT_BUILDABLE && ent->health > 0 && ent->buildableTeam == team)
      G_Damage(ent, nullptr, nullptr, nullptr, nullptr, TEAM_BASE_DAMAGE, 0, MOD_SUICIDE);
  }
}

// Clears just the field; the marked bit that clients see follows at the next upkeep of each
// building.
static void ClearDeconstructMarks(void) {
  for (int i = MAX_CLIENTS; i < level.num_entities; i++)
    if (g_entities[i].inuse && g_entities[i].s.eType == ENT_BUILDABLE) g_entities[i].deconstruct = false;
}

static bool BuildableTypeNearby(const vec3_t point, float halfSize, int buildable) {
  vec3_t mins, maxs;
  for (int i = 0; i < 3; i++) {
    mins[i] = point[i] - halfSize;
    maxs[i] = point[i] + halfSize;
  }
  int list[MAX_GENTITIES];
  int count = trap_EntitiesInBox(mins, maxs, list, MAX_GENTITIES);
  for (int i = 0; i < count; i++) {
    const gentity_t *ent = &g_entities[list[i]];
    if (ent->s.eType != ENT_BUILDABLE || ent->s.modelindex != buildable || !ent->spawned) continue;
    // A human building counts only while powered, which also rules out a dying one since Dying
    // clears that field. For other teams being spawned is enough.
    if (ent->powered || ent->buildableTeam != TEAM_HUMANS) return true;
  }
  return false;
}

// These four functions are static, so code elsewhere reaches them through the pointers set here.
void G_BuildableServices(gameServices_t *s) {
  s->G_BuildableUpkeep = BuildableUpkeep;
  s->G_PlayBuildableAnimation = PlayBuildableAnimation;
  s->G_ClearDeconstructMarks = ClearDeconstructMarks;
  s->G_BuildableTypeNearby = BuildableTypeNearby;
}
