// The screen over a renderer export table that records every call, with modules
// that record theirs: the frame by connection state, its guard, the dark fill of
// wide screens, text at 640 x 480 with its colour codes, and the debug graph; and
// a real client's frames through the stand-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <string>
#include <vector>

#include "cl_console_fixture.h"
#include "cl_fixture.h"
#include "client/cl_local.h"
#include "common/cvar.h"
#include "support/server_process.h"

namespace {

class ScreenTest : public KeyConsoleTest {
 protected:
  void SetUp() override {
    KeyConsoleTest::SetUp();
    // The cvars CL_Init would register for the voice meter.
    cl_voip = Cvar_Get("cl_voip", "1", 0);
    cl_voipSend = Cvar_Get("cl_voipSend", "0", 0);
    cl_voipShowMeter = Cvar_Get("cl_voipShowMeter", "1", 0);
    cls.realtime = 4321;
  }

  // The pictures drawn with the character sheet: each character and its colour.
  struct SheetChar {
    int ch;
    float x, y, w, s, t;
    float color[4];
  };
  static std::vector<SheetChar> SheetChars() {
    std::vector<SheetChar> out;
    float color[4] = {1, 1, 1, 1};
    for (const renderCall_t &c : RenderCalls()) {
      if (c.kind == RC_COLOR) {
        for (int i = 0; i < 4; i++) color[i] = c.null ? 1.0f : c.v[i];
      } else if (c.kind == RC_PIC && c.shader == TEST_CHARSET_SHADER) {
        int ch = (int)lroundf(c.v[4] / 0.0625f) + 16 * (int)lroundf(c.v[5] / 0.0625f);
        out.push_back({ch, c.v[0], c.v[1], c.v[2], c.v[4], c.v[5], {color[0], color[1], color[2], color[3]}});
      }
    }
    return out;
  }
  static std::string Text(const std::vector<SheetChar> &chars, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; i++) out += (char)chars[i].ch;
    return out;
  }
  // The module calls of one frame, the UI_MOUSE_POSITION of its end left out.
  static std::vector<std::pair<int, intptr_t>> UiCalls() {
    std::vector<std::pair<int, intptr_t>> out;
    for (const moduleCall_t &c : g_uiCalls) {
      if (c.command != UI_MOUSE_POSITION) out.push_back({c.command, c.args[0]});
    }
    return out;
  }
  static void Frame() {
    ClearRenderCalls();
    g_uiCalls.clear();
    g_cgameCalls.clear();
    SCR_UpdateScreen();
  }
  static int Count(renderCallKind_t kind) {
    int n = 0;
    for (const renderCall_t &c : RenderCalls()) n += c.kind == kind;
    return n;
  }
};

TEST_F(ScreenTest, WithoutAUiNoFrameIsDrawnAndWithOneEachStateDrawsItsOwn) {
  cls.state = CONN_ACTIVE;
  InstallFakeCGame();
  Frame();
  EXPECT_TRUE(RenderCalls().empty());
  EXPECT_TRUE(g_cgameCalls.empty());

  InstallFakeUI();
  typedef std::vector<std::pair<int, intptr_t>> calls_t;
  const calls_t connect = {{UI_IS_FULLSCREEN, 0}, {UI_REFRESH, 4321}, {UI_DRAW_CONNECT_SCREEN, 0}};
  const calls_t loading = {{UI_IS_FULLSCREEN, 0}, {UI_REFRESH, 4321}, {UI_DRAW_CONNECT_SCREEN, 1}};
  const struct {
    connState_t state;
    calls_t ui;
    bool cgame;  // the cgame's view is drawn
  } rows[] = {
      {CONN_DISCONNECTED, {{UI_IS_FULLSCREEN, 0}, {UI_SET_ACTIVE_MENU, UIMENU_MAIN}}, false},
      {CONN_CONNECTING, connect, false},
      {CONN_CHALLENGING, connect, false},
      {CONN_CONNECTED, connect, false},
      {CONN_LOADING, loading, true},
      {CONN_PRIMED, loading, true},
      {CONN_ACTIVE, {{UI_IS_FULLSCREEN, 0}}, true},
  };
  for (const auto &r : rows) {
    cls.state = r.state;
    Frame();
    EXPECT_EQ(UiCalls(), r.ui) << r.state;
    ASSERT_EQ(g_cgameCalls.size(), r.cgame ? 1u : 0u) << r.state;
    if (r.cgame) EXPECT_EQ(g_cgameCalls[0].command, CG_DRAW_ACTIVE_FRAME);
    const std::vector<renderCall_t> calls = RenderCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().kind, RC_BEGIN_FRAME) << r.state;
    EXPECT_EQ(calls.back().kind, RC_END_FRAME) << r.state;
    EXPECT_EQ(Count(RC_BEGIN_FRAME), 1);
  }

  // A full-screen ui draws alone; a ui holding the keys lies over the game.
  g_uiFullscreen = 1;
  Frame();
  EXPECT_EQ(UiCalls(), (calls_t{{UI_IS_FULLSCREEN, 0}}));
  EXPECT_TRUE(g_cgameCalls.empty());
  g_uiFullscreen = 0;
  cls.keyCatchers = KEYCATCH_UI;
  Frame();
  EXPECT_EQ(UiCalls(), (calls_t{{UI_IS_FULLSCREEN, 0}, {UI_REFRESH, 4321}}));
  EXPECT_EQ(g_cgameCalls.size(), 1u);

  // Both eyes of a stereo screen, each a frame of its own, under one EndFrame.
  cls.keyCatchers = 0;
  cls.glconfig.stereoEnabled = 1;
  Frame();
  std::vector<int> eyes;
  for (const renderCall_t &c : RenderCalls()) {
    if (c.kind == RC_BEGIN_FRAME) eyes.push_back(c.shader);
  }
  EXPECT_EQ(eyes, (std::vector<int>{STEREO_LEFT, STEREO_RIGHT}));
  EXPECT_EQ(Count(RC_END_FRAME), 1);
}

TEST_F(ScreenTest, TheVoiceMeterShowsTheCapturePowerWhileSending) {
  InstallFakeUI();
  InstallFakeCGame();
  cls.state = CONN_ACTIVE;
  clc.voip.serverAllowsVoip = true;
  const struct {
    float power;
    bool sending, demo;
    const char *text;  // "" for no meter
  } rows[] = {
      {0.35f, true, false, "VoIP: [***       ]"},
      {0.05f, true, false, "VoIP: [          ]"},
      {4.0f, true, false, "VoIP: [**********]"},  // at most ten
      {0.5f, false, false, ""},
      {0.5f, true, true, ""},  // never over a demo
  };
  for (const auto &r : rows) {
    clc.voip.power = r.power;
    clc.demo.playing = r.demo;
    Cvar_Set("cl_voipSend", r.sending ? "1" : "0");
    Frame();
    std::vector<SheetChar> chars = SheetChars();
    const std::string text = r.text;
    // A shadow pass and a colour pass of the same characters; spaces draw nothing.
    std::string drawn = Text(chars, chars.size() / 2, chars.size());
    std::string expected;
    for (char c : text) {
      if (c != ' ') expected += c;
    }
    EXPECT_EQ(drawn, expected) << r.power;
    if (!text.empty()) {
      EXPECT_EQ(chars[chars.size() / 2].x, 320 - 4 * (float)text.size());
      EXPECT_EQ(chars[chars.size() / 2].y, 10);
      EXPECT_EQ(chars[chars.size() / 2].w, 8);
    }
  }
}

TEST_F(ScreenTest, WideScreensOutsideTheGameStartWithADarkFill) {
  InstallFakeUI();
  const struct {
    int width, height;
    connState_t state;
    bool fill;
  } rows[] = {
      {1280, 720, CONN_DISCONNECTED, true},
      {1280, 720, CONN_LOADING, true},
      {1280, 720, CONN_ACTIVE, false},
      {1024, 768, CONN_DISCONNECTED, false},
      {640, 480, CONN_DISCONNECTED, false},
  };
  for (const auto &r : rows) {
    UseScreen(r.width, r.height);
    cls.state = r.state;
    Frame();
    std::vector<renderCall_t> calls = RenderCalls();
    calls.resize(std::max<size_t>(calls.size(), 4), {RC_END_FRAME, false, {}, 0});
    const renderCall_t &pic = calls[2];
    const renderCall_t &color = calls[1];
    // The console, drawn whole while disconnected, comes later and in its own colour.
    bool filled = color.kind == RC_COLOR && !color.null && color.v[0] == 0.2f && color.v[1] == 0.2f &&
                  color.v[2] == 0.2f && color.v[3] == 1 && pic.kind == RC_PIC && pic.shader == TEST_WHITE_SHADER &&
                  pic.v[0] == 0 && pic.v[1] == 0 && pic.v[2] == r.width && pic.v[3] == r.height;
    EXPECT_EQ(filled, r.fill) << r.width << "x" << r.height << " " << r.state;
    if (filled) EXPECT_TRUE(calls[3].kind == RC_COLOR && calls[3].null);
  }
}

// A module that asks for a frame while one is being drawn gets nothing; the next
// frame draws again.
TEST_F(ScreenTest, AFrameAskedForWhileDrawingDrawsNothing) {
  InstallFakeUI();
  InstallFakeCGame();
  cls.state = CONN_ACTIVE;
  static int nested;
  nested = 0;
  g_cgameHook = [](int command) {
    if (command != CG_DRAW_ACTIVE_FRAME || nested++) return;
    SCR_UpdateScreen();
  };
  Frame();
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(Count(RC_BEGIN_FRAME), 1);
  EXPECT_EQ(Count(RC_END_FRAME), 1);
  Frame();
  EXPECT_EQ(Count(RC_BEGIN_FRAME), 1);
  EXPECT_EQ(Count(RC_END_FRAME), 1);
}

TEST_F(ScreenTest, ColourCodesCaretsAndShadowsOfVirtualText) {
  const float white[4] = {1, 1, 1, 1};
  const struct {
    const char *text;
    bool noEscape;
    std::string drawn;  // by each of the two passes, a byte per sheet cell
  } rows[] = {
      {"^1A", false, "A"},
      {"^1A", true, "^1A"},
      {"^^", false, "^"},
      {"^^", true, "^^"},
      {"^^1B", false, "^1B"},  // the caret shown starts no code
      {"a^*b", false, "ab"},
      {"\xc3\xa9\xe2\x82\xac", false, std::string("\xe9\0", 2)},  // U+00E9 its cell, U+20AC cell 0
  };
  for (const auto &r : rows) {
    ClearRenderCalls();
    SCR_DrawStringExt(100, 200, 8, r.text, white, false, r.noEscape);
    std::vector<SheetChar> chars = SheetChars();
    const std::string &drawn = r.drawn;
    ASSERT_EQ(chars.size(), 2 * drawn.size()) << r.text;
    EXPECT_EQ(Text(chars, 0, drawn.size()), drawn) << r.text;
    EXPECT_EQ(Text(chars, drawn.size(), chars.size()), drawn) << r.text;
    EXPECT_EQ(chars[0].x, 102);
    EXPECT_EQ(chars[0].y, 202);
    EXPECT_EQ(chars[0].color[0] + chars[0].color[1] + chars[0].color[2], 0) << "a black shadow";
    EXPECT_EQ(chars.back().x, 100 + 8 * (float)(drawn.size() - 1));
    EXPECT_TRUE(RenderCalls().back().kind == RC_COLOR && RenderCalls().back().null);
  }

  // "^1A": the red A is cell (1, 4) of the sheet, in the given alpha.
  ClearRenderCalls();
  const float faded[4] = {1, 1, 1, 0.5f};
  SCR_DrawStringExt(100, 200, 8, "^1A", faded, false, false);
  std::vector<SheetChar> chars = SheetChars();
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[1].x, 100);
  EXPECT_EQ(chars[1].y, 200);
  EXPECT_FLOAT_EQ(chars[1].s, 0.0625f);
  EXPECT_FLOAT_EQ(chars[1].t, 0.25f);
  EXPECT_EQ(chars[1].color[0], 1);
  EXPECT_EQ(chars[1].color[1], 0);
  EXPECT_EQ(chars[1].color[3], 0.5f);
  EXPECT_EQ(chars[0].color[3], 0.5f);
  // Forced, the colour stays.
  ClearRenderCalls();
  SCR_DrawStringExt(100, 200, 8, "^1A", faded, true, false);
  EXPECT_EQ(SheetChars()[1].color[1], 1);

  // 640 x 480 scaled to the screen; characters above the top are not drawn.
  UseScreen(1280, 960);
  ClearRenderCalls();
  SCR_DrawBigString(10, 20, "Hi", 1, false);
  chars = SheetChars();
  ASSERT_EQ(chars.size(), 4u);
  EXPECT_EQ(chars[2].x, 20);
  EXPECT_EQ(chars[2].y, 40);
  EXPECT_EQ(chars[2].w, 32);
  EXPECT_EQ(chars[3].x, 52);
  ClearRenderCalls();
  SCR_DrawChar(0, -17, 16, 'x');
  SCR_DrawChar(0, -16, 16, 'x');
  EXPECT_EQ(SheetChars().size(), 1u);
}

TEST_F(ScreenTest, DebugGraphBarsWrapAtTheGraphHeight) {
  const struct {
    float sample;
    const char *height, *scale, *shift;
    int bar;  // of the newest sample, at the right edge
  } rows[] = {
      {-5, "32", "1", "0", 27}, {5, "32", "1", "0", 5},   {40, "32", "1", "0", 8},
      {-64, "32", "1", "0", 0}, {3, "32", "2", "1", 7},   {7.9f, "32", "1", "0", 7},
      {1e30f, "32", "1", "0", 0}, {NAN, "32", "1", "0", -1},  // no bar for no number
  };
  for (const auto &r : rows) {
    Cvar_Set("graphheight", r.height);
    Cvar_Set("graphscale", r.scale);
    Cvar_Set("graphshift", r.shift);
    SCR_DebugGraph(r.sample);
    ClearRenderCalls();
    SCR_DrawDebugGraph();
    std::vector<fill_t> fills = RecordedFills();
    ASSERT_EQ(fills.size(), r.bar < 0 ? 640u : 641u) << r.sample;
    EXPECT_EQ(fills[0].y, 480 - 32);
    EXPECT_EQ(fills[0].w, 640);
    EXPECT_FLOAT_EQ(fills[0].color[0], 0.2f);
    if (r.bar < 0) continue;
    EXPECT_EQ(fills[1].x, 639) << r.sample;
    EXPECT_EQ(fills[1].h, r.bar) << r.sample;
    EXPECT_EQ(fills[1].y, 480 - r.bar) << r.sample;
    EXPECT_EQ(fills[1].w, 1);
  }
  // A module may set the height to nothing: no graph, and no division by it.
  for (const char *height : {"0", "-3"}) {
    Cvar_Set("graphheight", height);
    ClearRenderCalls();
    SCR_DrawDebugGraph();
    EXPECT_TRUE(RenderCalls().empty()) << height;
  }
  // The frame draws it when asked for.
  Cvar_Set("graphheight", "32");
  Cvar_Set("debuggraph", "1");
  InstallFakeUI();
  Frame();
  EXPECT_GE(RecordedFills().size(), 640u);
}

// ---------------------------------------------------------------------------
// A real client with the stand-ins

// The RGB of each pixel (x, y) of an 8-bit RGB PNG with unfiltered rows, as the
// stand-in renderer writes them, read by python3: "r g b" a line.
const char kPixelScript[] = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
pos, idat = 8, b''
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    if kind == b'IHDR':
        width = struct.unpack('>I', data[pos + 8:pos + 12])[0]
    if kind == b'IDAT':
        idat += data[pos + 8:pos + 8 + length]
    pos += 12 + length
raw = zlib.decompress(idat)
for point in sys.argv[2:]:
    x, y = map(int, point.split(','))
    at = y * (width * 3 + 1) + 1 + x * 3
    print(raw[at], raw[at + 1], raw[at + 2])
)";

std::vector<std::string> Pixels(const std::string &png, const std::vector<std::string> &points) {
  const std::string script = png + ".py";
  WriteText(script, kPixelScript);
  std::string command = "python3 '" + script + "' '" + png + "'";
  for (const std::string &p : points) command += " " + p;
  std::vector<std::string> out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char line[64];
  while (fgets(line, sizeof(line), pipe)) out.push_back(std::string(line, strcspn(line, "\n")));
  pclose(pipe);
  return out;
}

TEST(ScreenLiveTest, FramesNeverNestAndAWideMenuScreenIsDarkAroundTheUi) {
  char scratch[] = "/tmp/cdm_screen_XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::string dir = scratch, log = dir + "/renderer.log", png = dir + "/frame.png";
  {
    ServerProcess server;
    ASSERT_TRUE(server.Running()) << server.Log();
    auto client = StartClient({"+set", "sr_log", log, "+set", "sr_width", "1280", "+set", "sr_height", "720",
                               "+connect", "127.0.0.1:" + std::to_string(server.Port())});
    ASSERT_TRUE(client->WaitForState(7, 20000)) << client->Log();

    // The cgame asks for a frame while it loads: a whole one, never one inside
    // another.
    const std::string frames = ReadBytes(log);
    size_t loaded = frames.find("13 RE_LoadWorldMap");
    ASSERT_NE(loaded, std::string::npos);
    EXPECT_NE(frames.find("38 RE_BeginFrame", loaded), std::string::npos);
    bool open = false;
    int nested = 0, frameCount = 0;
    for (size_t at = frames.find("\n3"); at != std::string::npos; at = frames.find("\n3", at + 1)) {
      if (!frames.compare(at + 1, 16, "38 RE_BeginFrame")) {
        nested += open;
        open = true;
        frameCount++;
      } else if (!frames.compare(at + 1, 14, "39 RE_EndFrame")) {
        open = false;
      }
    }
    EXPECT_EQ(nested, 0);
    EXPECT_GT(frameCount, 0);

    // Back in the ui's menu on a 16:9 window: the dark fill, the ui's rectangle
    // (0.75, 0.25, 0.5) at 96, 64, 128 x 96 over it.
    client->Console("disconnect");
    ASSERT_TRUE(client->WaitForState(1, 20000));
    size_t from = client->Log().size();
    client->Console("sr_dump " + png);
    ASSERT_NE(client->WaitFor("sr_dump: ", 20000, from), std::string::npos) << client->Log().substr(from);
    EXPECT_EQ(client->Stop(), 0);
  }
  const std::string grey = "51 51 51", ui = "191 64 128";
  const std::vector<std::string> expected = {grey, grey, grey, grey, grey, grey, ui, ui, ui};
  EXPECT_EQ(Pixels(png, {"0,0", "1279,719", "95,100", "224,100", "150,63", "150,160", "96,64", "223,159", "150,100"}),
            expected);
  std::filesystem::remove_all(dir);
}

}  // namespace
