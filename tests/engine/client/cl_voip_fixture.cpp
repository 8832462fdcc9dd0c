/*
 * Makes voice payloads with libspeex in process and measures sound files by running sox in a
 * shell; the two helpers share no state.
 */
#include "cl_voip_fixture.h"

#include <speex/speex.h>

#include <cmath>
#include <cstdio>

std::string EncodeToneFrames(int frames, double hz, double amplitude, int first) {
  void *encoder = speex_encoder_init(&speex_nb_mode);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::string out;
  for (int f = first; f < first + frames; f++) {
    short pcm[VOIP_TEST_FRAME];
    for (int i = 0; i < VOIP_TEST_FRAME; i++) {
      // The sample index counts from the start of the tone, so first = 4 begins at sample 640 and
      // joins the previous four frames without a jump in phase.
      pcm[i] = (short)(amplitude * sin(2 * M_PI * hz * (f * VOIP_TEST_FRAME + i) / VOIP_TEST_RATE));
    }
    // Without the reset, each write would also carry the frames before it.
    speex_bits_reset(&bits);
    speex_encode_int(encoder, pcm, &bits);
    char frame[256];
    int n = speex_bits_write(&bits, frame, sizeof(frame));
    out += (char)n;
    out.append(frame, (size_t)n);
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(encoder);
  return out;
}

SoxStat SoxMeasure(const std::string &inputArgs, const std::string &effects) {
  SoxStat stat;
  // sox prints its statistics on stderr, which popen does not read unless redirected.
  std::string command = "sox " + inputArgs + " -n " + effects + " stat 2>&1";
  FILE *p = popen(command.c_str(), "r");
  if (!p) return stat;
  char line[256];
  while (fgets(line, sizeof(line), p)) {
    // A line that does not match leaves the field alone, so -1 remains when sox fails or gives no
    // figure.
    sscanf(line, "Rough frequency: %d", &stat.roughHz);
    sscanf(line, "Maximum amplitude: %lf", &stat.maxAmplitude);
  }
  pclose(p);
  return stat;
}
