// The Ogg Vorbis codec on arbitrary files, seeded with small oggenc files: the
// callbacks over the file system, the stream checks, forged sizes.
#include "snd_fuzz.h"

static int OneInput(const uint8_t *data, size_t size) { return SndFuzz_OneInput("snd_ogg_fuzz", ".ogg", data, size); }

FUZZ_TARGET(OneInput)
