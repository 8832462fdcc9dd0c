// Buttons and usercmds on a fake clock: the engine frame time is set by hand before
// each usercmd, the button commands come as key bindings send them ("+forward 17
// 1000"), and each usercmd is read back from the ring.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cl_fixture.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "support/print_capture.h"

namespace {

const int kStart = 10000;  // the engine frame time of the first usercmd
const int kFrame = 10;     // the client frame of every usercmd, ms

// Drives CL_BuildUsercmd without the engine's frame loop. Build takes any time, also an earlier
// one, while Next moves `now` on by one frame; a test that calls Build directly leaves `now` where
// it was.
class UsercmdTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // The buttons are a global array, so a key left down by one test would still be held in the
    // next; TearDown clears it for the same reason.
    memset(cl_inputButtons, 0, sizeof(cl_inputButtons));
    Connect(CONN_ACTIVE);
    // The mouse turns computed by hand below count on a factor of 1 here.
    cl.cgameSensitivity = 1;
    now = kStart;
    Build(kStart);  // the first usercmd sets the frame clock
  }
  void TearDown() override {
    memset(cl_inputButtons, 0, sizeof(cl_inputButtons));
    ClientTest::TearDown();
  }

  // One usercmd at engine frame time t after a client frame of `frame` ms.
  usercmd_t Build(int t, int frame = kFrame) {
    com_frameStartTime = t;
    cls.frametime = frame;
    CL_BuildUsercmd();
    // The command number grows without end and the mask folds it into the ring; after the build it
    // names the newest usercmd.
    return cl.cmds[cl.cmdNumber & CMD_MASK];
  }
  // The clock moves before the build, so the first call after SetUp builds at 10010.
  usercmd_t Next() { return Build(now += kFrame); }
  static void Run(const std::string &line) { Cmd_ExecuteString(line.c_str()); }
  static const kbutton_t &Button(int n) { return cl_inputButtons[n]; }
  // The mouse arrays go too, not just the angles: with m_filter on, the movement of the usercmd
  // before would leak into the next row.
  static void ResetView() {
    memset(cl.viewangles, 0, sizeof(cl.viewangles));
    memset(cl.mouseDx, 0, sizeof(cl.mouseDx));
    memset(cl.mouseDy, 0, sizeof(cl.mouseDy));
    memset(cl.joystickAxis, 0, sizeof(cl.joystickAxis));
  }

  int now = 0;
};

// A hold is timed from the first press to the last release, and msec gets the sum only then:
// presses at 1000 and 1010 with releases at 1020 and 1030 give 30, and nothing before the second
// release. A key repeat does not move the start, so 1000 to 1600 stays 600.
TEST_F(UsercmdTest, HoldersAndReleasesOfAButton) {
  Cvar_Set("developer", "1");
  struct {
    const char *what;
    std::vector<const char *> lines;
    int down0, down1;
    bool active;
    unsigned msec;
    bool threeKeys;
  } rows[] = {
      {"two holders: held until both let go", {"+forward 17 1000", "+forward 18 1010", "-forward 17 1020"}, 0, 18, true,
       0, false},
      {"then the second lets go", {"+forward 17 1000", "+forward 18 1010", "-forward 17 1020", "-forward 18 1030"}, 0, 0,
       false, 30, false},
      {"a release by a key that does not hold it", {"+forward 17 1000", "-forward 19 1010"}, 17, 0, true, 0, false},
      {"a key repeat is no new press", {"+forward 17 1000", "+forward 17 1500", "-forward 17 1600"}, 0, 0, false, 600,
       false},
      {"a third holder is ignored",
       {"+forward 17 1000", "+forward 18 1010", "+forward 19 1020", "-forward 17 1030", "-forward 18 1040"}, 0, 0,
       false, 40, true},
      {"a typed release lets go of all and adds nothing", {"+forward 17 1000", "+forward 18 1010", "-forward"}, 0, 0,
       false, 0, false},
      {"a release at time 0 counts half a frame", {"+forward 17 1000", "-forward 17 0"}, 0, 0, false, 50, false},
      {"a typed press holds as key -1 from time 0", {"+forward"}, -1, 0, true, 0, false},
  };
  for (const auto &r : rows) {
    memset(cl_inputButtons, 0, sizeof(cl_inputButtons));
    // No usercmd is built in this loop, so the frame length is set by hand; the release at time 0
    // takes half of it, 50.
    cl.frameMsec = 100;
    // A new capture for each row keeps the warning of one row out of the next.
    PrintCapture capture;
    for (const char *line : r.lines) Run(line);
    const kbutton_t &b = Button(BUTTON_FORWARD);
    EXPECT_EQ(b.down[0], r.down0) << r.what;
    EXPECT_EQ(b.down[1], r.down1) << r.what;
    EXPECT_EQ(b.active, r.active) << r.what;
    EXPECT_EQ(b.msec, r.msec) << r.what;
    // Compared both ways: a warning that is missing fails, and so does one that no row expects.
    EXPECT_EQ(capture.Text().find("Three keys down for a button!") != std::string::npos, r.threeKeys) << r.what;
  }

  // +voiprecord holds its button and switches sending on; the release off.
  Run("+voiprecord 40 2000");
  EXPECT_TRUE(Button(BUTTON_VOIPRECORD).active);
  EXPECT_EQ(Cvar_GetInteger("cl_voipSend"), 1);
  Run("-voiprecord 40 2100");
  EXPECT_FALSE(Button(BUTTON_VOIPRECORD).active);
  EXPECT_EQ(Cvar_GetInteger("cl_voipSend"), 0);
}

// A move is 127 times the part of the frame its button was held, cut to a whole number. Half of
// 100 ms gives 63.5, so 63, and 20 ms give 25.4, so 25. Back held for half the frame against
// forward held throughout leaves 127 - 63.5 = 63.5, again 63.
TEST_F(UsercmdTest, FrameLengthsAndTheFractionsOfAFrameHeld) {
  // Frame lengths: two usercmds in one millisecond, a frame past the longest, a
  // clock that went back.
  struct {
    const char *what;
    int from, to;
    unsigned frameMsec;
    int forwardmove;
  } frames[] = {
      {"two usercmds in one millisecond: nothing held, never a NaN", 20000, 20000, 0, 0},
      {"250 ms", 20000, 20250, 200, 127},
      {"a clock going back", 20000, 19990, 200, 127},
  };
  // Typed without a key and a time, the press holds through the whole table until the typed
  // release after it.
  Run("+forward");
  for (const auto &f : frames) {
    // Only sets the clock to the start of the frame under test; its own usercmd depends on the row
    // before and is ignored.
    Build(f.from);
    usercmd_t cmd = Build(f.to);
    EXPECT_EQ(cl.frameMsec, f.frameMsec) << f.what;
    EXPECT_EQ(cmd.forwardmove, f.forwardmove) << f.what;
  }
  Run("-forward");

  // Fractions of a 100 ms frame from 30000 to 30100.
  struct {
    const char *what;
    std::vector<std::string> lines;
    int forwardmove;
  } rows[] = {
      {"held from the middle of the frame", {"+forward 5 30050"}, 63},
      {"held since before the frame", {"+forward 5 29000"}, 127},
      {"tapped for 20 ms", {"+forward 5 30010", "-forward 5 30030"}, 25},
      {"held 300 ms in all: never more than the frame", {"+forward 5 29700", "-forward 5 30000", "+forward 6 30000"},
       127},
      {"back against forward", {"+forward 5 30000", "+back 6 30050"}, 63},
  };
  for (const auto &r : rows) {
    memset(cl_inputButtons, 0, sizeof(cl_inputButtons));
    // Comes after the clearing and before the presses: the clock goes back to 30000 with nothing
    // held, and the hold times of the row are left for the usercmd at 30100.
    Build(30000, 100);
    for (const std::string &line : r.lines) Run(line);
    // In the 300 ms row the released hold adds 300 and the key still down adds 100; the 400 are
    // cut to the frame's 100, which gives 127.
    usercmd_t cmd = Build(30100, 100);
    EXPECT_EQ(cmd.forwardmove, r.forwardmove) << r.what;
  }
}

TEST_F(UsercmdTest, TheUsercmdsBytesAndEngineBits) {
  cl.cgameUserCmdValue = 0x1234;
  cl.cgameUserCmdValue2 = 0x1ff;
  cl.cgameUserCmdValue3 = 7;
  cl.serverTime = 123456;
  cl.viewangles[PITCH] = -30;
  cl.viewangles[YAW] = 90;
  // These three stay held to the end of the test, which is why the rows below see a forward move
  // without pressing anything.
  Run("+forward");
  Run("+moveleft");
  Run("+moveup");
  usercmd_t cmd = Next();
  const byte *bytes = (const byte *)&cmd;
  EXPECT_EQ(cmd.serverTime, 123456);
  // 30 × 65536 / 360 is 5461.3, cut to 5461, and 65536 - 5461 = 60075.
  EXPECT_EQ(cmd.angles[PITCH], 60075);  // -30 degrees in 16-bit units
  EXPECT_EQ(cmd.angles[YAW], 16384);
  EXPECT_EQ(cmd.angles[ROLL], 0);
  // The moves are signed bytes, so -127 to the left reads 0x81. The module's values keep their low
  // byte only: 0x1234 becomes 0x34 and 0x1ff becomes 0xff.
  const byte expected[] = {127, 0x81, 127, 0, 7, 0x34, 0xff, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(bytes + 16, expected, sizeof(expected)), 0);

  struct {
    const char *what;
    int keyCatchers;
    const char *run;
    bool speed, keyDown;
    int buttons, forwardmove;
  } rows[] = {
      {"running", 0, "1", false, false, 0, 127},
      {"walking with cl_run 0", 0, "0", false, false, 0x10, 64},
      {"walking with the speed button", 0, "1", true, false, 0x10, 64},
      {"running with both", 0, "0", true, false, 0, 127},
      {"a key down", 0, "1", false, true, 0x80, 127},
      {"a key catcher", KEYCATCH_CONSOLE, "1", false, false, 0x02, 127},
      {"a key catcher with a key down", KEYCATCH_UI, "1", false, true, 0x02, 127},
  };
  // The speed button turns cl_run around, so both together with cl_run 0 run again. A key catcher
  // gives 0x02 in place of the 0x80 for a key down, not in addition to it.
  for (const auto &r : rows) {
    cls.keyCatchers = r.keyCatchers;
    Cvar_Set("cl_run", r.run);
    // The typed release also ends the hold that an earlier row left behind.
    Run(r.speed ? "+speed" : "-speed");
    if (r.keyDown) CL_KeyEvent('q', 1, now);
    usercmd_t c = Next();
    // Let go after the usercmd, or the next row would still count a key as down.
    if (r.keyDown) CL_KeyEvent('q', 0, now);
    EXPECT_EQ(c.buttons, r.buttons) << r.what;
    EXPECT_EQ(c.forwardmove, r.forwardmove) << r.what;
  }
  cls.keyCatchers = 0;

  // centerview levels the view against the player state's delta angle.
  cl.snap.ps.delta_angles[PITCH] = ANGLE2SHORT(10);
  Run("centerview");
  // ANGLE2SHORT cuts 10 degrees to 1820 units, which is 9.998 degrees, hence the tolerance.
  EXPECT_NEAR(cl.viewangles[PITCH], -10, 0.01);
}

// 100000 counts × 5 × 0.022 would turn 11000 degrees. From a pitch of 5 the limit leaves 5 + 90 =
// 95 or 5 - 90 = -85, so it is measured from the pitch before the usercmd and not from level.
TEST_F(UsercmdTest, PitchNeverTurnsMoreThanNinetyDegreesInOneUsercmd) {
  for (int dy : {100000, -100000}) {
    ResetView();
    cl.viewangles[PITCH] = 5;
    CL_MouseEvent(0, dy);
    Next();
    EXPECT_FLOAT_EQ(cl.viewangles[PITCH], dy > 0 ? 95 : -85) << dy;
  }
}

// Directions in the expected taps are 1 left, 2 right, 3 forward, 4 back and 5 up. In the row with
// two directions, left at 0 and 120 is no tap although 120 ms lie within the window, because right
// came at 60; only right at 150 and 210 has nothing in between.
TEST_F(UsercmdTest, DoubleTapsWithinTheWindowTheLatestDirectionWinning) {
  // The window is cl_doubletapdelay (250) plus the client frame (10): 260 ms.
  struct Event {
    int time;
    const char *line;
  };
  struct {
    const char *what;
    std::vector<Event> events;
    std::vector<std::pair<int, int>> taps;  // time, direction
  } rows[] = {
      {"press, release, press", {{0, "+moveleft"}, {50, "-moveleft"}, {100, "+moveleft"}}, {{100, 1}}},
      {"the second press 250 ms after the first", {{0, "+moveleft"}, {50, "-moveleft"}, {250, "+moveleft"}},
       {{250, 1}}},
      {"the second press 260 ms after: too late", {{0, "+moveleft"}, {50, "-moveleft"}, {260, "+moveleft"}}, {}},
      {"no new tap within the window of the last",
       {{0, "+forward"}, {30, "-forward"}, {60, "+forward"}, {90, "-forward"}, {120, "+forward"}, {150, "-forward"},
        {400, "+forward"}, {430, "-forward"}, {460, "+forward"}},
       {{60, 3}, {460, 3}}},
      {"another direction in between starts over",
       {{0, "+moveleft"},
        {30, "-moveleft"},
        {60, "+moveright"},
        {90, "-moveright"},
        {120, "+moveleft"},
        {130, "-moveleft"},
        {150, "+moveright"},
        {180, "-moveright"},
        {210, "+moveright"}},
       {{210, 2}}},
      {"back, then up",
       {{0, "+back"}, {20, "-back"}, {40, "+back"}, {60, "-back"}, {300, "+moveup"}, {320, "-moveup"}, {340, "+moveup"}},
       {{40, 4}, {340, 5}}},
  };
  for (const auto &r : rows) {
    // Rows share one client and start again at the same base time, so presses and taps remembered
    // from the row before would fall into this row's window.
    memset(cl_inputButtons, 0, sizeof(cl_inputButtons));
    memset(cl.doubleTapPressTime, 0, sizeof(cl.doubleTapPressTime));
    memset(cl.doubleTapReleaseTime, 0, sizeof(cl.doubleTapReleaseTime));
    cl.lastDoubleTapTime = 0;
    const int base = 50000;
    // Puts the frame clock one frame before the base, so the first usercmd of the loop covers a
    // normal 10 ms.
    Build(base - kFrame);
    std::vector<std::pair<int, int>> taps;
    size_t next = 0;
    for (int t = 0; t <= 600; t += kFrame) {
      // Events run before the usercmd of their own time, so a second press at 100 is expected in
      // the usercmd at 100 and not one frame later. The events of a row must be in order of time.
      while (next < r.events.size() && r.events[next].time <= t) {
        std::string line = r.events[next].line;
        // The event time is relative to the base, but the command needs the engine's clock: a
        // press at 100 is sent as "+moveleft 30 50100".
        Run(line + " 30 " + std::to_string(base + r.events[next].time));
        next++;
      }
      usercmd_t cmd = Build(base + t);
      // Each usercmd that carries a tap is noted, so a tap repeated in the following usercmd would
      // also fail the comparison.
      if (cmd.doubleTap) taps.push_back({t, cmd.doubleTap});
    }
    EXPECT_EQ(taps, r.taps) << r.what;
  }
}

TEST_F(UsercmdTest, MouseFilterAndAccelerationAgainstHandComputedTurns) {
  // sensitivity 5, m_yaw and m_pitch 0.022, a 10 ms usercmd frame.
  struct {
    const char *what;
    const char *filter, *accel, *style;
    int dx, dy;
    float yaw, pitch;
  } rows[] = {
      // 10 counts × 5 = 50; yaw -= 0.022 × 50
      {"plain", "0", "0", "0", 10, 0, -1.1f, 0},
      // (10 + 0) / 2 = 5 counts
      {"filtered with an empty slot", "1", "0", "0", 10, 0, -0.55f, 0},
      // rate 50 / 10 = 5, factor 5 + 5 × 0.5 = 7.5: 30 × 7.5 × 5 = 1125, 40 × 7.5 × 5 = 1500
      {"linear", "0", "0.5", "0", 30, 40, -24.75f, 33},
      // rate 3, (3 / 5)² = 0.36: 5 × (30 + 5 × 0.36) × 5 = 795; rate 2, 0.16: 5 × (-20 - 0.8) × 5 = -520
      {"power curve", "0", "2", "1", 30, -20, -17.49f, -11.44f},
  };
  for (const auto &r : rows) {
    // Empties the slot of the usercmd before, which the filtered row counts on for its (10 + 0) /
    // 2.
    ResetView();
    Cvar_Set("m_filter", r.filter);
    Cvar_Set("cl_mouseAccel", r.accel);
    Cvar_Set("cl_mouseAccelStyle", r.style);
    CL_MouseEvent(r.dx, r.dy);
    Next();
    // Moving right lowers the yaw and a positive dy raises the pitch: in the linear row 1125 ×
    // 0.022 = 24.75 is taken off and 1500 × 0.022 = 33 is added.
    EXPECT_NEAR(cl.viewangles[YAW], r.yaw, 1e-3) << r.what;
    EXPECT_NEAR(cl.viewangles[PITCH], r.pitch, 1e-3) << r.what;
  }

  // Filtered, the slot of the usercmd before counts half: (10 + 30) / 2 = 20 counts.
  ResetView();
  Cvar_Set("m_filter", "1");
  Cvar_Set("cl_mouseAccel", "0");
  CL_MouseEvent(10, 0);
  Next();
  CL_MouseEvent(30, 0);
  Next();
  // The view adds up over both usercmds: 5 counts turn 0.55, then 20 counts turn 20 × 5 × 0.022 =
  // 2.2.
  EXPECT_NEAR(cl.viewangles[YAW], -0.55f - 2.2f, 1e-3);

  // Strafing, the mouse moves sideways and back; without free look it walks.
  Cvar_Set("m_filter", "0");
  ResetView();
  Run("+strafe");
  CL_MouseEvent(10, 8);
  usercmd_t cmd = Next();
  Run("-strafe");
  // 12.5, cut to a whole number.
  EXPECT_EQ(cmd.rightmove, 12);     // 0.25 × 50
  EXPECT_EQ(cmd.forwardmove, -10);  // -0.25 × 40
  EXPECT_FLOAT_EQ(cl.viewangles[YAW], 0);
  // A runaway scale stays within the byte; no number at all moves nothing.
  for (const auto &scale : std::vector<std::pair<const char *, int>>{{"1e30", 127}, {"-1e30", -128}, {"nan", 0}}) {
    Cvar_Set("m_side", scale.first);
    Run("+strafe");
    CL_MouseEvent(10, 0);
    EXPECT_EQ(Next().rightmove, scale.second) << scale.first;
    Run("-strafe");
  }
  // Back to the value the strafing above was computed with, after the loop left "nan" in it.
  Cvar_Set("m_side", "0.25");
  Cvar_Set("cl_freelook", "0");
  CL_MouseEvent(0, 8);
  // 8 counts × 5 × 0.25 = 10, taken off as in the strafing case; the pitch stays at 0.
  EXPECT_EQ(Next().forwardmove, -10);
  Run("+mlook");
  CL_MouseEvent(0, 8);
  EXPECT_EQ(Next().forwardmove, 0);
  // Only the movement under +mlook reached the pitch: 8 × 5 × 0.022 = 0.88.
  EXPECT_NEAR(cl.viewangles[PITCH], 0.88f, 1e-3);
}

TEST_F(UsercmdTest, JoystickAndGamepadAxes) {
  // Axes 0..5: side 40, forward -100, up 20, pitch 1010, yaw 2010, 0. A 10 ms
  // client frame turns 0.01 × scale × axis.
  struct {
    const char *what;
    const char *strafe, *mlook, *pad;
    const char *axisCvar, *axisValue;
    float yaw, pitch;
    int right, forward, up;
  } rows[] = {
      {"plain", "-strafe", "-mlook", "0", "j_up_axis", "2", -0.4422f, 0.2222f, 10, 25, 20},
      {"strafing: the side axis turns, the yaw axis strafes", "+strafe", "-mlook", "0", "j_up_axis", "2", 0.1f,
       0.2222f, -44, 25, 20},
      {"mouse look: the forward axis pitches, the pitch axis walks", "-strafe", "+mlook", "0", "j_up_axis", "2",
       -0.4422f, 0.25f, 10, 22, 20},
      {"an axis number past the six", "-strafe", "-mlook", "0", "j_yaw_axis", "9", 0, 0.2222f, 10, 25, 20},
      {"a negative axis number", "-strafe", "-mlook", "0", "j_side_axis", "-1", -0.4422f, 0.2222f, 0, 25, 20},
      // yaw 0.01 × 140 × 2010 / 127, pitch 0; moves straight from the axes
      {"the gamepad", "-strafe", "-mlook", "1", "j_up_axis", "2", 22.157f, 0, 40, -100, 20},
  };
  // In the plain row the yaw is 0.01 × -0.022 × 2010 = -0.4422 and the side move 0.25 × 40 = 10.
  // Strafing swaps the two axes but each keeps its scale: the turn is 0.01 × 0.25 × 40 = 0.1 and
  // the move -0.022 × 2010 = -44.2, cut to -44. An axis number outside 0 to 5 counts as an axis at
  // rest.
  for (const auto &r : rows) {
    ResetView();
    int axes[6] = {40, -100, 20, 1010, 2010, 0};
    // The axes are set again for each row because ResetView has just cleared them.
    for (int i = 0; i < 6; i++) CL_JoystickEvent(i, axes[i]);
    Run(r.strafe);
    Run(r.mlook);
    Cvar_Set("in_xbox360ControllerAvailable", r.pad);
    // Yaw and side get their usual axes back before the row sets its own, since two rows change
    // them. A new row that changes another axis needs the same here.
    Cvar_Set("j_yaw_axis", "4");
    Cvar_Set("j_side_axis", "0");
    Cvar_Set(r.axisCvar, r.axisValue);
    usercmd_t cmd = Next();
    EXPECT_NEAR(cl.viewangles[YAW], r.yaw, 1e-3) << r.what;
    EXPECT_NEAR(cl.viewangles[PITCH], r.pitch, 1e-3) << r.what;
    EXPECT_EQ(cmd.rightmove, r.right) << r.what;
    EXPECT_EQ(cmd.forwardmove, r.forward) << r.what;
    EXPECT_EQ(cmd.upmove, r.up) << r.what;
  }

  // 6 is the first number past the six axes; the event is an error, whereas a cvar with a bad axis
  // number is let through.
  CaughtError e = CatchError([] { CL_JoystickEvent(6, 1); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "CL_JoystickEvent: bad axis 6");
}

TEST_F(UsercmdTest, ModuleButtonsTheirBitsAndRegisteringAgain) {
  std::string list;
  // Gives "b0,b1,…,b17", two names more than the 16 bits there are for module buttons.
  for (int i = 0; i < 18; i++) list += (i ? "," : "") + std::string("b") + std::to_string(i);
  {
    PrintCapture capture;
    CL_RegisterModuleButtons(list.c_str());
    EXPECT_NE(capture.Text().find("^3Warning: ^7cgame: some button commands left unregistered (\"b16,b17\")\n"),
              std::string::npos)
        << capture.Text();
  }
  EXPECT_TRUE(Cmd_IsRegistered("+b0"));
  EXPECT_TRUE(Cmd_IsRegistered("-b15"));
  EXPECT_FALSE(Cmd_IsRegistered("+b16"));
  Run("+b3 60 1");
  Run("+b15 61 1");
  // A name's place in the list is its bit: b3 gives 0x0008 and b15 gives 0x8000.
  EXPECT_EQ(Next().buttons, 0x8008);
  Run("-b3 60 1");
  EXPECT_EQ(Next().buttons, 0x8000);
  Run("-b15 61 1");
  // A tap between two usercmds still shows once.
  Run("+b0 62 1");
  Run("-b0 62 2");
  // The press is kept for one usercmd although the key is already up, and that usercmd uses it up,
  // so the next one shows 0.
  EXPECT_EQ(Next().buttons, 0x0001);
  EXPECT_EQ(Next().buttons, 0);

  // Again: the old names go; leading commas skip bits; a long name is cut.
  std::string longName(120, 'x');
  // Two empty names use up bits 0 and 1, so attack lands on bit 2 (0x0004) and the long name on
  // bit 3 (0x0008).
  CL_RegisterModuleButtons((",,attack," + longName).c_str());
  EXPECT_FALSE(Cmd_IsRegistered("+b0"));
  EXPECT_FALSE(Cmd_IsRegistered("-b3"));
  EXPECT_TRUE(Cmd_IsRegistered("+attack"));
  // Of the 120 letters 99 are kept, which makes 100 characters with the sign in front.
  EXPECT_TRUE(Cmd_IsRegistered(("+" + longName.substr(0, 99)).c_str()));
  Run("+attack 63 1");
  EXPECT_EQ(Next().buttons, 0x0004);
  Run("-attack 63 1");
  Run("+" + longName.substr(0, 99) + " 64 1");
  EXPECT_EQ(Next().buttons, 0x0008);
  // An empty list registers nothing but still removes the names from before.
  CL_RegisterModuleButtons("");
  EXPECT_FALSE(Cmd_IsRegistered("+attack"));
}

}  // namespace
