// Prints any text to the client console at several line widths, then draws it:
// every byte sequence must wrap, colour and lay out inside the text ring.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "fuzz_support.h"

static void Fuzz_SetColor(const float *) {}
static void Fuzz_SetClipRegion(const float *) {}
static void Fuzz_DrawStretchPic(float, float, float, float, float, float, float, float, qhandle_t) {}

static void Fuzz_StartConsole(void) {
  static bool started;
  if (started) return;
  started = true;
  Cbuf_Init();
  Cvar_Init();
  Cmd_Init();
  cl_running = Cvar_Get("cl_running", "1", CVAR_ROM);
  cl_noprint = Cvar_Get("cl_noprint", "0", 0);
  Con_Init();
  Cvar_Set("con_margin", "0");  // the screen's width is the text's: one column at 8 pixels
  re.SetColor = Fuzz_SetColor;
  re.SetClipRegion = Fuzz_SetClipRegion;
  re.DrawStretchPic = Fuzz_DrawStretchPic;
  cls.useLegacyConsoleFont = true;
  cls.state = CONN_ACTIVE;
  cls.keyCatchers = KEYCATCH_CONSOLE;
  cls.glconfig.vidHeight = 480;
}

static int OneInput(const uint8_t *data, size_t size) {
  Fuzz_StartConsole();
  const std::string text(reinterpret_cast<const char *>(data), size);
  memset(&con, 0, sizeof(con));
  for (int width : {8, 80, 1920}) {
    cls.glconfig.vidWidth = width;
    Con_CheckResize();
    CL_ConsolePrint(text.c_str());  // up to the first NUL
    con.openFraction = 1;
    con.animatedDisplay = (float)con.display;
    Con_DrawConsole();
  }
  return 0;
}

FUZZ_TARGET(OneInput)
