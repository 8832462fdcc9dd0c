// Sensors and controls: map logic that fires its calls when something happens (a
// player or buildable in a volume, a timer, the match's start and end, a stage
// reached, a place supplied with power or creep), and relays that pass a call on
// after a delay, to one random target, or a limited number of times.
#include <cstring>

#include "g_local.h"

#define SENSOR_START_DELAY 100  // ms after spawning (or the reset) before a timer or poll starts
#define SENSOR_FREE_DELAY 100   // ms after a used-up sensor fired before it goes
#define POLL_PERIOD 100
// A disabled sensor keeps thinking at this slower pace, which is how it notices being enabled
// again.
#define DISABLED_POLL_PERIOD 500

// ---- Shared routines ----

static bool Debug(int above) { return g_debugEntities.integer > above; }

// Zero stands for "not set", so a map can't ask for an explicit 0 where the default is something
// else. A variance as large as the time would allow waits of zero or less: with a time of 2 and a
// variance of 3, the variance becomes 1.98.
void G_SetWaitDefaults(gentity_t *ent, float time, float variance) {
  if (ent->wait.time == 0.0f) ent->wait.time = time;
  if (ent->wait.variance == 0.0f) ent->wait.variance = variance;
  if (ent->wait.variance > 0.0f && ent->wait.variance >= ent->wait.time) {
    if (g_debugEntities.integer >= 0)
      G_Printf("^3Warning: ^7Entity %s has wait.variance >= wait.time\n", G_EntityDebugName(ent));
    // Seconds, as the times are: the variance stays below the time.
    ent->wait.variance = 0.99f * ent->wait.time;
  }
}

// Gives milliseconds spread evenly around the time, from time - variance to time + variance. With
// a time of 2, a variance of 0.5 and r at 0.75, the result is (0.5 * 0.5 + 2) * 1000 = 2250.
int G_RandomWait(gentity_t *ent) {
  float r = (float)BG_Rand() / (float)BG_RAND_MAX;
  return G_TruncateToInt(((r * 2.0 - 1.0) * ent->wait.variance + ent->wait.time) * 1000.0);
}

// The level time after the random wait, held to the int range.
static int AfterRandomWait(gentity_t *ent) {
  // The sum is made in 64 bits, since a very long wait added to the level time could overflow an
  // int.
  int64_t at = (int64_t)level.levelTime + G_RandomWait(ent);
  return at > INT32_MAX ? INT32_MAX : (int)at;
}

// A nextthink of 0 is the sensors' sign of being ready; the touch and act routines do nothing
// while it is set.
static void Think_SensorRearm(gentity_t *ent) { ent->nextthink = 0; }

// Called after a sensor has fired. A positive wait makes it ready again later; otherwise it fires
// once and is freed. Until then the pending think also blocks firing through act. Callers must
// first check that the entity is still in use, since what it fired may have freed it.
void G_SensorWait(gentity_t *ent) {
  if (ent->wait.time > 0.0f) {
    ent->think = Think_SensorRearm;
    ent->nextthink = AfterRandomWait(ent);
  } else {
    ent->touch = nullptr;
    ent->think = G_FreeEntity;
    ent->nextthink = level.levelTime + SENSOR_FREE_DELAY;
  }
}

// Turns an entity into an invisible trigger volume. Contents and flags are set before linking, so
// the world receives it as a trigger.
void G_InitTrigger(gentity_t *ent, bool link) {
  if (!VectorCompare(ent->s.angles, vec3_origin)) G_SetMovedir(ent->s.angles, ent->movedir);
  if (ent->model) trap_SetBrushModel(ent, ent->model);
  ent->r.contents = CONTENTS_TRIGGER;
  ent->r.svFlags = SVF_NOCLIENT;
  if (link) trap_LinkEntity(ent);
}

// Reads spawn keys, so it belongs in the spawn routines. The lists end at a 0 entry, and a first
// entry of 0 means that no list was given.
static void SpawnConditionLists(gentity_t *ent) {
  const char *text;
  gentityConditions_t *c = &ent->conditions;
  G_SpawnString("buildables", "", &text);
  BG_ParseBuildableList(text, c->buildables, CONDITION_BUILDABLES);
  G_SpawnString("classes", "", &text);
  BG_ParseClassList(text, c->classes, CONDITION_CLASSES);
  G_SpawnString("equipment", "", &text);
  BG_ParseEquipmentList(text, c->weapons, CONDITION_WEAPONS, c->upgrades, CONDITION_UPGRADES);
}

void Act_ToggleEnabled(gentity_t *ent, gentity_t *caller, gentity_t *activator) { ent->enabled = !ent->enabled; }

// Spawnflag 1 starts the sensor disabled and 2 reverses its condition. A reset also undoes
// whatever toggling happened during play.
static void Reset_Sensor(gentity_t *ent) {
  ent->enabled = !(ent->spawnflags & 1);
  ent->conditions.negated = (ent->spawnflags & 2) != 0;
}

static void Reset_Enabled(gentity_t *ent) { ent->enabled = !(ent->spawnflags & 1); }

// Since 0 ends the list, a value of 0 is never found.
static bool Listed(const int *list, int value) {
  for (; *list; list++)
    if (*list == value) return true;
  return false;
}

// ---- Relays ----

static void Think_FireDelayed(gentity_t *ent) { G_FireEntity(ent, ent->activator); }
static void Think_FireOnActDelayed(gentity_t *ent) { G_FireEntityEvent(ent, ent->activator, ON_ACT); }

// Passes a call on at once, after a wait, or to one random target. The team flags only hold back
// players; a call from a map entity, or with no activator, goes through. With both flags set
// neither humans nor aliens get past, as each fails the other's test.
static void Act_Relay(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  if (!ent->enabled) return;
  if (activator && activator->client) {
    int team = activator->client->pers.team;
    if ((ent->spawnflags & 1) && team != TEAM_HUMANS) return;
    if ((ent->spawnflags & 2) && team != TEAM_ALIENS) return;
  }
  // The random choice comes first, so a relay with this flag fires immediately even if it has a
  // wait.
  if (ent->spawnflags & 4) {
    G_CallRandomTarget(ent, activator);
  } else if (ent->wait.time != 0.0f) {
    // There is room for one pending call: another act before it fires takes over the activator and
    // restarts the wait.
    ent->activator = activator;
    ent->think = Think_FireDelayed;
    ent->nextthink = AfterRandomWait(ent);
  } else {
    G_FireEntity(ent, activator);
  }
}

static void Act_CtrlRelay(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  if (!ent->enabled) return;
  if (ent->wait.time != 0.0f) {
    // A new act replaces the pending one.
    ent->activator = activator;
    ent->think = Think_FireOnActDelayed;
    ent->nextthink = AfterRandomWait(ent);
  } else {
    G_FireEntityEvent(ent, activator, ON_ACT);
  }
}

// The classname decides the behaviour: the two target_ names get team flags and random choice,
// anything else the plain relay that fires its ON_ACT calls.
void SP_ctrl_relay(gentity_t *ent) {
  bool relay = !strcmp(ent->classname, "target_relay"), delay = !strcmp(ent->classname, "target_delay");
  if (relay || delay) {
    // The "delay" key counts only where no wait was given. This and the one-second default for
    // target_delay come before G_SetWaitDefaults, so that the variance is checked against the
    // final time.
    if (ent->wait.time == 0.0f) G_SpawnFloat("delay", "0", &ent->wait.time);
    if (ent->wait.time == 0.0f && delay) ent->wait.time = 1.0f;
    G_SetWaitDefaults(ent, 0, 0);
    ent->act = Act_Relay;
    return;
  }
  G_SetWaitDefaults(ent, 0, 0);
  ent->act = Act_CtrlRelay;
  ent->reset = Reset_Enabled;
}

static void Reset_Limited(gentity_t *ent) {
  ent->enabled = !(ent->spawnflags & 1);
  G_ResetIntField(&ent->count, true, ent->amount, ent->eclass ? ent->eclass->amount : 0, 1);
}

// Fires, then uses up one of its calls. A count of 3 fires at 3, 2 and 1, and the third act frees
// the entity.
static void Act_Limited(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  if (ent->enabled) G_FireEntity(ent, activator);
  if (!ent->inuse) return;  // a call freed it
  if (ent->count < 2)
    G_FreeEntity(ent);
  else
    ent->count--;
}

void SP_ctrl_limited(gentity_t *ent) {
  ent->act = Act_Limited;
  ent->reset = Reset_Limited;
}

// ---- Timers ----

// Runs on before it fires, so that a call back to it stops it.
static void Think_Timer(gentity_t *ent) {
  ent->nextthink = AfterRandomWait(ent);
  G_FireEntity(ent, ent->activator);
}

// Works as a switch: a running timer is stopped, and a stopped one fires right away and then keeps
// repeating.
static void Act_Timer(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  ent->activator = activator;
  if (ent->nextthink) {
    ent->nextthink = 0;
    return;
  }
  Think_Timer(ent);
}

void SP_sensor_timer(gentity_t *ent) {
  // Class names beginning with 'f' vary by one second by default. If the time is left at its
  // default of 1 too, the variance is cut to 0.99, while a time of 5 keeps the full second.
  G_SetWaitDefaults(ent, 1, ent->classname[0] == 'f' ? 1 : 0);
  ent->act = Act_Timer;
  ent->think = Think_Timer;
  // With this flag the timer starts by itself and is its own activator; without it, it waits for
  // an act.
  if (ent->spawnflags & 1) {
    ent->nextthink = level.levelTime + SENSOR_START_DELAY;
    ent->activator = ent;
  }
  ent->r.svFlags = SVF_NOCLIENT;
}

// ---- The match: start, stages, end ----

static void NotifyMatchStart(void) {
  if (Debug(1)) G_Printf("Debug: Notification of match start.\n");
  for (gentity_t *ent = nullptr; (ent = G_IterateEntitiesOfClass(ent, "sensor_start"));) {
    G_FireEntity(ent, ent);
    // Each start sensor is used once, so a second notification would find none left. The check is
    // needed because its own calls may have freed it already.
    if (ent->inuse) G_FreeEntity(ent);
  }
}

static void NotifyStageChange(int team, int from, int to) {
  if (Debug(1)) G_Printf("Debug: Notification of team %i changing stage from %i to %i (0-2).\n", team, from, to);
  // Only a rise fires sensors. A jump from 0 to 2 is reported as 2, so a sensor set for stage 1 is
  // not matched by it.
  if (to <= from) return;
  for (gentity_t *ent = nullptr; (ent = G_IterateEntitiesOfClass(ent, "sensor_stage"));) {
    // A stage or team of 0 matches any. Negation reverses the whole condition, not its parts: a
    // negated sensor for aliens at stage 2 fires on every rise except that one.
    bool condition = (!ent->stage || ent->stage == to) && (!ent->team || ent->team == team);
    if (condition != ent->conditions.negated) G_FireEntity(ent, ent);
  }
}

static void NotifyGameEnd(int winner) {
  if (Debug(1)) G_Printf("Debug: Notification of game end. Winning team %i.\n", winner);
  // A negated sensor fires on every outcome other than its own team's win.
  for (gentity_t *ent = nullptr; (ent = G_IterateEntitiesOfClass(ent, "sensor_end"));)
    if ((winner == ent->team) != ent->conditions.negated) G_FireEntity(ent, ent);
}

static void Act_SensorEnforced(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  G_FireEntity(ent, ent);
  if (g_debugEntities.integer >= -1)
    G_Printf(
        "^1ERROR: ^7It appears as if %s is targeted by %s to enforce firing, which is undefined behavior — stop "
        "doing that! This WILL break in future releases and toggle the sensor instead.\n",
        G_EntityDebugName(ent), G_EntityDebugName(activator));
}

void SP_sensor_stage(gentity_t *ent) {
  ent->reset = Reset_Sensor;
  ent->r.svFlags = SVF_NOCLIENT;
  // Class names beginning with 't' fire directly when called, without asking whether they are
  // enabled or whether their condition holds. Other names are toggled.
  ent->act = ent->classname[0] == 't' ? Act_SensorEnforced : Act_ToggleEnabled;
}

// ---- Volumes ----

static void Touch_SensorBuildable(gentity_t *ent, gentity_t *other, trace_t *trace) {
  if (other->s.eType != ENT_BUILDABLE) return;
  // The activator is updated even while the sensor is waiting, so it names the latest buildable to
  // touch it and not the one it fired for.
  ent->activator = other;
  if (ent->nextthink) return;
  // Without a list every buildable matches, so a negated sensor without one never fires. With a
  // list, negation means any buildable not on it.
  bool condition = !ent->conditions.buildables[0] || Listed(ent->conditions.buildables, other->s.modelindex);
  if (condition == ent->conditions.negated) return;
  G_FireEntity(ent, other);
  if (ent->inuse) G_SensorWait(ent);
}

void SP_sensor_buildable(gentity_t *ent) {
  G_SetWaitDefaults(ent, 0.5f, 0);
  SpawnConditionLists(ent);
  ent->touch = Touch_SensorBuildable;
  ent->act = Act_ToggleEnabled;
  ent->reset = Reset_Sensor;
  G_InitTrigger(ent, true);
}

// Whether the sensor asks about the client at all: its lists name what one team
// carries or is, and say nothing of the other team, negated or not.
static bool PlayerAsked(const gentity_t *ent, const playerState_t *ps) {
  const gentityConditions_t *c = &ent->conditions;
  // With only equipment listed, humans are asked and aliens are not; with only classes it is the
  // reverse. With both, each team is judged by its own list, and players of neither team are left
  // out. With neither, everybody is asked.
  bool equipment = c->weapons[0] || c->upgrades[0], classes = c->classes[0];
  switch (ps->stats[STAT_TEAM]) {
    case TEAM_HUMANS: return equipment || !classes;
    case TEAM_ALIENS: return classes || !equipment;
    default: return !equipment && !classes;
  }
}

// One match is enough, whether weapon or upgrade. Expects that PlayerAsked has already said yes,
// as the final return depends on it.
static bool PlayerCondition(const gentity_t *ent, const playerState_t *ps) {
  const gentityConditions_t *c = &ent->conditions;
  int team = ps->stats[STAT_TEAM];
  if (team == TEAM_HUMANS && (c->weapons[0] || c->upgrades[0])) {
    for (const int *w = c->weapons; *w; w++)
      if (BG_HasWeapon(*w, ps->stats)) return true;
    for (const int *u = c->upgrades; *u; u++)
      if (BG_HasUpgrade(*u, ps->stats)) return true;
    return false;
  }
  if (team == TEAM_ALIENS && c->classes[0]) return Listed(c->classes, ps->stats[STAT_CLASS]);
  return true;  // asked without a list of its team's kind: no list at all
}

static void Touch_SensorPlayer(gentity_t *ent, gentity_t *other, trace_t *trace) {
  if (!other->client) return;
  ent->activator = other;
  if (ent->nextthink) return;
  const playerState_t *ps = &other->client->ps;
  // The team is a plain filter that negation doesn't reverse: players of another team are ignored
  // either way.
  if (ent->team && ps->stats[STAT_TEAM] != ent->team) return;
  // PlayerAsked has to come first. For a negated sensor with a weapon list, a human carrying none
  // of the weapons fires it; without this test an alien would reach the condition as well.
  if (!PlayerAsked(ent, ps) || PlayerCondition(ent, ps) == ent->conditions.negated) return;
  G_FireEntity(ent, other);
  if (ent->inuse) G_SensorWait(ent);
}

// Serves both calls and touches, which Touch_MultipleSensor hands on with the toucher as
// activator. The team is compared only for players, so anything else passes.
static void Act_MultipleSensor(gentity_t *ent, gentity_t *caller, gentity_t *activator) {
  ent->activator = activator;
  if (ent->nextthink) return;
  if (ent->team && activator && activator->client && activator->client->ps.stats[STAT_TEAM] != ent->team) return;
  G_FireEntity(ent, activator);
  if (ent->inuse) G_SensorWait(ent);
}

static void Touch_MultipleSensor(gentity_t *ent, gentity_t *other, trace_t *trace) {
  Act_MultipleSensor(ent, ent, other);
}

static void Reset_MultipleSensor(gentity_t *ent) {
  // The two low flags pick a team; with both or neither set, the team stays as the map gave it.
  int sides = ent->spawnflags & 3;
  if (sides == 1) ent->team = TEAM_HUMANS;
  if (sides == 2) ent->team = TEAM_ALIENS;
  if (ent->spawnflags && g_debugEntities.integer >= -1)
    G_Printf(
        "^1ERROR: ^7It appears as if %s has set spawnflags that were not defined behavior of the "
        "entities.def; this is likely to break in the future\n",
        G_EntityDebugName(ent));
}

void SP_sensor_player(gentity_t *ent) {
  G_SetWaitDefaults(ent, 0.5f, 0);
  SpawnConditionLists(ent);
  G_InitTrigger(ent, true);
  if (!strcmp(ent->classname, "trigger_multiple")) {
    ent->touch = Touch_MultipleSensor;
    ent->act = Act_MultipleSensor;
    ent->reset = Reset_MultipleSensor;
  } else {
    ent->touch = Touch_SensorPlayer;
    ent->act = Act_ToggleEnabled;
    ent->reset = Reset_Sensor;
  }
}

// ---- Support: power and creep ----

// As a probe of no buildable: a human one for power.
static bool PowerAt(gentity_t *ent) {
  // The sensor poses as a human entity with no buildable, so the power search accepts any source
  // in range without regard to build points. Both fields are put back afterwards, but the source
  // found stays in powerSource, where Poll reads it.
  int team = ent->buildableTeam, model = ent->s.modelindex;
  ent->buildableTeam = TEAM_HUMANS;
  ent->s.modelindex = BLD_NONE;
  bool found = G_SeekPowerSource(ent, false);
  ent->buildableTeam = team;
  ent->s.modelindex = model;
  return found;
}

static bool CreepAt(gentity_t *ent) {
  // Without a ground entity CreepCheck would take the sensor for a buildable still settling and
  // report creep everywhere.
  ent->s.groundEntityNum = ENTITYNUM_WORLD;  // it stands where it was placed
  return G_CreepCheck(ent);
}

// Looks again for what supplies the place; fires with the supplier as activator.
static void Poll(gentity_t *ent, bool (*search)(gentity_t *ent)) {
  if (!ent->enabled) {
    ent->nextthink = level.levelTime + DISABLED_POLL_PERIOD;
    return;
  }
  ent->powered = search(ent);
  // Fires on every poll for as long as the support lasts, about ten times a second, not just when
  // it appears.
  if (ent->powered) G_FireEntity(ent, ent->powerSource);
  // What was fired may have freed the sensor, and a freed slot must not be given a new think time.
  if (ent->inuse) ent->nextthink = level.levelTime + POLL_PERIOD;
}

static void Think_SensorPower(gentity_t *ent) { Poll(ent, PowerAt); }
static void Think_SensorCreep(gentity_t *ent) { Poll(ent, CreepAt); }

static bool SupportAt(gentity_t *ent) {
  switch (ent->team) {
    case TEAM_ALIENS: return CreepAt(ent);
    case TEAM_HUMANS: return PowerAt(ent);
    // Power is tried first. Its failure also clears powerSource, so the creep search starts afresh
    // and the activator is whichever source was found.
    default: return PowerAt(ent) || CreepAt(ent);
  }
}

static void Think_SensorSupport(gentity_t *ent) {
  // A team of -1 asks for either kind of support. Any other value that is not a playing team is
  // reported and the sensor removed, but only once it is enabled.
  if (ent->enabled && ent->team != TEAM_ALIENS && ent->team != TEAM_HUMANS && ent->team != -1) {
    G_Printf("^1ERROR: ^7missing team field for %s\n", G_EntityDebugName(ent));
    G_FreeEntity(ent);
    return;
  }
  Poll(ent, SupportAt);
}

// This is what starts the polling: the spawn routines below set a think function but no time for
// it.
static void Reset_SensorPoll(gentity_t *ent) {
  ent->enabled = !(ent->spawnflags & 1);
  ent->nextthink = level.levelTime + SENSOR_START_DELAY;
}

// Support, power and creep sensors have no volume. They test the single place where they stand,
// and differ only in the search they pass to Poll.
void SP_sensor_support(gentity_t *ent) {
  ent->think = Think_SensorSupport;
  ent->reset = Reset_SensorPoll;
}

void SP_sensor_power(gentity_t *ent) {
  ent->think = Think_SensorPower;
  ent->reset = Reset_SensorPoll;
}

void SP_sensor_creep(gentity_t *ent) {
  ent->think = Think_SensorCreep;
  ent->reset = Reset_SensorPoll;
}

// ---- Services ----

void G_SensorServices(gameServices_t *services) {
  // Match events reach the sensors through these entries; the other sensors here are driven by
  // touches, acts and their own thinks.
  services->G_NotifyMatchStart = NotifyMatchStart;
  services->G_NotifyStageChange = NotifyStageChange;
  services->G_NotifyGameEnd = NotifyGameEnd;
}
