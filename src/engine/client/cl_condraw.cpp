// The console's layout, its opening, closing and scrolling animation, and its
// drawing: background and frame, version lines, the input line with its clock,
// the text with colours and faded edges, and the scroll markers and bar.
#include <cmath>
#include <cstring>

#include "client/cl_console.h"
#include "client/cl_field.h"
#include "client/cl_local.h"
#include "client/cl_scrn.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/util.h"
#include "zu_string.h"

// The clock in the input line is read through this pointer. It is not static, so other code can
// put in a function of the same form, for instance one that gives a fixed time.
int (*con_realTime)(qtime_t *qtime) = Com_RealTime;

// The layout divides by the line height, which a font may report as nothing.
static float Con_LineHeight(void) {
  const float h = SCR_ConsoleLineHeight();
  return h >= 1 ? h : 1;
}

static float Con_Max(float a, float b) { return a > b ? a : b; }
static float Con_Min(float a, float b) { return a < b ? a : b; }

// A float from a cvar kept finite, so no layout value becomes NaN.
static float Con_Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Works out margins, paddings, height and line count for a given degree of opening, from 0 to 1,
// and stores them in con for the drawing functions. It does not repair the cvars; Con_LayoutFor
// does that and calls this again when needed.
static void Con_ComputeLayout(float fraction) {
  const float height = (float)cls.glconfig.vidHeight;
  const float border = Con_Max(Con_Finite(con_borderWidth->value), 0);
  const float margin = Con_Finite(con_margin->value);
  if (margin > 0) {
    con.horizontalMargin = con.verticalMargin = margin;
    con.frameBorder = border;
  } else {
    // Attached to the top, inset at the sides, with a line under it and no frame.
    con.horizontalMargin = -margin;
    con.verticalMargin = 0;
    con.frameBorder = 0;
  }
  // The margins are scaled to the real screen before the paddings below are derived from them. The
  // borders are not scaled and stay in pixels.
  SCR_AdjustFrom640(&con.horizontalMargin, &con.verticalMargin, nullptr, nullptr);
  con.bottomBorder = border;

  con.topPadding = floorf(con.verticalMargin * 0.3f);
  // At least 3 pixels stay below the text even when the console is attached to the top, where the
  // vertical margin and with it the top padding are 0.
  con.bottomPadding = Con_Max(con.topPadding, 3);
  const float padding = Con_Finite(con_horizontalPadding->value);
  if (padding) {
    con.horizontalPadding = padding;
    SCR_AdjustFrom640(&con.horizontalPadding, nullptr, nullptr, nullptr);
  } else {
    con.horizontalPadding = floorf(con.horizontalMargin * 0.3f);
  }

  const int type = con_animationType->integer;
  // con_animationType holds two bits: 2 fades the console in and 1 slides it down. With 3 it does
  // both, and without bit 2 the alpha stays at 1.
  con.alpha = (type & 2) ? fraction : 1;

  // Whole lines between the paddings and the descender, three at least.
  const float lineHeight = Con_LineHeight(), descent = SCR_ConsoleDescent();
  const float paddings = con.topPadding + con.bottomPadding;
  const float available = height - 2 * con.verticalMargin - con.frameBorder - con.bottomBorder;
  // With 1079 pixels available and con_height 50, h is 539. Paddings of 3, a descent of 4 and
  // lines of 16 leave room for 33.25 lines, so 33 are kept and h becomes 3 + 4 + 528 = 535.
  float h = truncf(available * Con_Finite(con_height->value) * 0.01f);
  float lines = floorf((h - paddings - descent) / lineHeight);
  // Written as a negation so that a NaN, which fails every comparison, also ends up as three
  // lines.
  if (!(lines >= 3)) {
    lines = 3;
  }
  h = paddings + descent + lines * lineHeight;
  if (type & 1) {
    h = truncf(h * fraction);
  }
  con.height = Con_Min(h, height);
  // Two rows are taken off: one for the input line and one above it for the scroll markers. Early
  // in the slide the result can be negative, which becomes 0 below.
  const float visible = floorf((con.height - paddings) / lineHeight) - 2;
  con.visibleLines = visible > 0 ? (int)Con_Min(visible, CON_TEXT_SIZE) : 0;
}

// Unusable cvars go back to their defaults before the layout is made again.
static void Con_LayoutFor(float fraction) {
  const float percent = con_height->value;
  // The negated range also catches NaN.
  if (!(percent >= 1 && percent <= 100)) {
    Cvar_Reset("con_height");
  }
  if (!(con_animationSpeed->value > 0)) {
    Cvar_Reset("con_animationSpeed");
  }
  Con_ComputeLayout(fraction);
  bool again = false;
  // Few visible lines are a fault of the settings only when the console is fully open. Partway
  // through the slide they are normal and must not reset the user's cvars.
  if (con_margin->value > con_height->value || (con.visibleLines < 1 && fraction >= 1)) {
    Cvar_Reset("con_height");
    Cvar_Reset("con_margin");
    again = true;
  }
  const float room = cls.glconfig.vidWidth - 2 * con.horizontalMargin - 2 * con.horizontalPadding;
  if (2 * con_horizontalPadding->value >= room) {
    Cvar_Reset("con_horizontalPadding");
    Cvar_Reset("con_borderWidth");
    Cvar_Reset("con_margin");
    again = true;
  }
  if (again) {
    // The first pass used the values that were just reset, so the layout is made once more before
    // the resize check reads it.
    Con_ComputeLayout(fraction);
  }
  Con_CheckResize();
}

void Con_CheckLayout(void) { Con_LayoutFor(con.openFraction); }

// Advances the opening and the scrolling by one frame. Both move toward a target by a step that
// grows with the frame time, so the speed does not depend on the frame rate: at speed 3 a 16 ms
// frame adds 0.048, and opening takes about a third of a second. Type 0 jumps to the target at
// once.
void Con_RunConsole(void) {
  const float speed = con_animationSpeed->value;
  const float step = speed * cls.realFrametime * 0.001f;
  const bool instant = con_animationType->integer == 0;
  con.openTarget = (cls.keyCatchers & KEYCATCH_CONSOLE) ? 1 : 0;
  if (con.openFraction > con.openTarget) {
    con.openFraction -= step;
    if (con.openFraction <= 0 || instant) {
      con.openFraction = 0;
      // Remembers where the output stood when the console finished closing, for the marker
      // Con_DrawText puts there. The shown position jumps to its target too, so the next opening
      // does not begin with leftover scrolling.
      con.closedAt = con.current;
      con.animatedDisplay = (float)con.display;
      return;
    }
  } else if (con.openFraction < con.openTarget) {
    con.openFraction += step;
    if (con.openFraction > 1 || instant) {
      con.openFraction = 1;
    }
  }
  if (con.openFraction <= 0) {
    con.animatedDisplay = (float)con.display;
    return;
  }
  // Scrolling speeds up with the distance left, so long jumps take no longer.
  const float target = (float)con.display;
  const float distance = fabsf(con.animatedDisplay - target);
  // The floor of 0.5 keeps the last part of a scroll from slowing down without end. At speed 3 and
  // 16 ms, a distance of 10 lines moves 2.4 lines and anything under half a line moves 0.12.
  const float move = speed * cls.realFrametime * 0.005f * Con_Max(0.5f, distance);
  if (con.animatedDisplay < target) {
    con.animatedDisplay += move;
    if (con.animatedDisplay >= target || instant) {
      con.animatedDisplay = target;
    }
  } else if (con.animatedDisplay > target) {
    con.animatedDisplay -= move;
    if (con.animatedDisplay <= target || instant) {
      con.animatedDisplay = target;
    }
  }
}

// ---------------------------------------------------------------------------
// Drawing

static void Con_Fill(float x, float y, float w, float h, const float *color) {
  // Borders may have zero width and the layout can leave no room, so empty or negative rectangles
  // are dropped here for all callers.
  if (w > 0 && h > 0) {
    SCR_FillRect(x, y, w, h, color);
  }
}

static float Con_TextInset(void) { return con.horizontalPadding + con.horizontalMargin; }

static float Con_ScreenWidth(void) { return (float)cls.glconfig.vidWidth; }

static void Con_DrawBackground(void) {
  const float x = con.horizontalMargin, y = con.verticalMargin;
  const float w = Con_ScreenWidth() - 2 * con.horizontalMargin, h = con.height;
  const vec4_t background = {con_colorRed->value, con_colorGreen->value, con_colorBlue->value,
                             con.alpha * con_colorAlpha->value};
  Con_Fill(x, y, w, h, background);
  const vec4_t border = {con_borderColorRed->value, con_borderColorGreen->value, con_borderColorBlue->value,
                         con.alpha * con_borderColorAlpha->value};
  // With margin 0 a single line under the console is enough. A negative margin goes on to the
  // frame code, where frameBorder is 0, so the sides and top vanish in Con_Fill and the line at
  // the bottom remains.
  if (con_margin->integer == 0) {
    Con_Fill(0, h, w, con.bottomBorder, border);
    return;
  }
  const float bw = con.frameBorder;
  Con_Fill(x - bw, y - bw, w + bw, bw, border);
  Con_Fill(x - bw, y, bw, h + con.bottomBorder, border);
  Con_Fill(x + w, y - bw, bw, bw + h, border);
  Con_Fill(x, y + h, w + bw, con.bottomBorder, border);
}

// Line n of the top right corner, right-aligned at the text inset.
static void Con_DrawRightText(int line, const char *text, float alpha) {
  char shown[MAX_STRING_CHARS];
  // The width is measured on a copy without colour codes, because they take up no room on screen.
  // The original text is what gets drawn, with its colours.
  Zu_strncpyz(shown, text, sizeof(shown));
  Zu_StripColorCodes(shown);
  const float width = SCR_ConsoleStringWidth(shown, Zu_UTF8CharCount(shown));
  const float y = con.topPadding + con.frameBorder + con.verticalMargin + Con_LineHeight() * (line + 1);
  const vec4_t color = {1, 1, 1, alpha};
  SCR_DrawConsoleString((int)(Con_ScreenWidth() - Con_TextInset() - width), (int)y, text, color, false, false);
}

// The alpha of a line at y: lines fade in over one line height at each edge.
static float Con_LineFade(float y, float top, float bottom, float alpha) {
  const float h = Con_LineHeight();
  if (y >= top && y < top + h) {
    return alpha * (y - top) / h;
  }
  if (y > bottom && y <= bottom + h) {
    return alpha * (bottom + h - y) / h;
  }
  return alpha;
}

static void Con_DrawInputLine(float top, float bottom) {
  qtime_t now;
  con_realTime(&now);
  // The separator is a colon on odd seconds and a space on even ones, which makes the clock blink.
  // Both are one character.
  const char *prompt = va("^0[^3%02d%c%02d^0]^7 %s", now.tm_hour, (now.tm_sec & 1) ? ':' : ' ', now.tm_min,
                          con_prompt->string);
  const float x = Con_TextInset();
  const vec4_t color = {1, 1, 1, Con_LineFade(bottom, top, bottom, con.alpha)};
  SCR_DrawConsoleString((int)x, (int)bottom, prompt, color, false, false);
  char shown[MAX_STRING_CHARS];
  Zu_strncpyz(shown, prompt, sizeof(shown));
  Zu_StripColorCodes(shown);
  const float width = SCR_ConsoleStringWidth(shown, Zu_UTF8CharCount(shown));
  Field_DrawConsoleInput(&g_consoleField, (int)(x + width), (int)bottom, true, true, con.alpha);
}

// A row of carets above the input line says the view is scrolled back.
static void Con_DrawScrollbackMarker(float y) {
  const vec4_t color = {1, 1, 1, con.alpha * 0.66f};
  re.SetColor(color);
  const float advance = SCR_ConsoleCharWidth('^');
  // Each caret sits in the middle of a group of four columns, with one and a half columns free on
  // either side: at 1.5, 5.5, 9.5 and so on.
  for (int column = 0; column < con.linewidth; column += 4) {
    SCR_DrawConsoleChar((column + 1.5f) * advance + Con_TextInset(), y, '^');
  }
  re.SetColor(nullptr);
}

// A line between what was read before the console closed and what came after.
static void Con_DrawClosedAtMarker(float y) {
  const vec4_t color = {0.8f, 0, 0, con.alpha * 0.5f};
  Con_Fill(Con_TextInset(), y + SCR_ConsoleDescent(), Con_ScreenWidth() - 2 * Con_TextInset(), 1, color);
}

static void Con_DrawLine(int line, float y, float alpha) {
  const uint32_t *row = &con.text[(line % con.totallines) * con.linewidth];
  const float gy = floorf(y + 0.5f);
  float x = Con_TextInset();
  // No cell has colour -1, so the first character sets the colour. After that it is set again only
  // when it changes.
  int color = -1;
  vec4_t rgba;
  rgba[3] = alpha;
  for (int i = 0; i < con.linewidth; i++) {
    const int ch = CON_CELL_CHAR(row[i]);
    if (!ch) {
      break;
    }
    if (CON_CELL_COLOR(row[i]) != color) {
      color = CON_CELL_COLOR(row[i]);
      rgba[0] = colorTable[color][0];
      rgba[1] = colorTable[color][1];
      rgba[2] = colorTable[color][2];
      re.SetColor(rgba);
    }
    x += SCR_DrawConsoleGlyph(x, gy, ch);
  }
  re.SetColor(nullptr);
}

static bool Con_InRing(int line) { return line >= 0 && line <= con.current && con.current - line < con.totallines; }

static void Con_DrawText(float top, float bottom) {
  const float lineHeight = Con_LineHeight();
  if (floorf(con.animatedDisplay) < con.current - 1) {
    Con_DrawScrollbackMarker(bottom - lineHeight);
  }
  // The newest line shown is the animated display's, one earlier while the
  // current line is still empty; a fraction moves every line by that much.
  const float shownLine = con.animatedDisplay - (con.x == 0 ? 1 : 0);
  const float lowest = bottom - 2 * lineHeight;
  int line = (int)ceilf(shownLine);
  if (line > con.current) {
    line = con.current;
  }
  for (;; line--) {
    const float y = lowest - (shownLine - line) * lineHeight;
    // Going upward, drawing ends at the top edge, before the first line, or where the ring has
    // already reused the row.
    if (y < top || line < 0 || con.current - line >= con.totallines) {
      break;
    }
    // Nothing is marked until the current line has moved on since closing, and a position that has
    // left the ring is ignored.
    if (line + 1 == con.closedAt && con.closedAt != con.current && Con_InRing(con.closedAt)) {
      Con_DrawClosedAtMarker(y);
    }
    Con_DrawLine(line, y, Con_LineFade(y, top, bottom, con.alpha));
  }
}

typedef struct {
  float size, handleSize, position;
} scrollbar_t;

// Draws the track and handle and returns their sizes for the debug text. The width comes from the
// frame border, so a console without a frame shows no bar.
static scrollbar_t Con_DrawScrollbar(float top, float bottom) {
  const float textHeight = bottom - top;
  const float x = Con_ScreenWidth() - 2 * con.frameBorder - con.horizontalPadding - con.horizontalMargin;
  const float width = 2 * con.frameBorder;
  const float y = top + textHeight * 0.1f, track = textHeight * 0.8f;
  const vec4_t trackColor = {0.2f, 0.2f, 0.2f, con.alpha * 0.75f};
  Con_Fill(x, y, width, track, trackColor);

  const int used = con.usedLines, visible = con.visibleLines;
  const float handle = used > 0 ? track * Con_Min(1, (float)visible / used) : 0;
  float offset = 0;
  // With a track of 400, 200 lines used and 50 visible, the handle is 100 high and moves 300 / 150
  // = 2 pixels a line. When everything fits there is no travel, and this test also avoids dividing
  // by zero.
  if (used > visible) {
    offset = (track - handle) / (used - visible) * (con.animatedDisplay - Con_OldestPageLine());
  }
  vec4_t handleColor = {0.5f, 0.5f, 0.5f, con.alpha};
  if (offset < 0) {
    // Past the top: the handle stays there and reddens with the overshoot.
    handleColor[0] = -0.5f * offset;
    offset = 0;
  }
  Con_Fill(x, y + offset, width, handle, handleColor);
  return scrollbar_t{track, handle, offset};
}

static void Con_DrawDebug(const scrollbar_t &bar, float alpha) {
  const int lineHeight = (int)Con_LineHeight();
  Con_DrawRightText(3, va("Buffer (lines): ScrollbackLength %d/%d  CurrentIndex %d", con.usedLines, con.totallines,
                          con.current), alpha);
  Con_DrawRightText(4, va("Display (lines): From %d to %d (%d a %i px)", con.display - con.visibleLines + 1,
                          con.display, con.visibleLines, lineHeight), alpha);
  // The floats are cast because %d expects an int in a variable argument list.
  Con_DrawRightText(6, va("Scrollbar (px): Size %d HandleSize %d Position %d", (int)bar.size, (int)bar.handleSize,
                          (int)bar.position), alpha);
  Con_DrawRightText(8, va("Animation: target %d current fraction %f alpha %f", con.openTarget, con.openFraction,
                          con.alpha), alpha);
}

static void Con_DrawSolidConsole(float fraction) {
  Con_DrawBackground();
  // Left, top, right and bottom of the inside of the frame. It is set after the background is
  // drawn, as the frame lies outside it, and must be cleared at the end so that later drawing is
  // not cut off.
  const float clip[4] = {con.frameBorder + con.horizontalMargin, con.verticalMargin + con.frameBorder,
                         Con_ScreenWidth() - con.frameBorder - con.horizontalMargin,
                         con.verticalMargin + con.frameBorder + con.height};
  re.SetClipRegion(clip);
  // Follows the opening itself and not con.alpha, so the version lines fade in even when the
  // console only slides.
  const float versionAlpha = fraction * 0.66f;
  Con_DrawRightText(0, Z_VERSION, versionAlpha);
  Con_DrawRightText(1, ENGINE_NAME " " ENGINE_VERSION, versionAlpha);

  const float descent = SCR_ConsoleDescent();
  const float top = con.topPadding + con.frameBorder + con.verticalMargin - descent - 1;
  const float bottom = con.verticalMargin + con.height - con.bottomPadding - con.frameBorder - descent - 1;
  // At the start of a slide the console can be too low for any text. Background and version lines
  // are drawn even then.
  if (top < bottom) {
    Con_DrawInputLine(top, bottom);
    Con_DrawText(top, bottom);
    const scrollbar_t bar = Con_DrawScrollbar(top, bottom);
    if (con_debug->integer) {
      Con_DrawDebug(bar, versionAlpha);
    }
  }
  re.SetClipRegion(nullptr);
}

void Con_DrawConsole(void) {
  float fraction = con.openFraction;
  if (!con.openTarget && fraction <= 0) {
    // Closed, unless the console is all there is to see.
    if (cls.state != CONN_DISCONNECTED || (cls.keyCatchers & (KEYCATCH_UI | KEYCATCH_CGAME))) {
      return;
    }
    // Shown fully open while disconnected with no ui or cgame taking keys. The layout must get
    // this local value, since con.openFraction is still 0.
    fraction = 1;
  }
  Con_LayoutFor(fraction);
  Con_DrawSolidConsole(fraction);
}
