// The WAV reader on arbitrary files: chunk walking, forged lengths, every layout.
#include "snd_fuzz.h"

static int OneInput(const uint8_t *data, size_t size) { return SndFuzz_OneInput("snd_wav_fuzz", ".wav", data, size); }

FUZZ_TARGET(OneInput)
