// Slide and step moves on the course: risers, stairs and the ledge with their step
// events, clipping against walls and into corners, the knockback timer.
#include <gtest/gtest.h>

#include <cmath>

#include "support/move_setup.h"

namespace {

const float kRunway = 128, kRisers = 384, kStairs = 640, kLedge = 896, kOpen = 2816;
const float kStand = 24.125f;

class SlideMoveTest : public MoveTest {
 protected:
  // Walks forward from x until past limit or the time runs out; the step events.
  std::vector<int> WalkAlong(float x, float y, float z, float limit, int steps = 250) {
    Spawn(CLS_HUMAN_BASE, x, y, z);
    MoveCmd forward;
    forward.forward = 127;
    std::vector<int> events;
    for (int i = 0; i < steps && ps.origin[0] < limit; i++) {
      std::vector<int> more = Run(forward);
      events.insert(events.end(), more.begin(), more.end());
    }
    return EventsBetween(events, EV_STEP_4, EV_STEPDN_16);
  }
};

TEST_F(SlideMoveTest, RisersUpToAStepAreClimbed) {
  struct Case {
    float x, height;
    std::vector<int> events;  // climbing onto it
  } cases[] = {
      {512, 2, {}},
      {1024, 2.5f, {EV_STEP_4}},
      {1536, 12, {EV_STEP_12}},
      {2048, 16, {EV_STEP_16}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.height);
    // Stop on the riser, before its far edge.
    EXPECT_EQ(WalkAlong(c.x - 96, kRisers, kStand, c.x + 64), c.events);
    EXPECT_NEAR(ps.origin[2], c.height + kStand, 0.125f);
    EXPECT_TRUE(OnGround());
  }

  // Twenty units block the walk; a jump clears them.
  EXPECT_EQ(WalkAlong(2560 - 96, kRisers, kStand, 2560 + 64, 125), std::vector<int>());
  EXPECT_LT(ps.origin[0], 2560.0f - 14.0f);
  EXPECT_NEAR(ps.origin[2], kStand, 0.125f);
  MoveCmd jump;
  jump.forward = 127;
  jump.up = 127;
  Repeat(jump, 60);
  EXPECT_GT(ps.origin[0], 2560.0f);
  EXPECT_NEAR(ps.origin[2], 20 + kStand, 0.125f);
  EXPECT_TRUE(OnGround());
}

TEST_F(SlideMoveTest, RisingAlongALedgeDoesNotStepOntoIt) {
  // Against the 20-unit riser with the feet 18.5 up and rising: nothing walkable
  // lies within a step below, so the player keeps its flight instead of landing on top.
  Spawn(CLS_HUMAN_BASE, 2560 - 15.25f, kRisers, 18.5f + 24);
  VectorSet(ps.velocity, 100, 0, 50);
  Run(MoveCmd());
  EXPECT_FALSE(OnGround());
  EXPECT_LT(ps.origin[0], 2560.0f - 15.0f);
  EXPECT_GT(ps.origin[2], 18.5f + 24);
  EXPECT_LT(ps.origin[2], 20.0f + 24);
}

TEST_F(SlideMoveTest, EightStairsClimbEightSteps) {
  std::vector<int> events = WalkAlong(400, kStairs, kStand, 1000);
  EXPECT_EQ(events, std::vector<int>(8, EV_STEP_16));
  EXPECT_NEAR(ps.origin[2], 128 + kStand, 0.125f);
}

TEST_F(SlideMoveTest, ALedgeBelowAStepIsWalkedDown) {
  Spawn(CLS_HUMAN_BASE, 960, kLedge, 10 + kStand);
  Run(MoveCmd());
  MoveCmd forward;
  forward.forward = 127;
  std::vector<int> events;
  for (int i = 0; i < 60; i++) {
    std::vector<int> more = Run(forward);
    events.insert(events.end(), more.begin(), more.end());
    ASSERT_TRUE(OnGround()) << "no air phase, step " << i;
  }
  EXPECT_EQ(EventsBetween(events, EV_STEP_4, EV_STEPDN_16), std::vector<int>{EV_STEPDN_8});
  EXPECT_NEAR(ps.origin[2], kStand, 0.125f);
}

TEST_F(SlideMoveTest, AWallLeavesTheVelocityAlongIt) {
  // Running at 30 degrees into the runway's south wall (y 0).
  Spawn(CLS_HUMAN_BASE, 256, 40, kStand, -30);
  MoveCmd forward;
  forward.forward = 127;
  for (int i = 0; i < 40; i++) Run(forward);
  EXPECT_NEAR(ps.origin[1], 15.0f, 0.2f);
  EXPECT_EQ(ps.velocity[1], 0.0f);
  EXPECT_GT(ps.velocity[0], 100.0f);
}

TEST_F(SlideMoveTest, CornersKeepTheCreaseAndThreeWallsStop) {
  // A spectator flying up into the corner of the hall's west and north walls slides
  // up their crease.
  Spawn(CLS_SPECTATOR, 64, 3072 - 64, 400, 135);
  MoveCmd climb;
  climb.forward = 127;
  climb.pitch = -20;
  Repeat(climb, 60);
  EXPECT_NEAR(ps.origin[0], 15.0f, 0.2f);
  EXPECT_NEAR(ps.origin[1], 3072 - 15.0f, 0.2f);
  EXPECT_NEAR(ps.velocity[0], 0.0f, 1e-3f);
  EXPECT_NEAR(ps.velocity[1], 0.0f, 1e-3f);
  EXPECT_GT(ps.velocity[2], 10.0f);

  // Under the overhang in the far corner a ceiling is the third wall.
  Spawn(CLS_SPECTATOR, 4096 - 64, 3072 - 64, 64, 45);
  Repeat(climb, 250);
  float z = ps.origin[2];
  EXPECT_NEAR(z, 128 - 32.125f, 0.2f);
  EXPECT_EQ(VectorMagnitude(ps.velocity), 0.0f);
  Run(climb);
  EXPECT_EQ(ps.origin[2], z);
}

TEST_F(SlideMoveTest, AKnockbackKeepsItsSpeedThroughACollision) {
  Spawn(CLS_HUMAN_BASE, 256, 40, kStand);
  Run(MoveCmd());
  VectorSet(ps.velocity, 200, -300, 0);
  ps.pm_flags |= PMF_TIME_KNOCKBACK;
  ps.pm_time = 200;
  Repeat(MoveCmd(), 15);
  EXPECT_NEAR(ps.origin[1], 15.0f, 0.2f) << "stopped by the wall";
  EXPECT_EQ(ps.velocity[0], 200.0f);
  EXPECT_EQ(ps.velocity[1], -300.0f);

  // Once the timer runs out the wall takes its part.
  Repeat(MoveCmd(), 10);
  EXPECT_EQ(ps.pm_time, 0);
  EXPECT_FALSE(ps.pm_flags & PMF_TIME_KNOCKBACK);
  EXPECT_EQ(ps.velocity[1], 0.0f);
}

}  // namespace
