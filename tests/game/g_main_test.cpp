/*
 * Runs whole levels against a fake engine, from level start through frames to shutdown, and checks
 * what they leave behind in cvars, configstrings, sent commands, printed text and games.log. Frame
 * times are absolute milliseconds on the same clock as the level's start time, so a test counts
 * forward from the time it gave to StartLevel. The fake engine's records pile up, which is why
 * tests clear them just before the step they measure. The log tests start from a running level
 * with an emptied file, and the last test calls the strip functions without a level.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

#define SEPARATOR "------------------------------------------------------------\n"

class LevelTest : public GameTest {
 protected:
  // Gives "<missing>" when there is no such file, which tells a log that was never opened from an
  // empty one.
  std::string Log() const { return engine.ReadFile("games.log"); }
  // Server commands to every client, in order.
  std::vector<std::string> Broadcasts() const { return engine.CommandsTo(-1); }
  // Goes in through vmMain, the entry point the engine itself uses, so the whole shutdown path
  // runs.
  void Shutdown() { vmMain(GAME_SHUTDOWN, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
};

// ---- Level start and end ----

TEST_F(LevelTest, TheLevelStartOpensTheGameLogAsTheSettingsSay) {
  struct Case {
    const char *logFile, *sync;
    int mode;  // of the open, -1 for none
    const char *printed;
  } cases[] = {
      {"games.log", "0", FS_APPEND, nullptr},
      {"games.log", "1", FS_APPEND_SYNC, nullptr},
      {"../games.log", "0", FS_APPEND, "WARNING: Couldn't open logfile: ../games.log\n"},
      {"", "0", -1, "Not logging to disk\n"},
  };
  // A fixed clock makes the RealTime line at the end of the log predictable.
  engine.realTime = 1234567890;  // 2009-02-13 23:31:30 UTC
  for (const Case &c : cases) {
    SCOPED_TRACE(c.logFile);
    // The log is opened for appending, so lines from the row before would still stand in front of
    // the new ones, and a row that expects no file would find one.
    std::remove((engine.root + "/games.log").c_str());
    SetCvar("g_logFile", c.logFile);
    SetCvar("g_logFileSync", c.sync);
    engine.calls.clear();
    engine.printed.clear();
    StartLevel(1000);
    std::vector<FakeEngine::Call> opens = engine.CallsTo(G_FS_FOPEN_FILE);
    // Stays -1 if nothing was opened for writing under the log's name, as the row with the empty
    // name expects.
    int mode = -1;
    // Only opens for writing can be the log's; the level start also reads files
    // whose paths lived on the stack and are gone by now.
    for (const FakeEngine::Call &call : opens)
      if (call.args[2] != FS_READ && !strcmp(reinterpret_cast<const char *>(call.args[0]), c.logFile))
        mode = (int)call.args[2];
    EXPECT_EQ(mode, c.mode);
    if (c.printed) {
      EXPECT_NE(engine.printed.find(c.printed), std::string::npos);
      EXPECT_EQ(level.logFile, 0);
      EXPECT_EQ(Log(), "<missing>");
      continue;
    }
    std::string log = Log();
    const std::string start = "  0:00 " SEPARATOR "  0:00 InitGame: \\";
    ASSERT_EQ(log.compare(0, start.size(), start), 0) << log;
    EXPECT_NE(log.find("\\gamename\\base"), std::string::npos);
    // Position 70 lies past the end of the separator line, so the search finds the end of the
    // InitGame line. What follows it must be the RealTime line and nothing more.
    EXPECT_EQ(log.substr(log.find('\n', 70) + 1), "  0:00 RealTime: 2009-02-13 23:31:30\n");
  }
}

TEST_F(LevelTest, TheLevelStartBindsTheClientSlotsAndSetsItsFirstConfigstrings) {
  struct Case {
    const char *maxclients;
    int slots;
  } cases[] = {{"8", 8}, {"100", MAX_CLIENTS}, {"-3", 0}};
  // The setting is held between 0 and MAX_CLIENTS: 100 is cut to the maximum and -3 becomes 0.
  for (const Case &c : cases) {
    SetCvar("sv_maxclients", c.maxclients);
    StartLevel(1000);
    EXPECT_EQ(level.maxclients, c.slots);
    // Goes through all MAX_CLIENTS slots, because the unused ones are named too; they differ in
    // having no client bound to them.
    for (int i = 0; i < MAX_CLIENTS; i++) {
      EXPECT_STREQ(g_entities[i].classname, "clientslot");
      EXPECT_EQ(g_entities[i].client, i < c.slots ? &g_clients[i] : nullptr) << i;
    }
  }
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_INTERMISSION], "0");
  // The index doubles as the offset into the sound configstrings, so sound 1 is found at
  // CONFIGSTRING_SOUNDS + 1.
  EXPECT_EQ(level.sndFry, 1);  // the first sound of its range
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_SOUNDS + 1], "sound/misc/fry.wav");
}

TEST_F(LevelTest, TheWorldSetsConfigstringsAndSettingsThatTheLevelsEndPutsBack) {
  SetCvar("g_motd", "Welcome");
  SetCvar("timelimit", "25");
  SetCvar("g_doWarmup", "1");
  SetCvar("g_warmup", "10");
  // The first six numbers in the settings table below differ from the values expected after the
  // level, so a setting that was not applied, or not put back, shows up.
  StartLevel(2500,
             "{ \"classname\" \"worldspawn\" \"music\" \"music/plaza.ogg\" \"message\" \"Plaza\""
             " \"gradingTexture\" \"gfx/grade\" \"gravity\" \"500\" \"humanMaxStage\" \"1\" \"alienMaxStage\" \"0\""
             " \"humanBuildPoints\" \"300\" \"humanRepeaterBuildPoints\" \"5\" \"alienBuildPoints\" \"400\""
             " \"disabledEquipment\" \"prifle\" \"disabledClasses\" \"level0\" \"disabledBuildables\" \"hive\" }");
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_GAME_NAME], "base");
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_LEVEL_START_TIME], "2500");
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_MUSIC], "music/plaza.ogg");
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_MESSAGE], "Plaza");
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_GRADING_TEXTURES], "0 0.000000 gfx/grade");
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_MOTD], "Welcome");
  // Ten seconds in milliseconds, 10 * 1000. It is a length and not a point in time: the level's
  // start at 2500 is not added.
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_WARMUP], "10000");
  EXPECT_NE(Log().find("  0:00 Warmup: 10\n"), std::string::npos);
  EXPECT_EQ(level.timeLimit, 25);
  EXPECT_STREQ(g_entities[ENTITYNUM_WORLD].classname, "worldspawn");
  EXPECT_EQ(g_entities[ENTITYNUM_NONE].r.ownerNum, ENTITYNUM_NONE);

  // Here "map" is the value while the level runs and "after" the one that remains once it has shut
  // down.
  const struct {
    const char *cvar, *map, *after;
  } settings[] = {
      {"g_gravity", "500", "800"},
      {"g_humanMaxStage", "1", "2"},
      {"g_alienMaxStage", "0", "2"},
      {"g_humanBuildPoints", "300", "100"},
      {"g_humanRepeaterBuildPoints", "5", "20"},
      {"g_alienBuildPoints", "400", "150"},
      {"g_disabledEquipment", "prifle", "prifle"},  // read-only settings the map alone sets
      {"g_disabledClasses", "level0", "level0"},
      {"g_disabledBuildables", "hive", "hive"},
  };
  for (const auto &s : settings) EXPECT_EQ(engine.CvarString(s.cvar), s.map) << s.cvar;
  RunFrame(2550);
  Shutdown();
  for (const auto &s : settings) EXPECT_EQ(engine.CvarString(s.cvar), s.after) << s.cvar;

  // Without warmup the configstring says none.
  SetCvar("g_doWarmup", "0");
  // The warmup of the level before left "10000" in this configstring, so the new start has to
  // overwrite it.
  StartLevel(3000);
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_WARMUP], "-1");
}

TEST_F(LevelTest, MapConfigsAreQueuedOnceAndTheLevelStartLetsTheNextLevelQueueThemAgain) {
  engine.SetCvar("mapname", "plaza");
  // The space in the directory name makes the quotes in the exec lines necessary; without them the
  // path would fall apart into two arguments.
  SetCvar("g_mapConfigs", "map configs");
  StartLevel(1000);
  std::vector<std::string> queued;
  // Appended text runs in the order it was queued. The map's own config comes after default.cfg
  // and can therefore override it, and "maprestarted" follows when both have been queued.
  for (const FakeEngine::CommandText &t : engine.commandText) {
    EXPECT_EQ(t.when, EXEC_APPEND);
    queued.push_back(t.text);
  }
  EXPECT_EQ(queued, (std::vector<std::string>{"exec \"map configs\"/default.cfg\n",
                                              "exec \"map configs\"/plaza.cfg\n", "maprestarted\n"}));
  EXPECT_EQ(engine.CvarString("g_mapConfigsLoaded"), "0");

  engine.commandText.clear();
  // The flag alone must hold back the configs here, since the directory is still set. Further down
  // it is the other way round: the flag is clear, but there is no directory to read from.
  engine.SetCvar("g_mapConfigsLoaded", "1");
  G_ExecMapConfigs("plaza");
  EXPECT_TRUE(engine.commandText.empty());
  SetCvar("g_mapConfigs", "");
  engine.SetCvar("g_mapConfigsLoaded", "0");
  G_ExecMapConfigs("plaza");
  EXPECT_TRUE(engine.commandText.empty());
}

TEST_F(LevelTest, TheLevelsEndClosesTheLogAndWritesTheSessions) {
  StartLevel(1000);
  // The log shows time since the start of the level: 61000 - 1000 = 60000 ms, hence the "1:00" in
  // front of the last lines.
  level.levelTime = 61000;
  engine.configstrings[CONFIGSTRING_GAME_END_TEXT] = "Aliens Win";
  g_clients[2].pers.connected = CON_CONNECTED;
  g_clients[2].sess.spectatorState = SPECTATOR_FOLLOW;
  // This is the 5 in the session text expected below.
  g_clients[2].sess.spectatorClient = 5;
  g_clients[3].pers.connected = CON_CONNECTING;
  // Client 3 is still connecting, so its session must not be written over; the marker would be
  // lost if it were.
  engine.SetCvar("session3", "kept");
  // Set by hand so that the check at the end can see the shutdown clear it.
  level.restarted = true;
  Shutdown();
  EXPECT_EQ(level.logFile, 0);
  std::string log = Log();
  const std::string end = "  1:00 ShutdownGame:\n  1:00 " SEPARATOR;
  ASSERT_GE(log.size(), end.size());
  // Compares the tail alone, because the lines of the level's start stand before it in the same
  // file.
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
  EXPECT_NE(engine.printed.find("==== ShutdownGame ====\n"), std::string::npos);
  EXPECT_EQ(engine.CvarString("session"), "0");
  EXPECT_EQ(engine.CvarString("session2"), "0 3 5 0 0000000000000000");
  EXPECT_EQ(engine.CvarString("session3"), "kept");  // still connecting
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_GAME_END_TEXT], "");
  EXPECT_FALSE(level.restarted);
}

// ---- Frames ----

TEST_F(LevelTest, ALevelBeingLeftRunsNoFrameAtAll) {
  StartLevel(1000);
  RunFrame(1050);
  level.restarted = true;
  int framenum = level.framenum;
  // Cleared after the level start and the first frame, so that one engine call made by the second
  // frame would be noticed.
  engine.calls.clear();
  RunFrame(1100);
  EXPECT_EQ(level.framenum, framenum);
  EXPECT_EQ(level.levelTime, 1050);
  EXPECT_TRUE(engine.calls.empty());
}

TEST_F(LevelTest, APauseHoldsTheClockTellsThePlayersAndEndsAfterTwoMinutes) {
  StartLevel(1000);
  RunFrame(1050);
  g_clients[0].pers.connected = CON_CONNECTED;
  g_clients[1].pers.connected = CON_CONNECTING;
  const std::string paused = "cp \"The game has been paused. Please wait.\"";

  // The paused time not yet told carries over from pause to pause: one ms frames
  // until the first message leave exactly 1 ms of it.
  engine.serverCommands.clear();
  int t = level.levelTime;
  // A pausedTime other than 0 is what makes the level paused. At 1 the first frame, 1 ms on, adds
  // no paused time, so up to 3002 frames are needed to count 3001 ms and pass the 3000 at which a
  // message is due.
  level.pausedTime = 1;
  for (int i = 0; i <= 3001 && Broadcasts().empty(); i++) RunFrame(++t);
  ASSERT_EQ(Broadcasts(), std::vector<std::string>{paused});
  level.pausedTime = 0;  // as an admin ends it
  // An ordinary frame lets the level's clock catch up, so the pauses below start from a fresh
  // time.
  RunFrame(t + 50);

  // Frames of 1000 ms from 1000 to 120000 paused ms, then the last one.
  struct Case {
    int lastFrame;
    std::vector<int> countdown;  // the seconds announced
  } cases[] = {
      {121500, {8, 5, 2}},     // messages at 4000 + 3000 k; 1500 ms are left over
      {121000, {10, 7, 4, 1}},  // messages at 2000 + 3000 k
  };
  // The first row starts with 1 ms carried over, which makes up for the 1 in pausedTime: the
  // untold time is 1000 at 1000 ms and passes 3000 at 4000. From there 112000, 115000 and 118000
  // leave 8, 5 and 2 seconds. The second row starts with 1500 ms, which brings its first message
  // forward to 2000 and the countdown to 110000, with 10 seconds left.
  for (const Case &c : cases) {
    engine.serverCommands.clear();
    int start = level.levelTime, framenum = level.framenum;
    level.pausedTime = 1;
    std::vector<int> frames, messageTimes, countdown;
    for (int p = 1000; p <= 120000; p += 1000) frames.push_back(p);
    frames.push_back(c.lastFrame);
    for (int p : frames) {
      // Broadcasts gives the whole history, so the count before the frame marks where its own
      // messages begin.
      size_t before = Broadcasts().size();
      RunFrame(start + p);
      EXPECT_EQ(level.levelTime, start);
      // The command time follows the server although the level's time stands still.
      EXPECT_EQ(g_clients[0].ps.commandTime, start + p);
      std::vector<std::string> sent = Broadcasts();
      for (size_t i = before; i < sent.size(); i++) {
        if (sent[i] == paused) messageTimes.push_back(p);
        int seconds;
        // The message is sent with $1$ unfilled and the number behind it, so the pattern matches
        // $1$ as plain text and reads the number at the end.
        if (sscanf(sent[i].c_str(), "print_tr \"Server: Game will auto-unpause in $1$ seconds\n\" %d", &seconds) == 1)
          countdown.push_back(seconds);
      }
      // The limit has to be passed, not just reached, which is why one more frame comes after this
      // one.
      if (p == 120000) EXPECT_EQ(level.pausedTime, 120000);  // not over yet
    }
    EXPECT_EQ(countdown, c.countdown);
    // Messages after 120000 are left out, because the last frame does not fall on the regular 1000
    // ms step in both rows.
    for (size_t i = 1; i < messageTimes.size() && messageTimes[i] <= 120000; i++)
      EXPECT_EQ(messageTimes[i] - messageTimes[i - 1], 3000);
    std::vector<std::string> sent = Broadcasts();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "print_tr \"Server: The game has been unpaused automatically (2 minute max)\n\"");
    EXPECT_EQ(sent.back(), "cp \"The game has been unpaused!\"");
    EXPECT_EQ(level.pausedTime, 0);
    EXPECT_EQ(level.framenum, framenum);
    EXPECT_EQ(g_clients[1].ps.commandTime, 0);  // still connecting

    // The paused span counts as time gone by.
    RunFrame(start + c.lastFrame + 50);
    EXPECT_EQ(level.levelTime, start + c.lastFrame + 50);
  }
}

TEST_F(LevelTest, EventsAreClearedAndTheirCarriersFreedOnlyAfter300Ms) {
  struct Case {
    bool freeAfterEvent, unlinkAfterEvent;
    int age;
    bool inuse, linked;
    int event;
  } cases[] = {
      {true, false, 300, true, true, 7},
      {true, false, 301, false, false, 0},
      {false, true, 300, true, true, 7},
      {false, true, 301, true, false, 0},
      {false, false, 301, true, true, 0},
  };
  for (const Case &c : cases) {
    StartLevel(1000);
    gentity_t *ent = G_Spawn();
    // The age of an event is counted from here: at 300 ms it is still kept, at 301 it is cleared.
    ent->eventTime = 1000;
    ent->s.event = 7;
    ent->freeAfterEvent = c.freeAfterEvent;
    ent->unlinkAfterEvent = c.unlinkAfterEvent;
    trap_LinkEntity(ent);
    ent->nextthink = 1000;  // due, but a fresh event carrier does not think
    // Health 99 shows that the think ran. It is expected for the entities that are not to be
    // freed; the first carrier stays at 0 although its think was due, and the second is freed.
    ent->think = [](gentity_t *self) { self->health = 99; };
    RunFrame(1000 + c.age);
    EXPECT_EQ(ent->inuse, c.inuse) << c.age;
    EXPECT_EQ(ent->r.linked != 0, c.linked) << c.age;
    EXPECT_EQ(ent->s.event, c.event) << c.age;
    EXPECT_EQ(ent->health, ent->inuse && !c.freeAfterEvent ? 99 : 0) << c.age;
  }
  // A player's event from the server goes too.
  g_entities[3].inuse = true;
  g_entities[3].health = g_clients[3].ps.stats[STAT_HEALTH] = 100;  // alive: no respawn is due
  g_clients[3].ps.externalEvent = 12;
  RunFrame(2000);
  EXPECT_EQ(g_clients[3].ps.externalEvent, 0);
}

TEST_F(LevelTest, AThinkThatIsDueWithoutItsFunctionEndsTheLevel) {
  StartLevel(1000);
  gentity_t *ent = G_Spawn();
  // The frame at 1050 passes because the think is not due yet. At 1100 the time is reached
  // exactly, and that is enough to run it.
  ent->nextthink = 1100;
  RunFrame(1050);
  GameError e = CatchGameError([this] { RunFrame(1100); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.text, "NULL ent->think");
}

TEST_F(LevelTest, ThePasswordDecidesWhetherThePasswordIsNeeded) {
  struct Case {
    const char *password, *needpass;
  } cases[] = {{"x", "1"}, {"NONE", "0"}, {"secret", "1"}, {"none", "0"}, {"", "0"}};
  StartLevel(1000);
  int t = 1000;
  // Up to the fourth row the answers alternate between 1 and 0, so a value left over from the row
  // before would fail. "none" in upper or lower case counts as no password, just like the empty
  // text.
  for (const Case &c : cases) {
    engine.SetCvar("g_password", c.password);
    RunFrame(t += 50);
    EXPECT_EQ(engine.CvarString("g_needpass"), c.needpass) << c.password;
  }
}

TEST_F(LevelTest, RepeaterZonesFollowTheirCountKeepingTheZonesThatFit) {
  StartLevel(1000);
  RunFrame(1000);
  ASSERT_EQ(level.numBuildPointZones, 500);
  // Numbers the zones from 1 to 500, so that the points show which zones were kept and which are
  // new.
  for (int i = 0; i < 500; i++) level.buildPointZones[i].queuedBuildPoints = i + 1;
  struct Case {
    const char *count;
    int zones;
    std::vector<int> points;  // of every zone
  } cases[] = {{"3", 3, {1, 2, 3}}, {"5", 5, {1, 2, 3, 0, 0}}, {"-4", 0, {}}, {"2", 2, {0, 0}}};
  int t = 1000;
  // Each count works on the zones the row before left: 3 keeps the first three, 5 adds two empty
  // ones, and -4 is taken as 0. The last row then gets two new zones, whose points are 0 and no
  // longer 1 and 2.
  for (const Case &c : cases) {
    SetCvar("g_humanRepeaterMaxZones", c.count);
    RunFrame(t += 50);
    ASSERT_EQ(level.numBuildPointZones, c.zones) << c.count;
    std::vector<int> points;
    for (int i = 0; i < c.zones; i++) points.push_back(level.buildPointZones[i].queuedBuildPoints);
    EXPECT_EQ(points, c.points) << c.count;
  }
  // 2^28 + 1 zones of 16 bytes would wrap to 16 bytes in 32 bits.
  SetCvar("g_humanRepeaterMaxZones", "268435457");
  GameError e = CatchGameError([&] { RunFrame(t += 50); });
  EXPECT_EQ(e.text, "BG_Alloc: failed on allocation of 4294967312 bytes");
}

TEST_F(LevelTest, RanksCountTheClientsPublishTheirTeamsAndSortThemByScore) {
  StartLevel(1000);
  level.maxclients = 7;
  struct Slot {
    int connected, team, spectatorState, score;
  } slots[] = {
      {CON_CONNECTED, TEAM_ALIENS, SPECTATOR_NOT, 5},  {CON_DISCONNECTED, 0, 0, 50},
      {CON_CONNECTED, TEAM_HUMANS, SPECTATOR_NOT, 9},  {CON_CONNECTING, TEAM_HUMANS, SPECTATOR_NOT, 7},
      {CON_CONNECTED, TEAM_ALIENS, SPECTATOR_FREE, 1}, {CON_CONNECTED, TEAM_NONE, SPECTATOR_FREE, 30},
      {CON_DISCONNECTED, 0, 0, 0},
  };
  // Slot 1 has the highest score of all but is disconnected, so it must not show up in the counts
  // or the order.
  for (int i = 0; i < 7; i++) {
    g_clients[i].pers.connected = slots[i].connected;
    g_clients[i].pers.team = slots[i].team;
    g_clients[i].sess.spectatorState = slots[i].spectatorState;
    g_clients[i].ps.persistant[PERS_SCORE] = slots[i].score;
  }
  G_CalculateRanks();
  // One character per slot: the number of the team, or a dash for a slot that is not in use. The
  // client still connecting in slot 3 already shows its team.
  EXPECT_EQ(engine.CvarString("P"), "1-2210-");
  EXPECT_EQ(level.numConnectedClients, 5);
  // Slots 0, 2 and 4: the connecting human in slot 3 is not playing yet. Slot 4 is spectating,
  // which leaves two in numNonSpectatorClients and one live alien.
  EXPECT_EQ(level.numPlayingClients, 3);
  EXPECT_EQ(level.numAlienClients, 2);
  EXPECT_EQ(level.numHumanClients, 1);
  EXPECT_EQ(level.numLiveAlienClients, 1);
  EXPECT_EQ(level.numLiveHumanClients, 1);
  EXPECT_EQ(level.numNonSpectatorClients, 2);
  // The first number counts all five clients, the connecting one included; the team counts leave
  // it out, so the humans have 1 and not 2.
  EXPECT_EQ(std::vector<int>(level.numVotingClients, level.numVotingClients + 3), (std::vector<int>{5, 2, 1}));
  // Highest score first, 30, 9, 7, 5 and 1, no matter whether the client is playing, spectating or
  // still connecting.
  EXPECT_EQ(std::vector<int>(level.sortedClients, level.sortedClients + 5), (std::vector<int>{5, 2, 3, 0, 4}));
}

TEST_F(LevelTest, GroupsChainBehindTheirFirstMemberWhichTakesTheirNames) {
  StartLevel(1000);
  const struct {
    const char *group, *name;
  } movers[] = {{"lift", "a"}, {"door", nullptr}, {"lift", "b"}, {nullptr, "c"}, {"lift", nullptr}, {"LIFT", "d"}};
  std::vector<gentity_t *> ents;
  for (const auto &m : movers) {
    gentity_t *ent = G_Spawn();
    ent->groupName = m.group;
    ent->names[0] = m.name;
    ents.push_back(ent);
  }
  // The level start has printed its own text, which would spoil the exact comparison below.
  engine.printed.clear();
  G_LinkEntityGroups();
  // The groups are "lift", "door" and "LIFT" with 3 + 1 + 1 members; the entity without a group
  // name is not counted.
  EXPECT_EQ(engine.printed, "3 groups with 5 entities\n");  // group names compare exactly
  gentity_t *lift = ents[0];
  EXPECT_EQ(lift->groupMaster, lift);
  EXPECT_EQ(lift->groupChain, ents[4]);  // each member goes right behind the master
  EXPECT_EQ(ents[4]->groupChain, ents[2]);
  EXPECT_EQ(ents[2]->groupChain, nullptr);
  for (gentity_t *member : {ents[2], ents[4]}) {
    EXPECT_EQ(member->groupMaster, lift);
    EXPECT_TRUE(member->flags & FL_GROUPSLAVE);
    EXPECT_EQ(member->names[0], nullptr);
  }
  // The name "b" moved up from the second member and replaced the master's own "a". The third
  // member has no name and leaves it alone.
  EXPECT_STREQ(lift->names[0], "b");
  // A group of one is still a group: the entity is its own master but not a slave.
  EXPECT_EQ(ents[1]->groupMaster, ents[1]);
  EXPECT_FALSE(ents[1]->flags & FL_GROUPSLAVE);
  EXPECT_EQ(ents[3]->groupMaster, nullptr);
  EXPECT_EQ(ents[5]->groupMaster, ents[5]);
}

TEST_F(LevelTest, MotionIsTrackedFromTheSecondFrameOfTheLevel) {
  StartLevel(1000);
  gentity_t *ent = G_Spawn();
  ent->tracksMotion = true;
  VectorSet(ent->s.pos.trDelta, 10.0f, 0.0f, -5.0f);
  // No time has passed since the start, so dividing by the frame's length would give infinity. The
  // previous velocity stays 0 as well, and the next frame sees the full change.
  RunFrame(1000);  // the first frame carries the start's own time
  EXPECT_TRUE(std::isfinite(ent->acceleration[0]));
  EXPECT_EQ(ent->previousVelocity[0], 0.0f);
  RunFrame(1050);
  // Over 50 ms the velocity goes from 0 to 10, which is 10 / 50 = 0.2 per ms. The jerk is the
  // change of that over the same time, 0.2 / 50 = 0.004.
  EXPECT_FLOAT_EQ(ent->acceleration[0], 0.2f);
  EXPECT_FLOAT_EQ(ent->acceleration[2], -0.1f);
  EXPECT_FLOAT_EQ(ent->jerk[0], 0.004f);
  RunFrame(1100);
  // The velocity is unchanged, so the acceleration falls back from 0.2 to 0, and the jerk is the
  // same as before with its sign turned.
  EXPECT_FLOAT_EQ(ent->acceleration[0], 0.0f);
  EXPECT_FLOAT_EQ(ent->jerk[0], -0.004f);
}

// ---- The game log ----

class GameLogTest : public LevelTest {
 protected:
  // The log also goes to the console on a dedicated server, so the setting is made before the
  // level starts. What the start itself wrote and printed is then dropped, leaving just the lines
  // under test.
  void SetUp() override {
    SetCvar("dedicated", "1");
    StartLevel(1000);
    engine.printed.clear();
    engine.WriteFile("games.log", "");  // the level keeps it open
  }
};

TEST_F(GameLogTest, LinesCarryTheTimeSinceTheLevelStart) {
  struct Case {
    int elapsed;
    const char *prefix;
  } cases[] = {{0, "  0:00 "}, {599999, "  9:59 "}, {60000000, "1000:00 "}};
  // Seconds are cut, not rounded: 599999 ms still reads 9:59. From 1000 minutes on the field grows
  // past its three places instead of losing a digit.
  for (const Case &c : cases) {
    engine.WriteFile("games.log", "");  // the level keeps it open
    engine.printed.clear();
    level.levelTime = level.startTime + c.elapsed;
    G_LogPrintf("Say: 1 \"x\": hi\n");
    EXPECT_EQ(Log(), std::string(c.prefix) + "Say: 1 \"x\": hi\n");
    // The console line has no time in front.
    EXPECT_EQ(engine.printed, "Say: 1 \"x\": hi\n");
  }
}

// Cut with its prefix to the line's buffer, by whole characters, and always with
// its line end: the next line must not run on from it.
TEST_F(GameLogTest, ALongLineIsCutWithItsPrefixAndKeepsItsEnd) {
  std::string euros;
  // Three bytes each make 1200 in all, more than the buffer's 1024. Of that, 7 go to the prefix
  // and one each to the line end and the terminator, which leaves 1015.
  for (int i = 0; i < 400; i++) euros += "\xe2\x82\xac";
  std::string keptEuros = euros.substr(0, 338 * 3);  // 1015 bytes of room hold 338 of them
  struct Case {
    std::string text, kept;
  } cases[] = {
      {std::string(1100, 'x'), std::string(1024 - 7 - 2, 'x')},
      {euros, keptEuros},
  };
  // The console text is cut at the same place as the file's, although it does not show the prefix
  // that took up the room.
  for (const Case &c : cases) {
    engine.WriteFile("games.log", "");
    engine.printed.clear();
    G_LogPrintf("%s\n", c.text.c_str());
    EXPECT_EQ(Log(), "  0:00 " + c.kept + "\n");
    EXPECT_EQ(engine.printed, c.kept + "\n");
  }
}

TEST_F(GameLogTest, TheConsoleGetsNoControlBytesAndTheFileNoColours) {
  // The literals are split after \x1f because a hex escape takes in every hex digit that follows,
  // and the b would become part of it.
  struct Case {
    const char *text, *file, *console;
  } cases[] = {
      {"a\x01\x1f" "b\tc\n", "a\x01\x1f" "b\tc\n", "abc\n"},
      {"^1red^7 ^^x ^*y", "red ^^x y", "^1red^7 ^^x ^*y"},
      // Byte 14 stops the stripping, 15 starts it again; neither is kept.
      {"^1a\x0e^2b\x0f^3c", "a^2bc", "^1a^2b^3c"},
      {"%s%n%d", "%s%n%d", "%s%n%d"},  // names are data, never a format
  };
  // File and console are filtered differently: the file loses colour codes and keeps control bytes
  // such as the tab, the console the other way round. The doubled caret is no colour and stays in
  // both.
  for (const Case &c : cases) {
    engine.WriteFile("games.log", "");  // the level keeps it open
    engine.printed.clear();
    G_LogPrintf("%s", c.text);
    EXPECT_EQ(Log(), std::string("  0:00 ") + c.file) << c.text;
    EXPECT_EQ(engine.printed, c.console) << c.text;
  }
  // A listen server prints nothing.
  SetCvar("dedicated", "0");
  engine.printed.clear();
  G_LogPrintf("quiet\n");
  EXPECT_EQ(engine.printed, "");
}

// Its text comes from players: shown by whole characters, its control bytes as
// spaces, so that it stays one line of its own.
TEST_F(GameLogTest, AServerCommandTooLongToSendIsLoggedInTwoLines) {
  std::string euros;
  for (int i = 0; i < 400; i++) euros += "\xe2\x82\xac";
  // The first text is one byte over the limit of 1022. In the second the line feed, the carriage
  // return and the byte 1 each turn into a space, so its beginning takes 17 of the 950 bytes
  // shown.
  struct Case {
    std::string text, shown;
  } cases[] = {
      {std::string(1023, 'y'), std::string(950, 'y')},
      {"print \"one\ntwo\r\x01\"" + std::string(1010, 'z'), "print \"one two  \"" + std::string(950 - 17, 'z')},
      {euros, euros.substr(0, 316 * 3)},  // 950 bytes hold 316 of them
  };
  for (const Case &c : cases) {
    engine.WriteFile("games.log", "");
    trap_SendServerCommand(3, c.text.c_str());
    // A command that is too long is dropped as a whole; the cut text goes to the log and not to
    // the client.
    EXPECT_TRUE(engine.serverCommands.empty());
    EXPECT_EQ(Log(), "  0:00 base: trap_SendServerCommand( 3, ... ) length exceeds 1022.\n"
                     "  0:00 base: text [" + c.shown + "]... truncated\n");
  }
}

TEST(StripTest, CopiesStopAtTheirRoom) {
  // Room for three characters and the terminator. Bytes that are stripped take none of it: both
  // long inputs still fill the buffer with "abc".
  char out[4];
  G_StripColorCodes("^1abcdef", out, sizeof(out));
  EXPECT_STREQ(out, "abc");
  G_StripControlChars("a\x01" "bcdef", out, sizeof(out));
  EXPECT_STREQ(out, "abc");
  G_StripColorCodes("^", out, sizeof(out));  // a lone caret is no colour code
  EXPECT_STREQ(out, "^");
}

}  // namespace
