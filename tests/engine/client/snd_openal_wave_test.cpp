// What the OpenAL backend plays, as OpenAL Soft's wave writer wrote it and sox
// measures it: distance rolloff and the fade beyond the maximum distance, panning,
// and the music's volume and files. Each sound plays to its end, a silence follows,
// and the file is read once sound has shut down.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "engine/client/snd_openal_fixture.h"
#include "support/print_capture.h"

namespace {

class OpenALWaveTest : public OpenALTest {
 protected:
  void SetUp() override {
    OpenALTest::SetUp();
    Tone("sound/tone.wav", AL_TEST_RATE, 16, 1, "0.4 sine 440 vol 0.5");
  }
  // Plays each start in turn, waiting for every source to be given back and for
  // 100 ms of silence after each; the stretches of sound the writer wrote.
  std::vector<Burst> PlayInTurn(const std::vector<std::function<void()>> &starts) {
    for (const auto &start : starts) {
      start();
      EXPECT_TRUE(UpdateUntil([] { return s_alActiveSrc == 0; }));
      UpdateFor(100);
    }
    StopAL();
    samples = WavSamples16(wavPath);
    return FindBursts(samples);
  }
  double Rms(const Burst &b, int channel) { return SoxRms(wavPath, channel, b.from, b.count); }
  void StartAt(float x, float y, sfxHandle_t sfx) {
    const vec3_t at = {x, y, 0};
    S_StartSound(at, 1, 0, sfx);
  }
  std::vector<int16_t> samples;
};

TEST_F(OpenALWaveTest, DistanceRolloffFadeAndPanning) {
  StartAL("wave", {{"s_volume", "1"}});
  sfxHandle_t h = Register("sound/tone.wav");
  std::vector<Burst> bursts = PlayInTurn({
      [&] { StartAt(120, 0, h); },
      [&] { StartAt(240, 0, h); },
      // Halfway through the grace distance, and the same place with no fade.
      [&] { StartAt(1024 + 256, 0, h); },
      [&] {
        Cvar_Set("s_alMaxDistance", "1e6");
        StartAt(1024 + 256, 0, h);
      },
      [&] { StartAt(0, 120, h); },  // hard left
  });
  ASSERT_EQ(bursts.size(), 5u);
  // Inverse distance clamped at the reference distance 120, rolloff 2: a third.
  EXPECT_NEAR(Decibels(Rms(bursts[0], 1) / Rms(bursts[1], 1)), 9.5, 1.0);
  EXPECT_NEAR(Decibels(Rms(bursts[2], 1) / Rms(bursts[3], 1)), -6.0, 1.0);
  EXPECT_GT(Decibels(Rms(bursts[4], 1) / Rms(bursts[4], 2)), 10.0);
  EXPECT_NEAR(Decibels(Rms(bursts[0], 1) / Rms(bursts[0], 2)), 0, 0.5);
}

TEST_F(OpenALWaveTest, MusicAtItsVolumeFollowsChangesAtTheNextUpdate) {
  Tone("music/theme.wav", AL_TEST_RATE, 16, 1, "0.4 sine 440 vol 0.5");
  StartAL("wave", {{"s_volume", "1"}, {"s_musicvolume", "0.25"}});
  sfxHandle_t h = Register("sound/tone.wav");
  float gainAfterStep = 0;
  std::vector<Burst> bursts = PlayInTurn({
      [&] { S_StartLocalSound(h, 0); },
      [&] {
        S_StartBackgroundTrack("music/theme.wav", "");
        UpdateFor(800);
        Cvar_Set("s_musicvolume", "0.5");
        S_Update();
        oal.alGetSourcef(s_alSrc[s_alMusicSourceIndex].source, AL_GAIN, &gainAfterStep);
        UpdateFor(800);
        S_StopBackgroundTrack();
      },
  });
  EXPECT_FLOAT_EQ(gainAfterStep, 0.5f);
  ASSERT_EQ(bursts.size(), 2u);
  const Burst &music = bursts[1];
  Burst before = {music.from, music.count / 3}, after = {music.from + music.count * 2 / 3, music.count / 3};
  EXPECT_NEAR(Decibels(Rms(before, 1) / Rms(bursts[0], 1)), Decibels(0.25), 1.0);
  EXPECT_NEAR(Decibels(Rms(after, 1) / Rms(before, 1)), Decibels(2), 1.0);
}

// The same name for intro and loop is one stream that repeats without a gap; a
// missing loop file plays nothing at all, even with its intro there.
TEST_F(OpenALWaveTest, MusicFilesIntroAndLoop) {
  Tone("music/intro.wav", AL_TEST_RATE, 16, 1, "0.3 sine 440 vol 0.5");
  Tone("music/loop.wav", AL_TEST_RATE, 16, 1, "0.3 sine 660 vol 0.5");
  StartAL("wave");
  bool missingPlayed = true;
  std::vector<Burst> bursts = PlayInTurn({
      [&] {
        S_StartBackgroundTrack("music/loop.wav", "music/loop.wav");
        UpdateFor(1000);
        S_StopBackgroundTrack();
      },
      [&] {
        {
          PrintCapture quiet;
          S_StartBackgroundTrack("music/intro.wav", "music/missing.wav");
        }
        missingPlayed = s_alMusicPlaying || s_alMusicSourceIndex >= 0;
        UpdateFor(500);
      },
  });
  EXPECT_FALSE(missingPlayed);
  ASSERT_EQ(bursts.size(), 1u);
  // A second of the 0.3 s loop, in one stretch at 660 Hz.
  EXPECT_GT(bursts[0].count, AL_TEST_RATE * 8 / 10);
  std::vector<int> left;
  for (int i = 0; i < bursts[0].count; i++) {
    left.push_back(samples[2 * (bursts[0].from + i)]);
  }
  EXPECT_NEAR(ZeroCrossingHz(left, 0, (int)left.size(), AL_TEST_RATE), 660, 15);
}

}  // namespace
