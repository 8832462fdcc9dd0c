// Player movement on the course: the driver's steps, the moves' top speeds and
// friction against their closed forms, the media (water, ladders, jetpack, flight,
// death) and the water events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "shared/bg_local.h"
#include "support/collision/cm_shim.h"
#include "support/move_setup.h"

namespace {

// Course landmarks (tools/mapwriter/mapwriter.h): lane centres along y.
const float kRunway = 128, kFloors = 1408, kPools = 2048, kLadders = 2432, kOpen = 2816;
// The feet lie 24 units below the origin; the last 0.125 is the gap the collision code keeps
// between a box and the surface it rests on.
const float kStand = 24.125f;  // the origin of a player resting on the floor

// Adds nothing to MoveTest. Spawn places the player in ps, Run plays one command (8 ms unless told
// otherwise) and Repeat plays several, both returning the events they added.
class PlayerMoveTest : public MoveTest {};

// A long command is cut into smaller moves. At 1500 ms ahead the first 500 are skipped and 1000 /
// 8 = 125 steps run, yet the clock still lands on the command's full time.
TEST_F(PlayerMoveTest, CommandsRunInStepsUpToOneSecond) {
  struct Case {
    const char *what;
    int ahead, fixed;
    int steps;
  } cases[] = {
      {"1500 ms ahead: only the last second", 1500, 1, 125},
      {"100 ms without fixed steps: 66 + 34", 100, 0, 2},
      {"100 ms in 8 ms steps: twelve and a 4", 100, 1, 13},
      {"the same time: no step", 0, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Spawn(CLS_HUMAN_BASE, 256, kRunway, kStand);
    fixed = c.fixed;
    // c_pmove keeps counting across commands, so only its growth over this one Run gives the
    // number of steps.
    int start = ps.commandTime, steps = c_pmove, frame = ps.movementFrame;
    Run(MoveCmd(), c.ahead);
    EXPECT_EQ(c_pmove - steps, c.steps);
    EXPECT_EQ(ps.commandTime, start + c.ahead);
    // The counter has six bits: 63 is followed by 0. It moves even for a command at the current
    // time, which runs no step.
    EXPECT_EQ(ps.movementFrame, (frame + 1) & 63) << "once per command";
  }

  // A command from the past changes nothing at all.
  playerState_t before = ps;
  // Unlike a command at the same time, one from the past leaves even movementFrame alone, so the
  // whole state can be compared byte for byte.
  Run(MoveCmd(), -8);
  EXPECT_EQ(memcmp(&before, &ps, sizeof(ps)), 0);
}

// Calls the single step directly, without the driver that splits long commands, so that its own
// limits show: -5 and 0 run as 1 ms, 300 runs as 200.
TEST_F(PlayerMoveTest, AStepRunsOneToTwoHundredMilliseconds) {
  // A player in free fall gains gravity times the step it ran.
  struct Case {
    int ahead;
    float fallSpeed;
  } cases[] = {{-5, 0.8f}, {0, 0.8f}, {8, 6.4f}, {200, 160.0f}, {300, 160.0f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ahead);
    Spawn(CLS_HUMAN_BASE, 256, kOpen, 512);
    pm = {};
    pm.ps = &ps;
    pm.pmext = &pmext;
    pm.cmd.serverTime = ps.commandTime + c.ahead;
    pm.tracemask = MASK_PLAYERSOLID;
    // Without this the velocity would be rounded to whole units, and a fall of 0.8 would read as
    // 1.
    pm.pmove_accurate = 1;
    pm.trace = CMShim_Trace;
    pm.pointcontents = CMShim_PointContents;
    BG_PlayerMoveSingle(&pm);
    EXPECT_NEAR(ps.velocity[2], -c.fallSpeed, 1e-3f);
    // The clock takes the command's time even where the step was clamped: at -5 it goes back by 5
    // although 1 ms of movement ran.
    EXPECT_EQ(ps.commandTime, pm.cmd.serverTime);
  }
}

TEST_F(PlayerMoveTest, TalkingHoldsEveryOtherButtonAndMove) {
  Spawn(CLS_HUMAN_BASE, 256, kRunway, kStand);
  // Settles the player on the floor first, so that a jump would be possible if the talk button did
  // not hold it back.
  Repeat(MoveCmd(), 5);
  MoveCmd talk;
  talk.forward = 127;
  talk.up = 127;
  talk.buttons = BUTTON_TALK | BUTTON_ATTACK | BUTTON_SPRINT;
  std::vector<int> events = Repeat(talk, 50);
  EXPECT_EQ(HorizontalSpeed(), 0.0f);
  EXPECT_TRUE(OnGround());
  EXPECT_TRUE(EventsBetween(events, EV_JUMP, EV_JUMP).empty());
  EXPECT_FALSE(ps.eFlags & EF_FIRING);
  EXPECT_FALSE(ps.stats[STAT_STATE] & SS_SPEEDBOOST);
}

TEST_F(PlayerMoveTest, VelocitiesRoundHalfAwayFromZeroWithoutAccurate) {
  // In the air far from anything, one 1 ms step: the pull is only 0.8.
  Spawn(CLS_HUMAN_BASE, 2048, kOpen, 512);
  // Halves tell the rounding modes apart: truncation or rounding to even would turn 10.5 into 10,
  // not 11.
  VectorSet(ps.velocity, 10.5f, -10.5f, 1.29f);
  accurate = 0;
  Run(MoveCmd(), 1);
  EXPECT_EQ(ps.velocity[0], 11.0f);
  EXPECT_EQ(ps.velocity[1], -11.0f);
  EXPECT_EQ(ps.velocity[2], 0.0f);  // 1.29 - 0.8 = 0.49
}

TEST_F(PlayerMoveTest, TopSpeedsOfTheHuman) {
  // Each faces so that it runs along the runway.
  struct Case {
    const char *what;
    MoveCmd cmd;
    // Turns the direction of the move onto +x. Strafing right while facing 90 degrees, for
    // example, runs along the lane instead of into its wall.
    float yaw;
    int stamina;
    float top;
  } cases[] = {
      {"forward", {127, 0, 0, 0}, 0, 2000, 320.0f},
      {"strafe", {0, 127, 0, 0}, 90, 2000, 288.0f},
      {"diagonal", {127, 127, 0, 0}, 45, 2000, 288.0f},
      {"back", {-127, 0, 0, 0}, 180, 2000, 256.0f},
      {"sprint", {127, 0, 0, BUTTON_SPRINT}, 0, 2000, 384.0f},
      {"sprint back", {-127, 0, 0, BUTTON_SPRINT}, 180, 2000, 307.2f},
      {"sprint walking", {64, 0, 0, BUTTON_SPRINT | BUTTON_WALKING}, 0, 2000, 320.0f * 64 / 127},
      {"crouched", {127, 0, -127, 0}, 0, 2000, 80.0f},
      {"exhausted", {127, 0, 127, 0}, 0, -1500, 160.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Spawn(CLS_HUMAN_BASE, 256, kRunway, kStand, c.yaw);
    ps.stats[STAT_STAMINA] = c.stamina;
    // The peak is kept beside the final speed, since an overshoot during acceleration would have
    // decayed by the end of the two seconds.
    float fastest = 0.0f;
    std::vector<int> events;
    for (int i = 0; i < 250; i++) {
      std::vector<int> more = Run(c.cmd);
      events.insert(events.end(), more.begin(), more.end());
      fastest = std::max(fastest, HorizontalSpeed());
    }
    EXPECT_NEAR(HorizontalSpeed(), c.top, 0.01f);
    EXPECT_LE(fastest, c.top + 0.001f) << "never above";
    EXPECT_TRUE(EventsBetween(events, EV_JUMP, EV_JUMP).empty()) << "an exhausted human does not jump";
  }
}

TEST_F(PlayerMoveTest, FrictionStopsAsTheContinuousSolutionDoes) {
  // Above stopSpeed the speed decays as e^(-6t), below it falls by 600 per second:
  // 320 stops after ln(3.2) / 6 + 1 / 6 = 0.3605 s, having covered 45 units.
  Spawn(CLS_HUMAN_BASE, 256, kRunway, kStand);
  // One idle command puts the player on the ground before the speed is set, so friction acts from
  // the first counted step.
  Run(MoveCmd());
  ps.velocity[0] = 320.0f;
  float start = ps.origin[0];
  int steps = 0;
  // The limit of 100 steps, 0.8 s, ends the loop even if friction never brings the speed to 0.
  while (HorizontalSpeed() > 0.0f && steps < 100) {
    Run(MoveCmd());
    steps++;
  }
  EXPECT_NEAR(steps * 0.008f, 0.3605f, 0.008f);
  // The continuous distance is (320 - 100) / 6 + 100 * 100 / (2 * 600) = 45. Finite steps may fall
  // somewhat short of it but not pass it.
  EXPECT_GE(ps.origin[0] - start, 40.0f);
  EXPECT_LE(ps.origin[0] - start, 45.0f);

  // On a slick floor nothing slows the player down.
  Spawn(CLS_HUMAN_BASE, 560, kFloors, kStand);
  Run(MoveCmd());
  ps.velocity[0] = 320.0f;
  Repeat(MoveCmd(), 125);
  EXPECT_NEAR(ps.velocity[0], 320.0f, 0.01f);
  // Rules out that the speed was kept merely because the player had left the floor.
  EXPECT_TRUE(OnGround());
}

TEST_F(PlayerMoveTest, MediaHaveTheirOwnTopSpeeds) {
  struct Case {
    const char *what;
    int pclass, pmType;
    float x, y, z, pitch;
    MoveCmd cmd;
    int axis;  // the velocity component to read, or -1 for the whole speed
    float top;
  } cases[] = {
      {"swimming", CLS_HUMAN_BASE, PM_NORMAL, 700, kPools, -80, 0, {127, 0, 0}, -1, 160.0f},
      {"climbing a ladder", CLS_HUMAN_BASE, PM_NORMAL, 1008, kLadders, kStand, 0, {0, 0, 127}, 2, 160.0f},
      {"jetpack hovering", CLS_HUMAN_BASE, PM_JETPACK, 2048, kOpen, 400, 0, {0, 0, 0}, 2, 0.0f},
      {"jetpack climbing", CLS_HUMAN_BASE, PM_JETPACK, 2048, kOpen, 400, 0, {0, 0, 127}, 2, 128.0f * 4 / 6},
      {"jetpack sinking", CLS_HUMAN_BASE, PM_JETPACK, 2048, kOpen, 400, 0, {0, 0, -127}, 2, -192.0f * 4 / 6},
      {"spectator", CLS_SPECTATOR, PM_SPECTATOR, 2048, kOpen, 400, 0, {127, 0, 0}, -1, 0.8f * 320},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Spawn knows only the class and the place, so the movement type has to be set after it.
    Spawn(c.pclass, c.x, c.y, c.z);
    ps.pm_type = c.pmType;
    MoveCmd cmd = c.cmd;
    cmd.pitch = c.pitch;
    float fastest = 0.0f;
    for (int i = 0; i < 250; i++) {
      Run(cmd);
      float speed = c.axis < 0 ? VectorMagnitude(ps.velocity) : ps.velocity[c.axis];
      fastest = std::max(fastest, fabsf(speed));
    }
    // The final speed keeps its sign, which tells sinking at -128 from climbing; the peak above is
    // compared by its size.
    float speed = c.axis < 0 ? VectorMagnitude(ps.velocity) : ps.velocity[c.axis];
    EXPECT_NEAR(speed, c.top, 0.05f);
    EXPECT_LE(fastest, fabsf(c.top) + 0.05f);
  }
}

TEST_F(PlayerMoveTest, ADeadPlayerSlidesToAStop) {
  Spawn(CLS_HUMAN_BASE, 256, kRunway, kStand);
  Run(MoveCmd());
  ps.pm_type = PM_DEAD;
  ps.stats[STAT_HEALTH] = 0;
  ps.velocity[0] = 300.0f;
  MoveCmd push;
  push.forward = 127;  // the dead do not walk
  // Ordinary friction alone would need ln(3) / 6 + 1 / 6, about 0.35 s, to stop 300. These 20
  // commands last 0.16 s, so a body must slow down harder than a living player.
  Repeat(push, 20);
  EXPECT_EQ(HorizontalSpeed(), 0.0f);
  float x = ps.origin[0];
  Repeat(push, 20);
  EXPECT_EQ(ps.origin[0], x);
  // The top of the box drops below the origin, leaving a low body on the floor.
  EXPECT_EQ(pm.maxs[2], -8.0f);
}

TEST_F(PlayerMoveTest, FootstepsSoundOfTheFloor) {
  struct Case {
    const char *what;
    float x;
    int event;  // 0: none
  } cases[] = {{"no damage", 1088, EV_FOOTSTEP}, {"no footsteps", 1600, 0}, {"metal", 2112, EV_FOOTSTEP_METAL}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Spawn(CLS_HUMAN_BASE, c.x, kFloors, kStand);
    MoveCmd run;
    run.forward = 127;
    // Twice a bob cycle: bobCycle 1 x 0.4 x 8 ms gains 3 of 256 a step.
    std::vector<int> steps = EventsBetween(Repeat(run, 125), EV_FOOTSTEP, EV_FOOTSTEP_SQUELCH);
    // 125 steps gain 375, close to three half cycles of 128, hence three sounds. The filter spans
    // the whole footstep range, so a sound of the wrong floor would fail too.
    EXPECT_EQ(steps, std::vector<int>(c.event ? 3 : 0, c.event));
  }
  // Walking is quiet.
  Spawn(CLS_HUMAN_BASE, 1088, kFloors, kStand);
  MoveCmd walk;
  walk.forward = 64;
  walk.buttons = BUTTON_WALKING;
  // Runs twice as long as the cases above, to give a slower bob cycle time to come round.
  EXPECT_TRUE(EventsBetween(Repeat(walk, 250), EV_FOOTSTEP, EV_FOOTSTEP_SQUELCH).empty());
}

TEST_F(PlayerMoveTest, LegsAnimationsFollowTheMove) {
  struct Case {
    const char *what;
    MoveCmd cmd;
    // The two model kinds number their animations differently: segmented models share 27 for both
    // strafes, one-piece models have 8 and 6.
    int segmented, onePiece;
  } cases[] = {
      {"standing", {0, 0, 0, 0}, 34, 0},       {"running", {127, 0, 0, 0}, 27, 3},
      {"strafing right", {0, 127, 0, 0}, 27, 8}, {"strafing left", {0, -127, 0, 0}, 27, 6},
      {"backwards", {-127, 0, 0, 0}, 28, 4},   {"walking", {64, 0, 0, BUTTON_WALKING}, 26, 2},
      {"crouched", {127, 0, -127, 0}, 25, 2},  {"jumping", {0, 0, 127, 0}, 30, 11},
  };
  for (bool onePiece : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (onePiece ? ", one piece" : ""));
      Spawn(CLS_HUMAN_BASE, 2048, kOpen, kStand, 45);
      if (onePiece) ps.persistant[PERS_STATE] |= PS_NONSEGMODEL;
      Repeat(MoveCmd(), 20);  // past the landing's 130 ms
      int before = ps.legsAnim, expected = onePiece ? c.onePiece : c.segmented;
      Repeat(c.cmd, 3);
      EXPECT_EQ(ps.legsAnim & 0x7F, expected);
      // Bit 0x80 flips when an animation starts and the low seven bits name it. Standing may
      // already be playing, so only a changed number has to flip the bit.
      if ((before & 0x7F) != expected) EXPECT_NE(ps.legsAnim & 0x80, before & 0x80) << "a new one flips the toggle";
    }
  }
}

TEST_F(PlayerMoveTest, WaterEventsComeInOrderThroughAPool) {
  // Drop into the deep pool next to its rim, swim up and out over the rim.
  Spawn(CLS_HUMAN_BASE, 560, kPools, 64, 180);
  std::vector<int> events = Repeat(MoveCmd(), 100);
  EXPECT_EQ(pm.waterlevel, 3);
  MoveCmd out;
  out.forward = 127;
  out.up = 127;
  // Ends once the player is dry and on the ground, or after 500 commands, 4 s. Both conditions are
  // needed: a jump out of the water is dry before it lands.
  for (int i = 0; i < 500 && (pm.waterlevel || !OnGround()); i++) {
    std::vector<int> more = Run(out);
    events.insert(events.end(), more.begin(), more.end());
  }
  EXPECT_EQ(pm.waterlevel, 0);
  EXPECT_LT(ps.origin[0], 512.0f) << "out over the rim";
  // Events of the drop and the climb are joined in order, so each of the four must come exactly
  // once, with the head clear before the body leaves the water.
  EXPECT_EQ(EventsBetween(events, EV_WATER_TOUCH, EV_WATER_CLEAR),
            (std::vector<int>{EV_WATER_TOUCH, EV_WATER_UNDER, EV_WATER_CLEAR, EV_WATER_LEAVE}));
}

}  // namespace
