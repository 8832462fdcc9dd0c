// Voice test helpers: frames libspeex encodes from a tone, in the layout of a voice
// payload (a length byte, then the frame), and sox's measure of a sound.
#ifndef TESTS_ENGINE_CLIENT_CL_VOIP_FIXTURE_H
#define TESTS_ENGINE_CLIENT_CL_VOIP_FIXTURE_H

#include <string>

// Narrowband Speex: 160 samples a frame at 8000 Hz.
#define VOIP_TEST_FRAME 160
#define VOIP_TEST_RATE 8000

// `frames` frames of a sine of hz at amplitude (0: silence), the tone's phase going
// on from frame `first` of the same tone.
std::string EncodeToneFrames(int frames, double hz, double amplitude = 8000, int first = 0);

// What "sox FILE -n EFFECTS stat" says of a sound file (any format sox reads, or
// raw when the arguments before the file say so).
struct SoxStat {
  int roughHz = -1;
  double maxAmplitude = -1;  // 0..1
};
SoxStat SoxMeasure(const std::string &inputArgs, const std::string &effects);

#endif
