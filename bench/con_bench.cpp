// The console's two hot paths, over a renderer export table that only counts:
//   Con_DrawConsole of a full-height console at 1920x1080, every line full of
//   coloured text (a colour change every 6 or every cell), frames per second;
//   CL_ConsolePrint of 100-character coloured lines with the console open, MB/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/cvar.h"

namespace {

long drawCalls, colorCalls;

void Count_SetColor(const float *) { colorCalls++; }
void Count_SetClipRegion(const float *) {}
void Count_DrawStretchPic(float, float, float, float, float, float, float, float, qhandle_t) { drawCalls++; }

void StartConsole(int width, int height) {
  static bool started;
  if (!started) {
    Cbuf_Init();
    Cvar_Init();
    Cmd_Init();
    cl_running = Cvar_Get("cl_running", "1", CVAR_ROM);
    cl_noprint = Cvar_Get("cl_noprint", "0", 0);
    Con_Init();
    started = true;
  }
  memset(&re, 0, sizeof(re));
  re.SetColor = Count_SetColor;
  re.SetClipRegion = Count_SetClipRegion;
  re.DrawStretchPic = Count_DrawStretchPic;
  cls.glconfig.vidWidth = width;
  cls.glconfig.vidHeight = height;
  cls.useLegacyConsoleFont = true;  // the character sheet: no glyph records to fetch
  cls.keyCatchers = KEYCATCH_CONSOLE;
  cls.state = CONN_ACTIVE;
  Cvar_Set("con_height", "100");
  Cvar_Set("con_animationType", "0");
  Con_RunConsole();
  Con_CheckLayout();
}

// Words of `run` characters, each in the next colour.
std::string ColouredText(int characters, int run) {
  std::string text;
  for (int i = 0; i < characters; i++) {
    if (i % run == 0) {
      text += '^';
      text += (char)('1' + (i / run) % 7);
    }
    text += (char)(i % run == run - 1 && run > 1 ? ' ' : 'a' + i % 26);
  }
  return text;
}

void BM_DrawConsole(benchmark::State &state) {
  StartConsole(1920, 1080);
  // A whole line: the wrap at its end starts the next one.
  const std::string line = ColouredText(con.linewidth, (int)state.range(0));
  for (int i = 0; i < con.totallines; i++) CL_ConsolePrint(line.c_str());
  con.animatedDisplay = (float)con.display;  // the view has caught up with the text
  drawCalls = colorCalls = 0;
  for (auto _ : state) {
    Con_DrawConsole();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["lines"] = con.visibleLines;
  state.counters["pics/frame"] = (double)drawCalls / (double)state.iterations();
  state.counters["colors/frame"] = (double)colorCalls / (double)state.iterations();
}
BENCHMARK(BM_DrawConsole)->Arg(6)->Arg(1);

void BM_ConsolePrint(benchmark::State &state) {
  StartConsole(1920, 1080);
  const std::string line = ColouredText(100, 6) + "\n";  // and a colour code every six
  for (auto _ : state) {
    CL_ConsolePrint(line.c_str());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)line.size());
  state.counters["bytes/line"] = (double)line.size();
}
BENCHMARK(BM_ConsolePrint);

}  // namespace

BENCHMARK_MAIN();
