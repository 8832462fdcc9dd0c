// Determinism of player movement: the same state and commands give the same bits
// whatever ran in between; a long command equals its parts; the state survives
// the network's delta coding between commands; and every step leaves a sane state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "common/msg.h"
#include "support/move_setup.h"

namespace {

struct Segment {
  MoveCmd cmd;
  int count;  // commands of 8 ms
};

// A walk of random moves, buttons and turns; the climber mostly crouches.
std::vector<Segment> Script(unsigned seed, bool climber, int segments = 60) {
  std::mt19937 rng(seed);
  auto pick = [&rng](std::initializer_list<int> values) {
    return values.begin()[std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng)];
  };
  std::vector<Segment> script;
  float yaw = 0, pitch = 0;
  for (int i = 0; i < segments; i++) {
    Segment s;
    s.cmd.forward = pick({127, 127, 0, -127, 64});
    s.cmd.right = pick({0, 0, 127, -127});
    s.cmd.up = climber ? pick({-127, -127, -127, 0, 127}) : pick({0, 0, 0, 127, -127});
    s.cmd.buttons = pick({0, 0, BUTTON_SPRINT, BUTTON_WALKING, BUTTON_DODGE, BUTTON_ATTACK});
    yaw += pick({0, 0, 30, -45, 90});
    pitch = (float)pick({0, -30, -60, -90, -120, 20});
    s.cmd.yaw = yaw;
    s.cmd.pitch = pitch;
    s.count = std::uniform_int_distribution<int>(3, 40)(rng);
    script.push_back(s);
  }
  return script;
}

// The climber's tour of its room: up the east wall and across the ceiling, looking
// up as it goes; a drop from there; then into the north-east corner, from one wall
// onto the other. Random wandering follows.
std::vector<Segment> ClimberScript(unsigned seed) {
  std::vector<Segment> script;
  MoveCmd climb;
  climb.forward = 127;
  climb.up = -127;
  for (int i = 0; i < 30; i++) {
    climb.pitch -= 2;
    script.push_back({climb, 1});
  }
  script.push_back({climb, 110});
  for (int i = 0; i < 30; i++) {
    climb.pitch -= 2;
    script.push_back({climb, 1});
  }
  script.push_back({climb, 100});
  MoveCmd release;
  release.pitch = climb.pitch;
  script.push_back({release, 80});
  MoveCmd corner = climb;
  corner.pitch = -30;
  corner.yaw = 45;
  script.push_back({corner, 250});
  std::vector<Segment> wander = Script(seed, true);
  script.insert(script.end(), wander.begin(), wander.end());
  return script;
}

class ReplayTest : public MoveTest {
 protected:
  void SpawnFor(bool climber) {
    if (climber)
      Spawn(CLS_LEVEL1, -600, 256, 24.125f);
    else
      Spawn(CLS_HUMAN_BASE, 2048, 2816, 24.125f);
  }

  static void ClearFrame(playerState_t *state) { state->movementFrame = 0; }

  // Equal fields; the coder writes a zero of either sign as zero.
  static bool SameValues(playerState_t a, playerState_t b) {
    float *floats[][2] = {{a.origin, b.origin}, {a.velocity, b.velocity}, {a.viewangles, b.viewangles},
                          {a.grapplePoint, b.grapplePoint}};
    for (auto &pair : floats) {
      for (int i = 0; i < 3; i++) {
        if (pair[0][i] != pair[1][i]) return false;
        pair[0][i] = pair[1][i] = 0.0f;
      }
    }
    return memcmp(&a, &b, sizeof(a)) == 0;
  }
};

TEST_F(ReplayTest, TheSameStateAndCommandsGiveTheSameBits) {
  for (bool climber : {false, true}) {
    SCOPED_TRACE(climber ? "climber" : "human");
    std::vector<Segment> script = climber ? ClimberScript(7) : Script(7, false);
    SpawnFor(climber);
    playerState_t start = ps, alone;
    std::vector<int> eventsAlone, eventsMixed;
    for (const Segment &s : script) {
      std::vector<int> more = Repeat(s.cmd, s.count);
      eventsAlone.insert(eventsAlone.end(), more.begin(), more.end());
    }
    alone = ps;

    // Again, with another player moved between each of its commands.
    ps = start;
    playerState_t other;
    Spawn(climber ? CLS_HUMAN_BASE : CLS_LEVEL1, 1024, 128, 300);
    other = ps;
    ps = start;
    std::vector<Segment> otherScript = Script(8, !climber);
    size_t o = 0;
    for (const Segment &s : script) {
      for (int i = 0; i < s.count; i++) {
        std::vector<int> more = Run(s.cmd);
        eventsMixed.insert(eventsMixed.end(), more.begin(), more.end());
        std::swap(ps, other);
        Run(otherScript[o++ % otherScript.size()].cmd);
        std::swap(ps, other);
      }
    }
    EXPECT_EQ(memcmp(&alone, &ps, sizeof(ps)), 0);
    EXPECT_EQ(eventsAlone, eventsMixed);
  }
}

TEST_F(ReplayTest, ALongCommandEqualsItsSteps) {
  for (bool climber : {false, true}) {
    SCOPED_TRACE(climber ? "climber" : "human");
    std::vector<Segment> script = Script(11, climber, 30);
    // The player owns a jetpack and taps it once: the tap is the command's, not each step's.
    script[3].cmd.doubleTap = DT_JETPACK;
    SpawnFor(climber);
    BG_GiveUpgrade(UPG_JETPACK, ps.stats);
    playerState_t start = ps;
    for (const Segment &s : script) Run(s.cmd, 96);
    playerState_t whole = ps;

    ps = start;
    for (const Segment &s : script) {
      Run(s.cmd);
      MoveCmd rest = s.cmd;
      rest.doubleTap = 0;
      Repeat(rest, 11);
    }
    ClearFrame(&whole);
    ClearFrame(&ps);
    EXPECT_EQ(memcmp(&whole, &ps, sizeof(ps)), 0);
    EXPECT_TRUE(BG_IsUpgradeActive(UPG_JETPACK, ps.stats));
  }
}

TEST_F(ReplayTest, TheStateSurvivesTheDeltaCoderBetweenCommands) {
  for (bool climber : {false, true}) {
    SCOPED_TRACE(climber ? "climber" : "human");
    std::vector<Segment> script = climber ? ClimberScript(13) : Script(13, false);
    SpawnFor(climber);
    playerState_t start = ps;
    std::vector<playerState_t> direct;
    for (const Segment &s : script)
      for (int i = 0; i < s.count; i++) {
        Run(s.cmd);
        direct.push_back(ps);
      }

    ps = start;
    playerState_t sent = {};
    size_t n = 0;
    for (const Segment &s : script) {
      for (int i = 0; i < s.count; i++, n++) {
        Run(s.cmd);
        byte buffer[2048];
        msg_t msg;
        MSG_Init(&msg, buffer, sizeof(buffer));
        MSG_WriteDeltaPlayerState(&msg, &sent, &ps);
        MSG_BeginReading(&msg);
        playerState_t received;
        MSG_ReadDeltaPlayerState(&msg, &sent, &received);
        ASSERT_FALSE(msg.overflowed);
        sent = received;
        // What the network does not carry stays with the receiver.
        received.movementFrame = ps.movementFrame;
        received.entityEventSequence = ps.entityEventSequence;
        ps = received;
        ASSERT_TRUE(SameValues(direct[n], ps)) << "command " << n;
      }
    }
  }
}

TEST_F(ReplayTest, EveryStepLeavesASaneState) {
  accurate = 0;
  for (bool climber : {false, true}) {
    SCOPED_TRACE(climber ? "climber" : "human");
    SpawnFor(climber);
    int n = 0;
    for (const Segment &s : climber ? ClimberScript(17) : Script(17, false)) {
      for (int i = 0; i < s.count; i++, n++) {
        Run(s.cmd);
        ASSERT_EQ(ps.commandTime, pm.cmd.serverTime);
        const float *floats[] = {ps.origin, ps.velocity, ps.viewangles, ps.grapplePoint};
        for (const float *v : floats)
          for (int k = 0; k < 3; k++) ASSERT_TRUE(std::isfinite(v[k])) << "command " << n;
        for (int k = 0; k < 3; k++) ASSERT_EQ(ps.velocity[k], roundf(ps.velocity[k])) << "command " << n;
      }
    }
  }
}

}  // namespace
