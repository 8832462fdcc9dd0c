// The screen's text primitives for the console, on the character sheet or in the
// console font.
#include "client/cl_scrn.h"

#include <cstring>

#include "client/cl_local.h"
#include "common/cvar.h"
#include "zu_string.h"

#define SHEET_CELL 0.0625f  // one of the sheet's 16 cells along each side

void SCR_AdjustFrom640(float *x, float *y, float *w, float *h) {
  const float xscale = cls.glconfig.vidWidth / (float)SCR_VIRTUAL_WIDTH;
  const float yscale = cls.glconfig.vidHeight / (float)SCR_VIRTUAL_HEIGHT;
  if (x) *x *= xscale;
  if (y) *y *= yscale;
  if (w) *w *= xscale;
  if (h) *h *= yscale;
}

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
  vec4_t current = {color[0], color[1], color[2], color[3]};
  re.SetColor(current);
  float fx = (float)x;
  while (*text) {
    if (Zu_IsColorCode(text)) {
      if (!forceColor) {
        const float *c = text[1] == '*' ? color : colorTable[ColorIndex(text[1])];
        current[0] = c[0];
        current[1] = c[1];
        current[2] = c[2];
        current[3] = color[3];
        re.SetColor(current);
      }
      if (!noEscape) {
        text += 2;
        continue;
      }
      // Drawn as they stand: the caret now, the code's character next.
      fx += SCR_DrawConsoleGlyph(fx, (float)y, (unsigned char)*text++);
      continue;
    }
    if (text[0] == COLOR_ESCAPE && text[1] == COLOR_ESCAPE) {
      // A doubled caret shows one; drawn as it stands, the second starts nothing.
      fx += SCR_DrawConsoleGlyph(fx, (float)y, COLOR_ESCAPE);
      if (noEscape) {
        fx += SCR_DrawConsoleGlyph(fx, (float)y, COLOR_ESCAPE);
      }
      text += 2;
      continue;
    }
    fx += SCR_DrawConsoleGlyph(fx, (float)y, Zu_UTF8DecodeChar(text));
    text += Zu_UTF8SequenceLength(text);
  }
  re.SetColor(nullptr);
}
