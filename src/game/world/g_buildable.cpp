// Buildables as the game logic sees them: the map's buildables, spawned built; the
// reactor and the overmind; power, creep and DCCs by their ranges; build points;
// the room in front of spawn buildables. Placing new buildables is refused until
// construction is in.
#include <cmath>

#include "g_local.h"

#define SQRT3 1.7320508f
#define CEILING_TRAJECTORY TR_BUOYANT  // the trajectory attribute of buildables that hang

static bool IsBuildable(const gentity_t *ent, int buildable) {
  return ent->inuse && ent->s.eType == ENT_BUILDABLE && ent->s.modelindex == buildable;
}

static int Distance(const gentity_t *a, const gentity_t *b) {
  return (int)PointDistance(a->r.currentOrigin, b->r.currentOrigin);
}

// ---- The map's buildables ----

bool G_SpawnMapBuildable(gentity_t *ent, int buildable) {
  const buildableAttr_t *attr = BG_BuildableAttrs(buildable);
  if (buildable == BLD_EGGPOD || buildable == BLD_TELENODE)
    ent->s.angles[YAW] = Zu_AngleNormalize360(ent->s.angles[YAW] + 180.0f);

  ent->s.eType = ENT_BUILDABLE;
  ent->classname = attr->entityName;
  ent->s.modelindex = buildable;
  ent->s.modelindex2 = attr->team;
  ent->buildableTeam = attr->team;
  BG_BuildableBounds(buildable, ent->r.mins, ent->r.maxs);
  ent->health = attr->health;
  ent->splashDamage = attr->splashDamage;
  ent->splashRadius = attr->splashRadius;
  ent->splashMethodOfDeath = attr->meansOfDeath;
  ent->takedamage = true;
  ent->spawned = true;
  ent->enabled = true;
  ent->s.eFlags |= EF_B_SPAWNED;
  ent->r.contents = CONTENTS_BODY;
  ent->clipmask = MASK_PLAYERSOLID;
  ent->s.weapon = attr->attackType;
  ent->physicsBounce = attr->bounce;
  float yaw = ent->s.angles[YAW], roll = ent->s.angles[ROLL];
  VectorSet(ent->s.angles, 0.0f, yaw, roll);
  VectorSet(ent->s.angles2, 30.0f, yaw, 0.0f);  // a turret's aim starts level-ish

  vec3_t normal, end;
  VectorSet(normal, 0.0f, 0.0f, attr->trajectoryType == CEILING_TRAJECTORY ? -1.0f : 1.0f);
  VectorMA(ent->s.origin, -BUILDABLE_DROP_DISTANCE, normal, end);
  trace_t tr;
  trap_Trace(&tr, ent->s.origin, ent->r.mins, ent->r.maxs, end, ent->s.number, ent->clipmask);
  if (tr.startsolid) {
    G_Printf("^3G_FinishSpawningBuildable: %s startsolid at %s\n", ent->classname, G_VectorToString(ent->s.origin));
    G_FreeEntity(ent);
    return false;
  }
  VectorCopy(tr.plane.normal, ent->s.origin2);
  ent->s.groundEntityNum = tr.entityNum;
  G_SetOrigin(ent, tr.endpos);
  ent->s.generic1 = ent->health > 0 ? ent->health : 0;
  if (ent->buildableTeam == TEAM_ALIENS) {
    ent->powered = true;
    ent->s.eFlags |= EF_B_POWERED;
  }
  trap_LinkEntity(ent);
  return true;
}

static bool IsPowerSource(const gentity_t *ent) {
  return ent->s.modelindex == BLD_REACTOR || ent->s.modelindex == BLD_REPEATER;
}

void G_PowerMapBuildables(void) {
  // A repeater is powered by the reactor and powers others: sources first.
  for (int pass = 0; pass < 2; pass++) {
    for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
      gentity_t *ent = &g_entities[i];
      if (!ent->inuse || ent->s.eType != ENT_BUILDABLE || ent->buildableTeam != TEAM_HUMANS) continue;
      if (IsPowerSource(ent) != (pass == 0)) continue;
      ent->powered = G_SeekPowerSource(ent, true);
      if (ent->powered)
        ent->s.eFlags |= EF_B_POWERED;
      else
        ent->s.eFlags &= ~EF_B_POWERED;
    }
  }
}

// ---- Core buildables, power, creep ----

// The first buildable of the type that is not dead, when built and alive.
static gentity_t *ActiveBuildable(int buildable) {
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *ent = &g_entities[i];
    if (!IsBuildable(ent, buildable) || (ent->s.eFlags & EF_DEAD)) continue;
    return ent->spawned && ent->health > 0 ? ent : nullptr;
  }
  return nullptr;
}

static gentity_t *ActiveReactor(void) { return ActiveBuildable(BLD_REACTOR); }
static gentity_t *ActiveOvermind(void) { return ActiveBuildable(BLD_OVERMIND); }

static bool SeekPowerSource(gentity_t *ent, bool store) {
  if (ent->buildableTeam != TEAM_HUMANS) return false;
  gentity_t *source = nullptr;
  if (ent->s.modelindex == BLD_REACTOR) {
    source = ent;
  } else if (ent->s.modelindex == BLD_REPEATER) {
    source = G_ActiveReactor();
  } else {
    // A reactor in range wins; else the nearest repeater in range.
    int best = REPEATER_BASESIZE;
    for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
      gentity_t *other = &g_entities[i];
      if (!other->inuse || other->s.eType != ENT_BUILDABLE || !IsPowerSource(other)) continue;
      if (!other->spawned || !other->powered || other->health < 1) continue;
      int d = Distance(ent, other);
      if (other->s.modelindex == BLD_REACTOR && d <= REACTOR_BASESIZE) {
        source = other;
        break;
      }
      if (other->s.modelindex == BLD_REPEATER && d < best) {
        best = d;
        source = other;
      }
    }
  }
  if (store) ent->powerSource = source;
  return source != nullptr;
}

static gentity_t *PowerSourceOf(gentity_t *ent) { return G_SeekPowerSource(ent, true) ? ent->powerSource : nullptr; }

static bool CreepCheck(gentity_t *ent) {
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *other = &g_entities[i];
    if (!IsBuildable(other, BLD_EGGPOD) && !IsBuildable(other, BLD_OVERMIND)) continue;
    if (other->spawned && other->health >= 1 && Distance(ent, other) <= CREEP_BASESIZE) return true;
  }
  return false;
}

static int CountNearbyDCCs(gentity_t *ent) {
  if (ent->buildableTeam != TEAM_HUMANS) return 0;
  int count = 0;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *dcc = &g_entities[i];
    if (IsBuildable(dcc, BLD_DCC) && dcc->spawned && dcc->powered && Distance(ent, dcc) < DCC_RANGE) count++;
  }
  return count;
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
    if (IsBuildable(ent, buildable) && ent->spawned && (ent->powered || ent->buildableTeam != TEAM_HUMANS))
      return true;
  }
  return false;
}

// ---- Build points ----

static int AvailableBuildPoints(const vec3_t point, int team) {
  if (team == TEAM_ALIENS) return level.alienBuildPoints;
  if (team == TEAM_HUMANS) return level.humanBuildPoints;
  return 0;
}

static int SumMarkedBuildPoints(const vec3_t point, int team) {
  if (!(g_markDeconstruct.integer & 0xf)) return 0;
  int sum = 0;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    const gentity_t *ent = &g_entities[i];
    if (ent->inuse && ent->s.eType == ENT_BUILDABLE && ent->health > 0 && ent->buildableTeam == team &&
        ent->deconstruct)
      sum += BG_BuildableAttrs(ent->s.modelindex)->buildPoints;
  }
  return sum;
}

static int BuildPointQueueDelay(int queued, int total, int period) {
  if (total == 0) return 0;
  // A zone's points left are never clamped: the share can fall outside 0..1.
  double delay = (1.0 - (double)queued / total) * period;
  double most = period > 0 ? period : 0;
  return (int)(delay < 0.0 ? 0.0 : delay > most ? most : delay);
}

static int QueueReturnedBuildPoints(gentity_t *ent) {
  int value = BG_BuildableAttrs(ent->s.modelindex)->buildPoints;
  if (value <= 0) return 0;
  if (ent->buildableTeam == TEAM_ALIENS) {
    if (!level.alienBuildPointQueue) level.alienNextQueueTime = level.levelTime + g_alienBuildQueueTime.integer;
    level.alienBuildPointQueue += value;
    return 0;
  }
  if (ent->buildableTeam != TEAM_HUMANS || !G_SeekPowerSource(ent, false)) return 0;
  int delay = G_BuildPointQueueDelay(level.humanBuildPointQueue, g_humanBuildPoints.integer,
                                     g_humanBuildQueueTime.integer);
  if (!level.humanBuildPointQueue || level.levelTime + delay < level.humanNextQueueTime)
    level.humanNextQueueTime = level.levelTime + delay;
  level.humanBuildPointQueue += value;
  return delay;
}

static void ClearDeconstructMarks(void) {
  for (int i = MAX_CLIENTS; i < level.num_entities; i++)
    if (g_entities[i].inuse && g_entities[i].s.eType == ENT_BUILDABLE) g_entities[i].deconstruct = false;
}

// ---- Placement and spawn room ----

static int TestBuildPlacement(gentity_t *builder, int buildable, float distance, vec3_t origin, vec3_t normal,
                              int *groundEntityNum) {
  VectorCopy(builder->client ? builder->client->ps.origin : builder->r.currentOrigin, origin);
  VectorSet(normal, 0.0f, 0.0f, 1.0f);
  *groundEntityNum = ENTITYNUM_NONE;
  level.numBuildablesForRemoval = 0;
  return BR_NO_OVERMIND;
}

static gentity_t *SpawnPointBlocker(int passEntityNum, const vec3_t origin, const vec3_t normal, int buildable,
                                    vec3_t spawnOrigin) {
  vec3_t mins, maxs, spawnPoint, buildableMins, buildableMaxs;
  BG_BuildableBounds(buildable, buildableMins, buildableMaxs);
  if (buildable == BLD_EGGPOD) {
    VectorSet(mins, -EGGPOD_SPAWN_HALF_SIZE, -EGGPOD_SPAWN_HALF_SIZE, -EGGPOD_SPAWN_HALF_SIZE);
    VectorSet(maxs, EGGPOD_SPAWN_HALF_SIZE, EGGPOD_SPAWN_HALF_SIZE, EGGPOD_SPAWN_HALF_SIZE);
    VectorMA(origin, (buildableMaxs[2] + EGGPOD_SPAWN_HALF_SIZE) * SQRT3 + 1.0f, normal, spawnPoint);
  } else if (buildable == BLD_TELENODE) {
    BG_ClassBounds(CLS_HUMAN_BASE, mins, maxs, nullptr, nullptr, nullptr);
    VectorCopy(origin, spawnPoint);
    spawnPoint[2] += fabsf(mins[2]) + buildableMaxs[2] + 1.0f;
  } else {
    return nullptr;
  }

  trace_t tr;
  trap_Trace(&tr, origin, nullptr, nullptr, spawnPoint, passEntityNum, MASK_SHOT);
  if (tr.entityNum != ENTITYNUM_NONE) return &g_entities[tr.entityNum];
  trap_Trace(&tr, spawnPoint, mins, maxs, spawnPoint, ENTITYNUM_NONE, MASK_PLAYERSOLID);
  if (tr.entityNum != ENTITYNUM_NONE) return &g_entities[tr.entityNum];
  if (spawnOrigin) VectorCopy(spawnPoint, spawnOrigin);
  return nullptr;
}

void G_BuildableServices(gameServices_t *s) {
  s->G_ActiveReactor = ActiveReactor;
  s->G_ActiveOvermind = ActiveOvermind;
  s->G_CreepCheck = CreepCheck;
  s->G_BuildableTypeNearby = BuildableTypeNearby;
  s->G_CountNearbyDCCs = CountNearbyDCCs;
  s->G_SeekPowerSource = SeekPowerSource;
  s->G_PowerSourceOf = PowerSourceOf;
  s->G_TestBuildPlacement = TestBuildPlacement;
  s->G_AvailableBuildPoints = AvailableBuildPoints;
  s->G_SumMarkedBuildPoints = SumMarkedBuildPoints;
  s->G_QueueReturnedBuildPoints = QueueReturnedBuildPoints;
  s->G_BuildPointQueueDelay = BuildPointQueueDelay;
  s->G_ClearDeconstructMarks = ClearDeconstructMarks;
  s->G_SpawnPointBlocker = SpawnPointBlocker;
}
