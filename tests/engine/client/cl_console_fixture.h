// The client's keys, console and input in process, without CL_Init: the engine
// core (commands, cvars and the file system in a sandbox), the client's cvars,
// keys and console, the stand-in renderer logging every drawing call, and modules
// that record the calls they get.
#ifndef TESTS_ENGINE_CLIENT_CL_CONSOLE_FIXTURE_H
#define TESTS_ENGINE_CLIENT_CL_CONSOLE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/fs_sandbox.h"

// ---- The stand-in renderer ----
// The tests draw through the stand-in renderer (rendererMem.so, loaded in process
// without a window) and read its call log.
typedef enum { RC_COLOR, RC_PIC, RC_CLIP, RC_BEGIN_FRAME, RC_END_FRAME } renderCallKind_t;

typedef struct {
  renderCallKind_t kind;
  bool null;     // RC_COLOR and RC_CLIP with no argument
  float v[8];    // the colour or clip rectangle, or x, y, w, h, s1, t1, s2, t2
  int shader;    // RC_BEGIN_FRAME: the stereo frame
} renderCall_t;

// The drawing calls logged since the last ClearRenderCalls.
std::vector<renderCall_t> RenderCalls(void);
void ClearRenderCalls(void);

#define TEST_WHITE_SHADER 11
#define TEST_CHARSET_SHADER 12

// A screen of the size with the character sheet (8 x 16 cells).
void UseScreen(int width, int height);
// The console font instead: every glyph advances xSkip (even), lines are
// lineHeight apart, the descender is descent pixels.
void UseTestConsoleFont(int xSkip, int lineHeight, int descent);
// The stretch pictures drawn with the white shader (fills), in order, each with
// the colour it was drawn in.
typedef struct {
  float x, y, w, h;
  float color[4];
} fill_t;
std::vector<fill_t> RecordedFills(void);
// The characters drawn, as sheet cells or glyphs, with their positions.
typedef struct {
  int ch;
  float x, y;
  float alpha;
} glyphDraw_t;
std::vector<glyphDraw_t> RecordedGlyphs(void);

// ---- Recording modules ----
typedef struct {
  int command;
  intptr_t args[4];
} moduleCall_t;

extern std::vector<moduleCall_t> g_uiCalls, g_cgameCalls;
extern intptr_t g_uiMousePosition;  // what UI_MOUSE_POSITION returns
extern intptr_t g_uiFullscreen;     // what UI_IS_FULLSCREEN returns
// Run inside every call the fake cgame gets, after it is recorded.
extern void (*g_cgameHook)(int command);
void InstallFakeUI(void);
void InstallFakeCGame(void);

// ---- Commands ----
// Commands that record "name|arg1|..." into g_ran when they run.
extern std::vector<std::string> g_ran;
void AddRecordingCommand(const char *name);

class KeyConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the text through the command buffer; what it printed, kept off the console.
  static std::string Run(const std::string &text);
  // Runs it with its prints going to the console.
  static void RunShown(const std::string &text);
  // The console's lines that hold text, oldest first, without colours.
  static std::vector<std::string> ConsoleLines(void);
  // One key press and release through the key events.
  static void Press(int key, int time = 0);
  static void Type(const char *text);  // character events, one per character

  FsSandbox box_;
};

#endif
