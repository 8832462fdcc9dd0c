/*
 * Drives votes through client commands and checks what comes out: replies, configstrings, the log,
 * the vote fields in level and the commands queued for the engine. A vote lives in a slot, 0 for a
 * global vote and the team's number for a team vote. A call fills the slot, later votes change its
 * counts, and EndVote decides it, either at once or when its time is up. A passed vote leaves a
 * command waiting, which a later EndVote or the next call in that slot queues. The tests often
 * write counts and times straight into level, so that one rule can be tried without staging a
 * whole match.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/command_setup.h"
#include "admin/g_admin.h"

// Alice (0) and Bob (1) are humans, Carl (2) an alien; each has its name-log entry
// (id 64 + slot) and an address.
class VoteTest : public CommandTest {
 protected:
  VoteTest() {
    // The tests send many commands at the same level time, so the minimum time between commands is
    // set to 0.
    SetCvar("g_floodMinTime", "0");
    SetCvar("mapname", "plain");
    engine.WriteFile("maps/plain.bsp", "x");
    engine.WriteFile("maps/other.bsp", "x");
    engine.WriteFile("maps/my map.bsp", "x");
    alice = Voter(0, TEAM_HUMANS, "Alice");
    bob = Voter(1, TEAM_HUMANS, "^1Bob");
    carl = Voter(2, TEAM_ALIENS, "Carl");
    G_CalculateRanks();
  }

  // The client points into the fixture's own logs array, so the entry lives as long as the test
  // and can be changed through logs[n]. It is reset first, which starts the voter with no called
  // votes, not muted and allowed to build.
  gentity_t *Voter(int n, int team, const char *name) {
    gentity_t *ent = Player(n, team, name);
    logs[n] = namelogEntry_t{};
    logs[n].id = ADMIN_NUMBER_BASE + n;
    logs[n].slot = n;
    ent->client->pers.namelog = &logs[n];
    G_ParseAddressMask(va("10.0.0.%d", n + 1), &ent->client->pers.ip);
    return ent;
  }

  void Call(gentity_t *ent, const std::string &line) {
    // Old output is dropped, so Replies and Last see only what this call sent. Queued commands are
    // kept; a test that needs an empty queue clears it itself.
    engine.serverCommands.clear();
    Run(ent, line);
  }
  // The last server command the client got, tokenised.
  Words Last(int client) const {
    std::vector<Words> replies = Replies(client);
    // Without a reply this gives an empty list, so a comparison fails cleanly where back() on an
    // empty vector would be undefined.
    return replies.empty() ? Words{} : replies.back();
  }
  std::string Configstring(int index) const { return engine.configstrings[index]; }
  // The command texts handed to the engine, in order, with the newline that ends each of them.
  std::vector<std::string> Queued() const {
    std::vector<std::string> out;
    for (const FakeEngine::CommandText &t : engine.commandText) out.push_back(t.text);
    return out;
  }

  gentity_t *alice, *bob, *carl;
  namelogEntry_t logs[MAX_CLIENTS];
};

// ---- Calling a vote ----

TEST_F(VoteTest, UnknownVotesListTheRowsOfTheirSlot) {
  // admitdefeat exists only as a team vote, so as a global vote it is unknown and the reply lists
  // the global rows.
  Call(alice, "callvote admitdefeat");
  ASSERT_EQ(Replies(0).size(), 3u);
  EXPECT_EQ(Replies(0)[0], (Words{"print_tr", "Invalid vote string\n"}));
  EXPECT_EQ(Replies(0)[1], (Words{"print_tr", "Valid vote commands are: "}));
  // Polls are off by their percentage of 0.
  EXPECT_EQ(Replies(0)[2], (Words{"print", "kick, spectate, mute, unmute, sudden_death, extend, draw, map_restart, "
                                           "map, layout, nextmap\n"}));
  EXPECT_EQ(level.voteTime[0], 0);

  // A percentage above 0 turns polls on, and poll now ends the list. The reverse of the case
  // above: map is a global row and unknown to a team.
  SetCvar("g_pollVotesPercent", "50");
  Call(alice, "callteamvote map");
  ASSERT_EQ(Replies(0).size(), 3u);
  EXPECT_EQ(Replies(0)[1], (Words{"print_tr", "Valid team-vote commands are: "}));
  EXPECT_EQ(Replies(0)[2], (Words{"print", "kick, spectate, denybuild, allowbuild, admitdefeat, poll\n"}));

  // Vote names are matched without regard to case.
  Call(alice, "callteamvote ADMITDEFEAT");
  EXPECT_EQ(level.voteTime[TEAM_HUMANS], level.levelTime);
  EXPECT_EQ(Replies(1)[0], (Words{"print_tr", "$1$^7 called a team vote: $2t$\n", "Alice", "Admit Defeat"}));
}

// A call's set-up, the caller's line, and the caller's last reply (empty: the
// vote was called).
class VoteCallTest;
// The set-up takes a pointer to the fixture, and the fixture takes this struct as its parameter,
// so the class has to be declared before it.
struct CallCase {
  const char *what;
  std::function<void(VoteCallTest *)> setup;
  std::string line;
  Words reply;
  Words warning = {};  // what a call that goes on tells its caller
};

// GoogleTest finds this by its argument type and prints the case's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const CallCase &c, std::ostream *os) { *os << c.what; }

// The set-ups are free lambdas outside the class and cannot reach the protected members, so public
// wrappers pass them on. Log(int) hides the Log() that returns the log text, so that one is not
// available under its plain name here.
class VoteCallTest : public VoteTest, public ::testing::WithParamInterface<CallCase> {
 public:
  void Flag(int n, const char *flag) { Grant(n, flag); }
  void Cvar(const char *name, const char *value) { SetCvar(name, value); }
  // The time is counted from the start of the match, not from the current level time.
  void Minutes(int m) { level.levelTime = level.startTime + m * 60000; }
  namelogEntry_t &Log(int n) { return logs[n]; }
  gclient_t *Bob() { return bob->client; }
};

// Also moves the clock: with the default of 0 minutes the level time goes back to the match's
// start.
static std::function<void(VoteCallTest *)> WithCvar(const char *name, const char *value, int minutes = 0) {
  return [=](VoteCallTest *t) {
    t->Cvar(name, value);
    t->Minutes(minutes);
  };
}

// Sets the time limit and the minutes played together, as extend votes depend on the difference
// between them.
static std::function<void(VoteCallTest *)> AtMinutes(int limit, int minutes) {
  return [=](VoteCallTest *t) {
    level.timeLimit = limit;
    t->Minutes(minutes);
  };
}

// Limits are tried on both sides. With g_mapVotesBefore at 5, a map vote passes at minute 4 and is
// refused at 5, and 0 turns the rule off. With g_drawVotesAfter at 10, a draw is refused at 9 and
// allowed at 10. With a time limit of 30, extend is refused at minute 24, when 6 remain, and
// allowed at 25, when 5 remain. A sudden death time of 180000 brings a warning and 180001 none,
// and both calls go on.
static const CallCase kCallCases[] = {
    {"not allowed", WithCvar("g_allowVote", "0"), "callvote map_restart",
     {"print_tr", "$1$: voting not allowed here\n", "callvote"}},
    {"in progress", [](VoteCallTest *) { level.voteTime[0] = 5000; }, "callvote map_restart",
     {"print_tr", "$1$: a vote is already in progress\n", "callvote"}},
    {"the limit", [](VoteCallTest *t) { t->Log(0).voteCount = 5; }, "callvote map_restart",
     {"print_tr", "$1$: you have already called the maximum number of votes ($2$)\n", "callvote", "5"}},
    {"past the limit with NOVOTELIMIT",
     [](VoteCallTest *t) {
       // Five calls are the limit, as the row above shows, so only the flag can let this one
       // through.
       t->Log(0).voteCount = 5;
       t->Flag(0, "NOVOTELIMIT");
     },
     "callvote map_restart", {}},
    {"no limit at 0",
     [](VoteCallTest *t) {
       // A limit of 0 means no limit, not that no votes are allowed, so even 50 earlier calls do
       // not matter.
       t->Log(0).voteCount = 50;
       t->Cvar("g_voteLimit", "0");
     },
     "callvote map_restart", {}},
    {"disabled", WithCvar("g_kickVotesPercent", "0"), "callvote kick 1 rude",
     {"print_tr", "'$1$' votes have been disabled\n", "kick"}},
    {"disabled below 0", WithCvar("g_mapVotesPercent", "-5"), "callvote map_restart",
     {"print_tr", "'$1$' votes have been disabled\n", "map_restart"}},
    {"map once N minutes passed", WithCvar("g_mapVotesBefore", "5", 5), "callvote map other",
     {"print_tr", "'$1$' votes are not allowed once $2$ minutes have passed\n", "map", "5"}},
    {"map before N minutes", WithCvar("g_mapVotesBefore", "5", 4), "callvote map other", {}},
    {"map with no minutes set", WithCvar("g_mapVotesBefore", "0", 60), "callvote map other", {}},
    {"draw before N minutes", WithCvar("g_drawVotesAfter", "10", 9), "callvote draw tired",
     {"print_tr", "'$1$' votes are not allowed until $2$ minutes have passed\n", "draw", "10"}},
    {"draw after N minutes", WithCvar("g_drawVotesAfter", "10", 10), "callvote draw tired", {}},
    {"extend without a time limit", AtMinutes(0, 25), "callvote extend",
     {"print_tr", "'$1$' votes are only allowed with less than $2$ minutes remaining\n", "extend", "5"}},
    {"extend too early", AtMinutes(30, 24), "callvote extend",
     {"print_tr", "'$1$' votes are only allowed with less than $2$ minutes remaining\n", "extend", "5"}},
    {"extend near the limit", AtMinutes(30, 25), "callvote extend", {}},
    {"extend count reached",
     [](VoteCallTest *t) {
       // AtMinutes returns a set-up, which is run here at once. It puts the clock where extend is
       // allowed, so that only the count can refuse the call.
       AtMinutes(30, 25)(t);
       level.extendVoteCount = 2;
     },
     "callvote extend", {"print_tr", "callvote: Maximum number of $1$ extend votes has been reached\n", "2"}},
    {"sudden death begun", [](VoteCallTest *) { level.levelTime = level.startTime + (level.suddenDeathBeginTime = 60000); },
     "callvote sudden_death",
     {"print_tr", "Sudden Death has already begun\n"}},
    {"sudden death imminent", [](VoteCallTest *) { level.suddenDeathBeginTime = 180000; }, "callvote sudden_death",
     {}, {"print_tr", "Sudden Death is imminent — this vote may have no effect\n"}},
    {"sudden death later", [](VoteCallTest *) { level.suddenDeathBeginTime = 180001; }, "callvote sudden_death",
     {}},
    {"kick without a reason", nullptr, "callvote kick 1", {"print_tr", "$1$: You must provide a reason\n", "callvote"}},
    {"kick without a reason by the unaccountable", [](VoteCallTest *t) { t->Flag(0, "UNACCOUNTABLE"); },
     "callvote kick 1", {}},
    {"draw without a reason", nullptr, "callvote draw", {"print_tr", "$1$: You must provide a reason\n", "callvote"}},
    {"draw without a reason when none is required", WithCvar("g_drawVoteReasonRequired", "1"), "callvote draw", {}},
    {"no target", nullptr, "callvote mute", {"print_tr", "$1$: no target\n", "callvote"}},
    {"unknown target", nullptr, "callvote mute nobody x",
     {"print_tr", "$1$: $2t$\n", "callvote", "no connected player by that name or slot #\n"}},
    {"immune admin", [](VoteCallTest *t) { t->Flag(1, "IMMUNITY"); }, "callvote kick bob rude",
     {"print_tr", "$1$: admin is immune\n", "callvote"}},
    {"immune admin on a row without immunity", [](VoteCallTest *t) {
       // Bob has to be muted as well, or the call would be refused because there is nothing to
       // undo and would say nothing about immunity.
       t->Flag(1, "IMMUNITY");
       t->Log(1).muted = 1;
     },
     "callvote unmute bob", {}},
    {"immune host", [](VoteCallTest *t) { t->Bob()->pers.localClient = true; }, "callvote kick bob rude",
     {"print_tr", "$1$: admin is immune\n", "callvote"}},
    {"team target of the other team", nullptr, "callteamvote kick carl rude",
     {"print_tr", "$1$: player is not on your team\n", "callteamvote"}},
    {"already muted", [](VoteCallTest *t) { t->Log(1).muted = 1; }, "callvote mute 1 spam",
     {"print_tr", "$1$: player is already muted\n", "callvote"}},
    {"not muted", nullptr, "callvote unmute 1", {"print_tr", "$1$: player is not currently muted\n", "callvote"}},
    {"already denied", [](VoteCallTest *t) { t->Log(1).denyBuild = 1; }, "callteamvote denybuild 1 feeding",
     {"print_tr", "$1$: player already lost building rights\n", "callteamvote"}},
    {"not denied", nullptr, "callteamvote allowbuild 1",
     {"print_tr", "$1$: player already has building rights\n", "callteamvote"}},
    {"missing map", nullptr, "callvote map nowhere",
     {"print_tr", "$1$: 'maps/$2$.bsp' could not be found on the server\n", "callvote", "nowhere"}},
    {"missing layout", nullptr, "callvote layout castle",
     {"print_tr", "callvote: layout '$1$' could not be found on the server\n", "castle"}},
    {"next map already set", WithCvar("g_nextMap", "other"), "callvote nextmap plain",
     {"print_tr", "$1$: the next map is already set to '$2$'\n", "callvote", "other"}},
    {"missing next map", WithCvar("g_nextMap", "gone"), "callvote nextmap nowhere",
     {"print_tr", "$1$: 'maps/$2$.bsp' could not be found on the server\n", "callvote", "nowhere"}},
};

// Runs one row of the table. A refused call must leave the slot's time and configstring alone; an
// accepted one sets both to the level time.
TEST_P(VoteCallTest, RefusesOrCalls) {
  const CallCase &c = GetParam();
  // Rows without a set-up hold an empty function, and calling that would throw.
  if (c.setup) c.setup(this);
  // rfind with position 0 can only match at the start, so this is a prefix test. Alice is human,
  // so her team votes land in the humans' slot.
  int slot = c.line.rfind("callteamvote", 0) == 0 ? TEAM_HUMANS : 0;
  // Compared with the old value and not with 0, as the row with a vote in progress starts at 5000.
  int before = level.voteTime[slot];
  Call(alice, c.line);
  if (c.reply.empty()) {
    EXPECT_EQ(level.voteTime[slot], level.levelTime) << ::testing::PrintToString(Replies(0));
    EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_TIME + slot), std::to_string(level.levelTime));
    // A global call tells its caller nothing of its own but a warning.
    if (slot == 0) EXPECT_EQ(Replies(0), c.warning.empty() ? std::vector<Words>{} : std::vector<Words>{c.warning});
  } else {
    // Only the last reply is compared, so lines sent before it do not fail the case.
    EXPECT_EQ(Last(0), c.reply);
    EXPECT_EQ(level.voteTime[slot], before);
    EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_TIME + slot), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VoteCallTest, ::testing::ValuesIn(kCallCases),
                         [](const ::testing::TestParamInfo<CallCase> &info) {
                           // GoogleTest refuses test names with spaces or punctuation, so only
                           // letters and digits stay: "map before N minutes" becomes
                           // mapbeforeNminutes. What remains must still be different for each row.
                           // The cast is needed because isalnum is undefined for negative values.
                           std::string name;
                           for (const char *p = info.param.what; *p; p++)
                             if (isalnum((unsigned char)*p)) name += *p;
                           return name;
                         });

TEST_F(VoteTest, AnImmuneTargetIsReportedToTheAdmins) {
  Grant(1, "IMMUNITY");
  // Carl is on the other team but may read admin chat, so he gets the notice while Alice gets the
  // plain refusal. Colour codes are removed from the reason and kept in Bob's name.
  Grant(2, "ADMINCHAT");
  Call(alice, "callvote kick bob ^2being ^3rude");
  EXPECT_EQ(Last(0), (Words{"print_tr", "$1$: admin is immune\n", "callvote"}));
  EXPECT_EQ(Last(2), (Words{"chat", "-1", std::to_string(SAY_ADMINS),
                            "^7Alice^3 attempted callvote kick on immune admin ^7^1Bob ^3for: being rude"}));
  Call(alice, "callvote spectate bob");
  EXPECT_EQ(Last(2).back(), "^7Alice^3 attempted callvote spectate on immune admin ^7^1Bob ^3for: no reason");
}

// Every row's command and display text: Bob is slot 1 at 10.0.0.2 with name-log id 65.
TEST_F(VoteTest, EachRowBuildsItsVoteAndDisplayStrings) {
  SetCvar("g_pollVotesPercent", "50");
  // One caller works through more rows than the usual limit allows, so the limit is lifted; polls
  // need a percentage above 0 to be called at all.
  SetCvar("g_voteLimit", "0");
  engine.WriteFile("layouts/plain/castle.dat", "x");
  struct Row {
    std::function<void()> setup;
    std::string line;
    std::string vote, display;
  };
  // Kick commands carry the target's address, spectate the slot number 1, and mute and denybuild
  // the name-log id 65. A reason with a space is quoted in the command, while a single word is
  // not; the display text never shows colour codes. A sudden death delay that is not a number
  // falls back to 180 seconds. A poll has display text but an empty command. Set-ups are not
  // undone between rows, so Bob stays muted after the unmute row.
  const Row rows[] = {
      {nullptr, "callvote kick 1 ^1being rude", "ban 10.0.0.2 1s2m Alice ^7called vote kick (\"being rude\"^7)",
       "Kick player 'Bob' for 'being rude'"},
      {nullptr, "callteamvote kick bob afk", "ban 10.0.0.2 1s2m Alice ^7called vote kick (afk^7)",
       "Kick player 'Bob' for 'afk'"},
      {nullptr, "callvote spectate 1 afk", "speclock 1 1s2m", "Move player 'Bob' to spectators for 'afk'"},
      {nullptr, "callvote mute 1 spam", "mute 65", "Mute player 'Bob' for 'spam'"},
      {[this] { logs[1].muted = 1; }, "callvote unmute 1 ignored", "unmute 65", "Unmute player 'Bob'"},
      {nullptr, "callteamvote denybuild 1 feeding", "denybuild 65", "Take away building rights from 'Bob' for 'feeding'"},
      {[this] { logs[1].denyBuild = 1; }, "callteamvote allowbuild 1", "allowbuild 65", "Allow 'Bob' to build"},
      {nullptr, "callvote sudden_death 30", "suddendeath 30", "Begin sudden death in 30 seconds"},
      {nullptr, "callvote sudden_death soon", "suddendeath 180", "Begin sudden death in 180 seconds"},
      {[] {
         // With a limit of 20 minutes and 15 played, 5 remain, which is just enough for extend.
         // The new limit is 20 + 10 = 30.
         level.timeLimit = 20;
         level.levelTime = level.startTime + 15 * 60000;
       },
       "callvote extend", "gametimelimit 30", "Extend the timelimit by 10 minutes"},
      {nullptr, "callteamvote admitdefeat", "admitdefeat 2", "Admit Defeat"},
      {nullptr, "callvote draw \"we are even\"", "evacuation", "End match in a draw for 'we are even'"},
      {nullptr, "callvote map_restart", "map_restart", "Restart current map"},
      {nullptr, "callvote map other", "map other", "Change to map 'other'"},
      {nullptr, "callvote map \"my map\" castle", "map \"my map\" castle", "Change to map 'my map' layout 'castle'"},
      {nullptr, "callvote layout castle", "restart castle", "Change to map layout 'castle'"},
      {nullptr, "callvote layout *builtin*", "restart *builtin*", "Change to map layout '*builtin*'"},
      {nullptr, "callvote nextmap \"my map\"", "set g_nextMap \"my map\"; set g_nextMapLayouts \"\"",
       "Set the next map to 'my map'"},
      {nullptr, "callvote nextmap other castle", "set g_nextMap other; set g_nextMapLayouts castle",
       "Set the next map to 'other' layout 'castle'"},
      {nullptr, "callteamvote poll \"more ^1turrets?\"", "", "(poll) more turrets?"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.line);
    // No vote is ever decided here, so the slots are emptied by hand; otherwise the second global
    // row would be refused as already in progress.
    memset(level.voteTime, 0, sizeof(level.voteTime));
    if (row.setup) row.setup();
    Call(alice, row.line);
    int slot = row.line.rfind("callteamvote", 0) == 0 ? TEAM_HUMANS : 0;
    ASSERT_EQ(level.voteTime[slot], level.levelTime) << ::testing::PrintToString(Replies(0));
    EXPECT_EQ(level.voteString[slot], row.vote);
    EXPECT_EQ(level.voteDisplayString[slot], row.display);
    EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_STRING + slot), row.display);
  }
  // The one extend row has been counted although its vote never passed: calling is what counts.
  EXPECT_EQ(level.extendVoteCount, 1);
}

TEST_F(VoteTest, ACallIsLoggedAnnouncedAndCountedAsTheCallersYes) {
  Call(alice, "callvote map_restart");
  EXPECT_NE(Log().find("CallVote: 0 \"Alice\": map_restart\n"), std::string::npos) << Log();
  // Client -1 stands for everybody: a global vote is announced once to all and not to each player.
  EXPECT_EQ(Replies(-1), (std::vector<Words>{{"print_tr", "$1$^7 called a vote: $2$\n", "Alice", "Restart current map"}}));
  EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_TIME), "10000");
  EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_STRING), "Restart current map");
  // The caller's yes is counted as part of the call, so a new vote starts at 1.
  EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_YES), "1");
  EXPECT_EQ(level.voteYes[0], 1);
  EXPECT_EQ(logs[0].voteCount, 1);

  // A team vote goes to the team, to spectators reading every team's chat, and as
  // an admin notice to the other admins.
  gentity_t *spectator = Voter(3, TEAM_NONE, "Sam");
  Grant(3, "SPECALLCHAT");
  Grant(2, "ADMINCHAT");
  Call(bob, "callteamvote admitdefeat");
  EXPECT_NE(Log().find("CallTeamVote: 1 \"Bob\": admitdefeat 2\n"), std::string::npos) << Log();
  Words announcement = {"print_tr", "$1$^7 called a team vote: $2t$\n", "^1Bob", "Admit Defeat"};
  // Alice and Bob get the line as team members and Sam through his flag. Carl, an alien, gets the
  // admin wording instead. The caller's configstring drops the colour code that the announcement
  // keeps.
  EXPECT_EQ(Last(0), announcement);
  EXPECT_EQ(Last(1), announcement);
  EXPECT_EQ(Last(3), announcement);
  EXPECT_EQ(Last(2), (Words{"chat", "-1", std::to_string(SAY_ADMINS), "^3^1Bob^3 called a team vote (humans): Admit Defeat"}));
  EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_CALLER + TEAM_HUMANS), "Bob");
  EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_YES + TEAM_HUMANS), "1");
  (void)spectator;
}

// ---- Deciding a vote ----

TEST_F(VoteTest, VotesAreCastOnceAndOnlyALowerCaseYIsYes) {
  Call(alice, "vote y");
  EXPECT_EQ(Last(0), (Words{"print_tr", "$1$: no vote in progress\n", "vote"}));
  Call(alice, "callvote map_restart");
  Call(bob, "vote Yes");
  EXPECT_EQ(Last(1), (Words{"print_tr", "$1$: vote cast\n", "vote"}));
  Call(bob, "vote y");
  EXPECT_EQ(Last(1), (Words{"print_tr", "$1$: vote already cast\n", "vote"}));
  Call(carl, "vote yes");
  // The two yes votes are Alice's own, given by calling, and Carl's "yes". Bob's "Yes" starts with
  // a capital letter and is the one no; his second try changes nothing.
  EXPECT_EQ(level.voteYes[0], 2);
  EXPECT_EQ(level.voteNo[0], 1);
  EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_YES), "2");
  EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_NO), "1");
  Call(carl, "teamvote y");  // the aliens' slot holds no vote
  EXPECT_EQ(Last(2), (Words{"print_tr", "$1$: no vote in progress\n", "teamvote"}));
}

TEST_F(VoteTest, APollNeitherCountsAgainstTheLimitNorVotesYes) {
  SetCvar("g_pollVotesPercent", "50");
  Call(alice, "callvote poll lunch?");
  EXPECT_EQ(level.voteTime[0], level.levelTime);
  EXPECT_EQ(logs[0].voteCount, 0);
  EXPECT_EQ(level.voteYes[0], 0);
  // Alice is not marked as having voted, which is what lets her vote below without being told that
  // her vote is already cast.
  EXPECT_EQ(alice->client->pers.voted, 0);
  Call(alice, "vote y");  // the caller votes like anyone else
  EXPECT_EQ(level.voteYes[0], 1);
}

TEST_F(VoteTest, TheCountDecidesAtOnceOrAfterThirtySeconds) {
  struct Case {
    int voters, threshold, yes, no, elapsed;
    int outcome;  // 1 passed, 0 failed, -1 still running
  };
  // A vote passes early when yes is above threshold x voters, and fails early when no is above the
  // rest: for 4 voters at 51 % that is 2.04 and 1.96, so 2-1 keeps running. Once everybody has
  // voted or 30 seconds are over, yes is compared with the votes cast, so 5-0 of 10 voters passes
  // at 30000 but not at 29999. At 100 % a single no is above 0 and fails the vote at once.
  const Case cases[] = {
      {4, 51, 3, 0, 0, 1},        // 3 > 2.04
      {4, 51, 0, 3, 0, 0},        // 3 > 1.96
      {4, 51, 2, 1, 0, -1},
      {4, 51, 2, 2, 0, 0},        // everybody voted: 2 / 4 is not above 51 %
      {10, 51, 5, 0, 30000, 1},   // 5 / 5 > 0.51
      {10, 51, 5, 0, 29999, -1},
      {10, 51, 0, 0, 30000, 0},   // nobody voted
      {4, 100, 4, 0, 0, 0},       // never above 100 %
      {4, 100, 3, 0, 29999, -1},
      {4, 100, 0, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.voters << " voters at " << c.threshold << "%: " << c.yes << "-" << c.no
                                      << " after " << c.elapsed);
    SetCvar("g_mapVotesPercent", std::to_string(c.threshold).c_str());
    SetCvar("g_voteLimit", "0");
    // Each case starts from the same clock, since the elapsed time of the case before was added to
    // it.
    level.levelTime = 10000;
    Call(alice, "callvote map_restart");
    ASSERT_EQ(level.voteTime[0], 10000);
    // The counts are written after the call, replacing the caller's own yes and the real number of
    // players, so a case can have ten voters with three clients.
    level.numVotingClients[0] = c.voters;
    level.voteYes[0] = c.yes;
    level.voteNo[0] = c.no;
    level.levelTime += c.elapsed;
    engine.serverCommands.clear();
    EndVote(0);
    if (c.outcome < 0) {
      EXPECT_EQ(level.voteTime[0], 10000);
      EXPECT_TRUE(Replies(-1).empty());
      // An undecided vote would make the next case's call fail as already in progress.
      level.voteTime[0] = 0;
      continue;
    }
    EXPECT_EQ(level.voteTime[0], 0);
    // Passing only records when it happened; the command itself is queued by a later EndVote. A
    // failed vote leaves 0, meaning that nothing waits.
    EXPECT_EQ(level.voteExecuteTime[0], c.outcome ? level.levelTime : 0);
    Words expected = c.outcome ? Words{"print_tr", "Vote passed ($1$ — $2$)\n", std::to_string(c.yes), std::to_string(c.no)}
                               : Words{"print_tr", "Vote failed ($1$ — $2$; $3$% needed)\n", std::to_string(c.yes),
                                       std::to_string(c.no), std::to_string(c.threshold)};
    EXPECT_EQ(Replies(-1), std::vector<Words>{expected});
    std::string line = std::string("EndVote: global ") + (c.outcome ? "pass" : "fail") + " " + std::to_string(c.yes) +
                       " " + std::to_string(c.no) + " " + std::to_string(c.voters) + "\n";
    EXPECT_NE(Log().find(line), std::string::npos) << Log();
    // Forgets the waiting command, which the next call would otherwise run first.
    level.voteExecuteTime[0] = 0;
  }
}

TEST_F(VoteTest, EndingAVoteClearsItsSlot) {
  Call(alice, "callteamvote admitdefeat");
  Call(bob, "teamvote n");
  EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_NO + TEAM_HUMANS), "1");
  // Alice's yes and Bob's no are all the votes there are, and by now the vote's time has run out
  // too. One of two is not above 74 %, so it fails.
  level.levelTime += VOTE_DURATION;
  engine.serverCommands.clear();
  EndVote(TEAM_HUMANS);
  // The result goes to the team alone.
  EXPECT_EQ(Last(0), (Words{"print_tr", "Team vote failed ($1$ — $2$; $3$% needed)\n", "1", "1", "74"}));
  EXPECT_TRUE(Replies(2).empty());
  EXPECT_NE(Log().find("EndVote: human fail 1 1 2\n"), std::string::npos) << Log();
  for (int cs : {CONFIGSTRING_VOTE_TIME, CONFIGSTRING_VOTE_STRING}) EXPECT_EQ(Configstring(cs + TEAM_HUMANS), "");
  for (int cs : {CONFIGSTRING_VOTE_YES, CONFIGSTRING_VOTE_NO}) EXPECT_EQ(Configstring(cs + TEAM_HUMANS), "0");
  EXPECT_EQ(level.voteYes[TEAM_HUMANS] + level.voteNo[TEAM_HUMANS], 0);
  // Or-ing the two fields gives 0 only if both are clear, so both players can vote again in any
  // slot.
  EXPECT_EQ(alice->client->pers.voted | bob->client->pers.voted, 0);
}

TEST_F(VoteTest, APassedCommandRunsAfterItsDelay) {
  struct Case {
    const char *line;
    int slot;
    int delay;
    const char *command;
    const char *mapLog;  // its head once the command ran
  };
  const Case cases[] = {
      {"callteamvote admitdefeat", TEAM_HUMANS, VOTE_COMMAND_DELAY, "admitdefeat 2\n", "plain"},
      {"callvote draw even", 0, VOTE_COMMAND_DELAY, "evacuation\n", "plain"},
      {"callvote map other", 0, VOTE_COMMAND_DELAY, "map other\n", "m;0:03;plain"},
      {"callvote map_restart", 0, 0, "map_restart\n", "r;0:00;plain"},
      {"callvote nextmap other", 0, 0, "set g_nextMap other; set g_nextMapLayouts \"\"\n", "plain"},
  };
  SetCvar("g_voteLimit", "0");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // Every case starts a fresh match record at the start time. The time in the map log then shows
    // the delay alone: 0:03 for a map change and 0:00 for a restart, which has none.
    level.levelTime = level.startTime;
    level.restarted = false;
    G_RecordMapStart();
    engine.commandText.clear();
    Call(alice, c.line);
    // Everybody says yes, so the first EndVote passes the vote without waiting for its time to run
    // out.
    level.voteYes[c.slot] = level.numVotingClients[c.slot];
    EndVote(c.slot);
    ASSERT_EQ(level.voteTime[c.slot], 0);
    int passed = level.levelTime;
    // The delay has to be exceeded, not just reached: at exactly passed + delay nothing is queued,
    // one millisecond later the command is. This also holds for a delay of 0.
    level.levelTime = passed + c.delay;
    EndVote(c.slot);
    EXPECT_TRUE(Queued().empty());
    level.levelTime = passed + c.delay + 1;
    EndVote(c.slot);
    EXPECT_EQ(Queued(), std::vector<std::string>{c.command});
    // The waiting time is cleared as the command is queued, so further EndVote calls do not run it
    // again.
    EXPECT_EQ(level.voteExecuteTime[c.slot], 0);
    EXPECT_EQ(engine.CvarString("g_mapLog").substr(0, strlen(c.mapLog)), c.mapLog);
    // Only map and map_restart put a letter and a semicolon before the map's name in the log, and
    // the same two mark the level as restarted. In "plain" the second character is a letter, so
    // false is expected.
    EXPECT_EQ(level.restarted, c.mapLog[1] == ';');
  }
}

TEST_F(VoteTest, AWaitingCommandRunsBeforeTheNextCall) {
  SetCvar("g_voteLimit", "0");
  Call(alice, "callvote draw even");
  level.voteYes[0] = 3;
  EndVote(0);
  // The slot has room for one command. No time has passed, so the draw is still waiting when the
  // new call comes; it is queued early, before its text is overwritten by the restart.
  Call(alice, "callvote map_restart");
  EXPECT_EQ(Queued(), std::vector<std::string>{"evacuation\n"});
  EXPECT_EQ(level.voteString[0], std::string("map_restart"));
}

TEST_F(VoteTest, LeavingTakesTheVotesBack) {
  // Each of the two calls one vote and votes yes on the other's, so both slots hold two yes votes,
  // one of them Alice's.
  Call(alice, "callvote map_restart");
  Call(bob, "callteamvote admitdefeat");
  Call(bob, "vote y");
  Call(alice, "teamvote y");
  EXPECT_EQ(level.voteYes[0], 2);
  EXPECT_EQ(level.voteYes[TEAM_HUMANS], 2);
  ClientDisconnect(0);
  EXPECT_EQ(level.voteYes[0], 1);
  EXPECT_EQ(level.voteYes[TEAM_HUMANS], 1);
  EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_YES), "1");
  EXPECT_EQ(Configstring(CONFIGSTRING_VOTE_YES + TEAM_HUMANS), "1");
  // Taken back once: the counts never go below what was cast.
  G_Vote(alice, 0, false);
  // Her mark in this slot was cleared when she left, so the second attempt finds nothing to take
  // back.
  EXPECT_EQ(level.voteYes[0], 1);
}

TEST_F(VoteTest, OnlyVotesOfMatchRowsStopOnIntermission) {
  SetCvar("g_voteLimit", "0");
  Call(alice, "callvote nextmap other");
  Call(alice, "callteamvote admitdefeat");
  // The next map still matters once the match is over, while admitting defeat does not. An empty
  // slot answers false as well.
  EXPECT_FALSE(G_VoteStopsOnIntermission(0));
  EXPECT_TRUE(G_VoteStopsOnIntermission(TEAM_HUMANS));
  EXPECT_FALSE(G_VoteStopsOnIntermission(TEAM_ALIENS));
  // Called with false, this clears only the votes that stop on intermission, so the global nextmap
  // vote goes on.
  G_ClearVotes(false);
  EXPECT_EQ(level.voteTime[0], level.levelTime);
  EXPECT_EQ(level.voteTime[TEAM_HUMANS], 0);
}

// ---- Injection ----

TEST_F(VoteTest, ControlBytesInAnyArgumentAreRefused) {
  // The engine ends a command at a newline, so one inside an argument would start a second command
  // when the vote runs. The rows put control bytes in the reason, the target, the layout, and even
  // in an argument that admitdefeat does not use.
  const std::vector<std::vector<std::string>> calls = {
      {"callvote", "kick", "1", "rude\nquit"},
      {"callvote", "kick", "1", "rude\rquit"},
      {"callvote", "kick", "1\nquit", "rude"},
      {"callvote", "map", "other", "castle\nquit"},
      {"callvote", "layout", "castle\n"},
      {"callteamvote", "admitdefeat", "\t"},
  };
  for (const std::vector<std::string> &args : calls) {
    SCOPED_TRACE(::testing::PrintToString(args));
    engine.serverCommands.clear();
    // The arguments are set already split, so the control bytes reach the command as they are and
    // are not taken as separators.
    engine.SetArguments(args);
    ClientCommand(0);
    // One line is the whole answer, without the list of valid votes that an unknown name gets.
    EXPECT_EQ(Replies(0), (std::vector<Words>{{"print_tr", "Invalid vote string\n"}}));
    EXPECT_EQ(level.voteTime[0] + level.voteTime[TEAM_HUMANS], 0);
  }
}

// A reason that cannot fit is cut a whole character at a time, so the command line
// keeps its quoting: no lone backslash at the end, no quote left open.
TEST_F(VoteTest, AnOverlongReasonKeepsTheCommandLineWhole) {
  // 170 repeats of 6 bytes make exactly 1020 bytes. Quoting puts a backslash before each quote and
  // backslash, so 6 bytes grow to 8 and the whole to 1360, more than the command line can hold.
  std::string reason;
  while (reason.size() + 6 <= 1020) reason += "\"\\ \xE2\x82\xAC";  // quote, backslash, space, euro sign
  engine.SetArguments({"callvote", "kick", "1", reason});
  ClientCommand(0);
  ASSERT_EQ(level.voteTime[0], level.levelTime) << ::testing::PrintToString(Replies(0));

  std::string vote = level.voteString[0];
  EXPECT_LE(vote.size(), 1023u);
  Words tokens = Split(vote);
  // An open quote or a broken escape would merge or split words, so the count of eight shows that
  // the cut left the quoting whole.
  ASSERT_EQ(tokens.size(), 8u) << vote;
  EXPECT_EQ(Words(tokens.begin(), tokens.begin() + 7),
            (Words{"ban", "10.0.0.2", "1s2m", "Alice", "^7called", "vote", "kick"}));
  const std::string &last = tokens[7];
  ASSERT_GE(last.size(), 4u);
  EXPECT_EQ(last.substr(0, 1), "(");
  EXPECT_EQ(last.substr(last.size() - 3), "^7)");
  // Takes off the opening bracket and the three closing characters, four in all, which leaves the
  // part of the reason that survived. It must be an exact beginning of the original, so unquoting
  // gives back the same text.
  std::string kept = last.substr(1, last.size() - 4);
  EXPECT_EQ(reason.compare(0, kept.size(), kept), 0) << kept;
  // In UTF-8 the bytes after a character's first look like 10xxxxxx. If the first dropped byte is
  // one of these, the cut went through the euro sign. Indexing at size() is allowed on
  // std::string, should nothing have been dropped.
  EXPECT_NE((unsigned char)reason[kept.size()] & 0xC0, 0x80u) << "cut inside a character";
  EXPECT_EQ(vote.find_first_of("\n\r"), std::string::npos);

  // The display string and the announcement hold the same whole characters.
  std::string display = level.voteDisplayString[0];
  EXPECT_LE(display.size(), 1023u);
  std::vector<Words> announced = Replies(-1);
  ASSERT_EQ(announced.size(), 1u);
  // The words are the print command, the format, the caller's name and, at index 3, the display
  // text.
  EXPECT_EQ(announced[0][3], display);
  EXPECT_EQ(display, "Kick player 'Bob' for '" + kept + "'");
  // The announcement is the longest of the three: it ends up within one character
  // (8 bytes quoted) of a server command's length.
  size_t sent = engine.CommandsTo(-1)[0].size();
  // The upper limit shows that the message fits, the lower one that no more of the reason was cut
  // than was needed.
  EXPECT_LE(sent, (size_t)MAX_SERVER_COMMAND_CHARS);
  EXPECT_GT(sent, (size_t)MAX_SERVER_COMMAND_CHARS - 8);
}
