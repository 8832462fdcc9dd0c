// OpenAL sound test fixtures: the engine's sound started on OpenAL Soft, configured
// for each test through ALSOFT_CONF: its null driver (sources still advance in real
// time, and their state is read back through the engine's own entry points) or its
// wave writer (stereo 16-bit at 22050 Hz, complete once sound shuts down), and the
// loudness of what the writer wrote measured with sox.
#ifndef TESTS_ENGINE_CLIENT_SND_OPENAL_FIXTURE_H
#define TESTS_ENGINE_CLIENT_SND_OPENAL_FIXTURE_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/snd_openal_local.h"
#include "engine/client/snd_fixture.h"

#define AL_TEST_RATE 22050

class OpenALTest : public SoundTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts sound with OpenAL Soft on "null" or "wave", the cvars set first; what
  // start-up printed. The listener stands at the origin facing +x, up +z (so +y is
  // to the left).
  std::string StartAL(const std::string &driver = "null",
                      const std::vector<std::pair<std::string, std::string>> &cvars = {});
  // Shuts sound down; what it printed.
  std::string StopAL();
  // Updates every 5 ms of wall time until done() or the limit; false then.
  bool UpdateUntil(const std::function<bool()> &done, int limitMsec = 20000);
  void UpdateFor(int msec);
  // Clear, the loop calls, update: one client frame of the cgame's loops.
  void LoopFrame(const std::function<void()> &addLoops);

  sfxHandle_t Register(const std::string &name);
  // The source playing the sound for the entity (-1 for any), or -1.
  int SourceOf(sfxHandle_t sfx, int entity = -1);
  ALint State(int src);
  float SecOffset(int src);
  ALint SourceInt(int src, ALenum param);
  float SourceFloat(int src, ALenum param);

  std::string wavPath;
};

// ---------------------------------------------------------------------------
// What the wave writer wrote

// A stretch of sound between silences, in stereo frames.
struct Burst {
  int from, count;
};
// Stretches where either channel passes the threshold, split by at least 50 ms of
// silence.
std::vector<Burst> FindBursts(const std::vector<int16_t> &stereo, int threshold = 40);
// sox's RMS amplitude of one channel (1 left, 2 right) over the middle half of a
// stretch of the WAV file, and its level in dB.
double SoxRms(const std::string &wav, int channel, int from, int count);
double Decibels(double ratio);

#endif
