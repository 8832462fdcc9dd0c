// Plays arbitrary bytes as an Ogg video through the cinematic handles. A crash, a
// sanitizer report, a fatal error or a reader left open is a fault.
#include "cin_fuzz.h"

static int OneInput(const uint8_t *data, size_t size) {
  static bool ready;
  if (!ready) {
    CinFuzz_Setup("cin_ogm_fuzz");
    ready = true;
  }
  CinFuzz_Write("video/fz.ogm", data, size);
  CinFuzz_Run([] { CinFuzz_Play("fz.ogm", 0, 16); });
  if (OGM_IsOpen()) abort();
  return 0;
}

FUZZ_TARGET(OneInput)
