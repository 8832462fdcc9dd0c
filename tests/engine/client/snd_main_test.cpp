// The front end over a recording fake backend: the mute gates, "play", "music",
// start-up and shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "engine/client/snd_fixture.h"
#include "support/print_capture.h"

namespace {

std::vector<std::string> g_calls;
int g_registered;

void Record(const std::string &call) { g_calls.push_back(call); }

// Every slot of the fake records its call; registration gives 0 for the default
// sound's name, else the number of names registered so far.
soundBackend_t FakeBackend(void) {
  soundBackend_t b = {};
  b.Shutdown = [] { Record("Shutdown"); };
  b.StartSound = [](const vec3_t, int, int, sfxHandle_t h) { Record("StartSound " + std::to_string(h)); };
  b.StartSoundIgnoringMute = [](const vec3_t, int, int, sfxHandle_t) { Record("StartSoundIgnoringMute"); };
  b.StartLocalSound = [](sfxHandle_t h, int c) {
    Record("StartLocalSound " + std::to_string(h) + " " + std::to_string(c));
  };
  b.StartBackgroundTrack = [](const char *i, const char *l) {
    Record(std::string("StartBackgroundTrack ") + i + "|" + l);
  };
  b.StopBackgroundTrack = [] { Record("StopBackgroundTrack"); };
  b.RawSamples = [](int, int, int, int, int, const byte *, float, int) { Record("RawSamples"); };
  b.ClearLoopingSounds = [](bool k) { Record(std::string("ClearLoopingSounds ") + (k ? "1" : "0")); };
  b.AddLoopingSound = [](int, const vec3_t, const vec3_t, sfxHandle_t) { Record("AddLoopingSound"); };
  b.AddPersistentLoopingSound = [](int, const vec3_t, const vec3_t, sfxHandle_t) {
    Record("AddPersistentLoopingSound");
  };
  b.Update = [] { Record("Update"); };
  b.RegisterSound = [](const char *name, bool) -> sfxHandle_t {
    Record(std::string("RegisterSound ") + name);
    return std::string(name) == DEFAULT_SOUND_NAME ? 0 : ++g_registered;
  };
  b.SoundLength = [](sfxHandle_t) { return 1234; };
  b.SoundList = [] { Record("SoundList"); };
  b.SoundInfo = [] { Record("SoundInfo"); };
  b.StopAllSounds = [] { Record("StopAllSounds"); };
  return b;
}

class SoundFrontTest : public SoundTest {
 protected:
  void StartFake() {
    StartSound({}, "");
    S_Base_Shutdown();  // the fake takes the software backend's place
    s_backend = FakeBackend();
    g_calls.clear();
    g_registered = 0;
  }
};

TEST_F(SoundFrontTest, MuteValueFollowsFocusAndMinimisation) {
  StartFake();
  const struct {
    const char *minimized, *unfocused, *mute, *whenMinimized, *whenUnfocused;
    int expected;
  } cases[] = {
      {"0", "0", "3", "1", "2", 3},  // focused: s_mute
      {"0", "1", "3", "1", "2", 2},  // unfocused: s_muteWhenUnfocused
      {"1", "1", "3", "1", "2", 1},  // minimised wins over unfocused
      {"1", "0", "0", "0", "2", 0},
  };
  for (const auto &c : cases) {
    Cvar_Set("com_minimized", c.minimized);
    Cvar_Set("com_unfocused", c.unfocused);
    Cvar_Set("s_mute", c.mute);
    Cvar_Set("s_muteWhenMinimized", c.whenMinimized);
    Cvar_Set("s_muteWhenUnfocused", c.whenUnfocused);
    EXPECT_EQ(S_MuteValue(), c.expected) << c.minimized << c.unfocused;
  }
}

TEST_F(SoundFrontTest, GatesPassByMuteValue) {
  StartFake();
  const struct {
    const char *name;
    void (*run)(void);
    const char *passes;  // the mute values 0..3 that pass, as digits
  } ops[] = {
      {"StartSound", [] { S_StartSound(vec3_origin, 1, 0, 5); }, "02"},
      {"AddLoopingSound", [] { S_AddLoopingSound(1, vec3_origin, vec3_origin, 5); }, "02"},
      {"StartLocalSound", [] { S_StartLocalSound(5, 0); }, "03"},
      {"StartBackgroundTrack", [] { S_StartBackgroundTrack("a", "b"); }, "0"},
      {"AddPersistentLoopingSound", [] { S_AddPersistentLoopingSound(1, vec3_origin, vec3_origin, 5); }, "0"},
      {"StartSoundIgnoringMute", [] { S_StartSoundIgnoringMute(vec3_origin, 1, 0, 5); }, "0123"},
      // cinematic audio and received voice play whatever M is
      {"RawSamples", [] { S_RawSamples(0, 1, 22050, 2, 1, (const byte *)"\0\0", 1, -1); }, "0123"},
  };
  for (int m = 0; m <= 3; m++) {
    Cvar_Set("s_mute", std::to_string(m).c_str());
    for (const auto &op : ops) {
      g_calls.clear();
      op.run();
      bool passes = strchr(op.passes, '0' + m) != nullptr;
      EXPECT_EQ(!g_calls.empty(), passes) << op.name << " at M " << m;
      if (!g_calls.empty()) {
        EXPECT_EQ(g_calls[0].rfind(op.name, 0), 0u) << g_calls[0];
      }
    }
    // "play" passes where local sounds do.
    g_calls.clear();
    Cmd_ExecuteString("play x");
    bool played = !g_calls.empty() && g_calls.back().rfind("StartLocalSound", 0) == 0;
    EXPECT_EQ(played, m == 0 || m == 3) << "play at M " << m;
  }
}

TEST_F(SoundFrontTest, UpdateWhileMutedDropsLoopsAndMusicFirst) {
  StartFake();
  Cvar_Set("s_mute", "0");
  S_Update();
  EXPECT_EQ(g_calls, std::vector<std::string>({"Update"}));
  g_calls.clear();
  Cvar_Set("s_mute", "1");
  S_Update();
  EXPECT_EQ(g_calls, std::vector<std::string>({"ClearLoopingSounds 1", "StopBackgroundTrack", "Update"}));
}

TEST_F(SoundFrontTest, PlayRegistersEachNameAndAddsWav) {
  StartFake();
  const struct {
    const char *command;
    std::vector<std::string> calls;
  } cases[] = {
      {"play foo", {"RegisterSound foo.wav", "StartLocalSound 1 6"}},
      {"play a.ogg b", {"RegisterSound a.ogg", "StartLocalSound 2 6", "RegisterSound b.wav", "StartLocalSound 3 6"}},
      // the default sound's handle is 0: nothing plays
      {"play sound/feedback/hit.wav", {"RegisterSound sound/feedback/hit.wav"}},
  };
  for (const auto &c : cases) {
    g_calls.clear();
    Cmd_ExecuteString(c.command);
    EXPECT_EQ(g_calls, c.calls) << c.command;
  }
}

TEST_F(SoundFrontTest, MusicTakesOneOrTwoNames) {
  StartFake();
  const struct {
    const char *command;
    const char *call;  // null: the usage is printed
  } cases[] = {
      {"music intro", "StartBackgroundTrack intro|"},
      {"music intro loop", "StartBackgroundTrack intro|loop"},
      {"music", nullptr},
      {"music a b c", nullptr},
  };
  for (const auto &c : cases) {
    g_calls.clear();
    PrintCapture out;
    Cmd_ExecuteString(c.command);
    if (c.call) {
      EXPECT_EQ(g_calls, std::vector<std::string>({c.call})) << c.command;
    } else {
      EXPECT_TRUE(g_calls.empty()) << c.command;
      EXPECT_NE(out.Text().find("<musicfile> [<loopfile>]"), std::string::npos) << out.Text();
    }
  }
}

TEST_F(SoundFrontTest, RestartsKeepEachCommandOnceAndShutdownEmptiesTheRecord) {
  StartSound();
  for (int i = 0; i < 2; i++) {
    PrintCapture out;
    S_Shutdown();
    for (const char *name : {"play", "music", "s_list", "s_info", "s_stop"}) {
      EXPECT_FALSE(Cmd_IsRegistered(name)) << name;
    }
    S_Startup();
    EXPECT_EQ(out.Text().find("already defined"), std::string::npos) << out.Text();
    EXPECT_NE(out.Text().find("Using builtin sound backend\n"), std::string::npos) << out.Text();
    for (const char *name : {"play", "music", "s_list", "s_info", "s_stop"}) {
      EXPECT_TRUE(Cmd_IsRegistered(name)) << name;
    }
  }
  // The commands reach the record filled at the latest start-up.
  S_Base_Shutdown();
  s_backend = FakeBackend();
  g_calls.clear();
  Cmd_ExecuteString("s_list");
  Cmd_ExecuteString("s_info");
  Cmd_ExecuteString("s_stop");
  EXPECT_EQ(g_calls, std::vector<std::string>({"SoundList", "SoundInfo", "StopAllSounds"}));

  g_calls.clear();
  S_Shutdown();
  EXPECT_EQ(g_calls, std::vector<std::string>({"Shutdown"}));
  g_calls.clear();
  S_StartLocalSound(1, 0);
  S_Update();
  EXPECT_EQ(S_RegisterSound("x.wav", false), 0);
  EXPECT_EQ(S_SoundLength(1), 0);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(SoundFrontTest, InitSoundZeroSetsNothingUp) {
  Cvar_Set("s_initsound", "0");
  PrintCapture out;
  S_Startup();
  EXPECT_NE(out.Text().find("Sound Disabled\n"), std::string::npos);
  EXPECT_EQ(out.Text().find("builtin"), std::string::npos);
  EXPECT_FALSE(Cmd_IsRegistered("play"));
  EXPECT_EQ(Cvar_FindVar("s_volume"), nullptr);
  EXPECT_EQ(S_RegisterSound("x.wav", false), 0);
  S_Update();
  S_StartLocalSound(1, 0);
}

}  // namespace
