/*
 * Runs admin commands as the console (a null caller) or as a connected player, and compares the
 * replies, queued engine commands, cvars, log lines and level state they leave behind. The fixture
 * prepares one map, the configs and a single admin; Run then issues a command, and To and Queued
 * read and empty the fake engine's two queues. State carries over between the steps of a test, so
 * leftover output must be drained before an exact comparison and the steps can't be reordered
 * freely. Expected replies are whole server commands: a print_tr format with $1$, $2$ and so on,
 * followed by its arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "admin_fixture.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// These are macros because string literals join only with other literals: the constructor pastes
// GUID_B into the middle of the admin file's text.
#define GUID_A "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
#define GUID_B "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"
#define GUID_C "CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC"

class MatchControlTest : public AdminTest {
 protected:
  // The default levels and an admin of level 5 (ALLFLAGS), with the shipped
  // buildables' names.
  MatchControlTest() {
    // Without this variable the copy is skipped and the engine root gets no shipped configs. The
    // copy has to come before BG_LoadAllConfigs, since the tests expect names such as Telenode.
    const char *source = getenv("CDM_SOURCE_DIR");
    if (source) fs::copy(fs::path(source) / "main" / "configs", fs::path(engine.root) / "configs",
                         fs::copy_options::recursive);
    BG_LoadAllConfigs();
    // A player who connects with GUID_B is matched to this record and has level 5. GUID_A has no
    // record, so Ann stays at level 0.
    ReadAdminFile("[admin]\nname = Boss\nguid = " GUID_B "\nlevel = 5\n");
    engine.SetCvar("mapname", "plaza");
    // The map file makes "changemap plaza" acceptable, and the mapname cvar makes layouts/plaza
    // the directory in which restart looks for layouts.
    engine.WriteFile("maps/plaza.bsp", "IBSP");
    SetCvar("g_floodMinTime", "0");  // commands in a row, as fast as a test gives them
    // Setup may print or send text of its own. Dropping it lets the tests compare complete lists.
    engine.printed.clear();
    engine.serverCommands.clear();
  }
  ~MatchControlTest() override { BG_FreeAllConfigs(); }

  // Connects the player and sets the team both in pers and in the player state's stats, so that
  // code reading either one sees the same team.
  gentity_t *OnTeam(int slot, const char *name, const char *guid, int team) {
    gentity_t *ent = Connect(slot, name, guid);
    ent->client->pers.team = team;
    ent->client->ps.stats[STAT_TEAM] = team;
    return ent;
  }
  // Returns what was sent to one client, then empties the queue for every client. Output to others
  // is lost with it, so use engine.CommandsTo first when two recipients have to be checked.
  Lines To(int client) {
    Lines out = engine.CommandsTo(client);
    engine.serverCommands.clear();
    return out;
  }
  // Takes the console commands waiting to be executed and empties that queue, which is separate
  // from the one To reads.
  Lines Queued() {
    Lines out;
    for (const FakeEngine::CommandText &c : engine.commandText) out.push_back(c.text);
    engine.commandText.clear();
    return out;
  }
  // A building event of the player (null: none) on a building of the type.
  void Event(gentity_t *actor, int buildable, int fate, float x = 0) {
    // The building lives only on this stack frame and is zero apart from type, team and position,
    // so it serves for the one log call and must not be referred to later.
    gentity_t building = {};
    building.s.modelindex = buildable;
    building.buildableTeam = BG_BuildableAttrs(buildable)->team;
    building.s.pos.trBase[0] = x;
    G_LogBuildEvent(actor, &building, fate);
  }
};

TEST_F(MatchControlTest, AdminhelpListsWhatTheCallerMayRun) {
  gentity_t *ann = Connect(2, "Ann", GUID_A);
  EXPECT_EQ(Run(ann, "adminhelp"), 1);
  std::string listed;
  const char *words[] = {"adminhelp", "admintest", "gametimelimit", "listmaps", "listplayers", "listrotation",
                         "register", "time"};
  // Five words go on a row, each padded to 13 columns: i = 4 ends the first row with a newline,
  // and the remaining three words are followed by spaces. The expected text below adds the final
  // newline.
  for (int i = 0; i < 8; i++) listed += va("^3%-13s%c", words[i], i % 5 == 4 ? '\n' : ' ');
  EXPECT_EQ(To(2), (Lines{"print \"" + listed + "\n\"",
                          "print_tr \"^3adminhelp: ^7$1$ available commands\nrun adminhelp [^3command^7] for "
                          "adminhelp with a specific command.\n\" 8"}));
  // The name is matched without regard to case, and the replies give it in lower case.
  Run(ann, "adminhelp TIME");
  EXPECT_EQ(To(2), (Lines{"print_tr \"^3adminhelp: ^7help for '$1$':\n\" time",
                          "print_tr \" ^3Description: ^7$1t$\n\" \"show the current local server time\"",
                          "print_tr \" ^3Syntax: ^7$1$ $2t$\n\" time \"\"", "print_tr \" ^3Flag: ^7'$1$'\n\" time"}));
  // A refusal still returns 1: the command was handled, though Ann may not see the help for kick.
  EXPECT_EQ(Run(ann, "adminhelp kick"), 1);
  EXPECT_EQ(To(2), Lines{"print_tr \"^3adminhelp: ^7you do not have permission to use '$1$'\n\" kick"});
  Run(ann, "adminhelp frobnicate");
  EXPECT_EQ(To(2), Lines{"print_tr \"^3adminhelp: ^7no help found for '$1$'\n\" frobnicate"});
  EXPECT_TRUE(LogLines("AdminExec:").empty());  // a silent command
}

TEST_F(MatchControlTest, ListplayersShowsLevelsTeamsAndMarks) {
  gentity_t *boss = OnTeam(0, "Boss", GUID_B, TEAM_HUMANS);
  OnTeam(3, "Ann", GUID_A, TEAM_ALIENS)->client->pers.namelog->muted = 1;
  // Cy is filled in by hand instead of through Connect, to stay in the connecting state. He is
  // still counted among the 3 players and gets the mark C in place of a team letter.
  g_clients[4].pers.connected = CON_CONNECTING;
  Zu_strncpyz(g_clients[4].pers.netname, "Cy", MAX_NETNAME);
  Run(nullptr, "listplayers");
  Lines sent = To(SERVER_CONSOLE_CLIENT);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "print_tr \"^3listplayers: ^7$1$ players connected:\n\" 3");
  // Level names are right-aligned to the longest one. The 2 added below makes up for the colour
  // code, such as ^1, which printf counts as two characters though it takes no room on screen.
  int pad = admin_level_maxname;
  EXPECT_EQ(sent[1], std::string("print \"") + va(" 0 ^5H^7 5 ^2*^7 %*s^7 ^1  ^7 Boss^7  ^1NOT AUTHED\n", pad + 2,
                                                   "^1Server Operator") +
                         va(" 3 ^1A^7 0 ^2*^7 %*s^7 ^1M ^7 Ann^7  \n", pad + 2, "^4Unknown Player") +
                         va(" 4 ^3C^7 0 ^2*^7 %*s^7 ^1  ^7 Cy^7  \n\"", pad + 2, "^4Unknown Player"));
  // Boss was listed at level 5 before this too; authenticating only removes the NOT AUTHED mark.
  Authenticate(boss);
  Run(boss, "listplayers");
  EXPECT_EQ(To(0)[1].find("NOT AUTHED"), std::string::npos);
}

TEST_F(MatchControlTest, RestartSetsTheLayoutAndTheTeamsOption) {
  gentity_t *ann = OnTeam(3, "Ann", GUID_A, TEAM_ALIENS);
  // A first argument made of option letters is taken as the option, not as a layout name, so the
  // layout becomes the built-in one. The k shows up again in g_mapRestarted as "yk", and Ann keeps
  // her team.
  EXPECT_EQ(Run(nullptr, "restart kt"), 1);
  EXPECT_EQ(engine.CvarString("g_layouts"), "*BUILTIN*");
  EXPECT_EQ(engine.CvarString("g_mapRestarted"), "yk");
  EXPECT_EQ(ann->client->sess.restartTeam, TEAM_ALIENS);
  EXPECT_EQ(Queued(), Lines{"map_restart\n"});
  EXPECT_EQ(To(-1), Lines{"print_tr \"^3restart: ^7map restarted by $1$ $2$$3t$$4$$5$$6t$$7$\n\" console \"\" \"\" "
                          "\"\" \"^7(with teams option: '\" kt \"^7')\""});

  // Here Ann, an alien, is assigned to the humans for the restart: s swaps the teams. The l sets
  // g_lockTeamsAtStart.
  EXPECT_EQ(Run(nullptr, "restart stl"), 1);
  EXPECT_EQ(ann->client->sess.restartTeam, TEAM_HUMANS);
  EXPECT_EQ(engine.CvarString("g_mapRestarted"), "yks");
  EXPECT_EQ(engine.CvarString("g_lockTeamsAtStart"), "1");

  // Removes the map_restart of the successful call, so the empty queue expected at the end proves
  // that neither refused restart queued one.
  Queued();
  EXPECT_EQ(Run(nullptr, "restart missing"), 1);
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT), Lines{"print_tr \"^3restart: ^7layout '$1$' does not exist\n\" missing"});
  engine.WriteFile("layouts/plaza/base.dat", "reactor 0 0 0 0 0 0 0 0 1 0 0 0\n");
  Run(nullptr, "restart base sideways");  // the cvars are set before the option is refused
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT), Lines{"print_tr \"^3restart: ^7unrecognised option '$1$'\n\" sideways"});
  EXPECT_EQ(engine.CvarString("g_layouts"), "base");
  EXPECT_EQ(engine.CvarString("g_mapRestarted"), "y");
  EXPECT_EQ(Queued(), Lines{});
}

TEST_F(MatchControlTest, ChangemapNeedsAMapAndALayoutThatExist) {
  engine.WriteFile("layouts/plaza/base.dat", "reactor 0 0 0 0 0 0 0 0 1 0 0 0\n");
  // A layout file of zero length is refused with the same reply as a missing one.
  engine.WriteFile("layouts/plaza/empty.dat", "");
  const struct {
    const char *line;
    const char *reply;  // "" when it went ahead
  } cases[] = {
      {"changemap", "print_tr \"^3changemap: ^7usage: changemap [map] (layout)\n\""},
      {"changemap nowhere", "print_tr \"^3changemap: ^7invalid map name '$1$'\n\" nowhere"},
      {"changemap plaza gone", "print_tr \"^3changemap: ^7invalid layout name '$1$'\n\" gone"},
      {"changemap plaza empty", "print_tr \"^3changemap: ^7invalid layout name '$1$'\n\" empty"},
      {"changemap plaza base", ""},
      {"changemap plaza *builtin*", ""},
  };
  for (const auto &c : cases) {
    // The flag stays set after a successful change, so it is cleared for each case to show what
    // that case alone did.
    level.restarted = false;
    Run(nullptr, c.line);
    Lines told = To(SERVER_CONSOLE_CLIENT);
    Lines queued = Queued();
    if (c.reply[0]) {
      EXPECT_EQ(told, Lines{c.reply}) << c.line;
      EXPECT_TRUE(queued.empty()) << c.line;
      EXPECT_FALSE(level.restarted) << c.line;
    } else {
      EXPECT_EQ(queued.size(), 1u) << c.line;
      EXPECT_TRUE(level.restarted) << c.line;
    }
  }
  // The loop only counts the queued commands; this run checks the exact text, with the layout
  // passed as the map command's second argument.
  Run(nullptr, "changemap plaza base");
  EXPECT_EQ(Queued(), Lines{"map plaza base\n"});
}

TEST_F(MatchControlTest, PauseTimeLimitAndVotes) {
  EXPECT_EQ(Run(nullptr, "pause"), 1);
  EXPECT_EQ(level.pausedTime, 1);
  // Replaces the running pause time with one too short to end. The next pause command is refused
  // and leaves 999 as it was, while 90000 below is long enough and is reported as 90 seconds.
  level.pausedTime = 999;
  // Drops the announcement of the first pause, which would otherwise appear in the list compared
  // after the unpause.
  To(-1);
  EXPECT_EQ(Run(nullptr, "pause"), 1);  // refused, and told
  EXPECT_EQ(level.pausedTime, 999);
  // Run returned 1 for the refused command as well, so only the log line tells failure from
  // success.
  EXPECT_EQ(LogLines("AdminExec:").back().find("AdminExec: fail: -1 \"console^7\" \"console^7\" [0] (): pause"), 0u);
  level.pausedTime = 90000;
  Run(nullptr, "pause");
  EXPECT_EQ(level.pausedTime, 0);
  EXPECT_EQ(To(-1), (Lines{"print_tr \"^3pause: ^7$1$^7 unpaused the game (paused for $2$ sec)\n\" console 90",
                           "cp \"The game has been unpaused!\""}));

  // 500 is cut down to 360. Asking for 360 next is therefore reported as no change.
  Run(nullptr, "gametimelimit 500");
  EXPECT_EQ(level.timeLimit, 360);
  Run(nullptr, "gametimelimit 360");
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT), Lines{"print_tr \"^3gametimelimit: ^7time limit is unchanged\n\""});
  gentity_t *ann = Connect(3, "Ann", GUID_A);
  // Ann may read the limit at level 0, but giving a number needs a permission she lacks.
  Run(ann, "gametimelimit");
  EXPECT_EQ(To(3), Lines{"print_tr \"^3gametimelimit: ^7time limit for this game is $1$m\n\" 360"});
  Run(ann, "gametimelimit 5");
  EXPECT_EQ(To(3), Lines{"print_tr \"^3$1$: ^7permission denied\n\" gametimelimit"});
  Run(nullptr, "gametimelimit soon");
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT), Lines{"print_tr \"^3gametimelimit: ^7usage: gametimelimit [minutes]\n\""});

  Run(nullptr, "cancelvote a");
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT), Lines{"print_tr \"^3$1$: ^7no vote in progress\n\" cancelvote"});
  Run(nullptr, "passvote x");
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT), Lines{"print_tr \"^3$1$: ^7invalid team '$2$'\n\" passvote x"});
  // A nonzero voteTime is what makes a vote count as in progress. Index 0 is the vote that
  // cancelvote and passvote act on when no team is given.
  level.voteTime[0] = 5;
  level.voteThreshold[0] = 74;
  level.numVotingClients[0] = 7;
  Zu_strncpyz(level.voteDisplayString[0], "Extend the time limit", MAX_VOTE_STRING);
  // When the vote to extend fails, its use is taken off the count again, from 1 to 0.
  level.extendVoteCount = 1;
  EXPECT_EQ(Run(nullptr, "cancelvote"), 1);
  // Everyone's no ends the vote at once.
  EXPECT_EQ(level.voteTime[0], 0);
  EXPECT_EQ(level.voteExecuteTime[0], 0);
  EXPECT_EQ(level.extendVoteCount, 0);
  EXPECT_EQ(To(-1), (Lines{"print_tr \"Vote failed ($1$ — $2$; $3$% needed)\n\" 0 7 74",
                           "print_tr \"^3$1$: ^7$2$^7 decided that everyone voted No\n\" cancelvote console"}));
  // Starts a second vote with the 7 voters left from the first, so passing it reports 7 to 0.
  level.voteTime[0] = 5;
  Zu_strncpyz(level.voteString[0], "map_restart", MAX_VOTE_STRING);
  EXPECT_EQ(Run(nullptr, "passvote"), 1);
  EXPECT_EQ(To(-1), (Lines{"print_tr \"Vote passed ($1$ — $2$)\n\" 7 0",
                           "print_tr \"^3$1$: ^7$2$^7 decided that everyone voted Yes\n\" passvote console"}));
  EXPECT_EQ(level.voteExecuteTime[0], level.levelTime);  // its command runs on the next frame
}

TEST_F(MatchControlTest, LocksReadinessAndTheEnd) {
  Run(nullptr, "lock a");
  EXPECT_TRUE(level.alienTeamLocked);
  // The command name is matched without regard to case and the reply shows it in lower case. A
  // team can be given as a letter or, as further down, as a word.
  Run(nullptr, "LOCK a");
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT), Lines{"print_tr \"^3$1$: ^7the $2$ team is already locked\n\" lock alien"});
  Run(nullptr, "unlock h");
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT),
            Lines{"print_tr \"^3$1$: ^7the $2$ team is not currently locked\n\" unlock human"});
  Run(nullptr, "unlock aliens");
  EXPECT_FALSE(level.alienTeamLocked);

  gentity_t *ann = OnTeam(3, "Ann", GUID_A, TEAM_ALIENS);
  Run(nullptr, "allready");
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT),
            Lines{"print_tr \"^3allready: ^7this command is only valid during intermission\n\""});
  // A nonzero intermissionTime is enough for allready to accept the call; before this it was
  // refused.
  level.intermissionTime = 1;
  Run(nullptr, "allready");
  EXPECT_TRUE(ann->client->readyToExit);

  Run(nullptr, "nextmap");
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_GAME_END_TEXT], "Evacuation");
  EXPECT_TRUE(ConsoleCommand("maprestarted"));
  EXPECT_EQ(engine.CvarString("g_mapRestarted"), "");
  EXPECT_EQ(Run(nullptr, "admintest"), 1);
  // Only the last line is compared, because the queue has not been emptied since intermission
  // began.
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT).back(), "print_tr \"^3admintest: ^7you are on the console.\n\"");
  EXPECT_EQ(Run(nullptr, "builder"), 1);
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT), Lines{"print_tr \"^3builder: ^7console can't aim.\n\""});
}

TEST_F(MatchControlTest, TheBuildLogInPages) {
  gentity_t *boss = OnTeam(0, "Boss", GUID_B, TEAM_HUMANS);
  Authenticate(boss);
  gentity_t *ann = OnTeam(5, "Ann", GUID_A, TEAM_ALIENS);
  Run(nullptr, "buildlog");
  EXPECT_EQ(To(SERVER_CONSOLE_CLIENT), Lines{"print_tr \"^3buildlog: ^7log is empty\n\""});
  // Fills the log with entries 64 to 88, 61 seconds apart. Ann's eggpods are i = 0, 5, 10, 15 and
  // 20, that is 64, 69, 74, 79 and 84; the rest are Boss's telenodes. Replacements are i = 6, 13
  // and 20, that is 70, 77 and 84.
  for (int i = 0; i < 25; i++) {
    level.levelTime = level.startTime + 61000 * i;
    Event(i % 5 == 0 ? ann : boss, i % 5 == 0 ? BLD_EGGPOD : BLD_TELENODE, i % 7 == 6 ? FATE_REPLACED : FATE_BUILT);
  }
  // The numbers in a summary are the lines shown, the first and last ID shown, and the first and
  // last ID in the log. With no argument the last 20 of 25 appear, 69 to 88; starting at 64 the
  // page ends at 83 and points to 84. A negative start counts back from the end, so -3 gives 86 to
  // 88. A small number such as 5 is a client slot, not an ID.
  const struct {
    const char *line;
    const char *summary;
    size_t lines;
  } cases[] = {
      {"buildlog", "showing $1$ build logs $2$–$3$ of $4$–$5$.  $6$\n\" 20 69 88 64 88 \"\"", 20},
      {"buildlog 64", "\" 20 64 83 64 88 \"run 'buildlog 84' to see more\"", 20},
      {"buildlog 70", "\" 19 70 88 64 88 \"\"", 19},
      {"buildlog -3", "\" 3 86 88 64 88 \"\"", 3},
      {"buildlog 5", "\" 5 64 84 64 88 \"\"", 5},  // Ann's actions
      {"buildlog ann 64", "\" 5 64 84 64 88 \"\"", 5},
  };
  for (const auto &c : cases) {
    Run(nullptr, c.line);
    Lines sent = To(SERVER_CONSOLE_CLIENT);
    ASSERT_EQ(sent.size(), 2u) << c.line;
    EXPECT_NE(sent[1].find(c.summary), std::string::npos) << c.line << "\n" << sent[1];
    EXPECT_EQ((size_t)std::count(sent[0].begin(), sent[0].end(), '\n'), c.lines) << c.line;
  }
  // Entry 70 is a replacement, so it has a branch sign where 71 has its time: i = 7 gives 427
  // seconds, or 7:07.
  Run(nullptr, "buildlog 70");
  std::string page = To(SERVER_CONSOLE_CLIENT)[0];
  // A replacement follows the action that caused it; the quoting doubles the backslash.
  EXPECT_EQ(page.find("print \"^2 ^770      \\\\_ ^7Telenode^7 ^7replaced^7 by Boss\n"
                      "^2*^771    7:07 ^7Telenode^7 ^2built^7 by Boss\n"),
            0u)
      << page;
  // The start ID is checked before the player: "x 9999" complains about the ID although x matches
  // nobody. In "10 64" the ID is valid, so the empty slot 10 is what gets reported.
  for (const char *refused : {"buildlog 1000", "buildlog 10 64", "buildlog x 9999"}) {
    EXPECT_EQ(Run(nullptr, refused), 1);
    Lines told = To(SERVER_CONSOLE_CLIENT);
    ASSERT_EQ(told.size(), 1u) << refused;
    EXPECT_NE(told[0].find(strcmp(refused, "buildlog 10 64") ? "invalid build ID" : "invalid client id"),
              std::string::npos)
        << refused;
  }

  // A player without buildlog_admin sees its own team's buildings, and it is told to all.
  ReadAdminFile("[level]\nlevel = 0\nname = Player\nflags = buildlog\n");
  engine.serverCommands.clear();
  Run(ann, "buildlog");
  // Read without To, which would also throw away the page sent to Ann that is checked next.
  Lines all = engine.CommandsTo(-1);
  EXPECT_EQ(all, Lines{"print_tr \"^3buildlog: ^7$1$^7 requested a log of recent $2$ building activity\n\" Ann alien"});
  Lines sent = To(5);
  ASSERT_FALSE(sent.empty());
  // Five of the 25 entries concern alien buildings; the telenodes are left out.
  EXPECT_EQ((size_t)std::count(sent[0].begin(), sent[0].end(), '\n'), 5u) << sent[0];
  g_clients[5].pers.team = TEAM_NONE;
  Run(ann, "buildlog");
  EXPECT_EQ(To(5), Lines{"print_tr \"^3buildlog: ^7spectators have no buildings\n\""});
}

TEST_F(MatchControlTest, RevertTakesOnlyDirectPlayerActions) {
  gentity_t *ann = OnTeam(5, "Ann", GUID_A, TEAM_ALIENS);
  Event(ann, BLD_EGGPOD, FATE_BUILT);        // 64
  Event(ann, BLD_EGGPOD, FATE_REPLACED);     // 65
  Event(nullptr, BLD_EGGPOD, FATE_REMOVED);  // 66
  level.levelTime = level.startTime + 125000;
  // 63 and 67 lie outside the log, 65 is a replacement and 66 has no player behind it. Each is
  // refused, so the count of logged events stays at 3.
  for (const char *line : {"revert", "revert 63", "revert 67", "revert 65", "revert 66"}) {
    EXPECT_EQ(Run(nullptr, line), 1);
    EXPECT_EQ(level.buildId, 3) << line;
  }
  // Reverting 64 also undoes the two later entries, which could not be named themselves: 3
  // changes, leaving a count of 0. The age is that of entry 64, 125 seconds or 2.08 minutes, shown
  // as 2.1.
  Run(nullptr, "revert 64");
  EXPECT_EQ(level.buildId, 0);
  EXPECT_EQ(To(-1), Lines{"print_tr \"^3revert: ^7$1$^7 reverted $2$ changes over the past $3$ $4t$\n\" console 3 "
                          "\"2.1 \" minutes"});
  EXPECT_EQ(LogLines("AdminExec:").back(), "AdminExec: ok: -1 \"console^7\" \"console^7\" [0] (): revert: 64");
}

}  // namespace
