// Voice from a peer to the engine's client through the real dedicated server: the
// protocol-level test client speaks a tone in frames libspeex encodes, the client
// (builtin mixer, SDL's dummy audio) decodes it into the raw stream, and its
// "wav_record" file holds the tone. After "voip ignore" the server relays that
// speaker no more: a second peer's packet, sent after the first one's, arrives
// alone and the capture stays silent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cl_fixture.h"
#include "cl_voip_fixture.h"
#include "support/server_process.h"
#include "test_client/test_client.h"

namespace {

const int kWait = 10000;
const int kPacketFrames = 4;
const int kPacketMsec = kPacketFrames * VOIP_TEST_FRAME * 1000 / VOIP_TEST_RATE;  // 80

std::unique_ptr<tcSession_t> Join(ServerProcess &server, const std::string &name) {
  auto s = std::make_unique<tcSession_t>();
  EXPECT_TRUE(TC_Connect(s.get(), server.Port(), "\\name\\" + name + "\\cl_voip\\1", "", kWait)) << s->error;
  EXPECT_TRUE(TC_RunUntilState(s.get(), TC_ACTIVE, 10, kWait)) << s->error << "\n" << server.Log();
  return s;
}

// Reads what the server sent each peer.
void Drain(const std::vector<tcSession_t *> &peers) {
  for (tcSession_t *s : peers) {
    for (int i = 0; i < 1000 && TC_Poll(s, 0); i++) {
    }
  }
}

// The speaker talks for `packets` capture blocks at the pace of speech, to everyone.
void Speak(tcSession_t *speaker, const std::vector<tcSession_t *> &peers, int packets, double amplitude,
           int *sequence) {
  for (int p = 0; p < packets; p++) {
    TC_SendVoip(speaker, 1, *sequence, kPacketFrames, ~0ull, 0,
                EncodeToneFrames(kPacketFrames, 1000, amplitude, *sequence));
    *sequence += kPacketFrames;
    Drain(peers);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPacketMsec));
  }
}

long FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// Waits until the capture file has grown by `bytes` (the mixer made those frames
// final), at most kWait.
bool WaitForGrowth(const std::string &path, long bytes) {
  long want = FileSize(path) + bytes;
  for (int i = 0; i < kWait / 20; i++) {
    if (FileSize(path) >= want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string Address(int port) { return "127.0.0.1:" + std::to_string(port); }

TEST(ClientVoipLiveTest, APeersToneIsHeardInTheWavCaptureUntilIgnored) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto client = StartClient({"+set", "s_useOpenAL", "0", "+connect", Address(server.Port())});
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();
  auto alice = Join(server, "alice");
  auto bob = Join(server, "bob");
  std::vector<tcSession_t *> peers = {alice.get(), bob.get()};
  const std::string from = "-byte packet from client " + std::to_string(alice->clientNum) + "\n";
  const std::string wavs = client->Home() + "/testgame/wav/";

  client->Console("wav_record heard");
  ASSERT_NE(client->WaitFor("recording to wav/heard.wav.", kWait), std::string::npos);
  int sequence = 0;
  const int packets = 25;  // two seconds
  Speak(alice.get(), peers, packets, 8000, &sequence);
  for (int i = 0; i < kWait / 20 && client->Count(from) < packets; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(client->Count(from), packets) << client->Log().substr(client->Log().size() > 3000 ? client->Log().size() - 3000 : 0);
  ASSERT_TRUE(WaitForGrowth(wavs + "heard.wav", 44100 * 4));  // a second more of mixing, whatever the rate
  client->Console("wav_stoprecord");
  ASSERT_NE(client->WaitFor("Stopped recording", kWait), std::string::npos);
  // The mixer holds each 8 kHz sample for the output's frames between; sox's rough
  // estimate would count those steps, so they are filtered out first.
  SoxStat heard = SoxMeasure("'" + wavs + "heard.wav'", "remix 1 silence 1 0.01 1% trim 0 0.5 sinc -3000");
  EXPECT_GE(heard.roughHz, 900);
  EXPECT_LE(heard.roughHz, 1100);

  // Ignored: the server is told before the marker command behind it reaches the game.
  client->Console("voip ignore " + std::to_string(alice->clientNum));
  ASSERT_NE(client->WaitFor("VoIP: Now ignoring player #" + std::to_string(alice->clientNum), kWait),
            std::string::npos);
  client->Console("cmd marker");
  ASSERT_NE(server.WaitFor("testgame: command 0 marker", kWait), std::string::npos);
  size_t quietFrom = client->Log().size();
  client->Console("wav_record quiet");
  ASSERT_NE(client->WaitFor("recording to wav/quiet.wav.", kWait, quietFrom), std::string::npos);
  Speak(alice.get(), peers, packets, 8000, &sequence);
  // Bob's silence goes after Alice's voice: once it is here, hers would have been.
  int bobSequence = 0;
  Speak(bob.get(), peers, 1, 0, &bobSequence);
  const std::string fromBob = "-byte packet from client " + std::to_string(bob->clientNum) + "\n";
  ASSERT_NE(client->WaitFor(fromBob, kWait, quietFrom), std::string::npos);
  EXPECT_EQ(client->Log().find(from, quietFrom), std::string::npos) << "the server still relays the ignored speaker";
  ASSERT_TRUE(WaitForGrowth(wavs + "quiet.wav", 44100 * 4));
  client->Console("wav_stoprecord");
  ASSERT_NE(client->WaitFor("Stopped recording", kWait, quietFrom), std::string::npos);
  SoxStat quiet = SoxMeasure("'" + wavs + "quiet.wav'", "");
  EXPECT_GE(quiet.maxAmplitude, 0);
  EXPECT_LT(quiet.maxAmplitude, 0.01);
  EXPECT_EQ(client->State(), 7);
}

}  // namespace
