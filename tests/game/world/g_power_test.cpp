/*
 * Checks which source powers or feeds a place, what buildings cost their team, how points return
 * through the queues and when a building without power dies. Tables of rows drive the tests of
 * single answers, often on a site started afresh for each row, with buildings at exact
 * coordinates. There the fields and the level's clock are set by hand. The pools, the queues and
 * the loss of power are followed through real frames instead, because running a frame is what
 * updates them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "world_fixture.h"

namespace {

class PowerTest : public WorldTest {};

// Buildables standing on the building site's floor have their middle this high.
const float kFloorMiddle = 20.125f;

TEST_F(PowerTest, RangesEndAtTheirTruncatedDistances) {
  struct Row {
    int source;
    float distance;
    // One row has a dead egg only 100 away, well inside the 700 it covers while alive, and expects
    // no creep from it.
    bool alive, reached;
  } rows[] = {
      {BLD_REACTOR, 1000.9f, true, true}, {BLD_REACTOR, 1001, true, false}, {BLD_REPEATER, 500, true, true},
      {BLD_REPEATER, 501, true, false},   {BLD_EGGPOD, 700.9f, true, true}, {BLD_EGGPOD, 701, true, false},
      {BLD_OVERMIND, 700, true, true},    {BLD_EGGPOD, 100, false, false},   {BLD_DCC, 999.9f, true, true},
      {BLD_DCC, 1000, true, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(va("%d at %g", row.source, row.distance));
    StartOnBuildsite();
    // A reactor that powers a repeater or a DCC, not the point.
    if (row.source == BLD_REPEATER) Built(BLD_REACTOR, -1400, -1400);
    // This reactor is 1000 from the point along x and 400 along y, about 1077 in all, so the point
    // is outside its reach while the DCC, some 400 away, is inside.
    if (row.source == BLD_DCC) Built(BLD_REACTOR, 300, 400);
    // The point lies at x = -700, so the source ends up exactly the row's distance away. A reactor
    // at 1000.9 stands at x = 300.9 and still reaches, since 1000.9 truncates to 1000; at 1001 it
    // does not.
    gentity_t *source = Built(row.source, row.distance - 700, 0);
    ASSERT_NE(source, nullptr);
    if (!row.alive) source->health = 0;
    vec3_t point = {-700, 0, kFloorMiddle};
    if (row.source == BLD_REACTOR || row.source == BLD_REPEATER) {
      EXPECT_EQ(G_PowerEntityForPoint(point), row.reached ? source : nullptr);
      EXPECT_EQ(G_PowerTypeForPoint(point), row.reached ? row.source : BLD_NONE);
    } else if (row.source == BLD_DCC) {
      // The turret stands where the point is. A DCC's limit is exclusive: 999.9 counts and 1000
      // does not, while a reactor still reaches at 1000.9.
      EXPECT_EQ(G_CountNearbyDCCs(Built(BLD_MGTURRET, -700, 0)), row.reached ? 1 : 0);
    } else {
      gentity_t *barricade = Built(BLD_BARRICADE, -700, 0);
      ASSERT_NE(barricade, nullptr) << engine.printed;
      EXPECT_EQ(G_CreepCheck(barricade), row.reached);
      EXPECT_EQ(barricade->powerSource, row.reached ? source : nullptr);  // the cached source
    }
  }
}

TEST_F(PowerTest, AReactorPowersOnlyWhatItsBudgetCovers) {
  // The turret takes 10, so a budget of 20 leaves exactly the 10 the tesla needs, and 19 leaves 9,
  // which is one too few.
  struct Row {
    const char *points;
    bool powered;
  } rows[] = {{"100", true}, {"20", true}, {"19", false}};
  for (const Row &row : rows) {
    StartOnBuildsite();
    SetCvar("g_humanBuildPoints", row.points);
    gentity_t *reactor = Built(BLD_REACTOR, 0, 0);
    // The source is set by hand because no frame runs in this loop; without it the turret would
    // not be charged to the reactor.
    Built(BLD_MGTURRET, 100, 0)->powerSource = reactor;  // 10 of the budget
    gentity_t *tesla = Built(BLD_TESLA, -100, 0);
    EXPECT_EQ(G_PowerSourceOf(tesla), row.powered ? reactor : nullptr) << row.points;
    vec3_t point = {0, 200, kFloorMiddle};
    EXPECT_EQ(G_PowerEntityForPoint(point), reactor);  // a point costs nothing
  }
}

TEST_F(PowerTest, ARepeaterConflictsWithSourcesTooClose) {
  // The limits match the sources' own reach and are inclusive: a repeater conflicts with a reactor
  // up to 1000 away and with another repeater up to 500.
  struct Row {
    int other;
    float distance;
    bool conflict;
  } rows[] = {{BLD_REACTOR, 1000, true}, {BLD_REACTOR, 1001, false}, {BLD_REPEATER, 500, true},
              {BLD_REPEATER, 501, false}};
  for (const Row &row : rows) {
    StartOnBuildsite();
    if (row.other == BLD_REPEATER) Built(BLD_REACTOR, -1400, -1400);
    gentity_t *other = Built(row.other, row.distance - 700, 0);
    gentity_t *repeater = Built(BLD_REPEATER, -700, 0);
    EXPECT_EQ(G_FindRepeaterConflict(repeater), row.conflict ? other : nullptr) << row.other << " " << row.distance;
  }
}

TEST_F(PowerTest, ABuildingIsWorthTheShareOfDamageItsEnemiesDealt) {
  StartOnBuildsite();
  level.clients[1].pers.team = TEAM_HUMANS;
  level.clients[2].pers.team = TEAM_HUMANS;
  level.clients[3].pers.team = TEAM_ALIENS;
  // The hive is worth 10, scaled by the enemies' part of the damage and cut to a whole number: 1
  // of 3 points by humans gives 3.33, so 3. With no damage recorded at all it keeps its full worth
  // instead of dividing by zero.
  struct Row {
    int humans, aliens;  // damage dealt by clients 1 and 3
    int value;
  } rows[] = {{100, 0, 10}, {50, 50, 5}, {0, 0, 10}, {0, 100, 0}, {1, 2, 3}};
  gentity_t *hive = Built(BLD_HIVE, 0, 0);
  for (const Row &row : rows) {
    hive->credits[1] = row.humans;
    hive->credits[3] = row.aliens;
    EXPECT_EQ(G_BuildableValue(hive), row.value) << row.humans << " " << row.aliens;
  }
}

TEST_F(PowerTest, QueuedPointsComeBackAtARateThatStaysWithinThePeriod) {
  // The delay is the period times the part of the total that is not queued: 1 of 3 queued with a
  // period of 1000 leaves two thirds, 666 after truncation. A total of 0 and a negative period
  // both give 0.
  struct Row {
    int queued, total, period, delay;
  } rows[] = {
      {0, 0, 1000, 0},   {5, 10, 1000, 500}, {0, 10, 1000, 1000}, {1, 3, 1000, 666},
      {15, 10, 1000, 0},  // more queued than the zone has: not below 0
      {-10, 10, 1000, 1000},  // a zone's points are never clamped: not above the period
      {5, 10, -1000, 0},
  };
  for (const Row &row : rows)
    EXPECT_EQ(G_BuildPointQueueDelay(row.queued, row.total, row.period), row.delay) << row.queued << " " << row.total;
}

// Every frame of a run that builds and destroys, each pool is its size less what
// is queued and what stands, never below 0.
TEST_F(PowerTest, ThePoolsAreTheirSizeLessQueuedAndStandingPoints) {
  StartOnBuildsite();
  SetCvar("g_alienBuildQueueTime", "1000");
  SetCvar("g_humanBuildQueueTime", "1000");
  SetCvar("g_alienBuildPoints", "70");
  Built(BLD_OVERMIND, 0, 600);
  gentity_t *egg = Built(BLD_EGGPOD, 150, 600);
  Built(BLD_EGGPOD, -150, 600);
  Built(BLD_REACTOR, 0, -600);
  Built(BLD_TELENODE, 150, -600);
  gentity_t *turret = Built(BLD_MGTURRET, -150, -600);
  std::function<void()> script[] = {
      [&] { Begun(BLD_HIVE, 0, 400); },                     // 3000
      [&] { G_Damage(egg, nullptr, nullptr, nullptr, nullptr, 500, 0, MOD_UNKNOWN); },  // 5000
      [&] { G_Damage(turret, nullptr, nullptr, nullptr, nullptr, 500, 0, MOD_UNKNOWN); },  // 7000
      [&] { Begun(BLD_BOOSTER, 200, 400); },                  // 9000: more than the aliens have left
      [&] { Begun(BLD_TELENODE, 0, -400); },                  // 11000
  };
  int step = 0, mostQueued[2] = {0, 0};
  for (int t = LEVEL_START + FRAME_MSEC; t <= 40000; t += FRAME_MSEC) {
    // One step is taken every 2000 ms, before the frame runs, so that the totals checked after
    // that same frame already include the change.
    if (t % 2000 == 1000 && step < (int)(sizeof(script) / sizeof(script[0]))) script[step++]();
    RunFrame(t);
    int alienCost = 0, humanCost = 0;
    for (gentity_t *ent : Buildables()) {
      // A dead building may still be in the list, but its points are counted through the queue by
      // then; adding its cost here would count them twice.
      if (ent->s.eFlags & EF_DEAD) continue;
      int cost = BG_BuildableAttrs(ent->s.modelindex)->buildPoints;
      (ent->buildableTeam == TEAM_ALIENS ? alienCost : humanCost) += cost;
    }
    EXPECT_EQ(level.alienBuildPoints, std::max(0, 70 - level.alienBuildPointQueue - alienCost)) << t;
    EXPECT_EQ(level.humanBuildPoints, std::max(0, 100 - level.humanBuildPointQueue - humanCost)) << t;
    // The peaks are kept because both queues are empty again at the end, and the final values
    // alone would not show that anything had been queued.
    mostQueued[0] = std::max(mostQueued[0], level.alienBuildPointQueue);
    mostQueued[1] = std::max(mostQueued[1], level.humanBuildPointQueue);
  }
  EXPECT_EQ(mostQueued[0], 10);  // the egg's points came back one by one
  EXPECT_EQ(mostQueued[1], 10);
  EXPECT_EQ(level.alienBuildPointQueue, 0);
  EXPECT_EQ(level.humanBuildPointQueue, 0);
}

TEST_F(PowerTest, AHumanBuildingDiesAfter90SecondsWithoutPower) {
  StartOnBuildsite();
  gentity_t *turret = Built(BLD_MGTURRET, 0, 0);
  RunUntil(LEVEL_START + FRAME_MSEC);  // its first think: the loss begins
  EXPECT_EQ(turret->powerLossTime, LEVEL_START + FRAME_MSEC);
  // One frame short of 90 seconds after the loss it still lives; the frame at exactly 90000 ms
  // kills it.
  RunUntil(LEVEL_START + FRAME_MSEC + 90000 - FRAME_MSEC);
  EXPECT_GT(turret->health, 0);
  RunUntil(LEVEL_START + FRAME_MSEC + 90000);
  EXPECT_LE(turret->health, 0);
}

TEST_F(PowerTest, ARepeaterWithoutAReactorDiesAtItsFirstThinkOnceTheLevelIsOldEnough) {
  struct Row {
    int levelTime;
    bool survives;
  } rows[] = {{89998, true}, {89999, false}};
  for (const Row &row : rows) {
    // A fresh site for each row makes the call below the first think of a new repeater. The clock
    // is set directly instead of running 90 seconds of frames, so the level's age is the only
    // difference between the rows.
    StartOnBuildsite();
    gentity_t *repeater = Built(BLD_REPEATER, 0, 0);
    level.levelTime = row.levelTime;
    repeater->think(repeater);
    EXPECT_EQ(repeater->health > 0, row.survives) << row.levelTime;
  }
}

TEST_F(PowerTest, NoPointsAreLeftOnceSuddenDeathBegins) {
  StartOnBuildsite();
  SetCvar("g_suddenDeathTime", "1");
  RunFrame(LEVEL_START + FRAME_MSEC);
  Built(BLD_REACTOR, 0, 0);
  gentity_t *turret = Built(BLD_MGTURRET, 100, 0);
  // Marked for deconstruction, the turret offers its 10 points to the sum of marked points checked
  // below.
  turret->deconstruct = true;
  vec3_t point = {0, 100, kFloorMiddle};
  struct Row {
    // The cvar counts minutes, so a value of 1 starts sudden death 60000 ms after the level start;
    // one millisecond earlier the points are still there.
    int levelTime;
    bool points;
  } rows[] = {{LEVEL_START + 59999, true}, {LEVEL_START + 60000, false}};
  for (const Row &row : rows) {
    level.levelTime = row.levelTime;
    // Written anew for each row, as no frame runs in the loop to work the pools out again.
    level.alienBuildPoints = level.humanBuildPoints = 50;
    EXPECT_EQ(G_AvailableBuildPoints(point, TEAM_ALIENS), row.points ? 50 : 0) << row.levelTime;
    EXPECT_EQ(G_AvailableBuildPoints(point, TEAM_HUMANS), row.points ? 50 : 0);
    EXPECT_EQ(G_SumMarkedBuildPoints(point, TEAM_HUMANS), row.points ? 10 : 0);
  }
}

}  // namespace

namespace {

// What each standing human buildable takes from the team's points, by what powers
// it. (Repeaters claim no zone yet: a zone's share is not shown here.)
TEST_F(PowerTest, EachBuildingTakesItsPointsFromWhatPowersIt) {
  struct Row {
    const char *zonePoints;
    bool reactor, repeater, turret;
    // These say which costs are taken from the team's 100 points. The rows with a repeater expect
    // the team to pay for it whether the zone size is 20 or 0.
    bool teamPaysRepeater, teamPaysTurret;
  } rows[] = {
      {"20", true, false, false, false, false},  // the reactor is free
      {"20", true, true, false, true, false},
      {"20", true, false, true, false, true},
      {"0", true, true, true, true, true},
      {"20", false, false, true, false, false},  // unpowered: nothing
  };
  for (const Row &row : rows) {
    SetCvar("g_humanRepeaterBuildPoints", row.zonePoints);
    StartOnBuildsite();  // reads the buildables' attributes
    int repeaterCost = BG_BuildableAttrs(BLD_REPEATER)->buildPoints;
    int turretCost = BG_BuildableAttrs(BLD_MGTURRET)->buildPoints;
    if (row.reactor) Built(BLD_REACTOR, 0, -600);
    // The repeater is 1200 from the reactor, beyond its reach of 1000, and more than 1200 from the
    // turret, beyond its own 500, so a powered turret here can only be the reactor's.
    if (row.repeater) Built(BLD_REPEATER, 0, 600);
    if (row.turret) Built(BLD_MGTURRET, 150, -600);
    RunFrame(LEVEL_START + FRAME_MSEC);
    int expected = 100 - (row.teamPaysRepeater ? repeaterCost : 0) - (row.teamPaysTurret ? turretCost : 0);
    EXPECT_EQ(level.humanBuildPoints, expected) << row.zonePoints << " " << row.repeater << " " << row.turret;
  }
  // More standing than the budget shows as 0.
  Built(BLD_REACTOR, 0, -600);
  Built(BLD_REPEATER, 0, 600);
  // The last row left a lone turret on the site; with the reactor added it is powered, and its 10
  // points alone exceed a budget of 1.
  SetCvar("g_humanBuildPoints", "1");
  RunFrame(LEVEL_START + 2 * FRAME_MSEC);
  EXPECT_EQ(level.humanBuildPoints, 0);
}

TEST_F(PowerTest, TheTeamQueueKeepsReturningPointsInSuddenDeath) {
  SetCvar("g_humanBuildQueueTime", "1000");
  SetCvar("g_suddenDeathTime", "1");
  StartOnBuildsite();
  level.humanBuildPointQueue = 10;
  // The next point falls due at the very moment sudden death begins, one minute after the level
  // start.
  level.humanNextQueueTime = LEVEL_START + 60000;
  RunUntil(LEVEL_START + 60000 + FRAME_MSEC);
  // Shows that sudden death was in force when the point came back; the queue then drops from 10 to
  // 9, a single point.
  EXPECT_EQ(level.suddenDeathWarning, 2);
  EXPECT_EQ(level.humanBuildPointQueue, 9);
}

}  // namespace
