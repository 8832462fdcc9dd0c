// Ground tracing and wall-walking on the course: what is walkable, resting on a
// slope, and the climber's floor-to-wall-to-ceiling walk with its view kept
// continuous, the drop from the ceiling, the toggle and the surface it refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "support/move_setup.h"

namespace {

const float kRamps = 1152, kStand = 24.125f;
// The climbing room: inside x -768..-256, y 0..512, z 0..256.
const float kRoomEast = -256, kRoomCeiling = 256;

class GroundTest : public MoveTest {
 protected:
  void ViewForward(vec3_t forward) const { AnglesToVectors(ps.viewangles, forward, nullptr, nullptr); }
};

TEST_F(GroundTest, SlopesUpToFortyFourDegreesAreStoodOn) {
  struct Case {
    float x0, degrees;
    bool walkable;
  } cases[] = {{512, 30, true}, {1280, 44, true}, {2048, 46, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.degrees);
    // Dropped onto the slope's middle, left to settle.
    float x = c.x0 + 128, surface = 128 * tanf(c.degrees * (float)M_PI / 180);
    Spawn(CLS_HUMAN_BASE, x, kRamps, surface + 15 * tanf(c.degrees * (float)M_PI / 180) + kStand + 4);
    Repeat(MoveCmd(), 20);
    vec3_t rest;
    VectorCopy(ps.origin, rest);
    Repeat(MoveCmd(), 20);
    if (c.walkable) {
      EXPECT_TRUE(OnGround());
      VectorCopy(ps.origin, rest);  // the landing has settled
      Repeat(MoveCmd(), 125);
      EXPECT_EQ(ps.origin[0], rest[0]) << "no creep";
      EXPECT_EQ(ps.origin[2], rest[2]);
    } else {
      EXPECT_FALSE(OnGround());
      EXPECT_LT(ps.origin[0], rest[0] - 4) << "slides down";
      EXPECT_LT(ps.origin[2], rest[2] - 4);
    }
  }
}

TEST_F(GroundTest, TheClimberWalksFromFloorToWallToCeilingAndDropsOff) {
  Spawn(CLS_LEVEL1, -600, 256, kStand);
  MoveCmd climb;
  climb.forward = 127;
  climb.up = -127;
  vec3_t before, after;
  float largestTurn = 0;
  bool walled = false, ceilinged = false;
  for (int i = 0; i < 500 && !ceilinged; i++) {
    // The player looks up as it goes: up the room on the floor, away from the wall on it.
    float wanted = walled ? -120 : -60;
    if (climb.pitch > wanted) climb.pitch -= 2;
    ViewForward(before);
    Run(climb);
    ViewForward(after);
    largestTurn = std::max(largestTurn, acosf(std::min(1.0f, DotProduct(before, after))) * 180 / (float)M_PI);
    ASSERT_TRUE(OnGround()) << "step " << i;
    ASSERT_TRUE(ps.stats[STAT_STATE] & SS_WALLCLIMBING);
    if (!walled && ps.grapplePoint[0] < -0.99f) {
      walled = true;
      EXPECT_NEAR(ps.origin[0], kRoomEast - 15, 0.25f);
      EXPECT_EQ(ps.eFlags & (EF_WALLCLIMB | EF_WALLCLIMBCEILING), EF_WALLCLIMB);
    }
    ceilinged = (ps.eFlags & EF_WALLCLIMBCEILING) != 0;
  }
  ASSERT_TRUE(walled);
  ASSERT_TRUE(ceilinged);
  EXPECT_NEAR(ps.origin[2], kRoomCeiling - 32, 0.25f);
  // On a ceiling the normal is known: what is kept is the horizontal axis it was reached by.
  EXPECT_NEAR(ps.grapplePoint[2], 0.0f, 1e-5f);
  EXPECT_NEAR(VectorMagnitude(ps.grapplePoint), 1.0f, 1e-5f);
  Repeat(climb, 40);
  EXPECT_LT(ps.origin[0], kRoomEast - 15 - 32) << "walks on along the ceiling";
  EXPECT_LT(largestTurn, 30.0f) << "the view follows the surfaces";

  // Letting go: the drop-off turn, a fall, and the floor again.
  MoveCmd release;
  release.pitch = climb.pitch;
  Run(release);
  EXPECT_FALSE(ps.stats[STAT_STATE] & SS_WALLCLIMBING);
  EXPECT_FALSE(ps.eFlags & (EF_WALLCLIMB | EF_WALLCLIMBCEILING));
  EXPECT_FALSE(OnGround());
  for (int i = 0; i < 125 && !OnGround(); i++) Run(release);
  EXPECT_TRUE(OnGround());
  EXPECT_NEAR(ps.origin[2], kStand, 0.125f);
  EXPECT_EQ(ps.grapplePoint[2], 1.0f);
}

TEST_F(GroundTest, TheWallWalkToggleLatchesOnePressAtATime) {
  Spawn(CLS_LEVEL1, -600, 256, kStand);
  ps.persistant[PERS_STATE] |= PS_WALLCLIMBINGTOGGLE;
  MoveCmd crouch, stand;
  crouch.up = -127;
  for (bool on : {true, false, true}) {
    Repeat(crouch, 3);
    Repeat(stand, 3);
    EXPECT_EQ((ps.stats[STAT_STATE] & SS_WALLCLIMBING) != 0, on);
  }
}

TEST_F(GroundTest, TheClimberCannotClimbTheRefusedPanel) {
  // North into the panel of the climbing room's north wall.
  Spawn(CLS_LEVEL1, -512, 400, kStand, 90);
  MoveCmd climb;
  climb.forward = 127;
  climb.up = -127;
  climb.pitch = -60;
  Repeat(climb, 125);
  EXPECT_NEAR(ps.origin[1], 511 - 15, 0.25f) << "against the panel";
  EXPECT_NEAR(ps.origin[2], kStand, 0.125f);
  EXPECT_EQ(ps.grapplePoint[2], 1.0f);
}

}  // namespace
