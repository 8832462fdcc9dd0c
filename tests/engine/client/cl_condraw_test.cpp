/*
 * Checks what the in-game console draws by reading back the recorded fills, glyphs and clip calls
 * instead of pixels. A test sets cvars, opens or closes the console, which runs one frame of its
 * animation, then draws and looks up shapes by colour, size or order. Wall clock, frame clock and
 * frame length are fixed in the fixture, so blinking and sliding come out the same in every run.
 * Recorded calls are cleared before each draw, so anything compared across draws has to be copied
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cl_console_fixture.h"
#include "client/cl_local.h"
#include "common/cvar.h"
#include "common/util.h"

namespace {

qtime_t fakeNow;
// Takes the place of Com_RealTime behind con_realTime, so a test picks the second the console's
// clock sees by setting fakeNow.
int FakeClock(qtime_t *t) {
  *t = fakeNow;
  return 0;
}

class ConDrawTest : public KeyConsoleTest {
 protected:
  void SetUp() override {
    KeyConsoleTest::SetUp();
    con_realTime = FakeClock;
    fakeNow = {};
    fakeNow.tm_hour = 12;
    fakeNow.tm_min = 34;
    cls.realtime = 256;  // the input's cursor is in its dark half
    cls.realFrametime = 100;
    cls.state = CONN_ACTIVE;
    // More lines than a page holds, so there is something to scroll and the scroll bar's handle is
    // shorter than its track.
    for (int i = 0; i < 200; i++) CL_ConsolePrint(va("line %d\n", i));
  }
  void TearDown() override {
    // The hook is a global that outlives the fixture, so it has to go back before the next test
    // runs.
    con_realTime = Com_RealTime;
    KeyConsoleTest::TearDown();
  }
  static void Open() {
    cls.keyCatchers |= KEYCATCH_CONSOLE;
    // One frame runs at once: at 100 ms and speed 3 the console is already 0.3 open on return, or
    // fully open with animation type 0.
    Con_RunConsole();
  }
  static void Close() {
    cls.keyCatchers &= ~KEYCATCH_CONSOLE;
    Con_RunConsole();
  }
  static void Draw() {
    ClearRenderCalls();
    Con_DrawConsole();
  }
  // Matches red, green and blue only, leaving alpha for the caller to check, since fading changes
  // alpha and not the colour.
  static std::vector<fill_t> FillsOf(float r, float g, float b) {
    std::vector<fill_t> out;
    for (const fill_t &f : RecordedFills()) {
      if (fabsf(f.color[0] - r) < 1e-4f && fabsf(f.color[1] - g) < 1e-4f && fabsf(f.color[2] - b) < 1e-4f) {
        out.push_back(f);
      }
    }
    return out;
  }
  static int CountGlyphs(int ch) {
    int n = 0;
    for (const glyphDraw_t &g : RecordedGlyphs()) n += g.ch == ch;
    return n;
  }
};

TEST_F(ConDrawTest, AnimationTypes) {
  // The background's height and alpha one 100 ms frame after opening, at speed 3.
  Cvar_Set("con_animationType", "2");
  Open();
  for (int i = 0; i < 5; i++) Con_RunConsole();
  Draw();
  // Copied as the reference height of a fully open console; the background is the first fill
  // recorded.
  const fill_t full = RecordedFills()[0];
  Close();
  for (int i = 0; i < 5; i++) Con_RunConsole();
  // Each case below must start from fully closed, or its first frame would not land on 0.3.
  EXPECT_EQ(con.openFraction, 0);

  const struct {
    const char *type;
    float fraction, heightShare, alpha;
  } cases[] = {
      {"0", 1, 1, 1},
      {"1", 0.3f, 0.3f, 1},
      {"2", 0.3f, 1, 0.3f},
      {"3", 0.3f, 0.3f, 0.3f},
  };
  for (const auto &c : cases) {
    Cvar_Set("con_animationType", c.type);
    Open();
    EXPECT_NEAR(con.openFraction, c.fraction, 1e-5) << c.type;
    Draw();
    const fill_t background = RecordedFills()[0];
    // The height is cut to whole pixels, hence the tolerance of one.
    EXPECT_NEAR(background.h, truncf(full.h * c.heightShare), 1) << c.type;
    // A fully shown background has alpha 0.5, so a fading type has 0.5 * 0.3 = 0.15 after one
    // frame.
    EXPECT_NEAR(background.color[3], 0.5f * c.alpha, 1e-5) << c.type;
    while (con.openFraction < 1) Con_RunConsole();
    Close();
    // One closing frame takes 0.3 off a full 1, leaving 0.7.
    EXPECT_NEAR(con.openFraction, c.fraction == 1 ? 0 : 0.7f, 1e-5) << c.type;  // type 0 closes at once
    while (con.openFraction > 0) Con_RunConsole();
  }
}

TEST_F(ConDrawTest, UnusableHeightsAreReset) {
  Open();
  for (const char *height : {"0", "150", "nan"}) {
    Cvar_Set("con_height", height);
    Draw();
    EXPECT_STREQ(Cvar_VariableString("con_height"), "55") << height;
  }
  // A margin larger than the height, or padding wider than the screen.
  Cvar_Set("con_margin", "60");
  Draw();
  EXPECT_STREQ(Cvar_VariableString("con_margin"), "10");
  // 400 on both sides makes 800, more than the 640 units across.
  Cvar_Set("con_horizontalPadding", "400");
  Draw();
  EXPECT_STREQ(Cvar_VariableString("con_horizontalPadding"), "0");
}

TEST_F(ConDrawTest, MarginsFramesAndLines) {
  Cvar_Set("con_animationType", "0");
  Open();
  Cvar_Set("con_margin", "-20");  // at the top, inset, one line under it
  Draw();
  std::vector<fill_t> fills = RecordedFills();
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].x, 20);
  EXPECT_EQ(fills[0].y, 0);
  // 640 less the 20 inset on both sides.
  EXPECT_EQ(fills[0].w, 600);
  EXPECT_EQ(fills[1].x, 20);
  EXPECT_EQ(fills[1].y, fills[0].h);
  EXPECT_EQ(fills[1].w, 600);
  EXPECT_EQ(fills[1].h, 1);
  EXPECT_NEAR(fills[1].color[3], 0.2f, 1e-5);

  Cvar_Set("con_margin", "10");  // a frame, the scroll bar's track and handle
  Draw();
  fills = RecordedFills();
  // Background, four frame sides, track and handle make seven; a lit cursor would add another
  // fill, which is why the fixture's clock keeps it dark.
  ASSERT_EQ(fills.size(), 7u);
  EXPECT_EQ(fills[0].x, 10);
  EXPECT_EQ(fills[0].y, 10);
  EXPECT_EQ(FillsOf(1, 1, 1).size(), 4u);
  // The clip region is the inside of the frame, and it is lifted at the end.
  const std::vector<renderCall_t> calls = RenderCalls();
  ASSERT_EQ(calls.back().kind, RC_CLIP);
  EXPECT_TRUE(calls.back().null);
}

TEST_F(ConDrawTest, ScrollMarkersAndBar) {
  Cvar_Set("con_animationType", "0");
  Open();
  Draw();
  EXPECT_EQ(CountGlyphs('^'), 0);
  const int visible = con.visibleLines;
  std::vector<fill_t> handle = FillsOf(0.5f, 0.5f, 0.5f);
  const std::vector<fill_t> track = FillsOf(0.2f, 0.2f, 0.2f);
  ASSERT_EQ(handle.size(), 1u);
  ASSERT_EQ(track.size(), 1u);
  // The handle takes the same share of the track as the visible lines take of the used ones.
  EXPECT_NEAR(handle[0].h, track[0].h * visible / con.usedLines, 1e-3);
  EXPECT_NEAR(handle[0].y + handle[0].h, track[0].y + track[0].h, 1e-3);  // at the bottom

  Con_ScrollToTop();
  Con_RunConsole();
  Draw();
  // One marker every fourth column, rounded up: 9 columns would give (9 + 3) / 4 = 3.
  EXPECT_EQ(CountGlyphs('^'), (con.linewidth + 3) / 4);
  handle = FillsOf(0.5f, 0.5f, 0.5f);
  ASSERT_EQ(handle.size(), 1u);
  EXPECT_NEAR(handle[0].y, track[0].y, 1e-3);

  // Past the top the handle stays there and reddens.
  con.animatedDisplay = (float)(Con_OldestPageLine() - 20);
  Draw();
  const std::vector<fill_t> fills = RecordedFills();
  // The handle is no longer plain grey here, so it is found as the last fill drawn rather than by
  // colour.
  EXPECT_NEAR(fills.back().y, track[0].y, 1e-3);
  EXPECT_GT(fills.back().color[0], 0.5f);

  Con_ScrollToBottom();
  Con_RunConsole();
  Draw();
  EXPECT_EQ(CountGlyphs('^'), 0);
}

TEST_F(ConDrawTest, ClosedAtMarker) {
  Cvar_Set("con_animationType", "0");
  Open();
  Close();
  EXPECT_EQ(con.closedAt, con.current);
  Open();
  Draw();
  EXPECT_TRUE(FillsOf(0.8f, 0, 0).empty());  // nothing came after
  Close();
  CL_ConsolePrint("new 1\nnew 2\n");
  Open();
  Draw();
  const std::vector<fill_t> marker = FillsOf(0.8f, 0, 0);
  ASSERT_EQ(marker.size(), 1u);
  EXPECT_EQ(marker[0].h, 1);
  EXPECT_NEAR(marker[0].color[3], 0.5f, 1e-5);
  // Between "line 199" and "new 1": the lines above it are older.
  const float lineHeight = 16;
  float newOneY = 0;
  const std::vector<glyphDraw_t> glyphs = RecordedGlyphs();
  for (size_t i = 0; i + 4 < glyphs.size(); i++) {
    // The blank in "new 1" records no glyph, so the 1 directly follows the w.
    if (glyphs[i].ch == 'n' && glyphs[i + 1].ch == 'e' && glyphs[i + 2].ch == 'w' && glyphs[i + 3].ch == '1') {
      newOneY = glyphs[i].y + 12;  // the sheet cell's top is 12 above the baseline
    }
  }
  EXPECT_NEAR(marker[0].y, newOneY - lineHeight, 1e-3);
}

TEST_F(ConDrawTest, ClockAndCursorBlink) {
  Cvar_Set("con_animationType", "0");
  Open();
  fakeNow.tm_sec = 7;
  Draw();
  // The colon shows in odd seconds and is left out in even ones; the printed lines contain none,
  // so every colon counted is the clock's.
  EXPECT_EQ(CountGlyphs(':'), 1);
  fakeNow.tm_sec = 8;
  Draw();
  EXPECT_EQ(CountGlyphs(':'), 0);

  // The cursor shows in the other half of each 512 ms, taller in overstrike.
  Field_Set(&g_consoleField, "abc");
  auto cursors = [] {
    std::vector<fill_t> out;
    for (const fill_t &f : RecordedFills()) {
      // The cursor is told from the other fills by its width of 8.
      if (f.w == 8) out.push_back(f);
    }
    return out;
  };
  Draw();
  EXPECT_TRUE(cursors().empty());
  // 512 starts a new blink period, whose first 256 ms show the cursor.
  cls.realtime = 512;
  Draw();
  ASSERT_EQ(cursors().size(), 1u);
  EXPECT_EQ(cursors()[0].h, 2);
  EXPECT_NEAR(cursors()[0].color[3], 0.66f, 1e-5);
  Key_SetOverstrike(true);
  Draw();
  ASSERT_EQ(cursors().size(), 1u);
  EXPECT_NEAR(cursors()[0].h, 160.0f / 13.0f, 1e-4);

  // A line wider than the field shows a bar of where the view lies.
  EXPECT_TRUE(FillsOf(1, 1, 0).empty());
  Field_Set(&g_consoleField, std::string(200, 'w').c_str());
  Draw();
  const std::vector<fill_t> bar = FillsOf(1, 1, 0);
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar[0].h, 2);
  EXPECT_NEAR(bar[0].color[3], 0.25f, 1e-5);
}

TEST_F(ConDrawTest, TheConsoleIsTheScreenWhenNothingElseIs) {
  Draw();  // in game and closed: nothing
  EXPECT_TRUE(RenderCalls().empty());
  cls.state = CONN_DISCONNECTED;
  Draw();
  ASSERT_FALSE(RecordedFills().empty());
  // The console was never opened here, yet it is drawn at full alpha because no game or menu
  // covers the screen.
  EXPECT_NEAR(RecordedFills()[0].color[3], 0.5f, 1e-5);  // fully shown
  cls.keyCatchers = KEYCATCH_UI;
  Draw();
  EXPECT_TRUE(RenderCalls().empty());
}

}  // namespace
