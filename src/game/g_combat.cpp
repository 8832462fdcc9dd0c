// Damage and death: G_Damage, splash damage and its line of fire, the death of a
// player with its scoring and rewards, and the log of removed buildables. The body
// regions and armour are in g_damage_regions.cpp.
#include <cmath>
#include <cstring>

#include "g_local.h"

// Takes health off entities and settles what follows. G_Damage applies knockback, asks
// G_Protected, scales a player's damage by body region, records it per attacker in the target's
// credits and ends in the pain or die callback; splash damage calls it for each entity it reaches.
// player_die charges for suicides and team kills, then has G_RewardAttackers turn those credits
// into score and pay, so they must stay untouched until then. G_LogDestruction reports removed
// buildables. The names below are indexed by the mod number, so their order must match the enum's.
static const char *const modNames[MOD_NUM_MEANS_OF_DEATH] = {
    "MOD_UNKNOWN",      "MOD_SHOTGUN",         "MOD_BLASTER",          "MOD_PAINSAW",
    "MOD_MACHINEGUN",   "MOD_CHAINGUN",        "MOD_PRIFLE",           "MOD_MDRIVER",
    "MOD_LASGUN",       "MOD_LCANNON",         "MOD_LCANNON_SPLASH",   "MOD_FLAMER",
    "MOD_FLAMER_SPLASH", "MOD_GRENADE",        "MOD_WATER",            "MOD_SLIME",
    "MOD_LAVA",         "MOD_CRUSH",           "MOD_TELEFRAG",         "MOD_FALLING",
    "MOD_SUICIDE",      "MOD_TARGET_LASER",    "MOD_TRIGGER_HURT",     "MOD_ABUILDER_CLAW",
    "MOD_LEVEL0_BITE",  "MOD_LEVEL1_CLAW",     "MOD_LEVEL1_PCLOUD",    "MOD_LEVEL3_CLAW",
    "MOD_LEVEL3_POUNCE", "MOD_LEVEL3_BOUNCEBALL", "MOD_LEVEL2_CLAW",   "MOD_LEVEL2_ZAP",
    "MOD_LEVEL4_CLAW",  "MOD_LEVEL4_TRAMPLE",  "MOD_LEVEL4_CRUSH",     "MOD_SLOWBLOB",
    "MOD_POISON",       "MOD_SWARM",           "MOD_HSPAWN",           "MOD_TESLAGEN",
    "MOD_MGTURRET",     "MOD_REACTOR",         "MOD_ASPAWN",           "MOD_ATUBE",
    "MOD_OVERMIND",     "MOD_DECONSTRUCT",     "MOD_REPLACE",          "MOD_NOCREEP",
};

const char *G_MeansOfDeathName(int mod) {
  // The check guards the table index: -1 comes back as the text "-1". That text sits in va's
  // shared buffer, so a caller that keeps it must copy it.
  if (mod < 0 || mod >= MOD_NUM_MEANS_OF_DEATH) return va("%d", mod);
  return modNames[mod];
}

// ---------------------------------------------------------------------------
// Damage

// Attacks that push their way through and leave alien buildables and team mates be.
static bool G_IsBodyAttack(int mod) {
  return mod == MOD_LEVEL4_TRAMPLE || mod == MOD_LEVEL3_POUNCE || mod == MOD_LEVEL4_CRUSH;
}

// The client comes first because only players carry a team there. Whatever is neither player nor
// buildable has TEAM_NONE, so G_Damage does not count a hit on it as one on the attacker's own
// team.
static int G_TeamOf(const gentity_t *ent) {
  if (ent->client) return ent->client->pers.team;
  if (ent->s.eType == ENT_BUILDABLE) return ent->buildableTeam;
  return TEAM_NONE;
}

static void G_Knockback(gentity_t *targ, const vec3_t dir, int knockback) {
  playerState_t *ps = &targ->client->ps;
  // With g_knockback at 1000, a knockback of 100 adds 1000 * 100 / 200 = 500 units per second
  // along dir, which should have length 1 or the push grows with it.
  VectorMA(ps->velocity, g_knockback.value * knockback / 200.0f, dir, ps->velocity);
  // A timer that is already running is left alone: a further push adds speed but does not prolong
  // the time.
  if (ps->pm_time) return;
  // The knockback's own time keeps movement from cancelling the push at once.
  int t = knockback * 2;
  // Two ms per point, held between 50 and 200: a knockback of 10 gives 50, 80 gives 160 and 150
  // gives 200.
  ps->pm_time = t < 50 ? 50 : t > 200 ? 200 : t;
  ps->pm_flags |= PMF_TIME_KNOCKBACK;
}

// The protections between team mates; true when they leave the target unharmed.
static bool G_Protected(gentity_t *targ, gentity_t *attacker, int damage, int mod) {
  if (targ != attacker && OnSameTeam(targ, attacker)) {
    // Tested before g_friendlyFire, so these attacks spare team mates even when friendly fire is
    // on.
    if (G_IsBodyAttack(mod)) return true;
    // Such a team mate is thrown instead of hurt, whatever g_friendlyFire says. A damage of 20
    // adds up to 200 units per second sideways, less when the two stand at different heights
    // because the direction is normalised over all three axes, plus a fixed 64 upwards.
    if (g_dretchPunt.integer && targ->client->ps.stats[STAT_CLASS] == CLS_LEVEL0) {
      vec3_t away;
      VectorSubtract(targ->r.currentOrigin, attacker->r.currentOrigin, away);
      NormalizeVectorInPlace(away);
      float *velocity = targ->client->ps.velocity;
      velocity[0] += away[0] * damage * 10.0f;
      velocity[1] += away[1] * damage * 10.0f;
      velocity[2] += 64.0f;
      return true;
    }
    if (!g_friendlyFire.integer) return true;
  }

  // The four excluded means remove a buildable on purpose or by rule, so they pass even with
  // g_friendlyBuildableFire off, and they raise no base alarm.
  if (targ->s.eType == ENT_BUILDABLE && attacker->client && mod != MOD_DECONSTRUCT && mod != MOD_SUICIDE &&
      mod != MOD_REPLACE && mod != MOD_NOCREEP) {
    if (targ->buildableTeam == attacker->client->pers.team && !g_friendlyBuildableFire.integer) return true;
    // The alarm sounds only for damage that gets past the test above. At time 50000 it moves the
    // next one to 60000, and hits up to and including that moment stay silent.
    if (targ->buildableTeam == TEAM_HUMANS && G_CountNearbyDCCs(targ) &&
        level.levelTime > level.nextBaseAttackAlertTime) {
      level.nextBaseAttackAlertTime = level.levelTime + DCC_ATTACK_ALERT_PERIOD;
      G_BroadcastEvent(EV_DCC_ATTACK, 0);
    }
  }
  return false;
}

// The means a boosted attacker's poison does not travel with. MOD_POISON is among them, so poison
// damage cannot renew the poisoning it came from.
static bool G_PoisonedBy(int mod) {
  return mod != MOD_LEVEL2_ZAP && mod != MOD_POISON && mod != MOD_LEVEL1_PCLOUD && mod != MOD_HSPAWN &&
         mod != MOD_ASPAWN;
}

// The order of the steps matters: knockback is applied before god mode and the protections are
// looked at, so a target that loses no health can still be pushed. Hit counts, poison and credits
// come after them and are skipped for a protected target.
void G_Damage(gentity_t *targ, gentity_t *inflictor, gentity_t *attacker, const vec3_t dir, const vec3_t point,
              int damage, int dflags, int mod) {
  // The health test also keeps later hits on a corpse from running its die callback again.
  if (!targ->takedamage || targ->health <= 0 || level.exitTime) return;
  // With the world in place of null, the reads of s.weapon, client and s.number below need no null
  // tests.
  if (!inflictor) inflictor = &g_entities[ENTITYNUM_WORLD];
  if (!attacker) attacker = &g_entities[ENTITYNUM_WORLD];

  // For a mover with neither callback a hit works like a use: it acts when resting in its first
  // position. In any other state the hit does nothing, and its health is never touched here.
  if (targ->s.eType == ENT_MOVER && !targ->die && !targ->pain) {
    if ((targ->moverState == MOVER_POS1 || targ->moverState == ROTATOR_POS1) && targ->act)
      targ->act(targ, inflictor, attacker);
    return;
  }
  gclient_t *client = targ->client;
  if (client && client->noclip) return;
  // G_Knockback reads dir, so a missing one has to set the flag that zeroes the knockback further
  // down.
  if (!dir) dflags |= DAMAGE_NO_KNOCKBACK;

  // Starts from the damage as passed, before the body region changes it. Damage 40 with a weapon
  // factor of 1.5 and a class scale of 0.5 gives 60, then 30; each step drops its fraction.
  int knockback = damage;
  if (inflictor->s.weapon != WPN_NONE)
    knockback = G_TruncateToInt((double)damage * BG_WeaponAttrs(inflictor->s.weapon)->knockback);
  if (client)
    knockback = G_TruncateToInt((double)knockback * BG_ClassAttrs(client->ps.stats[STAT_CLASS])->knockbackScale);
  int cap = mod == MOD_FALLING ? MAX_FALLING_KNOCKBACK : MAX_KNOCKBACK;
  // Capped after both scales, so no weapon or class factor can lift the push above the limit.
  if (knockback > cap) knockback = cap;
  if ((targ->flags & FL_NO_KNOCKBACK) || (dflags & DAMAGE_NO_KNOCKBACK)) knockback = 0;
  if (knockback && client) G_Knockback(targ, dir, knockback);

  if (targ->flags & FL_GODMODE) return;
  // Stands outside the DAMAGE_NO_PROTECTION test, so that flag does not lift it, and it holds for
  // attackers of either team.
  if (G_IsBodyAttack(mod) && targ->s.eType == ENT_BUILDABLE && targ->buildableTeam == TEAM_ALIENS) return;
  if (!(dflags & DAMAGE_NO_PROTECTION) && G_Protected(targ, attacker, damage, mod)) return;

  if (client && attacker->client) {
    client->lastCombatTime = level.levelTime;
    attacker->client->lastCombatTime = level.levelTime;
  }
  if (attacker->client && attacker != targ && targ->health > 0 && targ->s.eType != ENT_MISSILE &&
      targ->s.eType != ENT_GENERAL) {
    // The counter goes up for a hit on others and down for one on the attacker's own side,
    // buildables included.
    if (G_TeamOf(targ) == attacker->client->pers.team)
      attacker->client->ps.persistant[PERS_HITS]--;
    else
      attacker->client->ps.persistant[PERS_HITS]++;
  }

  if (client) {
    // Held at the int range: a frame may bring hits of any size.
    client->damage_knockback = G_ClampToInt((int64_t)client->damage_knockback + knockback);
    // Adds the damage as it was before the region modifier; the health loss below uses the
    // modified value.
    client->damage_blood = G_ClampToInt((int64_t)client->damage_blood + damage);
    client->ps.persistant[PERS_ATTACKER] = attacker->s.number;
    // Without a direction the target's own origin is stored, and damage_fromWorld tells that it is
    // no real source.
    if (dir) {
      VectorCopy(dir, client->damage_from);
      client->damage_fromWorld = false;
    } else {
      VectorCopy(targ->r.currentOrigin, client->damage_from);
      client->damage_fromWorld = true;
    }
    float modifier = G_CalcDamageModifier(point, targ, client->ps.stats[STAT_CLASS], dflags);
    // Adding a half before truncating rounds to the nearest: 25 * 0.75 = 18.75 becomes 19.25, then
    // 19.
    damage = G_TruncateToInt((double)damage * modifier + 0.5);

    // Poison needs a boosted attacker, a human victim, a means that carries it and an immunity
    // time that has run out. The attacker is remembered in lastPoisonClient.
    if (attacker->client && (attacker->client->ps.stats[STAT_STATE] & SS_BOOSTED) &&
        client->ps.stats[STAT_TEAM] == TEAM_HUMANS && G_PoisonedBy(mod) &&
        client->poisonImmunityTime < level.levelTime) {
      client->ps.stats[STAT_STATE] |= SS_POISONED;
      client->lastPoisonTime = level.levelTime;
      client->lastPoisonClient = attacker;
    }
  }

  // A hit that got this far costs at least one point, even when the splash falloff or a region
  // modifier brought it down to 0.
  if (damage < 1) damage = 1;
  if (g_debugDamage.integer)
    G_Printf("%i: client:%i health:%i damage:%i armor:%i\n", level.levelTime, targ->s.number, targ->health, damage,
             0);

  targ->health -= damage;
  if (client) client->pers.infoChangeTime = level.levelTime;
  targ->lastDamageTime = level.levelTime;
  targ->nextRegenTime = level.levelTime + REGEN_DELAY;
  // The table is indexed by the attacker's client number; harm by the world or by oneself earns
  // nobody anything. It is filled before die runs, so the killing blow counts in the reward, with
  // its full damage and not just the health that was left.
  if (attacker->client && attacker != targ) {
    int64_t credits = (int64_t)targ->credits[attacker->s.number] + damage;
    targ->credits[attacker->s.number] = G_ClampToInt(credits);
  }

  if (targ->health > 0) {
    // STAT_HEALTH is the player state's copy of health and has to follow each change, here and on
    // death below.
    if (client) client->ps.stats[STAT_HEALTH] = targ->health;
    if (targ->pain) targ->pain(targ, attacker, damage);
    return;
  }
  // A KILL_DAMAGE hit on 100 health leaves -99900, which is raised to -999 before it is copied to
  // the player state.
  if (targ->health < HEALTH_FLOOR) targ->health = HEALTH_FLOOR;
  if (client) {
    client->ps.stats[STAT_HEALTH] = targ->health;
    targ->flags |= FL_NO_KNOCKBACK;
  }
  if (targ->die) targ->die(targ, inflictor, attacker, damage, mod);
  // The die callback may have freed the entity, so inuse is read again before its event fires.
  if (!client && targ->inuse) G_FireEntityEvent(targ, attacker, ON_DIE);
}

// ---------------------------------------------------------------------------
// Splash damage

bool G_CanDamage(gentity_t *targ, const vec3_t origin) {
  vec3_t middle;
  // The middle comes from the world bounds, not from the origin, because a brush entity's origin
  // need not lie inside its box.
  VectorAdd(targ->r.absmin, targ->r.absmax, middle);
  VectorScale(middle, 0.5f, middle);

  trace_t tr;
  trap_Trace(&tr, origin, nullptr, nullptr, middle, ENTITYNUM_NONE, CONTENTS_SOLID);
  // A solid target stops the trace itself, so ending on it counts as reaching it.
  if (tr.fraction == 1.0f || tr.entityNum == targ->s.number) return true;

  // Round the edges of whatever is in the way.
  static const float probes[4][2] = {{15, 15}, {15, -15}, {-15, 15}, {-15, -15}};
  // One open line out of the four is enough. The probes shift 15 units along x and y and keep the
  // height of the middle.
  for (const auto &probe : probes) {
    vec3_t dest = {middle[0] + probe[0], middle[1] + probe[1], middle[2]};
    trap_Trace(&tr, origin, nullptr, nullptr, dest, ENTITYNUM_NONE, CONTENTS_SOLID);
    if (tr.fraction == 1.0f) return true;
  }
  return false;
}

// team < 0: everything; else only players not of the team.
static bool G_SplashDamage(const vec3_t origin, gentity_t *attacker, float damage, float radius, gentity_t *ignore,
                           int mod, int team) {
  // Also keeps the division by radius in the falloff from meeting 0.
  if (radius < 1.0f) radius = 1.0f;
  vec3_t mins, maxs;
  for (int i = 0; i < 3; i++) {
    mins[i] = origin[i] - radius;
    maxs[i] = origin[i] + radius;
  }
  int list[MAX_GENTITIES];
  // The box is wider than the sphere: with radius 100, a point 80 away on both x and y is in the
  // box but 113 units off, and the distance test below drops it.
  int count = trap_EntitiesInBox(mins, maxs, list, MAX_GENTITIES);

  bool hit = false;
  for (int e = 0; e < count; e++) {
    gentity_t *ent = &g_entities[list[e]];
    if (ent == ignore || !ent->takedamage) continue;
    if (team >= 0 && ((ent->flags & FL_NOTARGET) || !ent->client || ent->client->ps.stats[STAT_TEAM] == team))
      continue;

    // The distance to the nearest point of the entity's box.
    vec3_t v;
    for (int i = 0; i < 3; i++) {
      float low = ent->r.currentOrigin[i] + ent->r.mins[i], high = ent->r.currentOrigin[i] + ent->r.maxs[i];
      // Per axis, a box from 0 to 30 and an origin at 50 give 20; an origin within the span gives
      // 0. A blast inside the box therefore has distance 0 and deals full damage.
      v[i] = origin[i] < low ? low - origin[i] : origin[i] > high ? origin[i] - high : 0.0f;
    }
    float distance = VectorMagnitude(v);
    // The distance is tested first, which spares the traces for entities out of reach.
    if (distance >= radius || !G_CanDamage(ent, origin)) continue;

    vec3_t dir;
    VectorSubtract(ent->r.currentOrigin, origin, dir);
    dir[2] += 24.0f;  // lift bodies off the ground
    NormalizeVectorInPlace(dir);
    // Damage 100 with radius 200 at distance 50 gives 100 * (1 - 0.25) = 75. Close to the rim this
    // truncates to 0, which G_Damage raises to 1.
    int points = G_TruncateToInt((double)damage * (1.0 - distance / radius));
    G_Damage(ent, nullptr, attacker, dir, origin, points, DAMAGE_RADIUS | DAMAGE_NO_LOCDAMAGE, mod);
    // Set for each entity reached, even if G_Damage then spares it through a protection.
    hit = true;
  }
  return hit;
}

bool G_RadiusDamage(const vec3_t origin, gentity_t *attacker, float damage, float radius, gentity_t *ignore,
                    int mod) {
  return G_SplashDamage(origin, attacker, damage, radius, ignore, mod, -1);
}

bool G_SelectiveRadiusDamage(const vec3_t origin, gentity_t *attacker, float damage, float radius,
                             gentity_t *ignore, int mod, int team) {
  return G_SplashDamage(origin, attacker, damage, radius, ignore, mod, team);
}

// ---------------------------------------------------------------------------
// Scores and rewards

void G_AddScore(gentity_t *ent, int score) {
  if (!ent->client) return;
  // Aliens kill more often; halving keeps the teams' scores alike.
  if (ent->client->pers.team == TEAM_ALIENS) score = (int)floor(score / 2.0 + 0.5);
  // Rounds to the nearest point, halves upwards. A cost of -350 for an alien becomes -175 and then
  // -3; -150 for a human is -3 too. A human's share below 25 adds nothing.
  int points = (int)floor(score / 50.0 + 0.5);
  ent->client->ps.persistant[PERS_SCORE] = G_ClampToInt((int64_t)ent->client->ps.persistant[PERS_SCORE] + points);
  G_CalculateRanks();
}

float G_RewardAttackers(gentity_t *self) {
  int64_t total = 0;
  for (int i = 0; i < level.maxclients; i++) total += self->credits[i];
  // Also keeps the divisions by total below from meeting 0.
  if (total <= 0) return 0.0f;

  int value, team, cap;
  bool buildable = false;
  if (self->client) {
    value = BG_PlayerWorth(&self->client->ps);
    team = self->client->pers.team;
    cap = self->client->ps.stats[STAT_MAX_HEALTH];
  } else if (self->s.eType == ENT_BUILDABLE) {
    const buildableAttr_t *attr = BG_BuildableAttrs(self->s.modelindex);
    value = attr->reward;
    // An unfinished buildable is worth its built part: a reward of 200 with 10000 of 40000 ms gone
    // pays 50.
    if (!self->spawned && attr->buildTime > 0)
      value = G_ClampToInt((int64_t)value * (level.levelTime - self->creationTime) / attr->buildTime);
    team = self->buildableTeam;
    cap = attr->health;
    buildable = true;
  } else {
    return (float)total;
  }

  int64_t paid[NUM_TEAMS] = {};
  for (int i = 0; i < level.maxclients; i++) {
    gclient_t *client = &level.clients[i];
    // Having dealt 60 of 150 total damage to a victim worth 300 gives 120. If the victim's full
    // health is 200, the cut below makes it 120 * 150 / 200 = 90, which is 60/200 of the worth.
    // The victim's team mates count in total, so their part goes to nobody.
    int share = G_TruncateToInt((double)self->credits[i] * value / total);
    if (client->pers.team == team) {
      self->credits[i] = 0;
      continue;
    }
    // A victim worth more than the damage it took pays only for what was taken.
    if (cap > total) share = G_TruncateToInt((double)share * total / cap);
    if (!self->credits[i] || client->ps.stats[STAT_TEAM] == team) continue;

    G_AddScore(&g_entities[i], share);
    // Buildables bring score only. G_AddCredits is handed a short, so a share of 40000 is held at
    // 32767 instead of wrapping to a negative amount.
    if (!buildable) {
      G_AddCredits(client, (short)(share < -32768 ? -32768 : share > 32767 ? 32767 : share), true);
      int payee = client->ps.stats[STAT_TEAM];
      if (payee >= 0 && payee < NUM_TEAMS) paid[payee] += share;
    }
    // Cleared once paid, so a later call cannot pay for the same damage again.
    self->credits[i] = 0;
  }

  // The shares are summed in the loop, so each cvar is written at most once per victim, and not at
  // all if its team earned nothing.
  if (paid[TEAM_ALIENS])
    trap_SetCvar("g_alienCredits", va("%d", G_ClampToInt(g_alienCredits.integer + paid[TEAM_ALIENS])));
  if (paid[TEAM_HUMANS])
    trap_SetCvar("g_humanCredits", va("%d", G_ClampToInt(g_humanCredits.integer + paid[TEAM_HUMANS])));
  return (float)total;
}

// ---------------------------------------------------------------------------
// Death of a player

#define NUM_DEATH_ANIMS 3
#define DEATH_ANIM_STEP 2           // death animations and their resting ones alternate
#define ONE_PIECE_DEATH_ANIM 21     // the first death animation of one-piece models
#define DEAD_MAXS_Z (-8)

static int deathAnim;  // cycles through the three deaths, for every player alike

// The view looks at angles: the delta angles take up what the command's do not say.
static void G_LookAt(gentity_t *ent, const vec3_t angles) {
  gclient_t *client = ent->client;
  // The view angle is the command's angle plus the delta, in 16-bit units. To face 90 degrees
  // (16384) with a command angle of 20000, the delta is -3616, stored as 61920.
  for (int i = 0; i < 3; i++)
    client->ps.delta_angles[i] = (ANGLE2SHORT(angles[i]) - client->pers.cmd.angles[i]) & 0xFFFF;
  VectorCopy(angles, ent->s.angles);
  VectorCopy(angles, client->ps.viewangles);
}

static int G_TeamKillCost(int team) { return team == TEAM_ALIENS ? TEAMKILL_COST_ALIENS : TEAMKILL_COST_HUMANS; }

void player_die(gentity_t *self, gentity_t *inflictor, gentity_t *attacker, int damage, int mod) {
  gclient_t *client = self->client;
  // PM_DEAD is set right after this test, so a second call for the same death charges and pays
  // nothing.
  if (client->ps.pm_type == PM_DEAD || level.intermissionTime) return;
  client->ps.pm_type = PM_DEAD;
  self->suicideTime = 0;

  int killer = attacker ? attacker->s.number : ENTITYNUM_WORLD;
  const char *killerName = attacker && attacker->client ? attacker->client->pers.netname : "<world>";
  G_LogPrintf("Die: %d %d %s: %s^7 killed %s\n", killer, self->s.number, G_MeansOfDeathName(mod), killerName,
              client->pers.netname);

  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++) BG_ClearUpgradeActive(u, client->ps.stats);

  gentity_t *obituary = G_SpawnTempEntity(self->r.currentOrigin, EV_OBITUARY);
  // The event carries the means in eventParm, the victim in otherEntityNum and the killer in
  // otherEntityNum2. Broadcasting brings it to clients who cannot see the place.
  obituary->s.eventParm = mod;
  obituary->s.otherEntityNum = self->s.number;
  obituary->s.otherEntityNum2 = killer;
  obituary->r.svFlags = SVF_BROADCAST;
  client->ps.persistant[PERS_KILLED]++;

  if (attacker && attacker->client) {
    // Suicides and team kills cost the attacker both credits and score, at the rate of the
    // attacker's team.
    if (attacker == self || OnSameTeam(self, attacker)) {
      int cost = G_TeamKillCost(attacker->client->pers.team);
      G_AddCredits(attacker->client, (short)-cost, true);
      G_AddScore(attacker, -cost);
    } else if (g_showKillerHP.integer) {
      trap_SendServerCommand(self->s.number, va("print_tr %s %s %3i", QQ("Your killer, $1$^7, had $2$ HP.\n"),
                                                G_QuoteString(killerName), attacker->health));
    }
  } else if (!attacker || attacker->s.eType != ENT_BUILDABLE) {
    // A death by the world or another entity without a client, such as a fall, costs the victim
    // score but no credits. A kill by a buildable costs nothing.
    G_AddScore(self, -G_TeamKillCost(client->pers.team));
  }

  G_RewardAttackers(self);
  // Sent after the costs and rewards, so the victim and those following them see the new scores.
  Cmd_Score_f(self);
  for (int i = 0; i < level.maxclients; i++) {
    gclient_t *follower = &level.clients[i];
    if (follower->pers.connected == CON_CONNECTED && follower->sess.spectatorState == SPECTATOR_FOLLOW &&
        follower->sess.spectatorClient == self->s.number)
      Cmd_Score_f(&g_entities[i]);
  }

  VectorCopy(self->r.currentOrigin, client->pers.deathOrigin);
  self->takedamage = false;
  self->s.weapon = WPN_NONE;
  if (client->noclip)
    client->cliprcontents = CONTENTS_CORPSE;
  else
    self->r.contents = CONTENTS_CORPSE;
  // Only the yaw is kept, so the body lies level; G_LookAt below takes over these angles.
  vec3_t angles = {0.0f, self->s.angles[YAW], 0.0f};
  VectorCopy(angles, self->s.angles);

  // The dead look at whoever killed them.
  int lookAt = self->s.number;
  // The attacker goes before the inflictor. For a suicide the inflictor is used if it is another
  // entity, else the victim's own number stays.
  if (attacker && attacker != self)
    lookAt = attacker->s.number;
  else if (inflictor && inflictor != self)
    lookAt = inflictor->s.number;
  client->ps.stats[STAT_VIEWLOCK] = lookAt;
  G_LookAt(self, self->s.angles);

  client->ps.loopSound = 0;
  self->r.maxs[2] = DEAD_MAXS_Z;
  client->respawnTime = level.levelTime + RESPAWN_DELAY;
  memset(client->ps.misc, 0, sizeof(client->ps.misc));

  bool onePiece = (client->ps.persistant[PERS_STATE] & PS_NONSEGMODEL) != 0;
  // With deathAnim at 1 this is animation 2, or 23 for a one-piece model.
  int anim = (onePiece ? ONE_PIECE_DEATH_ANIM : 0) + deathAnim * DEATH_ANIM_STEP;
  // Flipping the toggle bit makes clients restart the animation even when the number is the same
  // as before.
  client->ps.legsAnim = ((client->ps.legsAnim & ANIM_TOGGLEBIT) ^ ANIM_TOGGLEBIT) | anim;
  if (!onePiece) client->ps.torsoAnim = ((client->ps.torsoAnim & ANIM_TOGGLEBIT) ^ ANIM_TOGGLEBIT) | anim;
  // Uses the same deathAnim as the animation above, so the counter may advance only after this
  // line. A killer that is no client is replaced by the victim's number.
  G_AddEvent(self, EV_DEATH1 + deathAnim, killer < MAX_CLIENTS ? killer : self->s.number);
  deathAnim = (deathAnim + 1) % NUM_DEATH_ANIMS;

  // Linking makes the new contents and the lowered box count for the server's traces and area
  // queries, so it has to follow those changes.
  trap_LinkEntity(self);
  client->pers.infoChangeTime = level.levelTime;
}

// ---------------------------------------------------------------------------
// Removed buildables

void G_LogDestruction(gentity_t *self, gentity_t *actor, int mod) {
  bool byPlayer = actor && actor->client;
  bool teamMate = byPlayer && actor->client->pers.team == self->buildableTeam;
  int fate;
  // The special means are sorted out first, so a player deconstructing a buildable of their own
  // team is not logged as a team killer.
  if (mod == MOD_DECONSTRUCT)
    fate = FATE_DECONSTRUCTED;
  else if (mod == MOD_REPLACE)
    fate = FATE_REPLACED;
  else if (mod == MOD_NOCREEP)
    fate = byPlayer ? FATE_UNPOWERED : FATE_REMOVED;
  else
    fate = teamMate ? FATE_TEAMKILLED : byPlayer ? FATE_DESTROYED : FATE_REMOVED;
  G_LogBuildEvent(actor, self, fate);
  // A replaced buildable gets its build log entry but neither the log line nor the team message.
  if (mod == MOD_REPLACE) return;

  const buildableAttr_t *attr = BG_BuildableAttrs(self->s.modelindex);
  const char *humanName = attr->humanName ? attr->humanName : "";
  const char *actorName = byPlayer ? actor->client->pers.netname : "<world>";
  G_LogPrintf("^3Deconstruct: %d %d %s %s: %s %s by %s\n", actor ? actor->s.number : ENTITYNUM_WORLD,
              self->s.modelindex, attr->name ? attr->name : "", G_MeansOfDeathName(mod), humanName,
              mod == MOD_DECONSTRUCT ? "deconstructed" : "destroyed", actorName);

  if (mod == MOD_NOCREEP && byPlayer && actor->client->pers.team == TEAM_HUMANS) return;
  // Only removals by a team mate are announced, and only to the buildable's own team.
  if (teamMate)
    G_SendTeamCommand(self->buildableTeam,
                      va("print_tr %s %s %s",
                         mod == MOD_DECONSTRUCT ? QQ("$1$ ^3DECONSTRUCTED^7 by $2$\n") : QQ("$1$ ^3DESTROYED^7 by $2$\n"),
                         G_QuoteString(humanName), G_QuoteString(actorName)));
}
