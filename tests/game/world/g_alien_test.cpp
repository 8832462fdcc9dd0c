/*
 * Runs alien buildings, and the human spawn beside them, through simulated time and checks when
 * they act and on whom. A test starts a level, places buildings and players, then steps frame by
 * frame and notes the times at which an event appears or a value changes. The gaps between those
 * times are compared with the expected rhythm, so the exact moment of the first action seldom
 * matters. Targets that must last through a test get a very large health.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "admin/g_admin.h"
#include "firing_fixture.h"

namespace {

// Both helpers start one frame after the current level time and leave the level at the last frame
// run, so consecutive calls continue from each other.
class AlienTest : public FiringTest {
 protected:
  // How often the event was broadcast over the frames up to the time.
  std::vector<int> BroadcastsUntil(int event, int levelTime) {
    std::vector<int> times;
    for (int t = level.levelTime + FRAME_MSEC; t <= levelTime; t += FRAME_MSEC) {
      // A temporary entity may still be in use in later frames; comparing its eventTime with the
      // frame's time counts it once, in the frame that raised it.
      RunFrame(t);
      for (gentity_t *ent : TempEvents(event))
        if (ent->eventTime == t) times.push_back(t);
    }
    return times;
  }
  // The frames in which the value changed, up to the time.
  std::vector<int> ChangesUntil(const std::function<int()> &value, int levelTime) {
    std::vector<int> times;
    for (int t = level.levelTime + FRAME_MSEC; t <= levelTime; t += FRAME_MSEC) {
      // The value is read just before and just after the frame, so a change the test itself makes
      // between frames is not counted.
      int before = value();
      RunFrame(t);
      if (value() != before) times.push_back(t);
    }
    return times;
  }
};

// Who stands on a spawn building's spawn point, and what becomes of it.
TEST_F(AlienTest, WhatBlocksASpawnPointIsRemovedPunishedOrEndsTheSpawn) {
  // Each row starts a fresh level with one spawn building and at most one blocker. The egg and the
  // telenode share most outcomes, but only the egg credits its builder with a blocking building's
  // death.
  enum Blocker { NONE, CORPSE, BUILDABLE, WORLD, PLAYER, PLAYER_ALLOWED };
  struct Row {
    int spawn;
    Blocker blocker;
  } rows[] = {
      {BLD_EGGPOD, NONE},     {BLD_EGGPOD, CORPSE}, {BLD_EGGPOD, BUILDABLE},   {BLD_EGGPOD, WORLD},
      {BLD_EGGPOD, PLAYER},   {BLD_TELENODE, NONE}, {BLD_TELENODE, BUILDABLE}, {BLD_TELENODE, WORLD},
      {BLD_TELENODE, PLAYER}, {BLD_TELENODE, PLAYER_ALLOWED},
  };
  static namelogEntry_t builder;
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.spawn) + " blocked by " + std::to_string(row.blocker));
    // The dead go to the intermission point.
    mwScene site;
    MW_SceneBuildsite(&site);
    StartOn(site, site.entities + "{ \"classname\" \"pos_player_intermission\" \"origin\" \"0 0 300\" }");
    bool alien = row.spawn == BLD_EGGPOD;
    Built(alien ? BLD_OVERMIND : BLD_REACTOR, 600, 0);
    // Under the hanging block the spawn point lies in the world.
    float x = row.blocker == WORLD ? -704.0f : 0.0f;
    gentity_t *spawn = Built(row.spawn, x, x);
    ASSERT_TRUE(spawn);
    vec3_t point;
    // Checked before a blocker is placed: the spot must be free, except in the WORLD rows, where
    // the world itself is already reported. The call also fills in the point where the corpse or
    // player is put below.
    ASSERT_EQ(G_SpawnPointBlocker(spawn->s.number, spawn->r.currentOrigin, spawn->s.origin2, row.spawn, point),
              row.blocker == WORLD ? &g_entities[ENTITYNUM_WORLD] : nullptr);
    // A leftover block time, which a free spawn point has to clear back to 0.
    if (row.blocker == NONE) spawn->spawnBlockTime = 5;

    gentity_t *blocker = nullptr;
    int team = alien ? TEAM_ALIENS : TEAM_HUMANS;
    SetCvar("g_antiSpawnBlock", row.blocker == PLAYER_ALLOWED ? "0" : "1");
    if (row.blocker == CORPSE) {
      blocker = G_Spawn();
      blocker->s.eType = ENT_CORPSE;
      blocker->r.contents = CONTENTS_BODY;
      VectorSet(blocker->r.mins, -10, -10, -10);
      VectorSet(blocker->r.maxs, 10, 10, 10);
      G_SetOrigin(blocker, point);
      trap_LinkEntity(blocker);
    } else if (row.blocker == BUILDABLE) {
      blocker = Built(BLD_BARRICADE, 0, 0, 300);  // settles on the spawn building
      ASSERT_TRUE(blocker);
      // The builder stands far from the spawn, so that only the barricade blocks it. Its client
      // number 4 equals the slot in the name log entry, which is where the expected killedBy comes
      // from.
      Player(4, team, CLS_BUILDER, 1000, 1000, 40);
      builder.slot = 4;
      blocker->builtBy = &builder;
    } else if (row.blocker == PLAYER || row.blocker == PLAYER_ALLOWED) {
      blocker = Player(4, team, alien ? CLS_LEVEL0 : CLS_HUMAN_BASE, point[0], point[1], point[2]);
    }
    // The corpse is expected to be freed, so it is looked up again by its number.
    int number = blocker ? blocker->s.number : -1;

    RunUntil(level.levelTime + 200);
    switch (row.blocker) {
      case NONE:
        EXPECT_EQ(spawn->spawnBlockTime, 0);
        EXPECT_GT(spawn->health, 0);
        break;
      case CORPSE:
        EXPECT_FALSE(g_entities[number].inuse);
        EXPECT_GT(spawn->health, 0);
        break;
      case BUILDABLE:
        EXPECT_LE(blocker->health, 0);
        EXPECT_EQ(blocker->killedBy, alien ? 4 : ENTITYNUM_WORLD);  // the egg credits its builder
        EXPECT_EQ(spawn->s.legsAnim & ~ANIM_TOGGLEBIT, BANIM_SPAWN | ANIM_FORCEBIT);
        EXPECT_GT(spawn->health, 0);
        break;
      case WORLD:
        EXPECT_LE(spawn->health, 0);
        break;
      case PLAYER: {
        // Pushed after 5 s of blocking, killed after 10.
        int started = spawn->spawnBlockTime;
        EXPECT_GT(started, LEVEL_START);
        // The last check before the 5 s are over: the player must not have been pushed yet. The
        // next one, at 5100, allows a little time for the push to happen.
        RunUntil(started + 4975);
        EXPECT_EQ(blocker->client->ps.velocity[2], 0.0f);
        RunUntil(started + 5100);
        EXPECT_GT(blocker->client->ps.velocity[2], 0.0f);
        EXPECT_GT(blocker->health, 0);
        RunUntil(started + 10100);
        // Killed: the count starts again, and the player lies dead or has respawned.
        EXPECT_EQ(spawn->spawnBlockTime, 0);
        // A respawned player has health again, so distance tells the two apart: anyone alive must
        // be more than 50 units from the spawn point.
        EXPECT_TRUE(blocker->health <= 0 || PointDistance(blocker->r.currentOrigin, point) > 50.0f);
        break;
      }
      case PLAYER_ALLOWED:
        // With g_antiSpawnBlock at 0 the player has to outlive the 10 s that kill the blocker in
        // the PLAYER rows; 11 s go past that limit.
        RunUntil(level.levelTime + 11000);
        EXPECT_GT(blocker->health, 0);
        break;
    }
  }
}

// The two healths lie on either side of the threshold. In 12 s, warnings 5 s apart fit exactly
// three times if the first comes within 2 s, for example at 1, 6 and 11 s.
TEST_F(AlienTest, TheOvermindWarnsOfItsDyingBelow75AtMostEveryFiveSeconds) {
  for (int health : {74, 75}) {
    SCOPED_TRACE(health);
    StartOnBuildsite();
    gentity_t *overmind = Built(BLD_OVERMIND, 0, 0);
    std::vector<int> times;
    for (int t = level.levelTime + FRAME_MSEC; t <= LEVEL_START + 12000; t += FRAME_MSEC) {
      // Set again before each frame, as regeneration could otherwise lift 74 to 75 and silence the
      // warning.
      overmind->health = health;  // no regeneration
      RunFrame(t);
      for (gentity_t *ent : TempEvents(EV_OVERMIND_DYING))
        if (ent->eventTime == t) times.push_back(t);
    }
    if (health == 75) {
      EXPECT_TRUE(times.empty());
      continue;
    }
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[1] - times[0], 5000);
    EXPECT_EQ(times[2] - times[1], 5000);
  }
}

// In 65 s a warning every 30 s comes three times if the first falls within 5 s, for example at 2,
// 32 and 62 s. Without a builder, or in sudden death, only the first one is given.
TEST_F(AlienTest, TheNoSpawnsWarningRepeatsOnlyWhileABuilderLivesBeforeSuddenDeath) {
  struct Row {
    bool builder, suddenDeath;
    size_t warnings;
  } rows[] = {{true, false, 3}, {false, false, 1}, {true, true, 1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(std::to_string(row.builder) + std::to_string(row.suddenDeath));
    StartOnBuildsite();
    Built(BLD_OVERMIND, 0, 0);
    Player(2, TEAM_ALIENS, row.builder ? CLS_BUILDER : CLS_LEVEL0, 500, 500, 40);
    G_CalculateRanks();
    // A begin time of 1 lies in the past, so sudden death already holds.
    if (row.suddenDeath) level.suddenDeathBeginTime = 1;
    std::vector<int> times = BroadcastsUntil(EV_OVERMIND_SPAWNS, level.levelTime + 65000);
    ASSERT_EQ(times.size(), row.warnings);
    for (size_t i = 1; i < times.size(); i++) EXPECT_EQ(times[i] - times[i - 1], 30000);
  }
}

TEST_F(AlienTest, ABarricadeStaysShrunkWhileItsBoxIsFilledAndRegrowsHalfASecondAfterTheLastShrink) {
  StartOnBuildsite();
  Built(BLD_OVERMIND, 0, 300);
  gentity_t *barricade = Built(BLD_BARRICADE, 0, 0);
  ASSERT_TRUE(barricade);
  RunUntil(level.levelTime + 200);
  EXPECT_EQ(barricade->r.maxs[2], 20.0f);

  G_BarricadeShrink(barricade, true);
  EXPECT_EQ(barricade->r.maxs[2], 5.0f);
  // Someone stands where the full box would be: it stays shrunk.
  float top = barricade->r.currentOrigin[2] + barricade->r.maxs[2];
  gentity_t *alien = Player(2, TEAM_ALIENS, CLS_LEVEL0, 0, 0, 0);
  // Puts the bottom of the alien's box 1 unit above the shrunken barricade. That is 6 units above
  // the barricade's origin, clear of the shrunken top at 5 but inside the full box, which reaches
  // 20.
  alien->client->ps.origin[2] = top - alien->r.mins[2] + 1;
  G_SetOrigin(alien, alien->client->ps.origin);
  trap_LinkEntity(alien);
  // Far longer than the half second, so only the alien can be what keeps it small.
  RunUntil(level.levelTime + 2000);
  EXPECT_EQ(barricade->r.maxs[2], 5.0f);
  EXPECT_NE(barricade->shrunkTime, 0);

  trap_UnlinkEntity(alien);
  // Shrinking again restarts the half second, which gives the measurement a known starting time.
  G_BarricadeShrink(barricade, true);
  int shrunk = level.levelTime;
  std::vector<int> grown = ChangesUntil([&] { return (int)barricade->r.maxs[2]; }, shrunk + 1000);
  ASSERT_EQ(grown.size(), 1u);
  EXPECT_GE(grown[0], shrunk + 500);
  // The regrowth is noticed only when the barricade thinks, so it may come up to one think period
  // and one frame late.
  EXPECT_LE(grown[0], shrunk + 500 + BG_BuildableAttrs(BLD_BARRICADE)->thinkPeriod + FRAME_MSEC);
  EXPECT_EQ(barricade->r.maxs[2], 20.0f);
  EXPECT_EQ(barricade->shrunkTime, 0);
}

TEST_F(AlienTest, AnAcidTubeSpraysEveryTwoSecondsAndHurtsEvery300Ms) {
  StartOnBuildsite();
  Built(BLD_OVERMIND, 0, 300);
  gentity_t *tube = Built(BLD_ACID_TUBE, 0, 0);
  gentity_t *human = Player(2, TEAM_HUMANS, CLS_HUMAN_BASE, 150, 0, 40);
  human->health = 10000;
  std::vector<int> sprays;
  for (int t = level.levelTime + FRAME_MSEC; t <= LEVEL_START + 4500; t += FRAME_MSEC) {
    int before = tube->s.event;
    RunFrame(t);
    // The raw event includes the toggle bits, so a repeat of the same event still shows as a
    // change; EventOf strips them before the comparison.
    if (tube->s.event != before && EventOf(tube) == EV_ALIEN_ACIDTUBE) sprays.push_back(t);
  }
  std::vector<int> hurts = ChangesUntil([&] { return human->health; }, level.levelTime + 1500);
  ASSERT_GE(sprays.size(), 2u);
  // At least 2 s apart, on the 300 ms rhythm of its attacks.
  for (size_t i = 1; i < sprays.size(); i++) EXPECT_EQ(sprays[i] - sprays[i - 1], 2100);
  ASSERT_GE(hurts.size(), 4u);
  for (size_t i = 1; i < hurts.size(); i++) EXPECT_EQ(hurts[i] - hurts[i - 1], 300);
}

TEST_F(AlienTest, ATrapperTakesOnlyHumansAboveItThatAreFreeAndLeadsThem) {
  StartOnBuildsite();
  Built(BLD_OVERMIND, 0, 400);
  gentity_t *trapper = Built(BLD_TRAPPER, 0, 0);
  // The target must be within the range of 300 and nearly overhead. Measured roughly from the
  // floor, (100, 250) is 269 away with a dot of 0.93, while (200, 120) is near enough but has a
  // dot of only 0.51.
  struct Row {
    const char *name;
    float x, z;
    bool locked;
    bool taken;
  } rows[] = {
      {"straight above", 0, 250, false, true},
      {"steeply above", 100, 250, false, true},
      {"beside it (dot below 0.85)", 200, 120, false, false},
      {"above but locked", 0, 250, true, false},
      {"beyond its range", 0, 400, false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    gentity_t *human = Player(2, TEAM_HUMANS, CLS_HUMAN_BASE, row.x, 0, row.z);
    if (row.locked) human->client->ps.stats[STAT_STATE] |= SS_BLOBLOCKED;
    EXPECT_EQ(G_TrapperCheckTarget(trapper, human, 300), row.taken);
  }

  // A target running along +x is aimed at ahead of where it is.
  gentity_t *human = Player(2, TEAM_HUMANS, CLS_HUMAN_BASE, 0, 0, 250);
  // The trapper reads the target's motion from trDelta. A shot without lead would go straight up
  // with an x part of 0, so more than 0.2 proves the lead.
  VectorSet(human->s.pos.trDelta, 300, 0, 0);
  trapper->enemy = human;
  G_TrapperFire(trapper, 1000);
  std::vector<gentity_t *> blobs = OfClass("lockblob");
  ASSERT_EQ(blobs.size(), 1u);
  vec3_t dir;
  VectorCopy(blobs[0]->s.pos.trDelta, dir);
  NormalizeVectorInPlace(dir);
  EXPECT_GT(dir[0], 0.2f);
  EXPECT_GT(dir[2], 0.8f);
  // The 1000 passed to G_TrapperFire comes back as the time stored here.
  EXPECT_EQ(trapper->powerLossTime, level.levelTime + 1000);
}

TEST_F(AlienTest, AHiveFiresAgainOnlyOnceItsMissileIsGoneOrThreeSecondsPass) {
  StartOnBuildsite();
  Built(BLD_OVERMIND, 0, 400);
  Built(BLD_HIVE, 0, 0);
  gentity_t *human = Player(2, TEAM_HUMANS, CLS_HUMAN_BASE, 300, 0, 40);
  human->health = 10000;
  std::vector<int> launches;
  int start = level.levelTime;
  for (int t = start + FRAME_MSEC; t <= start + 6500; t += FRAME_MSEC) {
    RunFrame(t);
    // A missile in flight is found in many frames; its buildTime equals the frame's time only in
    // the one that launched it.
    for (gentity_t *missile : OfClass("hive"))
      if (missile->buildTime == t) launches.push_back(t);
  }
  ASSERT_GE(launches.size(), 2u);
  for (size_t i = 1; i < launches.size(); i++) EXPECT_GE(launches[i] - launches[i - 1], 3000);
  EXPECT_LT(human->health, 10000);
}

}  // namespace
