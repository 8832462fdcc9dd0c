#include "cl_console_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cl_fixture.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/config.h"
#include "common/cvar.h"
#include "common/field.h"
#include "common/script_cmds.h"
#include "common/vm.h"
#include "support/print_capture.h"
#include "zu_string.h"

std::vector<moduleCall_t> g_uiCalls, g_cgameCalls;
intptr_t g_uiMousePosition;
intptr_t g_uiFullscreen;
void (*g_cgameHook)(int command);
std::vector<std::string> g_ran;

// ---------------------------------------------------------------------------
// Renderer

static std::string rendererLog;
static size_t renderCallsFrom;  // where in the log the calls of interest start

// Reads the whole file anew on each call; a file that cannot be opened gives an empty string.
// RenderCalls then cuts at renderCallsFrom, which must not lie past the end, or substr throws.
static std::string LogText(void) {
  std::ifstream in(rendererLog, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "a,b,c,d" or "null" into v; false for null.
static bool ParseFloats(const std::string &text, float *v, int count) {
  if (text == "null") return false;
  std::stringstream in(text);
  std::string number;
  // "1,0,0,0.5" fills four floats. A shorter list leaves the rest as the caller set them, zero in
  // RenderCalls.
  for (int i = 0; i < count && std::getline(in, number, ','); i++) v[i] = strtof(number.c_str(), nullptr);
  return true;
}

std::vector<renderCall_t> RenderCalls(void) {
  std::vector<renderCall_t> calls;
  std::stringstream lines(LogText().substr(renderCallsFrom));
  std::string line;
  while (std::getline(lines, line)) {
    // A line is a slot number, a name and the arguments. The slot decides the kind and the name is
    // only read past; lines of other slots are skipped.
    std::stringstream words(line);
    std::string slot, name;
    words >> slot >> name;
    renderCall_t c = {};
    if (slot == "30" || slot == "31") {
      std::string values;
      words >> values;
      c.kind = slot == "30" ? RC_COLOR : RC_CLIP;
      c.null = !ParseFloats(values, c.v, 4);
    } else if (slot == "32") {
      c.kind = RC_PIC;
      for (float &v : c.v) words >> v;
      words >> c.shader;
    } else if (slot == "38" || slot == "39") {
      c.kind = slot == "38" ? RC_BEGIN_FRAME : RC_END_FRAME;
      words >> c.shader;
    } else {
      continue;
    }
    calls.push_back(c);
  }
  return calls;
}

// The file stays as it is; only the mark moves to its present end, so a colour set earlier is no
// longer seen by ColorBefore.
void ClearRenderCalls(void) { renderCallsFrom = LogText().size(); }

void UseScreen(int width, int height) {
  cls.glconfig.vidWidth = width;
  cls.glconfig.vidHeight = height;
  cls.whiteShader = TEST_WHITE_SHADER;
  cls.charSetShader = TEST_CHARSET_SHADER;
  cls.useLegacyConsoleFont = true;
  cls.consoleFont.metrics = nullptr;
}

void UseTestConsoleFont(int xSkip, int lineHeight, int descent) {
  static byte metrics[FONT_METRIC_DESCENDER_OFFSET + 4];
  // The descender is stored negative and in 64ths of a pixel: a descent of 4 becomes -256. The
  // line height goes in as it is.
  const int32_t line = lineHeight, below = -descent * 64;
  memcpy(metrics + FONT_METRIC_LINE_OFFSET, &line, 4);
  memcpy(metrics + FONT_METRIC_DESCENDER_OFFSET, &below, 4);
  cls.consoleFont.metrics = metrics;
  cls.consoleFont.pointSize = 2 * xSkip;  // the stand-in's glyphs advance half the size
  cls.useLegacyConsoleFont = false;
  Cvar_Set("cl_consoleFontSize", "0");  // the line height is the font's own
}

// Walks back from the call before index to the latest colour call; a null colour, or none at all,
// means white. The result may point into calls, so it is good only as long as that vector is.
static const float *ColorBefore(const std::vector<renderCall_t> &calls, size_t index) {
  static const float white[4] = {1, 1, 1, 1};
  for (size_t i = index; i-- > 0;) {
    if (calls[i].kind == RC_COLOR) return calls[i].null ? white : calls[i].v;
  }
  return white;
}

std::vector<fill_t> RecordedFills(void) {
  const std::vector<renderCall_t> calls = RenderCalls();
  std::vector<fill_t> fills;
  for (size_t i = 0; i < calls.size(); i++) {
    const renderCall_t &c = calls[i];
    if (c.kind != RC_PIC || c.shader != TEST_WHITE_SHADER) continue;
    fill_t f = {c.v[0], c.v[1], c.v[2], c.v[3], {}};
    memcpy(f.color, ColorBefore(calls, i), sizeof(f.color));
    fills.push_back(f);
  }
  return fills;
}

std::vector<glyphDraw_t> RecordedGlyphs(void) {
  // The sheet's cells and the stand-in's glyphs both lie on a 16 x 16 grid by
  // character code.
  const std::vector<renderCall_t> calls = RenderCalls();
  std::vector<glyphDraw_t> glyphs;
  for (size_t i = 0; i < calls.size(); i++) {
    const renderCall_t &c = calls[i];
    if (c.kind != RC_PIC || c.shader == TEST_WHITE_SHADER) continue;
    // 0.0625 is 1/16 and the 0.5 rounds to the nearest cell. For 'A' (65) s1 is 0.0625 and t1 is
    // 0.25: column 1 plus 16 times row 4 gives 65.
    const int ch = (int)(c.v[4] / 0.0625f + 0.5f) + 16 * (int)(c.v[5] / 0.0625f + 0.5f);
    glyphs.push_back({ch, c.v[0], c.v[1], ColorBefore(calls, i)[3]});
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
  if (command == UI_IS_FULLSCREEN) return g_uiFullscreen;
  return command == UI_MOUSE_POSITION ? g_uiMousePosition : 0;
}

static intptr_t Fake_CGameMain(int command, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t, intptr_t,
                               intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                               intptr_t, intptr_t) {
  // The text of CG_CONSOLE_TEXT is in the tokenizer: keep its first word.
  g_cgameCalls.push_back({command, {a0, a1, a2, a3}});
  // Read before the hook runs, as the hook may tokenize something else.
  if (command == CG_CONSOLE_TEXT) g_ran.push_back(std::string("cgame|") + Cmd_Argv(0));
  if (g_cgameHook) g_cgameHook(command);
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
  box_.Start({{"fs_libpath", BinaryDir()}});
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
  rendererLog = box_.Root() + "/renderer.log";
  Cvar_Set("sr_log", rendererLog.c_str());
  {
    PrintCapture quiet;  // kept off the console, whose lines the tests read
    EXPECT_TRUE(CL_LoadRenderer("Mem"));
  }
  // An offset left from the test before could lie past the end of this test's log.
  renderCallsFrom = 0;
  UseScreen(640, 480);
  Con_Init();
  CL_InitKeyCommands();
  Key_SetBindTeam(0);
  Key_SetOverstrike(false);
  Com_HistoryClear();
  g_ran.clear();
  g_uiCalls.clear();
  g_cgameCalls.clear();
  g_uiMousePosition = 0;
  g_uiFullscreen = 0;
  g_cgameHook = nullptr;
  SCR_Init();  // the screen's cvars, new with every sandbox
}

void KeyConsoleTest::TearDown() {
  // The modules are detached first so that releasing the keys does not reach a fake. The flag is
  // cleared after unbindall, as changing bindings may raise it.
  cgvm = uivm = nullptr;
  Key_ReleaseAll();
  Cbuf_ExecuteText(EXEC_NOW, "unbindall");
  cl_bindingsModified = false;
  {
    PrintCapture quiet;
    CL_ShutdownRenderer();
  }
  box_.Stop();
}

std::string KeyConsoleTest::Run(const std::string &text) {
  PrintCapture capture;
  // The added newline ends the command. Cbuf_Execute also runs what was already waiting in the
  // buffer, so those prints land in the result too.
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
  // Line numbers keep growing while the rows are reused, so the oldest line still held is
  // totallines - 1 before the current one: with 655 rows and current at 999 that is 345. Early on
  // the result is negative and is held at 0.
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
    // The zeroed buffer keeps the copy terminated; a character of several bytes goes out as one
    // event.
    memcpy(one, p, (size_t)Zu_UTF8SequenceLength(p));
    CL_CharEvent(one);
  }
}
