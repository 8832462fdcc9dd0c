// Teams: reading them from text, commands to a team, moving players between teams,
// the configstrings each team keeps to itself, locations and the team overlay,
// imbalance warnings and the admin chat.
#include <cctype>
#include <cstring>

#include "g_local.h"

// Moves players between teams and decides which of them receive team commands, team configstrings
// and overlay updates. Entity i and client i are the same player throughout, so one number serves
// both arrays. ChangeTeam is the centre: it undoes the old membership through G_LeaveTeam,
// respawns the player, converts the credits, then refreshes restrictions and overlay.
// G_CheckTeamStatus is the periodic side: it stamps infoChangeTime on players whose location
// changed, and G_SendTeamOverlay compares that stamp with the viewer's teamInfo to send only what
// is new.
static int ClientNumber(const gentity_t *ent) { return (int)(ent - g_entities); }

static bool FullyConnected(const gclient_t *client) { return client->pers.connected == CON_CONNECTED; }

// Only the first character counts, in either case: "Humans", "h" and "2" all give TEAM_HUMANS. An
// empty text ends in the default.
int G_TeamFromString(const char *text) {
  // tolower is undefined for negative values, which a plain char can hold.
  switch (tolower((unsigned char)text[0])) {
    case '0':
    case 's':
      return TEAM_NONE;
    case '1':
    case 'a':
      return TEAM_ALIENS;
    case '2':
    case 'h':
      return TEAM_HUMANS;
    default:
      return TEAM_UNKNOWN;
  }
}

// Two spectators count as the same team, since both have TEAM_NONE.
bool OnSameTeam(const gentity_t *a, const gentity_t *b) {
  return a->client && b->client && a->client->pers.team == b->client->pers.team;
}

void G_SendTeamCommand(int team, const char *text) {
  for (int i = 0; i < level.maxclients; i++) {
    const gclient_t *client = &level.clients[i];
    if (!FullyConnected(client)) continue;
    // Spectators with the SPECALLCHAT right hear both teams.
    if (client->pers.team == team ||
        (client->pers.team == TEAM_NONE && admin_allowed(&g_entities[i], "SPECALLCHAT")))
      trap_SendServerCommand(i, text);
  }
}

// The area is a cube, not a sphere: with a range of 1000 its corners lie about 1732 units away.
// The list must have room for MAX_GENTITIES numbers.
int G_EntitiesInSayArea(const gentity_t *ent, int *list) {
  vec3_t mins, maxs;
  for (int i = 0; i < 3; i++) {
    mins[i] = ent->r.currentOrigin[i] - g_sayAreaRange.value;
    maxs[i] = ent->r.currentOrigin[i] + g_sayAreaRange.value;
  }
  return trap_EntitiesInBox(mins, maxs, list, MAX_GENTITIES);
}

void G_AreaTeamCommand(gentity_t *ent, const char *text) {
  if (!ent->client) return;
  int list[MAX_GENTITIES];
  int count = G_EntitiesInSayArea(ent, list);
  for (int i = 0; i < count; i++) {
    const gclient_t *client = g_entities[list[i]].client;
    // The box query returns entities of every kind, so those without a client are skipped here.
    if (client && FullyConnected(client) && client->pers.team == ent->client->pers.team)
      trap_SendServerCommand(list[i], text);
  }
}

// Goes by the team in the player state, not by pers.team. ChangeTeam itself sets only the latter,
// and updates the restrictions after ClientSpawn.
clientList_t G_TeamClientMask(int team) {
  clientList_t list = {0, 0};
  for (int i = 0; i < level.maxclients; i++)
    if (FullyConnected(&level.clients[i]) && g_entities[i].inuse && level.clients[i].ps.stats[STAT_TEAM] == team)
      G_ClientListAdd(&list, i);
  return list;
}

void G_UpdateTeamRestrictions(void) {
  clientList_t aliens = {0, 0}, humans = {0, 0};
  // In intermission both lists stay empty, which lifts the restrictions for everyone.
  if (!level.intermissionTime) {
    aliens = G_TeamClientMask(TEAM_ALIENS);
    humans = G_TeamClientMask(TEAM_HUMANS);
  }
  // Each team's vote and stages go to nobody of the other team.
  static const int firsts[] = {CONFIGSTRING_VOTE_TIME, CONFIGSTRING_VOTE_STRING, CONFIGSTRING_VOTE_YES,
                               CONFIGSTRING_VOTE_NO};
  // Each vote string has one configstring per team, found by adding the team number to the first.
  for (int first : firsts) {
    trap_SetConfigstringRestrictions(first + TEAM_ALIENS, &humans);
    trap_SetConfigstringRestrictions(first + TEAM_HUMANS, &aliens);
  }
  trap_SetConfigstringRestrictions(CONFIGSTRING_ALIEN_STAGES, &humans);
  trap_SetConfigstringRestrictions(CONFIGSTRING_HUMAN_STAGES, &aliens);
}

// Must run while pers.team still holds the old team: the queue and the vote to clear are chosen by
// it. A spectator has neither, so for one only following is ended.
void G_LeaveTeam(gentity_t *ent) {
  gclient_t *client = ent->client;
  if (!client) return;
  int team = client->pers.team;
  if (team == TEAM_NONE) {
    if (client->sess.spectatorState == SPECTATOR_FOLLOW) G_StopFollowing(ent);
    return;
  }
  if (team != TEAM_ALIENS && team != TEAM_HUMANS) return;

  G_RemoveFromSpawnQueue(team == TEAM_ALIENS ? &level.alienSpawnQueue : &level.humanSpawnQueue, ClientNumber(ent));
  G_StopFollowingMe(ent);
  G_Vote(ent, team, false);
  ent->suicideTime = 0;
  // Poison and missiles refer back to this player as their owner, so they are ended before the
  // player stops being on the team they were made for.
  for (int i = 0; i < level.num_entities; i++) {
    gentity_t *other = &g_entities[i];
    if (!other->inuse) continue;
    gclient_t *victim = other->client;
    if (victim && FullyConnected(victim) && (victim->ps.stats[STAT_STATE] & SS_POISONED) &&
        victim->lastPoisonClient == ent)
      victim->ps.stats[STAT_STATE] &= ~SS_POISONED;
    else if (other->s.eType == ENT_MISSILE && other->parent == ent)
      G_FreeEntity(other);
  }
  G_DropFromZapChains(ent);
  G_NamelogSave(client);
}

// credits × to / from, to the nearest whole credit, halves up.
static int RescaleCredits(int credits, int to, int from) {
  // Doubling both sides keeps the half in whole numbers: 3 credits from 2 to 5 give 32 / 4 = 8,
  // for 7.5. The product is 64-bit, as an int could overflow.
  int64_t twice = (int64_t)credits * to * 2 + from;
  // Division rounds towards zero, so a negative remainder takes one more off: -1 credit from 3 to
  // 5 gives -7 / 6 = -1, then -2, for -1.67.
  return G_ClampToInt(twice / (2 * from) - (twice % (2 * from) < 0 ? 1 : 0));
}

static int TeamPurse(int team) { return team == TEAM_ALIENS ? ALIEN_MAX_CREDITS : HUMAN_MAX_CREDITS; }

static bool PlayingTeam(int team) { return team == TEAM_ALIENS || team == TEAM_HUMANS; }

// Credits keep their worth on another team: scaled from the team they were last
// earned on, however many spectator visits lie between. A player who never played
// keeps what it has.
static void CarryCredits(gclient_t *client, int oldTeam, int team) {
  if (PlayingTeam(oldTeam)) client->pers.creditTeam = oldTeam;
  // A move to the spectators stops here: the amount stays unscaled and creditTeam remembers where
  // it was earned.
  if (!PlayingTeam(team)) return;
  int from = client->pers.creditTeam;
  // With purses of 200 and 50, say, 100 credits become 25. Coming back to the same team changes
  // nothing, so a spectator visit costs no rounding.
  if (PlayingTeam(from) && from != team)
    client->pers.credit = RescaleCredits(client->pers.credit, TeamPurse(team), TeamPurse(from));
  client->pers.creditTeam = team;
}

void ChangeTeam(gentity_t *ent, int team) {
  gclient_t *client = ent->client;
  if (!client) return;
  int oldTeam = client->pers.team;
  if (team == oldTeam) return;

  // Comes before pers.team changes, because G_LeaveTeam reads the old team from it.
  G_LeaveTeam(ent);
  client->pers.teamChangeTime = level.levelTime;
  client->pers.team = team;
  client->pers.teamInfo = level.startTime - 1;  // the next overlay sends everything
  client->pers.evolveHealthFraction = 0.0f;
  // The body stays behind: on the new team the player chooses its class afresh.
  client->pers.classSelection = CLS_SPECTATOR;
  ClientSpawn(ent, nullptr, nullptr, nullptr);

  CarryCredits(client, oldTeam, team);
  if (!g_cheats.integer) {
    if (client->noclip) {
      client->noclip = false;
      // Noclip had its own contents, so the saved ones are put back along with the flag.
      ent->r.contents = client->cliprcontents;
    }
    ent->flags &= ~(FL_GODMODE | FL_NOTARGET);
  }
  // Copied after the conversion, so that the player state shows the scaled amount.
  client->ps.persistant[PERS_CREDIT] = client->pers.credit;

  ClientUserinfoChanged(ClientNumber(ent), false);
  G_UpdateTeamRestrictions();
  G_LogPrintf("ChangeTeam: %d %s: %s^7 switched teams\n", ClientNumber(ent), BG_TeamLabel(team),
              client->pers.netname);
  G_NamelogSave(client);
  G_SendTeamOverlay(ent);
}

// Gives the nearest location that is potentially visible from the entity, or null if none lies
// within the limit. Distances stay squared, and the cheap distance test comes before the system
// call.
gentity_t *G_FindLocation(const gentity_t *ent) {
  gentity_t *best = nullptr;
  float bestDistance = MAX_LOCATION_DISTANCE_SQUARED;
  for (gentity_t *loc = level.locationHead; loc; loc = loc->chainNext) {
    float distance = PointDistanceSquared(ent->r.currentOrigin, loc->r.currentOrigin);
    if (distance > bestDistance || !trap_InPVS(ent->r.currentOrigin, loc->r.currentOrigin)) continue;
    best = loc;  // a later location wins a tie
    bestDistance = distance;
  }
  return best;
}

// The best armour or carried upgrade the overlay shows for a human.
static int OverlayUpgrade(const int32_t *stats) {
  // The order is the priority: a player with both UPG_JETPACK and UPG_HELMET is shown with
  // UPG_JETPACK.
  static const int shown[] = {UPG_BSUIT, UPG_JETPACK, UPG_BATTPACK, UPG_HELMET, UPG_LARMOUR};
  for (int upgrade : shown)
    if (BG_HasUpgrade(upgrade, stats)) return upgrade;
  return UPG_NONE;
}

void G_SendTeamOverlay(gentity_t *viewer) {
  gclient_t *client = viewer->client;
  // A teamInfo of 0 means this client gets no overlay; otherwise it is the time of the last one
  // sent.
  if (!client || !g_allowTeamOverlay.integer || !client->pers.teamInfo) return;
  int team = client->pers.team;
  // A spectator following someone sees the overlay of that player's team; a free one gets none.
  if (team == TEAM_NONE) {
    int followed = client->sess.spectatorClient;
    if (client->sess.spectatorState == SPECTATOR_FREE || followed < 0 || followed >= level.maxclients) return;
    team = level.clients[followed].pers.team;
  }

  char text[TEAM_OVERLAY_CHARS + 1] = "";
  size_t length = 0;
  for (int i = 0; i < level.maxclients; i++) {
    const gentity_t *mate = &g_entities[i];
    const gclient_t *mc = &level.clients[i];
    // Only players changed since the viewer's last overlay are sent, so an unchanged team costs no
    // command.
    if (mate == viewer || !mate->inuse || mc->pers.team != team || mc->pers.infoChangeTime <= client->pers.teamInfo)
      continue;
    bool spectating = mc->sess.spectatorState != SPECTATOR_NOT;
    int health = mate->health > 0 ? mate->health : 0;
    const char *entry;
    // A human's entry has six numbers, with weapon and upgrade; the other kind has five, with the
    // class instead. Fields that make no sense for a spectating player are sent as 0.
    if (team == TEAM_HUMANS)
      entry = va(" %i %i %i %i %i %i", i, mc->pers.location, health, spectating ? 0 : mc->ps.weapon,
                 mc->pers.credit, spectating ? 0 : OverlayUpgrade(mc->ps.stats));
    else
      entry = va(" %i %i %i %i %i", i, mc->pers.location, health, spectating ? 0 : mc->ps.stats[STAT_CLASS],
                 mc->pers.credit);
    size_t n = strlen(entry);
    // Entries go in whole or not at all, so the receiver never reads half of one.
    if (length + n > TEAM_OVERLAY_CHARS) break;
    memcpy(text + length, entry, n + 1);
    length += n;
  }
  if (!length) return;
  trap_SendServerCommand(ClientNumber(viewer), va("tinfo%s", text));
  client->pers.teamInfo = level.levelTime;
}

static void CheckTeamImbalance(void) {
  if (!g_teamImbalanceWarnings.integer || level.intermissionTime || level.restarted) return;
  // In 64 bits, since a period of 3000000 seconds times 1000 no longer fits an int.
  if (level.levelTime - level.lastTeamImbalanceTime <= (int64_t)g_teamImbalanceWarnings.integer * 1000) return;
  level.lastTeamImbalanceTime = level.levelTime;
  const char *warning = nullptr;
  // A lead of two is accepted: 5 against 3 is quiet, 6 against 3 warns. The smaller team must
  // still have a spawn.
  if (level.numAlienSpawns > 0 && level.numHumanClients - level.numAlienClients > 2)
    warning = "print_tr \"Teams are imbalanced. Humans have more players.\n\"";
  else if (level.numHumanSpawns > 0 && level.numAlienClients - level.numHumanClients > 2)
    warning = "print_tr \"Teams are imbalanced. Aliens have more players.\n\"";
  if (!warning) {
    level.numTeamImbalanceWarnings = 0;  // balanced again: the next imbalance warns afresh
  } else if (level.numTeamImbalanceWarnings < MAX_TEAM_IMBALANCE_WARNINGS) {
    trap_SendServerCommand(-1, warning);
    level.numTeamImbalanceWarnings++;
  }
}

void G_CheckTeamStatus(void) {
  if (level.levelTime - level.lastTeamStatusTime > TEAM_STATUS_PERIOD) {
    level.lastTeamStatusTime = level.levelTime;
    for (int i = 0; i < level.maxclients; i++) {
      gentity_t *ent = &g_entities[i];
      gclient_t *client = &level.clients[i];
      int team = client->ps.stats[STAT_TEAM];
      if (!FullyConnected(client) || !ent->inuse || (team != TEAM_ALIENS && team != TEAM_HUMANS)) continue;
      const gentity_t *loc = G_FindLocation(ent);
      int location = loc ? loc->s.generic1 : 0;
      if (location != client->pers.location) {
        // Only a real change updates the stamp; a player standing still is not sent again for its
        // location.
        client->pers.location = location;
        client->pers.infoChangeTime = level.levelTime;
      }
    }
    // A second loop, so all locations are stamped before any overlay goes out. A change stamped
    // after a send in the same frame would equal teamInfo and be taken as already sent.
    for (int i = 0; i < level.maxclients; i++)
      if (FullyConnected(&level.clients[i]) && g_entities[i].inuse) G_SendTeamOverlay(&g_entities[i]);
  }
  // Runs on every call, since it has a timer of its own.
  CheckTeamImbalance();
}

// A null ent is the server console, which counts as an admin and sends as -1. Others without the
// ADMINCHAT right may write too, marked SAY_ADMINS_PUBLIC, but only holders of the right receive
// the message.
void G_AdminMessage(gentity_t *ent, const char *text) {
  long sender = ent ? ClientNumber(ent) : -1;
  bool admin = !ent || admin_allowed(ent, "ADMINCHAT");
  for (int i = 0; i < level.maxclients; i++)
    if (admin_allowed(&g_entities[i], "ADMINCHAT"))
      trap_SendServerCommand(
          i, va("chat %ld %d %s", sender, admin ? SAY_ADMINS : SAY_ADMINS_PUBLIC, G_QuoteString(text)));
  G_LogPrintf("%s: %d \"%s^7\": ^6%s\n", admin ? "AdminMsg" : "AdminMsgPublic", (int)sender,
              ent ? (ent->client ? ent->client->pers.netname : "") : "console", text);
}
