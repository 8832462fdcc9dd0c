// SDL input under the dummy driver: the stand-in renderer opens the window and
// pushes the window system's events ("sr_event"); a seam over SDL's joystick
// getters stands in for a joystick.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cl_console_fixture.h"
#include "client/cl_local.h"
#include "client/sdl_input.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/events.h"
#include "common/memory.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

// An event as the engine queued it: "key 97 1", "char a", "mouse 3 -4", "axis 2 500".
std::vector<std::string> Drain() {
  std::vector<std::string> got;
  for (;;) {
    sysEvent_t ev = Com_GetSystemEvent();
    if (ev.type == SE_NONE) return got;
    switch (ev.type) {
      case SE_KEY: got.push_back(std::string("key ") + Key_NumToName(ev.value) + (ev.value2 ? " down" : " up")); break;
      case SE_CHAR: got.push_back(std::string("char ") + (const char *)ev.data); break;
      case SE_MOUSE: got.push_back("mouse " + std::to_string(ev.value) + " " + std::to_string(ev.value2)); break;
      case SE_JOYSTICK_AXIS: got.push_back("axis " + std::to_string(ev.value) + " " + std::to_string(ev.value2)); break;
      default: break;
    }
    if (ev.data) Z_Free(ev.data);
  }
}

// An event as the window system would send it, pushed by the stand-in renderer.
void Push(const std::string &event) {
  PrintCapture capture;
  Cbuf_ExecuteText(EXEC_NOW, ("sr_event " + event).c_str());
  EXPECT_EQ(capture.Text(), "") << event;
}

void PushKey(bool down, SDLKey sym, Uint16 unicode = 0, int mod = KMOD_NONE) {
  Push(std::string(down ? "key down " : "key up ") + std::to_string(sym) + " " + std::to_string(down ? unicode : 0) +
       " " + std::to_string(mod));
}

// A joystick the tests move by hand.
struct {
  const char *name;
  int axes, hats, buttons;
  Sint16 axis[16];
  Uint8 hat[4], button[16];
  int updates;
} pad;

bool Pad_Started(void) { return true; }
int Pad_Start(void) { return 0; }
void Pad_Stop(void) {}
int Pad_Count(void) { return 1; }
const char *Pad_Name(int) { return pad.name; }
SDL_Joystick *Pad_Open(int) { return (SDL_Joystick *)&pad; }
void Pad_Close(SDL_Joystick *) {}
int Pad_NumAxes(SDL_Joystick *) { return pad.axes; }
int Pad_NumBalls(SDL_Joystick *) { return 0; }
int Pad_NumHats(SDL_Joystick *) { return pad.hats; }
int Pad_NumButtons(SDL_Joystick *) { return pad.buttons; }
void Pad_Update(void) { pad.updates++; }
Sint16 Pad_GetAxis(SDL_Joystick *, int i) { return pad.axis[i]; }
int Pad_GetBall(SDL_Joystick *, int, int *, int *) { return -1; }
Uint8 Pad_GetHat(SDL_Joystick *, int i) { return pad.hat[i]; }
Uint8 Pad_GetButton(SDL_Joystick *, int i) { return pad.button[i]; }

const inJoystickCalls_t padCalls = {Pad_Started, Pad_Start,      Pad_Stop,       Pad_Count,    Pad_Name,
                                    Pad_Open,    Pad_Close,      Pad_NumAxes,    Pad_NumBalls, Pad_NumHats,
                                    Pad_NumButtons, Pad_Update,  Pad_GetAxis,    Pad_GetBall,  Pad_GetHat,
                                    Pad_GetButton};

// Input on the stand-in renderer's window under SDL's dummy driver: the renderer
// opens it and starts input, as it does in the client.
class InputTest : public KeyConsoleTest {
 protected:
  void SetUp() override {
    KeyConsoleTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Com_ClearEvents();
    {
      PrintCapture quiet;
      ASSERT_TRUE(re.BeginRegistration(&cls.glconfig, &cls.glconfig2));
    }
    Drain();
  }
  void TearDown() override {
    IN_Shutdown();  // the test's joystick goes while its calls are still in place
    in_joystickCalls = sdlCalls;
    KeyConsoleTest::TearDown();  // the renderer closes its window
    SDL_Quit();
    Com_ClearEvents();
  }
  // One frame of input: what SDL had becomes engine events.
  static std::vector<std::string> Frame() {
    IN_Frame();
    return Drain();
  }
  static void UsePad(const char *name) {
    memset(&pad, 0, sizeof(pad));
    pad.name = name;
    pad.axes = 8;
    pad.hats = 2;
    pad.buttons = 12;
    in_joystickCalls = padCalls;
    Cvar_Set("in_joystick", "1");
    IN_Restart();
  }
  const inJoystickCalls_t sdlCalls = in_joystickCalls;
};

using Events = std::vector<std::string>;

TEST_F(InputTest, KeysAndCharacters) {
  const struct {
    SDLKey sym;
    Uint16 unicode;
    int mod;
    Events down;
  } cases[] = {
      {SDLK_a, 'a', KMOD_NONE, {"char a", "key a down"}},          // the character first
      {SDLK_a, 'A', KMOD_LSHIFT, {"char A", "key a down"}},
      {SDLK_e, 0x20AC, KMOD_NONE, {"char \xe2\x82\xac", "key e down"}},
      {SDLK_QUOTE, 0, KMOD_NONE, {}},                               // a dead key: nothing
      {SDLK_BACKSPACE, 127, KMOD_NONE, {"char \b", "key BACKSPACE down"}},
      {SDLK_DELETE, 127, KMOD_NONE, {"char \x7f", "key DEL down"}},
      {SDLK_F3, 0, KMOD_NONE, {"key F3 down"}},
      {SDLK_KP7, 0, KMOD_NONE, {"key KP_HOME down"}},
      {SDLK_WORLD_5, 0xE6, KMOD_NONE, {"char \xc3\xa6", "key WORLD_5 down"}},
      {SDLK_LSUPER, 0, KMOD_NONE, {"key WINDOWS down"}},
      {SDLK_BACKQUOTE, '`', KMOD_NONE, {"key 0xm9 down"}},          // the console key
      {SDLK_BACKQUOTE, '~', KMOD_LSHIFT, {"key 0xm9 down"}},
      {SDLK_BACKQUOTE, '`', KMOD_LALT, {"char `", "key ` down"}},   // not with alt
  };
  for (const auto &c : cases) {
    PushKey(true, c.sym, c.unicode, c.mod);
    EXPECT_EQ(Frame(), c.down) << SDL_GetKeyName(c.sym);
    PushKey(false, c.sym, 0, c.mod);
    Frame();
  }
  PushKey(true, SDLK_BACKQUOTE, '`');
  PushKey(false, SDLK_BACKQUOTE);
  EXPECT_EQ(Frame(), (Events{"key 0xm9 down", "key 0xm9 up"}));
}

TEST_F(InputTest, ConsoleKeysOfTheCvar) {
  const struct {
    const char *keys;
    SDLKey sym;
    Uint16 unicode;
    int mod;
    bool console;
  } cases[] = {
      {"+shift `", SDLK_BACKQUOTE, '`', KMOD_NONE, false},
      {"+shift `", SDLK_BACKQUOTE, '~', KMOD_RSHIFT, true},
      {"-ctrl ` 0x60", SDLK_BACKQUOTE, '`', KMOD_NONE, true},
      {"-ctrl ` 0x60", SDLK_BACKQUOTE, '`', KMOD_LCTRL, false},
      {"0x7e", SDLK_BACKQUOTE, '`', KMOD_NONE, false},  // the key typed itself: only characters match
      {"0x7e", SDLK_BACKQUOTE, '~', KMOD_LSHIFT, true},
      {"F1", SDLK_F1, 0, KMOD_NONE, true},
      {"", SDLK_BACKQUOTE, '`', KMOD_NONE, false},
  };
  for (const auto &c : cases) {
    Cvar_Set("cl_consoleKeys", c.keys);
    PushKey(true, c.sym, c.unicode, c.mod);
    const Events got = Frame();
    EXPECT_EQ(!got.empty() && got[0] == "key 0xm9 down", c.console) << c.keys << " " << (int)c.unicode;
    PushKey(false, c.sym, 0, c.mod);
    Frame();
  }
}

TEST_F(InputTest, MouseButtonsMotionAndWindowEvents) {
  const struct {
    int button;
    const char *key;
  } buttons[] = {{1, "MOUSE1"}, {2, "MOUSE3"}, {3, "MOUSE2"}, {4, "MWHEELUP"}, {5, "MWHEELDOWN"},
                 {6, "MOUSE4"}, {7, "MOUSE5"}, {8, "AUX1"},     {24, "AUX1"}};
  for (const auto &b : buttons) {
    Push("button down " + std::to_string(b.button));
    EXPECT_EQ(Frame(), (Events{std::string("key ") + b.key + " down"})) << b.button;
  }

  // Grabbed, motion is relative; released to the ui's cursor, it goes to the ui.
  IN_Frame();
  Push("motion 100 50 3 -4");
  EXPECT_EQ(Frame(), (Events{"mouse 3 -4"}));
  InstallFakeUI();
  g_uiMousePosition = 40 << 16 | 90;
  cls.keyCatchers = KEYCATCH_CONSOLE;  // a windowed console lets the mouse go
  IN_Frame();
  g_uiCalls.clear();
  Push("motion 100 50 3 -4");
  EXPECT_EQ(Frame(), Events{});
  ASSERT_EQ(g_uiCalls.size(), 2u);
  EXPECT_EQ(g_uiCalls[1].command, UI_MOUSE_EVENT);
  EXPECT_EQ(g_uiCalls[1].args[0], 10);
  EXPECT_EQ(g_uiCalls[1].args[1], 10);

  Push("active 0 " + std::to_string(SDL_APPINPUTFOCUS));
  Frame();
  EXPECT_EQ(Cvar_VariableIntegerValue("com_unfocused"), 1);
  Push("active 1 " + std::to_string(SDL_APPINPUTFOCUS | SDL_APPACTIVE));
  Frame();
  EXPECT_EQ(Cvar_VariableIntegerValue("com_unfocused"), 0);
  EXPECT_EQ(Cvar_VariableIntegerValue("com_minimized"), 0);

  Push("resize 800 600");
  Frame();
  EXPECT_STREQ(Cvar_VariableString("r_customwidth"), "800");
  EXPECT_STREQ(Cvar_VariableString("r_customheight"), "600");
  EXPECT_STREQ(Cvar_VariableString("r_mode"), "-1");

  AddRecordingCommand("quit");
  Push("quit");
  Frame();
  EXPECT_EQ(g_ran, (std::vector<std::string>{"quit|Closed|window"}));
}

TEST_F(InputTest, KeysRepeatOnlyForACatcher) {
  int delay = -1, interval = -1;
  Frame();
  SDL_GetKeyRepeat(&delay, &interval);
  EXPECT_EQ(delay, 0);
  cls.keyCatchers = KEYCATCH_CGAME;
  Frame();
  SDL_GetKeyRepeat(&delay, &interval);
  EXPECT_EQ(delay, IN_KEY_REPEAT_DELAY);
  EXPECT_EQ(interval, IN_KEY_REPEAT_INTERVAL);
}

TEST_F(InputTest, JoystickButtonsHatsAndAxes) {
  UsePad("Test Stick");
  EXPECT_STREQ(Cvar_VariableString("in_xbox360ControllerAvailable"), "0");
  pad.button[3] = 1;
  pad.hat[0] = SDL_HAT_RIGHTUP;
  pad.hat[1] = SDL_HAT_LEFT;
  pad.axis[0] = -30000;
  pad.axis[3] = 30000;
  pad.axis[7] = 4000;  // inside the dead zone
  EXPECT_EQ(Frame(), (Events{"key JOY4 down", "key JOY30 down", "key JOY29 down", "key JOY28 down",
                             "key LEFTARROW down", "key JOY19 down"}));
  EXPECT_EQ(Frame(), Events{});  // nothing changed
  pad.button[3] = 0;
  pad.hat[0] = SDL_HAT_LEFTDOWN;
  pad.axis[0] = 0;
  EXPECT_EQ(Frame(), (Events{"key JOY4 up", "key JOY30 up", "key JOY29 up", "key JOY32 down", "key JOY31 down",
                             "key LEFTARROW up"}));

  // Analog: a value per change, 0 once inside the dead zone; the client has six axes.
  Cvar_Set("in_joystickUseAnalog", "1");
  memset(pad.axis, 0, sizeof(pad.axis));
  memset(pad.hat, 0, sizeof(pad.hat));
  Frame();
  pad.axis[2] = 20000;
  pad.axis[6] = 20000;
  EXPECT_EQ(Frame(), (Events{"axis 2 20000"}));
  pad.axis[2] = 1000;
  EXPECT_EQ(Frame(), (Events{"axis 2 0"}));
  pad.axis[2] = 1200;
  EXPECT_EQ(Frame(), Events{});
}

TEST_F(InputTest, GamePad) {
  UsePad("microsoft x-box 360 PAD");
  pad.axes = 6;
  EXPECT_STREQ(Cvar_VariableString("in_xbox360ControllerAvailable"), "1");
  pad.button[0] = 1;
  pad.button[11] = 1;
  pad.hat[0] = SDL_HAT_LEFTUP;
  pad.axis[0] = 32767;
  pad.axis[1] = 16384;
  pad.axis[3] = 2000;    // dead zone
  pad.axis[2] = -32768;  // a trigger at rest
  pad.axis[5] = 0;       // half pressed
  EXPECT_EQ(Frame(), (Events{"key XBOX360_A down", "key XBOX360_LT down", "key XBOX360_DPAD_LEFTUP down",
                             "axis 0 127", "axis 1 -63", "axis 4 0", "axis 5 0", "key XBOX360_RT down"}));
  pad.hat[0] = SDL_HAT_CENTERED;
  EXPECT_EQ(Frame(), (Events{"key XBOX360_DPAD_LEFTUP up", "axis 0 127", "axis 1 -63", "axis 4 0", "axis 5 0"}));
}

TEST_F(InputTest, KeypadDigitsWithNumLockReachOnlyBindings) {
  AddRecordingCommand("+speed");
  AddRecordingCommand("-speed");
  Cbuf_ExecuteText(EXEC_NOW, "bind KP_HOME +speed");
  cls.keyCatchers = KEYCATCH_CONSOLE;
  SDL_SetModState(KMOD_NUM);  // the console gets the digit as a character, the key only binds
  CL_KeyEvent(K_KP_HOME, 1, 5);
  CL_KeyEvent(K_KP_HOME, 0, 6);
  SDL_SetModState(KMOD_NONE);
  CL_KeyEvent(K_KP_HOME, 1, 7);  // without Num Lock the console takes it
  CL_KeyEvent(K_KP_HOME, 0, 8);
  Cbuf_Execute();
  EXPECT_EQ(g_ran, (std::vector<std::string>{"+speed|160|5", "-speed|160|6", "-speed|160|8"}));
}

TEST_F(InputTest, StartAndRestart) {
  IN_Shutdown();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Without a window, "in_restart" leaves input alone; starting input is fatal.
  IN_RestartInput();
  CaughtError error = CatchError([] { IN_Init(); });
  EXPECT_TRUE(error.raised);
  EXPECT_EQ(error.code, ERR_FATAL);
  EXPECT_EQ(error.text, "IN_Init called before SDL_Init( SDL_INIT_VIDEO )");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  ASSERT_NE(SDL_SetVideoMode(640, 480, 0, 0), nullptr);
  IN_Init();
}

}  // namespace
