// The screen's text primitives over a renderer export table that only counts: a
// console screen of 40 lines of 100 characters, with a colour code every eight
// characters and a two- or three-byte UTF-8 character every five, drawn with
//   SCR_DrawStringExt (the character sheet at 640 x 480, a shadow and a colour pass),
//   SCR_DrawConsoleString on the character sheet, and on the console font.
// Characters of text a second (each drawn character once, colour codes not
// counted), and the zone and hunk bytes in use before and after drawing, which
// must not change: text drawing allocates nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "common/memory.h"

namespace {

const int kColumns = 100, kLines = 40;
long drawCalls;

void Count_SetColor(const float *) {}
void Count_DrawStretchPic(float, float, float, float, float, float, float, float, qhandle_t) { drawCalls++; }
void Count_GlyphFromChar(fontInfo_t *, int ch, glyphInfo_t *glyph) {
  glyph->xSkip = 8;
  glyph->top = 12;
  glyph->imageWidth = 8;
  glyph->imageHeight = 16;
  glyph->s = (float)(ch & 255) / 256.0f;
  glyph->glyph = 3;
}

byte fontMetrics[FONT_METRIC_DESCENDER_OFFSET + 4];

void Start(bool consoleFont) {
  static bool started;
  if (!started) {
    Cbuf_Init();
    Cvar_Init();
    Cmd_Init();
    Cvar_Get("com_hunkMegs", "8", 0);
    Com_InitHunkMemory();
    cl_consoleFontSize = Cvar_Get("cl_consoleFontSize", "16", 0);
    cl_consoleFontKerning = Cvar_Get("cl_consoleFontKerning", "0", 0);
    started = true;
  }
  memset(&re, 0, sizeof(re));
  re.SetColor = Count_SetColor;
  re.DrawStretchPic = Count_DrawStretchPic;
  re.GlyphFromChar = Count_GlyphFromChar;
  cls.glconfig.vidWidth = kColumns * SCR_SMALLCHAR_WIDTH;
  cls.glconfig.vidHeight = kLines * SCR_SMALLCHAR_HEIGHT;
  cls.useLegacyConsoleFont = !consoleFont;
  cls.consoleFont.metrics = consoleFont ? fontMetrics : nullptr;
}

// One line of kColumns characters; the count of characters drawn goes to *shown.
std::string Line(int number, int *shown) {
  static const char *const wide[] = {"\xc3\xa9", "\xe2\x82\xac", "\xd0\x96"};  // é € Ж
  std::string text;
  for (int i = 0; i < kColumns; i++) {
    if (i % 8 == 0) {
      text += '^';
      text += (char)('0' + (number + i / 8) % 10);
    }
    if (i % 5 == 4) {
      text += wide[(number + i) % 3];
    } else {
      text += (char)(i % 11 == 10 ? ' ' : 'a' + (number + i) % 26);
    }
  }
  *shown += kColumns;
  return text;
}

struct Screen {
  std::vector<std::string> lines;
  int characters = 0;
  Screen() {
    for (int i = 0; i < kLines; i++) lines.push_back(Line(i, &characters));
  }
};

// The memory in use: both zones and both ends of the hunk.
long long MemoryInUse() {
  hunkUsed_t low, high;
  Hunk_GetUse(&low, &high);
  return (long long)Z_ZoneUsed(TAG_GENERAL) + Z_ZoneUsed(TAG_SMALL) + low.permanent + low.temp + high.permanent +
         high.temp;
}

template <typename Draw>
void Run(benchmark::State &state, bool consoleFont, Draw draw) {
  Start(consoleFont);
  static const Screen screen;
  drawCalls = 0;
  const long long before = MemoryInUse();
  for (auto _ : state) {
    for (int i = 0; i < kLines; i++) draw(i, screen.lines[i].c_str());
  }
  const long long after = MemoryInUse();
  state.SetItemsProcessed(state.iterations() * screen.characters);
  state.counters["memory before"] = (double)before;
  state.counters["memory after"] = (double)after;
  state.counters["pics/screen"] = (double)drawCalls / (double)state.iterations();
  if (after != before) state.SkipWithError("text drawing allocated memory");
}

const float kWhite[4] = {1, 1, 1, 1};

void BM_DrawStringExt(benchmark::State &state) {
  Run(state, false, [](int line, const char *text) {
    SCR_DrawStringExt(0, line * 12, 6, text, kWhite, false, false);
  });
}
BENCHMARK(BM_DrawStringExt);

void BM_DrawConsoleString(benchmark::State &state) {
  Run(state, state.range(0) != 0, [](int line, const char *text) {
    SCR_DrawConsoleString(0, (line + 1) * SCR_SMALLCHAR_HEIGHT, text, kWhite, false, false);
  });
  state.SetLabel(state.range(0) ? "console font" : "character sheet");
}
BENCHMARK(BM_DrawConsoleString)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
