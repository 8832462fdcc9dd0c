// Sound test fixtures: sounds made with sox and oggenc in a file-system sandbox, a
// hand-built WAV writer for damaged files, a fake clock, and the software backend
// started on SDL's disk driver, whose file is the callback's stream in sound-time
// order.
#ifndef TESTS_ENGINE_CLIENT_SND_FIXTURE_H
#define TESTS_ENGINE_CLIENT_SND_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "client/snd_local.h"
#include "support/fs_sandbox.h"

// Runs a shell command; true when it exits 0.
bool RunCommand(const std::string &command);

// A sox tone file: `synth` is what follows sox's synth effect (e.g. "0.5 sine 440"),
// written at the rate, bits and channels given, without dither.
void SoxTone(const std::string &path, int rate, int bits, int channels, const std::string &synth);
// An Ogg Vorbis file made by oggenc from a WAV.
void OggEncode(const std::string &wav, const std::string &ogg);

// The PCM of a plain WAV file (the bytes of its "data" chunk).
std::string WavData(const std::string &bytes);
std::vector<int16_t> WavSamples16(const std::string &path);

// RIFF files built chunk by chunk.
struct WavChunk {
  std::string id;
  std::string payload;
  int64_t length = -1;  // the length field; -1 writes the payload's size
  bool pad = true;      // a pad byte after an odd payload
};
std::string WavFile(const std::vector<WavChunk> &chunks);
// The 16 bytes of a PCM "fmt " chunk.
std::string WavFmt(int channels, int rate, int bits, int formatTag = 1);

// The sound code's clock, advanced only by the test.
extern int g_fakeNow;
int FakeClock(void);

// A sandbox with the hunk up, the fake clock in place and the sound state cleared:
// an empty table and a fresh sample pool of com_soundMegs (set before the pool is
// made at the first registration).
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file under the sandbox's "main" folder.
  std::string GamePath(const std::string &rel) { return box.Base("main/" + rel); }
  void Tone(const std::string &rel, int rate, int bits, int channels, const std::string &synth) {
    SoxTone(GamePath(rel), rate, bits, channels, synth);
  }

  // Starts sound on SDL's disk driver (or the dummy driver when diskFile is
  // empty), with the cvars set first; the listener at the origin, facing +x.
  void StartSound(const std::vector<std::pair<std::string, std::string>> &cvars = {},
                  const std::string &diskFile = "", int diskDelayMsec = 0);
  // Updates (the fake clock 100 ms on each time) until the sound time reaches the
  // frame, or a wall-clock limit passes; false then.
  bool RunUntil(int soundFrame);
  // Stops sound and returns the disk file's bytes.
  std::string StopSound();
  std::string diskPath;

  FsSandbox box;
};

// ---------------------------------------------------------------------------
// Reading the output

// The disk file as 16-bit samples, or 8-bit bytes widened to ints.
std::vector<int> Samples16(const std::string &bytes);
std::vector<int> Samples8(const std::string &bytes);
// One channel of interleaved samples.
std::vector<int> Channel(const std::vector<int> &interleaved, int channels, int channel);
// Where `expected` best lines up with `output`: the search starts around the first
// sample of `output` whose size passes `threshold`. -1 when none does.
int AlignByCorrelation(const std::vector<int> &output, const std::vector<int> &expected, int threshold = 64);
// The frequency of a tone by its zero crossings over samples [from, from + count).
double ZeroCrossingHz(const std::vector<int> &samples, int from, int count, int rate);
double Rms(const std::vector<int> &samples, int from, int count);

#endif
