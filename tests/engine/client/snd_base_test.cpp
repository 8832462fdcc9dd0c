// The software backend's sounds, sample memory and channels, on the fake clock and
// SDL's dummy driver (nothing is mixed here).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cvar.h"
#include "engine/client/snd_fixture.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

std::vector<int> SoundSamples(const sfx_t *sfx) {
  std::vector<int> out;
  const sndChunk_t *chunk = sfx->chunks;
  for (int i = 0; i < sfx->length; i++) {
    if (i && i % SND_CHUNK_SIZE == 0) {
      chunk = chunk->next;
    }
    out.push_back(chunk->samples[i % SND_CHUNK_SIZE]);
  }
  return out;
}

class SoundBaseTest : public SoundTest {
 protected:
  sfxHandle_t Register(const std::string &name, std::string *printed = nullptr) {
    PrintCapture out;
    sfxHandle_t h = S_RegisterSound(name.c_str(), false);
    if (printed) {
      *printed = out.Text();
    }
    return h;
  }
  // A record for the name without loading it, as a handle.
  sfxHandle_t Record(const std::string &name) { return (sfxHandle_t)(S_FindName(name.c_str()) - s_knownSfx); }
  void Start(int entity, sfxHandle_t h, int entityChannel = 0) {
    PrintCapture quiet;
    S_StartSound(nullptr, entity, entityChannel, h);
  }
  int Playing(int entity, sfxHandle_t h) {
    int n = 0;
    for (const mixChannel_t &ch : s_channels) {
      n += ch.sound == &s_knownSfx[h] && ch.entity == entity;
    }
    return n;
  }
};

TEST_F(SoundBaseTest, LoadingResamplesToTheOutputRate) {
  Tone("sound/fast.wav", 44100, 16, 1, "0.1 sine 1000");
  Tone("sound/slow.wav", 11025, 8, 1, "1000s sine 300");
  Tone("sound/stereo.wav", 22050, 16, 2, "0.1 sine 440 sine 660");
  StartSound();
  ASSERT_EQ(s_output.speed, 22050);

  sfx_t *fast = &s_knownSfx[Register("sound/fast.wav")];
  std::vector<int16_t> source = WavSamples16(GamePath("sound/fast.wav"));
  ASSERT_EQ(fast->length, (int)source.size() / 2);
  std::vector<int> got = SoundSamples(fast);
  for (int i = 0; i < fast->length; i++) {
    ASSERT_EQ(got[i], source[2 * i]) << i;  // every second sample
  }

  sfx_t *slow = &s_knownSfx[Register("sound/slow.wav")];
  std::string bytes = WavData(ReadBytes(GamePath("sound/slow.wav")));
  ASSERT_EQ(slow->length, (int)bytes.size() * 2);
  got = SoundSamples(slow);
  for (int i = 0; i < slow->length; i++) {
    ASSERT_EQ(got[i], ((byte)bytes[i / 2] - 128) * 256) << i;  // each one twice, centred on 0
  }

  // A stereo file plays at its own length, as the mean of its sides.
  sfx_t *stereo = &s_knownSfx[Register("sound/stereo.wav")];
  source = WavSamples16(GamePath("sound/stereo.wav"));
  ASSERT_EQ(stereo->length, (int)source.size() / 2);
  got = SoundSamples(stereo);
  for (int i = 0; i < stereo->length; i++) {
    ASSERT_EQ(got[i], (source[2 * i] + source[2 * i + 1]) >> 1) << i;
  }
  EXPECT_EQ(S_SoundLength(Register("sound/stereo.wav")), stereo->length * 1000 / 22050);
}

TEST_F(SoundBaseTest, EvictionFreesTheLeastRecentlyUsedSoundNothingPlays) {
  // Each sound takes 500 of the 1536 chunks of one megabyte: 256000 8-bit samples
  // at 11025 Hz, doubled at 22050.
  const std::string synth = std::to_string(256000.0 / 11025) + " sine 300";
  for (const char *name : {"a", "b", "c", "d", "e"}) {
    Tone(std::string("sound/") + name + ".wav", 11025, 8, 1, synth);
  }
  Tone("sound/feedback/hit.wav", 22050, 16, 1, "0.01 sine 880");
  StartSound({{"com_soundMegs", "1"}});
  ASSERT_EQ(s_knownSfx[0].loaded && s_knownSfx[0].chunks != nullptr, true);
  int base = g_fakeNow;
  auto at = [&](int t) { g_fakeNow = base + t; };
  int used = S_Mem_UsedBytes();

  at(1000);
  sfxHandle_t a = Register("sound/a.wav");
  at(2000);
  sfxHandle_t b = Register("sound/b.wav");
  at(2500);
  Start(1, b);  // b is older than c, but it plays
  at(3000);
  sfxHandle_t c = Register("sound/c.wav");
  ASSERT_TRUE(a && b && c);
  EXPECT_GE(S_Mem_UsedBytes(), used);
  used = S_Mem_UsedBytes();

  at(5000);
  sfxHandle_t d = Register("sound/d.wav");
  at(6000);
  sfxHandle_t e = Register("sound/e.wav");
  ASSERT_TRUE(d && e);
  // The default sound is the oldest of all, yet other candidates go first.
  EXPECT_TRUE(s_knownSfx[0].chunks);
  EXPECT_FALSE(s_knownSfx[a].chunks);
  EXPECT_TRUE(s_knownSfx[b].chunks);
  EXPECT_FALSE(s_knownSfx[c].chunks);
  EXPECT_FALSE(s_knownSfx[a].loaded);
  EXPECT_GT(S_Mem_UsedBytes(), used);  // the used figure only grows

  // Playing an evicted sound loads it again, at the cost of the oldest one left.
  at(7000);
  Start(2, a);
  EXPECT_TRUE(s_knownSfx[a].chunks);
  EXPECT_EQ(Playing(2, a), 1);
  EXPECT_FALSE(s_knownSfx[d].chunks);

  // With every loaded sound playing (and the default sound too small to make room),
  // a load fails to the default sound instead of freeing what plays.
  at(8000);
  Start(3, e);
  std::string printed;
  at(9000);
  EXPECT_EQ(Register("sound/c.wav", &printed), 0);
  EXPECT_NE(printed.find("no sound memory left for sound/c.wav"), std::string::npos) << printed;
  EXPECT_TRUE(s_knownSfx[a].chunks && s_knownSfx[b].chunks && s_knownSfx[e].chunks);
}

TEST_F(SoundBaseTest, EmptyPoolLoadsNothing) {
  Tone("sound/a.wav", 22050, 16, 1, "0.1 sine 440");
  StartSound({{"com_soundMegs", "0"}});
  std::string printed;
  EXPECT_EQ(Register("sound/a.wav", &printed), 0);
  EXPECT_NE(printed.find("could not find sound/a.wav"), std::string::npos) << printed;
  EXPECT_EQ(S_Mem_FreeBytes(), 0);
}

TEST_F(SoundBaseTest, NamesIgnoreCaseAndTheTableNeverEndsTheProgram) {
  Tone("sound/a.wav", 22050, 16, 1, "0.05 sine 440");
  StartSound();
  sfxHandle_t a = Register("sound/a.wav");
  EXPECT_GT(a, 0);
  EXPECT_EQ(Register("SOUND/A.WAV"), a);

  std::string printed;
  EXPECT_EQ(Register(std::string(63, 'x'), &printed), 0);  // accepted, but no such file
  EXPECT_NE(printed.find("could not find"), std::string::npos) << printed;
  EXPECT_EQ(Register(std::string(64, 'x'), &printed), 0);
  EXPECT_NE(printed.find("Sound name exceeds MAX_QPATH"), std::string::npos) << printed;
  EXPECT_EQ(Register("", &printed), 0);
  EXPECT_NE(printed.find("empty name"), std::string::npos) << printed;

  {
    PrintCapture quiet;
    for (int i = s_numSfx; i < MAX_SFX; i++) {
      S_RegisterSound(("sound/missing" + std::to_string(i)).c_str(), false);
    }
  }
  ASSERT_EQ(s_numSfx, MAX_SFX);
  Tone("sound/late.wav", 22050, 16, 1, "0.05 sine 440");
  EXPECT_EQ(Register("sound/late.wav", &printed), 0);
  EXPECT_NE(printed.find("no room for sound/late.wav among 4096 sounds"), std::string::npos) << printed;
  EXPECT_EQ(Register("sound/a.wav"), a);  // known names still resolve
}

TEST_F(SoundBaseTest, RepeatsAndAllowancesPerEntity) {
  Tone("sound/a.wav", 22050, 16, 1, "0.5 sine 440");
  StartSound();
  sfxHandle_t a = Register("sound/a.wav");
  const struct {
    int entity, starts, gap, playing;
  } cases[] = {
      {1, 2, 49, 1},  // twice within 50 ms: once
      {2, 2, 50, 2},
      {3, 6, 50, 5},  // four copies playing let a fifth start, no more
      {0, 10, 50, 9}, // the listener's entity: eight let a ninth start
  };
  for (const auto &c : cases) {
    for (int i = 0; i < c.starts; i++) {
      Start(c.entity, a);
      g_fakeNow += c.gap;
    }
    EXPECT_EQ(Playing(c.entity, a), c.playing) << "entity " << c.entity;
  }
}

TEST_F(SoundBaseTest, StealingWhenEveryChannelIsBusy) {
  StartSound();
  const int listener = 0;
  struct Busy {
    int entity, entityChannel;
  };
  // Fills the 96 channels in order of age (channel 95 first, channel 0 last).
  auto fill = [&](const std::vector<Busy> &busy) {
    S_ClearSoundBuffer();
    for (int i = 0; i < MAX_CHANNELS; i++) {
      g_fakeNow += 10;
      const Busy &b = busy[i % busy.size()];
      Start(b.entity, Record("s" + std::to_string(i)), b.entityChannel);
    }
  };
  auto stolen = [&](int entity) -> int {
    g_fakeNow += 10;
    sfxHandle_t fresh = Record("fresh");
    PrintCapture out;
    S_StartSound(nullptr, entity, 0, fresh);
    for (int i = 0; i < MAX_CHANNELS; i++) {
      if (s_channels[i].sound == &s_knownSfx[fresh]) {
        return i;
      }
    }
    return out.Text().find("dropping sound") != std::string::npos ? -1 : -2;
  };
  // a: the entity's own oldest channel not on entity channel 7.
  fill({{5, 7}, {1, 0}, {5, 0}, {2, 0}});
  EXPECT_EQ(stolen(5), 93);
  // b: the oldest channel of another entity than the listener's, not on channel 7.
  fill({{listener, 0}, {9, 7}, {3, 0}, {4, 0}});
  EXPECT_EQ(stolen(8), 93);
  EXPECT_EQ(stolen(listener), 92);
  // c: only listener sounds and channel 7 left, channel 0 the listener's: the oldest.
  fill({{9, 7}, {listener, 0}});
  EXPECT_EQ(stolen(8), 95);
  // d: the same with channel 0 on another entity: the sound is dropped.
  fill({{listener, 0}, {9, 7}});
  EXPECT_EQ(stolen(8), -1);
}

TEST_F(SoundBaseTest, DisabledUntilRegistrationBegins) {
  Tone("sound/a.wav", 22050, 16, 1, "0.5 sine 440");
  StartSound();
  sfxHandle_t a = Register("sound/a.wav");
  S_DisableSounds();
  Start(1, a);
  EXPECT_EQ(Playing(1, a), 0);
  S_BeginRegistration();
  Start(1, a);
  EXPECT_EQ(Playing(1, a), 1);
  EXPECT_EQ(S_SoundTime(), s_soundtime + 22050);
}

TEST_F(SoundBaseTest, RestartKeepsHandlesAndLoadsAgainAtANewRate) {
  Tone("sound/a.wav", 22050, 16, 1, "0.5 sine 440");
  StartSound();
  sfxHandle_t a = Register("sound/a.wav");
  int length = s_knownSfx[a].length;
  int count = s_numSfx;
  for (const char *speed : {"22050", "44100"}) {
    StopSound();
    StartSound({{"s_sdlSpeed", speed}});
    EXPECT_EQ(Register("sound/a.wav"), a) << speed;
    EXPECT_EQ(s_numSfx, count) << speed;
  }
  EXPECT_EQ(s_knownSfx[a].length, 2 * length);
  EXPECT_EQ(Register(DEFAULT_SOUND_NAME), 0);
}

TEST_F(SoundBaseTest, SpatializationPansAndAttenuates) {
  StartSound();
  const struct {
    vec3_t origin;
    int left, right;
  } cases[] = {
      {{0, 200, 0}, 114, 0},    // hard left: (1 - 120 * 0.0008) * 127
      {{0, -200, 0}, 0, 114},   // hard right
      {{80, 0, 0}, 63, 63},     // ahead within full volume: half on each side
      {{1330, 0, 0}, 0, 0},     // out of hearing
      {{NAN, 0, 0}, 0, 0},      // a bad origin is silent, never undefined
  };
  for (const auto &c : cases) {
    int left, right;
    S_Base_SpatializeOrigin(c.origin, 127, &left, &right);
    EXPECT_EQ(left, c.left) << c.origin[0] << " " << c.origin[1];
    EXPECT_EQ(right, c.right) << c.origin[0] << " " << c.origin[1];
  }
}

TEST_F(SoundBaseTest, EntityNumbersOutsideTheRecordsAreDropErrors) {
  Tone("sound/a.wav", 22050, 16, 1, "0.1 sine 440");
  StartSound();
  sfxHandle_t a = Register("sound/a.wav");
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const struct {
    const char *text;
    std::function<void()> call;
  } cases[] = {
      {"S_StartSound: bad entitynum 1024", [&] { S_StartSound(nullptr, 1024, 0, a); }},
      {"S_UpdateEntityPosition: bad entitynum -1", [&] { S_UpdateEntityPosition(-1, vec3_origin); }},
      {"S_AddLoopingSound: bad entitynum 5000", [&] { S_AddLoopingSound(5000, vec3_origin, vec3_origin, a); }},
      {"S_AddPersistentLoopingSound: bad entitynum -2",
       [&] { S_AddPersistentLoopingSound(-2, vec3_origin, vec3_origin, a); }},
      {"S_StopLoopingSound: bad entitynum 1024", [&] { S_StopLoopingSound(1024); }},
      {"S_Respatialize: bad entitynum 1024", [&] { S_Respatialize(1024, vec3_origin, axis, 0); }},
  };
  for (const auto &c : cases) {
    CaughtError e = CatchError(c.call);
    EXPECT_TRUE(e.raised) << c.text;
    EXPECT_EQ(e.code, ERR_DROP) << c.text;
    EXPECT_EQ(e.text, c.text);
  }
  // With an origin the entity number is only a tag.
  S_StartSound(vec3_origin, 5000, 0, a);
  PrintCapture out;
  S_StartSound(nullptr, 1, 0, MAX_SFX);
  EXPECT_NE(out.Text().find("handle 4096 out of range"), std::string::npos) << out.Text();
}

}  // namespace
