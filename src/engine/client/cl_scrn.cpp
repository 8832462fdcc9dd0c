// The screen: one whole frame (the renderer's frame, the ui or the cgame by the
// connection state, the console and the overlays), the text primitives at 640 x 480
// and in real pixels, on the character sheet or in the console font, and the debug
// graph.
#include "client/cl_scrn.h"

#include <cmath>
#include <cstring>

#include "client/cl_local.h"
#include "client/sdl_input.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/vm.h"
#include "zu_string.h"

#define SHEET_CELL 0.0625f  // one of the sheet's 16 cells along each side
#define DEBUGGRAPH_SAMPLES 1024  // a power of two: the ring is indexed with a mask
#define VOIP_METER_CELLS 10
#define VOIP_METER_Y 10
#define VOIP_METER_SIZE 8

static bool scr_initialized;
static cvar_t *scr_timegraph, *scr_debuggraph, *scr_graphheight, *scr_graphscale, *scr_graphshift;
static float scr_graphSamples[DEBUGGRAPH_SAMPLES];
static unsigned scr_graphCount;
static int scr_frontEndMsec, scr_backEndMsec;  // the renderer's last frame, for com_speeds

// ---------------------------------------------------------------------------
// The frame

void SCR_Init(void) {
  scr_timegraph = Cvar_Get("timegraph", "0", CVAR_CHEAT);
  scr_debuggraph = Cvar_Get("debuggraph", "0", CVAR_CHEAT);
  scr_graphheight = Cvar_Get("graphheight", "32", CVAR_CHEAT);
  scr_graphscale = Cvar_Get("graphscale", "1", CVAR_CHEAT);
  scr_graphshift = Cvar_Get("graphshift", "0", CVAR_CHEAT);
  scr_initialized = true;
}

void CL_RendererMsec(int *frontEnd, int *backEnd) {
  *frontEnd = scr_frontEndMsec;
  *backEnd = scr_backEndMsec;
}

// A screen wider than 4:3 shows the modules' 640 x 480 stretched; the dark fill
// marks the area outside the game's own drawing.
static bool SCR_WiderThan43(void) {
  return (int64_t)cls.glconfig.vidWidth * SCR_VIRTUAL_HEIGHT > (int64_t)cls.glconfig.vidHeight * SCR_VIRTUAL_WIDTH;
}

void SCR_DrawScreenField(int stereoFrame) {
  re.BeginFrame(stereoFrame);
  if (cls.state != CONN_ACTIVE && SCR_WiderThan43()) {
    re.SetColor(colorTable[0]);
    re.DrawStretchPic(0, 0, (float)cls.glconfig.vidWidth, (float)cls.glconfig.vidHeight, 0, 0, 0, 0,
                      cls.whiteShader);
    re.SetColor(nullptr);
  }

  if (uivm && !VM_Call(uivm, UI_IS_FULLSCREEN)) {
    switch (cls.state) {
      case CONN_DISCONNECTED:
        S_StopAllSounds();
        VM_Call(uivm, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
        break;
      case CONN_CONNECTING:
      case CONN_CHALLENGING:
      case CONN_CONNECTED:
        VM_Call(uivm, UI_REFRESH, cls.realtime);
        VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, 0);
        break;
      case CONN_LOADING:
      case CONN_PRIMED:
        CL_CGameRendering(stereoFrame);
        VM_Call(uivm, UI_REFRESH, cls.realtime);
        VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, 1);
        break;
      case CONN_ACTIVE:
        CL_CGameRendering(stereoFrame);
        SCR_DrawDemoOffset();
        SCR_DrawVoipMeter();
        break;
      case CONN_CINEMATIC:
        SCR_DrawCinematic();
        break;
      default:
        Com_Error(ERR_FATAL, "SCR_DrawScreenField: bad cls.state");
    }
  }

  // The menu lies over the game.
  if (uivm && (cls.keyCatchers & KEYCATCH_UI)) VM_Call(uivm, UI_REFRESH, cls.realtime);
  Con_DrawConsole();
  if (uivm && (CL_UICursorShown() || !IN_MouseGrabbed())) VM_Call(uivm, UI_MOUSE_POSITION, 1);
  if (scr_debuggraph->integer || scr_timegraph->integer || Cvar_VariableIntegerValue("cl_debugMove")) {
    SCR_DrawDebugGraph();
  }
}

void SCR_UpdateScreen(void) {
  // A module may ask for a frame while one is being drawn (loading inside a
  // frame): that call draws nothing.
  static bool drawing;
  if (!scr_initialized) return;
  if (drawing) {
    drawing = false;
    return;
  }
  drawing = true;
  // Without a ui nothing would fill the frame: a client that has none yet shows
  // the last one.
  if (uivm || Cvar_VariableIntegerValue("dedicated")) {
    if (cls.glconfig.stereoEnabled) {
      SCR_DrawScreenField(STEREO_LEFT);
      SCR_DrawScreenField(STEREO_RIGHT);
    } else {
      SCR_DrawScreenField(STEREO_CENTER);
    }
    if (Cvar_VariableIntegerValue("com_speeds")) {
      re.EndFrame(&scr_frontEndMsec, &scr_backEndMsec);
    } else {
      re.EndFrame(nullptr, nullptr);
    }
  }
  drawing = false;
}

// ---------------------------------------------------------------------------
// Overlays

void SCR_DebugGraph(float value) {
  scr_graphSamples[scr_graphCount & (DEBUGGRAPH_SAMPLES - 1)] = value;
  scr_graphCount++;
}

void SCR_DrawDebugGraph(void) {
  // A module can set graphheight: the bars are taken modulo it, so below 1 there
  // is no graph at all.
  const int height = scr_graphheight->integer;
  if (height < 1) return;
  const int w = cls.glconfig.vidWidth, h = cls.glconfig.vidHeight;
  re.SetColor(colorTable[0]);
  re.DrawStretchPic(0, (float)(h - height), (float)w, (float)height, 0, 0, 0, 0, cls.whiteShader);
  re.SetColor(nullptr);

  const int scale = scr_graphscale->integer, shift = scr_graphshift->integer;
  for (int a = 0; a < w; a++) {
    float v = scr_graphSamples[(scr_graphCount - 1 - (unsigned)a) & (DEBUGGRAPH_SAMPLES - 1)] * scale + shift;
    if (!std::isfinite(v)) continue;
    if (v < 0) v += height * (1 - truncf(v / height));
    const int bar = (int)fmodf(truncf(v), (float)height);
    re.DrawStretchPic((float)(w - 1 - a), (float)(h - bar), 1, (float)bar, 0, 0, 0, 0, cls.whiteShader);
  }
}

void SCR_DrawDemoOffset(void) {
  if (clc.demo.recording) Cvar_Set("cl_demooffset", va("%d", FS_FTell(clc.demo.file)));
}

void SCR_DrawVoipMeter(void) {
  if (!cl_voipShowMeter->integer || !cl_voipSend->integer || !cl_voip->integer) return;
  if (cls.state != CONN_ACTIVE || !clc.voip.serverAllowsVoip || clc.demo.playing) return;
  int level = (int)(clc.voip.power * 10);
  if (level > VOIP_METER_CELLS) level = VOIP_METER_CELLS;
  char bar[VOIP_METER_CELLS + 1];
  for (int i = 0; i < VOIP_METER_CELLS; i++) bar[i] = i < level ? '*' : ' ';
  bar[VOIP_METER_CELLS] = '\0';
  char text[VOIP_METER_CELLS + 16];
  const int length = Com_sprintf(text, sizeof(text), "VoIP: [%s]", bar);
  SCR_DrawStringExt(SCR_VIRTUAL_WIDTH / 2 - 4 * length, VOIP_METER_Y, VOIP_METER_SIZE, text, colorTable[7], true,
                    false);
}

// ---------------------------------------------------------------------------
// Text at 640 x 480

void SCR_AdjustFrom640(float *x, float *y, float *w, float *h) {
  const float xscale = cls.glconfig.vidWidth / (float)SCR_VIRTUAL_WIDTH;
  const float yscale = cls.glconfig.vidHeight / (float)SCR_VIRTUAL_HEIGHT;
  if (x) *x *= xscale;
  if (y) *y *= yscale;
  if (w) *w *= xscale;
  if (h) *h *= yscale;
}

// Codes of 256 and above draw cell 0.
static void SCR_DrawSheetCell(float x, float y, float w, float h, int ch) {
  if (ch >= 256 || ch < 0) ch = 0;
  const float s = (ch & 15) * SHEET_CELL, t = (ch >> 4) * SHEET_CELL;
  re.DrawStretchPic(x, y, w, h, s, t, s + SHEET_CELL, t + SHEET_CELL, cls.charSetShader);
}

void SCR_DrawChar(int x, int y, float size, int ch) {
  if (ch == ' ' || y < -size) return;
  float ax = (float)x, ay = (float)y, aw = size, ah = size;
  SCR_AdjustFrom640(&ax, &ay, &aw, &ah);
  SCR_DrawSheetCell(ax, ay, aw, ah, ch);
}

// The character at s and its length in bytes; ASCII needs no decoding.
static inline int SCR_TextChar(const char *s, int *length) {
  if ((unsigned char)*s < 0x80) {
    *length = 1;
    return (unsigned char)*s;
  }
  *length = Zu_UTF8SequenceLength(s);
  return Zu_UTF8DecodeChar(s);
}

// Walks the text in the colour given, calling draw for each character shown.
// Colour codes set the colour (with the given colour's alpha) unless forced, and
// are skipped unless noEscape; a doubled caret shows one caret, or with noEscape
// both, the second starting no code.
template <typename Draw>
static void SCR_DrawColoredText(const char *text, const float *color, bool forceColor, bool noEscape, Draw draw) {
  vec4_t current;
  memcpy(current, color, sizeof(current));
  re.SetColor(current);
  for (const char *s = text; *s;) {
    if (Zu_IsColorCode(s)) {
      if (!forceColor) {
        const float *c = s[1] == '*' ? color : colorTable[ColorIndex(s[1])];
        VectorCopy(c, current);
        current[3] = color[3];
        re.SetColor(current);
      }
      if (!noEscape) {
        s += 2;
        continue;
      }
      draw((unsigned char)*s++);  // the caret; its code's character next
      continue;
    }
    if (s[0] == COLOR_ESCAPE && s[1] == COLOR_ESCAPE) {
      if (noEscape) draw(COLOR_ESCAPE);
      s++;
    }
    int length;
    draw(SCR_TextChar(s, &length));
    s += length;
  }
}

// One pass of virtual-screen text: the scale is worked out once for the string.
static void SCR_DrawSheetText(int x, int y, float size, const char *text, const float *color, bool forceColor,
                              bool noEscape) {
  const float xscale = cls.glconfig.vidWidth / (float)SCR_VIRTUAL_WIDTH;
  const float yscale = cls.glconfig.vidHeight / (float)SCR_VIRTUAL_HEIGHT;
  const float ay = y * yscale, aw = size * xscale, ah = size * yscale;
  const bool above = y < -size;  // the whole line is off the top
  SCR_DrawColoredText(text, color, forceColor, noEscape, [&](int ch) {
    if (ch != ' ' && !above) SCR_DrawSheetCell(x * xscale, ay, aw, ah, ch);
    x = (int)(x + size);
  });
}

void SCR_DrawStringExt(int x, int y, float size, const char *text, const float *color, bool forceColor,
                       bool noEscape) {
  // The shadow shows the same characters, in black, 2 pixels down and right.
  const vec4_t shadow = {0, 0, 0, color[3]};
  SCR_DrawSheetText(x + 2, y + 2, size, text, shadow, true, noEscape);
  SCR_DrawSheetText(x, y, size, text, color, forceColor, noEscape);
  re.SetColor(nullptr);
}

void SCR_DrawBigString(int x, int y, const char *text, float alpha, bool noEscape) {
  const vec4_t color = {1, 1, 1, alpha};
  SCR_DrawStringExt(x, y, SCR_BIGCHAR_SIZE, text, color, false, noEscape);
}

// ---------------------------------------------------------------------------
// Text in real pixels (the console)

void SCR_FillRect(float x, float y, float w, float h, const float *color) {
  re.SetColor(color);
  re.DrawStretchPic(x, y, w, h, 0, 0, 0, 0, cls.whiteShader);
  re.SetColor(nullptr);
}

void SCR_DrawSmallChar(int x, int y, int ch) {
  if (ch == ' ' || y < -SCR_SMALLCHAR_HEIGHT) {
    return;
  }
  if (ch >= 256 || ch < 0) {
    ch = 0;
  }
  const float s = (ch & 15) * SHEET_CELL, t = (ch >> 4) * SHEET_CELL;
  re.DrawStretchPic((float)x, (float)(y - 12), SCR_SMALLCHAR_WIDTH, SCR_SMALLCHAR_HEIGHT, s, t, s + SHEET_CELL,
                    t + SHEET_CELL, cls.charSetShader);
}

// The console font needs the renderer's glyphs and metrics; without them the
// console uses the sheet.
static bool SCR_UseConsoleFont(void) {
  return !cls.useLegacyConsoleFont && re.GlyphFromChar && cls.consoleFont.metrics;
}

// Glyphs come from a ring, so a pointer stays valid for the next seven fetches and
// drawing allocates nothing.
static const glyphInfo_t *SCR_ConsoleGlyph(int ch) {
  static glyphInfo_t ring[SCR_GLYPH_RING];
  static int next;
  glyphInfo_t *glyph = &ring[next];
  next = (next + 1) % SCR_GLYPH_RING;
  re.GlyphFromChar(&cls.consoleFont, ch, glyph);
  return glyph;
}

static int32_t SCR_FontMetric(int offset) {
  int32_t v;
  memcpy(&v, cls.consoleFont.metrics + offset, sizeof(v));
  return v;
}

static float SCR_Kerning(void) { return cl_consoleFontKerning ? cl_consoleFontKerning->value : 0.0f; }

float SCR_ConsoleCharWidth(int ch) {
  if (!SCR_UseConsoleFont()) {
    return SCR_SMALLCHAR_WIDTH;
  }
  return SCR_ConsoleGlyph(ch)->xSkip + SCR_Kerning();
}

float SCR_ConsoleLineHeight(void) {
  if (!SCR_UseConsoleFont()) {
    return SCR_SMALLCHAR_HEIGHT;
  }
  const float size = cl_consoleFontSize ? cl_consoleFontSize->value : 16.0f;
  return size * 0.3f + SCR_FontMetric(FONT_METRIC_LINE_OFFSET);
}

float SCR_ConsoleDescent(void) {
  if (!SCR_UseConsoleFont()) {
    return 0;
  }
  const int32_t v = SCR_FontMetric(FONT_METRIC_DESCENDER_OFFSET);  // 1/64 pixel, negative below
  const int32_t d = -v >> 6;
  return d > 0 ? (float)d : 0.0f;
}

float SCR_DrawConsoleGlyph(float x, float y, int ch) {
  if (!SCR_UseConsoleFont()) {
    SCR_DrawSmallChar((int)x, (int)y, ch);
    return SCR_SMALLCHAR_WIDTH;
  }
  const glyphInfo_t *g = SCR_ConsoleGlyph(ch);
  const float advance = g->xSkip + SCR_Kerning();
  if (ch != ' ') {
    re.DrawStretchPic(x + (advance - g->xSkip) * 0.5f, y - g->top, (float)g->imageWidth, (float)g->imageHeight, g->s,
                      g->t, g->s2, g->t2, g->glyph);
  }
  return advance;
}

void SCR_DrawConsoleChar(float x, float y, int ch) { SCR_DrawConsoleGlyph(x, y, ch); }

float SCR_ConsoleStringWidth(const char *text, int count) {
  float width = 0;
  for (int i = 0; i < count && *text; i++) {
    width += SCR_ConsoleCharWidth(Zu_UTF8DecodeChar(text));
    text += Zu_UTF8SequenceLength(text);
  }
  return width;
}

void SCR_DrawConsoleString(int x, int y, const char *text, const float *color, bool forceColor, bool noEscape) {
  float fx = (float)x;
  SCR_DrawColoredText(text, color, forceColor, noEscape, [&](int ch) { fx += SCR_DrawConsoleGlyph(fx, (float)y, ch); });
  re.SetColor(nullptr);
}
