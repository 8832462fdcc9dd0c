// The mixer and the SDL output, through SDL's disk driver: the file is what the
// callback played, in sound-time order, so each check lines the expected signal up
// with the output by correlation instead of by the clock.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "engine/client/snd_fixture.h"
#include "support/print_capture.h"

namespace {

// 22050 Hz 16-bit stereo, 512-frame device buffers played at about real time, a
// ring of 1.5 s and a mix reaching 1 s ahead: the main thread may stall for most of
// a second before the device plays anything not mixed.
const std::vector<std::pair<std::string, std::string>> kDiskCvars = {
    {"s_sdlSpeed", "22050"}, {"s_sdlBits", "16"}, {"s_sdlChannels", "2"}, {"s_sdlDevSamps", "512"},
    {"s_sdlMixSamps", "65536"}, {"s_mixahead", "1"}, {"s_volume", "0.8"}, {"s_musicvolume", "0.25"}};

std::vector<std::pair<std::string, std::string>> With(std::vector<std::pair<std::string, std::string>> cvars,
                                                      const std::vector<std::pair<std::string, std::string>> &more) {
  cvars.insert(cvars.end(), more.begin(), more.end());
  return cvars;
}

class SoundMixTest : public SoundTest {
 protected:
  // The disk file of this test, and its device buffers' pace in milliseconds.
  void StartDisk(const std::vector<std::pair<std::string, std::string>> &more = {}, int delayMsec = 23) {
    StartSound(With(kDiskCvars, more), box.Root() + "/disk.raw", delayMsec);
    ASSERT_TRUE(s_soundStarted);
    ASSERT_TRUE(RunUntil(2048));
  }
  sfxHandle_t Register(const char *name) {
    PrintCapture quiet;
    return S_RegisterSound(name, false);
  }
  // The source's samples scaled as the mixer does for a channel volume: the paint
  // buffer shifts once, the transfer once more.
  static std::vector<int> Scaled(const std::vector<int16_t> &source, int volume) {
    std::vector<int> out;
    for (int16_t s : source) {
      out.push_back(((s * volume * 204) >> 8) >> 8);
    }
    return out;
  }
  // Every expected sample lines up with the output within `tolerance`, after it
  // silence; false with a message otherwise.
  static ::testing::AssertionResult Matches(const std::vector<int> &output, const std::vector<int> &expected,
                                            int tolerance) {
    int offset = AlignByCorrelation(output, expected);
    if (offset < 0 || offset + expected.size() > output.size()) {
      return ::testing::AssertionFailure() << "not found in the output (offset " << offset << ")";
    }
    for (size_t i = 0; i < expected.size(); i++) {
      if (std::abs(output[offset + i] - expected[i]) > tolerance) {
        return ::testing::AssertionFailure() << "sample " << i << ": " << output[offset + i] << ", expected "
                                             << expected[i];
      }
    }
    return ::testing::AssertionSuccess();
  }
};

std::vector<int> Ints(const std::vector<int16_t> &v) { return std::vector<int>(v.begin(), v.end()); }

TEST_F(SoundMixTest, LocalAndPositionedSoundsAtTheirVolumes) {
  Tone("sound/tone.wav", 22050, 16, 1, "0.3 sine 440 vol 0.9");
  StartDisk();
  sfxHandle_t tone = Register("sound/tone.wav");
  std::vector<int16_t> source = WavSamples16(GamePath("sound/tone.wav"));
  S_StartLocalSound(tone, 0);
  ASSERT_TRUE(RunUntil(s_soundtime + 22050));
  // Hard left at (0, 200, 0): 114 = (1 - (200 - 80) * 0.0008) * 127.
  const vec3_t left = {0, 200, 0};
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  S_StartSound(left, 1, 0, tone);
  S_Respatialize(0, vec3_origin, axis, 0);
  ASSERT_TRUE(RunUntil(s_soundtime + 22050));
  std::vector<int> out = Samples16(StopSound());
  std::vector<int> l = Channel(out, 2, 0), r = Channel(out, 2, 1);

  // The local sound: both sides at 127 of the effect volume 204 (s_volume 0.8).
  EXPECT_TRUE(Matches(l, Scaled(source, 127), 1));
  EXPECT_TRUE(Matches(r, Scaled(source, 127), 1));
  // The positioned one, found after the local one: left at 114, right silent.
  int second = AlignByCorrelation(l, Scaled(source, 127)) + (int)source.size() + 1000;
  std::vector<int> later(l.begin() + second, l.end()), laterRight(r.begin() + second, r.end());
  EXPECT_TRUE(Matches(later, Scaled(source, 114), 1));
  EXPECT_EQ(Rms(laterRight, 0, (int)laterRight.size()), 0);
}

// The disk file's first frames may be silence written before the device started:
// the lead, in frames, at which output[lead + t] is sound time t. -1 when no lead
// of up to four device buffers makes the output equal `expected` (sound times
// from..from + count).
int FindLead(const std::vector<int> &output, const std::vector<int> &expected, int from, int count) {
  for (int lead = 0; lead <= 4 * 512; lead += 512) {
    bool same = lead + from + count <= (int)output.size();
    for (int t = from; same && t < from + count; t++) {
      same = output[lead + t] == expected[t];
    }
    if (same) {
      return lead;
    }
  }
  return -1;
}

TEST_F(SoundMixTest, TestSoundReplacesTheMix) {
  Tone("sound/tone.wav", 22050, 16, 1, "0.5 sine 1000");
  StartDisk({{"s_testsound", "1"}});
  S_StartLocalSound(Register("sound/tone.wav"), 0);
  int from = s_soundtime + 2048;
  ASSERT_TRUE(RunUntil(from + 22050 + 2048));
  std::vector<int> l = Channel(Samples16(StopSound()), 2, 0);
  // 20000 sin(0.1 t) at sound time t, whatever plays: 0.1 * 22050 / 2 pi = 351 Hz.
  std::vector<int> expected;
  for (int t = 0; t < from + 22050; t++) {
    expected.push_back((int)(sin(t * 0.1) * 20000 * 256) >> 8);
  }
  EXPECT_GE(FindLead(l, expected, from, 22050), 0);
  EXPECT_NEAR(ZeroCrossingHz(expected, from, 22050, 22050), 351, 2);
}

TEST_F(SoundMixTest, EightBitMonoIsTheSixteenBitLeftSide) {
  Tone("sound/tone.wav", 22050, 16, 1, "0.3 sine 440 vol 0.9");
  std::vector<int> outputs[2];
  const std::vector<std::pair<std::string, std::string>> formats[2] = {{{"s_sdlBits", "16"}, {"s_sdlChannels", "2"}},
                                                                        {{"s_sdlBits", "8"}, {"s_sdlChannels", "1"}}};
  for (int f = 0; f < 2; f++) {
    StartDisk(formats[f]);
    S_StartLocalSound(Register("sound/tone.wav"), 0);
    ASSERT_TRUE(RunUntil(s_soundtime + 22050));
    std::string bytes = StopSound();
    outputs[f] = f == 0 ? Channel(Samples16(bytes), 2, 0) : Samples8(bytes);
  }
  std::vector<int> expected = Scaled(WavSamples16(GamePath("sound/tone.wav")), 127), expected8, centred;
  for (int v : expected) {
    expected8.push_back(v >> 8);
  }
  for (int v : outputs[1]) {
    centred.push_back(v - 128);
  }
  int at16 = AlignByCorrelation(outputs[0], expected), at8 = AlignByCorrelation(centred, expected8, 8);
  ASSERT_GE(at16, 2048);
  ASSERT_GE(at8, 2048);
  // The sound and the silence around it.
  for (int i = -2048; i < (int)expected.size() + 2048; i++) {
    ASSERT_EQ(outputs[1][at8 + i], (outputs[0][at16 + i] >> 8) + 128) << i;
  }
  EXPECT_EQ(outputs[1][at8 - 1], 0x80);  // 8-bit silence
}

TEST_F(SoundMixTest, LoopsOfOneSoundShareACappedChannel) {
  Tone("sound/hum.wav", 22050, 16, 1, "0.1 sine 220 vol 0.5");
  StartDisk();
  sfxHandle_t hum = Register("sound/hum.wav");
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Five entities at the listener: 63 a side each, 315 summed, held at 255.
  for (int e = 1; e <= 5; e++) {
    S_AddLoopingSound(e, vec3_origin, vec3_origin, hum);
  }
  S_Respatialize(0, vec3_origin, axis, 0);
  ASSERT_EQ(s_numLoopChannels, 1);
  EXPECT_EQ(s_loopChannels[0].leftVolume, 255);
  EXPECT_EQ(s_loopChannels[0].rightVolume, 255);
  int from = s_soundtime + 4096;
  ASSERT_TRUE(RunUntil(from + 22050 + 2048));
  std::vector<int> l = Channel(Samples16(StopSound()), 2, 0);
  // A loop plays at the phase of the sound time: sample t mod length at time t,
  // repeating without a seam.
  std::vector<int> source = Scaled(WavSamples16(GamePath("sound/hum.wav")), 255), expected;
  for (int t = 0; t < from + 22050; t++) {
    expected.push_back(source[t % source.size()]);
  }
  EXPECT_GE(FindLead(l, expected, from, 22050), 0);
}

TEST_F(SoundMixTest, DopplerStaysWithinFourTimesTheRate) {
  Tone("sound/hum.wav", 22050, 16, 1, "0.2 sine 100 vol 0.5");
  StartDisk();
  sfxHandle_t hum = Register("sound/hum.wav");
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const vec3_t fast = {4000, 0, 0};
  // A doppler loop reads on past the sound's end within each pass of the loop, so
  // it is heard at up to four times the pitch, with short gaps.
  const struct {
    int entity;
    vec3_t origin;
    double lowHz, highHz;
  } cases[] = {
      {0, {0, 0, 0}, 97, 103},   // the listener's own entity, moving: at the listener no rate is defined
      {2, {2, 0, 0}, 200, 412},  // two units away and fast: a rate in the thousands, held at 4
  };
  int from[2];
  for (int i = 0; i < 2; i++) {
    S_ClearLoopingSounds(true);
    S_AddLoopingSound(cases[i].entity, cases[i].origin, fast, hum);
    S_Respatialize(0, vec3_origin, axis, 0);
    from[i] = s_soundtime;
    ASSERT_TRUE(RunUntil(from[i] + 22050)) << cases[i].entity;
  }
  std::vector<int> l = Channel(Samples16(StopSound()), 2, 0);
  // The middle of each stretch, clear of the change and of the file's lead.
  for (int i = 0; i < 2; i++) {
    double hz = ZeroCrossingHz(l, from[i] + 5000, 11025, 22050);
    EXPECT_GE(hz, cases[i].lowHz) << i;
    EXPECT_LE(hz, cases[i].highHz) << i;
  }
}

// Music is queued at most 16384 frames ahead of the sound time: its tests play the
// device at half speed, so the main thread may stall for a second and a half.
const int kMusicDelay = 46;

TEST_F(SoundMixTest, MusicAtTheMusicVolume) {
  Tone("music/m.wav", 22050, 16, 2, "1 sine 440 sine 660 vol 0.5");
  StartDisk({}, kMusicDelay);
  S_StartBackgroundTrack("music/m.wav", "");
  int from = s_soundtime + 8192;
  ASSERT_TRUE(RunUntil(from + 22050));
  std::vector<int> out = Samples16(StopSound());
  std::vector<int16_t> source = WavSamples16(GamePath("music/m.wav"));
  std::vector<int> sourceInts(source.begin(), source.end());
  const struct {
    int side;
    double hz;
  } sides[] = {{0, 440}, {1, 660}};
  for (const auto &side : sides) {
    std::vector<int> played = Channel(out, 2, side.side), original = Channel(sourceInts, 2, side.side);
    double db = 20 * log10(Rms(played, from, 11025) / (0.25 * Rms(original, 0, (int)original.size())));
    EXPECT_NEAR(db, 0, 0.5) << side.side;
    EXPECT_NEAR(ZeroCrossingHz(played, from, 11025, 22050), side.hz, side.hz * 0.02) << side.side;
  }
}

TEST_F(SoundMixTest, IntroOnceThenTheLoopWithoutAGap) {
  Tone("music/intro.wav", 22050, 16, 2, "0.5 sine 300");
  Tone("music/loop.wav", 22050, 16, 2, "0.3 sine 500");
  StartDisk({}, kMusicDelay);
  S_StartBackgroundTrack("music/intro.wav", "music/loop.wav");
  int from = s_soundtime;
  ASSERT_TRUE(RunUntil(from + 2 * 22050));
  std::vector<int> l = Channel(Samples16(StopSound()), 2, 0);
  // Windows of 25 ms from the music's first sound: 300 Hz, then 500 Hz to the end,
  // never silent in between.
  size_t first = from;
  while (first < l.size() && l[first] == 0) {
    first++;
  }
  const int window = 551;
  std::string pattern;
  for (size_t at = first; at + window <= (size_t)from + 2 * 22050 - 2048; at += window) {
    double hz = ZeroCrossingHz(l, (int)at, window, 22050);
    pattern += Rms(l, (int)at, window) < 100 ? '_' : std::abs(hz - 300) < 25 ? 'a' : std::abs(hz - 500) < 25 ? 'b' : '?';
  }
  size_t firstB = pattern.find('b');
  ASSERT_NE(firstB, std::string::npos) << pattern;
  EXPECT_GE(firstB, 10u) << pattern;  // most of the half second of intro
  EXPECT_EQ(pattern.find_first_not_of("a?", 0), firstB) << pattern;
  EXPECT_EQ(pattern.find_first_not_of('b', firstB), std::string::npos) << pattern;
  EXPECT_LE(std::count(pattern.begin(), pattern.end(), '?'), 1) << pattern;
  // No gap: a 500 Hz tone at this level never stays near 0 for two samples.
  int run = 0, longest = 0;
  for (size_t i = first; i < (size_t)from + 2 * 22050 - 2048; i++) {
    run = std::abs(l[i]) < 4 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LT(longest, 3);
}

TEST_F(SoundMixTest, MusicBelowAndAboveTheOutputRatePlaysOn) {
  Tone("music/low.wav", 11025, 16, 1, "0.2 sine 440");
  Tone("music/high.wav", 16000, 16, 2, "0.2 sine 440");
  StartDisk({}, kMusicDelay);
  for (const char *name : {"music/low.wav", "music/high.wav"}) {
    S_StartBackgroundTrack(name, "");
    // Each update returns though the room left is often worth less than one frame
    // of the file: five passes of the file and more.
    int from = s_soundtime + 8192;
    ASSERT_TRUE(RunUntil(from + 22050)) << name;
    S_StopBackgroundTrack();
    // The device has written up to about the sound time: the last pass of the file.
    std::vector<int> played = Channel(Samples16(ReadBytes(diskPath)), 2, 0);
    ASSERT_GT((int)played.size(), from + 11025 + 2048) << name;
    EXPECT_NEAR(ZeroCrossingHz(played, from, 11025, 22050), 440, 15) << name;
    EXPECT_GT(Rms(played, from, 11025), 1000) << name;
  }
  StopSound();
}

TEST_F(SoundMixTest, RawSamplesAtHalfTheRateTakeEachFrameTwice) {
  StartDisk();
  std::vector<int16_t> raw;
  for (int i = 0; i < 2000; i++) {
    raw.push_back((int16_t)((i * 7919) % 40000 - 20000));
  }
  s_rawend = s_soundtime;  // as the cinematic players do before their first samples
  S_RawSamples(0, (int)raw.size(), 11025, 2, 1, (const byte *)raw.data(), 1.0f, -1);
  ASSERT_TRUE(RunUntil(s_soundtime + 22050));
  std::vector<int> l = Channel(Samples16(StopSound()), 2, 0);
  // The frames before the pre-step point were final already; from there on each
  // source frame is heard twice, at its own level.
  std::vector<int> doubled;
  for (int16_t v : raw) {
    doubled.push_back(v);
    doubled.push_back(v);
  }
  size_t first = 0;
  while (first < l.size() && l[first] == 0) {
    first++;
  }
  ASSERT_LT(first, l.size());
  size_t at = 0;
  while (at < doubled.size() && !std::equal(doubled.begin() + at, doubled.begin() + at + 16, l.begin() + first)) {
    at++;
  }
  ASSERT_LT(at, doubled.size() - 16);
  EXPECT_TRUE(std::equal(doubled.begin() + at, doubled.end(), l.begin() + first));
  EXPECT_EQ(l[first + doubled.size() - at], 0);
}

// A live stream (voice) queued after its queue ran dry is heard whole, behind
// silence, however stale the ring was.
TEST_F(SoundMixTest, RawSamplesAfterTheQueueRanDryAreHeardWhole) {
  StartDisk();
  for (portableSamplePair_t &p : s_rawSamples) p = {1 << 20, 1 << 20};  // what an old stream left
  s_rawend = s_soundtime - 1;
  std::vector<int16_t> raw;
  for (int i = 0; i < 2000; i++) raw.push_back((int16_t)((i * 7919) % 40000 - 20000));
  S_RawSamples(0, (int)raw.size(), 22050, 2, 1, (const byte *)raw.data(), 1.0f, -1);
  ASSERT_TRUE(RunUntil(s_soundtime + 22050));
  std::vector<int> l = Channel(Samples16(StopSound()), 2, 0);
  size_t first = 0;
  while (first < l.size() && l[first] == 0) first++;
  ASSERT_LE(first + raw.size(), l.size());
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), l.begin() + first));
  EXPECT_EQ(l[first + raw.size()], 0);
}

TEST_F(SoundMixTest, MusicVolumeZeroStopsQueueingAndRaisingItResumes) {
  Tone("music/m.wav", 22050, 16, 2, "1 sine 440");
  StartSound(kDiskCvars);
  ASSERT_TRUE(RunUntil(2048));
  S_StartBackgroundTrack("music/m.wav", "");
  ASSERT_TRUE(RunUntil(s_soundtime + 2048));
  ASSERT_GT(s_rawend, s_soundtime);
  Cvar_Set("s_musicvolume", "0");
  // The volume is smoothed: queueing ends once the smoothed value reaches 0.
  int still = 0;
  for (int i = 0; i < 400 && still < 20; i++) {
    int rawend = s_rawend;
    ASSERT_TRUE(RunUntil(s_soundtime + 1));
    still = s_rawend == rawend ? still + 1 : 0;
  }
  EXPECT_EQ(still, 20);
  Cvar_Set("s_musicvolume", "0.25");
  ASSERT_TRUE(RunUntil(s_soundtime + 1));
  EXPECT_GT(s_rawend, s_soundtime);
}

TEST_F(SoundMixTest, FinalFramesHookHandsOnWhatTheDevicePlayed) {
  static std::vector<int> hooked;
  Tone("sound/tone.wav", 22050, 16, 1, "0.3 sine 440 vol 0.9");
  for (const char *format : {"16", "8"}) {
    hooked.clear();
    StartDisk({{"s_sdlBits", format}, {"s_sdlChannels", "1"}});
    S_SetFinalFramesHook([](const int16_t *frames, int count) { hooked.insert(hooked.end(), frames, frames + 2 * count); });
    S_StartLocalSound(Register("sound/tone.wav"), 0);
    ASSERT_TRUE(RunUntil(s_soundtime + 22050));
    S_SetFinalFramesHook(nullptr);
    std::string bytes = StopSound();
    // 16-bit stereo whatever the device's format, the same frames as the device's.
    std::vector<int> played = format[0] == '1' ? Samples16(bytes) : Samples8(bytes);
    std::vector<int> left = Channel(hooked, 2, 0), right = Channel(hooked, 2, 1);
    EXPECT_EQ(left, right);
    if (format[0] == '8') {
      for (int &v : left) {
        v = (v >> 8) + 128;
      }
    }
    std::vector<int> centredPlayed = played, centredHooked = left;
    if (format[0] == '8') {
      for (int &v : centredPlayed) v -= 128;
      for (int &v : centredHooked) v -= 128;
    }
    int at = AlignByCorrelation(centredPlayed, centredHooked, format[0] == '8' ? 8 : 64);
    ASSERT_GE(at, 0) << format;
    size_t n = std::min(left.size(), played.size() - at);
    ASSERT_GT(n, 11025u) << format;
    EXPECT_TRUE(std::equal(left.begin(), left.begin() + n, played.begin() + at)) << format;
  }
}

TEST_F(SoundMixTest, DeviceSpecificationFromTheCvars) {
  const struct {
    std::vector<std::pair<std::string, std::string>> cvars;
    int bits, channels, speed, ring;
    const char *deviceSamples;
  } cases[] = {
      {{{"s_sdlBits", "24"}}, 16, 2, 22050, 16384, "512"},  // 10 buffers of 1024 samples, rounded up
      {{{"s_sdlSpeed", "44100"}}, 16, 2, 44100, 32768, "1024"},
      {{{"s_sdlSpeed", "11025"}, {"s_sdlBits", "8"}, {"s_sdlChannels", "1"}}, 8, 1, 11025, 4096, "256"},
      {{{"s_sdlChannels", "6"}}, 16, 2, 22050, 16384, "512"},    // held to stereo
      {{{"s_sdlChannels", "0"}}, 16, 1, 22050, 8192, "512"},     // and to mono
      {{{"s_sdlMixSamps", "100"}}, 16, 2, 22050, 2048, "512"},   // two device buffers at least
      {{{"s_sdlMixSamps", "4000000"}}, 16, 2, 22050, 1 << 20, "512"},
  };
  for (const auto &c : cases) {
    std::vector<std::pair<std::string, std::string>> cvars = {{"s_sdlBits", "16"},    {"s_sdlSpeed", "0"},
                                                              {"s_sdlChannels", "2"}, {"s_sdlDevSamps", "0"},
                                                              {"s_sdlMixSamps", "0"}};
    cvars.insert(cvars.end(), c.cvars.begin(), c.cvars.end());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const auto &v : cvars) {
      Cvar_Set(v.first.c_str(), v.second.c_str());
    }
    PrintCapture out;
    ASSERT_TRUE(S_Output_Init());
    EXPECT_EQ(s_output.sampleBits, c.bits);
    EXPECT_EQ(s_output.channels, c.channels);
    EXPECT_EQ(s_output.speed, c.speed);
    EXPECT_EQ(s_output.samples, c.ring);
    EXPECT_NE(out.Text().find(std::string("  Samples:  ") + c.deviceSamples + "\n"), std::string::npos) << out.Text();
    S_Output_Shutdown();
  }
}

TEST_F(SoundMixTest, OneMixPerSoundTimeAheadByTheFrameTime) {
  Tone("sound/tone.wav", 22050, 16, 1, "0.3 sine 440");
  StartSound(With(kDiskCvars, {{"s_mixahead", "0.2"}}));
  sfxHandle_t tone = Register("sound/tone.wav");
  ASSERT_TRUE(RunUntil(2048));
  // How far each mix reaches for the time since the last: 1% of a second per
  // millisecond, 11 ms at least, s_mixahead at most.
  const struct {
    int msec, ahead;
  } cases[] = {{5, 2425}, {11, 2425}, {15, 3307}, {100, 4410}};
  for (const auto &c : cases) {
    int position = S_Output_GetPosition();
    for (int i = 0; i < 1000 && S_Output_GetPosition() == position; i++) {
      SDL_Delay(2);
    }
    g_fakeNow += c.msec;
    S_Update();
    EXPECT_EQ(s_paintedtime - s_soundtime, c.ahead) << c.msec;
  }
  // A second update at the same sound time mixes nothing: a sound started between
  // them waits for the next mix.
  int position = S_Output_GetPosition();
  for (int i = 0; i < 1000 && S_Output_GetPosition() == position; i++) {
    SDL_Delay(2);
  }
  S_Output_BeginPainting();  // the device cannot move on meanwhile
  S_Update();
  S_StartLocalSound(tone, 0);
  S_Update();
  S_Output_Submit();
  bool waiting = false;
  for (const mixChannel_t &ch : s_channels) {
    waiting |= ch.sound == &s_knownSfx[tone] && ch.startSample == START_SAMPLE_IMMEDIATE;
  }
  EXPECT_TRUE(waiting);
  EXPECT_EQ(s_paintedtime, s_soundtime + (int)(0.05f * 22050));
}

}  // namespace
