// The connectionless protocol in process: sources from the documentation ranges
// are injected straight into the server's packet entry, and replies are captured
// by the transport seam instead of being sent, so nothing leaves the process.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/huffman.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "server/server.h"
#include "support/print_capture.h"

namespace {

struct Reply {
  netadr_t to;
  std::string text;
};
std::vector<Reply> replies;

void Capture(netadr_t to, const byte *data, int length) {
  replies.push_back({to, std::string((const char *)data + 4, (size_t)length - 4)});
}

netadr_t Address(const char *text) {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.port = htons(27961);
  if (inet_pton(AF_INET, text, a.ip) == 1) {
    a.type = NETADR_IP;
  } else if (inet_pton(AF_INET6, text, a.ip6) == 1) {
    a.type = NETADR_IP6;
  } else {
    a.type = NETADR_LOOPBACK;
  }
  return a;
}

class ServerOobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cmd_Shutdown();
    Cvar_Shutdown();
    Cbuf_Init();
    Cvar_Init();
    Cmd_Init();
    SV_Init();
    memset(&svs, 0, sizeof(svs));
    svs.clientCount = 2;
    svs.clients = (client_t *)calloc(2, sizeof(client_t));
    svs.time = 100000;
    replies.clear();
    SV_SetTransportSink(Capture);
  }
  void TearDown() override {
    SV_SetTransportSink(nullptr);
    free(svs.clients);
    memset(&svs, 0, sizeof(svs));
    Cmd_Shutdown();
    Cvar_Shutdown();
  }

  // One datagram from `from`: connectionless when text is given as such.
  static void Send(const char *from, const std::string &text, bool connectionless = true) {
    std::string packet = connectionless ? std::string(4, '\xff') + text : text;
    static byte buffer[MAX_MSGLEN];
    memcpy(buffer, packet.data(), packet.size());
    msg_t msg;
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    msg.curSize = (int)packet.size();
    // A connect travels compressed after its first twelve bytes.
    if (connectionless && text.rfind("connect", 0) == 0) Huffman_CompressMessage(&msg, CONNECTIONLESS_PLAIN);
    SV_PacketEvent(Address(from), &msg);
  }

  static int RepliesTo(const char *who) {
    netadr_t a = Address(who);
    int n = 0;
    for (const Reply &r : replies) n += !memcmp(&r.to, &a, sizeof(a));
    return n;
  }
};

TEST_F(ServerOobTest, ChallengeStrings) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},           {"abc 123", true},    {std::string(64, 'x'), true}, {std::string(65, 'x'), false},
      {"a/b", false},       {"a;b", false},       {"a\"b", false},              {"a%b", false},
      {"a\\b", false},      {"a\x1f", false},     {"a\x7f", false},             {"a\xc3\xa9", false},
  };
  for (const auto &c : cases) EXPECT_EQ(SV_ValidChallengeString(c.text.c_str()), c.valid) << c.text;
  EXPECT_FALSE(SV_ValidChallengeString(nullptr));
}

// Queries per source network within the 2-second window.
TEST_F(ServerOobTest, QueryLimiterPerPrefix) {
  const struct {
    const char *name;
    std::vector<const char *> sources;
    int replies;
  } cases[] = {
      {"one /24", {"203.0.113.1", "203.0.113.2", "203.0.113.3", "203.0.113.4"}, 3},
      {"one /64", {"2001:db8:0:1::1", "2001:db8:0:1::2", "2001:db8:0:1:ffff::3", "2001:db8:0:1::4"}, 3},
      {"two /64s", {"2001:db8:0:1::1", "2001:db8:0:2::1", "2001:db8:0:1::1", "2001:db8:0:2::1",
                    "2001:db8:0:1::1", "2001:db8:0:2::1", "2001:db8:0:1::1", "2001:db8:0:2::1"}, 6},
      {"this host", std::vector<const char *>(10, "127.0.0.1"), 10},
      {"this host, IPv6", std::vector<const char *>(10, "::1"), 10},
      {"in-process loopback", std::vector<const char *>(10, "loopback"), 10},
      {"LAN: ten times the limit", std::vector<const char *>(31, "fd00:db8::1"), 30},
  };
  for (const auto &c : cases) {
    SetUp();
    for (const char *source : c.sources) Send(source, "getinfo x");
    EXPECT_EQ((int)replies.size(), c.replies) << c.name;
    TearDown();
  }
}

TEST_F(ServerOobTest, QueryLimiterWindowAndFlood) {
  for (int i = 0; i < 4; i++) Send("203.0.113.9", "getstatus x");
  EXPECT_EQ(RepliesTo("203.0.113.9"), 3);
  svs.time += QUERY_WINDOW_MSEC;  // the first receipts have expired
  Send("203.0.113.9", "getstatus x");
  EXPECT_EQ(RepliesTo("203.0.113.9"), 4);

  // 48 receipts from 16 networks fill every slot: the next network is refused too.
  SetUp();
  for (int n = 0; n < MAX_BUCKETS / QUERY_PER_PREFIX; n++) {
    std::string source = "2001:db8:" + std::to_string(n + 1) + "::1";
    for (int i = 0; i < QUERY_PER_PREFIX; i++) Send(source.c_str(), "getinfo x");
  }
  EXPECT_EQ((int)replies.size(), MAX_BUCKETS);
  PrintCapture capture;
  Send("203.0.113.50", "getinfo x");
  Send("203.0.113.50", "getinfo x");
  EXPECT_EQ(RepliesTo("203.0.113.50"), 0);
  EXPECT_EQ(capture.Text(), "Detected flood of getinfo/getstatus connectionless packets\n");
}

TEST_F(ServerOobTest, PrefixWarningNamesTheFullSource) {
  PrintCapture capture;
  for (int i = 0; i < 5; i++) Send("203.0.113.77", "getinfo x");
  EXPECT_EQ(capture.Text(),
            "Possible DRDoS attack to address 203.0.113.77, ignoring getinfo/getstatus connectionless packet\n");
}

// Every reply a forged source can draw passes the limiter, not only the queries.
TEST_F(ServerOobTest, ForgedSourcesDrawLimitedReplies) {
  const struct {
    const char *name;
    std::string packet;
    bool connectionless;
    const char *reply;
  } cases[] = {
      {"stale sequenced packet", std::string("\x01\x00\x00\x00\x22\x11", 6) + "data", false, "disconnect"},
      {"connect refusal", "connect \"\\\\protocol\\\\85\"", true,
       "print\nServer uses protocol version 86 (yours is 85)."},
      {"challenge", "getchallenge", true, "challengeResponse "},
  };
  for (const auto &c : cases) {
    SetUp();
    for (int i = 0; i < 6; i++) Send("203.0.113.20", c.packet, c.connectionless);
    EXPECT_EQ(RepliesTo("203.0.113.20"), QUERY_PER_PREFIX) << c.name;
    ASSERT_FALSE(replies.empty()) << c.name;
    EXPECT_EQ(replies[0].text.rfind(c.reply, 0), 0u) << c.name << ": " << replies[0].text;
    TearDown();
  }
}

// Challenges are not derived from the clock: two sources at the same server time
// get unrelated numbers.
TEST_F(ServerOobTest, ChallengesAreUnpredictable) {
  Send("203.0.113.30", "getchallenge");
  Send("203.0.113.31", "getchallenge");
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_NE(replies[0].text, replies[1].text);
}

// A stream of bad passwords from forged sources cannot keep the operator out:
// once a network guessed wrong it is ignored before it can hold the 500 ms gate.
TEST_F(ServerOobTest, RconBadGuessesDoNotLockTheOperatorOut) {
  Cvar_Set("rconPassword", "two words");
  std::this_thread::sleep_for(std::chrono::milliseconds(RCON_GATE_MSEC + 50));  // earlier tests' gate
  Send("203.0.113.40", "rcon guess echo no");
  ASSERT_EQ(RepliesTo("203.0.113.40"), 1);
  EXPECT_EQ(replies[0].text, "print\nBad rconpassword.\n");

  // Once the first block is over, a second bad guess blocks the network twice as
  // long, which leaves room for a loaded machine's sleeps below.
  std::this_thread::sleep_for(std::chrono::milliseconds(RCON_THROTTLE_BASE_MSEC + 50));
  Send("203.0.113.41", "rcon guess echo no");
  ASSERT_EQ(RepliesTo("203.0.113.41"), 1);

  std::this_thread::sleep_for(std::chrono::milliseconds(RCON_GATE_MSEC + 50));
  // Same /24: still blocked, the right password too, and the gate stays open.
  Send("203.0.113.42", "rcon guess echo no");
  Send("203.0.113.43", "rcon \"two words\" echo blocked");
  Send("2001:db8:7::1", "rcon \"two words\" echo hello");
  EXPECT_EQ(RepliesTo("203.0.113.42"), 0);
  EXPECT_EQ(RepliesTo("203.0.113.43"), 0);
  ASSERT_EQ(RepliesTo("2001:db8:7::1"), 1);
  EXPECT_EQ(replies.back().text, "print\nhello\n");
}

// This host is never throttled, only gated: a bad guess forged from 127.0.0.x
// leaves the operator's next request, past the gate, answered.
TEST_F(ServerOobTest, RconFromThisHostIsNotThrottled) {
  Cvar_Set("rconPassword", "two words");
  for (const char *source : {"127.0.0.1", "127.0.0.9", "::1"}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(RCON_GATE_MSEC + 50));
    Send(source, "rcon guess echo no");
    std::this_thread::sleep_for(std::chrono::milliseconds(RCON_GATE_MSEC + 50));
    Send(source, "rcon \"two words\" echo hello");
    ASSERT_EQ(RepliesTo(source), 2) << source;
    EXPECT_EQ(replies.back().text, "print\nhello\n") << source;
  }
}

}  // namespace
