/*
 * Sends "team" and "class" command lines for test players and checks what comes back to them and
 * what changes on their clients. A test puts players into slots, sets cvars and level fields, and
 * then passes a line through Answer, which yields only the replies to that line, or through Run
 * when the replies do not matter. The verdict is read from the player's team, its chosen class and
 * the spawn queues. The tables run their cases over one level, so cvars, team locks, connections
 * or queues must be put back before a case, or the one before it would decide the result.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "admin/g_admin.h"
#include "g_class.h"
#include "support/command_setup.h"

namespace {

class SelectionTest : public CommandTest {
 protected:
  SelectionTest() {
    LoadShippedConfigs();
    MapEntity("pos_player_intermission");  // where players without a body wait
    // The lambda captures nothing and reads the static pointer at the moment of the call, so a
    // test may put a lock in place, or edit the one it placed, after the fixture is built.
    g_services.admin_findspeclock = [](gentity_t *) { return lock; };
    lock = nullptr;
    G_InitSpawnQueue(&level.alienSpawnQueue);
    G_InitSpawnQueue(&level.humanSpawnQueue);
  }
  // The pointer is static and outlives the fixture, while a test may aim it at a lock on its own
  // stack. Clearing it here keeps the next test from reading a dead object.
  ~SelectionTest() override { lock = nullptr; }

  // The teams' players in slots from 20 on, counted as the level counts them.
  void Teams(int aliens, int humans) {
    // Starting at 20 keeps these players clear of the low slots, such as 3, 4 and 5, that the
    // tests use for the players they send commands from.
    int slot = 20;
    for (int i = 0; i < aliens; i++) Player(slot++, TEAM_ALIENS);
    for (int i = 0; i < humans; i++) Player(slot++, TEAM_HUMANS);
    G_CalculateRanks();
  }
  // A team player waiting to spawn at its team's viewpoint.
  gentity_t *Waiting(int n, int team) {
    gentity_t *ent = Player(n, team);
    ent->client->sess.spectatorState = SPECTATOR_LOCKED;
    // The team stays in pers.team while the stat of the body says none: the player belongs to a
    // side but has nothing standing in the world.
    ent->client->ps.stats[STAT_TEAM] = TEAM_NONE;
    return ent;
  }
  // What the line sent the player, after forgetting what it was sent before.
  std::vector<Words> Answer(gentity_t *ent, const std::string &line) {
    engine.serverCommands.clear();
    Run(ent, line);
    // The slot is the entity's distance from the start of g_entities, since clients hold the first
    // entities.
    return Replies((int)(ent - g_entities));
  }

  static adminSpecLock_t *lock;
};

adminSpecLock_t *SelectionTest::lock;

// ---- "team" ----

TEST_F(SelectionTest, TeamRefusalsAndWhatTheyLeaveThrough) {
  // One row is one line sent by the player in slot 3. setUp runs once that player exists and the
  // cvars are back at "0", so it may change both; null leaves them as they are. An empty answer
  // means that the player is told nothing, which holds for a successful change as well as for
  // asking for the team it already has.
  struct Case {
    const char *what;
    std::function<void(gentity_t *)> setUp;
    int team;  // the player's team before
    const char *line;
    std::vector<Words> answer;
    int after;  // its team after
  } cases[] = {
      {"no argument", nullptr, TEAM_NONE, "team", {{"print_tr", "team: $1$\n", "spectator"}}, TEAM_NONE},
      {"no argument, alien", nullptr, TEAM_ALIENS, "team", {{"print_tr", "team: $1$\n", "alien"}}, TEAM_ALIENS},
      {"unknown", nullptr, TEAM_NONE, "team xeno", {{"print_tr", "Unknown team: $1$\n", "xeno"}}, TEAM_NONE},
      {"same team", nullptr, TEAM_HUMANS, "team h", {}, TEAM_HUMANS},
      {"to the spectators", nullptr, TEAM_HUMANS, "team spectate", {}, TEAM_NONE},
      {"warm-up", [this](gentity_t *) {
         SetCvar("g_doWarmup", "1");
         // Exactly 1000 ms of warm-up left still refuses the change. The next row leaves 999 ms
         // and gets through, which pins the limit at one whole second.
         level.warmupTime = level.levelTime + 1000;
       }, TEAM_NONE, "team aliens", {{"servermenu", "7"}}, TEAM_NONE},
      {"warm-up under a second", [this](gentity_t *) {
         SetCvar("g_doWarmup", "1");
         level.warmupTime = level.levelTime + 999;
       }, TEAM_NONE, "team aliens", {}, TEAM_ALIENS},
      {"combat", [](gentity_t *e) { e->client->lastCombatTime = level.levelTime - 4500; },
       TEAM_HUMANS, "team aliens",
       {{"print_tr", "You cannot leave your team until $1$ after combat. Try again in $2$s.\n", "15", "11"}},
       TEAM_HUMANS},
      {"combat with cheats", [this](gentity_t *e) {
         SetCvar("sv_cheats", "1");
         e->client->lastCombatTime = level.levelTime - 4500;
       }, TEAM_HUMANS, "team aliens", {}, TEAM_ALIENS},
      {"combat while waiting", [](gentity_t *e) {
         e->client->lastCombatTime = level.levelTime - 4500;
         // A player waiting to spawn has no body to save from a fight, so the same 4500 ms that
         // hold a living player do not hold this one.
         e->client->sess.spectatorState = SPECTATOR_LOCKED;
       }, TEAM_HUMANS, "team aliens", {}, TEAM_ALIENS},
      {"combat over", [](gentity_t *e) { e->client->lastCombatTime = level.levelTime - 15000; },
       TEAM_HUMANS, "team aliens", {}, TEAM_ALIENS},
      {"aliens locked", [](gentity_t *) { level.alienTeamLocked = true; }, TEAM_NONE,
       "team aliens", {{"servermenu", "4"}}, TEAM_NONE},
      {"humans locked", [](gentity_t *) { level.humanTeamLocked = true; }, TEAM_NONE,
       "team humans", {{"servermenu", "5"}}, TEAM_NONE},
      {"aliens ahead", [this](gentity_t *) {
         SetCvar("g_teamForceBalance", "1");
         // A lead of one is enough to close the bigger team while balance is forced.
         Teams(2, 1);
       }, TEAM_NONE, "team aliens", {{"servermenu", "2"}}, TEAM_NONE},
      {"humans ahead", [this](gentity_t *) {
         SetCvar("g_teamForceBalance", "1");
         Teams(1, 2);
       }, TEAM_NONE, "team humans", {{"servermenu", "3"}}, TEAM_NONE},
      {"aliens ahead without balance", [this](gentity_t *) { Teams(2, 1); }, TEAM_NONE,
       "team aliens", {}, TEAM_ALIENS},
      {"humans ahead once the player left the aliens", [this](gentity_t *) {
         SetCvar("g_teamForceBalance", "1");
         // With the player itself the aliens have two, so the teams look even at 2 to 2. Taken off
         // the aliens it leaves 1 to 2, and the refusal shows that it is this count that decides.
         Teams(1, 2);
       }, TEAM_ALIENS, "team humans", {{"servermenu", "3"}}, TEAM_ALIENS},
      {"aliens ahead, forced", [this](gentity_t *) {
         SetCvar("g_teamForceBalance", "1");
         Teams(2, 1);
         Grant(3, "FORCETEAMCHANGE");
       }, TEAM_NONE, "team aliens", {}, TEAM_ALIENS},
      {"aliens ahead, humans locked", [this](gentity_t *) {
         SetCvar("g_teamForceBalance", "1");
         Teams(2, 1);
         // With the humans locked the smaller team is no choice, so the balance rule gives way.
         // Otherwise the player could join neither side.
         level.humanTeamLocked = true;
       }, TEAM_NONE, "team aliens", {}, TEAM_ALIENS},
      {"game full", [this](gentity_t *) {
         SetCvar("g_maxGameClients", "2");
         Teams(1, 1);
       }, TEAM_NONE, "team aliens", {{"servermenu", "6"}}, TEAM_NONE},
      {"game full, changing sides", [this](gentity_t *) {
         SetCvar("g_maxGameClients", "2");
         // One human and the player make two, which is the limit. Changing sides adds nobody to
         // the game, so the limit does not refuse it.
         Teams(0, 1);
       }, TEAM_ALIENS, "team humans", {}, TEAM_HUMANS},
      {"game full, to the spectators", [this](gentity_t *) {
         SetCvar("g_maxGameClients", "1");
         // Three players stand over a limit of one, and leaving for the spectators must still
         // work.
         Teams(1, 1);
       }, TEAM_ALIENS, "team spectate", {}, TEAM_NONE},
  };
  for (const Case &c : cases) {
    for (const char *name : {"sv_cheats", "g_doWarmup", "g_teamForceBalance", "g_maxGameClients"})
      SetCvar(name, "0");
    level.alienTeamLocked = level.humanTeamLocked = false;
    // Players that Teams placed for the case before would otherwise still be connected and be
    // counted by G_CalculateRanks, which would upset the balance and full game cases.
    for (int i = 0; i < MAX_CLIENTS; i++) g_clients[i].pers.connected = CON_DISCONNECTED;
    gentity_t *ent = Player(3, c.team);
    G_CalculateRanks();
    if (c.setUp) c.setUp(ent);
    G_CalculateRanks();
    EXPECT_EQ(Answer(ent, c.line), c.answer) << c.what;
    EXPECT_EQ(ent->client->pers.team, c.after) << c.what;
  }
}

// The limit is 1000 ms after the last accepted change: 999 is ignored, one more is heard. The two
// lines ignored at 999 do not start the wait anew, or the last change would fail.
TEST_F(SelectionTest, AnotherChangeWithinASecondIsIgnored) {
  gentity_t *ent = Player(3, TEAM_NONE);
  Run(ent, "team aliens");
  ASSERT_EQ(ent->client->pers.team, TEAM_ALIENS);
  level.levelTime += 999;
  EXPECT_EQ(Answer(ent, "team humans"), std::vector<Words>{});
  EXPECT_EQ(Answer(ent, "team"), std::vector<Words>{});  // ignored whole, even the question
  EXPECT_EQ(ent->client->pers.team, TEAM_ALIENS);
  level.levelTime += 1;
  Run(ent, "team humans");
  EXPECT_EQ(ent->client->pers.team, TEAM_HUMANS);
  EXPECT_NE(Log().find("ChangeTeam: 3 human: Bob switched teams"), std::string::npos);
}

TEST_F(SelectionTest, AnAdminsSpectatorLockKeepsThePlayerOffTheTeams) {
  adminSpecLock_t held = {};
  lock = &held;
  // The lock's end is measured against this clock in seconds: an end of 1000042 gives the 42 in
  // the second answer. An end of -1 stands for the rest of the game.
  engine.realTime = 1000000;
  gentity_t *ent = Player(3, TEAM_NONE);
  held.expires = -1;
  EXPECT_EQ(Answer(ent, "team aliens"),
            (std::vector<Words>{{"print_tr", "You cannot join a team until the next game.\n"}}));
  held.expires = 1000042;
  EXPECT_EQ(Answer(ent, "team auto"),
            (std::vector<Words>{{"print_tr", "You cannot join a team for another $1$s.\n", "42"}}));
  EXPECT_EQ(ent->client->pers.team, TEAM_NONE);

  // A locked player on a team may still leave it; a lock run out or lifted holds nobody.
  Player(4, TEAM_HUMANS);
  Run(&g_entities[4], "team spectate");
  EXPECT_EQ(level.clients[4].pers.team, TEAM_NONE);
  // An end equal to the present time has run out already, and 0 holds nobody either.
  for (int expires : {1000000, 0}) {
    held.expires = expires;
    // Sets slot 3 up again without a team, because the first pass leaves it with the humans and
    // "team humans" would then prove nothing.
    Player(3, TEAM_NONE);
    EXPECT_EQ(Answer(ent, "team humans"), std::vector<Words>{});
    EXPECT_EQ(ent->client->pers.team, TEAM_HUMANS) << expires;
  }
}

TEST_F(SelectionTest, AutoJoinsTheSmallerOrTheOpenTeam) {
  struct Case {
    int aliens, humans;
    bool alienLocked, humanLocked;
    const char *balance;
    int team;
  } cases[] = {
      {3, 4, false, false, "0", TEAM_ALIENS},
      {4, 3, false, false, "0", TEAM_HUMANS},
      {2, 4, true, false, "1", TEAM_HUMANS},  // locked out of the smaller team
      {4, 2, false, true, "0", TEAM_ALIENS},
      {3, 3, true, true, "0", TEAM_NONE},
  };
  for (const Case &c : cases) {
    SetCvar("g_teamForceBalance", c.balance);
    for (int i = 0; i < MAX_CLIENTS; i++) g_clients[i].pers.connected = CON_DISCONNECTED;
    Teams(c.aliens, c.humans);
    level.alienTeamLocked = c.alienLocked;
    level.humanTeamLocked = c.humanLocked;
    gentity_t *ent = Player(3, TEAM_NONE);
    // The capitals show that the word is matched without regard to case. With both teams locked
    // the player stays where it is and is told nothing.
    EXPECT_EQ(Answer(ent, "team AUTO"), std::vector<Words>{});
    EXPECT_EQ(ent->client->pers.team, c.team) << c.aliens << " " << c.humans;
  }

  // Even teams: either, drawn afresh each time.
  level.alienTeamLocked = level.humanTeamLocked = false;
  for (int i = 0; i < MAX_CLIENTS; i++) g_clients[i].pers.connected = CON_DISCONNECTED;
  Teams(3, 3);
  std::set<int> joined;
  // A fixed seed gives the same twenty draws on each run, so the check for both teams cannot fail
  // now and then by chance.
  BG_SeedRand(7);
  for (int draw = 0; draw < 20; draw++) {
    gentity_t *ent = Player(3, TEAM_NONE);
    Run(ent, "team auto");
    joined.insert(ent->client->pers.team);
  }
  EXPECT_EQ(joined, (std::set<int>{TEAM_ALIENS, TEAM_HUMANS}));
}

// ---- "class" while waiting ----

TEST_F(SelectionTest, AWaitingPlayersClassIsCheckedThenQueued) {
  struct Case {
    int team;
    const char *line;
    // One field serves both cvars: the loop puts it into the class list for an alien and into the
    // equipment list for a human, and empties the other.
    const char *disabled;  // g_disabledClasses, g_disabledEquipment
    std::vector<Words> answer;
    int queuedAs;  // STAT_CLASS once queued; 0: not queued
    int item;      // the human's starting item after it
  } cases[] = {
      {TEAM_ALIENS, "class level1", "", {{"servermenu", "25", std::to_string(CLS_LEVEL1)}}, 0, 0},
      {TEAM_ALIENS, "class nosuch", "", {{"servermenu", "25", "0"}}, 0, 0},
      {TEAM_ALIENS, "class level0", "level0", {{"servermenu", "26", std::to_string(CLS_LEVEL0)}}, 0, 0},
      {TEAM_ALIENS, "class builderupg", "", {{"servermenu", "27", std::to_string(CLS_BUILDERUPG)}}, 0, 0},
      {TEAM_ALIENS, "class builder", "", {}, CLS_BUILDER, 0},
      // Only the last argument's refusal is told; the first taken ends the list.
      {TEAM_ALIENS, "class level1 level2", "", {{"servermenu", "25", std::to_string(CLS_LEVEL2)}}, 0, 0},
      {TEAM_ALIENS, "class level1 level0 builder", "", {}, CLS_LEVEL0, 0},
      {TEAM_HUMANS, "class lgun", "", {{"servermenu", "52"}}, 0, 0},
      {TEAM_HUMANS, "class level0", "", {{"servermenu", "52"}}, 0, 0},
      {TEAM_HUMANS, "class rifle", "rifle", {{"servermenu", "52"}}, 0, 0},
      {TEAM_HUMANS, "class ckit", "", {}, CLS_HUMAN_BASE, WPN_CKIT},
      {TEAM_HUMANS, "class blaster rifle", "", {}, CLS_HUMAN_BASE, WPN_RIFLE},
  };
  for (const Case &c : cases) {
    bool human = c.team == TEAM_HUMANS;
    SetCvar("g_disabledClasses", human ? "" : c.disabled);
    SetCvar("g_disabledEquipment", human ? c.disabled : "");
    SetCvar("g_alienStage", "0");
    // Must follow the SetCvar calls, since the disabled lists are taken from those cvars; the
    // lists of the case before would otherwise still apply.
    BG_LoadDisabledLists();
    // A player accepted in an earlier case would still be queued under slot 3, and a refused case
    // would then seem to have queued it.
    G_InitSpawnQueue(&level.alienSpawnQueue);
    G_InitSpawnQueue(&level.humanSpawnQueue);
    gentity_t *ent = Waiting(3, c.team);
    EXPECT_EQ(Answer(ent, c.line), c.answer) << c.line;
    spawnQueue_t *queue = human ? &level.humanSpawnQueue : &level.alienSpawnQueue;
    EXPECT_EQ(G_SearchSpawnQueue(queue, 3), c.queuedAs != 0) << c.line;
    // A refusal must leave no trace: the stat and the selection both stay 0, so a later spawn
    // finds no half-made choice.
    EXPECT_EQ(ent->client->ps.stats[STAT_CLASS], c.queuedAs) << c.line;
    EXPECT_EQ(ent->client->pers.classSelection, c.queuedAs) << c.line;
    if (human) EXPECT_EQ(ent->client->pers.humanItemSelection, c.item) << c.line;
  }
  // The next stage opens the upgraded builder.
  SetCvar("g_alienStage", "1");
  gentity_t *ent = Waiting(3, TEAM_ALIENS);
  EXPECT_EQ(Answer(ent, "class builderupg"), std::vector<Words>{});
  EXPECT_EQ(ent->client->pers.classSelection, CLS_BUILDERUPG);
}

TEST_F(SelectionTest, AQueuedPlayerMovesOnToTheNextClassSilently) {
  gentity_t *ent = Waiting(3, TEAM_ALIENS);
  Run(ent, "class level0");
  ASSERT_EQ(G_GetPosInSpawnQueue(&level.alienSpawnQueue, 3), 0);
  // Queued already: the push is refused without a word and the choice stays.
  EXPECT_EQ(Answer(ent, "class builder"), std::vector<Words>{});
  EXPECT_EQ(ent->client->pers.classSelection, CLS_LEVEL0);
  // The refused push for builder does not end the list, so level4 is tried next, and its refusal
  // is the one the player reads. The first choice survives both.
  EXPECT_EQ(Answer(ent, "class builder level4"), (std::vector<Words>{{"servermenu", "25", std::to_string(CLS_LEVEL4)}}));
  EXPECT_EQ(ent->client->pers.classSelection, CLS_LEVEL0);
  EXPECT_EQ(G_GetSpawnQueueLength(&level.alienSpawnQueue), 1);
}

TEST_F(SelectionTest, AFollowingPlayerStopsFollowingToChoose) {
  gentity_t *ent = Waiting(3, TEAM_HUMANS);
  Player(5, TEAM_HUMANS);
  ent->client->sess.spectatorState = SPECTATOR_FOLLOW;
  ent->client->sess.spectatorClient = 5;
  Run(ent, "class rifle");
  // The player goes back to waiting with its team and not to free spectating, because it still
  // belongs to the humans.
  EXPECT_EQ(ent->client->sess.spectatorState, SPECTATOR_LOCKED);
  EXPECT_TRUE(G_SearchSpawnQueue(&level.humanSpawnQueue, 3));
}

// ---- "class" while alive ----

TEST_F(SelectionTest, ALivingHumanCannotChangeClassAndTheDeadAreNotHeard) {
  gentity_t *human = Player(3, TEAM_HUMANS);
  EXPECT_EQ(Answer(human, "class level1"), (std::vector<Words>{{"servermenu", "51"}}));
  // Health is kept on the entity and in the player's stats, and both are set so that the player is
  // dead whichever of the two the command looks at.
  human->health = human->client->ps.stats[STAT_HEALTH] = 0;
  EXPECT_EQ(Answer(human, "class level1"), std::vector<Words>{});
  gentity_t *alien = Player(4, TEAM_ALIENS);
  alien->health = alien->client->ps.stats[STAT_HEALTH] = 0;
  EXPECT_EQ(Answer(alien, "class level1"), std::vector<Words>{});
}

}  // namespace
