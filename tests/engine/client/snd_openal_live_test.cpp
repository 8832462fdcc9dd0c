// The OpenAL backend end to end: a client process connected to the dedicated
// server, its stand-in cgame making the sound calls ("cgtest call"), on OpenAL
// Soft's wave writer. Each step waits for the writer's file to grow by the audio it
// needs; the file is read once the client has quit.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/client/snd_openal_fixture.h"
#include "support/client_process.h"
#include "support/server_process.h"

namespace {

long FileBytes(const std::string &path) {
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  return error ? 0 : (long)size;
}

// Until the file has grown by that much audio (16-bit stereo), at most a minute.
bool WaitForAudio(const std::string &path, double seconds) {
  long want = FileBytes(path) + (long)(seconds * AL_TEST_RATE * 4);
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FileBytes(path) < want) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The lag in frames (within ±reach) at which the right channel best matches the
// left over [from, from + count).
int ChannelLag(const std::vector<int16_t> &stereo, int from, int count, int reach) {
  int best = 0;
  double bestScore = -1;
  for (int lag = -reach; lag <= reach; lag++) {
    double sum = 0, left = 0, right = 0;
    for (int i = from; i < from + count; i++) {
      double l = stereo[2 * i], r = stereo[2 * (i + lag) + 1];
      sum += l * r;
      left += l * l;
      right += r * r;
    }
    double score = left > 0 && right > 0 ? sum / std::sqrt(left * right) : 0;
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return best;
}

class OpenALLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/cdm_openal_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    scratch = dir;
    wav = scratch + "/out.wav";
    WriteText(scratch + "/alsoft.conf", "[general]\ndrivers=wave\nfrequency=" + std::to_string(AL_TEST_RATE) +
                                            "\nchannels=stereo\nsample-type=int16\n[wave]\nfile=" + wav + "\n");
  }
  void TearDown() override { std::filesystem::remove_all(scratch); }

  // "cgtest call ..." and the int it returned.
  int Call(ClientProcess &client, const std::string &words) {
    size_t from = client.Log().size();
    client.Console("cgtest call " + words);
    std::string head = "cgtest call " + words.substr(0, words.find(' ')) + " = ";
    size_t at = client.WaitFor(head, 10000, from);
    EXPECT_NE(at, std::string::npos) << words << "\n" << client.Log();
    return at == std::string::npos ? -1 : atoi(client.Log().c_str() + at);
  }

  std::string scratch, wav;
};

// The listener at the origin facing +x (+y on its left): one-shots at 120 and 240
// units differ by the rolloff; then two entities loop one sweep, the second hard
// right started 1.3 s after the first hard left, and play it in step.
TEST_F(OpenALLiveTest, PositionsAndLoopsThroughTheCgame) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  ClientProcess client(
      {"+set", "s_muteWhenMinimized", "0", "+set", "s_muteWhenUnfocused", "0", "+set", "s_volume", "1", "+connect",
       "127.0.0.1:" + std::to_string(server.Port())},
      [](const std::string &home) {
        SoxTone(home + "/testgame/sound/e2e/tone.wav", AL_TEST_RATE, 16, 1, "0.4 sine 440 vol 0.5");
        SoxTone(home + "/testgame/sound/e2e/sweep.wav", AL_TEST_RATE, 16, 1, "1 sine 300-3000 vol 0.5");
      },
      "", ProcessOptions{{"ALSOFT_CONF=" + scratch + "/alsoft.conf"}, {}});
  ASSERT_TRUE(client.Running()) << client.Log();
  ASSERT_NE(client.WaitFor("Using OpenAL sound backend"), std::string::npos) << client.Log();
  ASSERT_TRUE(client.WaitForState(7, 20000)) << client.Log();

  int tone = Call(client, "313 s:sound/e2e/tone.wav 0");
  int sweep = Call(client, "313 s:sound/e2e/sweep.wav 0");
  ASSERT_GT(tone, 0);
  ASSERT_GT(sweep, 0);
  Call(client, "312 0 v:0,0,0 v:1,0,0,0,1,0,0,0,1 0");
  for (const char *origin : {"v:120,0,0", "v:240,0,0"}) {
    ASSERT_TRUE(WaitForAudio(wav, 0.5));
    Call(client, std::string("299 ") + origin + " 1 0 " + std::to_string(tone));
  }
  ASSERT_TRUE(WaitForAudio(wav, 1.0));
  Call(client, "305 10 v:0,120,0 v:0,0,0 " + std::to_string(sweep));
  // Not a whole number of loops later, so that a second loop out of step shows.
  ASSERT_TRUE(WaitForAudio(wav, 1.3));
  Call(client, "305 11 v:0,-120,0 v:0,0,0 " + std::to_string(sweep));
  ASSERT_TRUE(WaitForAudio(wav, 1.5));
  EXPECT_EQ(client.Stop(), 0) << client.Log();

  std::vector<int16_t> samples = WavSamples16(wav);
  std::vector<Burst> bursts = FindBursts(samples);
  ASSERT_EQ(bursts.size(), 3u);
  EXPECT_NEAR(Decibels(SoxRms(wav, 1, bursts[0].from, bursts[0].count) /
                       SoxRms(wav, 1, bursts[1].from, bursts[1].count)),
              9.5, 1.0);
  // The loops: the second second of the last stretch has both, one on each side.
  const Burst &loops = bursts[2];
  ASSERT_GT(loops.count, 2 * AL_TEST_RATE);
  int lag = ChannelLag(samples, loops.from + loops.count - AL_TEST_RATE, AL_TEST_RATE / 4, AL_TEST_RATE / 2);
  EXPECT_LE(std::abs(lag), AL_TEST_RATE / 50) << "frames";
}

}  // namespace
