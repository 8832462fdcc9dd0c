// Falls, jumps, dodges, wall jumps and water jumps on the course against their
// closed forms: g 800, jumpMagnitude 400.
#include <gtest/gtest.h>

#include <cmath>

#include "support/move_setup.h"

namespace {

// Places a player at a known spot, steps it with short commands and compares the resulting state
// and events with values worked out by hand. State carries over from one command to the next, so
// several tests first run an empty command to settle the player before pressing anything.
// UntilLanded then carries a flight to its end and counts the steps. Time advances in whole steps,
// which is why many tolerances are one step of time or one step of gravity, 6.4 units per second.
const float kRunway = 128, kFloors = 1408, kTowers = 1664, kPools = 2048, kOpen = 2816;
const float kStand = 24.125f, kStep = 0.008f;

class JumpTest : public MoveTest {
 protected:
  // Runs empty commands until the player stands; the events on the way.
  std::vector<int> UntilLanded(int *steps, int limit = 500) {
    std::vector<int> events;
    // A player already standing gets no command and a count of 0. The loop also ends at the limit,
    // so a caller that depends on the landing must check OnGround itself.
    for (*steps = 0; *steps < limit && !OnGround();) {
      std::vector<int> more = Run(MoveCmd());
      events.insert(events.end(), more.begin(), more.end());
      ++*steps;
    }
    return events;
  }
};

TEST_F(JumpTest, FallsLandAsTheClosedFormsSay) {
  // From rest, feet h above the floor beside each tower.
  struct Case {
    float h;
    std::vector<int> events;
  } cases[] = {
      {32, {EV_FOOTSTEP}},
      {96, {EV_FALL_SHORT}},
      {256, {EV_FALL_MEDIUM}},
      {640, {EV_FALLING, EV_FALL_FAR}},
  };
  // Paired with the cases by index, so both lists must keep the same length and order.
  const float towers[] = {512, 1024, 1536, 2048};
  for (int i = 0; i < 4; i++) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.h);
    Spawn(CLS_HUMAN_BASE, towers[i] + 128 + 16, kTowers, c.h + kStand);
    int steps;
    std::vector<int> events = UntilLanded(&steps);
    float t = sqrtf(2 * c.h / 800);
    // Landing is noticed at the end of a step, so it may come up to one step late. From 256 units
    // t is 0.8 s, which allows 100 or 101 steps; the impact speed is 640 and the fall distance
    // floor(40.96) = 40.
    EXPECT_GE(steps * kStep, t - 1e-4f);
    EXPECT_LE(steps * kStep, t + kStep + 1e-4f);
    EXPECT_EQ(ps.stats[STAT_FALLDIST], (int)floorf(0.16f * c.h)) << "from an impact speed of sqrt(2 g h)";
    EXPECT_NEAR(pmext.fallVelocity, -sqrtf(2 * 800 * c.h), 800 * kStep);
    EXPECT_EQ(EventsBetween(events, EV_FOOTSTEP, EV_FALLING), c.events);
  }
}

TEST_F(JumpTest, NothingHurtsOntoASoftFloorOrIntoDeepWater) {
  struct Case {
    const char *what;
    float x, y, floor;
  } cases[] = {{"no-damage floor", 1280, kFloors, 0}, {"deep water", 768, kPools, -128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Spawn(CLS_HUMAN_BASE, c.x, c.y, 640 + kStand);
    int steps;
    // Sinking through the pool takes longer than a dry fall, so the limit is doubled to 1000
    // commands, or 8 seconds.
    std::vector<int> events = UntilLanded(&steps, 1000);
    EXPECT_TRUE(OnGround());
    EXPECT_NEAR(ps.origin[2], c.floor + kStand, 0.125f);
    EXPECT_EQ(ps.stats[STAT_FALLDIST], 0);
    EXPECT_TRUE(EventsBetween(events, EV_FALL_SHORT, EV_FALL_FAR).empty());
  }
}

TEST_F(JumpTest, AJumpPeaksAtJSquaredOverTwoG) {
  for (int accurate : {1, 0}) {
    SCOPED_TRACE(accurate);
    // The loop variable hides the member of the same name, hence this->.
    this->accurate = accurate;
    Spawn(CLS_HUMAN_BASE, 256, kRunway, kStand);
    Run(MoveCmd());
    MoveCmd jump;
    jump.up = 127;
    std::vector<int> events = Run(jump);
    EXPECT_EQ(events, std::vector<int>{EV_JUMP});
    float apex = 0, apexTime = 0, previous = ps.velocity[2];
    int steps = 1;
    while (!OnGround() && steps < 500) {
      Run(MoveCmd());
      steps++;
      float height = ps.origin[2] - kStand;
      if (height > apex) {
        apex = height;
        apexTime = steps * kStep;
      }
      // Rounded each step, the vertical speed falls by exactly 6 instead of 6.4.
      if (!accurate && !OnGround()) EXPECT_EQ(previous - ps.velocity[2], 6.0f) << steps;
      previous = ps.velocity[2];
    }
    if (accurate) {
      EXPECT_NEAR(apex, 400.0f * 400 / (2 * 800), 0.125f);
      EXPECT_NEAR(apexTime, 0.5f, kStep);
      EXPECT_NEAR(steps * kStep, 1.0f, kStep);
    } else {
      // Step k, counted from 0, starts at 400 - 6k and averages 3.2 less over its 0.008 s. It
      // still rises up to k = 66, so 67 steps add up to 13319.6 * 0.008 = 106.56 units in 0.536 s.
      EXPECT_NEAR(apex, 106.56f, 0.125f);
      EXPECT_NEAR(apexTime, 0.536f, 1e-4f);
    }
  }
}

TEST_F(JumpTest, AHeldJumpJumpsOnce) {
  Spawn(CLS_HUMAN_BASE, 256, kRunway, kStand);
  MoveCmd jump;
  jump.up = 127;
  // 375 commands last 3 seconds while a jump takes about one, so a held key that jumped again
  // would show up as extra events.
  std::vector<int> events = Repeat(jump, 375);
  EXPECT_EQ(EventsBetween(events, EV_JUMP, EV_JUMP).size(), 1u);
  EXPECT_TRUE(OnGround());
  events = Run(MoveCmd());
  events = Run(jump);
  EXPECT_EQ(EventsBetween(events, EV_JUMP, EV_JUMP).size(), 1u) << "released and pressed again";
}

TEST_F(JumpTest, ASideDodgeAndItsLandingPause) {
  // Facing +y: right is +x, along the open lane.
  Spawn(CLS_HUMAN_BASE, 512, kOpen, kStand, 90);
  Run(MoveCmd());
  MoveCmd dodge;
  dodge.right = 127;
  dodge.buttons = BUTTON_DODGE;
  std::vector<int> events = Run(dodge);
  EXPECT_EQ(EventsBetween(events, EV_JUMP, EV_JUMP).size(), 1u);
  EXPECT_NEAR(ps.velocity[0], 400 * 2.9f, 1e-3f);
  EXPECT_NEAR(ps.velocity[1], 0.0f, 1e-3f);
  EXPECT_NEAR(ps.velocity[2], 400 * 0.5f - 800 * kStep, 1e-3f);
  EXPECT_EQ(ps.stats[STAT_STAMINA], 2000 - 750);
  EXPECT_TRUE(ps.pm_flags & PMF_CHARGE);

  int steps;
  UntilLanded(&steps);
  // The dodge is still requested here, yet this command must turn the charge flag into the landing
  // pause. The full 2500 shows that the pause has just been set and not yet counted down.
  Run(dodge);
  EXPECT_FALSE(ps.pm_flags & PMF_CHARGE);
  EXPECT_TRUE(ps.pm_flags & PMF_TIME_LAND);
  EXPECT_EQ(ps.pm_time, 2500);
  EXPECT_TRUE(OnGround()) << "no second dodge during the pause";
}

TEST_F(JumpTest, AWallJumpIsCappedAtAThousand) {
  // The wall jumper in the air against the hall's east wall, running along it.
  struct Case {
    float along;
    float speed;
  } cases[] = {{0, 400 * 1.0f}, {950, 1000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.along);
    Spawn(CLS_LEVEL2, 4096 - 15.2f, 1000, 300);
    VectorSet(ps.velocity, 0, c.along, 0);
    MoveCmd jump;
    jump.up = 127;
    std::vector<int> events = Run(jump);
    EXPECT_EQ(EventsBetween(events, EV_JUMP, EV_JUMP).size(), 1u);
    EXPECT_TRUE(ps.pm_flags & PMF_TIME_WALLJUMP);
    // The push leaves the wall at 45 degrees; a step of gravity follows.
    vec3_t expected = {-c.speed, 0, 0};
    if (c.along) {
      float out = 400 * sqrtf(0.5f);
      // For 950 along the wall the uncapped speed is sqrt(2 * 282.84^2 + 950^2) = 1030.8, so
      // everything shrinks by 0.970 to about -274.4, 921.6 and 274.4. Gravity is taken off after
      // the cap, leaving 268.0 upward.
      float scale = c.speed / sqrtf(2 * out * out + c.along * c.along);
      VectorSet(expected, -out * scale, c.along * scale, out * scale);
    } else {
      VectorSet(expected, -400 * sqrtf(0.5f), 0, 400 * sqrtf(0.5f));
    }
    expected[2] -= 800 * kStep;
    for (int i = 0; i < 3; i++) EXPECT_NEAR(ps.velocity[i], expected[i], 0.01f) << i;
  }
}

TEST_F(JumpTest, AWaterJumpClimbsOverTheRim) {
  // At the deep pool's west rim, waist deep, facing it.
  Spawn(CLS_HUMAN_BASE, 530, kPools, -10, 180);
  Run(MoveCmd());
  EXPECT_EQ(pm.waterlevel, 2);
  EXPECT_TRUE(ps.pm_flags & PMF_TIME_WATERJUMP);
  EXPECT_EQ(ps.pm_time, 2000);
  EXPECT_NEAR(ps.velocity[0], -200.0f, 1e-3f);
  EXPECT_NEAR(ps.velocity[2], 350.0f - 800 * kStep, 1e-3f);
  int steps;
  UntilLanded(&steps);
  // The start at 530 was over the water; below 512 the player has crossed the rim, and the height
  // check shows it standing at floor level.
  EXPECT_LT(ps.origin[0], 512.0f);
  EXPECT_NEAR(ps.origin[2], kStand, 0.125f);
  EXPECT_FALSE(ps.pm_flags & PMF_TIME_WATERJUMP);
}

}  // namespace
