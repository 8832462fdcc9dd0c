#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "admin/g_admin.h"
#include "support/command_setup.h"

namespace {

class DispatchTest : public CommandTest {};

TEST_F(DispatchTest, WordsAreFoundInAnyCaseAndOthersGoToTheAdministration) {
  // Static because a lambda without captures can still reach it; it outlives the test body, so it
  // is emptied before use.
  static std::vector<std::string> offered;
  offered.clear();
  g_services.admin_runcommand = [](gentity_t *ent) {
    char word[64];
    trap_Argv(0, word, sizeof(word));
    offered.push_back(word);
    // Nonzero tells the dispatcher that the word was handled. So "kick" draws no reply below,
    // while "sa" returns 0 and ends in the unknown command message.
    return (int)!strcmp(word, "kick");
  };
  gentity_t *bob = Player(1, TEAM_HUMANS);

  Run(bob, "SAY hi");
  EXPECT_EQ(Replies(1), (std::vector<Words>{{"chat", "1", "0", "hi"}}));
  engine.serverCommands.clear();
  Run(bob, "sa hi");  // no prefix match
  Run(bob, "kick 3");
  EXPECT_EQ(offered, (std::vector<std::string>{"sa", "kick"}));
  EXPECT_EQ(Replies(1), (std::vector<Words>{{"print_tr", "Unknown command $1$\n", "sa"}}));

  // A client that is not fully connected is not heard at all.
  engine.serverCommands.clear();
  bob->client->pers.connected = CON_CONNECTING;
  Run(bob, "say hi");
  Run(bob, "sa");
  EXPECT_TRUE(engine.serverCommands.empty());
  EXPECT_EQ(offered.size(), 2u);
}

TEST_F(DispatchTest, FlagsAreTestedInOrderAndTheFirstFailureGivesItsMenu) {
  // Only WAITING and DEAD change the player below. PLAYING and SPECTATING just describe what the
  // team in the row already gives.
  enum { PLAYING, WAITING, DEAD, SPECTATING };
  struct Case {
    const char *line;
    int team, state;
    const char *cheats;
    const char *menu;  // null: no menu, the command runs
  } cases[] = {
      {"give all", TEAM_NONE, SPECTATING, "0", "8"},  // cheats before the team
      {"give all", TEAM_NONE, SPECTATING, "1", "10"},
      {"god", TEAM_NONE, SPECTATING, "0", "8"},
      {"god", TEAM_HUMANS, PLAYING, "1", nullptr},
      {"noclip", TEAM_NONE, SPECTATING, "0", nullptr},
      {"noclip", TEAM_HUMANS, PLAYING, "0", "9"},
      {"setviewpos 1 2 3", TEAM_ALIENS, PLAYING, "0", "9"},
      {"class builder", TEAM_NONE, SPECTATING, "0", "10"},
      {"follow 1", TEAM_HUMANS, PLAYING, "0", "11"},
      {"buy rifle", TEAM_ALIENS, PLAYING, "0", "13"},
      {"build eggpod", TEAM_ALIENS, WAITING, "0", "14"},
      {"kill", TEAM_HUMANS, DEAD, "0", "14"},
      {"damage 5", TEAM_HUMANS, WAITING, "1", "14"},
      {"notarget", TEAM_NONE, SPECTATING, "1", "10"},
  };
  for (const Case &c : cases) {
    SetCvar("sv_cheats", c.cheats);
    gentity_t *ent = Player(3, c.team);
    if (c.state == WAITING) ent->client->sess.spectatorState = SPECTATOR_LOCKED;
    // Health is kept both in the entity and in the player state, so a dead player needs both at 0.
    if (c.state == DEAD) ent->health = ent->client->ps.stats[STAT_HEALTH] = 0;
    engine.serverCommands.clear();
    Run(ent, c.line);
    std::vector<Words> replies = Replies(3);
    // A refusal must be the menu and nothing else. A command that runs may send other replies, so
    // there only the menu is ruled out.
    if (c.menu) {
      EXPECT_EQ(replies, (std::vector<Words>{{"servermenu", c.menu}})) << c.line;
    } else {
      for (const Words &w : replies) EXPECT_NE(w[0], "servermenu") << c.line;
    }
  }
}

TEST_F(DispatchTest, IntermissionAndPauseLeaveOnlyTheirRows) {
  // With cheats on, the cheat check cannot be what stops "god" or "give"; only the intermission or
  // the pause can.
  SetCvar("sv_cheats", "1");
  for (int phase = 0; phase < 2; phase++) {
    // The first pass is an intermission without a pause, the second a pause without an
    // intermission, so each is shown to block by itself.
    level.intermissionTime = phase == 0 ? 5000 : 0;
    level.pausedTime = phase == 1 ? 300 : 0;
    gentity_t *ent = Player(2, TEAM_HUMANS);
    for (int i = 0; i < numClientCommands; i++) {
      const clientCmdRow_t *row = &clientCommands[i];
      if (row->flags & CMDF_INTERMISSION) continue;
      engine.serverCommands.clear();
      Run(ent, std::string(row->name) + " 1");
      EXPECT_TRUE(engine.serverCommands.empty()) << row->name;
    }
    // Some commands could act without sending a message, so the player's health and flags are
    // checked for changes too.
    EXPECT_EQ(ent->health, 100);
    EXPECT_EQ(ent->flags, 0);
    engine.serverCommands.clear();
    Run(ent, "say still here");
    EXPECT_EQ(Replies(2), (std::vector<Words>{{"chat", "2", "0", "still here"}}));
  }
}

TEST_F(DispatchTest, MutedPlayersAreSilentAndFloodsAreRefused) {
  gentity_t *bob = Player(1, TEAM_NONE);
  // The client keeps a pointer to this local entry, so changing entry.muted later in the test
  // takes effect at once.
  namelogEntry_t entry = {};
  entry.muted = 1;
  bob->client->pers.namelog = &entry;
  Run(bob, "say hi");
  Run(bob, "m 1 hi");
  EXPECT_TRUE(engine.serverCommands.empty());
  // Refused chat from a muted player adds no demerits, so the flood count below starts from zero.
  EXPECT_EQ(bob->client->pers.floodDemerits, 0);
  EXPECT_EQ(bob->client->pers.floodTime, 0);
  EXPECT_EQ(Log(), "");

  // Back to back at 2000 demerits each over a 5000 limit: the fourth must wait.
  entry.muted = 0;
  for (int i = 0; i < 4; i++) Run(bob, "say x");
  std::vector<Words> replies = Replies(1);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[2], (Words{"chat", "1", "0", "x"}));
  EXPECT_EQ(replies[3], (Words{"print_tr", "You are flooding: please wait $1$s before trying again\n", "1"}));
  // 6000 is 1000 over the limit, which agrees with the wait of 1 second. Four lines at 2000 would
  // make 8000, so one of the four added nothing.
  EXPECT_EQ(bob->client->pers.floodDemerits, 6000);
}

TEST_F(DispatchTest, TheCommandListNamesEveryCommandInPieces) {
  // The stub's message marks the moment the administration is asked for its commands: it must come
  // after the game's own list.
  g_services.admin_sendallowedcmds = [](gentity_t *ent) { trap_SendServerCommand(0, "cmds admin"); };
  // A new row in the table changes this count and the size expected of the set below.
  ASSERT_EQ(numClientCommands, 45);
  // Each name must sort strictly after the one before it, which also rules out duplicates.
  for (int i = 1; i < numClientCommands; i++)
    EXPECT_LT(Zu_stricmp(clientCommands[i - 1].name, clientCommands[i].name), 0) << clientCommands[i].name;

  G_ListCommands(Player(0, TEAM_NONE));
  std::vector<std::string> sent = engine.CommandsTo(0);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "cmds admin");
  std::set<std::string> listed;
  // The last message is the administration's, so the loop stops one short of it.
  for (size_t i = 0; i + 1 < sent.size(); i++) {
    EXPECT_LT(sent[i].size(), 1023u);
    Words words = Split(sent[i]);
    EXPECT_EQ(words[0], "cmds");
    listed.insert(words.begin() + 1, words.end());
  }
  // The set drops repeats, so 45 entries together with the lookup of all 45 names prove that the
  // list is the table, with nothing extra.
  EXPECT_EQ(listed.size(), 45u);
  for (int i = 0; i < numClientCommands; i++) EXPECT_TRUE(listed.count(clientCommands[i].name));
}

TEST_F(DispatchTest, ThePublicKeyAnswerWorksInIntermissionAndFailsSilently) {
  adminRecord_t boss = {};
  Zu_strncpyz(boss.pubkey, "0a", sizeof(boss.pubkey));
  // msg is the text the client has to send back; the counter set below marks the challenge as
  // ready to be answered.
  Zu_strncpyz(boss.msg, "c1", sizeof(boss.msg));
  boss.counter = ADMIN_CHALLENGE_READY;
  gentity_t *ent = Player(4, TEAM_NONE, "Boss");
  ent->client->pers.admin = &boss;
  g_services.admin_sendallowedcmds = [](gentity_t *) {};
  level.intermissionTime = 5000;
  // A wrong answer, no answer, and the right answer followed by one argument too many.
  for (const char *wrong : {"pubkey_identify c2", "pubkey_identify", "pubkey_identify c1 c1"}) {
    Run(ent, wrong);
    EXPECT_FALSE(ent->client->pers.pubkey_authenticated) << wrong;
  }
  EXPECT_TRUE(engine.serverCommands.empty());
  Run(ent, "pubkey_identify c1");
  EXPECT_TRUE(ent->client->pers.pubkey_authenticated);
  EXPECT_EQ(Replies(4), (std::vector<Words>{{"cp", "^2Pubkey authenticated"}}));
}

// ---- Shared routines ----

class SharedRoutineTest : public CommandTest {};

TEST_F(SharedRoutineTest, JoinedArgumentsStopBeforeTheyPass1022Characters) {
  std::string a(1000, 'a');
  // 1000 + 1 for the space + 21 makes 1022, which fits. With 22 it would be 1023, so the text ends
  // after the space, and the short "c" behind it is not tried.
  engine.SetCommand("x " + a + " " + std::string(21, 'b'));
  EXPECT_EQ(G_ConcatArgs(1), a + " " + std::string(21, 'b'));
  engine.SetCommand("x " + a + " " + std::string(22, 'b') + " c");
  EXPECT_EQ(G_ConcatArgs(1), a + " ");  // the argument that does not fit ends the text
  // A quoted argument counts as one and loses its quotes. A start past the last argument gives an
  // empty text.
  engine.SetCommand("x one \"two three\"");
  EXPECT_STREQ(G_ConcatArgs(1), "one two three");
  EXPECT_STREQ(G_ConcatArgs(5), "");
}

TEST_F(SharedRoutineTest, NamesCompareByTheirLettersAndDigits) {
  // Colour codes, punctuation and spaces go and letters become lower case, accented ones too. In
  // "^*B^^o2" the o goes with the caret before it, leaving "b2". A name of colour codes alone
  // becomes empty.
  struct Case {
    const char *in, *out;
  } cases[] = {{"^1b-o b", "bob"}, {"^*B^^o2", "b2"}, {"\xc3\x89mile!", "\xc3\xa9mile"}, {"^1^2", ""}};
  for (const Case &c : cases) {
    char out[MAX_NETNAME];
    G_NormalizeName(c.in, out, sizeof(out));
    EXPECT_STREQ(out, c.out) << c.in;
  }
  // Three bytes hold the two bytes of the accented letter and the terminator.
  char small[3];
  G_NormalizeName("\xc3\x89mile", small, sizeof(small));  // whole characters only
  EXPECT_STREQ(small, "\xc3\xa9");
}

TEST_F(SharedRoutineTest, ColourStrippingIsSwitchedByBytes14And15) {
  char out[64];
  // Byte 14 turns stripping off and byte 15 turns it on again; neither is copied. So ^1 and ^3 go,
  // while ^2 between the two bytes stays.
  G_StripColorCodes("^1a\x0e^2b\x0f^3c", out, sizeof(out));
  EXPECT_STREQ(out, "a^2bc");
}

TEST_F(SharedRoutineTest, PlayersAreFoundByExactNameUniquePartOrSlot) {
  Player(0, TEAM_NONE, "bobby");
  Player(1, TEAM_HUMANS, "^1Bob");
  Player(2, TEAM_ALIENS, "ann");
  Player(5, TEAM_NONE, "carl")->client->pers.connected = CON_CONNECTING;
  struct Case {
    const char *text;
    int found;
    const char *err;
  } cases[] = {
      {"bob", 1, ""},  // exact beats the partial match bobby
      {"bobb", 0, ""},
      {"AN", 2, ""},
      {"5", 5, ""},    // connecting counts
      {"0001", 1, ""},
      {"3", -1, "no player connected in that slot #\n"},
      {"64", -1, "no player connected in that slot #\n"},
      {"12345678901234567890", -1, "no player connected in that slot #\n"},
      {"", -1, "no player name or slot # provided\n"},
      {"^1-", -1, "no player name provided\n"},
      {"zed", -1, "no connected player by that name or slot #\n"},
      {"b", -1,
       "more than one player name matches. be more specific or use the slot #:\n"
       "0  \xe2\x80\x94 bobby^7\n1  \xe2\x80\x94 ^1Bob^7\n"},
  };
  for (const Case &c : cases) {
    char err[256] = "";
    EXPECT_EQ(G_ClientNumberFromString(c.text, err, sizeof(err)), c.found) << c.text;
    if (c.found < 0) EXPECT_STREQ(err, c.err) << c.text;
    // Callers may pass no buffer for the message; the result must be the same.
    EXPECT_EQ(G_ClientNumberFromString(c.text, nullptr, 0), c.found) << c.text;
  }

  struct ListCase {
    const char *text;
    // Here several matches are an answer, not an error: "a" gives ann and the still connecting
    // carl. Digits name a slot, and an empty slot gives nothing.
    std::vector<int> found;
  } lists[] = {{"b", {0, 1}}, {"a", {2, 5}}, {"2", {2}}, {"3", {}}, {"99999999999999999999", {}}, {"", {}}};
  for (const ListCase &c : lists) {
    int list[MAX_CLIENTS];
    int count = G_ClientNumbersFromString(c.text, list, MAX_CLIENTS);
    EXPECT_EQ(std::vector<int>(list, list + count), c.found) << c.text;
  }
  int one[1];
  // The count stops at the list's capacity, so two matches fill a list of one, and a capacity of 0
  // takes none.
  EXPECT_EQ(G_ClientNumbersFromString("b", one, 1), 1);
  EXPECT_EQ(G_ClientNumbersFromString("b", one, 0), 0);

  // The reply lists only the fully connected matches, as far as the buffer goes.
  const int several[] = {0, 5, 2};
  char err[256];
  const char *header = "more than one player name matches. be more specific or use the slot #: ";
  // The return value is the header's length alone; the player lines added after it are not
  // counted.
  EXPECT_EQ(G_MatchOnePlayer(several, 3, err, sizeof(err)), (int)strlen(header));
  EXPECT_EQ(std::string(err), std::string(header) + " 0 \xe2\x80\x94 bobby^7\n 2 \xe2\x80\x94 ann^7\n");
  char small[90];
  G_MatchOnePlayer(several, 3, small, sizeof(small));
  EXPECT_EQ(std::string(small), std::string(header) + " 0 \xe2\x80\x94 bobby^7\n");
  // A single match gives 0 and empties the message left by the call before; no match gives -1 with
  // its own text.
  EXPECT_EQ(G_MatchOnePlayer(several, 1, err, sizeof(err)), 0);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(G_MatchOnePlayer(several, 0, err, sizeof(err)), -1);
  EXPECT_STREQ(err, "no connected player by that name or slot #");
}

}  // namespace
