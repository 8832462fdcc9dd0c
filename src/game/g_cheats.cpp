// The cheat and debug commands (give, god, notarget, noclip, kill, where, setviewpos,
// damage) and the teleport that setviewpos, spectators and map teleporters use.
// Which players may use each is the command table's business.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "g_local.h"

// These commands act on the calling player's own entity and client, changing health, funds,
// ammunition, flags or position directly. Health is kept in both the entity and the player state,
// so code that sets it writes both. Typed numbers pass through ArgInteger, which holds them at
// bounds, or ArgFinite, which refuses what is not a plain finite number. Cmd_SetViewpos_f works
// out a place and view and hands them to G_TeleportPlayer, which takes the player out of the
// world, rewrites the state and links it again.
#define GIVE_STAMINA 2000
#define ALIEN_FUNDS_SCALE 400  // an alien's "give funds N" is N evolution points
// A speed of 500 costs 200 ms, unless TELEPORT_LOCK_MSEC is lower.
#define TELEPORT_LOCK_SCALE 0.4f  // ms of lost steering per unit of speed
#define DAMAGE_DEFAULT 100
#define DAMAGE_POINT_HEIGHT 100.0f  // without an offset the hit is this far above the origin

static int ClientNumber(const gentity_t *ent) { return (int)(ent - g_entities); }

// The argument as an integer held at the bounds; a text that is no number reads 0.
static long ArgInteger(int n, long low, long high) {
  char arg[MAX_TOKEN_CHARS];
  trap_Argv(n, arg, sizeof(arg));
  // Reading stops at the first character that is no digit, so "12abc" gives 12; a number too large
  // for a long is held at the type's limit and then at the bounds.
  long value = strtol(arg, nullptr, 10);
  return value < low ? low : value > high ? high : value;
}

// The argument as a finite number; false for anything else.
static bool ArgFinite(int n, float *out) {
  char arg[MAX_TOKEN_CHARS];
  trap_Argv(n, arg, sizeof(arg));
  char *end;
  float value = strtof(arg, &end);
  // Refuses an empty or non-numeric text, then anything left over behind the number, then "nan",
  // "inf" and values such as 1e99 that overflow to infinity. On failure out is not written.
  if (end == arg || *end || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// ---- give ----

static void GiveFunds(gentity_t *ent) {
  gclient_t *client = ent->client;
  long amount = GIVE_FUNDS_LIMIT;
  if (trap_Argc() > 2) {
    // Bounded before the scale: a typed number times 400 must not overflow.
    amount = ArgInteger(2, -GIVE_FUNDS_LIMIT, GIVE_FUNDS_LIMIT);
    // "give funds 3" is 1200 for an alien and 3 for a human.
    if (client->pers.team == TEAM_ALIENS) amount *= ALIEN_FUNDS_SCALE;
    // Held at the limit a second time, because the scale can carry a bounded amount past it and
    // the sum is narrowed to a short below.
    if (amount > GIVE_FUNDS_LIMIT) amount = GIVE_FUNDS_LIMIT;
    if (amount < -GIVE_FUNDS_LIMIT) amount = -GIVE_FUNDS_LIMIT;
  }
  G_AddCredits(client, (short)amount, true);
}

static void GiveAmmo(gentity_t *ent) {
  playerState_t *ps = &ent->client->ps;
  const weaponAttr_t *attr = BG_WeaponAttrs(ps->weapon);
  // WPN_LEVEL3UPG is filled up even when its attributes say infinite ammunition.
  if (attr->infiniteAmmo && ps->weapon != WPN_LEVEL3UPG) return;
  ps->ammo = attr->maxAmmo;
  ps->clips = attr->maxClips;
  // Multiplied before dividing, as 3 / 2 alone is 1 in integers: 75 rounds become 112.
  if (attr->usesEnergy && BG_HasUpgrade(UPG_BATTPACK, ps->stats)) ps->ammo = ps->ammo * 3 / 2;
}

void Cmd_Give_f(gentity_t *ent) {
  gclient_t *client = ent->client;
  if (trap_Argc() < 2) {
    admin_tell(ent, QQ("usage: give [what]\n"));
    admin_tell(ent, QQ("usage: valid choices are: all, health, funds [amount], stamina, poison, gas, ammo\n"));
    return;
  }
  char what[CONCAT_ARGS_CHARS];
  Zu_strncpyz(what, G_ConcatArgs(1), sizeof(what));
  bool all = !Zu_stricmp(what, "all");
  // Only the first five letters count, because the joined text still holds the amount, as in
  // "funds 100". The other choices must match whole.
  bool funds = !Zu_strnicmp(what, "funds", 5);
  // Funds come before the test for a living body, so the dead and spectators can receive them.
  if (all) G_AddCredits(client, GIVE_FUNDS_LIMIT, true);
  if (funds) GiveFunds(ent);

  if (client->ps.stats[STAT_HEALTH] <= 0 || client->sess.spectatorState != SPECTATOR_NOT) {
    // With "all" or "funds" something was already given, so no refusal is shown.
    if (!all && !funds) G_SendServerMenu(ClientNumber(ent), MN_CMD_ALIVE);
    return;
  }
  if (all || !Zu_stricmp(what, "health")) {
    ent->health = client->ps.stats[STAT_HEALTH] = client->ps.stats[STAT_MAX_HEALTH];
    BG_GiveUpgrade(UPG_MEDKIT, client->ps.stats);
  }
  if (all || !Zu_stricmp(what, "stamina")) client->ps.stats[STAT_STAMINA] = GIVE_STAMINA;
  // Poison and gas are not part of "all".
  if (!Zu_stricmp(what, "poison")) {
    if (client->pers.team == TEAM_HUMANS) {
      client->ps.stats[STAT_STATE] |= SS_POISONED;
      // The time and the source are set along with the state; the player is recorded as their own
      // poisoner.
      client->lastPoisonTime = level.levelTime;
      client->lastPoisonClient = ent;
    } else {
      client->ps.stats[STAT_STATE] |= SS_BOOSTED;
      client->boostedTime = level.levelTime;
    }
  }
  if (!Zu_stricmp(what, "gas")) {
    client->ps.eFlags |= EF_POISONCLOUDED;
    client->lastPoisonCloudedTime = level.levelTime;
    trap_SendServerCommand(ClientNumber(ent), "poisoncloud");
  }
  if (all || !Zu_stricmp(what, "ammo")) GiveAmmo(ent);
}

// ---- god, notarget, noclip ----

static void ToggleFlag(gentity_t *ent, int flag, const char *on, const char *off) {
  ent->flags ^= flag;
  // Read after the toggle, so the message tells the new state.
  trap_SendServerCommand(ClientNumber(ent), va("print_tr %s", (ent->flags & flag) ? on : off));
}

void Cmd_God_f(gentity_t *ent) { ToggleFlag(ent, FL_GODMODE, QQ("godmode ON\n"), QQ("godmode OFF\n")); }

void Cmd_Notarget_f(gentity_t *ent) {
  ToggleFlag(ent, FL_NOTARGET, QQ("notarget ON\n"), QQ("notarget OFF\n"));
}

void Cmd_Noclip_f(gentity_t *ent) {
  gclient_t *client = ent->client;
  // The contents are saved before they are cleared and put back on leaving, so noclip must flip
  // only together with them. A second save while it is on would store the 0.
  if (client->noclip) {
    ent->r.contents = client->cliprcontents;
  } else {
    client->cliprcontents = ent->r.contents;
    ent->r.contents = 0;
  }
  client->noclip = !client->noclip;
  // Linked again so that the world takes up the new contents; a player who was not linked must not
  // enter the world through this.
  if (ent->r.linked) trap_LinkEntity(ent);
  trap_SendServerCommand(ClientNumber(ent), va("print_tr %s", client->noclip ? QQ("noclip ON\n") : QQ("noclip OFF\n")));
}

// ---- kill ----

void Cmd_Kill_f(gentity_t *ent) {
  // With cheats on, death is immediate. Health is zeroed in both places before player_die runs.
  if (g_cheats.integer) {
    ent->health = ent->client->ps.stats[STAT_HEALTH] = 0;
    player_die(ent, ent, ent, KILL_DAMAGE, MOD_SUICIDE);
    return;
  }
  // A suicideTime of 0 means none is pending. A second "kill" before the time is reached cancels
  // the first; once it is reached, the command changes nothing.
  if (!ent->suicideTime) {
    trap_SendServerCommand(ClientNumber(ent), "print_tr \"You will suicide in 20 seconds\n\"");
    ent->suicideTime = level.levelTime + SUICIDE_DELAY;
  } else if (ent->suicideTime > level.levelTime) {
    trap_SendServerCommand(ClientNumber(ent), "print_tr \"Suicide cancelled\n\"");
    ent->suicideTime = 0;
  }
}

// ---- where, setviewpos ----

void Cmd_Where_f(gentity_t *ent) {
  const float *origin = ent->r.currentOrigin;
  trap_SendServerCommand(ClientNumber(ent),
                         va("print_tr %s %f %f %f", QQ("origin: $1$ $2$ $3$\n"), origin[0], origin[1], origin[2]));
}

void Cmd_SetViewpos_f(gentity_t *ent) {
  static const char *usage = "print_tr \"usage: setviewpos (<x> <y> <z> [<yaw> [<pitch>]] | <entitynum>)\n\"";
  gclient_t *client = ent->client;
  int args = trap_Argc() - 1;
  vec3_t origin, angles = {0.0f, 0.0f, 0.0f};

  // One argument is an entity number and three to five are coordinates with optional yaw and
  // pitch; none or two print the usage.
  if (args == 1) {
    long n = ArgInteger(1, INT32_MIN, INT32_MAX);
    // The slots below MAX_CLIENTS belong to players and cannot be chosen as a target.
    if (n < MAX_CLIENTS || n >= level.num_entities) {
      G_Printf("entityId %ld is out of range\n", n);
      return;
    }
    const gentity_t *target = &g_entities[n];
    if (!target->inuse) {
      G_Printf("entity slot %ld is not in use\n", n);
      return;
    }
    VectorCopy(target->r.currentOrigin, origin);
    VectorCopy(target->s.angles, angles);
  } else if (args >= 3) {
    // Spectators may use it without cheats: only finite numbers reach the player state.
    bool valid = ArgFinite(1, &origin[0]) && ArgFinite(2, &origin[1]) && ArgFinite(3, &origin[2]);
    // The present view is kept for whichever angle is not typed.
    angles[PITCH] = client->ps.viewangles[PITCH];
    angles[YAW] = client->ps.viewangles[YAW];
    if (valid && args >= 4) valid = ArgFinite(4, &angles[YAW]);
    if (valid && args >= 5) valid = ArgFinite(5, &angles[PITCH]);
    if (!valid) {
      trap_SendServerCommand(ClientNumber(ent), usage);
      return;
    }
    // The typed point is where the eyes should be: for z 100 and a view height of 26 the origin
    // goes to 74.
    origin[2] -= (float)client->ps.viewheight;
  } else {
    trap_SendServerCommand(ClientNumber(ent), usage);
    return;
  }
  G_TeleportPlayer(ent, origin, angles, 0.0f);
}

// ---- damage ----

void Cmd_Damage_f(gentity_t *ent) {
  int amount = trap_Argc() > 1 ? (int)ArgInteger(1, INT32_MIN, INT32_MAX) : DAMAGE_DEFAULT;
  vec3_t point;
  VectorCopy(ent->r.currentOrigin, point);
  int flags = 0;
  vec3_t offset;
  // The offset counts only when all three parts are finite numbers; otherwise the default point is
  // used.
  if (trap_Argc() > 4 && ArgFinite(2, &offset[0]) && ArgFinite(3, &offset[1]) && ArgFinite(4, &offset[2])) {
    VectorAdd(point, offset, point);
  } else {
    point[2] += DAMAGE_POINT_HEIGHT;
    // The default point lies above the body and says nothing about where it was hit, so damage by
    // location is switched off.
    flags |= DAMAGE_NO_LOCDAMAGE;
  }
  G_Damage(ent, nullptr, nullptr, nullptr, point, amount, flags, MOD_TARGET_LASER);
}

// ---- Teleport ----

void G_TeleportPlayer(gentity_t *player, const vec3_t origin, const vec3_t angles, float speed) {
  gclient_t *client = player->client;
  playerState_t *ps = &client->ps;
  // Taken out of the world before the move; spectators are left unlinked at the end.
  trap_UnlinkEntity(player);
  VectorCopy(origin, ps->origin);
  ps->groundEntityNum = ENTITYNUM_NONE;
  ps->stats[STAT_STATE] &= ~SS_GRABBED;

  vec3_t forward;
  AnglesToVectors(angles, forward, nullptr, nullptr);
  VectorScale(forward, speed, ps->velocity);
  // The size of the speed counts, so a backward push with a negative speed locks steering too.
  // Speeds under 2.5 come to 0 ms, and the knockback flag is then not set.
  ps->pm_time = (int)(fabsf(speed) * TELEPORT_LOCK_SCALE);
  if (ps->pm_time > TELEPORT_LOCK_MSEC) ps->pm_time = TELEPORT_LOCK_MSEC;
  if (ps->pm_time) ps->pm_flags |= PMF_TIME_KNOCKBACK;

  // Clients do not interpolate across the jump.
  ps->eFlags ^= EF_TELEPORT_BIT;

  G_UnlaggedClear(player);
  G_DropFromZapChains(player);
  // The view is set before the player state is copied to the entity state, so that the copy
  // carries the new angles.
  G_SetClientViewAngle(player, angles);
  BG_EntityStateFromPlayerState(ps, &player->s, true);
  // Must be in place before the link below, which files the entity by its current origin.
  VectorCopy(ps->origin, player->r.currentOrigin);

  if (client->sess.spectatorState == SPECTATOR_NOT) {
    // Whoever stands at the destination is killed before the player is linked there; a spectator
    // has no body to make room for.
    G_KillBox(player);
    trap_LinkEntity(player);
  }
}
