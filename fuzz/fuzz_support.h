// What the fuzz targets share: a print sink that drops everything, a quiet engine
// start with a hunk of a given size, and the check that an input gives back all
// the zone and hunk memory it took.
//
// A target writes its input handler as an ordinary function and hands it to
// FUZZ_TARGET, which defines libFuzzer's entry point around it:
//
//   static int OneInput(const uint8_t *data, size_t size) { ...; return 0; }
//   FUZZ_TARGET(OneInput)
//
// The engine's allocators are invisible to the sanitizers' leak checker, so the
// entry compares the main zone's, the small zone's and both hunk ends' use before
// and after each input and aborts the run when they differ. State an input makes
// once and keeps (a cvar created on first use, a table built lazily, the text of
// the last error) is told apart from a leak by running that input once more: a
// leak takes memory again, such state does not. A target therefore releases what
// its input loaded before it returns (a map, a module, the hunk's level data)
// rather than at the start of the next input.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

// A patch coordinate the facet builder stays quick on: non-finite values become 0
// (the map loader refuses them) and values beyond limit wrap into it. A patch far
// out curves so strongly that it splits to the largest grid, thousands of facets
// that take a second to build under the sanitizers, and fuzzing slows to a crawl.
static inline float Fuzz_BoundedCoordinate(float f, float limit) {
  if (!std::isfinite(f)) return 0;
  return fabsf(f) > limit ? fmodf(f, limit) : f;
}

// ---------------------------------------------------------------------------
// Zone and hunk use

typedef struct {
  int mainZone, smallZone;          // bytes in blocks in use
  hunkUsed_t hunkLow, hunkHigh;     // only permanent and temp are compared
} fuzzMemoryUse_t;

static inline fuzzMemoryUse_t Fuzz_MemoryUse(void) {
  fuzzMemoryUse_t use;
  use.mainZone = Z_ZoneUsed(TAG_GENERAL);
  use.smallZone = Z_ZoneUsed(TAG_SMALL);
  Hunk_GetUse(&use.hunkLow, &use.hunkHigh);
  return use;
}

// Names every use that differs in report (when given); true when none does.
static inline bool Fuzz_SameMemoryUse(const fuzzMemoryUse_t &before, const fuzzMemoryUse_t &after, char *report,
                                      size_t size) {
  struct {
    const char *what;
    int before, after;
  } const uses[] = {
      {"main zone", before.mainZone, after.mainZone},
      {"small zone", before.smallZone, after.smallZone},
      {"hunk low permanent", before.hunkLow.permanent, after.hunkLow.permanent},
      {"hunk low temporary", before.hunkLow.temp, after.hunkLow.temp},
      {"hunk high permanent", before.hunkHigh.permanent, after.hunkHigh.permanent},
      {"hunk high temporary", before.hunkHigh.temp, after.hunkHigh.temp},
  };
  bool same = true;
  size_t used = 0;
  if (report && size) report[0] = '\0';
  for (const auto &u : uses) {
    if (u.before == u.after) continue;
    same = false;
    if (report && used < size) {
      int n = snprintf(report + used, size - used, "%s%s: %d bytes in use, %d before", used ? "; " : "", u.what,
                       u.after, u.before);
      if (n > 0) used += (size_t)n;
    }
  }
  return same;
}

typedef int (*fuzzInputHandler_t)(const uint8_t *data, size_t size);

// Runs one input through the handler, and once more when the first run changed
// the memory use. False, with the differences in report, when the second run
// changed it too.
static inline bool Fuzz_RunWithMemoryCheck(fuzzInputHandler_t handler, const uint8_t *data, size_t size,
                                           char *report, size_t reportSize) {
  fuzzMemoryUse_t before = Fuzz_MemoryUse();
  handler(data, size);
  fuzzMemoryUse_t after = Fuzz_MemoryUse();
  if (Fuzz_SameMemoryUse(before, after, nullptr, 0)) return true;
  before = after;
  handler(data, size);
  return Fuzz_SameMemoryUse(before, Fuzz_MemoryUse(), report, reportSize);
}

// libFuzzer's entry point, checking each input's memory use around the handler.
#define FUZZ_TARGET(handler)                                                        \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {         \
    static char report[512];                                                        \
    if (!Fuzz_RunWithMemoryCheck(handler, data, size, report, sizeof(report))) {    \
      fprintf(stderr, "ERROR: the input left engine memory in use: %s\n", report); \
      abort();                                                                      \
    }                                                                               \
    return 0;                                                                       \
  }

#endif
