// The match's end through the fake engine: time limit and win rules, the exit's
// log and statistics, sudden death, intermission and leaving the level, stages
// and spawn queues. The level record and the client records are set by the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

// Level times are absolute milliseconds, so a test reaches an elapsed time by adding it to this:
// the 10 minute limit falls at 1000 + 600000 = 601000.
#define LEVEL_START 1000
// The intermission test reads this point's y origin, -384, and its first angle, 30, back from the
// player state.
#define ENTITIES                                                                                    \
  "{ \"classname\" \"worldspawn\" }\n"                                                              \
  "{ \"classname\" \"pos_player_intermission\" \"origin\" \"0 -384 320\" \"angles\" \"30 90 0\" }\n"

// The notification lambdas capture nothing, so their records live outside the fixture and outlast
// a test; Restart empties them.
std::vector<int> endings;        // G_NotifyGameEnd's winners
std::vector<std::string> stages;  // G_NotifyStageChange as "team from to"

// Tests move time by writing level.levelTime and call the rule functions themselves. The counts
// and ranking they set therefore stay as written until the next call.
class ExitTest : public GameTest {
 protected:
  ExitTest() {
    g_exitRulesHeld = false;
    // Set before the level starts, since tests use client slots up to 63.
    SetCvar("sv_maxclients", "64");
    Restart();
  }
  // A level start puts the services back: the test's notifications follow it.
  void Restart() {
    StartLevel(LEVEL_START, ENTITIES);
    endings.clear();
    stages.clear();
    g_services.G_NotifyGameEnd = [](int winner) { endings.push_back(winner); };
    g_services.G_NotifyStageChange = [](int team, int from, int to) {
      stages.push_back(std::to_string(team) + " " + std::to_string(from) + " " + std::to_string(to));
    };
    // Drops what the level start itself sent and printed, so that exact comparisons see only what
    // the test causes.
    engine.serverCommands.clear();
    engine.printed.clear();
  }

  // A client in the slot with its place in the ranking after those added before.
  gclient_t *AddClient(int n, int team, const char *name, int ping = 50, int score = 0,
                       clientConnected_t state = CON_CONNECTED) {
    // Fills the records directly, with no connection taking place. Fields not named here keep
    // their old values, and a slot added twice would be ranked twice, so a test that reuses slots
    // first sets numConnectedClients back to 0.
    gclient_t *client = &level.clients[n];
    client->pers.connected = state;
    client->pers.team = (team_t)team;
    client->ps.stats[STAT_TEAM] = team;
    Zu_strncpyz(client->pers.netname, name, sizeof(client->pers.netname));
    client->ps.ping = ping;
    client->ps.persistant[PERS_SCORE] = score;
    g_entities[n].inuse = true;
    g_entities[n].client = client;
    g_entities[n].health = 100;
    // The ranking is the order of the calls, not of the scores; score lines and statistics entries
    // follow it.
    level.sortedClients[level.numConnectedClients++] = n;
    return client;
  }
  // The server commands sent to everybody since the last call.
  std::vector<std::string> Broadcasts() {
    std::vector<std::string> sent;
    for (const auto &command : engine.serverCommands)
      if (command.client == -1) sent.push_back(command.text);
    // Clears commands to single clients as well, so each call starts from an empty list.
    engine.serverCommands.clear();
    return sent;
  }
  std::string Log() const { return engine.ReadFile("games.log"); }
  // Takes the latest send; the placeholder makes a missing one show up in a failed comparison.
  std::string GameStat() const {
    auto calls = engine.CallsTo(G_SEND_GAMESTAT);
    return calls.empty() ? "<none>" : (const char *)calls.back().args[0];
  }
  // Nobody can win by the spawn rule: both teams have a live player.
  void Contested() { level.numLiveAlienClients = level.numLiveHumanClients = 1; }
};

TEST_F(ExitTest, TheTimeLimitWarnsTwiceAndEndsInAStalemate) {
  // The steps run on one level and depend on their order, because a warning already given is
  // remembered. An empty list means that nothing may be broadcast. With a limit of 10 minutes, 5
  // remain at 300000 ms and 1 at 540000 ms, and one millisecond earlier is still silent.
  struct Step {
    int limit, elapsed;
    std::vector<std::string> sent;
  } steps[] = {
      {10, 0, {}},
      {10, 299999, {}},
      {10, 300000, {"cp \"5 minutes remaining!\""}},
      {10, 539999, {}},
      {10, 540000, {"cp \"1 minute remaining!\""}},
      {10, 599999, {}},
      {10, 600000, {"print_tr \"Timelimit hit\n\""}},
      // From the level start: 5 minutes warns at once and still at 4:00.
      {5, 0, {"cp \"5 minutes remaining!\""}},
      {5, 239999, {}},
      {5, 240000, {"cp \"1 minute remaining!\""}},
  };
  // With no spawns and nobody alive, the win rule would end the level as a human win from 1001 ms
  // on, before the limit could be tested.
  Contested();
  for (const Step &step : steps) {
    // A new limit needs its warnings again; otherwise the 5 minute steps would find both already
    // given.
    if (step.limit != level.timeLimit) level.timelimitWarning = 0;
    level.timeLimit = step.limit;
    level.levelTime = LEVEL_START + step.elapsed;
    G_CheckExitRules();
    EXPECT_EQ(Broadcasts(), step.sent) << step.limit << " " << step.elapsed;
    if (step.elapsed == 600000) {
      EXPECT_EQ(engine.configstrings[CONFIGSTRING_GAME_END_TEXT], "Stalemate");
      EXPECT_EQ(engine.configstrings[CONFIGSTRING_INTERMISSION], "1");
      EXPECT_EQ(endings, std::vector<int>{TEAM_NONE});
      EXPECT_NE(Log().find(" 10:00 Exit: Timelimit hit.\n"), std::string::npos) << Log();
      EXPECT_EQ(level.exitTime, level.levelTime);
      // Withdraws the pending exit so that the 5 minute steps run on an undecided match.
      level.exitTime = 0;
    }
  }
}

TEST_F(ExitTest, WinRulesGoBySpawnsAndLivePlayersAfterTheFirstSecond) {
  // A team loses when it has neither a spawn nor a live player, and only once more than 1000 ms
  // have passed: the same empty level goes on at 1000 and ends at 1001. One live player without a
  // spawn keeps a team in. An unconditional win of 1 or 2 ends the match even at 0 ms with both
  // teams intact.
  struct Row {
    int unconditional, elapsed, alienSpawns, liveAliens, humanSpawns, liveHumans;
    const char *end;  // "" for none
  } rows[] = {
      {0, 1000, 0, 0, 0, 0, ""},
      {0, 1001, 0, 0, 0, 0, "Humans Win"},  // the alien test comes first
      {0, 1001, 1, 0, 0, 0, "Aliens Win"},
      {0, 1001, 0, 1, 0, 1, ""},
      {0, 1001, 1, 1, 0, 0, "Aliens Win"},
      {1, 0, 1, 1, 1, 1, "Aliens Win"},
      {2, 0, 0, 0, 1, 1, "Humans Win"},
  };
  for (const Row &row : rows) {
    // Without these resets a row could pass on the end text or exit time left by the row before.
    engine.configstrings[CONFIGSTRING_GAME_END_TEXT] = "";
    level.exitTime = 0;
    level.unconditionalWin = row.unconditional;
    level.levelTime = LEVEL_START + row.elapsed;
    level.numAlienSpawns = row.alienSpawns;
    level.numLiveAlienClients = row.liveAliens;
    level.numHumanSpawns = row.humanSpawns;
    level.numLiveHumanClients = row.liveHumans;
    G_CheckExitRules();
    EXPECT_EQ(engine.configstrings[CONFIGSTRING_GAME_END_TEXT], row.end) << row.unconditional << " " << row.elapsed;
    // An exit is pending exactly when an end text was set.
    EXPECT_EQ(level.exitTime != 0, row.end[0] != '\0');
  }
  EXPECT_NE(Log().find("Exit: Humans win.\n"), std::string::npos);
  EXPECT_NE(Log().find("Exit: Aliens win.\n"), std::string::npos);
}

TEST_F(ExitTest, TheExitLogsScoresOfPlayersOnTeamsAndSendsTheStatistics) {
  engine.SetCvar("mapname", "plaza");
  level.levelTime = LEVEL_START + 185000;
  AddClient(3, TEAM_ALIENS, "Ann", 1500, 7)->pers.enterTime = LEVEL_START;
  AddClient(0, TEAM_NONE, "Bob", 30, 2)->pers.enterTime = LEVEL_START + 60000;
  AddClient(5, TEAM_HUMANS, "Cid", 80, -1, CON_CONNECTING)->pers.enterTime = LEVEL_START + 185000;
  // The winner in the statistics, T:H below, comes from this field, while the argument of
  // G_LogExit supplies the log text.
  level.lastWin = TEAM_HUMANS;
  G_LogExit("Humans win.");
  std::string log = Log();
  // Ann's ping of 1500 is cut to 999. Bob has no team and Cid is still connecting, so neither gets
  // a score line.
  EXPECT_NE(log.find("  3:05 Exit: Humans win.\n  3:05 score: 7  ping: 999  client: 3 Ann\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("client: 0 "), std::string::npos);
  EXPECT_EQ(log.find("client: 5 "), std::string::npos);
  // Unlike the log, the statistics list all three clients: name, team letter, score, ping and
  // whole minutes played. Bob entered at 60000 of 185000 ms, and 125000 / 60000 gives 2. Cid's
  // ping is -1 because he is still connecting.
  EXPECT_EQ(GameStat(),
            "Cindermarrow 0.16.0 cdm T:H A:0.000000 H:0.000000 M:plaza D:185000 SD:60001 AS:0 AS2T:0 AS3T:0 HS:0 "
            "HS2T:0 HS3T:0 CL:3 \"Ann\" A 7 999 3 \"Bob\" S 2 30 2 \"Cid\" H -1 -1 0");

  // At most 32 score lines; with cheats no statistics.
  level.numConnectedClients = 0;
  for (int i = 0; i < 40; i++) AddClient(i, TEAM_ALIENS, "x");
  SetCvar("sv_cheats", "1");
  size_t before = engine.CallsTo(G_SEND_GAMESTAT).size();
  // The first exit's score lines are in the same log, so only the text after this size is counted.
  size_t logged = Log().size();
  G_LogExit("again");
  log = Log().substr(logged);
  int lines = 0;
  for (size_t at = log.find("score: "); at != std::string::npos; at = log.find("score: ", at + 1)) lines++;
  EXPECT_EQ(lines, 32);
  EXPECT_EQ(engine.CallsTo(G_SEND_GAMESTAT).size(), before);
}

TEST_F(ExitTest, TheStatisticsStopAtWholeEntriesBefore8192Bytes) {
  // An entry is about 132 bytes: 122 for the quoted name and 10 for the separators, team, score,
  // ping and minutes. 64 of them make 8448 bytes and cannot fit, and the text must stop less than
  // one entry short of the limit.
  std::string name(120, 'n');
  for (int i = 0; i < 64; i++) AddClient(i, TEAM_HUMANS, name.c_str());
  G_SendGameStat(TEAM_NONE);
  std::string stat = GameStat();
  EXPECT_LT(stat.size(), 8192u);
  EXPECT_GT(stat.size(), 8192u - 140u);
  EXPECT_EQ(stat.substr(0, 26), "Cindermarrow 0.16.0 cdm T:");
  EXPECT_EQ(stat.back(), '0');  // ends with a whole entry's minutes
  // The header still gives all 64 connected clients, although fewer entries follow.
  EXPECT_EQ(stat.find("CL:64 "), stat.find("CL:"));
}

TEST_F(ExitTest, SuddenDeathWarnsAMinuteAheadAndBeginsOnce) {
  // The steps share one warning state, which goes from 0 to 1 at the warning and to 2 at the
  // beginning; this keeps each message from being repeated. The configured time is in minutes, the
  // begin time in milliseconds from the level start: 2 and 120000, with the warning due at 120000
  // - 60000.
  struct Step {
    int configured, begin, elapsed;
    std::vector<std::string> sent;
    int warning;
  } steps[] = {
      {0, 0, 0, {}, 0},  // neither configured: never
      {0, 0, 500000, {}, 0},
      {2, 120000, 59999, {}, 0},
      {2, 120000, 60000,
       {"cp \"Sudden Death in 60 seconds!\"", "print_tr \"Sudden Death will begin in $1$ seconds.\n\" 60"}, 1},
      {2, 120000, 90000, {}, 1},
      {2, 120000, 120000, {"cp \"Sudden Death!\"", "print_tr \"Beginning Sudden Death.\n\""}, 2},
      {2, 120000, 130000, {}, 2},
  };
  for (const Step &step : steps) {
    SetCvar("g_suddenDeathTime", std::to_string(step.configured).c_str());
    level.suddenDeathBeginTime = step.begin;
    level.levelTime = LEVEL_START + step.elapsed;
    Broadcasts();  // the setting's announcement
    G_CheckSuddenDeath();
    EXPECT_EQ(Broadcasts(), step.sent) << step.begin << " " << step.elapsed;
    EXPECT_EQ(level.suddenDeathWarning, step.warning);
  }
  EXPECT_NE(Log().find("  2:00 Beginning Sudden Death\n"), std::string::npos);
}

TEST_F(ExitTest, ABeginTimeAlreadyPassedBeginsWithoutWarningAndClearsBuildables) {
  // Neither slot has a connected client, and one value lacks the valid bit; both must still be
  // cleared, up to the last slot.
  level.clients[2].ps.stats[STAT_BUILDABLE] = BLD_TELENODE | STAT_BUILDABLE_VALID;
  level.clients[63].ps.stats[STAT_BUILDABLE] = BLD_EGGPOD;
  // With a begin time of 0 and a configured time above 0, sudden death is already due at 100 ms,
  // so the state skips the one minute warning.
  level.suddenDeathBeginTime = 0;
  SetCvar("g_suddenDeathTime", "1");
  level.levelTime = LEVEL_START + 100;
  Broadcasts();
  G_CheckSuddenDeath();
  EXPECT_EQ(Broadcasts(), (std::vector<std::string>{"cp \"Sudden Death!\"", "print_tr \"Beginning Sudden Death.\n\""}));
  EXPECT_EQ(level.clients[2].ps.stats[STAT_BUILDABLE], 0);
  EXPECT_EQ(level.clients[63].ps.stats[STAT_BUILDABLE], 0);
  EXPECT_LE(G_TimeUntilSuddenDeath(), 0);
}

TEST_F(ExitTest, IntermissionBeginsASecondAfterTheExitAtTheIntermissionPoint) {
  gclient_t *client = AddClient(1, TEAM_HUMANS, "Ann");
  Contested();
  // These values are set only to be seen cleared when the client is moved to the intermission.
  client->ps.misc[3] = 9;
  client->ps.eFlags = 0x40;
  g_entities[1].s.eType = ENT_PLAYER;
  g_entities[1].r.contents = CONTENTS_BODY;
  level.levelTime = LEVEL_START + 5000;
  G_LogExit("Evacuation.");
  // The exit was logged at 5000 ms after the start, so 999 ms later is the last moment without an
  // intermission.
  level.levelTime += 999;
  G_CheckExitRules();
  EXPECT_EQ(level.intermissionTime, 0);
  level.levelTime += 1;
  G_CheckExitRules();
  EXPECT_EQ(level.intermissionTime, level.levelTime);
  EXPECT_EQ(level.exitTime, 0);
  EXPECT_EQ(client->ps.pm_type, PM_INTERMISSION);
  EXPECT_EQ(client->ps.origin[1], -384.0f);
  EXPECT_EQ(client->ps.viewangles[0], 30.0f);
  EXPECT_EQ(client->ps.misc[3], 0);
  EXPECT_EQ(client->ps.eFlags, 0);
  EXPECT_EQ(g_entities[1].s.eType, 0);
  EXPECT_EQ(g_entities[1].r.contents, 0);
}

TEST_F(ExitTest, IntermissionEndsByTimeAndReadiness) {
  // The last number before the flags is the time since the intermission began. With everyone ready
  // the level is left from 5000 ms on; with nobody ready only after more than 60000 ms. A running
  // vote overrides both, and also the immediate exit of an empty level.
  struct Row {
    int players, ready, intermission;
    bool vote, exits;
  } rows[] = {
      {0, 0, 0, false, true},  // nobody connected: at once
      {0, 0, 0, true, false},
      {2, 2, 4999, false, false},
      {2, 2, 5000, false, true},
      {2, 0, 60000, false, false},
      {2, 0, 60001, false, true},
      {2, 2, 70000, true, false},  // a vote holds it
      {2, 1, 5000, false, false},  // the countdown starts
  };
  for (const Row &row : rows) {
    // Leaving the level changes the client records, so each row starts from blank ones; old ready
    // flags would otherwise count.
    memset(level.clients, 0, sizeof(gclient_t) * MAX_CLIENTS);
    level.numConnectedClients = 0;
    level.restarted = false;
    level.exitCountdown = false;
    for (int i = 0; i < row.players; i++) AddClient(i, TEAM_ALIENS, "p")->readyToExit = i < row.ready;
    level.voteTime[1] = row.vote ? LEVEL_START : 0;
    // Set again for each row because leaving the level puts it back to 0.
    level.intermissionTime = LEVEL_START + 10000;
    level.levelTime = level.intermissionTime + row.intermission;
    G_CheckExitRules();
    EXPECT_EQ(level.restarted, row.exits) << row.players << " " << row.ready << " " << row.intermission;
  }
  // The string has 16 digits, four clients to a digit for 64 slots. The last row has only client 0
  // ready, hence the final 1.
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_CLIENTS_READY], "0000000000000001");
  level.voteTime[1] = 0;

  // 30 s after the first ready player, unless nobody stays ready.
  level.levelTime += 29999;
  G_CheckExitRules();
  EXPECT_FALSE(level.restarted);
  level.clients[0].readyToExit = false;
  G_CheckExitRules();
  EXPECT_FALSE(level.exitCountdown);
  level.clients[0].readyToExit = true;
  // This is exactly 30000 ms after the first countdown began. The level stays because the
  // countdown was dropped when nobody was ready and now starts anew.
  level.levelTime += 1;
  G_CheckExitRules();
  EXPECT_FALSE(level.restarted);
  level.levelTime += 30000;
  G_CheckExitRules();
  EXPECT_TRUE(level.restarted);
}

TEST_F(ExitTest, LeavingTheLevelQueuesTheNextMapOrARestart) {
  // The next map is accepted only if its file exists; "nowhere" has none and falls back to a
  // restart.
  engine.WriteFile("maps/plaza.bsp", "IBSP");
  // The layout list becomes part of a console command line, where a newline would end the map
  // command and leave "quit" as a command of its own. Such a list is dropped whole, and the map is
  // still loaded.
  struct Row {
    const char *next, *layouts, *command;
  } rows[] = {
      {"plaza", "base1 base2", "map plaza \"base1 base2\"\n"},
      {"plaza", "l\nquit", "map plaza\n"},
      {"nowhere", "base1", "map_restart\n"},
  };
  for (const Row &row : rows) {
    level.numConnectedClients = 0;
    AddClient(4, TEAM_HUMANS, "Ann", 50, 12);
    engine.commandText.clear();
    SetCvar("g_nextMap", row.next);
    SetCvar("g_nextMapLayouts", row.layouts);
    level.intermissionTime = level.levelTime = LEVEL_START + 9000;
    G_ExitLevel();
    ASSERT_EQ(engine.commandText.size(), 1u);
    EXPECT_EQ(engine.commandText[0].text, row.command);
    // The setting is used up, so the level after the next does not load the same map again.
    EXPECT_EQ(engine.CvarString("g_nextMap"), "");
    EXPECT_TRUE(level.restarted);
    EXPECT_EQ(level.intermissionTime, 0);
    EXPECT_EQ(level.clients[4].ps.persistant[PERS_SCORE], 0);
    EXPECT_EQ(level.clients[4].pers.connected, CON_CONNECTING);
    // The client's session is stored under its slot number, here 4.
    EXPECT_NE(engine.CvarString("session4"), "");
  }
}

// ---- Stages ----

TEST_F(ExitTest, StageThresholdsScaleWithTheAverageTeamSize) {
  // The string holds the stage, the credits and the next threshold. Aliens need 2400 credits per
  // average player: 10 give 24000 and 3 give 7200. An empty team counts as half a player, which
  // gives 1200 instead of a free stage.
  struct Row {
    float average;
    const char *configstring;
  } rows[] = {{10.0f, "0 0 24000"}, {3.0f, "0 0 7200"}, {0.0f, "0 0 1200"}};
  for (const Row &row : rows) {
    level.averageNumAlienClients = row.average;
    G_UpdateStages();
    EXPECT_EQ(engine.configstrings[CONFIGSTRING_ALIEN_STAGES], row.configstring) << row.average;
  }
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_HUMAN_STAGES], "0 0 600");
}

TEST_F(ExitTest, CreditsClimbOneStageAFrameAndAreAnnouncedAtTheNext) {
  // What has been announced outlasts a level start, so stages announced by an earlier test would
  // otherwise stay silent here.
  G_ForgetStageNotifications();
  Restart();
  SetCvar("g_alienCredits", "100000");
  // Each string shows the stage before that frame's climb, so the first still says 0. A threshold
  // of -1 means that no stage is left to reach.
  const char *shown[] = {"0 100000 1200", "1 100000 2400", "2 100000 -1", "2 100000 -1"};
  for (int frame = 1; frame <= 4; frame++) {
    level.levelTime = LEVEL_START + 50 * frame;
    // The climb is written to the g_alienStage cvar and is seen only after this refresh, which
    // limits it to one stage a frame.
    G_UpdateCvars();
    G_UpdateStages();
    EXPECT_EQ(engine.configstrings[CONFIGSTRING_ALIEN_STAGES], shown[frame - 1]) << frame;
  }
  EXPECT_EQ(engine.CvarString("g_alienStage"), "2");
  // The second climb hides the first change: both announcements come together.
  EXPECT_EQ(level.alienStage2Time, LEVEL_START + 50);
  // 150 ms is the third frame, the first whose string shows stage 2; the 50 ms above is the frame
  // of the climb itself.
  EXPECT_EQ(level.alienStage3Time, LEVEL_START + 150);
  EXPECT_EQ(stages, (std::vector<std::string>{"1 0 1", "1 1 2"}));
  // The log counts stages from 1, so cvar value 1 is logged as Stage 2.
  EXPECT_NE(Log().find("  0:00 Stage: A 2: Aliens reached Stage 2\n"), std::string::npos);
  EXPECT_NE(Log().find("  0:00 Stage: A 3: Aliens reached Stage 3\n"), std::string::npos);
}

TEST_F(ExitTest, AnOperatorsJumpIsAnnouncedWholeOncePerModule) {
  G_ForgetStageNotifications();
  Restart();
  SetCvar("g_humanStage", "2");
  G_UpdateStages();
  EXPECT_EQ(stages, (std::vector<std::string>{"2 0 1", "2 1 2"}));
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_HUMAN_STAGES], "2 0 -1");
  // A new level in the same module: the jump to 2 was announced before, so it brings no
  // notification.
  Restart();
  SetCvar("g_humanStage", "2");
  G_UpdateStages();
  EXPECT_TRUE(stages.empty());
}

TEST_F(ExitTest, TeamSizesAverageOverFramesAndAnEmptyTeamLosesItsCredits) {
  SetCvar("g_alienCredits", "500");
  SetCvar("g_humanCredits", "700");
  level.numHumanClients = 2;
  G_AverageTeamSizes();
  level.numHumanClients = 4;
  G_AverageTeamSizes();
  // Two samples, (2 + 4) / 2 = 3. The aliens had no players in either frame, which is what empties
  // their credits.
  EXPECT_FLOAT_EQ(level.averageNumHumanClients, 3.0f);
  EXPECT_EQ(engine.CvarString("g_alienCredits"), "0");
  EXPECT_EQ(engine.CvarString("g_humanCredits"), "700");
  level.numHumanClients = 0;
  G_AverageTeamSizes();
  // An empty team restarts the average instead of lowering it to (2 + 4 + 0) / 3 = 2, and the
  // empty frame is the first new sample.
  EXPECT_EQ(level.averageNumHumanClients, 0.0f);
  EXPECT_EQ(level.numHumanSamples, 1);
}

// ---- Spawn queues ----

std::vector<int> Order(spawnQueue_t *queue) {
  std::vector<int> order;
  // Empties the queue. Client 0 is a valid entry, so only the -1 of an empty queue ends the loop.
  for (int n; (n = G_PopSpawnQueue(queue)) >= 0;) order.push_back(n);
  return order;
}

TEST_F(ExitTest, SpawnQueuesKeepArrivalOrder) {
  spawnQueue_t *queue = &level.alienSpawnQueue;
  EXPECT_EQ(G_GetSpawnQueueLength(queue), 0);
  EXPECT_EQ(G_PopSpawnQueue(queue), -1);
  for (int n : {5, 9, 3}) EXPECT_TRUE(G_PushSpawnQueue(queue, n));
  // A client already waiting is refused and keeps its place.
  EXPECT_FALSE(G_PushSpawnQueue(queue, 9));
  EXPECT_TRUE(level.clients[9].ps.pm_flags & PMF_QUEUED);
  EXPECT_TRUE(G_RemoveFromSpawnQueue(queue, 9));
  EXPECT_FALSE(G_RemoveFromSpawnQueue(queue, 9));
  EXPECT_FALSE(level.clients[9].ps.pm_flags & PMF_QUEUED);
  // Positions count from 0: with 9 gone, 5 is at 0 and 3 moves up to 1.
  EXPECT_EQ(G_GetPosInSpawnQueue(queue, 3), 1);
  EXPECT_EQ(G_GetPosInSpawnQueue(queue, 9), -1);
  SetCvar("dedicated", "1");
  ConsoleCommand("printqueue aliens");
  // The numbers are the length and the ring's first and last slot. The removal pulled the last
  // slot back from 2 to 1, and the earlier pop of the empty queue left the first at 0.
  EXPECT_EQ(engine.printed, "l:2 f:0 b:1    :5:3:\n");
  EXPECT_EQ(Order(queue), (std::vector<int>{5, 3}));
  EXPECT_FALSE(level.clients[5].ps.pm_flags & PMF_QUEUED);

  // Wrapped: 70 pushes and pops in turn, then a removal across the wrap.
  for (int i = 0; i < 70; i++) {
    ASSERT_TRUE(G_PushSpawnQueue(queue, i % 64));
    ASSERT_EQ(G_PopSpawnQueue(queue), i % 64);
  }
  for (int n : {1, 2, 3, 4}) G_PushSpawnQueue(queue, n);
  EXPECT_TRUE(G_RemoveFromSpawnQueue(queue, 2));
  EXPECT_EQ(Order(queue), (std::vector<int>{1, 3, 4}));
}

TEST_F(ExitTest, AFullQueueHoldsAll64AndRemovalLeavesNoCopy) {
  spawnQueue_t *queue = &level.humanSpawnQueue;
  // Starts at client 7 so that client numbers and positions differ: the last one pushed is (63 +
  // 7) % 64 = 6, at position 63.
  for (int i = 0; i < MAX_CLIENTS; i++) ASSERT_TRUE(G_PushSpawnQueue(queue, (i + 7) % 64));
  EXPECT_EQ(G_GetSpawnQueueLength(queue), 64);
  EXPECT_EQ(G_GetPosInSpawnQueue(queue, 6), 63);
  EXPECT_TRUE(G_RemoveFromSpawnQueue(queue, 20));
  EXPECT_FALSE(G_SearchSpawnQueue(queue, 20));
  std::vector<int> order = Order(queue);
  ASSERT_EQ(order.size(), 63u);
  EXPECT_EQ(order.front(), 7);
  EXPECT_EQ(order.back(), 6);
  // In a full ring the slot after the last is the first. Closing the gap by one slot too many
  // would copy client 7 to the end.
  EXPECT_EQ(std::count(order.begin(), order.end(), 7), 1);
  EXPECT_EQ(G_PushSpawnQueue(queue, 20), true);
}

TEST_F(ExitTest, PrintQueueNeedsATeam) {
  // Exactly one team name is accepted. An empty queue has its last slot one before the first, so
  // with the first at 0 it wraps to 63.
  struct Row {
    const char *line, *printed;
  } rows[] = {
      {"printqueue", "usage: printqueue <team>\n"},
      {"printqueue aliens humans", "usage: printqueue <team>\n"},
      {"printqueue spectators", "unknown team\n"},
      {"printqueue humans", "l:0 f:0 b:63    :\n"},
  };
  SetCvar("dedicated", "1");
  for (const Row &row : rows) {
    engine.printed.clear();
    ConsoleCommand(row.line);
    EXPECT_EQ(engine.printed, row.printed) << row.line;
  }
}

}  // namespace
