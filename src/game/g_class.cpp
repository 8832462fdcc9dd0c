// Team and class selection: the "team" and "class" commands.
#include <algorithm>
#include <climits>
#include <cstring>

#include "g_local.h"
#include "g_class.h"
#include "g_buy.h"
#include "admin/g_admin.h"

static int ClientNumber(const gentity_t *ent) { return (int)(ent - g_entities); }

// ---- "team" ----

// The team "auto" joins: the side a lock leaves open, else the smaller one, else
// either at random. The counts leave out the player itself.
static int AutoTeam(int aliens, int humans) {
  if (level.humanTeamLocked) return level.alienTeamLocked ? TEAM_NONE : TEAM_ALIENS;
  if (level.alienTeamLocked) return TEAM_HUMANS;
  if (humans > aliens) return TEAM_ALIENS;
  if (aliens > humans) return TEAM_HUMANS;
  return BG_Rand() / 16384 + 1;
}

// The team the argument names, or -1 after telling the player why it may not join.
static int ChosenTeam(gentity_t *ent, const char *arg, int aliens, int humans) {
  int clientNum = ClientNumber(ent);
  if (!Zu_stricmp(arg, "auto")) return AutoTeam(aliens, humans);
  int team = G_TeamFromString(arg);
  if (team == TEAM_NONE) return TEAM_NONE;
  if (team != TEAM_ALIENS && team != TEAM_HUMANS) {
    trap_SendServerCommand(clientNum, va("print_tr %s %s", QQ("Unknown team: $1$\n"), G_QuoteString(arg)));
    return -1;
  }
  bool toAliens = team == TEAM_ALIENS;
  bool locked = toAliens ? level.alienTeamLocked : level.humanTeamLocked;
  bool otherLocked = toAliens ? level.humanTeamLocked : level.alienTeamLocked;
  int ahead = toAliens ? aliens - humans : humans - aliens;
  // The balance holds only while the other team is open to the players it is owed.
  bool balance = g_teamForceBalance.integer && !otherLocked && !admin_allowed(ent, "FORCETEAMCHANGE");
  int menu = 0;
  if (locked)
    menu = toAliens ? MN_TEAM_ALIENS_LOCKED : MN_TEAM_HUMANS_LOCKED;
  else if (balance && ahead > 0)
    menu = toAliens ? MN_TEAM_ALIENS_OUTNUMBER : MN_TEAM_HUMANS_OUTNUMBER;
  if (!menu) return team;
  G_SendServerMenu(clientNum, menu);
  return -1;
}

// True after telling the player that an admin keeps it off the teams.
static bool SpecLocked(gentity_t *ent) {
  const adminSpecLock_t *lock = admin_findspeclock(ent);
  if (!lock) return false;
  int clientNum = ClientNumber(ent);
  if (lock->expires == -1) {
    trap_SendServerCommand(clientNum, "print_tr \"You cannot join a team until the next game.\n\"");
    return true;
  }
  int64_t left = (int64_t)lock->expires - trap_RealTime(nullptr);
  if (left <= 0) return false;  // lifted or run out
  trap_SendServerCommand(clientNum, va("print_tr %s %d", QQ("You cannot join a team for another $1$s.\n"),
                                       G_ClampToInt(left)));
  return true;
}

void Cmd_Team_f(gentity_t *ent) {
  gclient_t *client = ent->client;
  if (!client) return;
  int clientNum = ClientNumber(ent);
  int oldTeam = client->pers.team;
  int aliens = level.numAlienClients - (oldTeam == TEAM_ALIENS);
  int humans = level.numHumanClients - (oldTeam == TEAM_HUMANS);

  if (client->pers.teamChangeTime && level.levelTime - client->pers.teamChangeTime < TEAM_CHANGE_INTERVAL) return;

  if (!g_cheats.integer && g_combatCooldown.integer && client->lastCombatTime &&
      client->sess.spectatorState == SPECTATOR_NOT && client->ps.stats[STAT_HEALTH] > 0) {
    int64_t left = (int64_t)client->lastCombatTime + (int64_t)g_combatCooldown.integer * 1000 - level.levelTime;
    if (left > 0) {
      trap_SendServerCommand(
          clientNum, va("print_tr %s %i %.0f",
                        QQ("You cannot leave your team until $1$ after combat. Try again in $2$s.\n"),
                        g_combatCooldown.integer, (double)((left + 999) / 1000)));
      return;
    }
  }

  if (g_doWarmup.integer && (int64_t)level.warmupTime - level.levelTime >= 1000) {
    G_SendServerMenu(clientNum, MN_TEAM_WARMUP);
    return;
  }

  if (trap_Argc() < 2) {
    trap_SendServerCommand(clientNum, va("print_tr %s %s", QQ("team: $1$\n"), G_QuoteString(BG_TeamLabel(oldTeam))));
    return;
  }
  char arg[MAX_TOKEN_CHARS];
  trap_Argv(1, arg, sizeof(arg));
  int team = ChosenTeam(ent, arg, aliens, humans);
  if (team < 0) return;
  if (team != TEAM_NONE && SpecLocked(ent)) return;
  if (team == oldTeam) return;
  // A player moving between the teams does not add to the players in the game.
  int playing = level.numPlayingClients - (oldTeam != TEAM_NONE);
  if (team != TEAM_NONE && g_maxGameClients.integer && playing >= g_maxGameClients.integer) {
    G_SendServerMenu(clientNum, MN_TEAM_FULL);
    return;
  }
  ChangeTeam(ent, team);
}

// ---- "class" ----

// A waiting player's spawn choice: 0 when it was queued with the class, -1 when it
// was queued already (nothing to say), else the menu that refuses it, with the
// class in *item where the menu names one.
static int ChooseSpawnClass(gentity_t *ent, const char *name, int *item) {
  gclient_t *client = ent->client;
  int clientNum = ClientNumber(ent);
  *item = -1;
  if (client->pers.team == TEAM_ALIENS) {
    int pclass = BG_ClassAttrsByName(name)->number;
    *item = pclass;
    if (pclass != CLS_BUILDER && pclass != CLS_BUILDERUPG && pclass != CLS_LEVEL0) return MN_CLASS_NOT_SPAWNABLE;
    if (!BG_ClassEnabled(pclass)) return MN_CLASS_DISABLED;
    if (!BG_ClassStageAllowed(pclass, g_alienStage.integer)) return MN_CLASS_NOT_AT_STAGE;
    if (!G_PushSpawnQueue(&level.alienSpawnQueue, clientNum)) return -1;
    client->pers.classSelection = client->ps.stats[STAT_CLASS] = pclass;
    return 0;
  }
  int weapon = BG_WeaponAttrsByName(name)->number;
  if ((weapon != WPN_RIFLE && weapon != WPN_CKIT) || !BG_WeaponEnabled(weapon)) return MN_CLASS_UNKNOWN_ITEM;
  client->pers.humanItemSelection = weapon;
  if (!G_PushSpawnQueue(&level.humanSpawnQueue, clientNum)) return -1;
  client->pers.classSelection = client->ps.stats[STAT_CLASS] = CLS_HUMAN_BASE;
  return 0;
}

// A human player or a powered human buildable in the cube around the alien. Corpses
// have no client, so they count for nothing.
static bool EnemiesNear(gentity_t *ent) {
  int list[MAX_GENTITIES];
  int count = G_EntitiesInCube(ent->r.currentOrigin, EVOLVE_ENEMY_RANGE, list);
  for (int i = 0; i < count; i++) {
    const gentity_t *other = &g_entities[list[i]];
    if (G_IsPlayerOfTeam(other, TEAM_HUMANS)) return true;
    if (other->s.eType == ENT_BUILDABLE && other->buildableTeam == TEAM_HUMANS && other->powered) return true;
  }
  return false;
}

// A living alien's evolution into the class: 0 when it evolved, else the menu that
// refuses it, with the class in *item where the menu names one.
static int Evolve(gentity_t *ent, const char *name, int *item) {
  gclient_t *client = ent->client;
  *item = -1;
  int pclass = BG_ClassAttrsByName(name)->number;
  if (pclass == CLS_SPECTATOR) return MN_CLASS_UNKNOWN;
  if (!G_ActiveOvermind()) return MN_EVOLVE_NO_OVERMIND;
  if (EnemiesNear(ent)) return MN_EVOLVE_ENEMIES_NEAR;
  if (client->ps.eFlags & EF_WALLCLIMB) return MN_EVOLVE_WALLCLIMBING;
  int current = client->pers.classSelection;
  if ((current == CLS_BUILDER || current == CLS_BUILDERUPG) && client->ps.stats[STAT_MISC] > 0)
    return MN_EVOLVE_BUILDING;
  int cost = BG_ClassCanEvolveFromTo(current, pclass, client->pers.credit, g_alienStage.integer, 0);
  vec3_t origin;
  if (!G_RoomForClassChange(ent, pclass, origin)) return MN_EVOLVE_NO_ROOM;
  if (cost < 0) {
    *item = pclass;
    return MN_EVOLVE_UNREACHABLE;
  }

  float fraction = (float)ent->health / (float)BG_ClassAttrs(current)->health;
  client->pers.evolveHealthFraction = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
  G_AddCredits(client, (short)-std::min(cost, (int)SHRT_MAX), true);
  client->pers.classSelection = pclass;
  ClientUserinfoChanged(ClientNumber(ent), false);
  VectorCopy(origin, ent->s.pos.trBase);
  vec3_t velocity;
  VectorCopy(client->ps.velocity, velocity);
  vec3_t angles;
  VectorCopy(client->ps.viewangles, angles);
  int boostedTime = client->ps.stats[STAT_STATE] & SS_BOOSTED ? client->boostedTime : 0;
  ClientSpawn(ent, ent, origin, angles);
  VectorCopy(velocity, client->ps.velocity);
  if (boostedTime > 0) {
    client->boostedTime = boostedTime;
    client->ps.stats[STAT_STATE] |= SS_BOOSTED;
  }
  return 0;
}

// Tries each argument in turn until one is taken; only the last one's refusal is sent.
static void TryEach(gentity_t *ent, int (*attempt)(gentity_t *, const char *, int *)) {
  int count = trap_Argc();
  for (int i = 1; i < count; i++) {
    char name[MAX_TOKEN_CHARS];
    trap_Argv(i, name, sizeof(name));
    int item;
    int menu = attempt(ent, name, &item);
    if (!menu) return;
    if (menu < 0 || i < count - 1) continue;
    if (item >= 0)
      G_SendServerMenuItem(ClientNumber(ent), menu, item);
    else
      G_SendServerMenu(ClientNumber(ent), menu);
  }
}

void Cmd_Class_f(gentity_t *ent) {
  gclient_t *client = ent->client;
  if (!client) return;
  if (client->sess.spectatorState != SPECTATOR_NOT) {
    if (client->sess.spectatorState == SPECTATOR_FOLLOW) G_StopFollowing(ent);
    TryEach(ent, ChooseSpawnClass);
    return;
  }
  if (client->ps.stats[STAT_HEALTH] <= 0) return;
  if (client->pers.team == TEAM_HUMANS) {
    G_SendServerMenu(ClientNumber(ent), MN_CLASS_HUMAN_ALIVE);
    return;
  }
  TryEach(ent, Evolve);
}
