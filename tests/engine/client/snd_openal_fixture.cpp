/*
 * Runs the engine's sound code on OpenAL Soft for tests and measures the audio it renders. StartAL
 * writes a config file, points the library at it through the environment, then starts sound and
 * places the listener. Tests then step S_Update against wall time and read source state from the
 * engine's own s_alSrc table. With the wave driver, StopAL comes before the output is read, and
 * FindBursts and SoxRms work on that recording.
 */
#include "engine/client/snd_openal_fixture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "common/cvar.h"
#include "support/print_capture.h"

void OpenALTest::SetUp() {
  SoundTest::SetUp();
  // OpenAL's start-up ends the program without its default sound.
  Tone(DEFAULT_SOUND_NAME, AL_TEST_RATE, 16, 1, "0.05 sine 1000");
}

void OpenALTest::TearDown() {
  SoundTest::TearDown();
  // The environment belongs to the whole process, so the path would otherwise carry over into
  // later tests.
  unsetenv("ALSOFT_CONF");
}

std::string OpenALTest::StartAL(const std::string &driver,
                                const std::vector<std::pair<std::string, std::string>> &cvars) {
  std::string conf = box.Root() + "/alsoft.conf";
  std::string text = "[general]\ndrivers=" + driver + "\nfrequency=" + std::to_string(AL_TEST_RATE) +
                     "\nchannels=stereo\nsample-type=int16\nperiod_size=256\n";
  if (driver == "wave") {
    wavPath = box.Root() + "/out.wav";
    text += "[wave]\nfile=" + wavPath + "\n";
  }
  WriteText(conf, text);
  // Both the file and the variable must be in place before S_Startup, because OpenAL Soft reads
  // its configuration as it initialises.
  setenv("ALSOFT_CONF", conf.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Cvar_Set("s_useOpenAL", "1");
  for (const auto &c : cvars) {
    Cvar_Set(c.first.c_str(), c.second.c_str());
  }
  std::string printed;
  {
    PrintCapture out;
    S_Startup();
    S_BeginRegistration();
    printed = out.Text();
  }
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  S_Respatialize(0, vec3_origin, axis, 0);
  return printed;
}

std::string OpenALTest::StopAL() {
  PrintCapture out;
  S_Shutdown();
  return out.Text();
}

// done() is tested before the clock, so a condition that already holds returns true without an
// update, even with a limit of 0.
bool OpenALTest::UpdateUntil(const std::function<bool()> &done, int limitMsec) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMsec);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) {
      return false;
    }
    S_Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void OpenALTest::UpdateFor(int msec) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msec);
  UpdateUntil([&] { return std::chrono::steady_clock::now() >= end; }, msec + 1000);
}

void OpenALTest::LoopFrame(const std::function<void()> &addLoops) {
  S_ClearLoopingSounds(false);
  addLoops();
  S_Update();
}

sfxHandle_t OpenALTest::Register(const std::string &name) {
  PrintCapture quiet;
  return S_RegisterSound(name.c_str(), false);
}

int OpenALTest::SourceOf(sfxHandle_t sfx, int entity) {
  // The lowest matching index wins when several sources play the same sound.
  for (int i = 0; i < s_alNumSrc; i++) {
    const alSrc_t &src = s_alSrc[i];
    if (src.active && src.sound == sfx && (entity < 0 || src.entity == entity)) {
      return i;
    }
  }
  return -1;
}

ALint OpenALTest::SourceInt(int src, ALenum param) {
  ALint value = 0;
  // src indexes s_alSrc and is not an AL source name, so a -1 from SourceOf must be ruled out
  // first.
  oal.alGetSourcei(s_alSrc[src].source, param, &value);
  return value;
}

float OpenALTest::SourceFloat(int src, ALenum param) {
  float value = 0;
  oal.alGetSourcef(s_alSrc[src].source, param, &value);
  return value;
}

ALint OpenALTest::State(int src) { return SourceInt(src, AL_SOURCE_STATE); }

float OpenALTest::SecOffset(int src) { return SourceFloat(src, AL_SEC_OFFSET); }

// ---------------------------------------------------------------------------

std::vector<Burst> FindBursts(const std::vector<int16_t> &stereo, int threshold) {
  const int gap = AL_TEST_RATE / 20;
  std::vector<Burst> bursts;
  // Starting at gap lets the first loud frame open a burst, so bursts.back() is valid below.
  int frames = (int)stereo.size() / 2, quiet = gap;
  for (int i = 0; i < frames; i++) {
    bool loud = std::abs(stereo[2 * i]) > threshold || std::abs(stereo[2 * i + 1]) > threshold;
    if (!loud) {
      quiet++;
      continue;
    }
    if (quiet >= gap) {
      bursts.push_back({i, 0});
    }
    // Short dips are counted but trailing silence is not: loud frames at 100 and 600 alone give
    // from 100, count 501.
    bursts.back().count = i + 1 - bursts.back().from;
    quiet = 0;
  }
  return bursts;
}

double SoxRms(const std::string &wav, int channel, int from, int count) {
  // From 1000 with count 400, this measures 200 frames starting at 1100, clear of the edges. sox
  // prints stat on stderr, hence the redirect.
  std::string command = "sox '" + wav + "' -n trim " + std::to_string(from + count / 4) + "s " +
                        std::to_string(count / 2) + "s remix " + std::to_string(channel) + " stat 2>&1";
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  char line[256];
  while (pipe && fgets(line, sizeof(line), pipe.get())) {
    double value;
    if (sscanf(line, "RMS amplitude: %lf", &value) == 1) {
      return value;
    }
  }
  ADD_FAILURE() << "no RMS from: " << command;
  return 0;
}

// The factor 20 suits amplitudes: a ratio of 3 gives about 9.5 dB.
double Decibels(double ratio) { return 20 * std::log10(ratio); }
