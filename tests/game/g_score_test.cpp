/*
 * Checks the scoreboard, the map list and the map log by the exact words that reach a client or
 * the server console. Run issues a command for a player, the fake engine collects the replies, and
 * the fixture's helpers pick out plain prints or the plural message. Replies pile up, so a test
 * clears engine.serverCommands before it asks again. The map log tests call Enter before
 * G_LogMapResult, since a result is added to the map entered last, and they read both the stored
 * g_mapLog string and its printed form.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/command_setup.h"

class ScoreTest : public CommandTest {
 protected:
  // The tests issue commands back to back without moving the clock, so no minimum time between
  // them may apply.
  ScoreTest() { SetCvar("g_floodMinTime", "0"); }
  // The text of every "print" the client got, joined.
  std::string Printed(int client) const {
    std::string text;
    for (const Words &w : Replies(client))
      if (w.size() == 2 && w[0] == "print") text += w[1];
    return text;
  }
  // The one print_tr_p the client got.
  Words Plural(int client) const {
    for (const Words &w : Replies(client))
      if (!w.empty() && w[0] == "print_tr_p") return w;
    // An empty list means no such message came; callers that index into the result count on one
    // having been sent.
    return {};
  }
  std::string MapLog() const { return engine.CvarString("g_mapLog"); }
  // Starts a level on the map as the level start records it.
  void Enter(const char *map) {
    // G_RecordMapStart takes no argument, so the map name has to be in place before the call.
    SetCvar("mapname", map);
    G_RecordMapStart();
  }
};

// ---- Scoreboard ----

TEST_F(ScoreTest, ScoreboardListsRankedClientsWithTheirFields) {
  // The clock stands at 195000 ms. The viewer entered at 10000, so 185000 ms have passed, shown as
  // 3 whole minutes; the ally enters right now and shows 0.
  level.levelTime = 10000 + 3 * 60000 + 5000;
  gentity_t *viewer = Player(0, TEAM_HUMANS, "V");
  viewer->client->ps.persistant[PERS_SCORE] = 2;
  viewer->client->ps.ping = 45;
  viewer->client->pers.enterTime = 10000;
  gentity_t *ally = Player(1, TEAM_HUMANS, "H");
  ally->client->ps.persistant[PERS_SCORE] = 7;
  ally->client->ps.ping = 5000;  // held at 999
  ally->client->ps.weapon = WPN_NONE + 3;
  BG_GiveUpgrade(UPG_LARMOUR, ally->client->ps.stats);
  BG_GiveUpgrade(UPG_HELMET, ally->client->ps.stats);
  BG_GiveUpgrade(UPG_JETPACK, ally->client->ps.stats);  // outranks both armours
  ally->client->pers.enterTime = level.levelTime;
  gentity_t *enemy = Player(2, TEAM_ALIENS, "A");
  enemy->client->ps.persistant[PERS_SCORE] = 1;
  enemy->client->ps.weapon = WPN_NONE + 2;
  gentity_t *joining = Player(3, TEAM_NONE, "J");
  joining->client->pers.connected = CON_CONNECTING;
  joining->client->ps.persistant[PERS_SCORE] = -1;
  // The scores were written straight into the player state, so the ranks must be worked out again
  // before the list can come out in score order.
  G_CalculateRanks();

  Run(viewer, "score");
  // Three leading words, then six per client: number, score, ping, minutes, weapon and upgrade.
  // Entries run from the highest score to the lowest, 7, 2, 1 and -1, and the client still
  // connecting gets a ping of -1.
  Words expected = {"scores", "0", "0", "1", "7", "999", "0", "3", std::to_string(UPG_JETPACK),
                    "0", "2", "45", "3", "0", "0",  // its own entry: no weapon or upgrade held
                    "2", "1", "0", "3", "0", "0",   // the other team's: hidden
                    "3", "-1", "-1", "3", "0", "0"};
  ASSERT_EQ(Replies(0).size(), 1u);
  EXPECT_EQ(Replies(0)[0], expected);

  // A spectator sees every team's equipment, but never a spectator's.
  gentity_t *spectator = Player(4, TEAM_NONE, "S");
  G_CalculateRanks();
  engine.serverCommands.clear();
  Run(spectator, "score");
  ASSERT_EQ(Replies(4).size(), 1u);
  Words seen = Replies(4)[0];
  // The weapon is the fifth word of an entry: 3 + 4 = 7 for the first entry and 3 + 2 * 6 + 4 = 19
  // for the third.
  EXPECT_EQ(seen[7], "3");   // the human's weapon
  EXPECT_EQ(seen[19], "2");  // the alien's weapon
}

TEST_F(ScoreTest, ScoreboardStopsBeforePassingItsLength) {
  for (int i = 0; i < MAX_CLIENTS; i++) {
    gentity_t *ent = Player(i, TEAM_ALIENS, "X");
    ent->client->ps.persistant[PERS_SCORE] = 1000000 + i;  // long entries
    ent->client->ps.ping = 999;
    // Puts the time played at 600000000 / 60000 = 10000 minutes or more, a five-digit field, while
    // the difference still fits an int.
    ent->client->pers.enterTime = -600000000;
  }
  G_CalculateRanks();
  Run(&g_entities[0], "score");
  std::vector<std::string> sent = engine.CommandsTo(0);
  ASSERT_EQ(sent.size(), 1u);
  // Takes off the three leading words; what is left must divide by six, or an entry was cut in the
  // middle.
  size_t fields = Split(sent[0]).size() - 3;
  EXPECT_EQ(fields % 6, 0u);
  EXPECT_LT(fields / 6, (size_t)MAX_CLIENTS);
  // The whole command must reach the client: a cut one would be dropped.
  EXPECT_LE(sent[0].size(), (size_t)MAX_SERVER_COMMAND_CHARS);
  // An entry here takes about 25 characters, so a gap of under 40 shows that the list did not stop
  // much too early.
  EXPECT_GT(sent[0].size(), (size_t)MAX_SERVER_COMMAND_CHARS - 40);
}

// ---- Map list ----

class ListMapsTest : public ScoreTest {
 protected:
  // 28 maps: m00..m24 and three arenas, plus names the list skips.
  ListMapsTest() {
    // The two-digit names make sorted order the same as number order, which the page checks rely
    // on.
    for (int i = 0; i < 25; i++) names.push_back(std::string("m") + (char)('0' + i / 10) + (char)('0' + i % 10));
    for (const char *n : {"arena1", "arena2", "big_arena"}) names.push_back(n);
    for (const std::string &n : names) engine.WriteFile("maps/" + n + ".bsp", "x");
    engine.WriteFile("maps/.bsp", "x");   // shorter than 5 characters
    engine.WriteFile("maps/m99.txt", "x");
    SetCvar("mapname", "m05");
    viewer = Player(0, TEAM_NONE, "V");
  }
  // The names of the print in reading order (rows, left to right).
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (const Words &w : Replies(0)) {
      if (w.size() != 2 || w[0] != "print") continue;
      // Colour codes stand apart from the names by a space, so they split off as cells of their
      // own and can be skipped by their first character.
      for (const std::string &cell : Split(w[1]))
        if (cell[0] != '^') out.push_back(cell);
    }
    return out;
  }
  std::vector<std::string> names;
  gentity_t *viewer;
};

TEST_F(ListMapsTest, PagesFillByColumnsAndTellTheirPlace) {
  Run(viewer, "listmaps");
  std::vector<std::string> shown = Shown();
  ASSERT_EQ(shown.size(), 27u);
  // Sorted: arena1 arena2 big_arena m00 ...; 9 rows, column by column.
  EXPECT_EQ(shown[0], "arena1");
  EXPECT_EQ(shown[1], "m06");   // the second column starts with the tenth name
  EXPECT_EQ(shown[2], "m15");
  EXPECT_EQ(shown[3], "arena2");
  EXPECT_NE(Printed(0).find("^3 m05                 ^7 m14"), std::string::npos);  // the current map
  // The second word is the count that picks singular or plural. Each piece of text is followed by
  // its own arguments; the last piece takes search text, separator and next page, so two empty
  // strings and 2 read as 'listmaps 2'.
  EXPECT_EQ(Plural(0), (Words{"print_tr_p", "28", "^3listmaps: ^7listing $1$ of $2$ maps", "27", "28",
                              ", page $1$ of $2$", "1", "2", ", use 'listmaps $1$$2$$3$' to see more", "", "",
                              "2", ".\n"}));

  struct Case {
    const char *line;
    // An empty list stands for the full first page of 27 names.
    std::vector<std::string> shown;
  } cases[] = {
      {"listmaps 2", {"m24"}},
      {"listmaps 3", {"m24"}},                          // past the end: the last page
      {"listmaps 99999999999999", {"m24"}},             // read without overflow
      {"listmaps 0", {}},                               // the first page
  };
  for (const Case &c : cases) {
    engine.serverCommands.clear();
    Run(viewer, c.line);
    if (c.shown.empty())
      EXPECT_EQ(Shown().size(), 27u) << c.line;
    else
      EXPECT_EQ(Shown(), c.shown) << c.line;
  }
  engine.serverCommands.clear();
  Run(viewer, "listmaps 2");
  // With 27 names to a page, the 28th is alone on page 2, and the last page gives no hint to see
  // more.
  EXPECT_EQ(Plural(0), (Words{"print_tr_p", "28", "^3listmaps: ^7listing $1$ of $2$ maps", "1", "28",
                              ", page $1$ of $2$", "2", "2", ".\n"}));
}

TEST_F(ListMapsTest, SearchesAreSubstringsWithTheirOwnLines) {
  Run(viewer, "listmaps arena 1");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"arena1", "arena2", "big_arena"}));
  EXPECT_EQ(Plural(0), (Words{"print_tr_p", "3", "^3listmaps: ^7found $1$ maps matching '$2$^7'", "3", "arena",
                              ".\n"}));
  engine.serverCommands.clear();
  Run(viewer, "listmaps big");
  EXPECT_EQ(Plural(0), (Words{"print_tr_p", "1", "^3listmaps: ^7found $1$ map matching '$2$^7'", "1", "big",
                              ".\n"}));
  engine.serverCommands.clear();
  Run(viewer, "listmaps ARENA");  // case matters
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(Plural(0)[3], "0");

  // Thirty more matches make 33, enough for a second page, so the hint must now repeat the search:
  // 'listmaps arena 2'.
  for (int i = 0; i < 30; i++) engine.WriteFile("maps/arena_x" + std::to_string(i) + ".bsp", "x");
  engine.serverCommands.clear();
  Run(viewer, "listmaps arena");
  Words line = Plural(0);
  ASSERT_GE(line.size(), 10u);
  // Skips the first five words: command, count, text and its two arguments.
  EXPECT_EQ(std::vector<std::string>(line.begin() + 5, line.end()),
            (std::vector<std::string>{", page $1$ of $2$", "1", "2", ", use 'listmaps $1$$2$$3$' to see more",
                                      "arena", " ", "2", ".\n"}));
}

// ---- Map log ----

TEST_F(ScoreTest, MapLogKeepsFiveResultsAndTheCurrentMap) {
  const char *maps[] = {"one", "two", "three", "four", "five", "six", "seven"};
  for (const char *map : maps) {
    level.levelTime = level.startTime + 125000;
    Enter(map);
    G_LogMapResult('t');
    G_LogMapResult('m');  // a second result in the same level is ignored
  }
  Enter("eight");
  // Newest first, with each finished entry as result;time;name. 125000 ms reads 2:05, and of seven
  // results the two oldest, two and one, are gone.
  EXPECT_EQ(MapLog(), "eight t;2:05;seven t;2:05;six t;2:05;five t;2:05;four t;2:05;three");

  // A restart without a result leaves a bare name behind, which the display skips.
  Enter("eight");
  engine.serverCommands.clear();
  Cmd_MapLog_f(nullptr);
  std::string text = Printed(SERVER_CONSOLE_CLIENT);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "  ^2eight                  -:-- ^7current map^7\n");
  EXPECT_NE(text.find("  ^7seven                  2:05 ^7tie^7\n"), std::string::npos);
  // The search starts at 10, past the name in the first line, so any hit would be the bare entry
  // shown a second time.
  EXPECT_EQ(text.find("eight", 10), std::string::npos);
}

TEST_F(ScoreTest, MapLogResultLettersAndTheirTexts) {
  // The letter turns into a capital only when the side that gave up is the one that lost: an alien
  // win after the humans surrender is stored as A, but after the aliens surrender it stays a. An
  // unknown letter is stored as given.
  struct Case {
    int surrender;
    char given;
    const char *entry, *text;
  } cases[] = {
      {TEAM_HUMANS, 'a', "A;0:09;here", "^1Alien win ^7/ Humans admitted defeat"},
      {TEAM_ALIENS, 'h', "H;0:09;here", "^5Human win ^7/ Aliens admitted defeat"},
      {TEAM_ALIENS, 'a', "a;0:09;here", "^1Alien win"},
      {0, 'r', "r;0:09;here", "^2restart vote"},
      {0, 'z', "z;0:09;here", "^1unknown"},
  };
  for (const Case &c : cases) {
    SetCvar("g_mapLog", "");
    Enter("here");
    level.surrenderTeam = c.surrender;
    // One millisecond short of ten seconds: the time is rounded down to 0:09.
    level.levelTime = level.startTime + 9999;
    G_LogMapResult(c.given);
    EXPECT_EQ(MapLog(), c.entry);
    engine.serverCommands.clear();
    Cmd_MapLog_f(nullptr);
    EXPECT_EQ(Printed(SERVER_CONSOLE_CLIENT), std::string("  ^2here                   0:09 ") + c.text + "^7\n")
        << c.given;
    level.surrenderTeam = 0;
  }
  // The heading goes out as print_tr, which Printed leaves out, so it is checked on its own here.
  std::vector<Words> told = Replies(SERVER_CONSOLE_CLIENT);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0], (Words{"print_tr", "^3maplog: ^7recent map results, newest first\n"}));
}

TEST_F(ScoreTest, MapLogDropsWholeOldestEntriesToFit) {
  std::string longName(60, 'n');
  for (char c : {'a', 'b', 'c', 'd', 'e'}) {
    // A different first letter tells the otherwise equal names apart.
    longName[0] = c;
    Enter(longName.c_str());
    level.levelTime++;
    G_LogMapResult('t');
  }
  std::string log = MapLog();
  EXPECT_LE(log.size(), 255u);
  // Every entry left is whole: a result, a time and a 60-character name.
  size_t start = 0;
  int entries = 0;
  while (start < log.size()) {
    size_t end = log.find(' ', start);
    if (end == std::string::npos) end = log.size();
    EXPECT_EQ(end - start, 7u + 60u) << log;
    start = end + 1;
    entries++;
  }
  // An entry takes 67 characters, so three with their two spaces make 203, and a fourth would
  // bring it to 271, over the 255 allowed.
  EXPECT_EQ(entries, 3);
  EXPECT_EQ(log[7], 'e');
}
