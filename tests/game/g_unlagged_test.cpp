// Lag compensation: the ring of stored frames, interpolation at a command's time,
// moving players back and forth, and a path that runs into a player.
#include <gtest/gtest.h>

#include "support/player_setup.h"

namespace {

class UnlaggedTest : public PlayerTest {
 protected:
  UnlaggedTest() {
    shooter = Player(0, TEAM_HUMANS, CLS_HUMAN_BASE, 0, -500, 24);
    shooter->client->pers.useUnlagged = true;
    target = Player(1, TEAM_ALIENS, CLS_LEVEL1, 0, 0, 24);
  }

  // One stored frame at the level time with the target at x.
  void Frame(int time, float x) {
    level.levelTime = time;
    vec3_t origin = {x, 0, 24};
    G_SetOrigin(target, origin);
    trap_LinkEntity(target);
    G_UnlaggedStore();
  }

  gentity_t *shooter, *target;
};

TEST_F(UnlaggedTest, PositionsInterpolateBetweenTheFramesAroundTheTime) {
  Frame(100, 0);
  Frame(150, 50);
  target->r.maxs[2] = 16;  // crouched in the last frame
  Frame(200, 100);
  struct Case {
    int time;
    bool calculated;
    float x, maxsZ;
  } cases[] = {
      {125, true, 25, 32},  {150, true, 50, 32}, {175, true, 75, 24}, {199, true, 99, 16.32f},
      {200, false, 0, 0},   {250, false, 0, 0},  // at or after the newest frame: nothing
      {99, false, 0, 0},    // before the first: the unused frames break the path
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.time);
    G_UnlaggedCalc(c.time, shooter);
    const unlagged_t &calc = target->client->unlaggedCalc;
    EXPECT_EQ(calc.used, c.calculated);
    if (!c.calculated) continue;
    EXPECT_FLOAT_EQ(calc.origin[0], c.x);
    EXPECT_FLOAT_EQ(calc.maxs[2], c.maxsZ);
    EXPECT_FALSE(shooter->client->unlaggedCalc.used) << "never the shooter itself";
  }
}

TEST_F(UnlaggedTest, AFrameWithoutThePlayerBreaksItsPath) {
  Frame(100, 0);
  trap_UnlinkEntity(target);  // not in the world for one frame
  level.levelTime = 150;
  G_UnlaggedStore();
  trap_LinkEntity(target);
  Frame(200, 100);
  G_UnlaggedCalc(125, shooter);
  EXPECT_FALSE(target->client->unlaggedCalc.used);
  G_UnlaggedCalc(175, shooter);
  EXPECT_FALSE(target->client->unlaggedCalc.used);
  G_UnlaggedClear(target);
  G_UnlaggedCalc(199, shooter);
  EXPECT_FALSE(target->client->unlaggedCalc.used) << "a cleared history is never used";
}

TEST_F(UnlaggedTest, RewindAndRestoreGiveBackTheExactBox) {
  Frame(100, 0);
  Frame(200, 100);
  target->r.mins[0] = -15.25f;
  vec3_t origin, mins, maxs;
  VectorCopy(target->r.currentOrigin, origin);
  VectorCopy(target->r.mins, mins);
  VectorCopy(target->r.maxs, maxs);

  G_UnlaggedCalc(150, shooter);
  G_UnlaggedRewind(shooter, nullptr, 0);
  EXPECT_FLOAT_EQ(target->r.currentOrigin[0], 50);
  EXPECT_FLOAT_EQ(engine.linked[1]->r.absmin[0], 50 - 15 - 1) << "relinked where it was seen";

  // A second rewind leaves the first backup alone, whatever was calculated since.
  G_UnlaggedCalc(120, shooter);
  G_UnlaggedRewind(shooter, nullptr, 0);
  EXPECT_FLOAT_EQ(target->r.currentOrigin[0], 50);

  G_UnlaggedRestore();
  EXPECT_TRUE(VectorCompare(target->r.currentOrigin, origin));
  EXPECT_TRUE(VectorCompare(target->r.mins, mins));
  EXPECT_TRUE(VectorCompare(target->r.maxs, maxs));
  EXPECT_FALSE(target->client->unlaggedBackup.used);
  EXPECT_TRUE(target->r.linked);
}

TEST_F(UnlaggedTest, NothingMovesWithoutLagCompensationOrOutOfReach) {
  Frame(100, 0);
  Frame(200, 100);
  struct Case {
    const char *what;
    const char *unlagged;
    bool shooterUses;
    bool muzzle;
    float range;
    bool moved;
  } cases[] = {
      {"compensated", "1", true, false, 0, true},
      {"g_unlagged 0", "0", true, false, 0, false},
      {"a shooter with cg_unlagged 0", "1", false, false, 0, false},
      {"within range of the muzzle", "1", true, true, 470, true},  // 502.5 away, box radius 38.4
      {"out of range of the muzzle", "1", true, true, 460, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetCvar("g_unlagged", "1");
    G_UnlaggedCalc(150, shooter);
    SetCvar("g_unlagged", c.unlagged);
    shooter->client->pers.useUnlagged = c.shooterUses;
    G_UnlaggedRewind(shooter, c.muzzle ? shooter->r.currentOrigin : nullptr, c.range);
    EXPECT_FLOAT_EQ(target->r.currentOrigin[0], c.moved ? 50 : 100);
    SetCvar("g_unlagged", "1");
    G_UnlaggedRestore();
  }

  // Switched off, the ring is left as it is.
  SetCvar("g_unlagged", "0");
  int index = level.unlaggedIndex;
  G_UnlaggedStore();
  EXPECT_EQ(level.unlaggedIndex, index);
  target->client->unlaggedCalc.used = true;
  G_UnlaggedCalc(150, shooter);
  EXPECT_TRUE(target->client->unlaggedCalc.used) << "not even cleared";
}

TEST_F(UnlaggedTest, APathThroughASeenPlayerForgetsWhereItWasSeen) {
  Frame(100, 0);
  Frame(200, 0);
  struct Case {
    const char *what;
    float fromX, toX, y;
    bool stillSeen;
  } cases[] = {
      {"straight through", -100, 100, 0, false},
      {"beside it", -100, 100, 40, true},  // 40 apart: the boxes of 30 miss
      {"not moving", 0, 0, -60, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    G_UnlaggedCalc(150, shooter);
    ASSERT_TRUE(target->client->unlaggedCalc.used);
    // The target really stands elsewhere now; the mover meets where it was seen.
    vec3_t away = {1000, 1000, 24};
    G_SetOrigin(target, away);
    trap_LinkEntity(target);
    VectorSet(shooter->client->oldOrigin, c.fromX, c.y, 24);
    VectorSet(shooter->client->ps.origin, c.toX, c.y, 24);
    G_UnlaggedDetectCollisions(shooter);
    EXPECT_EQ(target->client->unlaggedCalc.used, c.stillSeen);
    EXPECT_FLOAT_EQ(target->r.currentOrigin[0], 1000) << "restored";
  }
}

}  // namespace
