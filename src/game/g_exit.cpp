// The end of a match: the time limit and its warnings, sudden death, the win
// rules, the exit's log and statistics, intermission and leaving the level.
#include <cstdio>
#include <cstring>

#include "g_local.h"
#include "g_client.h"
#include "g_configstrings.h"
#include "g_helpers.h"

// Takes a match from its last moments of play to the next map. G_CheckExitRules is meant to be
// called again and again, and the times in level tell it which phase it is in: play while both are
// zero, then the short wait after exitTime is set, then intermission. EndMatch starts the wait,
// G_BeginIntermission gathers the players at one point, and G_CheckIntermissionExit polls them
// until G_ExitLevel queues the command for the next map. Sudden death runs beside this with a
// warning state of its own.
#define EXIT_INTERMISSION_DELAY 1000     // from the match's end to intermission
#define INTERMISSION_MIN_TIME 5000       // nobody leaves sooner
#define INTERMISSION_MAX_TIME 60000      // everybody leaves by then
#define INTERMISSION_READY_WAIT 30000    // after the first player is ready
#define EXIT_SCORE_LINES 32
#define GAME_STAT_CHARS 8192

int G_TimeUntilSuddenDeath(void) {
  // A negative begin time switches sudden death off. The answer 60001 lies just outside the last
  // minute, so callers that compare with 60000 see it as not near.
  if ((!g_suddenDeathTime.integer && !level.suddenDeathBeginTime) || level.suddenDeathBeginTime < 0) return 60001;
  // In milliseconds, and negative once sudden death has begun. With a start at 10000, a begin time
  // of 1800000 and a level time of 1750000, it gives 60000.
  return level.startTime + level.suddenDeathBeginTime - level.levelTime;
}

void G_CheckSuddenDeath(void) {
  if ((!g_suddenDeathTime.integer && !level.suddenDeathBeginTime) || level.suddenDeathBeginTime < 0) return;
  int remaining = level.startTime - level.levelTime + level.suddenDeathBeginTime;
  // suddenDeathWarning only climbs, to 1 for the warning and 2 for the start, so each message goes
  // out once. The start is tested first; if the last minute was skipped, the warning is left out.
  if (remaining <= 0 && level.suddenDeathWarning < 2) {
    G_LogPrintf("Beginning Sudden Death\n");
    trap_SendServerCommand(-1, "cp \"Sudden Death!\"");
    trap_SendServerCommand(-1, "print_tr \"Beginning Sudden Death.\n\"");
    level.suddenDeathWarning = 2;
    G_ClearDeconstructMarks();
    for (int i = 0; i < level.maxclients; i++)
      if (level.clients[i].ps.stats[STAT_BUILDABLE]) level.clients[i].ps.stats[STAT_BUILDABLE] = 0;
  } else if (remaining <= 60000 && level.suddenDeathWarning < 1) {
    // The real time left is shown, cut to whole seconds: 59950 ms reads as 59.
    int seconds = G_TimeUntilSuddenDeath() / 1000;
    trap_SendServerCommand(-1, va("cp \"Sudden Death in %d seconds!\"", seconds));
    trap_SendServerCommand(-1, va("print_tr %s %d", QQ("Sudden Death will begin in $1$ seconds.\n"), seconds));
    level.suddenDeathWarning = 1;
  }
}

// ---- The match's end ----

static char TeamLetter(int team, char none) { return team == TEAM_ALIENS ? 'A' : team == TEAM_HUMANS ? 'H' : none; }

static int CappedPing(const gclient_t *client) { return client->ps.ping < 999 ? client->ps.ping : 999; }

void G_SendGameStat(int team) {
  // Matches with cheats on send no statistics.
  if (g_cheats.integer) return;
  char map[MAX_QPATH];
  trap_GetCvarString("mapname", map, sizeof(map));
  // Static, which keeps 8 KB off the stack; the text is built afresh on each call.
  static char text[GAME_STAT_CHARS];
  int length = snprintf(
      text, sizeof(text), "%s %s T:%c A:%f H:%f M:%s D:%d SD:%d AS:%d AS2T:%d AS3T:%d HS:%d HS2T:%d HS3T:%d CL:%d",
      Z_VERSION, g_tag.string, TeamLetter(team, 'L'), level.averageNumAlienClients, level.averageNumHumanClients,
      map, level.levelTime - level.startTime, G_TimeUntilSuddenDeath(), g_alienStage.integer,
      level.alienStage2Time - level.startTime, level.alienStage3Time - level.startTime, g_humanStage.integer,
      level.humanStage2Time - level.startTime, level.humanStage3Time - level.startTime, level.numConnectedClients);
  // snprintf returns the length it wanted, not the one it wrote. After a cut the real length is
  // needed, or the entries would be added past the terminator.
  if (length < 0 || length >= (int)sizeof(text)) length = (int)strlen(text);
  for (int i = 0; i < level.numConnectedClients; i++) {
    const gclient_t *client = &level.clients[level.sortedClients[i]];
    int ping = client->pers.connected == CON_CONNECTING ? -1 : CappedPing(client);
    char entry[MAX_NETNAME + 64];
    // Each entry is built apart and added only if it fits whole, so the text never ends in half a
    // player. The last number is the time since entering in whole minutes: 150000 ms gives 2.
    int add = snprintf(entry, sizeof(entry), " \"%s\" %c %d %d %d", client->pers.netname,
                          TeamLetter(client->ps.stats[STAT_TEAM], 'S'), client->ps.persistant[PERS_SCORE], ping,
                          (level.levelTime - client->pers.enterTime) / 60000);
    if (add < 0 || length + add >= (int)sizeof(text)) break;
    // The extra byte copies the terminator, so the text is complete after every entry.
    memcpy(text + length, entry, (size_t)add + 1);
    length += add;
  }
  trap_SendGameStat(text);
}

void G_LogExit(const char *text) {
  G_LogPrintf("Exit: %s\n", text);
  // Starts the wait that G_CheckExitRules ends with intermission; from here on the win rules are
  // not looked at again.
  level.exitTime = level.levelTime;
  trap_SetConfigstring(CONFIGSTRING_INTERMISSION, "1");
  int count = level.numConnectedClients < EXIT_SCORE_LINES ? level.numConnectedClients : EXIT_SCORE_LINES;
  for (int i = 0; i < count; i++) {
    int n = level.sortedClients[i];
    const gclient_t *client = &level.clients[n];
    // Players without a team and those still connecting get no line but do use up one of the 32
    // places.
    if (!client->ps.stats[STAT_TEAM] || client->pers.connected == CON_CONNECTING) continue;
    G_LogPrintf("score: %i  ping: %i  client: %i %s\n", client->ps.persistant[PERS_SCORE], CappedPing(client), n,
                client->pers.netname);
  }
  // Reads level.lastWin, so the winner must be stored before G_LogExit is called, as EndMatch
  // does.
  G_SendGameStat(level.lastWin);
}

// The match ends with a result: who is told what, the end text and the log's reason.
static void EndMatch(int winner, const char *print, const char *endText, const char *reason, char result) {
  trap_SendServerCommand(-1, va("print_tr \"%s\n\"", print));
  level.lastWin = winner;
  trap_SetConfigstring(CONFIGSTRING_GAME_END_TEXT, endText);
  G_NotifyGameEnd(winner);
  G_LogExit(reason);
  G_LogMapResult(result);
}

static void TeamWins(int team) {
  if (team == TEAM_ALIENS) EndMatch(TEAM_ALIENS, "Aliens win", "Aliens Win", "Aliens win.", 'a');
  else EndMatch(TEAM_HUMANS, "Humans win", "Humans Win", "Humans win.", 'h');
}

// While true, neither the time limit nor the win rules can end the match. An exit wait or an
// intermission that has already begun still goes on, since both are handled earlier.
bool g_exitRulesHeld;

void G_CheckExitRules(void) {
  if (level.intermissionTime) {
    G_CheckIntermissionExit();
    return;
  }
  if (level.exitTime) {
    if (level.levelTime - level.exitTime >= EXIT_INTERMISSION_DELAY) {
      // Cleared so that the wait is over for good; intermissionTime takes over as the mark of the
      // phase.
      level.exitTime = 0;
      G_BeginIntermission();
    }
    return;
  }
  if (g_exitRulesHeld) return;
  if (level.timeLimit) {
    // Both values are 64 bits wide because a limit above 35791 minutes would overflow an int once
    // turned into milliseconds.
    int64_t elapsed = (int64_t)level.levelTime - level.startTime;
    int64_t limit = (int64_t)level.timeLimit * 60000;
    if (elapsed >= limit) {
      EndMatch(TEAM_NONE, "Timelimit hit", "Stalemate", "Timelimit hit.", 't');
      return;
    }
    // With a limit of 20 minutes the warnings come at 15 and 19 minutes. timelimitWarning records
    // the last one sent, so neither is repeated.
    if (elapsed >= limit - 5 * 60000 && level.timelimitWarning < 1) {
      trap_SendServerCommand(-1, "cp \"5 minutes remaining!\"");
      level.timelimitWarning = 1;
    } else if (elapsed >= limit - 60000 && level.timelimitWarning < 2) {
      trap_SendServerCommand(-1, "cp \"1 minute remaining!\"");
      level.timelimitWarning = 2;
    }
  }
  if (level.unconditionalWin == TEAM_HUMANS) {
    TeamWins(TEAM_HUMANS);
  } else if (level.unconditionalWin == TEAM_ALIENS) {
    TeamWins(TEAM_ALIENS);
  } else if (level.levelTime > level.startTime + 1000) {
    // A team has lost when it has neither spawns nor living players. The aliens are tested first,
    // so if both teams are gone the humans win. Counts still at zero in the first second do not
    // end the match.
    if (!level.numAlienSpawns && !level.numLiveAlienClients) TeamWins(TEAM_HUMANS);
    else if (!level.numHumanSpawns && !level.numLiveHumanClients) TeamWins(TEAM_ALIENS);
  }
}

// ---- Intermission ----

void G_ClearVotes(bool force) {
  for (int slot = 0; slot < NUM_VOTE_SLOTS; slot++) {
    // Without force only running votes that stop on intermission are cleared; others go on and
    // keep G_CheckIntermissionExit from leaving the level.
    if (!force && !(level.voteTime[slot] && G_VoteStopsOnIntermission(slot))) continue;
    level.voteTime[slot] = 0;
    trap_SetConfigstring(CONFIGSTRING_VOTE_TIME + slot, "");
    trap_SetConfigstring(CONFIGSTRING_VOTE_STRING + slot, "");
  }
}

void G_SendScoreboardToAll(void) {
  for (int i = 0; i < level.maxclients; i++)
    if (level.clients[i].pers.connected == CON_CONNECTED) Cmd_Score_f(&g_entities[i]);
}

void G_MoveClientToIntermission(gentity_t *ent) {
  gclient_t *client = ent->client;
  // Following ends first, so that whatever it leaves in the player state is overwritten by the
  // lines below.
  if (client->sess.spectatorState == SPECTATOR_FOLLOW) G_StopFollowing(ent);
  VectorCopy(level.intermissionOrigin, ent->s.origin);
  VectorCopy(level.intermissionOrigin, client->ps.origin);
  VectorCopy(level.intermissionAngles, client->ps.viewangles);
  client->ps.pm_type = PM_INTERMISSION;
  memset(client->ps.misc, 0, sizeof(client->ps.misc));
  client->ps.eFlags = 0;
  ent->s.eFlags = 0;
  ent->s.eType = 0;
  ent->s.modelindex = 0;
  ent->s.event = 0;
  // Without contents, traces and other players pass through.
  ent->r.contents = 0;
}

void G_BeginIntermission(void) {
  // A second call changes nothing, so the start time and the players' places stay as they are.
  if (level.intermissionTime) return;
  level.intermissionTime = level.levelTime;
  G_ClearVotes(false);
  G_UpdateTeamRestrictions();
  // Has to come before the loop, because G_MoveClientToIntermission copies the point it finds.
  G_FindIntermissionPoint();
  for (int i = 0; i < level.maxclients; i++) {
    gentity_t *ent = &g_entities[i];
    if (!ent->inuse) continue;
    // The dead are respawned before the move; the other way round the respawn would put them back
    // into the level.
    if (ent->health <= 0) G_Respawn(ent);
    G_MoveClientToIntermission(ent);
  }
  G_SendScoreboardToAll();
}

void G_CheckIntermissionExit(void) {
  bool voting = false;
  for (int slot = 0; slot < NUM_VOTE_SLOTS; slot++)
    if (level.voteTime[slot]) voting = true;
  // An empty server leaves at once, without the minimum time, unless a vote is running.
  if (!level.numConnectedClients && !voting) {
    G_ExitLevel();
    return;
  }
  clientList_t readyList = {0, 0};
  int ready = 0, notReady = 0;
  for (int i = 0; i < g_maxclients.integer && i < level.maxclients; i++) {
    const gclient_t *client = &level.clients[i];
    // Only connected players on a team are counted, so spectators neither hold up the exit nor
    // bring it about.
    if (client->pers.connected != CON_CONNECTED || !client->ps.stats[STAT_TEAM]) continue;
    if (client->readyToExit) {
      ready++;
      G_ClientListAdd(&readyList, i);
    } else {
      notReady++;
    }
  }
  trap_SetConfigstring(CONFIGSTRING_CLIENTS_READY, G_ClientListToText(&readyList));
  // The ready list above is still sent during a vote, but every way out below waits for the vote,
  // even the 60 second limit.
  if (voting) return;
  int inIntermission = level.levelTime - level.intermissionTime;
  if (inIntermission < INTERMISSION_MIN_TIME) return;
  if (inIntermission > INTERMISSION_MAX_TIME) {
    G_ExitLevel();
    return;
  }
  // If all who were ready change their minds, the countdown is dropped and a later one starts from
  // the full time.
  if (!ready && notReady) {
    level.exitCountdown = false;
    return;
  }
  // Also true when no team player is left, as both counts are then zero.
  if (!notReady) {
    G_ExitLevel();
    return;
  }
  if (!level.exitCountdown) {
    level.exitCountdown = true;
    // Not reached in the first 5 seconds: a player ready after 2 seconds starts the countdown at
    // 5, and the level ends at about 35. One ready after 40 seconds meets the limit of 60 first.
    level.exitCountdownTime = level.levelTime;
  }
  if (level.levelTime - level.exitCountdownTime >= INTERMISSION_READY_WAIT) G_ExitLevel();
}

// A cvar's text may go into a command line only without control bytes: a
// newline would end the line even inside quotes and start another command.
static bool IsPlainText(const char *text) {
  // Read as unsigned, since bytes above 127 could otherwise be negative and count as control
  // bytes.
  for (const unsigned char *p = (const unsigned char *)text; *p; p++)
    if (*p < ' ') return false;
  return true;
}

void G_ExitLevel(void) {
  // A next map whose file exists goes before the rotation, and the rotation before a restart of
  // the same map. EXEC_APPEND only queues the command, so the rest of this function runs before
  // the map changes.
  if (G_MapFileExists(g_nextMap.string)) {
    if (IsPlainText(g_nextMapLayouts.string))
      trap_ExecuteCommandText(EXEC_APPEND,
                              va("map %s %s\n", G_QuoteString(g_nextMap.string), G_QuoteString(g_nextMapLayouts.string)));
    else
      trap_ExecuteCommandText(EXEC_APPEND, va("map %s\n", G_QuoteString(g_nextMap.string)));
    // The rotation moves on even though another map was chosen.
    if (G_MapRotationRunning()) G_StepMapRotation(0);
  } else if (G_MapRotationRunning()) {
    G_StepMapRotation(0);
  } else {
    trap_ExecuteCommandText(EXEC_APPEND, "map_restart\n");
  }
  // The choice holds for one exit only; left in place, it would be taken again at the end of the
  // next match.
  trap_SetCvar("g_nextMap", "");
  level.restarted = true;
  level.intermissionTime = 0;
  for (int i = 0; i < g_maxclients.integer && i < level.maxclients; i++)
    if (level.clients[i].pers.connected == CON_CONNECTED) level.clients[i].ps.persistant[PERS_SCORE] = 0;
  // Written after the scores are cleared and while the players still count as CON_CONNECTED, which
  // the loop below changes.
  G_WriteSessionData();
  for (int i = 0; i < g_maxclients.integer && i < level.maxclients; i++)
    if (level.clients[i].pers.connected == CON_CONNECTED) level.clients[i].pers.connected = CON_CONNECTING;
}
