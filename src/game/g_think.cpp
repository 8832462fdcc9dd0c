// Client think: one player command at a time (its sanitising, the timed states it
// ages, the movement and what came of it), the end of each client's frame, and the
// smaller think of spectators and of intermission.
#include <cstdlib>
#include <cstring>

#include "g_local.h"

// The command's time stays within what the level can account for: far-future
// times would buy movement, far-past ones replay it.
static void G_ClampCommandTime(usercmd_t *cmd) {
  // This rewrites the client's stored command, since the caller passes a pointer to it, so the
  // msec, the unlagged time and the move worked out later in ClientThinkCommand all start from the
  // bounded time.
  if (cmd->serverTime > level.levelTime + MAX_COMMAND_AHEAD)
    cmd->serverTime = level.levelTime + MAX_COMMAND_AHEAD;
  else if (cmd->serverTime < level.levelTime - MAX_COMMAND_BEHIND)
    cmd->serverTime = level.levelTime - MAX_COMMAND_BEHIND;
}

// pmove_msec within the step lengths movement supports; a bad value is mended in
// the cvar too, and the command at hand already uses the mended one.
static int G_PmoveMsec(void) {
  // The bound is returned directly instead of reading the cvar again, so the result does not
  // depend on when the cached integer follows trap_SetCvar. ClientThinkCommand divides by this
  // value, so the lower bound has to stay above zero.
  if (pmove_msec.integer < MIN_PMOVE_MSEC) {
    trap_SetCvar("pmove_msec", va("%d", MIN_PMOVE_MSEC));
    return MIN_PMOVE_MSEC;
  }
  if (pmove_msec.integer > MAX_PMOVE_MSEC) {
    trap_SetCvar("pmove_msec", va("%d", MAX_PMOVE_MSEC));
    return MAX_PMOVE_MSEC;
  }
  return pmove_msec.integer;
}

// A press in either direction on an axis counts, so backing up, strafing, jumping and crouching
// are all movement. Both shoving and the inactivity check rely on this.
static bool G_MovePressed(const usercmd_t *cmd) { return cmd->forwardmove || cmd->rightmove || cmd->upmove; }

// Carrying an upgrade and having it switched on are separate bits in the stats, and both must hold
// here.
static bool G_HasActiveUpgrade(const gclient_t *client, int upgrade) {
  return BG_HasUpgrade(upgrade, client->ps.stats) && BG_IsUpgradeActive(upgrade, client->ps.stats);
}

static bool G_IsBuilderWeapon(int weapon) {
  return weapon == WPN_ABUILD || weapon == WPN_ABUILDUPG || weapon == WPN_CKIT;
}

// A 16-bit wire field: a negative or oversized setting would wrap for clients.
static int G_ClampToWord(float value) {
  // The fraction is cut before the range test: 800.7 gives 800, -5 gives 0 and 70000 gives 65535.
  int v = G_TruncateToInt(value);
  return v < 0 ? 0 : v > 65535 ? 65535 : v;
}

// ---------------------------------------------------------------------------
// Entry points

void ClientThink(int clientNum) {
  // The number indexes g_entities, so it is checked before the entity is looked up.
  if (clientNum < 0 || clientNum >= level.maxclients) return;
  gentity_t *ent = &g_entities[clientNum];
  if (!ent->client) return;
  trap_GetUsercmd(clientNum, &ent->client->pers.cmd);
  // The stamp is set in synchronous mode too, because ClientEndFrame compares it with the level
  // time to raise EF_CONNECTION. In that mode the command is just stored here, and G_RunClient
  // runs it.
  ent->client->lastCmdTime = level.levelTime;
  if (!g_synchronousClients.integer) ClientThinkCommand(ent);
}

void G_RunClient(gentity_t *ent) {
  // This is the synchronous counterpart of ClientThink. It replaces the client's own time with the
  // level time, so the move covers what has passed since the last commandTime, even if the stored
  // command is the same one as before.
  if (!g_synchronousClients.integer || !ent->client) return;
  ent->client->pers.cmd.serverTime = level.levelTime;
  ClientThinkCommand(ent);
}

// ---------------------------------------------------------------------------
// The timed states a command ages before the move

static void G_AgeTimedStates(gentity_t *ent) {
  // ClientThinkCommand chooses pm_type before calling this, so a grab or blob lock that ends here
  // still holds for the current move and lets go at the next command.
  gclient_t *client = ent->client;
  int32_t *stats = client->ps.stats;
  int now = level.levelTime;

  // grabExpiryTime is the moment the grab ends, while the locks below keep the moment they began
  // and add a fixed duration.
  if ((stats[STAT_STATE] & SS_GRABBED) && client->grabExpiryTime < now) stats[STAT_STATE] &= ~SS_GRABBED;
  if ((stats[STAT_STATE] & SS_BLOBLOCKED) && client->lastLockTime + LOCKBLOB_LOCK_TIME < now)
    stats[STAT_STATE] &= ~SS_BLOBLOCKED;
  if ((stats[STAT_STATE] & SS_SLOWLOCKED) && client->lastSlowTime + SLOWBLOB_SLOW_TIME < now)
    stats[STAT_STATE] &= ~SS_SLOWLOCKED;

  bool powered = (client->pers.team == TEAM_HUMANS && G_ActiveReactor()) ||
                 (client->pers.team == TEAM_ALIENS && G_ActiveOvermind());
  if (powered)
    client->ps.eFlags |= EF_POWER_AVAILABLE;
  else
    client->ps.eFlags &= ~EF_POWER_AVAILABLE;

  // The warning is dropped first and set again only while the boost's age lies between
  // BOOST_WARN_TIME and BOOST_TIME, so it cannot outlast the boost.
  stats[STAT_STATE] &= ~SS_BOOSTEDWARNING;
  if (stats[STAT_STATE] & SS_BOOSTED) {
    int boosted = now - client->boostedTime;
    if (boosted != BOOST_TIME) stats[STAT_STATE] &= ~SS_BOOSTEDNEW;
    if (boosted >= BOOST_TIME)
      stats[STAT_STATE] &= ~SS_BOOSTED;
    else if (boosted >= BOOST_WARN_TIME)
      stats[STAT_STATE] |= SS_BOOSTEDWARNING;
  }

  // The cloud ends on the exact millisecond its duration is used up: begun at 1000 with 500 to
  // run, it is gone at 1500. The tests written with "< now" would let go at 1501.
  if ((client->ps.eFlags & EF_POISONCLOUDED) &&
      client->lastPoisonCloudedTime + BG_PoisonCloudDuration(&client->ps) - now < 1)
    client->ps.eFlags &= ~EF_POISONCLOUDED;
  if ((stats[STAT_STATE] & SS_POISONED) && client->lastPoisonTime + POISON_TIME < now)
    stats[STAT_STATE] &= ~SS_POISONED;
}

// A medkit switched on starts a heal, unless one runs or there is nothing to heal.
static void G_UseMedkit(gentity_t *ent) {
  gclient_t *client = ent->client;
  int32_t *stats = client->ps.stats;
  if (!G_HasActiveUpgrade(client, UPG_MEDKIT)) return;
  // A refused medkit is switched off but stays in the inventory. Poison is reason enough to use
  // one at full health, since the cure comes with it.
  if ((stats[STAT_STATE] & SS_HEALING_2X) ||
      (ent->health == stats[STAT_MAX_HEALTH] && !(stats[STAT_STATE] & SS_POISONED))) {
    BG_ClearUpgradeActive(UPG_MEDKIT, stats);
    return;
  }
  if (ent->health <= 0) return;
  BG_ClearUpgradeActive(UPG_MEDKIT, stats);
  BG_TakeUpgrade(UPG_MEDKIT, stats);
  stats[STAT_STATE] &= ~SS_POISONED;
  stats[STAT_STATE] |= SS_HEALING_2X;
  client->poisonImmunityTime = level.levelTime + MEDKIT_POISON_IMMUNITY;
  client->medKitStartTime = level.levelTime;
  // The missing health is fixed now as the budget that G_MedkitHeal spends: at 40 of 100 it is 60
  // points. Damage taken during the heal does not enlarge it.
  client->medKitHealthToRestore = stats[STAT_MAX_HEALTH] - ent->health;
  client->medKitIncrementTime = level.levelTime + MEDKIT_FIRST_HEAL;
  G_AddEvent(ent, EV_MEDKIT_USED, 0);
}

// How much faster the boosters and level1s around it make the player heal.
static float G_RegenModifier(gentity_t *ent) {
  // Helpers do not add up or multiply: the strongest modifier in range wins, and 1 means that
  // nobody helped.
  float modifier = 1.0f;
  vec3_t range = {REGEN_BOOST_RANGE, REGEN_BOOST_RANGE, REGEN_BOOST_RANGE}, mins, maxs;
  VectorSubtract(ent->r.currentOrigin, range, mins);
  VectorAdd(ent->r.currentOrigin, range, maxs);
  int list[MAX_GENTITIES];
  // The box query is only a first pass. Its corners lie farther away than REGEN_BOOST_RANGE, so
  // each entity's distance is measured again in the loop.
  int count = trap_EntitiesInBox(mins, maxs, list, MAX_GENTITIES);
  for (int i = 0; i < count; i++) {
    gentity_t *other = &g_entities[list[i]];
    // A level1 is no helper of its own: it would score for healing itself.
    if (other == ent || PointDistance(ent->r.currentOrigin, other->r.currentOrigin) > REGEN_BOOST_RANGE) continue;
    if (other->s.eType == ENT_BUILDABLE) {
      if (other->s.modelindex == BLD_BOOSTER && other->spawned && other->powered && other->health > 0 &&
          modifier < BOOSTER_REGEN_MOD)
        modifier = BOOSTER_REGEN_MOD;
      continue;
    }
    if (other->s.eType != ENT_PLAYER || !other->client || other->health <= 0 ||
        other->client->pers.team != ent->client->pers.team)
      continue;
    int pclass = other->client->ps.stats[STAT_CLASS];
    float raised = pclass == CLS_LEVEL1 ? LEVEL1_REGEN_MOD : pclass == CLS_LEVEL1UPG ? LEVEL1UPG_REGEN_MOD : 0.0f;
    // Players of other classes have a raised value of 0 and drop out here. So does a helper no
    // stronger than one already found, which means that of two equal level1s only the first in the
    // list is credited.
    if (modifier >= raised) continue;
    modifier = raised;
    // The credit is given only when there is health to restore. G_PerTenSeconds turns the flag
    // into score and clears it.
    if (ent->health < ent->client->ps.stats[STAT_MAX_HEALTH]) other->client->pers.hasHealed = true;
  }
  return modifier;
}

static void G_Regenerate(gentity_t *ent) {
  gclient_t *client = ent->client;
  int32_t *stats = client->ps.stats;
  // A team that has surrendered stops regenerating, and G_PerSecond wears its players down
  // instead.
  if (client->pers.team == level.surrenderTeam) return;
  // A negative time means regeneration is off, and a time not yet passed means the next point is
  // not due.
  if (ent->nextRegenTime < 0 || ent->nextRegenTime >= level.levelTime) return;

  float regen = BG_ClassAttrs(stats[STAT_CLASS])->regen;
  // A class that regenerates nothing (or a negative amount) waits until damage
  // sets its next time again.
  if (ent->health < 1 || !(regen > 0.0f)) {
    ent->nextRegenTime = -1;
    return;
  }
  float modifier = G_RegenModifier(ent);
  // The healing flags are rebuilt whenever a point falls due. A medkit marks its heal with the
  // same SS_HEALING_2X bit, and a class without regeneration keeps that bit because it has already
  // returned above.
  stats[STAT_STATE] &= ~(SS_HEALING_2X | SS_HEALING_3X);
  stats[STAT_STATE] |= SS_HEALING_ACTIVE;
  // The modifier is exactly 1 only when no helper raised it, so the float comparison is sound.
  // Away from creep and helpers healing runs at a third of its speed: a regen of 10 gives a point
  // about every 300 ms instead of every 100.
  if (modifier == 1.0f && !G_CreepCheck(ent)) {
    stats[STAT_STATE] &= ~SS_HEALING_ACTIVE;
    modifier *= 1.0f / 3.0f;
  }
  if (modifier >= 3.0f)
    stats[STAT_STATE] |= SS_HEALING_3X;
  else if (modifier >= 2.0f)
    stats[STAT_STATE] |= SS_HEALING_2X;

  // At least 1 ms: a strong regeneration beside a booster would make it 0.
  float exact = 1000.0f / (modifier * regen);
  int interval = exact < 1.0f ? 1 : G_TruncateToInt(exact);
  // All points missed since the due time are given at once, plus the one that was due. With an
  // interval of 100, a due time of 1000 and a level time of 1250, that is 250 / 100 + 1 = 3
  // points, and the next falls due at 1300, which is again in the future.
  int count = (level.levelTime - ent->nextRegenTime) / interval + 1;
  ent->health = G_ClampToInt((int64_t)ent->health + count);
  // The product and sum are taken in 64 bits and then clamped, so a long gap cannot wrap the time
  // to a negative value, which would read as switched off.
  ent->nextRegenTime = G_ClampToInt((int64_t)ent->nextRegenTime + (int64_t)interval * count);
  if (ent->health >= stats[STAT_MAX_HEALTH]) {
    ent->health = stats[STAT_MAX_HEALTH];
    // The entity's credits are wiped only once health is full again; partial healing leaves them
    // as they are.
    memset(ent->credits, 0, sizeof(ent->credits));
  }
}

static void G_ThrowGrenade(gentity_t *ent) {
  int32_t *stats = ent->client->ps.stats;
  if (!G_HasActiveUpgrade(ent->client, UPG_GREN)) return;
  // The grenade is used up before the shot, so one activation throws one grenade.
  BG_ClearUpgradeActive(UPG_GREN, stats);
  BG_TakeUpgrade(UPG_GREN, stats);
  int weapon = ent->s.weapon;
  // The entity's weapon is borrowed for the shot and put back right after it. The weapon in the
  // player state is not touched, so the player goes on holding what it held.
  ent->s.weapon = WPN_GRENADE;
  G_FirePrimaryMode(ent);
  ent->s.weapon = weapon;
}

// ---------------------------------------------------------------------------
// What the move did

// The class's special attacks that land only after the move saw where it went.
static void G_WeaponSpecials(gentity_t *ent) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  switch (ps->weapon) {
    case WPN_LEVEL0:
      if (G_Level0BiteCheck(ent)) {
        ps->generic1 = 1;  // primary mode
        G_AddEvent(ent, EV_FIRE_WEAPON, 0);
      } else {
        // With nothing bitten, no fire event is raised and the weapon goes back to ready.
        ps->weaponstate = WEAPON_READY;
      }
      break;
    case WPN_LEVEL1:
    case WPN_LEVEL1UPG:
      G_Level1GrabCheck(ent);
      break;
    case WPN_LEVEL3:
    case WPN_LEVEL3UPG:
      if (G_Level3PounceCheck(ent)) {
        ps->generic1 = 2;  // secondary mode
        G_AddEvent(ent, EV_FIRE_WEAPON2, 0);
      } else {
        ps->weaponstate = WEAPON_READY;
      }
      break;
    case WPN_LEVEL4:
      // A finished charge forgets what it trampled.
      if (!(ps->pm_flags & PMF_CHARGE) && client->trampleBuildablesHitPos) {
        // The position doubles as the sign that there is something to forget, so the list is
        // cleared once after a charge and not at every command.
        client->trampleBuildablesHitPos = 0;
        memset(client->trampleBuildablesHit, 0, sizeof(client->trampleBuildablesHit));
      }
      break;
    case WPN_CKIT:
      G_TryBuildableRepair(ent);
      break;
    default:
      break;
  }
}

// The weight a player shoves and is shoved with; 0 for those who take no part.
static float G_ShoveMass(const gentity_t *ent) {
  const gclient_t *client = ent->client;
  // An alien weighs as much as its class has health, while a human weighs 100, or 200 in a
  // battlesuit. The other team values give 0, which G_Shove takes as no part in it and which also
  // keeps it from dividing by zero.
  if (client->pers.team == TEAM_ALIENS) return (float)BG_ClassAttrs(client->ps.stats[STAT_CLASS])->health;
  if (client->pers.team == TEAM_HUMANS) return BG_HasUpgrade(UPG_BSUIT, client->ps.stats) ? 200.0f : 100.0f;
  return 0.0f;
}

static void G_Shove(gentity_t *ent, gentity_t *victim) {
  float pusherMass = G_ShoveMass(ent), victimMass = G_ShoveMass(victim);
  if (pusherMass <= 0.0f || victimMass <= 0.0f) return;
  // The push grows with the ratio of the masses: with g_shove at 10, a battlesuit shoving a bare
  // human gives 200 * 10 / 100 = 20, and the other way round 5.
  float push = pusherMass * g_shove.value / victimMass;
  // Written as a negation, the test also stops a value that is not a number.
  if (!(push > 0.0f)) return;
  if (push > MAX_SHOVE) push = MAX_SHOVE;
  vec3_t dir;
  VectorSubtract(victim->r.currentOrigin, ent->r.currentOrigin, dir);
  NormalizeVectorInPlace(dir);
  playerState_t *ps = &victim->client->ps;
  VectorMA(ps->velocity, push, dir, ps->velocity);
  // A timer that is already running is left alone, although the velocity has been added all the
  // same.
  if (ps->pm_time) return;
  // The time is twice the push in milliseconds, kept between 50 and 200: a push of 60 gives 120,
  // and one of 10 would give 20 and is raised to 50.
  int t = (int)(push * 2.0f + 0.5f);
  ps->pm_time = t < 50 ? 50 : t > 200 ? 200 : t;
  ps->pm_flags |= PMF_TIME_KNOCKBACK;
}

void G_ClientImpacts(gentity_t *ent, pmove_t *pm) {
  trace_t trace;
  // There is no real trace behind these contacts, so the touch functions are handed a zeroed one.
  memset(&trace, 0, sizeof(trace));
  for (int i = 0; i < pm->numtouch; i++) {
    int number = pm->touchents[i];
    if (number < 0 || number >= MAX_GENTITIES) continue;
    gentity_t *other = &g_entities[number];
    if (other->client) other->client->unlaggedCalc.used = false;
    if (ent->client->ps.weapon == WPN_LEVEL4) {
      G_Level4TrampleHit(ent, other);
      G_Level4CrushHit(ent, other);
    }
    // The mover must be pressing a movement key, so standing still shoves nobody. Team mates can
    // be shoved from any side, but others only while they stand on the mover.
    if (other->client && G_MovePressed(&ent->client->pers.cmd) &&
        (OnSameTeam(ent, other) || other->client->ps.groundEntityNum == ent->s.number))
      G_Shove(ent, other);
    if (other->touch) other->touch(other, ent, &trace);
  }
}

void G_TouchTriggers(gentity_t *ent) {
  gclient_t *client = ent->client;
  // Noclip players and the dead set off no triggers.
  if (!client || client->noclip || client->ps.stats[STAT_HEALTH] <= 0) return;
  vec3_t cmins, cmaxs, mins, maxs;
  BG_ClassBounds(client->ps.stats[STAT_CLASS], cmins, cmaxs, nullptr, nullptr, nullptr);
  // The box is widened by 10 units to collect candidates. For a spectator near a door that is
  // already enough, while ordinary touches must pass the contact test below.
  for (int k = 0; k < 3; k++) {
    mins[k] = client->ps.origin[k] + cmins[k] - 10.0f;
    maxs[k] = client->ps.origin[k] + cmaxs[k] + 10.0f;
  }
  int list[MAX_GENTITIES];
  int count = trap_EntitiesInBox(mins, maxs, list, MAX_GENTITIES);
  // The contact test takes the real box, not the widened one.
  VectorAdd(client->ps.origin, ent->r.mins, mins);
  VectorAdd(client->ps.origin, ent->r.maxs, maxs);
  trace_t trace;
  memset(&trace, 0, sizeof(trace));
  bool spectator = client->sess.spectatorState != SPECTATOR_NOT;
  for (int i = 0; i < count; i++) {
    gentity_t *hit = &g_entities[list[i]];
    // An entity without a touch function gets past this line if the toucher has one, which is why
    // hit->touch is tested again before the call.
    if (!hit->touch && !ent->touch) continue;
    if (!(hit->r.contents & CONTENTS_TRIGGER) || !hit->enabled) continue;
    // This comes before the contact test, so a spectator needs only to be near the trigger.
    // Teleporters and door sensors are left to the ordinary path and must really be touched.
    if (spectator && hit->s.eType != ENT_TELEPORTER && hit->touch != Touch_DoorSensor) {
      G_SpectatorTriggerDoor(hit, ent);
      continue;
    }
    if (!trap_EntityContact(mins, maxs, hit)) continue;
    if (hit->touch) hit->touch(hit, ent, &trace);
  }
}

void G_ClientEvents(gentity_t *ent, int oldEventSequence) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  int first = oldEventSequence;
  // The ring holds the last MAX_PS_EVENTS events, and older ones have been overwritten. With a
  // ring of 2, an old sequence of 5 and a current one of 9, the loop starts at 7. The mask used as
  // an index needs the ring size to be a power of two.
  if (first < ps->eventSequence - MAX_PS_EVENTS) first = ps->eventSequence - MAX_PS_EVENTS;
  for (int i = first; i < ps->eventSequence; i++) {
    switch (ps->events[i & (MAX_PS_EVENTS - 1)]) {
      case EV_FALL_MEDIUM:
      case EV_FALL_FAR: {
        if (ent->s.eType != ENT_PLAYER) break;
        int pclass = ps->stats[STAT_CLASS];
        const classAttr_t *attrs = BG_ClassAttrs(pclass);
        // A fall value up to 30 does no harm and one of 120 or more does the full share. A value
        // of 75 gives 0.5, so a class with 100 health and a fallDamage of 0.5 loses 25.
        float f = ClampFloat(0.0f, 1.0f, (ps->stats[STAT_FALLDIST] - 30) / 90.0f);
        int damage = G_TruncateToInt((double)attrs->health * attrs->fallDamage * f);
        vec3_t mins, point, up = {0, 0, 1};
        BG_ClassBounds(pclass, mins, nullptr, nullptr, nullptr, nullptr);
        // The hit is placed at the bottom of the class's box, at the feet, and not at the origin.
        VectorCopy(ent->r.currentOrigin, point);
        point[2] += mins[2];
        ent->pain_debounce_time = level.levelTime + 200;  // no pain event on top of the fall's own
        G_Damage(ent, nullptr, nullptr, up, point, damage, DAMAGE_NO_LOCDAMAGE, MOD_FALLING);
        break;
      }
      case EV_FIRE_WEAPON:
        // The shots are made here and not in the move, which has only raised the events.
        // ClientThinkCommand has already set currentOrigin by now, so they start from where the
        // move ended.
        G_FirePrimaryMode(ent);
        break;
      case EV_FIRE_WEAPON2:
        G_FireSecondaryMode(ent);
        break;
      case EV_FIRE_WEAPON3:
        G_FireThirdMode(ent);
        break;
      default:
        break;
    }
  }
}

void G_SendPendingPredictableEvents(playerState_t *ps) {
  if (ps->entityEventSequence >= ps->eventSequence) return;
  // Events older than the ring are gone, as publishing the state finds too.
  if (ps->entityEventSequence < ps->eventSequence - MAX_PS_EVENTS)
    ps->entityEventSequence = ps->eventSequence - MAX_PS_EVENTS;
  int slot = ps->entityEventSequence & (MAX_PS_EVENTS - 1);
  // The ring slot goes above the low eight bits, so the same event in two neighbouring slots still
  // gives two different values: event 5 is 5 in slot 0 and 261 in slot 1.
  int event = ps->events[slot] | (slot << 8);
  int externalEvent = ps->externalEvent;
  // The external event is set aside so that the copy is built without it. It is put back at the
  // end, still waiting for its own publication.
  ps->externalEvent = 0;
  gentity_t *t = G_SpawnTempEntity(ps->origin, event);
  int number = t->s.number;
  BG_EntityStateFromPlayerState(ps, &t->s, true);
  // The conversion fills the whole entity state from the player, so the temporary entity's own
  // number has to be restored and its type set again as an event.
  t->s.number = number;
  t->s.eType = ENT_EVENTS + event;
  t->s.eFlags |= EF_PLAYER_EVENT;
  t->s.otherEntityNum = ps->clientNum;
  // The player predicted the event itself: everyone else gets it.
  t->r.svFlags |= SVF_NOTSINGLECLIENT;
  t->r.singleClient = ps->clientNum;
  ps->externalEvent = externalEvent;
}

static void G_PublishPlayerState(gentity_t *ent) {
  playerState_t *ps = &ent->client->ps;
  // ent->s is refreshed after the move and again at the end of the frame, so that the later call
  // picks up health, flags and events changed in between. With g_smoothClients the motion is based
  // on the command's time.
  if (g_smoothClients.integer)
    BG_EntityStateFromPlayerStateExtrapolated(ps, &ent->s, ps->commandTime, true);
  else
    BG_EntityStateFromPlayerState(ps, &ent->s, true);
}

// "Use": what the player faces, else something of its team within reach, else for
// aliens the evolve menu.
static void G_UseAction(gentity_t *ent) {
  gclient_t *client = ent->client;
  int team = client->pers.team;
  vec3_t forward, end;
  AnglesToVectors(client->ps.viewangles, forward, nullptr, nullptr);
  VectorMA(client->ps.origin, USE_RANGE, forward, end);
  trace_t tr;
  trap_Trace(&tr, client->ps.origin, nullptr, nullptr, end, ent->s.number, MASK_SHOT);
  // World and no-entity results lie at or above ENTITYNUM_MAX_NORMAL and become null, which sends
  // the search on to the area around the player.
  gentity_t *target = tr.entityNum >= 0 && tr.entityNum < ENTITYNUM_MAX_NORMAL ? &g_entities[tr.entityNum] : nullptr;
  // A faced entity may belong to no team or to the player's own. One that belongs to the other
  // team is not used, and the search goes on.
  if (target && target->inuse && target->use &&
      (target->buildableTeam == TEAM_NONE || target->buildableTeam == team) &&
      (target->team == TEAM_NONE || target->team == team)) {
    if (g_debugEntities.integer > 1)
      G_Printf("Debug: Calling entity->use for player facing %s\n", G_EntityDebugName(target));
    target->use(target, ent, ent);
    return;
  }

  vec3_t range = {USE_RANGE, USE_RANGE, USE_RANGE}, mins, maxs;
  VectorSubtract(client->ps.origin, range, mins);
  VectorAdd(client->ps.origin, range, maxs);
  int list[MAX_GENTITIES];
  int count = trap_EntitiesInBox(mins, maxs, list, MAX_GENTITIES);
  for (int i = 0; i < count; i++) {
    gentity_t *other = &g_entities[list[i]];
    // The second search looks neither at direction nor at sight and takes the first match in the
    // list, which need not be the nearest. Unlike the faced target, it must be a buildable of the
    // player's own team.
    if (!other->use || other->buildableTeam != team) continue;
    if (g_debugEntities.integer > 1)
      G_Printf("Debug: Calling entity->use after an area-search for %s\n", G_EntityDebugName(other));
    other->use(other, ent, ent);
    return;
  }

  if (team != TEAM_ALIENS) return;
  if (BG_AlienCanEvolve(client->ps.stats[STAT_CLASS], client->pers.credit, g_alienStage.integer))
    G_SendServerMenu(client->ps.clientNum, MENU_EVOLVE);
  else
    G_AddEvent(ent, EV_ALIEN_EVOLVE_FAILED, 0);
}

// ---------------------------------------------------------------------------
// One command

void ClientThinkCommand(gentity_t *ent) {
  gclient_t *client = ent->client;
  if (client->pers.connected != CON_CONNECTED) return;
  usercmd_t *ucmd = &client->pers.cmd;
  G_ClampCommandTime(ucmd);

  // This is the time since the last command that was run, taken before any rounding to fixed
  // steps. It feeds the timers at the end, so they follow elapsed time.
  int msec = ucmd->serverTime - client->ps.commandTime;
  // A follower's view moves with its target, so its commands run even when stale.
  if (msec <= 0 && client->sess.spectatorState != SPECTATOR_FOLLOW) return;
  // The cap limits how many timer steps one command can set off after a long gap.
  if (msec > MAX_TIMER_MSEC) msec = MAX_TIMER_MSEC;

  // Lag compensation uses the time before it is rounded up to a movement step.
  client->unlaggedTime = ucmd->serverTime;
  int stepMsec = G_PmoveMsec();
  bool fixed = pmove_fixed.integer || client->pers.pmoveFixed;
  // The time is rounded up to a whole step: with a step of 8, 1001 becomes 1008 and 1000 stays
  // 1000.
  if (fixed) ucmd->serverTime = ((ucmd->serverTime + stepMsec - 1) / stepMsec) * stepMsec;

  // Intermission is tested before the spectator states, so spectators too can signal that they are
  // ready to leave.
  if (level.intermissionTime) {
    G_ClientIntermissionThink(client);
    return;
  }
  if (client->sess.spectatorState != SPECTATOR_NOT) {
    if (client->sess.spectatorState != SPECTATOR_SCOREBOARD) ClientSpectatorThink(ent, ucmd);
    return;
  }

  G_NamelogSave(client);
  // On false the client has just been moved to the spectators or dropped, so none of the player
  // code below may run for it.
  if (!G_CheckInactivity(ent)) return;
  G_UnlaggedCalc(client->unlaggedTime, ent);

  playerState_t *ps = &client->ps;
  int32_t *stats = ps->stats;
  // The order sets the priority: noclip overrides death, death overrides a grab, and a grab
  // overrides the jetpack.
  if (client->noclip)
    ps->pm_type = PM_NOCLIP;
  else if (stats[STAT_HEALTH] <= 0)
    ps->pm_type = PM_DEAD;
  else if (stats[STAT_STATE] & (SS_GRABBED | SS_BLOBLOCKED))
    ps->pm_type = PM_GRABBED;
  else if (G_HasActiveUpgrade(client, UPG_JETPACK))
    ps->pm_type = PM_JETPACK;
  else
    ps->pm_type = PM_NORMAL;

  G_AgeTimedStates(ent);
  ps->gravity = G_ClampToWord(g_gravity.value);
  G_UseMedkit(ent);
  G_Regenerate(ent);
  G_ThrowGrenade(ent);
  // In noclip the player's own fly speed applies, without the class speed or g_speed.
  ps->speed = G_ClampToWord(ps->pm_type == PM_NOCLIP ? client->pers.flySpeed
                                                      : BG_ClassAttrs(stats[STAT_CLASS])->speed * g_speed.value);
  if ((stats[STAT_STATE] & SS_CREEPSLOWED) && client->lastCreepSlowTime + CREEP_SLOW_TIME < level.levelTime)
    stats[STAT_STATE] &= ~SS_CREEPSLOWED;

  if (G_HasActiveUpgrade(client, UPG_JETPACK)) {
    // A hurt jetpack sputters.
    if (level.levelTime < ent->lastDamageTime + JETPACK_SPUTTER_TIME && (float)BG_Rand() / BG_RAND_MAX > 0.3f)
      ps->pm_type = PM_NORMAL;
    // Without a reactor the jetpack is switched off after pm_type has been chosen, so that takes
    // effect at the next command.
    if (!G_ActiveReactor()) BG_ClearUpgradeActive(UPG_JETPACK, stats);
  }

  // The sequence is remembered before the move, so that G_ClientEvents can act on just the events
  // this command adds.
  int oldEventSequence = ps->eventSequence;
  pmove_t pm;
  memset(&pm, 0, sizeof(pm));
  if (ent->flags & FL_FORCE_GESTURE) {
    // The flag is used up here, so one request makes one gesture.
    ent->flags &= ~FL_FORCE_GESTURE;
    ucmd->buttons |= BUTTON_GESTURE;
  }
  client->pmext.fallVelocity = 0.0f;
  pm.ps = ps;
  pm.pmext = &client->pmext;
  pm.cmd = *ucmd;
  pm.debugLevel = g_debugMove.integer;
  pm.noFootsteps = 0;
  pm.tracemask = ps->pm_type == PM_DEAD ? MASK_DEADSOLID : MASK_PLAYERSOLID;
  pm.pmove_fixed = fixed;
  pm.pmove_msec = stepMsec;
  pm.pmove_accurate = pmove_accurate.integer;
  pm.trace = trap_Trace;
  pm.pointcontents = trap_PointContents;

  VectorCopy(ps->origin, client->oldOrigin);
  // Triggers are tested at the origin where the last command ended. One that this move reaches is
  // found at the next command.
  G_TouchTriggers(ent);
  BG_PlayerMove(&pm);
  G_UnlaggedDetectCollisions(ent);
  if (ps->eventSequence != oldEventSequence) ent->eventTime = level.levelTime;
  G_PublishPlayerState(ent);
  G_WeaponSpecials(ent);
  G_SendPendingPredictableEvents(ps);

  // Impacts, events and the world link use the published position, the one clients are told about.
  // The player state's own origin goes back into currentOrigin only after linking.
  VectorCopy(ent->s.pos.trBase, ent->r.currentOrigin);
  VectorCopy(pm.mins, ent->r.mins);
  VectorCopy(pm.maxs, ent->r.maxs);
  ent->waterlevel = pm.waterlevel;
  ent->watertype = pm.watertype;
  G_ClientImpacts(ent, &pm);
  G_ClientEvents(ent, oldEventSequence);
  trap_LinkEntity(ent);
  VectorCopy(ps->origin, ent->r.currentOrigin);
  VectorCopy(ps->origin, ent->s.origin);
  // The test is repeated because impacts and weapon events may have raised further events since
  // the first one.
  if (ps->eventSequence != oldEventSequence) ent->eventTime = level.levelTime;

  // The dead stop here: no button edges, no use, no build points and no timers.
  if (stats[STAT_HEALTH] < 1) return;

  client->oldbuttons = client->buttons;
  client->buttons = ucmd->buttons;
  // Only bits that were up before and are down now get latched. They pile up over commands here,
  // so a short press is not lost when several commands run in one frame.
  client->latched_buttons |= client->buttons & ~client->oldbuttons;
  // Use acts on the press, so holding the button down does not repeat it.
  if ((client->buttons & BUTTON_ACTIVATE) && !(client->oldbuttons & BUTTON_ACTIVATE)) G_UseAction(ent);

  int points = G_AvailableBuildPoints(ps->origin, client->pers.team);
  ps->persistant[PERS_BP] = points < 0 ? 0 : points;
  ps->persistant[PERS_MARKEDBP] = G_SumMarkedBuildPoints(ps->origin, client->pers.team);

  G_ClientTimerActions(ent, msec);

  if (ent->suicideTime > 0 && ent->suicideTime < level.levelTime) {
    // player_die is called directly, without G_Damage to lower the health first, so it is zeroed
    // in both the entity and the stats. Clearing the time afterwards makes the suicide happen
    // once.
    ent->health = stats[STAT_HEALTH] = 0;
    player_die(ent, ent, ent, 100000, MOD_SUICIDE);
    ent->suicideTime = 0;
  }
}

// ---------------------------------------------------------------------------
// Inactivity

bool G_CheckInactivity(gentity_t *ent) {
  gclient_t *client = ent->client;
  int seconds = g_inactivity.integer;
  if (!seconds) {
    // While the check is off the deadline stays a minute ahead, so switching it on during a game
    // does not throw out everyone at once.
    client->inactivityTime = level.levelTime + 60000;
    return true;
  }
  const usercmd_t *cmd = &client->pers.cmd;
  if (G_MovePressed(cmd) || (cmd->buttons & BUTTON_ATTACK)) {
    // The seconds become milliseconds in 64 bits and the sum is clamped, so a huge setting cannot
    // overflow into a deadline in the past.
    client->inactivityTime = G_ClampToInt((int64_t)level.levelTime + (int64_t)seconds * 1000);
    client->inactivityWarning = false;
    return true;
  }
  if (client->pers.localClient) return true;

  // One cvar carries both the limit and the choice: "120" drops the player after 120 seconds,
  // while "120s" moves it to the spectators.
  bool toSpectators = strchr(g_inactivity.string, 's') != nullptr;
  if (client->inactivityTime < level.levelTime && !admin_allowed(ent, "ACTIVITY")) {
    int clientNum = (int)(ent - g_entities);
    if (toSpectators) {
      // The message goes out before the team change, because it names the team the player is
      // leaving.
      trap_SendServerCommand(-1, va("print_tr %s %s %s", QQ("$1$^7 moved from $2$ to spectators due to inactivity\n"),
                                    G_QuoteString(client->pers.netname), BG_TeamLabel(client->pers.team)));
      G_LogPrintf("Inactivity: %d\n", clientNum);
      ChangeTeam(ent, TEAM_NONE);
    } else {
      trap_DropClient(clientNum, "Dropped due to inactivity");
    }
    // Either way the command was a player's and the client is one no longer.
    return false;
  }
  if (client->inactivityTime - INACTIVITY_WARNING_TIME < level.levelTime && !client->inactivityWarning &&
      !admin_allowed(ent, "ACTIVITY")) {
    // The flag limits this to one warning per idle spell. Moving or attacking clears it along with
    // setting a new deadline.
    client->inactivityWarning = true;
    trap_SendServerCommand((int)(ent - g_entities), toSpectators
                                                        ? "cp \"Ten seconds until inactivity spectate!\n\""
                                                        : "cp \"Ten seconds until inactivity drop!\n\"");
  }
  return true;
}

// ---------------------------------------------------------------------------
// Timers

static void G_Stamina(gentity_t *ent) {
  gclient_t *client = ent->client;
  const usercmd_t *cmd = &client->pers.cmd;
  int32_t *stats = client->ps.stats;
  bool crouching = (client->ps.pm_flags & PMF_DUCKED) && cmd->upmove <= 0;
  // The branches are tried in order: standing still or flying, then sprinting, then walking or
  // crouching. Running at full speed without a sprint matches none of them, so a forwardmove of
  // 127 then leaves stamina as it is.
  if ((!cmd->forwardmove && !cmd->rightmove) || client->ps.pm_type == PM_JETPACK)
    stats[STAT_STAMINA] += STAMINA_STOP_RESTORE;
  else if ((stats[STAT_STATE] & SS_SPEEDBOOST) && !(client->buttons & BUTTON_WALKING) && !crouching)
    stats[STAT_STAMINA] -= STAMINA_SPRINT_TAKE;
  else if ((abs(cmd->forwardmove) <= 64 && abs(cmd->rightmove) <= 64) || crouching)
    stats[STAT_STAMINA] += STAMINA_WALK_RESTORE;
  // Stamina may go below zero, down to -STAMINA_MAX, so an exhausted player has a debt to recover
  // from first.
  if (stats[STAT_STAMINA] > STAMINA_MAX)
    stats[STAT_STAMINA] = STAMINA_MAX;
  else if (stats[STAT_STAMINA] < -STAMINA_MAX)
    stats[STAT_STAMINA] = -STAMINA_MAX;
}

// Where a builder's chosen buildable would go, and what it would replace.
static void G_BuildPreview(gentity_t *ent) {
  playerState_t *ps = &ent->client->ps;
  // The stat holds the chosen buildable and the validity bit in one number, so the bit is masked
  // off before the number is used.
  int buildable = ps->stats[STAT_BUILDABLE] & ~STAT_BUILDABLE_VALID;
  if (buildable <= 0) {
    memset(ps->misc, 0, sizeof(ps->misc));
    return;
  }
  vec3_t forward, normal, projected, origin, surface;
  AnglesToVectors(ps->viewangles, forward, nullptr, nullptr);
  BG_ClientUpNormal(ps, normal);
  Zu_ProjectPointOnPlane(projected, forward, normal);
  NormalizeVectorInPlace(projected);
  // The reach shrinks with the pitch of the view. Looking along the surface gives the full
  // buildDistance, and looking 60 degrees down gives half of it, the cosine of the angle.
  float distance = BG_ClassAttrs(ps->stats[STAT_CLASS])->buildDistance * DotProduct(forward, projected);
  int groundEntityNum;
  if (G_TestBuildPlacement(ent, buildable, distance, origin, surface, &groundEntityNum) == 0)
    ps->stats[STAT_BUILDABLE] |= STAT_BUILDABLE_VALID;
  else
    ps->stats[STAT_BUILDABLE] &= ~STAT_BUILDABLE_VALID;
  // Slots beyond the count are written as 0, so no number from an earlier preview is left over.
  // Entity 0 is a client, so 0 cannot be mistaken for a buildable.
  for (int i = 0; i < MAX_MISC; i++)
    ps->misc[i] = i < level.numBuildablesForRemoval && level.markedBuildables[i]
                      ? level.markedBuildables[i]->s.number
                      : 0;
}

// A medkit's heal: slow at first, then a point every 100 ms.
static void G_MedkitHeal(gentity_t *ent) {
  gclient_t *client = ent->client;
  int32_t *stats = client->ps.stats;
  int left = client->medKitStartTime + MEDKIT_STARTUP_TIME - level.levelTime;
  // The heal ends at full health, at death or when the budget set by G_UseMedkit is spent.
  // Clearing SS_HEALING_2X then also lets another medkit be used.
  bool healing = ent->health < stats[STAT_MAX_HEALTH] && client->medKitHealthToRestore > 0 &&
                 client->ps.pm_type != PM_DEAD;
  if (!healing) {
    stats[STAT_STATE] &= ~SS_HEALING_2X;
    return;
  }
  if (left < 0) {
    ent->health++;
    client->medKitHealthToRestore--;
  } else if (client->medKitIncrementTime < level.levelTime) {
    ent->health++;
    client->medKitHealthToRestore--;
    // The wait is a fifth of the startup time still left, so the points come faster and faster:
    // with 1000 ms left the next is 200 ms away, and with 800 left it is 160.
    client->medKitIncrementTime = level.levelTime + left / 5;
  }
}

static void G_PerSecond(gentity_t *ent) {
  gclient_t *client = ent->client;
  int32_t *stats = client->ps.stats;
  if (stats[STAT_STATE] & SS_POISONED) {
    // Each second costs a bare player 5 points. A helmet and light armour take off 1 each and a
    // battlesuit 3, so helmet and armour together leave 3. The poisoner is passed on as the
    // attacker.
    int damage = (BG_HasUpgrade(UPG_HELMET, stats) ? 0 : 1) + (BG_HasUpgrade(UPG_LARMOUR, stats) ? 0 : 1) +
                 (BG_HasUpgrade(UPG_BSUIT, stats) ? 0 : 3);
    G_Damage(ent, client->lastPoisonClient, client->lastPoisonClient, nullptr, nullptr, damage, 0, MOD_POISON);
  }
  if (client->pers.team == level.surrenderTeam && level.surrenderTeam != TEAM_NONE) {
    // Aliens lose as many points a second as their class's regen value, while humans lose a flat
    // 5. The TEAM_NONE test above keeps this from running when nobody has surrendered.
    int damage = client->pers.team == TEAM_ALIENS ? G_TruncateToInt(BG_ClassAttrs(stats[STAT_CLASS])->regen) : 5;
    G_Damage(ent, nullptr, nullptr, nullptr, nullptr, damage, DAMAGE_NO_ARMOR, MOD_SUICIDE);
  }
  client->voiceEnthusiasm -= 0.5f;
  if (client->voiceEnthusiasm < 0.0f) client->voiceEnthusiasm = 0.0f;

  client->pers.secondsAlive++;
  // Funds arrive when the seconds alive are a multiple of the period, so 30 pays at 30, 60 and 90.
  // Testing for a positive period first keeps the remainder from dividing by zero. Nothing is paid
  // once sudden death has begun.
  if (g_freeFundPeriod.integer > 0 && client->pers.secondsAlive % g_freeFundPeriod.integer == 0 &&
      G_TimeUntilSuddenDeath() > 0)
    G_AddCredits(client, client->pers.team == TEAM_ALIENS ? FREEKILL_ALIEN : FREEKILL_HUMAN, true);
}

static void G_PerTenSeconds(gentity_t *ent) {
  gclient_t *client = ent->client;
  int weapon = client->ps.weapon;
  if (weapon == WPN_ABUILD || weapon == WPN_ABUILDUPG)
    G_AddScore(ent, 100);
  else if (weapon == WPN_CKIT)
    G_AddScore(ent, 50);
  // However many players were healed, this pays once per ten seconds. The amount follows the class
  // the helper has now, not the one it had while healing.
  if (client->pers.hasHealed) {
    int pclass = client->ps.stats[STAT_CLASS];
    if (pclass == CLS_LEVEL1)
      G_AddScore(ent, 100);
    else if (pclass == CLS_LEVEL1UPG)
      G_AddScore(ent, 200);
    client->pers.hasHealed = false;
  }
}

void G_ClientTimerActions(gentity_t *ent, int msec) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  // Each counter keeps its remainder: 250 ms arriving at an empty time100 runs the 100 ms step
  // twice and leaves 50 for the next command.
  client->time100 += msec;
  client->time1000 += msec;
  client->time10000 += msec;

  while (client->time100 >= 100) {
    client->time100 -= 100;
    G_Stamina(ent);
    // The countdown in STAT_MISC runs for a human who owns a construction kit even while another
    // weapon is in hand. Aliens must be holding the build weapon.
    if (ps->weapon == WPN_ABUILD || ps->weapon == WPN_ABUILDUPG || BG_HasWeapon(WPN_CKIT, ps->stats)) {
      ps->stats[STAT_MISC] -= 100;
      if (ps->stats[STAT_MISC] < 0) ps->stats[STAT_MISC] = 0;
    }
    if (G_IsBuilderWeapon(ps->weapon)) G_BuildPreview(ent);
    if (client->pers.team == TEAM_HUMANS && (ps->stats[STAT_STATE] & SS_HEALING_2X)) G_MedkitHeal(ent);
  }
  while (client->time1000 >= 1000) {
    client->time1000 -= 1000;
    G_PerSecond(ent);
  }
  while (client->time10000 >= 10000) {
    client->time10000 -= 10000;
    G_PerTenSeconds(ent);
  }

  // One barb grows back per BARB_REGEN_TIME. While the ammunition is full the stamp keeps moving
  // to the present, so the wait for the first replacement starts when a barb is fired.
  if (ps->weapon == WPN_LEVEL3UPG) {
    if (ps->ammo < BG_WeaponAttrs(WPN_LEVEL3UPG)->maxAmmo) {
      if (ent->timestamp + BARB_REGEN_TIME < level.levelTime) {
        ps->ammo++;
        ent->timestamp = level.levelTime;
      }
    } else {
      ent->timestamp = level.levelTime;
    }
  }
}

// ---------------------------------------------------------------------------
// Spectators and intermission

static spawnQueue_t *G_TeamSpawnQueue(int team) {
  // A client without a team has no queue and gets null, which the callers test before using it.
  return team == TEAM_ALIENS ? &level.alienSpawnQueue : team == TEAM_HUMANS ? &level.humanSpawnQueue : nullptr;
}

void ClientSpectatorThink(gentity_t *ent, usercmd_t *ucmd) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  int clientNum = (int)(ent - g_entities);
  client->oldbuttons = client->buttons;
  client->buttons = ucmd->buttons;
  bool attack = (client->buttons & BUTTON_ATTACK) && !(client->oldbuttons & BUTTON_ATTACK);

  int target = client->sess.spectatorClient;
  // Following counts only while the target is a valid client who is actually playing. If the
  // target leaves or becomes a spectator, the code below takes over.
  bool following = client->sess.spectatorState == SPECTATOR_FOLLOW && target >= 0 && target < level.maxclients &&
                   level.clients[target].pers.connected != CON_DISCONNECTED &&
                   level.clients[target].sess.spectatorState == SPECTATOR_NOT;
  spawnQueue_t *queue = G_TeamSpawnQueue(client->pers.team);
  bool queued = queue && G_SearchSpawnQueue(queue, clientNum);

  if (attack) {
    if (client->sess.spectatorState == SPECTATOR_FOLLOW) {
      G_StopFollowing(ent);
      following = false;
    }
    if (queued) {
      // Leaving the queue also clears the class and item choice, so nothing from the abandoned
      // spawn remains. The menu opens only for a client that was not queued, so the next press
      // brings it up.
      G_RemoveFromSpawnQueue(queue, clientNum);
      ps->pm_flags &= ~PMF_QUEUED;
      client->pers.classSelection = CLS_SPECTATOR;
      client->pers.humanItemSelection = WPN_NONE;
      ps->stats[STAT_CLASS] = CLS_SPECTATOR;
      queued = false;
    } else {
      int menu = client->pers.team == TEAM_ALIENS   ? MENU_ALIEN_CLASS
                 : client->pers.team == TEAM_HUMANS ? MENU_HUMAN_SPAWN
                                                    : MENU_TEAM;
      G_SendServerMenu(clientNum, menu);
    }
  }
  // The end of the frame copies the followed player's state.
  if (following) return;

  // SPECTATOR_FOLLOW gets this far only when its target is no longer valid, and the view is then
  // held still.
  if (client->sess.spectatorState == SPECTATOR_LOCKED || client->sess.spectatorState == SPECTATOR_FOLLOW)
    ps->pm_type = PM_FREEZE;
  else if (client->noclip)
    ps->pm_type = PM_NOCLIP;
  else
    ps->pm_type = PM_SPECTATOR;
  if (queued) ps->pm_flags |= PMF_QUEUED;
  ps->speed = G_ClampToWord(client->pers.flySpeed);
  // The player state may still be the copy of a followed player made by G_SpectatorClientEndFrame,
  // so the stats and the weapon are reset before moving freely.
  ps->stats[STAT_STAMINA] = 0;
  ps->stats[STAT_MISC] = 0;
  ps->stats[STAT_BUILDABLE] = 0;
  ps->stats[STAT_CLASS] = CLS_SPECTATOR;
  ps->weapon = WPN_NONE;

  pmove_t pm;
  memset(&pm, 0, sizeof(pm));
  pm.ps = ps;
  pm.pmext = &client->pmext;
  pm.cmd = *ucmd;
  pm.tracemask = MASK_DEADSOLID;
  pm.trace = trap_Trace;
  pm.pointcontents = trap_PointContents;
  BG_PlayerMove(&pm);

  VectorCopy(ps->origin, ent->s.origin);
  G_TouchTriggers(ent);
  // A spectator is kept out of the world's entity links, so traces and box searches do not find
  // it.
  trap_UnlinkEntity(ent);

  if (ps->pm_flags & PMF_QUEUED) {
    ps->persistant[PERS_QUEUEPOS] = queue ? G_GetPosInSpawnQueue(queue, clientNum) : -1;
    ps->persistant[PERS_SPAWNS] = client->pers.team == TEAM_ALIENS ? level.numAlienSpawns : level.numHumanSpawns;
  }
}

void G_ClientIntermissionThink(gclient_t *client) {
  // The firing flags would otherwise stay on, since no move runs during intermission to clear
  // them.
  client->ps.eFlags &= ~(EF_FIRING | EF_FIRING2);
  client->oldbuttons = client->buttons;
  client->buttons = client->pers.cmd.buttons;
  // The buttons must have changed since the last command, so an attack held down since before the
  // intermission does not by itself count as ready.
  if ((client->buttons & (BUTTON_ATTACK | BUTTON_ATTACK3)) && client->buttons != client->oldbuttons)
    client->readyToExit = true;
}

// ---------------------------------------------------------------------------
// The end of a client's frame

void G_SpectatorClientEndFrame(gentity_t *ent) {
  gclient_t *client = ent->client;
  if (client->sess.spectatorState != SPECTATOR_FOLLOW) return;
  int target = client->sess.spectatorClient;
  if (target < 0 || target >= level.maxclients) return;
  gclient_t *cl = &level.clients[target];
  if (cl->pers.connected != CON_CONNECTED) return;
  // The whole player state is about to be overwritten, and score and ping are the viewer's own.
  // After the copy ps.clientNum names the target, which is why ClientSpectatorThink takes its
  // number from the entity.
  int score = client->ps.persistant[PERS_SCORE], ping = client->ps.ping;
  client->ps = cl->ps;
  client->ps.persistant[PERS_SCORE] = score;
  client->ps.ping = ping;
  client->ps.pm_flags |= PMF_FOLLOW;
  client->ps.pm_flags &= ~PMF_QUEUED;
}

void G_ClientWorldEffects(gentity_t *ent) {
  gclient_t *client = ent->client;
  int now = level.levelTime;
  if (client->noclip) {
    client->airOutTime = now + AIR_TIME;
    return;
  }
  // Below level 3 the air and the drowning damage start over. A player partly in the liquid still
  // goes on to the lava and slime test, and a dry one returns.
  if (ent->waterlevel < 3) {
    client->airOutTime = now + AIR_TIME;
    ent->damage = DROWN_DAMAGE_START;
    if (!ent->waterlevel) return;
  } else if (client->airOutTime < now) {
    // Moving the deadline on by a second spaces the hits a second apart. Each one hurts 2 more
    // than the last, up to DROWN_DAMAGE_MAX.
    client->airOutTime += 1000;
    if (ent->health > 0) {
      ent->damage += 2;
      if (ent->damage > DROWN_DAMAGE_MAX) ent->damage = DROWN_DAMAGE_MAX;
      // The drowning sound is chosen when this hit is enough to kill; otherwise it is one of two
      // gulps at random.
      const char *sound = ent->health <= ent->damage ? "*drown.wav"
                          : BG_Rand() & 1            ? "sound/player/gurp1.wav"
                                                     : "sound/player/gurp2.wav";
      G_PlaySoundAtEntity(ent, G_SoundIndex(sound));
      ent->pain_debounce_time = now + 200;
      G_Damage(ent, nullptr, nullptr, nullptr, nullptr, ent->damage, DAMAGE_NO_ARMOR, MOD_WATER);
    }
  }

  // The debounce time paces the burns: G_ClientDamageFeedback, called next by ClientEndFrame,
  // moves it on after a hit. The damage grows with depth, so at level 2 lava asks for 60 and slime
  // for 20.
  if ((ent->watertype & (CONTENTS_LAVA | CONTENTS_SLIME)) && ent->health > 0 && ent->pain_debounce_time <= now) {
    if (ent->watertype & CONTENTS_LAVA)
      G_Damage(ent, nullptr, nullptr, nullptr, nullptr, 30 * ent->waterlevel, 0, MOD_LAVA);
    if (ent->watertype & CONTENTS_SLIME)
      G_Damage(ent, nullptr, nullptr, nullptr, nullptr, 10 * ent->waterlevel, 0, MOD_SLIME);
  }
}

void G_ClientDamageFeedback(gentity_t *ent) {
  gclient_t *client = ent->client;
  playerState_t *ps = &client->ps;
  // In other movement types, such as death or noclip, no feedback is given.
  if (ps->pm_type != PM_NORMAL && ps->pm_type != PM_JETPACK && ps->pm_type != PM_GRABBED) return;
  // The sum is taken in 64 bits, so two large totals cannot wrap around to a small or negative
  // count.
  int64_t count = (int64_t)client->damage_blood + client->damage_armor;
  if (!count) return;

  if (client->damage_fromWorld) {
    // Damage from the world has no direction, so both angles get 255 instead of a bearing.
    ps->damagePitch = ps->damageYaw = 255;
    client->damage_fromWorld = false;
  } else {
    vec3_t angles;
    Zu_VectorToAngles(client->damage_from, angles);
    // The full circle is scaled to 256 steps so that the angle fits a byte: 90 degrees becomes 64
    // and 270 becomes 192.
    ps->damagePitch = (int)(angles[PITCH] / 360.0f * 256.0f);
    ps->damageYaw = (int)(angles[YAW] / 360.0f * 256.0f);
  }
  if (ent->pain_debounce_time < level.levelTime && !(ent->flags & FL_GODMODE)) {
    ent->pain_debounce_time = level.levelTime + PAIN_DEBOUNCE_TIME;
    // The parameter travels as a byte.
    G_AddEvent(ent, EV_PAIN, ent->health < 0 ? 0 : ent->health > 255 ? 255 : ent->health);
    ps->damageEvent++;
  }
  ps->damageCount = count > 255 ? 255 : (int)count;
  // The totals gather all the damage of a frame, so they are emptied once shown.
  client->damage_blood = client->damage_armor = client->damage_knockback = 0;
}

void ClientEndFrame(gentity_t *ent) {
  gclient_t *client = ent->client;
  if (!client) return;
  if (client->sess.spectatorState != SPECTATOR_NOT) {
    G_SpectatorClientEndFrame(ent);
    return;
  }
  if (level.intermissionTime) return;

  // World effects come first, so that drowning and burning are part of this same frame's feedback.
  G_ClientWorldEffects(ent);
  G_ClientDamageFeedback(ent);
  playerState_t *ps = &client->ps;
  if (level.levelTime - client->lastCmdTime > CONNECTION_LAG_TIME)
    ps->eFlags |= EF_CONNECTION;
  else
    ps->eFlags &= ~EF_CONNECTION;
  // ent->health is the working value, and the stat is brought into line with it here. The time
  // stamp marks the change of health.
  if (ent->health != ps->stats[STAT_HEALTH]) {
    ps->stats[STAT_HEALTH] = ent->health;
    client->pers.infoChangeTime = level.levelTime;
  }
  // The respawn comes before the state is published, so other clients get the new state in the
  // same frame.
  if (ps->stats[STAT_HEALTH] <= 0 && level.levelTime >= client->respawnTime) G_Respawn(ent);
  ps->loopSound = ent->waterlevel && (ent->watertype & (CONTENTS_LAVA | CONTENTS_SLIME)) ? level.sndFry : 0;
  G_PublishPlayerState(ent);
  G_SendPendingPredictableEvents(ps);
}

void G_Respawn(gentity_t *ent) {
  // The body is copied first, while the entity still holds the dead player's state, because
  // ClientSpawn sets it up anew.
  G_CopyToBodyQue(ent);
  // With the class choice reset the player comes back as a spectator and has to choose a class
  // again.
  ent->client->pers.classSelection = CLS_SPECTATOR;
  ClientSpawn(ent, nullptr, nullptr, nullptr);

  int clientNum = (int)(ent - g_entities);
  for (int i = 0; i < level.maxclients; i++) {
    if (!G_IsFollowerOf(i, clientNum)) continue;
    gentity_t *follower = &g_entities[i];
    // Sticky followers stay with this player and have their view locked to it. The others move on
    // to the next player, or stop following when there is none.
    if (level.clients[i].pers.stickySpec)
      G_FollowLockView(follower);
    else if (!G_FollowCycle(follower, 1))
      G_StopFollowing(follower);
  }
}
