/*
 * Sets up structures on a building site and checks which spots a builder may build on, what answer
 * comes back, and which standing structures have to make way. Each test begins with Reset, puts up
 * its scene with Built, and then calls the game code directly. G_TestBuildPlacement gives the bare
 * code, origin and normal, while G_BuildIfValid also sends the player a menu or carries the
 * building out. They share the global level: points, spawn counts, markedBuildables and
 * numBuildablesForRemoval. Scenes therefore change these only after Reset, which would overwrite
 * the points.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

class PlacementTest : public WorldTest {
 protected:
  // A fresh level on the building site with the pools full, an unlinked buildable
  // far off (placing must leave it unlinked) and the lift linked as its map has it.
  void Reset() {
    StartOnBuildsite();
    // Marking is on unless a scene turns it off. Scenes do so after Reset, so the next Reset puts
    // it back.
    SetCvar("g_markDeconstruct", "3");
    SetCvar("sv_cheats", "0");
    level.alienBuildPoints = 150;
    level.humanBuildPoints = 100;
    gentity_t *stray = Built(BLD_MEDISTAT, -1200, -1200);
    // A failed ASSERT leaves only Reset. The calling test records the failure and runs on.
    ASSERT_NE(stray, nullptr);
    trap_UnlinkEntity(stray);
    gentity_t *lift = G_IterateEntitiesOfClass(nullptr, "func_door");
    ASSERT_NE(lift, nullptr);
    // The brush model gives the lift its shape, so it is set before the lift is linked into the
    // world.
    trap_SetBrushModel(lift, lift->model);
    trap_LinkEntity(lift);
  }
};

// Each row is played on a fresh level and names the one code that must come back. Some rows break
// several rules at once to fix which one wins: a blocked spot gives BR_NO_ROOM with points in
// hand, but the same spot gives BR_HUMAN_NO_BP with 5 points left.
TEST_F(PlacementTest, EachRefusalHasItsCodeAndTheLastFailingTestDecides) {
  // The inner lambda copies x and y, because the outer call is over by the time a row runs its
  // setup. It returns nothing, as a fatal assertion inside it requires.
  auto reactor = [this](float x, float y) { return [=] { ASSERT_NE(Built(BLD_REACTOR, x, y), nullptr); }; };
  auto overmind = [this](float x, float y) { return [=] { ASSERT_NE(Built(BLD_OVERMIND, x, y), nullptr); }; };
  struct Row {
    const char *what;
    int team, buildable;
    // x and y are compared with the returned origin as well, so a row must name the exact landing
    // point and not just the builder's whereabouts.
    float x, y, z;  // where it lands, and the builder's height
    std::function<void()> setup;
    // The removal count is 1 in the two rows where a marked building gives way, and 0 in the
    // others, refused or not.
    int code, removals;
  } rows[] = {
      {"a telenode by the reactor", TEAM_HUMANS, BLD_TELENODE, 0, 0, 26, reactor(0, 300), BR_OK, 0},
      {"a barricade on an egg's creep without an overmind", TEAM_ALIENS, BLD_BARRICADE, 0, 0, 18,
       [this] { Built(BLD_EGGPOD, 0, 200); }, BR_NO_OVERMIND, 0},
      {"a second overmind", TEAM_ALIENS, BLD_OVERMIND, 0, 0, 18, overmind(0, 300), BR_OVERMIND_EXISTS, 0},
      {"aliens short of points", TEAM_ALIENS, BLD_EGGPOD, 0, 0, 18,
       [this] {
         Built(BLD_OVERMIND, 0, 300);
         level.alienBuildPoints = 5;
       },
       BR_ALIEN_NO_BP, 0},
      {"an egg 750 from the overmind", TEAM_ALIENS, BLD_EGGPOD, 0, 0, 18, overmind(0, -750), BR_NO_CREEP, 0},
      {"a second reactor", TEAM_HUMANS, BLD_REACTOR, 0, 0, 26, reactor(0, 300), BR_REACTOR_EXISTS, 0},
      {"a telenode without power", TEAM_HUMANS, BLD_TELENODE, 0, 0, 26, [] {}, BR_NO_POWER, 0},
      {"a repeater without a reactor", TEAM_HUMANS, BLD_REPEATER, 0, 0, 26, [] {}, BR_NO_REACTOR, 0},
      {"a repeater in the reactor's range", TEAM_HUMANS, BLD_REPEATER, 0, 0, 26, reactor(0, 300),
       BR_REPEATER_TOO_CLOSE, 0},
      {"humans short of points", TEAM_HUMANS, BLD_TELENODE, 0, 0, 26,
       [this] {
         Built(BLD_REACTOR, 0, 300);
         level.humanBuildPoints = 5;
       },
       BR_HUMAN_NO_BP, 0},
      {"a tesla without a DCC", TEAM_HUMANS, BLD_TESLA, 0, 0, 26, reactor(0, 300), BR_NO_DCC, 0},
      {"the ramp of normal z 0.8", TEAM_HUMANS, BLD_TELENODE, 700, -576, 200, reactor(300, -300), BR_OK, 0},
      {"the steeper ramp", TEAM_HUMANS, BLD_TELENODE, 700, -832, 210, reactor(300, -300), BR_BAD_SURFACE, 0},
      {"on the lift", TEAM_HUMANS, BLD_TELENODE, 1088, 1088, 58, reactor(700, 700), BR_BAD_SURFACE, 0},
      {"an egg whose hatchlings meet the hanging block", TEAM_ALIENS, BLD_EGGPOD, -704, -704, 18,
       overmind(-400, -400), BR_BAD_SURFACE, 0},
      {"on a turret, marking off", TEAM_HUMANS, BLD_TELENODE, 0, 0, 26,
       [this] {
         SetCvar("g_markDeconstruct", "0");
         Built(BLD_REACTOR, 0, 300);
         // The turret is 30 units from the spot and in the way. Points are still full, so the
         // missing room is what gets reported.
         Built(BLD_MGTURRET, 30, 0);
       },
       BR_NO_ROOM, 0},
      {"on a turret, marking off, short of points", TEAM_HUMANS, BLD_TELENODE, 0, 0, 26,
       [this] {
         SetCvar("g_markDeconstruct", "0");
         Built(BLD_REACTOR, 0, 300);
         Built(BLD_MGTURRET, 30, 0);
         // Same scene as the row before, now with 5 points. Room and points are both lacking, and
         // the points decide.
         level.humanBuildPoints = 5;
       },
       BR_HUMAN_NO_BP, 0},
      {"on a hive, marking off, short of points", TEAM_ALIENS, BLD_EGGPOD, 0, 0, 18,
       [this] {
         SetCvar("g_markDeconstruct", "0");
         Built(BLD_OVERMIND, 0, 300);
         Built(BLD_HIVE, 30, 0);
         // The alien side of the same rule: the hive blocks the spot, yet the shortage of points
         // is reported.
         level.alienBuildPoints = 5;
       },
       BR_ALIEN_NO_BP, 0},
      {"behind the wall", TEAM_HUMANS, BLD_TELENODE, -720, 0, 26, reactor(-720, 300), BR_NO_ROOM, 0},
      {"aliens in the alien no-build volume", TEAM_ALIENS, BLD_EGGPOD, -192, 576, 18, overmind(0, 300),
       BR_NO_BUILD_ZONE, 0},
      {"aliens on the alien no-build tile", TEAM_ALIENS, BLD_EGGPOD, 192, 576, 20, overmind(0, 300),
       BR_NO_BUILD_ZONE, 0},
      {"humans on the alien no-build tile", TEAM_HUMANS, BLD_TELENODE, 192, 576, 28, reactor(0, 300), BR_OK, 0},
      {"humans in the human no-build volume", TEAM_HUMANS, BLD_TELENODE, -192, 832, 26, reactor(0, 300),
       BR_NO_BUILD_ZONE, 0},
      {"humans on the human no-build tile", TEAM_HUMANS, BLD_TELENODE, 192, 832, 28, reactor(0, 300),
       BR_NO_BUILD_ZONE, 0},
      {"aliens in the human no-build volume", TEAM_ALIENS, BLD_EGGPOD, -192, 832, 18, overmind(0, 300), BR_OK, 0},
      {"aliens in the no-build volume", TEAM_ALIENS, BLD_EGGPOD, -192, 1088, 18, overmind(0, 700),
       BR_NO_BUILD_ZONE, 0},
      {"humans without power on the no-build tile", TEAM_HUMANS, BLD_TELENODE, 192, 1088, 28, [] {},
       BR_NO_BUILD_ZONE, 0},
      {"replacing the last telenode", TEAM_HUMANS, BLD_TELENODE, 0, 0, 26,
       [this] {
         Built(BLD_REACTOR, 0, 300);
         Built(BLD_TELENODE, 10, 0)->deconstruct = true;
         // Set by hand, so the marked telenode 10 units away counts as the last spawn whatever the
         // level has tallied.
         level.numHumanSpawns = 1;
       },
       BR_LAST_SPAWN, 0},
      {"replacing the last telenode with cheats", TEAM_HUMANS, BLD_TELENODE, 0, 0, 26,
       [this] {
         // The scene of the row before with cheats on: the last telenode may now go, and it counts
         // as one removal.
         SetCvar("sv_cheats", "1");
         Built(BLD_REACTOR, 0, 300);
         Built(BLD_TELENODE, 10, 0)->deconstruct = true;
         level.numHumanSpawns = 1;
       },
       BR_OK, 1},
      {"a repeater 501 from a marked repeater", TEAM_HUMANS, BLD_REPEATER, 499, 0, 26,
       [this] {
         // The reactor is about 2200 units from the spot, so the repeater at 1000 decides: 1000 -
         // 499 = 501. Being marked, that repeater gives way instead of blocking.
         Built(BLD_REACTOR, -1300, -1300);
         Built(BLD_REPEATER, 1000, 0)->deconstruct = true;
       },
       BR_OK, 1},
      {"a repeater 501 from an unmarked repeater", TEAM_HUMANS, BLD_REPEATER, 499, 0, 26,
       [this] {
         Built(BLD_REACTOR, -1300, -1300);
         // Again 501 away, but unmarked, so it stays and the new one is refused.
         Built(BLD_REPEATER, 1000, 0);
       },
       BR_REPEATER_TOO_CLOSE, 0},
      {"a repeater 502 from an unmarked repeater", TEAM_HUMANS, BLD_REPEATER, 498, 0, 26,
       [this] {
         Built(BLD_REACTOR, -1300, -1300);
         // 1000 - 498 = 502, one unit farther than in the row before, and the spot is accepted.
         // The two rows pin the limit between 501 and 502.
         Built(BLD_REPEATER, 1000, 0);
       },
       BR_OK, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Reset();
    row.setup();
    gentity_t *builder = BuilderFor(row.team, row.x, row.y, row.z);
    // Taken after the setup and before the placement test, so the links can be compared one by
    // one. Whatever the test unlinks while it looks for room must be linked again, and what was
    // unlinked must stay so.
    std::vector<gentity_t *> standing = Buildables();
    std::vector<int> linked;
    for (gentity_t *ent : standing) linked.push_back(ent->r.linked);

    vec3_t origin, normal;
    int ground;
    // A stale count that the call has to overwrite: refused rows expect 0 as well, so leaving it
    // alone on an early refusal would show up as 7.
    level.numBuildablesForRemoval = 7;
    EXPECT_EQ(G_TestBuildPlacement(builder, row.buildable, 0, origin, normal, &ground), row.code);
    EXPECT_EQ(level.numBuildablesForRemoval, row.removals);
    for (size_t i = 0; i < standing.size(); i++) EXPECT_EQ(standing[i]->r.linked, linked[i]) << i;
    // Checked for refusals too: the origin has to be filled in whatever the code is.
    EXPECT_NEAR(origin[0], row.x, 0.01f);
    EXPECT_NEAR(origin[1], row.y, 0.01f);
  }
}

// Both buildables find the same spot on the ceiling, and only the trapper may stay there. The
// normal and origin are checked for the refused egg pod as well.
TEST_F(PlacementTest, AHangingBuildableGoesOnTheCeiling) {
  struct Row {
    int buildable, code;
  } rows[] = {{BLD_TRAPPER, BR_OK}, {BLD_EGGPOD, BR_BAD_SURFACE}};
  for (const Row &row : rows) {
    Reset();
    Built(BLD_OVERMIND, 0, 300);
    // The ceiling is at 384, so the builder's origin is 18 below it. The buildable's origin is
    // expected 20 below it, at 364.
    gentity_t *builder = BuilderFor(TEAM_ALIENS, 0, 0, 366);
    // The state and the flag are set together, so the builder counts as climbing and as being on
    // the ceiling.
    builder->client->ps.stats[STAT_STATE] |= SS_WALLCLIMBING;
    builder->client->ps.eFlags |= EF_WALLCLIMBCEILING;
    vec3_t origin, normal;
    int ground;
    EXPECT_EQ(G_TestBuildPlacement(builder, row.buildable, 0, origin, normal, &ground), row.code) << row.buildable;
    EXPECT_EQ(normal[2], -1.0f);
    EXPECT_NEAR(origin[2], 384 - 20, 0.2f);
  }
}

TEST_F(PlacementTest, BuildingSendsTheRefusalsMenuOrBuildsAndReplaces) {
  struct Row {
    int buildable;
    bool reactor;
    // A null menu means a silent refusal: the repeater without a reactor is turned down and the
    // player is sent nothing at all.
    const char *menu;  // null: none
  } rows[] = {{BLD_TELENODE, false, "servermenu 53"}, {BLD_REPEATER, false, nullptr}, {BLD_TESLA, true, "servermenu 56"}};
  for (const Row &row : rows) {
    Reset();
    if (row.reactor) Built(BLD_REACTOR, 0, 300);
    gentity_t *builder = BuilderFor(TEAM_HUMANS, 0, 0, 26);
    // Cleared after the scene is set up, so that only the answer to this attempt is counted.
    engine.serverCommands.clear();
    EXPECT_FALSE(G_BuildIfValid(builder, row.buildable));
    std::vector<std::string> sent = engine.CommandsTo(0);
    if (row.menu) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0], row.menu);
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }

  // Built where a marked turret stood: the turret goes, the telenode begins.
  Reset();
  Built(BLD_REACTOR, 0, 300);
  gentity_t *turret = Built(BLD_MGTURRET, 10, 0);
  turret->deconstruct = true;
  // Copied now, because the build frees the turret and the log line below still needs its number.
  int turretNumber = turret->s.number;
  gentity_t *builder = BuilderFor(TEAM_HUMANS, 0, 0, 26);
  engine.serverCommands.clear();
  ASSERT_TRUE(G_BuildIfValid(builder, BLD_TELENODE));
  // This also shows that the telenode did not take over the turret's entity slot, which would be
  // in use again.
  EXPECT_FALSE(turret->inuse);
  std::vector<gentity_t *> nodes = OfClass("team_human_spawn");
  ASSERT_EQ(nodes.size(), 1u);
  gentity_t *node = nodes[0];
  // Construction has only begun: one point of health, not yet spawned, and the start time is the
  // current level time.
  EXPECT_EQ(node->health, 1);
  EXPECT_FALSE(node->spawned);
  EXPECT_EQ(node->s.time, level.levelTime);
  // The mask picks out two flags, and only the powered one may be set: power is there before the
  // building is finished.
  EXPECT_EQ(node->s.eFlags & (EF_B_SPAWNED | EF_B_POWERED), EF_B_POWERED);
  EXPECT_EQ(node->s.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_EQ(node->s.angles2[PITCH], 30.0f);
  EXPECT_EQ(node->r.svFlags, SVF_CLIENTSINRANGE);
  EXPECT_EQ(node->r.clientRadius, 1000.0f);
  std::vector<std::string> sent = engine.CommandsTo(0);
  ASSERT_FALSE(sent.empty());
  // Only the last command has to be the announcement; others may come before it. The three names
  // travel as quoted arguments that fill the numbered places in the text.
  EXPECT_EQ(sent.back(), std::string("print_tr \"$1$ ^2built^7 by $2$^7, ^3replacing^7 $3$\n\" ") +
                             G_QuoteString("Telenode") + " " + G_QuoteString("Player0") + " " +
                             G_QuoteString("Machine Gun Turret"));
  // The log line carries both entity numbers, the new telenode's first and the replaced turret's
  // after it.
  EXPECT_NE(engine.ReadFile("games.log")
                .find(va("Construct: 0 %d telenode %d: Player0 is building Telenode, replacing Machine Gun Turret\n",
                         node->s.number, turretNumber)),
            std::string::npos);
}

// The list of marked buildables is filled by hand, with no placement test before it. The summary
// groups by type, so a hive and two egg pods read "Egg Pod (2x) and Hive" although the hive was
// listed first. The removed numbers keep the order of the list.
TEST_F(PlacementTest, ReplacementsAreSummedUpByTypeInNumberOrder) {
  struct Row {
    std::vector<int> removed;
    const char *summary;
  } rows[] = {
      {{BLD_HIVE, BLD_BARRICADE}, "Barricade and Hive"},
      {{BLD_HIVE, BLD_BARRICADE, BLD_BOOSTER}, "Barricade, Booster, and Hive"},
      {{BLD_EGGPOD, BLD_EGGPOD, BLD_EGGPOD}, "Egg Pod (3x)"},
      {{BLD_HIVE, BLD_EGGPOD, BLD_EGGPOD}, "Egg Pod (2x) and Hive"},
      {{BLD_TRAPPER}, "Trapper"},
  };
  for (const Row &row : rows) {
    Reset();
    std::string numbers;
    std::vector<gentity_t *> marked;
    for (size_t i = 0; i < row.removed.size(); i++) {
      gentity_t *ent = Built(row.removed[i], -600.0f + 100.0f * (float)i, 200);
      ASSERT_NE(ent, nullptr);
      level.markedBuildables[i] = ent;
      marked.push_back(ent);
      // Each number brings its own leading space, so the expected text begins with one.
      numbers += va(" %d", ent->s.number);
    }
    level.numBuildablesForRemoval = (int)row.removed.size();
    char summary[SUMMARY_CHARS], removed[SUMMARY_CHARS];
    G_FreeMarkedBuildables(nullptr, summary, sizeof(summary), removed, sizeof(removed));
    EXPECT_STREQ(summary, row.summary);
    EXPECT_EQ(removed, numbers);
    for (gentity_t *ent : marked) EXPECT_FALSE(ent->inuse);
  }
  // With marking off nothing is replaced.
  Reset();
  gentity_t *hive = Built(BLD_HIVE, 0, 200);
  level.markedBuildables[0] = hive;
  level.numBuildablesForRemoval = 1;
  // Turned off only after the list and its count are filled, so a hive that is listed for removal
  // must still survive.
  SetCvar("g_markDeconstruct", "0");
  char summary[SUMMARY_CHARS], removed[SUMMARY_CHARS];
  G_FreeMarkedBuildables(nullptr, summary, sizeof(summary), removed, sizeof(removed));
  EXPECT_STREQ(summary, "");
  EXPECT_TRUE(hive->inuse);
}

// Sorting by a comparison is only well defined if the comparison is a strict weak order. Random
// groups of marked buildables are compared in every pair and triple, which would expose a rule
// that contradicts itself for some mix of type, time, power or distance.
TEST_F(PlacementTest, TheOrderOfRemovalIsAStrictWeakOrder) {
  Reset();
  // The fixed seed makes a failing trial come back under the same number when the same program is
  // run again.
  std::mt19937 random(33);
  auto pick = [&](int n) { return (int)(random() % (unsigned)n); };
  for (int trial = 0; trial < 200; trial++) {
    for (gentity_t *ent : Buildables()) G_FreeEntity(ent);
    int team = pick(2) ? TEAM_ALIENS : TEAM_HUMANS;
    int first = team == TEAM_ALIENS ? BLD_EGGPOD : BLD_TELENODE;
    if (team == TEAM_HUMANS) Built(BLD_REACTOR, 0, 600);
    std::vector<gentity_t *> ents;
    // Three to eleven attempts, on a 25-unit grid from -100 to 100. The height depends on n, so
    // two that draw the same grid point are still 50 or more apart.
    for (int n = 3 + pick(9); n > 0; n--) {
      gentity_t *ent = Built(first + pick(7), (float)(pick(9) - 4) * 25, (float)(pick(9) - 4) * 25, 40.0f + 50 * n);
      // An attempt may yield nothing, so a trial can end up with fewer buildables than it tried.
      if (!ent) continue;
      ent->deconstruct = true;
      // Only three times and two power states are drawn, so ties are frequent and the later rules
      // of the comparison get their turn.
      ent->deconstructTime = pick(3);
      ent->powered = pick(2);
      ents.push_back(ent);
    }
    level.numAlienSpawns = 1 + pick(2);
    level.numHumanSpawns = 1 + pick(2);
    vec3_t origin = {0, 0, 20};
    // Nothing is read from this call. It hands over a random buildable and the place for it before
    // any two are compared.
    G_SufficientBuildPoints(first + pick(7), origin);

    auto less = [](const gentity_t *a, const gentity_t *b) { return G_CompareBuildablesForRemoval(a, b) < 0; };
    for (gentity_t *a : ents) {
      EXPECT_FALSE(less(a, a));
      for (gentity_t *b : ents) {
        int ab = G_CompareBuildablesForRemoval(a, b), ba = G_CompareBuildablesForRemoval(b, a);
        // Swapping the arguments must swap the sign, and a tie must be a tie both ways.
        EXPECT_EQ(ab < 0, ba > 0) << trial;
        EXPECT_EQ(ab == 0, ba == 0) << trial;
        for (gentity_t *c : ents) {
          if (less(a, b) && less(b, c)) EXPECT_TRUE(less(a, c)) << trial;
          // Ties must carry over too: if a ties with b and b with c, a must tie with c. A
          // comparison can pass the check above and still fail this one.
          bool abEqual = !less(a, b) && !less(b, a), bcEqual = !less(b, c) && !less(c, b);
          if (abEqual && bcEqual) EXPECT_TRUE(!less(a, c) && !less(c, a)) << trial;
        }
      }
    }
  }
}

}  // namespace
