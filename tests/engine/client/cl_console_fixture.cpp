#include "cl_console_fixture.h"

#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/config.h"
#include "common/cvar.h"
#include "common/field.h"
#include "common/script_cmds.h"
#include "common/vm.h"
#include "support/print_capture.h"
#include "zu_string.h"

std::vector<renderCall_t> g_renderCalls;
std::vector<moduleCall_t> g_uiCalls, g_cgameCalls;
intptr_t g_uiMousePosition;
std::vector<std::string> g_ran;

// ---------------------------------------------------------------------------
// Renderer

static int fontXSkip = 8;

static void Rec_SetColor(const float *rgba) {
  renderCall_t c = {RC_COLOR, rgba == nullptr, {}, 0};
  if (rgba) memcpy(c.v, rgba, 4 * sizeof(float));
  g_renderCalls.push_back(c);
}

static void Rec_SetClipRegion(const float *region) {
  renderCall_t c = {RC_CLIP, region == nullptr, {}, 0};
  if (region) memcpy(c.v, region, 4 * sizeof(float));
  g_renderCalls.push_back(c);
}

static void Rec_DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2,
                               qhandle_t shader) {
  g_renderCalls.push_back({RC_PIC, false, {x, y, w, h, s1, t1, s2, t2}, shader});
}

// Each glyph carries its character in s, so the recording can tell what was drawn.
static void Rec_GlyphFromChar(fontInfo_t *, int ch, glyphInfo_t *glyph) {
  memset(glyph, 0, sizeof(*glyph));
  glyph->xSkip = fontXSkip;
  glyph->top = 10;
  glyph->imageWidth = fontXSkip;
  glyph->imageHeight = 12;
  glyph->s = (float)ch;
  glyph->glyph = TEST_GLYPH_SHADER;
}

void InstallRecordingRenderer(int width, int height) {
  memset(&re, 0, sizeof(re));
  re.SetColor = Rec_SetColor;
  re.SetClipRegion = Rec_SetClipRegion;
  re.DrawStretchPic = Rec_DrawStretchPic;
  re.GlyphFromChar = Rec_GlyphFromChar;
  cls.glconfig.vidWidth = width;
  cls.glconfig.vidHeight = height;
  cls.whiteShader = TEST_WHITE_SHADER;
  cls.charSetShader = TEST_CHARSET_SHADER;
  cls.useLegacyConsoleFont = true;
  cls.consoleFont.metrics = nullptr;
  g_renderCalls.clear();
}

void UseTestConsoleFont(int xSkip, int lineHeight, int descent) {
  static byte metrics[FONT_METRIC_DESCENDER_OFFSET + 4];
  const int32_t line = lineHeight, below = -descent * 64;
  memcpy(metrics + FONT_METRIC_LINE_OFFSET, &line, 4);
  memcpy(metrics + FONT_METRIC_DESCENDER_OFFSET, &below, 4);
  fontXSkip = xSkip;
  cls.consoleFont.metrics = metrics;
  cls.useLegacyConsoleFont = false;
  Cvar_Set("cl_consoleFontSize", "0");  // the line height is the font's own
}

static const float *ColorBefore(size_t index) {
  static const float white[4] = {1, 1, 1, 1};
  for (size_t i = index; i-- > 0;) {
    if (g_renderCalls[i].kind == RC_COLOR) return g_renderCalls[i].null ? white : g_renderCalls[i].v;
  }
  return white;
}

std::vector<fill_t> RecordedFills(void) {
  std::vector<fill_t> fills;
  for (size_t i = 0; i < g_renderCalls.size(); i++) {
    const renderCall_t &c = g_renderCalls[i];
    if (c.kind != RC_PIC || c.shader != TEST_WHITE_SHADER) continue;
    fill_t f = {c.v[0], c.v[1], c.v[2], c.v[3], {}};
    memcpy(f.color, ColorBefore(i), sizeof(f.color));
    fills.push_back(f);
  }
  return fills;
}

std::vector<glyphDraw_t> RecordedGlyphs(void) {
  std::vector<glyphDraw_t> glyphs;
  for (size_t i = 0; i < g_renderCalls.size(); i++) {
    const renderCall_t &c = g_renderCalls[i];
    if (c.kind != RC_PIC) continue;
    int ch;
    if (c.shader == TEST_CHARSET_SHADER) {
      ch = (int)(c.v[4] / 0.0625f + 0.5f) + 16 * (int)(c.v[5] / 0.0625f + 0.5f);
    } else if (c.shader == TEST_GLYPH_SHADER) {
      ch = (int)c.v[4];
    } else {
      continue;
    }
    glyphs.push_back({ch, c.v[0], c.v[1], ColorBefore(i)[3]});
  }
  return glyphs;
}

// ---------------------------------------------------------------------------
// Modules

static vm_t fakeUI, fakeCGame;

static intptr_t Fake_UIMain(int command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t, intptr_t,
                            intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                            intptr_t, intptr_t) {
  g_uiCalls.push_back({command, {a0, a1, a2, a3}});
  return command == UI_MOUSE_POSITION ? g_uiMousePosition : 0;
}

static intptr_t Fake_CGameMain(int command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t, intptr_t,
                               intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                               intptr_t, intptr_t) {
  // The text of CG_CONSOLE_TEXT is in the tokenizer: keep its first word.
  g_cgameCalls.push_back({command, {a0, a1, a2, a3}});
  if (command == CG_CONSOLE_TEXT) g_ran.push_back(std::string("cgame|") + Cmd_Argv(0));
  return 0;
}

static void InstallFake(vm_t *vm, const char *name, vmMainFunc_t entry) {
  memset(vm, 0, sizeof(*vm));
  Zu_strncpyz(vm->name, name, sizeof(vm->name));
  vm->dllHandle = vm;  // native: called through the entry point
  vm->entryPoint = entry;
}

void InstallFakeUI(void) {
  InstallFake(&fakeUI, "ui", Fake_UIMain);
  uivm = &fakeUI;
}

void InstallFakeCGame(void) {
  InstallFake(&fakeCGame, "cgame", Fake_CGameMain);
  cgvm = &fakeCGame;
}

// ---------------------------------------------------------------------------
// Commands

static void Rec_f(void) {
  std::string line = Cmd_Argv(0);
  for (int i = 1; i < Cmd_Argc(); i++) line += "|" + std::string(Cmd_Argv(i));
  g_ran.push_back(line);
}

void AddRecordingCommand(const char *name) { Cmd_AddCommand(name, Rec_f); }

// ---------------------------------------------------------------------------
// The fixture

void KeyConsoleTest::SetUp() {
  // Prints reach the console only from here on: the sandbox's start drops the
  // cvars the console's pointers name.
  box_.Start();
  Cvar_Set("dedicated", "0");
  Cmd_AddCommand("writebindings", Com_WriteBindings_f);
  // The client proper (CL_Init) does not run: what it would stop or leave, such as
  // a disconnect from Escape, has nothing to act on.
  cl_running = Cvar_Get("cl_running", "0", CVAR_ROM);
  cl_noprint = Cvar_Get("cl_noprint", "0", 0);
  cl_consoleCommand = Cvar_Get("cl_consoleCommand", "say", CVAR_ARCHIVE);
  cl_altTab = Cvar_Get("cl_altTab", "1", CVAR_ARCHIVE);
  cl_consoleKeys = Cvar_Get("cl_consoleKeys", "~ ` 0x7e 0x60", CVAR_ARCHIVE);
  cl_consoleFontSize = Cvar_Get("cl_consoleFontSize", "16", CVAR_ARCHIVE);
  cl_consoleFontKerning = Cvar_Get("cl_consoleFontKerning", "0", CVAR_ARCHIVE);

  memset(&cls, 0, sizeof(cls));
  memset(&clc, 0, sizeof(clc));
  memset(&con, 0, sizeof(con));
  cls.state = CONN_DISCONNECTED;
  cgvm = uivm = nullptr;
  InstallRecordingRenderer(640, 480);
  Con_Init();
  CL_InitKeyCommands();
  Key_SetBindTeam(0);
  Key_SetOverstrike(false);
  Com_HistoryClear();
  g_ran.clear();
  g_uiCalls.clear();
  g_cgameCalls.clear();
  g_uiMousePosition = 0;
}

void KeyConsoleTest::TearDown() {
  cgvm = uivm = nullptr;
  Key_ReleaseAll();
  Cbuf_ExecuteText(EXEC_NOW, "unbindall");
  cl_bindingsModified = false;
  memset(&re, 0, sizeof(re));
  box_.Stop();
}

std::string KeyConsoleTest::Run(const std::string &text) {
  PrintCapture capture;
  Cbuf_AddText((text + "\n").c_str());
  Cbuf_Execute();
  return capture.Text();
}

void KeyConsoleTest::RunShown(const std::string &text) {
  Cbuf_AddText((text + "\n").c_str());
  Cbuf_Execute();
}

std::vector<std::string> KeyConsoleTest::ConsoleLines(void) {
  std::vector<std::string> lines;
  if (con.linewidth <= 0) return lines;
  int first = con.current - con.totallines + 1;
  if (first < 0) first = 0;
  for (int line = first; line <= con.current; line++) {
    const uint32_t *row = &con.text[(line % con.totallines) * con.linewidth];
    std::string text;
    for (int i = 0; i < con.linewidth && CON_CELL_CHAR(row[i]); i++) text += Zu_UTF8EncodeChar(CON_CELL_CHAR(row[i]));
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

void KeyConsoleTest::Press(int key, int time) {
  CL_KeyEvent(key, 1, time);
  CL_KeyEvent(key, 0, time);
}

void KeyConsoleTest::Type(const char *text) {
  for (const char *p = text; *p; p += Zu_UTF8SequenceLength(p)) {
    char one[8] = {};
    memcpy(one, p, (size_t)Zu_UTF8SequenceLength(p));
    CL_CharEvent(one);
  }
}
