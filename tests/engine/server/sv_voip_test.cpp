// Voice relay against the real dedicated server: packets from one client reach
// exactly the listeners they should, as the listeners chose; bad lengths are read
// past and dropped; each listener's queue stays bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"
#include "test_client/test_client.h"

namespace {

const int kFrame = 10;

std::unique_ptr<tcSession_t> Join(ServerProcess &server, const std::string &userinfo) {
  auto s = std::make_unique<tcSession_t>();
  EXPECT_TRUE(TC_Connect(s.get(), server.Port(), userinfo, "", 5000)) << s->error;
  EXPECT_TRUE(TC_RunUntilState(s.get(), TC_ACTIVE, kFrame, 5000)) << s->error << "\n" << server.Log();
  return s;
}

// Every session moves and reads what came, for a while.
void Pump(const std::vector<tcSession_t *> &sessions, int msec) {
  for (int spent = 0; spent < msec; spent += kFrame) {
    for (tcSession_t *s : sessions) {
      if (s->state == TC_DISCONNECTED) continue;
      TC_SendMove(s);
      for (int i = 0; i < 1000 && TC_Poll(s, 0); i++) {
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kFrame));
  }
}

// The relayed packets with this sequence a session received.
std::vector<tcVoip_t> Received(const tcSession_t *s, int sequence) {
  std::vector<tcVoip_t> found;
  for (const tcVoip_t &v : s->voip) {
    if (v.sequence == sequence) found.push_back(v);
  }
  return found;
}

TEST(ServerVoipTest, PacketsReachExactlyTheirListeners) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto a = Join(server, "\\name\\speaker\\cl_voip\\1");
  auto b = Join(server, "\\name\\bea\\cl_voip\\1\\snaps\\1");
  auto c = Join(server, "\\name\\cid\\cl_voip\\1");
  auto d = Join(server, "\\name\\deaf");  // takes no voice
  ASSERT_EQ(a->clientNum, 0);
  std::vector<tcSession_t *> all = {a.get(), b.get(), c.get(), d.get()};
  tcSession_t *listeners[] = {b.get(), c.get(), d.get()};
  const uint64_t B = 1u << 1, C = 1u << 2, D = 1u << 3;
  const int kSpatial = 1;

  // Expected flags per listener b, c, d: -1 for none, 2 a named recipient, 1 heard in
  // the world, 3 both.
  struct {
    const char *what;
    const char *before;  // a client command of b's first, if any
    const char *after;   // and the one that undoes it
    uint64_t targets;
    int flags;
    int expected[3];
  } cases[] = {
      {"one recipient", nullptr, nullptr, B, 0, {2, -1, -1}},
      {"two recipients", nullptr, nullptr, B | C, 0, {2, 2, -1}},
      {"every client", nullptr, nullptr, ~0ull, 0, {2, 2, -1}},
      {"in the world, one named", nullptr, nullptr, C, kSpatial, {1, 3, -1}},
      {"the speaker itself", nullptr, nullptr, 1, 0, {-1, -1, -1}},
      {"nobody", nullptr, nullptr, 0, 0, {-1, -1, -1}},
      {"a recipient ignoring the speaker", "voip ignore 0", "voip unignore 0", B | C, 0, {-1, 2, -1}},
      {"a recipient muting all", "voip muteall", "voip unmuteall", B | C | D, kSpatial, {-1, 3, -1}},
  };
  int sequence = 100;
  for (const auto &k : cases) {
    if (k.before) {
      TC_AddReliableCommand(b.get(), k.before);
      Pump(all, 100);
    }
    std::string data = "voice of case " + std::to_string(sequence);
    TC_SendVoip(a.get(), 5, sequence, 3, k.targets, k.flags, data);
    Pump(all, 150);
    for (int i = 0; i < 3; i++) {
      std::vector<tcVoip_t> got = Received(listeners[i], sequence);
      if (k.expected[i] < 0) {
        EXPECT_TRUE(got.empty()) << k.what << ", listener " << i;
        continue;
      }
      ASSERT_EQ(got.size(), 1u) << k.what << ", listener " << i;
      EXPECT_EQ(got[0].flags, k.expected[i]) << k.what << ", listener " << i;
      EXPECT_EQ(got[0].sender, 0);
      EXPECT_EQ(got[0].generation, 5);
      EXPECT_EQ(got[0].frames, 3);
      EXPECT_EQ(got[0].data, data);
    }
    EXPECT_TRUE(Received(a.get(), sequence).empty()) << k.what;
    if (k.after) {
      TC_AddReliableCommand(b.get(), k.after);
      Pump(all, 100);
    }
    sequence++;
  }

  // A client without voice speaks to nobody; lengths above a packet's are read past
  // (the usercmd behind them still reaches the game) and never relayed.
  struct {
    tcSession_t *speaker;
    int dataLength, declaredLength;
    bool relayed;
  } lengths[] = {
      {d.get(), 10, -1, false}, {a.get(), 1024, -1, true}, {a.get(), 1025, -1, false},
      {a.get(), 2000, -1, false}, {a.get(), 10, 65535, false},
  };
  for (const auto &k : lengths) {
    TC_SendVoip(k.speaker, 1, sequence, 1, B | C, 0, std::string((size_t)k.dataLength, 'v'), k.declaredLength);
    int cmdTime = k.speaker->lastCmd.serverTime;
    Pump(all, 150);
    EXPECT_EQ(Received(b.get(), sequence).size(), k.relayed ? 1u : 0u) << k.dataLength << "/" << k.declaredLength;
    if (k.declaredLength < 0) {
      std::string usercmd = "usercmd " + std::to_string(k.speaker->clientNum) + " time " + std::to_string(cmdTime) + " ";
      EXPECT_NE(server.WaitFor(usercmd, 1000), std::string::npos) << k.dataLength;
    }
    sequence++;
  }
  for (tcSession_t *s : all) EXPECT_NE(s->state, TC_DISCONNECTED) << s->disconnectReason;
}

TEST(ServerVoipTest, EachListenerQueueIsBoundedAndDrainsOverSeveralMessages) {
  ServerProcess server;
  ASSERT_TRUE(server.Running()) << server.Log();
  auto a = Join(server, "\\name\\speaker\\cl_voip\\1");
  auto b = Join(server, "\\name\\bea\\cl_voip\\1\\snaps\\1");
  std::vector<tcSession_t *> all = {a.get(), b.get()};
  const uint64_t B = 1u << b->clientNum;

  // Served once a second, the listener's queue meets a burst of 100 packets: it
  // holds 64 and refuses the others, each with a notice.
  server.Console("set sv_lanForceRate 0");
  server.Console("echo rate rule off");
  ASSERT_NE(server.WaitFor("rate rule off"), std::string::npos);
  Pump(all, 300);
  int messages = b->serverMessageSequence;
  for (int i = 0; i < 2000 && b->serverMessageSequence == messages; i++) Pump({b.get()}, kFrame);
  for (int n = 0; n < 100; n++) TC_SendVoip(a.get(), 2, 1000 + n, 1, B, 0, "burst " + std::to_string(n));
  const std::string notice = "Too many VoIP packets queued for client #" + std::to_string(b->clientNum);
  auto burstReceived = [&]() {
    int n = 0;
    for (const tcVoip_t &v : b->voip) n += v.sequence >= 1000;
    return n;
  };
  for (int spent = 0; spent < 3000 && burstReceived() + server.Count(notice) < 100; spent += 100) Pump(all, 100);
  std::set<int> sequences;
  std::map<int, int> perMessage;
  for (const tcVoip_t &v : b->voip) {
    if (v.sequence < 1000) continue;
    EXPECT_TRUE(sequences.insert(v.sequence).second) << "twice: " << v.sequence;
    perMessage[v.message]++;
  }
  int refused = server.Count(notice);
  EXPECT_GE(refused, 1);
  EXPECT_EQ((int)sequences.size() + refused, 100);
  for (const auto &m : perMessage) EXPECT_LE(m.second, 64);

  // Served every frame again: 40 packets of 1000 bytes cannot share one message,
  // and all arrive in order.
  server.Console("set sv_lanForceRate 1");
  server.Console("echo rate rule on");
  ASSERT_NE(server.WaitFor("rate rule on"), std::string::npos);
  Pump(all, 300);
  size_t before = b->voip.size();
  for (int n = 0; n < 40; n++) TC_SendVoip(a.get(), 3, 2000 + n, 1, B, 0, std::string(1000, (char)('a' + n % 26)));
  for (int spent = 0; spent < 5000 && b->voip.size() < before + 40; spent += 100) Pump(all, 100);
  std::set<int> carriers;
  int next = 2000;
  for (size_t i = before; i < b->voip.size(); i++) {
    EXPECT_EQ(b->voip[i].sequence, next++);
    carriers.insert(b->voip[i].message);
  }
  EXPECT_EQ(next, 2040);
  EXPECT_GE(carriers.size(), 2u);
}

}  // namespace
