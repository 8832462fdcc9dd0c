// The build log: a ring of the last 1024 building events, and the revert that
// undoes them back to a chosen one, removing what was built and bringing back
// what was lost.
#include <cstring>

#include "g_local.h"

// Every event takes the next slot of level.buildLog, chosen by level.buildId, and is filled from
// the building's entity. G_RevertBuildLog walks from the newest entry back to the chosen one: a
// built entry frees its building, any other fate spawns a placeholder. The placeholder's think
// later pushes players away and turns it into the building. Since that happens after the walk has
// ended, RevertBuilt also has to match placeholders made by newer entries of the same revert.
#define REVERT_RETRIES 30
#define REVERT_RETRY_MSEC 100
#define REVERT_PUSH 150.0f
#define REVERT_PUSH_FAST 300.0f  // players with this bit of eFlags are pushed harder
#define REVERT_FAST_EFLAG 0x40
#define REVERT_SAME_PLACE 2.0f   // squared distance of a building to the spot logged

// The low bits of the id pick the slot, so MAX_BUILDLOG must be a power of two: with 1024, id 1025
// lands in slot 1 and overwrites id 1. The name stays null when the actor is null or has no
// client.
buildLogEntry_t *G_NewBuildLogEntry(gentity_t *actor, int fate) {
  buildLogEntry_t *log = &level.buildLog[level.buildId++ & (MAX_BUILDLOG - 1)];
  if (level.numBuildLogs < MAX_BUILDLOG) level.numBuildLogs++;
  memset(log, 0, sizeof(*log));
  log->time = level.levelTime;
  log->fate = fate;
  log->actor = actor && actor->client ? actor->client->pers.namelog : nullptr;
  return log;
}

// A null log is accepted because G_ConstructBuildable has none when its builder is not a player.
void G_FillBuildLogEntry(buildLogEntry_t *log, gentity_t *ent) {
  if (!log) return;
  log->buildable = ent->s.modelindex;
  log->builder = ent->builtBy;
  log->deconstruct = ent->deconstruct;
  log->deconstructTime = ent->deconstructTime;
  VectorCopy(ent->s.pos.trBase, log->origin);
  VectorCopy(ent->s.angles, log->angles);
  VectorCopy(ent->s.origin2, log->origin2);
  VectorCopy(ent->s.angles2, log->angles2);
  // Only the type of the source is kept, as the entity itself may be gone by the time of a revert.
  log->powerSource = ent->buildableTeam == TEAM_HUMANS && ent->powerSource ? ent->powerSource->s.modelindex : 0;
  log->value = G_BuildableValue(ent);
}

static void LogBuildEvent(gentity_t *actor, gentity_t *building, int fate) {
  G_FillBuildLogEntry(G_NewBuildLogEntry(actor, fate), building);
}

// ---- Revert ----

static float RandomUnit(void) { return (float)BG_Rand() / BG_RAND_MAX; }

// The first think comes 100 ms after the revert. Up to 30 thinks push players and wait; the next
// one, at about 3100 ms, skips the search and builds even if someone is still there.
void G_RevertRestoreThink(gentity_t *placeholder) {
  int buildable = placeholder->s.modelindex;
  if (placeholder->revertRetries > 0) {
    vec3_t mins, maxs;
    BG_BuildableBounds(buildable, mins, maxs);
    VectorAdd(mins, placeholder->s.pos.trBase, mins);
    VectorAdd(maxs, placeholder->s.pos.trBase, maxs);
    int touched[MAX_GENTITIES];
    int count = trap_EntitiesInBox(mins, maxs, touched, MAX_GENTITIES);
    bool pushed = false;
    for (int i = 0; i < count; i++) {
      gclient_t *client = g_entities[touched[i]].client;
      if (!client) continue;
      float h = client->ps.eFlags & REVERT_FAST_EFLAG ? REVERT_PUSH_FAST : REVERT_PUSH;
      client->ps.velocity[0] += h * (2.0f * RandomUnit() - 1.0f);
      client->ps.velocity[1] += h * (2.0f * RandomUnit() - 1.0f);
      client->ps.velocity[2] += h * RandomUnit();
      pushed = true;
    }
    placeholder->revertRetries--;
    if (pushed) {
      placeholder->nextthink = level.levelTime + REVERT_RETRY_MSEC;
      return;
    }
  }
  // The building comes back where it stood, replacing nothing.
  level.numBuildablesForRemoval = 0;
  // The placeholder serves as the builder here and is read again below, so it is freed last.
  gentity_t *built = G_FinishSpawningBuildable(placeholder, true);
  built->deconstruct = placeholder->deconstruct;
  if (built->deconstruct) built->deconstructTime = placeholder->deconstructTime;
  built->s.time = 0;
  built->buildTime = 0;
  G_KillBox(built);
  G_LogPrintf("revert: restore %d %s\n", built->s.number, BG_BuildableAttrs(buildable)->name);
  G_FreeEntity(placeholder);
}

static bool IsRestorePlaceholder(const gentity_t *ent) {
  return ent->s.eType == ENT_GENERAL && ent->think == G_RevertRestoreThink;
}

// One entry undoes one building: the first match is freed and the search ends. If a building was
// built and then lost, the newer entry makes a placeholder and this one frees it before it ever
// appears.
static void RevertBuilt(const buildLogEntry_t *log) {
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    gentity_t *ent = &g_entities[i];
    if (!ent->inuse || ent->s.modelindex != log->buildable) continue;
    bool building = ent->s.eType == ENT_BUILDABLE && ent->health > 0;
    if (!building && !IsRestorePlaceholder(ent)) continue;
    if (PointDistanceSquared(ent->s.pos.trBase, log->origin) > REVERT_SAME_PLACE) continue;
    if (building) G_LogPrintf("revert: remove %d %s\n", ent->s.number, BG_BuildableAttrs(log->buildable)->name);
    G_FreeEntity(ent);
    return;
  }
}

// The queue stops at zero: taking 8 from a queue of 5 leaves 0.
static void TakeBack(int *queue, int value) { *queue = *queue > value ? *queue - value : 0; }

// Points a destroyed building was giving back leave the queue they went to.
static void UnqueueValue(const buildLogEntry_t *log) {
  const buildableAttr_t *attr = BG_BuildableAttrs(log->buildable);
  if (attr->team == TEAM_ALIENS) {
    TakeBack(&level.alienBuildPointQueue, log->value);
  } else if (attr->team == TEAM_HUMANS) {
    if (log->powerSource == BLD_REACTOR) {
      TakeBack(&level.humanBuildPointQueue, log->value);
    } else if (log->powerSource == BLD_REPEATER) {
      // The log holds no entity, so the source is looked up again at the spot; if none is there
      // now, nothing is taken back.
      gentity_t *source = G_PowerEntityForPoint(log->origin);
      if (source && source->usesBuildPointZone && source->buildPointZone >= 0 &&
          source->buildPointZone < level.numBuildPointZones)
        TakeBack(&level.buildPointZones[source->buildPointZone].queuedBuildPoints, log->value);
    }
  }
}

static void RevertLost(const buildLogEntry_t *log) {
  gentity_t *placeholder = G_Spawn();
  placeholder->classname = "buildlog_restore";
  VectorCopy(log->origin, placeholder->s.pos.trBase);
  VectorCopy(log->angles, placeholder->s.angles);
  VectorCopy(log->origin2, placeholder->s.origin2);
  VectorCopy(log->angles2, placeholder->s.angles2);
  placeholder->s.modelindex = log->buildable;
  placeholder->deconstruct = log->deconstruct;
  placeholder->deconstructTime = log->deconstructTime;
  placeholder->builtBy = log->builder;
  placeholder->think = G_RevertRestoreThink;
  placeholder->nextthink = level.levelTime + REVERT_RETRY_MSEC;
  placeholder->revertRetries = REVERT_RETRIES;
  if (log->fate == FATE_DESTROYED || log->fate == FATE_TEAMKILLED) UnqueueValue(log);
}

// The entry with this id is undone too. With buildId 2000 and a full ring of 1024, the oldest id
// accepted is 976; reverting to 1990 undoes ten entries and leaves 1014.
void G_RevertBuildLog(int id) {
  // Only what the ring still holds can be undone.
  if (id < level.buildId - level.numBuildLogs || id >= level.buildId) return;
  level.numBuildLogs -= level.buildId - id;
  level.numBuildablesForRemoval = 0;
  while (level.buildId > id) {
    // buildId is the next free id, so it is lowered before use.
    const buildLogEntry_t *log = &level.buildLog[--level.buildId & (MAX_BUILDLOG - 1)];
    if (log->fate == FATE_BUILT)
      RevertBuilt(log);
    else
      RevertLost(log);
  }
}

void G_BuildLogServices(gameServices_t *s) { s->G_LogBuildEvent = LogBuildEvent; }
