// The OpenAL backend on OpenAL Soft's null driver: the library loader, sources and
// their priorities, one-shots, loops kept in step, streams, music, restarts and the
// device choice. Sources advance in real time, so each wait is for a state read
// back from OpenAL, bounded by a limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/cl_local.h"
#include "common/cvar.h"
#include "engine/client/snd_openal_fixture.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The distance between two positions within a loop of `length` seconds.
double LoopDistance(double a, double b, double length) {
  double d = std::fmod(std::fabs(a - b), length);
  return std::min(d, length - d);
}

bool AllEntriesEmpty(void) {
  alEntryPoints_t none = {};
  return !memcmp(&oal, &none, sizeof(oal));
}

int BoundEntries(void) {
  void *entries[S_AL_ENTRY_POINT_COUNT];
  memcpy(entries, &oal, sizeof(entries));
  int bound = 0;
  for (void *entry : entries) {
    bound += entry != nullptr;
  }
  return bound;
}

int Count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    n++;
  }
  return n;
}

class OpenALLoaderTest : public OpenALTest {
 protected:
  // Each row's start-up; what went wrong, or "".
  std::string LoaderProblems(void) {
    const struct {
      const char *driver;
      std::vector<std::string> lines;  // printed by the load, in order, each once
      int missingSymbols;
      bool openAL;
    } cases[] = {
        {"libcdm_openal_nocapture.so",
         {"loading libcdm_openal_nocapture.so\n", " Can't load symbol alcCaptureSamples\n",
          " One or more symbols not found\n", "Failed to load library: \"libcdm_openal_nocapture.so\".\n"},
         1, false},
        {"libcdm_openal_partial.so",
         {" Can't load symbol alGetDoublev\n", " Can't load symbol alSourcePausev\n",
          " Can't load symbol alcProcessContext\n", " Can't load symbol alcCaptureSamples\n",
          " One or more symbols not found\n"},
         4, false},
        {"libcdm_openal_missing.so.1", {"loading libcdm_openal_missing.so.1\n", " Can't load libcdm_openal_missing.so.1\n"},
         0, false},
        // A path is refused like a missing library, even to the real one.
        {"/usr/lib/x86_64-linux-gnu/libopenal.so.1", {" Can't load /usr/lib/x86_64-linux-gnu/libopenal.so.1\n"}, 0,
         false},
        {"./libopenal.so.1", {" Can't load ./libopenal.so.1\n"}, 0, false},
        {S_AL_DEFAULT_DRIVER, {"loading libopenal.so.1\n"}, 0, true},
    };
    std::string problems;
    for (const auto &c : cases) {
      size_t before = problems.size();
      std::string row = std::string(c.driver) + ": ";
      std::string printed = StartAL("null", {{"s_alDriver", c.driver}});
      size_t at = 0;
      for (const std::string &line : c.lines) {
        at = printed.find(line, at);
        if (at == std::string::npos || Count(printed, line) != 1) {
          problems += row + "not once in order: " + line;
        }
      }
      if (Count(printed, "Can't load symbol") != c.missingSymbols) {
        problems += row + "other symbols missing\n";
      }
      if (printed.find(c.openAL ? "Using OpenAL sound backend" : "Using builtin sound backend") ==
          std::string::npos) {
        problems += row + "not on the expected backend\n";
      }
      if (c.openAL) {
        if (BoundEntries() != S_AL_ENTRY_POINT_COUNT) {
          problems += row + std::to_string(BoundEntries()) + " entries bound\n";
        }
        PrintCapture again;
        if (!S_AL_LoadLibrary(S_AL_DEFAULT_DRIVER) || !again.Text().empty()) {
          problems += row + "the second load failed or printed " + again.Text() + "\n";
        }
      } else if (!AllEntriesEmpty() || S_AL_LibraryLoaded()) {
        problems += row + "entries left after the failed load\n";
      }
      StopAL();
      if (!AllEntriesEmpty()) {
        problems += row + "entries left after shutdown\n";
      }
      if (problems.size() != before) {
        problems += printed;
      }
    }
    return problems;
  }
};

// The stand-in libraries are found by their bare names through LD_LIBRARY_PATH,
// which the dynamic loader reads only when a program starts: the rows run in a
// fresh copy of this program.
TEST_F(OpenALLoaderTest, MissingLibrariesAndSymbolsFallBackToTheBuiltinBackend) {
  const char *binary = getenv("CDM_BINARY_DIR");
  std::string stubs = std::string(binary ? binary : ".") + "/tests/openal_stub";
  setenv("LD_LIBRARY_PATH", stubs.c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string problems = LoaderProblems();
        fputs(problems.c_str(), stderr);
        exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

class OpenALSourceTest : public OpenALTest {
 protected:
  void StartAt(float x, float y, int entity, sfxHandle_t sfx) {
    const vec3_t at = {x, y, 0};
    S_StartSound(at, entity, 0, sfx);
  }
};

// With every source playing a one-shot, only a more important sound cuts one off:
// among them the quietest, here B, before the first (A) and the last (C) started.
TEST_F(OpenALSourceTest, EverySourceBusyALocalSoundTakesTheQuietestOneShot) {
  Tone("sound/long.wav", AL_TEST_RATE, 16, 1, "20 sine 440");
  StartAL("null", {{"s_alSources", "8"}});
  ASSERT_EQ(s_alNumSrc, MIN_AL_SOURCES);  // clamped
  sfxHandle_t h = Register("sound/long.wav");
  const char *volumes[MIN_AL_SOURCES] = {"1", "0.5"};
  for (int i = 0; i < MIN_AL_SOURCES; i++) {
    Cvar_Set("s_volume", volumes[i] ? volumes[i] : "1");
    StartAt(100, 0, 100 + i, h);
    ASSERT_EQ(SourceOf(h, 100 + i), i);
  }
  ASSERT_FLOAT_EQ(s_alSrc[1].scaledGain, 0.5f);
  ASSERT_EQ(State(MIN_AL_SOURCES - 1), AL_PLAYING);

  S_StartLocalSound(h, 0);
  EXPECT_EQ(s_alSrc[1].priority, ALPRI_LOCAL);
  EXPECT_TRUE(s_alSrc[1].local);
  EXPECT_EQ(s_alSrc[0].entity, 100);
  EXPECT_EQ(s_alSrc[MIN_AL_SOURCES - 1].entity, 100 + MIN_AL_SOURCES - 1);
  for (int i = 0; i < MIN_AL_SOURCES; i++) {
    EXPECT_EQ(State(i), AL_PLAYING) << i;
  }

  // A new one-shot is no more important than any of them.
  StartAt(100, 0, 999, h);
  EXPECT_EQ(SourceOf(h, 999), -1);
  EXPECT_EQ(s_alActiveSrc, MIN_AL_SOURCES);
}

TEST_F(OpenALSourceTest, RegistrationLoadsWholeFramesOrFallsBackToTheDefault) {
  Tone("sound/tone.wav", AL_TEST_RATE, 16, 1, "1.5 sine 440");
  Tone("sound/later.wav", AL_TEST_RATE, 16, 2, "2.5 sine 440");
  // A download cut short: 16-bit samples and one byte of the next.
  WriteBytes(GamePath("sound/cut.wav"),
             WavFile({{"fmt ", WavFmt(1, AL_TEST_RATE, 16)}, {"data", std::string(2 * AL_TEST_RATE + 1, '\x10'), -1, false}}));
  StartAL();
  const struct {
    const char *name, *precache;
    bool played;  // else the default sound's handle
    bool loaded;  // at registration
    int seconds;  // whole seconds
  } cases[] = {
      {"sound/tone.wav", "1", true, true, 1},
      {"sound/cut.wav", "1", true, true, 1},
      {"sound/missing.wav", "1", false, false, 0},
      // Only checked at registration, loaded when first measured or played.
      {"sound/later.wav", "0", true, false, 2},
  };
  for (const auto &c : cases) {
    Cvar_Set("s_alPrecache", c.precache);
    std::string printed;
    sfxHandle_t h;
    {
      PrintCapture out;
      h = S_RegisterSound(c.name, false);
      printed = out.Text();
    }
    EXPECT_EQ(h > 0, c.played) << c.name << "\n" << printed;
    EXPECT_EQ(printed.find("Using default sound for") != std::string::npos, !c.played) << c.name;
    if (h > 0) {
      EXPECT_EQ(s_alSounds[h].loaded, c.loaded) << c.name;
      EXPECT_EQ(S_SoundLength(h), c.seconds) << c.name;
      EXPECT_TRUE(s_alSounds[h].loaded) << c.name;
    }
  }
  Cvar_Set("s_alPrecache", "1");
}

TEST_F(OpenALSourceTest, OneShotsLocalRuleAndInputChecks) {
  Tone("sound/tone.wav", AL_TEST_RATE, 16, 1, "1.5 sine 440");
  StartAL();
  sfxHandle_t h = Register("sound/tone.wav");
  ASSERT_GT(h, 0);

  // The player's own sounds within 48 units play at the listener.
  clc.clientNum = 3;
  const struct {
    int entity;
    float x;
    bool local;
  } cases[] = {{3, 47, true}, {3, 49, false}, {4, 10, false}};
  for (const auto &c : cases) {
    const vec3_t at = {c.x, 0, 0};
    S_UpdateEntityPosition(c.entity, at);
    S_StartSound(nullptr, c.entity, 0, h);
    int src = -1;
    for (int i = 0; i < s_alNumSrc; i++) {
      if (s_alSrc[i].active && s_alSrc[i].sound == h) src = i;
    }
    ASSERT_GE(src, 0) << c.entity << " at " << c.x;
    EXPECT_EQ(s_alSrc[src].local, c.local) << c.entity << " at " << c.x;
    EXPECT_EQ(SourceInt(src, AL_SOURCE_RELATIVE), c.local ? AL_TRUE : AL_FALSE);
    EXPECT_EQ(SourceFloat(src, AL_ROLLOFF_FACTOR), c.local ? 0.0f : 2.0f);
    EXPECT_EQ(s_alSrc[src].tracking, !c.local);
    S_StopAllSounds();
  }

  {
    PrintCapture out;
    S_StartSound(vec3_origin, 0, 0, -1);
    EXPECT_NE(out.Text().find("S_AL_CheckInput: handle -1 out of range"), std::string::npos) << out.Text();
  }
  EXPECT_EQ(s_alActiveSrc, 0);
  CaughtError bad = CatchError([&] { S_StartSound(nullptr, MAX_GENTITIES, 0, h); });
  EXPECT_EQ(bad.code, ERR_DROP);
  EXPECT_EQ(bad.text, "ERROR: S_AL_CheckInput: bad entitynum 1024");

  // A sound at a place never checks its entity; nothing indexes the entity records
  // with it, shutdown included.
  StartAt(100, 0, 5000, h);
  int src = SourceOf(h, 5000);
  ASSERT_GE(src, 0);
  EXPECT_EQ(State(src), AL_PLAYING);
  StopAL();
}

TEST_F(OpenALSourceTest, FadeBeyondTheMaximumDistance) {
  Tone("sound/tone.wav", AL_TEST_RATE, 16, 1, "2 sine 440");
  StartAL("null", {{"s_volume", "1"}});
  sfxHandle_t h = Register("sound/tone.wav");
  const struct {
    float x, gain;
  } cases[] = {{1000, 1}, {1024 + 256, 0.5f}, {1024 + 384, 0.25f}, {1024 + 512, 0}, {5000, 0}};
  for (const auto &c : cases) {
    StartAt(c.x, 0, 1, h);
    int src = SourceOf(h, 1);
    ASSERT_GE(src, 0);
    EXPECT_NEAR(s_alSrc[src].scaledGain, c.gain, 1e-4) << c.x;
    EXPECT_NEAR(SourceFloat(src, AL_GAIN), c.gain, 1e-4) << c.x;
    S_StopAllSounds();
  }
}

// ---------------------------------------------------------------------------

class OpenALLoopTest : public OpenALTest {
 protected:
  void SetUp() override {
    OpenALTest::SetUp();
    Tone("sound/hum.wav", AL_TEST_RATE, 16, 1, "1 sine 300");
    Tone("sound/buzz.wav", AL_TEST_RATE, 16, 1, "1 sine 500");
    StartAL();
    hum = Register("sound/hum.wav");
    buzz = Register("sound/buzz.wav");
    ASSERT_GT(hum, 0);
    ASSERT_GT(buzz, 0);
  }
  void Persistent(int entity, float x, sfxHandle_t sfx) {
    const vec3_t at = {x, 0, 0};
    S_AddPersistentLoopingSound(entity, at, vec3_origin, sfx);
  }
  void PerFrame(int entity, float x, sfxHandle_t sfx) {
    const vec3_t at = {x, 0, 0};
    S_AddLoopingSound(entity, at, vec3_origin, sfx);
  }
  sfxHandle_t hum = 0, buzz = 0;
};

TEST_F(OpenALLoopTest, PersistentLoopsOfOneSoundPlayInStep) {
  LoopFrame([&] { Persistent(10, 100, hum); });
  int first = SourceOf(hum, 10);
  ASSERT_GE(first, 0);
  // Set up at its first update, the loop sounds where it was added.
  ALfloat at[3];
  oal.alGetSourcefv(s_alSrc[first].source, AL_POSITION, at);
  EXPECT_EQ(at[0], 100.0f);
  ASSERT_TRUE(UpdateUntil([&] {
    Persistent(10, 100, hum);
    return SecOffset(first) > 0.3f;
  }));
  LoopFrame([&] {
    Persistent(10, 100, hum);
    Persistent(11, 200, hum);
  });
  int second = SourceOf(hum, 11);
  ASSERT_GE(second, 0);
  EXPECT_EQ(State(second), AL_PLAYING);
  EXPECT_LE(LoopDistance(SecOffset(first), SecOffset(second), 1.0), 0.02);
  EXPECT_EQ(s_alSounds[hum].loopCount, 2);
  EXPECT_EQ(s_alSounds[hum].loopActiveCount, 2);
}

// Out of hearing a persistent loop stops; heard again it starts where its master
// would be by now, modulo the sound's length.
TEST_F(OpenALLoopTest, LoopOutOfHearingResumesAtItsMastersPosition) {
  LoopFrame([&] { Persistent(10, 100, hum); });
  int src = SourceOf(hum, 10);
  ASSERT_GE(src, 0);
  ASSERT_TRUE(UpdateUntil([&] {
    Persistent(10, 100, hum);
    return SecOffset(src) > 0.3f;
  }));
  float position = SecOffset(src);
  Clock::time_point left = Clock::now();
  LoopFrame([&] { Persistent(10, 5000, hum); });
  EXPECT_EQ(State(src), AL_STOPPED);
  EXPECT_FALSE(s_alSrc[src].playing);
  EXPECT_EQ(SourceOf(hum, 10), src);  // the entity keeps its source

  ASSERT_TRUE(UpdateUntil([&] {
    Persistent(10, 5000, hum);
    return Seconds(left, Clock::now()) > 1.2;
  }));
  Clock::time_point back = Clock::now();
  LoopFrame([&] { Persistent(10, 100, hum); });
  EXPECT_EQ(State(src), AL_PLAYING);
  double expected = std::fmod(position + Seconds(left, back), 1.0);
  EXPECT_LE(LoopDistance(SecOffset(src), expected, 1.0), 0.04) << SecOffset(src) << " for " << expected;
}

// The master of two paused loops is stopped for good: the other one takes the
// position over, and resumes from it even once the stopped one's source plays
// something else.
TEST_F(OpenALLoopTest, StoppedMasterHandsItsPositionToAPausedLoop) {
  LoopFrame([&] {
    Persistent(10, 100, hum);
    Persistent(11, 100, hum);
  });
  int kept = SourceOf(hum, 10), stopped = SourceOf(hum, 11);
  ASSERT_TRUE(UpdateUntil([&] {
    Persistent(10, 100, hum);
    Persistent(11, 100, hum);
    return SecOffset(kept) > 0.3f;
  }));
  float position = SecOffset(kept);
  Clock::time_point left = Clock::now();
  LoopFrame([&] {
    Persistent(10, 5000, hum);
    Persistent(11, 5000, hum);
  });
  ASSERT_EQ(s_alSounds[hum].masterLoopSource, stopped);
  S_StopLoopingSound(11);
  LoopFrame([&] {
    Persistent(10, 5000, hum);
    PerFrame(12, 100, buzz);
  });
  ASSERT_EQ(SourceOf(buzz, 12), stopped);

  ASSERT_TRUE(UpdateUntil([&] {
    Persistent(10, 5000, hum);
    PerFrame(12, 100, buzz);
    return Seconds(left, Clock::now()) > 1.2;
  }));
  Clock::time_point back = Clock::now();
  LoopFrame([&] {
    Persistent(10, 100, hum);
    PerFrame(12, 100, buzz);
  });
  ASSERT_EQ(State(kept), AL_PLAYING);
  double expected = std::fmod(position + Seconds(left, back), 1.0);
  EXPECT_LE(LoopDistance(SecOffset(kept), expected, 1.0), 0.04) << SecOffset(kept) << " for " << expected;
  EXPECT_EQ(s_alSounds[hum].masterLoopSource, kept);
}

TEST_F(OpenALLoopTest, PerFrameLoopsGoWhenNotAddedAndChangeTheirSound) {
  LoopFrame([&] {
    PerFrame(20, 100, hum);
    PerFrame(21, 100, hum);
  });
  int gone = SourceOf(hum, 20), changed = SourceOf(hum, 21);
  ASSERT_GE(gone, 0);
  ASSERT_GE(changed, 0);
  EXPECT_EQ(State(gone), AL_PLAYING);

  LoopFrame([&] { PerFrame(21, 100, buzz); });
  EXPECT_FALSE(s_alSrc[gone].active);
  EXPECT_FALSE(s_alEntities[20].hasSource);
  EXPECT_EQ(s_alSrc[changed].sound, buzz);
  EXPECT_EQ(SourceInt(changed, AL_BUFFER), (ALint)s_alSounds[buzz].buffer);
  EXPECT_EQ(State(changed), AL_PLAYING);
  EXPECT_EQ(s_alSounds[hum].loopCount, 0);
  EXPECT_EQ(s_alSounds[buzz].loopCount, 1);

  // A loop stopped before its source was set up was never counted on a sound.
  PerFrame(22, 100, hum);
  S_StopLoopingSound(22);
  LoopFrame([&] {});
  for (sfxHandle_t h : {0, hum, buzz}) {
    EXPECT_EQ(s_alSounds[h].loopCount, 0) << h;
    EXPECT_EQ(s_alSounds[h].loopActiveCount, 0) << h;
  }
  EXPECT_EQ(s_alActiveSrc, 0);
}

// ---------------------------------------------------------------------------

class OpenALStreamTest : public OpenALTest {
 protected:
  std::vector<int16_t> Pcm(double seconds) {
    std::vector<int16_t> pcm((size_t)(seconds * AL_TEST_RATE));
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(8000 * std::sin(i * 0.1));
    return pcm;
  }
  void Feed(int stream, const std::vector<int16_t> &pcm, int entity = -1) {
    S_RawSamples(stream, (int)pcm.size(), AL_TEST_RATE, 2, 1, (const byte *)pcm.data(), 1.0f, entity);
  }
};

TEST_F(OpenALStreamTest, StreamPlaysOutAndGivesItsSourceBack) {
  StartAL();
  Feed(1, Pcm(0.2));
  int src = s_alStreams[1].srcIndex;
  ASSERT_GE(src, 0);
  EXPECT_TRUE(s_alSrc[src].locked);
  S_Update();
  EXPECT_EQ(State(src), AL_PLAYING);
  ASSERT_TRUE(UpdateUntil([&] { return s_alStreams[1].srcIndex < 0; }));
  EXPECT_FALSE(s_alSrc[src].locked);
  EXPECT_EQ(s_alActiveSrc, 0);
}

// OpenAL counts a buffer queued on a stopped source as played: samples that come
// after a stream ran dry, or to the stopped source a drained stream gave back, must
// still be heard, where voice would otherwise stay silent after its first pause.
TEST_F(OpenALStreamTest, StreamPlaysAgainAfterAnUnderrunAndOnTheSourceItGaveBack) {
  StartAL();
  Feed(1, Pcm(0.05));
  int src = s_alStreams[1].srcIndex;
  ASSERT_GE(src, 0);
  S_Update();
  auto limit = Clock::now() + std::chrono::seconds(10);
  while (State(src) != AL_STOPPED && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(State(src), AL_STOPPED);

  for (const char *when : {"after the underrun", "on the source given back"}) {
    Feed(1, Pcm(0.05));
    S_Update();
    // Counted as played, the buffer would be gone and the source given back at once.
    ASSERT_EQ(s_alStreams[1].srcIndex, src) << when;
    EXPECT_TRUE(s_alStreams[1].playing) << when;
    ASSERT_TRUE(UpdateUntil([&] { return s_alStreams[1].srcIndex < 0; })) << when;
  }
}

// A peer sending voice faster than it plays holds at most 2 seconds queued.
TEST_F(OpenALStreamTest, StreamFedAtTwiceRealTimeHoldsTwoSeconds) {
  StartAL();
  const double chunk = 0.02;
  std::vector<int16_t> pcm = Pcm(chunk);
  Clock::time_point start = Clock::now();
  double fed = 0, mostQueued = 0;
  ASSERT_TRUE(UpdateUntil([&] {
    double elapsed = Seconds(start, Clock::now());
    for (; fed < 2 * elapsed; fed += chunk) {
      Feed(2, pcm, 7);
    }
    int src = s_alStreams[2].srcIndex;
    if (src >= 0) {
      double queued = (SourceInt(src, AL_BUFFERS_QUEUED) - SourceInt(src, AL_BUFFERS_PROCESSED)) * chunk;
      mostQueued = std::max(mostQueued, queued);
    }
    return elapsed > 3;
  }));
  EXPECT_LE(mostQueued, AL_STREAM_MAX_QUEUED_SECONDS + 1e-6);
  EXPECT_GE(mostQueued, AL_STREAM_MAX_QUEUED_SECONDS - 0.2);
}

TEST_F(OpenALStreamTest, StopAllSoundsFreesEverySource) {
  Tone("sound/tone.wav", AL_TEST_RATE, 16, 1, "5 sine 440");
  Tone("music/theme.wav", AL_TEST_RATE, 16, 2, "5 sine 440");
  StartAL();
  sfxHandle_t h = Register("sound/tone.wav");
  S_StartLocalSound(h, 0);
  S_StartSound(vec3_origin, 1, 0, h);
  LoopFrame([&] { S_AddLoopingSound(2, vec3_origin, vec3_origin, h); });
  Feed(1, Pcm(1));
  Feed(3, Pcm(1), 4);
  S_StartBackgroundTrack("music/theme.wav", "");
  S_Update();
  ASSERT_EQ(s_alActiveSrc, 6);
  ASSERT_TRUE(s_alMusicPlaying);

  S_StopAllSounds();
  EXPECT_EQ(s_alActiveSrc, 0);
  for (int i = 0; i < s_alNumSrc; i++) {
    EXPECT_FALSE(s_alSrc[i].locked) << i;
    EXPECT_NE(State(i), AL_PLAYING) << i;
  }
  for (const alStream_t &stream : s_alStreams) {
    EXPECT_EQ(stream.srcIndex, -1);
  }
  EXPECT_FALSE(s_alMusicPlaying);
  EXPECT_EQ(s_alMusicSourceIndex, -1);
}

// Each restart sets the table up again: the default sound stays handle 0 and no
// record is left over, where one would leak at each restart until none was free.
TEST_F(OpenALStreamTest, RestartsKeepTheDefaultSoundAndTheTableSize) {
  Tone("sound/tone.wav", AL_TEST_RATE, 16, 1, "0.1 sine 440");
  StartAL();
  for (int restart = 0; restart < 10; restart++) {
    EXPECT_EQ(Register(DEFAULT_SOUND_NAME), 0) << restart;
    EXPECT_EQ(Register("sound/tone.wav"), 1) << restart;
    EXPECT_EQ(s_alNumSounds, 2) << restart;
    EXPECT_TRUE(s_alSounds[0].loaded);
    PrintCapture quiet;
    S_Shutdown();
    S_Startup();
    S_BeginRegistration();
  }
}

// ---------------------------------------------------------------------------

TEST_F(OpenALTest, DeviceAndCaptureChoices) {
  const struct {
    std::vector<std::pair<std::string, std::string>> cvars;
    std::vector<std::string> printed;
  } cases[] = {
      {{{"s_alDevice", "No Such Device"}},
       {"Failed to open OpenAL device 'No Such Device', trying default.\n", "Using OpenAL sound backend\n"}},
      // The null driver has no capture device.
      {{}, {"OpenAL capture device failed to open.\n"}},
      {{{"s_alInputDevice", "No Such Input"}}, {"Failed to open OpenAL Input device 'No Such Input', trying default.\n"}},
      {{{"cl_useMumble", "1"}}, {"OpenAL capture support disabled for Mumble support\n"}},
      {{{"s_alCapture", "0"}}, {"OpenAL capture support disabled by user ('+set s_alCapture 1' to enable)\n"}},
  };
  for (const auto &c : cases) {
    std::string printed = StartAL("null", c.cvars);
    for (const std::string &line : c.printed) {
      EXPECT_NE(printed.find(line), std::string::npos) << line << "in\n" << printed;
    }
    EXPECT_EQ(Cvar_VariableString("s_alAvailableDevices"), std::string("No Output\n"));
    // Voice chat gets nothing to send.
    S_StartCapture();
    byte samples[64];
    EXPECT_EQ(S_AvailableCaptureSamples(), 0);
    S_Capture(32, samples);
    S_StopCapture();
    StopAL();
    for (const auto &cvar : c.cvars) {
      Cvar_Reset(cvar.first.c_str());
    }
  }
}

}  // namespace
