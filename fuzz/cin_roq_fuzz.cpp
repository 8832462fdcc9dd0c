// Plays arbitrary bytes as a RoQ video through the cinematic handles, twice: once
// plainly and once looping as a video texture. A crash, a sanitizer report, a
// fatal error or a slot left taken is a fault.
#include "cin_fuzz.h"

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready;
  if (!ready) {
    CinFuzz_Setup("cin_roq_fuzz");
    ready = true;
  }
  CinFuzz_Write("video/fz.roq", data, size);
  for (int flags : {0, CIN_LOOP | CIN_SHADER}) {
    CinFuzz_Run([flags] { CinFuzz_Play("fz.roq", flags, 16); });
  }
  for (const cinHandle_t &h : cinHandles)
    if (h.fileName[0]) abort();
  return 0;
}

FUZZ_TARGET(OneInput)
