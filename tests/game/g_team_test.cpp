/*
 * Exercises the game's team logic: reading team names, changing and leaving teams, hiding
 * configstrings, the team overlay, location lookup, imbalance warnings, chat routing and the
 * session cvars. The fixture fills slots of g_entities and g_clients directly, and a recording
 * engine keeps what the game sends, so a test calls a game function and then compares the
 * commands, cvars, restrictions or log text left behind. Tests set level.levelTime themselves,
 * which lets them probe time limits to the millisecond. Rows of a case table often reuse one slot,
 * so what a row leaves in the client's pers can reach the next row unless it is cleared or
 * overwritten.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

class TeamTest : public GameTest {
 protected:
  // Level time equals start time here, which is why the expected log lines carry the stamp 0:00.
  // The log is created empty before it is opened for appending, so Log() has a file to read even
  // when a test writes nothing.
  TeamTest() {
    level.levelTime = level.startTime = 1000;
    engine.WriteFile("games.log", "");
    trap_OpenFile("games.log", &level.logFile, FS_APPEND);
    MapEntity("pos_player_intermission");  // where a team change puts a player without a body
  }
  // A fully connected player of the team in slot n.
  gentity_t *Player(int n, int team, const char *name = "Bob") {
    // Connects slot n without going through the game's connect or spawn code. The team is written
    // both to pers and to the player state. Fields of pers that are not set here, such as credit,
    // keep what an earlier call in the same test left in them.
    gentity_t *ent = &g_entities[n];
    G_InitGentity(ent);
    ent->client = &g_clients[n];
    ent->client->pers.connected = CON_CONNECTED;
    ent->client->pers.team = team;
    ent->client->ps.stats[STAT_TEAM] = team;
    Zu_strncpyz(ent->client->pers.netname, name, MAX_NETNAME);
    return ent;
  }
  // Puts the new location at the head of the chain, so the chain runs from the last spawned to the
  // first. The index goes into generic1, the number that later shows up as a player's
  // pers.location.
  gentity_t *Location(float x, int index) {
    gentity_t *loc = G_Spawn();
    vec3_t origin = {x, 0.0f, 0.0f};
    G_SetOrigin(loc, origin);
    loc->s.generic1 = index;
    loc->chainNext = level.locationHead;
    level.locationHead = loc;
    return loc;
  }
  std::string Log() const { return engine.ReadFile("games.log"); }
};

// Only the first character counts, in either case, so "a" and "ALIEN" both name the aliens. The
// digits 0, 1 and 2 work as well as letters, while "3", an unknown letter and the empty string
// give TEAM_UNKNOWN.
TEST_F(TeamTest, TeamsAreReadFromTheirFirstCharacter) {
  struct Case {
    const char *text;
    int team;
  } cases[] = {{"Aliens", TEAM_ALIENS}, {"a", TEAM_ALIENS}, {"1", TEAM_ALIENS}, {"ALIEN", TEAM_ALIENS},
               {"Spec", TEAM_NONE},     {"0", TEAM_NONE},   {"h", TEAM_HUMANS}, {"2", TEAM_HUMANS},
               {"x", TEAM_UNKNOWN},     {"", TEAM_UNKNOWN}, {"3", TEAM_UNKNOWN}};
  for (const Case &c : cases) EXPECT_EQ(G_TeamFromString(c.text), c.team) << c.text;
}

// One human credit is worth 1.8 alien credits, and the result is rounded to the nearest whole:
// 1999 × 1.8 = 3598.2 gives 3598, 1 × 1.8 gives 2, and 100 / 1.8 = 55.6 gives 56. A player who
// comes from no team keeps the amount as it is.
TEST_F(TeamTest, ChangingTeamsRescalesCreditsAndIsLogged) {
  struct Case {
    int from, to, credits, expected;
  } cases[] = {
      {TEAM_HUMANS, TEAM_ALIENS, 1999, 3598},  // 3598.2
      {TEAM_ALIENS, TEAM_HUMANS, 100, 56},     // 55.6
      {TEAM_HUMANS, TEAM_ALIENS, 2000, 3600},
      {TEAM_HUMANS, TEAM_ALIENS, 1, 2},        // 1.8
      {TEAM_NONE, TEAM_ALIENS, 700, 700},
  };
  for (const Case &c : cases) {
    gentity_t *ent = Player(4, c.from);
    ent->client->pers.credit = c.credits;
    // Emptying the log for each row lets the comparison below demand exactly one entry, so a
    // second line from the same change would fail the test.
    engine.WriteFile("games.log", "");
    ChangeTeam(ent, c.to);
    EXPECT_EQ(ent->client->pers.credit, c.expected) << c.credits;
    EXPECT_EQ(ent->client->ps.persistant[PERS_CREDIT], c.expected);
    EXPECT_EQ(ent->client->pers.team, c.to);
    EXPECT_EQ(Log(), std::string("  0:00 ChangeTeam: 4 ") + BG_TeamLabel(c.to) + ": Bob switched teams\n");
  }

  // The change itself: times, overlay state, noclip and god mode unless cheats are on.
  for (const char *cheats : {"0", "1"}) {
    // The whole setup is repeated for both cheat settings because ChangeTeam changes the very
    // fields that are checked.
    SetCvar("sv_cheats", cheats);
    gentity_t *ent = Player(4, TEAM_NONE);
    level.levelTime = 7000;
    // Sets up a player in noclip: the contents in use are 0 and the real ones wait in
    // cliprcontents. Ending noclip must put CONTENTS_BODY back, or the player would stay without a
    // solid body.
    ent->client->noclip = true;
    ent->r.contents = 0;
    ent->client->cliprcontents = CONTENTS_BODY;
    ent->client->pers.evolveHealthFraction = 0.5f;
    ent->flags = FL_GODMODE | FL_NOTARGET | FL_NO_KNOCKBACK;
    ChangeTeam(ent, TEAM_HUMANS);
    bool cheating = cheats[0] == '1';
    EXPECT_EQ(ent->client->pers.teamChangeTime, 7000);
    // The overlay lists mates whose infoChangeTime is later than teamInfo. One less than the start
    // time, here 999, makes every change since the level began count as news to the new team
    // member.
    EXPECT_EQ(ent->client->pers.teamInfo, level.startTime - 1);
    EXPECT_EQ(ent->client->pers.evolveHealthFraction, 0.0f);
    EXPECT_EQ(ent->client->noclip, cheating);
    EXPECT_EQ(ent->r.contents, cheating ? 0 : CONTENTS_BODY);
    // The new body keeps only god mode and no-target, and those only with cheats.
    EXPECT_EQ(ent->flags, cheating ? FL_GODMODE | FL_NOTARGET : 0);
  }

  // The team it is on already: nothing at all.
  gentity_t *ent = Player(4, TEAM_ALIENS);
  // A nonzero amount is needed here, since rescaling 0 would give 0 and hide a change.
  ent->client->pers.credit = 100;
  engine.WriteFile("games.log", "");
  ChangeTeam(ent, TEAM_ALIENS);
  EXPECT_EQ(ent->client->pers.credit, 100);
  EXPECT_EQ(Log(), "");
}

// Credits are scaled from the team they were last earned on, whether the move is
// direct or through the spectators.
TEST_F(TeamTest, CreditsKeepTheirWorthThroughTheSpectators) {
  // Each row is a route through the teams. Passing through the spectators leaves the amount alone,
  // and the factor is applied on joining the other side: 3600 alien credits stay 3600 while
  // spectating and become 3600 / 1.8 = 2000 with the humans. Returning to the same side must not
  // scale at all, and two crossings cancel out, 3600 to 2000 to 3600.
  struct Case {
    const char *what;
    std::vector<int> teams;  // the first is where the player starts
    int credits, expected;
  } cases[] = {
      {"alien, spectators, humans", {TEAM_ALIENS, TEAM_NONE, TEAM_HUMANS}, 3600, 2000},
      {"human, spectators, aliens", {TEAM_HUMANS, TEAM_NONE, TEAM_ALIENS}, 2000, 3600},
      {"alien straight to humans", {TEAM_ALIENS, TEAM_HUMANS}, 3600, 2000},
      {"human straight to aliens", {TEAM_HUMANS, TEAM_ALIENS}, 1000, 1800},
      {"new player to aliens", {TEAM_NONE, TEAM_ALIENS}, 700, 700},
      {"new player to humans", {TEAM_NONE, TEAM_HUMANS}, 700, 700},
      {"back to its own team", {TEAM_ALIENS, TEAM_NONE, TEAM_ALIENS}, 1800, 1800},
      {"two visits in a row", {TEAM_ALIENS, TEAM_NONE, TEAM_HUMANS, TEAM_NONE, TEAM_ALIENS}, 3600, 3600},
      {"spectating keeps the credits", {TEAM_ALIENS, TEAM_NONE}, 3600, 3600},
  };
  for (const Case &c : cases) {
    // Player() does not clear pers, so without this the team remembered from the previous row
    // would decide how this row's credits are scaled. It has to come before Player(), which fills
    // in the connection state, team and name again.
    memset(&g_clients[4].pers, 0, sizeof(g_clients[4].pers));
    gentity_t *ent = Player(4, c.teams[0]);
    ent->client->pers.credit = c.credits;
    // Starts at 1 because the first team was already given to Player() and is not a change.
    for (size_t i = 1; i < c.teams.size(); i++) ChangeTeam(ent, c.teams[i]);
    EXPECT_EQ(ent->client->pers.credit, c.expected) << c.what;
    EXPECT_EQ(ent->client->ps.persistant[PERS_CREDIT], c.expected) << c.what;
  }
}

// Each effect of G_LeaveTeam has a counterpart that must survive it. Poison goes only where
// lastPoisonClient is the leaver, and only the poison bit is cleared, so SS_CREEPSLOWED stays. An
// entity is freed only if it is a missile and its parent is the leaver; the debris has the right
// parent but not the type.
TEST_F(TeamTest, LeavingATeamCuresItsPoisonAndFreesItsMissiles) {
  gentity_t *leaver = Player(4, TEAM_ALIENS);
  gentity_t *other = Player(7, TEAM_ALIENS);
  gentity_t *cured = Player(5, TEAM_HUMANS), *stillPoisoned = Player(6, TEAM_HUMANS);
  cured->client->ps.stats[STAT_STATE] = SS_POISONED | SS_CREEPSLOWED;
  cured->client->lastPoisonClient = leaver;
  stillPoisoned->client->ps.stats[STAT_STATE] = SS_POISONED;
  stillPoisoned->client->lastPoisonClient = other;
  gentity_t *missile = G_Spawn(), *othersMissile = G_Spawn(), *debris = G_Spawn();
  missile->s.eType = othersMissile->s.eType = ENT_MISSILE;
  missile->parent = debris->parent = leaver;
  othersMissile->parent = other;
  // A suicide still pending must be cancelled on leaving, or it would strike the player after the
  // change.
  leaver->suicideTime = 5000;

  G_LeaveTeam(leaver);
  EXPECT_EQ(cured->client->ps.stats[STAT_STATE], SS_CREEPSLOWED);
  EXPECT_EQ(stillPoisoned->client->ps.stats[STAT_STATE], SS_POISONED);
  EXPECT_FALSE(missile->inuse);
  EXPECT_TRUE(othersMissile->inuse);
  EXPECT_TRUE(debris->inuse);
  EXPECT_EQ(leaver->suicideTime, 0);
}

// A restriction is a 64-bit mask with one bit per client that may not see the configstring. The
// indices 7, 10, 13, 16 and 28 are closed to the humans, the others listed to the aliens. Clients
// that are still connecting or not in use get no bit, hence nothing for 3 and 9.
TEST_F(TeamTest, EachTeamsConfigstringsAreKeptFromTheOtherTeam) {
  Player(1, TEAM_ALIENS);
  Player(2, TEAM_HUMANS);
  Player(3, TEAM_HUMANS)->client->pers.connected = CON_CONNECTING;
  Player(9, TEAM_HUMANS)->inuse = false;
  Player(40, TEAM_HUMANS);
  G_UpdateTeamRestrictions();
  // The shifts need 64-bit operands, as bit 40 does not fit in a 32-bit int.
  const uint64_t aliens = 1ull << 1, humans = 1ull << 2 | 1ull << 40;
  for (int index : {7, 10, 13, 16, 28}) EXPECT_EQ(engine.restrictions[index], humans) << index;
  for (int index : {8, 11, 14, 17, 29}) EXPECT_EQ(engine.restrictions[index], aliens) << index;
  // Five indices per team and no others, so no unrelated configstring was restricted.
  EXPECT_EQ(engine.restrictions.size(), 10u);

  level.intermissionTime = 5000;  // open to everyone
  G_UpdateTeamRestrictions();
  for (const auto &r : engine.restrictions) EXPECT_EQ(r.second, 0u) << r.first;
}

// An entry holds client number, location, health, weapon and credits, and for humans a sixth
// number for the upgrades. A mate is listed if its infoChangeTime is later than the receiver's
// teamInfo, so 2000 and 900 pass against 1 while an equal 1 does not. The receiver itself is left
// out.
TEST_F(TeamTest, TheOverlayListsTheMatesThatChanged) {
  gentity_t *viewer = Player(0, TEAM_HUMANS);
  viewer->client->pers.teamInfo = 1;
  gentity_t *armoured = Player(1, TEAM_HUMANS);
  armoured->health = 80;
  armoured->client->ps.weapon = WPN_RIFLE;
  armoured->client->pers.credit = 300;
  armoured->client->pers.location = 2;
  armoured->client->pers.infoChangeTime = 2000;
  BG_GiveUpgrade(UPG_HELMET, armoured->client->ps.stats);
  BG_GiveUpgrade(UPG_BSUIT, armoured->client->ps.stats);
  gentity_t *queued = Player(2, TEAM_HUMANS);  // waits to spawn: no weapon or upgrade shown
  // Negative health has to be sent as 0, which is the third number of this player's entry.
  queued->health = -5;
  queued->client->sess.spectatorState = SPECTATOR_LOCKED;
  queued->client->ps.weapon = WPN_BLASTER;
  BG_GiveUpgrade(UPG_LARMOUR, queued->client->ps.stats);
  queued->client->pers.credit = 50;
  queued->client->pers.infoChangeTime = 900;
  Player(3, TEAM_ALIENS)->client->pers.infoChangeTime = 2000;
  Player(4, TEAM_HUMANS)->client->pers.infoChangeTime = 1;  // nothing new since the last overlay
  gentity_t *alien = Player(5, TEAM_ALIENS);
  alien->client->pers.teamInfo = 1;
  gentity_t *follower = Player(6, TEAM_NONE), *free = Player(7, TEAM_NONE);
  follower->client->pers.teamInfo = free->client->pers.teamInfo = 1;
  follower->client->sess.spectatorState = SPECTATOR_FOLLOW;
  // A follower gets the overlay of the team it watches, and the followed client 1 is in the list,
  // as only the receiver is skipped. The free spectator has no team to report on, so nothing is
  // sent and its teamInfo stays 1.
  follower->client->sess.spectatorClient = 1;
  free->client->sess.spectatorState = SPECTATOR_FREE;
  level.levelTime = 3000;

  G_SendTeamOverlay(viewer);
  G_SendTeamOverlay(alien);
  G_SendTeamOverlay(follower);
  G_SendTeamOverlay(free);
  EXPECT_EQ(engine.CommandsTo(0), std::vector<std::string>{"tinfo 1 2 80 10 300 6 2 0 0 0 50 0"});
  EXPECT_EQ(engine.CommandsTo(5), std::vector<std::string>{"tinfo 3 0 0 0 0"});
  EXPECT_EQ(engine.CommandsTo(6), std::vector<std::string>{"tinfo 1 2 80 10 300 6 2 0 0 0 50 0"});
  EXPECT_TRUE(engine.CommandsTo(7).empty());
  // Sending moves teamInfo up to the level time. This is what makes the repeated call below
  // silent, since 2000 and 900 are no longer later than 3000.
  EXPECT_EQ(viewer->client->pers.teamInfo, 3000);
  EXPECT_EQ(free->client->pers.teamInfo, 1);

  // Nothing changed since: nothing is sent. An overlay that is off sends nothing.
  engine.serverCommands.clear();
  G_SendTeamOverlay(viewer);
  alien->client->pers.teamInfo = 0;
  G_SendTeamOverlay(alien);
  SetCvar("g_allowTeamOverlay", "0");
  G_SendTeamOverlay(follower);
  for (int n : {0, 5, 6}) EXPECT_TRUE(engine.CommandsTo(n).empty()) << n;
}

// Two ten-digit values make the entries long: " 1 0 2000000000 0 2000000000" takes 28 characters,
// so the command fills up before all mates are in. The list must then end after a whole entry,
// because a command over the limit would not be sent.
TEST_F(TeamTest, TheOverlayStopsWhereItsCommandWouldNoLongerBeSent) {
  gentity_t *viewer = Player(0, TEAM_ALIENS);
  viewer->client->pers.teamInfo = 1;
  for (int i = 1; i < MAX_CLIENTS; i++) {
    gentity_t *mate = Player(i, TEAM_ALIENS);
    mate->health = 2000000000;
    mate->client->pers.credit = 2000000000;
    mate->client->pers.infoChangeTime = 2;
  }
  G_SendTeamOverlay(viewer);
  std::vector<std::string> sent = engine.CommandsTo(0);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].compare(0, 6, "tinfo "), 0);
  // Whole entries of five numbers in client order, as many as fit.
  std::vector<std::string> numbers;
  std::istringstream words(sent[0].substr(5));
  for (std::string w; words >> w;) numbers.push_back(w);
  ASSERT_EQ(numbers.size() % 5, 0u);
  // The first number of the last entry is its client number. Mates start at client 1 and none may
  // be skipped, so it has to equal the number of entries.
  int last = atoi(numbers[numbers.size() - 5].c_str());
  EXPECT_EQ(last, (int)numbers.size() / 5);
  EXPECT_LT(last, MAX_CLIENTS - 1);
  EXPECT_EQ(numbers.back(), "2000000000");
  EXPECT_LE(sent[0].size(), (size_t)MAX_SERVER_COMMAND_CHARS);
  // Proves that the list did not stop too early: the entry of the next client would have pushed
  // the command over the limit.
  EXPECT_GT(sent[0].size() + strlen(va(" %d 0 2000000000 0 2000000000", last + 1)),
            (size_t)MAX_SERVER_COMMAND_CHARS);
}

TEST_F(TeamTest, APlayersLocationIsTheNearestVisibleOne) {
  gentity_t *player = Player(0, TEAM_HUMANS);
  Location(0, 1);
  gentity_t *near = Location(100, 2);
  Location(300, 3);  // nearest, but not visible
  // The second point is taken as the location's origin, so the location at x = 300 is hidden from
  // everywhere. From 250 the distances are 250, 150 and 50, and with the nearest hidden the one at
  // 100 wins.
  engine.inPVS = [](const float *a, const float *b) { return b[0] != 300.0f; };
  vec3_t at = {250, 0, 0};
  G_SetOrigin(player, at);
  EXPECT_EQ(G_FindLocation(player), near);

  // Of two equally near, the later on the chain (the head is the last spawned)
  // wins; nothing farther than 3 × 2^26 squared counts.
  level.locationHead = nullptr;
  // Spawned first, so it lies behind the other on the chain. Both are 50 units away, and the later
  // one wins only if an equal distance replaces the best found so far.
  gentity_t *later = Location(-50, 4);
  Location(50, 5);
  VectorClear(at);
  G_SetOrigin(player, at);
  EXPECT_EQ(G_FindLocation(player), later);
  level.locationHead = nullptr;
  // The limit is 3 × 2^26 = 201326592. 14188 squared is 201299344 and still counts, while 14189
  // squared is 201327721 and does not, so with that location alone the result is null.
  gentity_t *edge = Location(14188.0f, 6);
  EXPECT_EQ(G_FindLocation(player), edge);
  level.locationHead = nullptr;
  Location(14189.0f, 7);
  EXPECT_EQ(G_FindLocation(player), nullptr);
}

TEST_F(TeamTest, TeamStatusFollowsLocationsAndSendsTheOverlays) {
  gentity_t *a = Player(0, TEAM_HUMANS), *b = Player(1, TEAM_HUMANS);
  a->client->pers.teamInfo = b->client->pers.teamInfo = 1;
  Location(0, 3);
  level.levelTime = 1600;
  G_CheckTeamStatus();
  EXPECT_EQ(a->client->pers.location, 3);
  EXPECT_EQ(a->client->pers.infoChangeTime, 1600);
  EXPECT_EQ(engine.CommandsTo(0), std::vector<std::string>{"tinfo 1 3 0 0 0 0"});
  EXPECT_EQ(engine.CommandsTo(1), std::vector<std::string>{"tinfo 0 3 0 0 0 0"});

  // Within 500 ms of the last refresh nothing is looked at.
  engine.serverCommands.clear();
  // With the chain empty a refresh would set the location to 0. At 2100, exactly 500 ms after the
  // refresh at 1600, it is still 3, and 2101 is the first time that counts as due. The change to 0
  // is itself news and goes out to the mate.
  level.locationHead = nullptr;
  level.levelTime = 2100;
  G_CheckTeamStatus();
  EXPECT_EQ(a->client->pers.location, 3);
  level.levelTime = 2101;
  G_CheckTeamStatus();
  EXPECT_EQ(a->client->pers.location, 0);
  EXPECT_EQ(engine.CommandsTo(1), std::vector<std::string>{"tinfo 0 0 0 0 0 0"});
}

// A warning needs a difference of more than two players and strictly more than 30000 ms since the
// last one: 60000 is 29999 ms after 30001 and stays silent, 60002 is 30001 ms after it and does
// not. After three warnings it is quiet until the teams come within two, as with 2 against 4.
TEST_F(TeamTest, ImbalanceIsToldEveryPeriodAtMostThreeTimesUntilTheTeamsEvenOut) {
  SetCvar("g_teamImbalanceWarnings", "30");
  level.numAlienSpawns = level.numHumanSpawns = 1;
  const std::string humansMore = "print_tr \"Teams are imbalanced. Humans have more players.\n\"";
  const std::string aliensMore = "print_tr \"Teams are imbalanced. Aliens have more players.\n\"";
  struct Step {
    int time, aliens, humans;
    const char *told;  // null for nothing
  } steps[] = {
      {30000, 2, 5, nullptr},  // not yet 30 s since the level's time 0
      {30001, 2, 5, "humans"}, {60000, 2, 5, nullptr}, {60002, 2, 5, "humans"},
      {90003, 2, 5, "humans"}, {120004, 2, 5, nullptr},  // three told
      {150005, 2, 4, nullptr},  // within two: the count starts again
      {180006, 2, 5, "humans"}, {210007, 6, 3, "aliens"},
  };
  for (const Step &s : steps) {
    engine.serverCommands.clear();
    level.levelTime = s.time;
    level.numAlienClients = s.aliens;
    level.numHumanClients = s.humans;
    G_CheckTeamStatus();
    std::vector<std::string> expected;
    if (s.told) expected.push_back(!strcmp(s.told, "humans") ? humansMore : aliensMore);
    EXPECT_EQ(engine.CommandsTo(-1), expected) << s.time;
  }
  // Not during intermission, and not without the other team's spawns.
  level.intermissionTime = 1;
  level.levelTime = 300000;
  level.numHumanSpawns = 0;
  engine.serverCommands.clear();
  G_CheckTeamStatus();
  level.intermissionTime = 0;
  level.levelTime = 400000;
  G_CheckTeamStatus();
  EXPECT_TRUE(engine.CommandsTo(-1).empty());
}

TEST_F(TeamTest, TeamAndAdminChatReachWhoMayReadThem) {
  Player(1, TEAM_ALIENS);
  Player(2, TEAM_HUMANS, "Ann");
  Player(3, TEAM_NONE);
  Player(4, TEAM_NONE);
  Player(5, TEAM_ALIENS)->client->pers.connected = CON_CONNECTING;
  // The null entity is the console and may do anything. Client 3 is a spectator who may read team
  // chat; 1 and 4 read admin chat. This makes the two rights separate, so spectator 4 must not get
  // the aliens' line.
  g_services.admin_allowed = [](gentity_t *ent, const char *flag) {
    if (!ent) return true;
    int n = (int)(ent - g_entities);
    return (!strcmp(flag, "SPECALLCHAT") && n == 3) || (!strcmp(flag, "ADMINCHAT") && (n == 1 || n == 4));
  };
  G_SendTeamCommand(TEAM_ALIENS, "chat x");
  EXPECT_EQ(engine.CommandsTo(1), std::vector<std::string>{"chat x"});
  EXPECT_EQ(engine.CommandsTo(3), std::vector<std::string>{"chat x"});
  EXPECT_EQ(engine.serverCommands.size(), 2u);

  engine.serverCommands.clear();
  SetCvar("dedicated", "1");  // the console copy keeps the colours
  engine.printed.clear();
  G_AdminMessage(nullptr, "hello there");
  // Ann lacks the admin flag, so her message goes out with mode 7 and is logged as public, and she
  // gets no copy herself. Her "%s" must arrive unchanged, which it would not if the text were used
  // as a format string.
  G_AdminMessage(&g_entities[2], "%s hi");
  G_AdminMessage(&g_entities[4], "ok");
  const std::vector<std::string> received = {"chat -1 6 \"hello there\"", "chat 2 7 \"%s hi\"", "chat 4 6 ok"};
  EXPECT_EQ(engine.CommandsTo(1), received);
  EXPECT_EQ(engine.CommandsTo(4), received);
  // Three messages to two readers each.
  EXPECT_EQ(engine.serverCommands.size(), 6u);
  EXPECT_EQ(Log(),
            "  0:00 AdminMsg: -1 \"console\": hello there\n"
            "  0:00 AdminMsgPublic: 2 \"Ann\": %s hi\n"
            "  0:00 AdminMsg: 4 \"Bob\": ok\n");
  EXPECT_EQ(engine.printed.substr(0, engine.printed.find('\n') + 1), "AdminMsg: -1 \"console^7\": ^6hello there\n");
}

// ---- Sessions ----

TEST_F(TeamTest, SessionsRoundTripThroughTheirCvars) {
  gclient_t *client = &g_clients[5];
  // In the cvar the ignore list is 16 hex digits with the high word first. Client 40 is bit 8 of
  // the high word, giving 00000100, and client 0 is bit 0 of the low word, giving 00000001.
  client->sess = {12345, SPECTATOR_FOLLOW, 7, TEAM_HUMANS, {0, 0}};
  G_ClientListAdd(&client->sess.ignoreList, 0);
  G_ClientListAdd(&client->sess.ignoreList, 40);
  G_WriteClientSessionData(client);
  EXPECT_EQ(engine.CvarString("session5"), "12345 3 7 2 0000010000000001");
  // Cleared so that the values checked below can only have come from the cvar.
  client->sess = {};
  G_ReadSessionData(client);
  EXPECT_EQ(client->sess.spectatorTime, 12345);
  EXPECT_EQ(client->sess.spectatorState, SPECTATOR_FOLLOW);
  EXPECT_EQ(client->sess.spectatorClient, 7);
  EXPECT_EQ(client->sess.restartTeam, TEAM_HUMANS);
  EXPECT_TRUE(G_ClientListHas(&client->sess.ignoreList, 40));
  EXPECT_TRUE(G_ClientListHas(&client->sess.ignoreList, 0));

  level.levelTime = 4000;
  G_InitSessionData(client, "");
  EXPECT_EQ(engine.CvarString("session5"), "4000 1 -1 0 0000000000000000");
}

// A bad number, or too few of them, discards the whole session, so even the valid time 9 reads as
// 0. A followed client of -1 or 63 is accepted, -2 or 999 is not; states run from 0 to 3 and
// restart teams from 0 to 2. A short ignore list costs only the list itself.
TEST_F(TeamTest, MissingMalformedAndOutOfRangeSessionsReadAsZeros) {
  struct Case {
    const char *text;
    int time, state, followed, restartTeam;
    bool ignored;  // client 40 on the ignore list
  } cases[] = {
      {"9 3 63 2 0000010000000000", 9, 3, 63, 2, true},
      {"9 0 -1 0 0000010000000000", 9, 0, -1, 0, true},
      {"9 0 -1 0 000001000000000", 9, 0, -1, 0, false},  // 15 digits: no ignore list
      {"9 0 999 0 0000010000000000", 0, 0, 0, 0, false},
      {"9 0 -2 0 0000010000000000", 0, 0, 0, 0, false},
      {"9 4 -1 0 0000010000000000", 0, 0, 0, 0, false},
      {"9 -1 -1 0 0000010000000000", 0, 0, 0, 0, false},
      {"9 0 -1 3 0000010000000000", 0, 0, 0, 0, false},
      {"9 1 -1", 0, 0, 0, 0, false},
      {"", 0, 0, 0, 0, false},
  };
  gclient_t *client = &g_clients[5];
  for (const Case &c : cases) {
    engine.SetCvar("session5", c.text);
    // Starts from ones, with client 0 on the ignore list, so a field that the reader fails to
    // write shows up as a leftover 1.
    client->sess = {1, 1, 1, 1, {1, 1}};
    G_ReadSessionData(client);
    EXPECT_EQ(client->sess.spectatorTime, c.time) << c.text;
    EXPECT_EQ(client->sess.spectatorState, c.state) << c.text;
    EXPECT_EQ(client->sess.spectatorClient, c.followed) << c.text;
    EXPECT_EQ(client->sess.restartTeam, c.restartTeam) << c.text;
    EXPECT_EQ(G_ClientListHas(&client->sess.ignoreList, 40), c.ignored) << c.text;
    EXPECT_FALSE(G_ClientListHas(&client->sess.ignoreList, 0)) << c.text;
  }
}

}  // namespace
