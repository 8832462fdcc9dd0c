// What buildables stand on: power for the humans (the reactor and repeaters), creep
// for the aliens (eggpods and the overmind), and the build points of both teams,
// which come back over time when buildings go. Distances between entities are
// those of their current origins, truncated.
#include <cstring>

#include "g_local.h"

#define CREEP_SEARCH_START 10000  // farther than any creep source counts

static bool IsBuildable(const gentity_t *ent) { return ent->inuse && ent->s.eType == ENT_BUILDABLE; }
static bool IsBuildableOf(const gentity_t *ent, int buildable) {
  return IsBuildable(ent) && ent->s.modelindex == buildable;
}
static bool IsPowerSource(const gentity_t *ent) {
  return IsBuildableOf(ent, BLD_REACTOR) || IsBuildableOf(ent, BLD_REPEATER);
}
// Truncation widens the limits slightly: a gap of 99.9 units counts as 99, so a test of the form
// distance <= 99 still accepts it.
static int Distance(const gentity_t *a, const gentity_t *b) {
  return G_TruncateToInt(PointDistance(a->r.currentOrigin, b->r.currentOrigin));
}
static int BuildPoints(const gentity_t *ent) { return BG_BuildableAttrs(ent->s.modelindex)->buildPoints; }
static bool RepeaterZonesOn(void) { return g_humanRepeaterBuildPoints.integer != 0; }

// The zone a repeater holds, else null; the same only while the zone is in use.
static buildPointZone_t *ZoneOf(const gentity_t *repeater) {
  // The index is checked against the number of zones before it is used, so a repeater whose stored
  // index is out of range holds no zone instead of reaching outside the array.
  if (!repeater || !repeater->usesBuildPointZone) return nullptr;
  if (repeater->buildPointZone < 0 || repeater->buildPointZone >= level.numBuildPointZones) return nullptr;
  return &level.buildPointZones[repeater->buildPointZone];
}
static buildPointZone_t *ActiveZone(const gentity_t *repeater) {
  buildPointZone_t *zone = ZoneOf(repeater);
  return zone && zone->active ? zone : nullptr;
}

// The entity that killed the source, as the attacker of what dies with it.
static gentity_t *KillerOf(const gentity_t *source) {
  // Null, no killer recorded and ENTITYNUM_NONE all give null, so callers can pass a source they
  // never had.
  if (!source || source->killedBy < 0 || source->killedBy >= ENTITYNUM_NONE) return nullptr;
  return &g_entities[source->killedBy];
}

// ---- The reactor and the overmind ----

static gentity_t *ActiveCore(gentity_t **cache, int buildable) {
  // The cached pointer is checked again on each call because its slot may since have been freed or
  // given to something else. The search runs only then. A core that is still being built stays in
  // the cache but is reported as null until it has spawned.
  if (!*cache || !IsBuildableOf(*cache, buildable)) *cache = G_FindBuildable(buildable);
  gentity_t *core = *cache;
  return core && core->spawned && core->health > 0 ? core : nullptr;
}

static gentity_t *ActiveReactor(void) { return ActiveCore(&level.cachedReactor, BLD_REACTOR); }
static gentity_t *ActiveOvermind(void) { return ActiveCore(&level.cachedOvermind, BLD_OVERMIND); }

// ---- Power ----

// The build points other buildables powered by the source take from it.
static int PointsDrawnFrom(const gentity_t *source, const gentity_t *self) {
  // The entity that is asking is left out because SeekPowerSource adds its cost separately;
  // counting it here too would charge it twice. Repeaters count against the reactor, since that is
  // the source they are given.
  int points = 0;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    const gentity_t *ent = &g_entities[i];
    if (ent != self && IsBuildable(ent) && ent->powerSource == source) points += BuildPoints(ent);
  }
  return points;
}

// Finds what powers a human entity and stores it in powerSource. The reactor powers itself, and a
// repeater needs an active reactor at any distance. Everything else takes the reactor if it is in
// range and can pay, otherwise the nearest repeater that can. Apart from the early return for
// other teams, the field is overwritten even on failure, so a caller must not expect the old
// source to survive. includeUnspawned also admits sources still being built.
static bool SeekPowerSource(gentity_t *self, bool includeUnspawned) {
  if (self->buildableTeam != TEAM_HUMANS) return false;
  if (self->s.modelindex == BLD_REACTOR) {
    self->powerSource = self;
    return true;
  }
  if (self->s.modelindex == BLD_REPEATER) {
    self->powerSource = G_ActiveReactor();
    return self->powerSource != nullptr;
  }

  // A probe (buildable 0) takes any source in range; a buildable only one whose
  // budget still covers its own cost. The budget carries from one candidate to
  // the next unless reset.
  bool probe = self->s.modelindex == BLD_NONE;
  int budget = g_humanBuildPoints.integer, bestDistance = REPEATER_BASESIZE;
  gentity_t *best = nullptr;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *source = &g_entities[i];
    if (!IsPowerSource(source) || (!source->spawned && !includeUnspawned)) continue;
    if (!source->powered || source->health < 1) continue;
    int distance = Distance(self, source);
    // A reactor within its range ends the search at once, however near a repeater is. If it can't
    // cover the cost, the loop goes on and a repeater may still be chosen.
    if (source->s.modelindex == BLD_REACTOR && distance <= REACTOR_BASESIZE) {
      if (probe) {
        self->powerSource = source;
        return true;
      }
      if (RepeaterZonesOn()) budget = g_humanBuildPoints.integer;
      // What is left must cover three things: the points others draw, the points still queued for
      // return, and this buildable's own cost. With a budget of 100, 80 drawn, 15 queued and a
      // cost of 10, the result is -5 and the reactor is refused.
      budget -= PointsDrawnFrom(source, self) + level.humanBuildPointQueue + BuildPoints(self);
      if (budget >= 0) {
        self->powerSource = source;
        return true;
      }
    } else if (distance < bestDistance) {
      // A repeater that can't pay is skipped before it becomes the best, so a farther one with
      // points to spare can still win. A probe skips the sums altogether.
      if (!probe) {
        if (RepeaterZonesOn()) budget = g_humanRepeaterBuildPoints.integer;
        const buildPointZone_t *zone = ActiveZone(source);
        budget -= PointsDrawnFrom(source, self) + (zone ? zone->queuedBuildPoints : 0) + BuildPoints(self);
        if (budget < 0) continue;
      }
      best = source;
      bestDistance = distance;
    }
  }
  // With no candidate this stores null, which clears a source that no longer serves the entity.
  self->powerSource = best;
  return best != nullptr;
}

// This is not a plain getter: it runs the search again and updates the entity's powerSource.
static gentity_t *PowerSourceOf(gentity_t *ent) { return G_SeekPowerSource(ent, false) ? ent->powerSource : nullptr; }

// Asks for power at a bare point by dressing up a temporary entity as a human one. Clearing it
// leaves its buildable at 0, so the search treats it as a probe and ignores budgets. The origin is
// copied to both places because the distance is measured from the current origin. The result is a
// real map entity, not the probe.
gentity_t *G_PowerEntityForPoint(const vec3_t point) {
  static gentity_t probe;  // large for the stack of a module; used one call at a time
  memset(&probe, 0, sizeof(probe));
  probe.s.number = ENTITYNUM_NONE;
  VectorCopy(point, probe.s.origin);
  VectorCopy(point, probe.r.currentOrigin);
  probe.buildableTeam = TEAM_HUMANS;
  return G_SeekPowerSource(&probe, false) ? probe.powerSource : nullptr;
}

int G_PowerTypeForPoint(const vec3_t point) {
  const gentity_t *source = G_PowerEntityForPoint(point);
  return source ? source->s.modelindex : BLD_NONE;
}

// Returns the first powered source in entity order whose area covers the repeater, which need not
// be the nearest.
gentity_t *G_FindRepeaterConflict(gentity_t *repeater) {
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *ent = &g_entities[i];
    if (ent == repeater || !IsPowerSource(ent) || !ent->spawned || ent->health <= 0 || !ent->powered) continue;
    // The limits match those of SeekPowerSource: a reactor reaches its full range inclusive, while
    // a repeater's range is exclusive, hence the 1 taken off before the <= test.
    int range = ent->s.modelindex == BLD_REACTOR ? REACTOR_BASESIZE : REPEATER_BASESIZE - 1;
    if (Distance(ent, repeater) <= range) return ent;
  }
  return nullptr;
}

// Meant to be called repeatedly. The first call without power records the time, later ones measure
// against it, and the building is destroyed once POWER_LOSS_DECAY_TIME has gone by. Power
// returning in between clears the record, so short cuts in power don't add up. True is returned
// only by the call that deals the damage.
bool G_UnpoweredDecay(gentity_t *ent) {
  if (ent->buildableTeam != TEAM_HUMANS) return false;
  if (ent->powered) {
    ent->powerLossTime = 0;
    return false;
  }
  // A new repeater starts at -1: a loss since before the level began.
  if (!ent->powerLossTime) {
    ent->powerLossTime = level.levelTime;
    return false;
  }
  if (level.levelTime - ent->powerLossTime < POWER_LOSS_DECAY_TIME) return false;
  G_Damage(ent, nullptr, KillerOf(ent->powerSource), nullptr, nullptr, ent->health, 0, MOD_NOCREEP);
  return true;
}

static int CountNearbyDCCs(gentity_t *ent) {
  if (ent->buildableTeam != TEAM_HUMANS) return 0;
  int count = 0;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    const gentity_t *dcc = &g_entities[i];
    if (IsBuildableOf(dcc, BLD_DCC) && dcc->spawned && dcc->powered && Distance(ent, dcc) < DCC_RANGE) count++;
  }
  return count;
}

// Looks over the whole map, whatever the distance, and asks for health but not for power, unlike
// CountNearbyDCCs.
bool G_DccAvailable(void) {
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    const gentity_t *dcc = &g_entities[i];
    if (IsBuildableOf(dcc, BLD_DCC) && dcc->spawned && dcc->health > 0) return true;
  }
  return false;
}

// ---- Creep ----

static bool CreepCheck(gentity_t *ent) {
  // A buildable still settling, or one whose source stands, needs no search.
  if (!ent->client) {
    // Returning true here means "no reason to die yet", not that creep was found, so powerSource
    // may still be null.
    if (ent->s.groundEntityNum == ENTITYNUM_NONE) return true;
    if (ent->powerSource && ent->powerSource->inuse && ent->powerSource->health > 0) return true;
  }
  gentity_t *nearest = nullptr;
  int nearestDistance = CREEP_SEARCH_START;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *source = &g_entities[i];
    if (!IsBuildableOf(source, BLD_EGGPOD) && !IsBuildableOf(source, BLD_OVERMIND)) continue;
    if (!source->spawned || source->health < 1) continue;
    int distance = Distance(ent, source);
    // The strict comparison keeps the earlier entity when two sources are equally far.
    if (distance < nearestDistance) {
      nearestDistance = distance;
      nearest = source;
    }
  }
  // If no source was found the distance is still CREEP_SEARCH_START, so this test fails too, and
  // nearest is set whenever the code gets past it.
  if (nearestDistance > CREEP_BASESIZE) return false;
  // Remembering the source lets the next call return early while it stands. A failed search leaves
  // the old one in place, and G_CreepCheckOrDie relies on that to find who killed it. Players are
  // only tested, and keep no source.
  if (!ent->client) ent->powerSource = nearest;
  return true;
}

// Slows the human players standing on the ground within the creep; those in the air or flagged
// FL_NOTARGET are passed over. The return value counts all entities found in the cube, not the
// players slowed.
int G_CreepSlow(gentity_t *ent) {
  float size = (float)BG_BuildableAttrs(ent->s.modelindex)->creepSize;
  int touched[MAX_GENTITIES];
  int count = G_EntitiesInCube(ent->r.currentOrigin, size, touched);
  for (int i = 0; i < count; i++) {
    gentity_t *other = &g_entities[touched[i]];
    gclient_t *client = other->client;
    if (!client || client->ps.stats[STAT_TEAM] != TEAM_HUMANS || (other->flags & FL_NOTARGET)) continue;
    if (client->ps.groundEntityNum == ENTITYNUM_NONE) continue;
    client->ps.stats[STAT_STATE] |= SS_CREEPSLOWED;
    client->lastCreepSlowTime = level.levelTime;
  }
  return count;
}

void G_CreepCheckOrDie(gentity_t *ent) {
  if (G_CreepCheck(ent)) {
    G_CreepSlow(ent);
    return;
  }
  // The damage equals the remaining health, and the attacker is whoever killed the last known
  // creep source, or null if there is none.
  G_Damage(ent, nullptr, KillerOf(ent->powerSource), nullptr, nullptr, ent->health, 0, MOD_NOCREEP);
}

// ---- Build points ----

static int AvailableBuildPoints(const vec3_t point, int team) {
  if (G_TimeUntilSuddenDeath() <= 0) return 0;
  if (team == TEAM_ALIENS) return level.alienBuildPoints;
  if (team != TEAM_HUMANS) return 0;
  if (RepeaterZonesOn()) {
    const gentity_t *source = G_PowerEntityForPoint(point);
    const buildPointZone_t *zone = source && source->s.modelindex == BLD_REPEATER ? ActiveZone(source) : nullptr;
    // The zone's total already has the costs of its buildings taken off by G_CalculateBuildPoints,
    // but not its queue, so the queue is subtracted here. The team pools returned elsewhere have
    // both taken off.
    if (zone) return zone->totalBuildPoints - zone->queuedBuildPoints;
  }
  return level.humanBuildPoints;
}

static int SumMarkedBuildPoints(const vec3_t point, int team) {
  if (G_TimeUntilSuddenDeath() <= 0 || !(g_markDeconstruct.integer & 0xf)) return 0;
  const gentity_t *source = team == TEAM_HUMANS ? G_PowerEntityForPoint(point) : nullptr;
  int sum = 0;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    const gentity_t *ent = &g_entities[i];
    if (!IsBuildable(ent) || ent->health <= 0 || ent->buildableTeam != team || !ent->deconstruct) continue;
    // Humans count what the point's source powers, and every power source.
    if (team == TEAM_HUMANS && !IsPowerSource(ent) && ent->powerSource != source) continue;
    sum += BuildPoints(ent);
  }
  return sum;
}

// The share of a building's cost that goes back to the queue, in proportion to the credits held by
// clients outside its team. A cost of 10 with 300 credits, 200 of them from outside, gives 10 *
// 200 / 300 = 6, rounded down. Without any credits the full cost comes back. The sums are 64-bit
// so that the product doesn't overflow.
int G_BuildableValue(gentity_t *ent) {
  int64_t total = 0, enemy = 0;
  for (int i = 0; i < level.maxclients; i++) {
    total += ent->credits[i];
    if (level.clients[i].pers.team != ent->buildableTeam) enemy += ent->credits[i];
  }
  int points = BuildPoints(ent);
  return total <= 0 ? points : (int)(points * enemy / total);
}

// The fuller the queue, the faster points return. With a total of 100 and a period of 8000, an
// empty queue waits 8000 and one holding 25 waits 6000. A total of 0 is answered first to avoid
// dividing by it.
static int BuildPointQueueDelay(int queued, int total, int period) {
  if (total == 0) return 0;
  // A zone's points left are never clamped: the share can fall outside 0..1.
  double delay = (1.0 - (double)queued / total) * period;
  double most = period > 0 ? period : 0;
  return (int)(delay < 0.0 ? 0.0 : delay > most ? most : delay);
}

// Adds the points to a queue that gives one back every delay; the delay of this one.
static int QueuePoints(int *queued, int *nextQueueTime, int value, int total, int period) {
  // The delay is worked out from the queue as it was before the new points are added.
  int delay = G_BuildPointQueueDelay(*queued, total, period);
  // A running countdown may be shortened but is not put off. At time 50000 with the next point due
  // at 58000, a delay of 6000 moves it to 56000; a delay of 9000 leaves it alone.
  if (!*queued || level.levelTime + delay < *nextQueueTime) *nextQueueTime = level.levelTime + delay;
  *queued += value;
  return delay;
}

// Queues a lost building's points for its team and returns the delay computed for humans. The 0
// returned for aliens doesn't mean that nothing was queued.
static int QueueReturnedBuildPoints(gentity_t *ent) {
  int value = G_BuildableValue(ent);
  if (value <= 0) return 0;
  if (ent->buildableTeam == TEAM_ALIENS) {
    // The countdown starts only when the queue was empty, so this test must come before the points
    // are added.
    if (!level.alienBuildPointQueue) level.alienNextQueueTime = level.levelTime + g_alienBuildQueueTime.integer;
    level.alienBuildPointQueue += value;
    return 0;
  }
  // A human building without power loses its points.
  if (ent->buildableTeam != TEAM_HUMANS || !G_SeekPowerSource(ent, false)) return 0;
  const gentity_t *source = ent->powerSource;
  // A repeater's own points land here as well, since its source is the reactor and not itself.
  if (source->s.modelindex == BLD_REACTOR)
    return QueuePoints(&level.humanBuildPointQueue, &level.humanNextQueueTime, value, g_humanBuildPoints.integer,
                       g_humanBuildQueueTime.integer);
  buildPointZone_t *zone = ActiveZone(source);
  if (!zone) return 0;
  return QueuePoints(&zone->queuedBuildPoints, &zone->nextQueueTime, value, zone->totalBuildPoints,
                     g_humanRepeaterBuildQueueTime.integer);
}

// One point comes back each time the queue's next time has passed.
static void ReleaseQueuedPoints(int *queued, int *nextQueueTime, int total, int period) {
  // The next time is advanced from the previous one, not from the present, so a late call catches
  // up by releasing several points at once. The queue shrinks before the new delay is computed,
  // which makes later points slower.
  while (*queued > 0 && *nextQueueTime < level.levelTime) {
    (*queued)--;
    *nextQueueTime += G_BuildPointQueueDelay(*queued, total, period);
  }
}

// Rebuilds both teams' points and the zone totals from the settings on each call; only the queues
// and their times carry over. The order matters: team queues are released first, then budgets are
// reset, then standing buildings are charged, and only then are zone queues released.
void G_CalculateBuildPoints(void) {
  ReleaseQueuedPoints(&level.alienBuildPointQueue, &level.alienNextQueueTime, g_alienBuildPoints.integer,
                      g_alienBuildQueueTime.integer);
  ReleaseQueuedPoints(&level.humanBuildPointQueue, &level.humanNextQueueTime, g_humanBuildPoints.integer,
                      g_humanBuildQueueTime.integer);
  G_CheckSuddenDeath();

  level.humanBuildPoints = g_humanBuildPoints.integer - level.humanBuildPointQueue;
  level.alienBuildPoints = g_alienBuildPoints.integer - level.alienBuildPointQueue;
  // Zones are switched off here and on again by the repeaters found below, so the zone of a
  // repeater that is gone stays inactive.
  for (int i = 0; i < level.numBuildPointZones; i++) {
    level.buildPointZones[i].active = false;
    level.buildPointZones[i].totalBuildPoints = g_humanRepeaterBuildPoints.integer;
  }

  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *ent = &g_entities[i];
    if (!IsBuildable(ent) || (ent->s.eFlags & EF_DEAD)) continue;
    if (ZoneOf(ent)) ZoneOf(ent)->active = true;
    int cost = BuildPoints(ent);
    if (ent->buildableTeam == TEAM_ALIENS) {
      level.alienBuildPoints -= cost;
    } else if (ent->s.modelindex == BLD_REPEATER) {
      level.humanBuildPoints -= cost;
    } else if (ent->s.modelindex != BLD_REACTOR) {
      // Buildings without a source cost nothing. The zone is looked up without asking whether it
      // is active, because its repeater may come later in this same pass and not have marked it
      // yet.
      const gentity_t *source = G_PowerSourceOf(ent);
      if (!source) continue;
      if (!RepeaterZonesOn() || source->s.modelindex == BLD_REACTOR)
        level.humanBuildPoints -= cost;
      else if (ZoneOf(source))
        ZoneOf(source)->totalBuildPoints -= cost;
    }
  }

  bool suddenDeath = G_TimeUntilSuddenDeath() <= 0;
  // A second pass is needed because a zone's delay depends on its total, which is final only after
  // every building has been charged.
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *ent = &g_entities[i];
    if (!IsBuildableOf(ent, BLD_REPEATER) || (ent->s.eFlags & EF_DEAD) || ent->health <= 0) continue;
    buildPointZone_t *zone = ActiveZone(ent);
    if (!zone) continue;
    if (suddenDeath) {
      zone->queuedBuildPoints = zone->totalBuildPoints = 0;
      continue;
    }
    ReleaseQueuedPoints(&zone->queuedBuildPoints, &zone->nextQueueTime, zone->totalBuildPoints,
                        g_humanRepeaterBuildQueueTime.integer);
  }

  // Standing buildings can cost more than the budget, for instance after the setting is lowered,
  // so the team pools stop at 0.
  if (level.humanBuildPoints < 0) level.humanBuildPoints = 0;
  if (level.alienBuildPoints < 0) level.alienBuildPoints = 0;
}

// Fills the table with the routines kept static above. This file also calls several of them by
// their G_ names, such as G_SeekPowerSource and G_CreepCheck. A changed signature has to be
// changed in gameServices_t too.
void G_PowerServices(gameServices_t *s) {
  s->G_ActiveReactor = ActiveReactor;
  s->G_ActiveOvermind = ActiveOvermind;
  s->G_CreepCheck = CreepCheck;
  s->G_CountNearbyDCCs = CountNearbyDCCs;
  s->G_SeekPowerSource = SeekPowerSource;
  s->G_PowerSourceOf = PowerSourceOf;
  s->G_AvailableBuildPoints = AvailableBuildPoints;
  s->G_SumMarkedBuildPoints = SumMarkedBuildPoints;
  s->G_QueueReturnedBuildPoints = QueueReturnedBuildPoints;
  s->G_BuildPointQueueDelay = BuildPointQueueDelay;
}
