// What the fuzz targets share: a print sink that drops everything, and a quiet
// engine start with a hunk of a given size.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"

static inline void Fuzz_DiscardPrints(char *buffer) { buffer[0] = '\0'; }

// A dedicated-mode hunk of `megs` megabytes; its start-up prints are dropped.
static inline void Fuzz_StartHunk(const char *megs) {
  static char printBuffer[1024];
  Cvar_Get("dedicated", "1", 0);
  Cvar_Get("com_hunkMegs", megs, 0);
  Cvar_Get("developer", "0", 0);
  Com_BeginRedirect(printBuffer, sizeof(printBuffer), Fuzz_DiscardPrints);
  Com_InitHunkMemory();
  Com_EndRedirect();
}

#endif
