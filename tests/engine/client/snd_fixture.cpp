#include "engine/client/snd_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/cvar.h"
#include "common/memory.h"
#include "support/print_capture.h"

bool RunCommand(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void SoxTone(const std::string &path, int rate, int bits, int channels, const std::string &synth) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string command = "sox -D -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) + " -c " +
                        std::to_string(channels) + (bits == 8 ? " -e unsigned-integer" : " -e signed-integer") +
                        " '" + path + "' synth " + synth;
  ASSERT_TRUE(RunCommand(command)) << command;
}

void OggEncode(const std::string &wav, const std::string &ogg) {
  std::filesystem::create_directories(std::filesystem::path(ogg).parent_path());
  std::string command = "oggenc -Q -o '" + ogg + "' '" + wav + "'";
  ASSERT_TRUE(RunCommand(command)) << command;
}

static uint32_t LittleLong(const std::string &b, size_t at) {
  return (uint32_t)(byte)b[at] | (uint32_t)(byte)b[at + 1] << 8 | (uint32_t)(byte)b[at + 2] << 16 |
         (uint32_t)(byte)b[at + 3] << 24;
}

std::string WavData(const std::string &bytes) {
  for (size_t at = 12; at + 8 <= bytes.size();) {
    uint32_t length = LittleLong(bytes, at + 4);
    if (!bytes.compare(at, 4, "data")) {
      return bytes.substr(at + 8, length);
    }
    at += 8 + length + (length & 1);
  }
  return "";
}

std::vector<int16_t> WavSamples16(const std::string &path) {
  std::string data = WavData(ReadBytes(path));
  std::vector<int16_t> samples(data.size() / 2);
  memcpy(samples.data(), data.data(), samples.size() * 2);
  return samples;
}

static std::string LittleBytes(uint64_t value, int n) {
  std::string out;
  for (int i = 0; i < n; i++) {
    out += (char)(value >> (8 * i));
  }
  return out;
}

std::string WavFile(const std::vector<WavChunk> &chunks) {
  std::string body = "WAVE";
  for (const WavChunk &c : chunks) {
    body += c.id;
    body += LittleBytes(c.length >= 0 ? (uint64_t)c.length : c.payload.size(), 4);
    body += c.payload;
    if (c.pad && (c.payload.size() & 1)) {
      body += '\0';
    }
  }
  return "RIFF" + LittleBytes(body.size(), 4) + body;
}

std::string WavFmt(int channels, int rate, int bits, int formatTag) {
  int block = channels * bits / 8;
  return LittleBytes(formatTag, 2) + LittleBytes(channels, 2) + LittleBytes((uint32_t)rate, 4) +
         LittleBytes((uint32_t)rate * block, 4) + LittleBytes(block, 2) + LittleBytes(bits, 2);
}

int g_fakeNow;
int FakeClock(void) { return g_fakeNow; }

// ---------------------------------------------------------------------------

static void SoundStateReset(void) {
  S_Shutdown();
  S_Mem_Shutdown();
  s_numSfx = 0;
  S_SetFinalFramesHook(nullptr);
}

void SoundTest::SetUp() {
  static bool hunkReady;
  box.Start({{"developer", "0"}});
  if (!hunkReady) {
    Cvar_Set("dedicated", "1");
    Cvar_Set("com_hunkMegs", "160");
    PrintCapture quiet;
    Com_InitHunkMemory();
    hunkReady = true;
  }
  Cvar_Set("dedicated", "0");
  g_fakeNow = 100000;
  S_SetClock(FakeClock);
  SoundStateReset();
}

void SoundTest::TearDown() {
  SoundStateReset();
  S_SetClock(nullptr);
}

void SoundTest::StartSound(const std::vector<std::pair<std::string, std::string>> &cvars, const std::string &diskFile,
                           int diskDelayMsec) {
  diskPath = diskFile;
  if (diskFile.empty()) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  } else {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", std::to_string(diskDelayMsec).c_str(), 1);
  }
  Cvar_Set("s_useOpenAL", "0");
  for (const auto &c : cvars) {
    Cvar_Set(c.first.c_str(), c.second.c_str());
  }
  {
    PrintCapture quiet;
    S_Startup();
    S_BeginRegistration();
  }
  const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  S_Respatialize(0, vec3_origin, axis, 0);
}

bool SoundTest::RunUntil(int soundFrame) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (s_soundtime < soundFrame) {
    if (std::chrono::steady_clock::now() > limit) {
      return false;
    }
    g_fakeNow += 100;
    S_Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string SoundTest::StopSound() {
  {
    PrintCapture quiet;
    S_Shutdown();
  }
  return diskPath.empty() ? "" : ReadBytes(diskPath);
}

// ---------------------------------------------------------------------------

std::vector<int> Samples16(const std::string &bytes) {
  std::vector<int> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); i++) {
    out[i] = (int16_t)((byte)bytes[2 * i] | (byte)bytes[2 * i + 1] << 8);
  }
  return out;
}

std::vector<int> Samples8(const std::string &bytes) {
  std::vector<int> out(bytes.size());
  for (size_t i = 0; i < out.size(); i++) {
    out[i] = (byte)bytes[i];
  }
  return out;
}

std::vector<int> Channel(const std::vector<int> &interleaved, int channels, int channel) {
  std::vector<int> out;
  for (size_t i = channel; i < interleaved.size(); i += channels) {
    out.push_back(interleaved[i]);
  }
  return out;
}

int AlignByCorrelation(const std::vector<int> &output, const std::vector<int> &expected, int threshold) {
  size_t first = 0;
  while (first < output.size() && std::abs(output[first]) < threshold) {
    first++;
  }
  size_t expectedFirst = 0;
  while (expectedFirst < expected.size() && std::abs(expected[expectedFirst]) < threshold) {
    expectedFirst++;
  }
  if (first == output.size() || expectedFirst == expected.size()) {
    return -1;
  }
  const int window = 2048, reach = 64;
  int guess = (int)first - (int)expectedFirst;
  int best = -1;
  double bestScore = 0;
  for (int offset = guess - reach; offset <= guess + reach; offset++) {
    if (offset < 0) {
      continue;
    }
    double score = 0;
    for (int i = 0; i < window && i < (int)expected.size() && offset + i < (int)output.size(); i++) {
      score += (double)output[offset + i] * expected[i];
    }
    if (score > bestScore) {
      bestScore = score;
      best = offset;
    }
  }
  return best;
}

double ZeroCrossingHz(const std::vector<int> &samples, int from, int count, int rate) {
  int crossings = 0;
  for (int i = from + 1; i < from + count && i < (int)samples.size(); i++) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) {
      crossings++;
    }
  }
  return crossings * (double)rate / (2.0 * count);
}

double Rms(const std::vector<int> &samples, int from, int count) {
  double sum = 0;
  int n = 0;
  for (int i = from; i < from + count && i < (int)samples.size(); i++, n++) {
    sum += (double)samples[i] * samples[i];
  }
  return n ? std::sqrt(sum / n) : 0;
}
