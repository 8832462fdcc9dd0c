// The engine's client as a process (headless, SDL's dummy drivers) against the
// fake server, which scripts the other end of the handshake and of connectionless
// packets, and against a real dedicated server with the tests' game module and
// with the game library.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cl_fixture.h"
#include "support/client_process.h"
#include "support/fake_server.h"
#include "support/fs_sandbox.h"
#include "support/server_process.h"
#include "zu_info.h"

namespace {

// Key and value pairs in the order the string holds them, duplicates included. A map would lose
// that order, which the connection request test checks for the last four keys.
typedef std::vector<std::pair<std::string, std::string>> Pairs;

// Info_ReadNextPair moves s past the pair it has read, and an empty key marks the end, so an empty
// string gives no pairs. The two big buffers are static and shared, so calls must not overlap.
Pairs InfoPairs(const std::string &info) {
  Pairs pairs;
  const char *s = info.c_str();
  static char key[BIG_INFO_KEY], value[BIG_INFO_VALUE];
  for (;;) {
    Info_ReadNextPair(&s, key, value);
    if (!key[0]) break;
    pairs.push_back({key, value});
  }
  return pairs;
}

std::string Value(const Pairs &pairs, const std::string &key) {
  for (const auto &p : pairs) {
    if (p.first == key) return p.second;
  }
  return "<none>";
}

// Takes what follows the last space of CheckKeyFile's report on the client's own key file. A
// report without a space comes back whole: rfind gives npos, and npos + 1 wraps to 0.
std::string ModulusOf(const ClientProcess &client) {
  std::string check = CheckKeyFile(client.Home() + "/testgame/pubkey");
  return check.substr(check.rfind(' ') + 1);
}

const int kWait = 10000;
const int kLongWait = 30000;  // past the server's guard against quick reconnects

// gtest builds a new fixture for each test, so each has a fake server of its own. The clients are
// locals of the test bodies and go away before the server member does.
class ClientConnectTest : public ::testing::Test {
 protected:
  FakeServer server;
  std::string Address(bool other = false) const {
    return (other ? "127.0.0.2:" + std::to_string(server.OtherPort()) : "127.0.0.1:" + std::to_string(server.Port()));
  }
};

TEST_F(ClientConnectTest, TheConnectionRequestCarriesTheUserinfoWithItsKeysOnTop) {
  ASSERT_TRUE(server.Running());
  const std::string longName(700, 'n');
  // An address link: a password before '@', a port, and a trailing part.
  auto client = StartClient({"+set", "name", longName, "+connect", "cdm://pw@" + Address() + "/x"});
  ASSERT_TRUE(client->Running());

  FakeServer::Request first, second;
  ASSERT_TRUE(server.Expect("getchallenge", &first, kWait)) << client->Log();
  ASSERT_TRUE(server.Expect("getchallenge", &second, kWait));
  EXPECT_GE(second.time - first.time, 2950) << "a request every 3000 ms";

  server.SendText("challengeResponse 4242");
  FakeServer::Request request;
  ASSERT_TRUE(server.Expect("connect", &request, kWait));
  // Four 0xff bytes and the eight of "connect " make 12. The literal is split because c is a hex
  // digit: joined up, \xffc would be read as one escape.
  EXPECT_EQ(request.bytes.substr(0, 12), std::string("\xff\xff\xff\xff" "connect ")) << "12 plain bytes";
  Pairs pairs = InfoPairs(FakeServer::Userinfo(request));
  // Must be an ASSERT: with fewer than four pairs the unsigned size() - 4 below would wrap around.
  ASSERT_GE(pairs.size(), 4u);
  std::vector<std::string> last;
  for (size_t i = pairs.size() - 4; i < pairs.size(); i++) last.push_back(pairs[i].first);
  EXPECT_EQ(last, (std::vector<std::string>{"protocol", "zuport", "challenge", "pubkey"}));
  EXPECT_EQ(Value(pairs, "protocol"), "86");
  EXPECT_GT(atoi(Value(pairs, "zuport").c_str()), 0);
  EXPECT_EQ(Value(pairs, "challenge"), "4242");
  EXPECT_EQ(Value(pairs, "pubkey"), ModulusOf(*client));
  EXPECT_EQ(Value(pairs, "name"), longName) << "a long userinfo leaves room for the key";
  EXPECT_EQ(Value(pairs, "password"), "pw");
}

TEST_F(ClientConnectTest, AChallengeMovesTheServerAddressAConnectResponseMayNot) {
  auto client = StartClient({"+connect", Address()});
  FakeServer::Request request;
  ASSERT_TRUE(server.Expect("getchallenge", &request, kWait)) << client->Log();
  server.SendText("challengeResponse 7", true);
  ASSERT_TRUE(server.Expect("connect", &request, kWait));
  EXPECT_TRUE(request.toOther) << "the request follows the challenge to 127.0.0.2";

  // Remembers the log's end so that the waits below match only text written after this point.
  size_t from = client->Log().size();
  server.SendText("connectResponse");
  EXPECT_NE(client->WaitFor("connectResponse from a different address. Ignored.\n", kWait, from), std::string::npos);
  EXPECT_NE(client->WaitFor("127.0.0.1 should have been " + Address(true) + "\n", kWait, from), std::string::npos);
  EXPECT_EQ(client->State(), 3);
  server.SendText("connectResponse", true);
  EXPECT_TRUE(client->WaitForState(4, kWait));
}

TEST_F(ClientConnectTest, RuntsStraysAndEarlyDisconnectsAreDropped) {
  auto client = StartClient({"+connect", Address()});
  FakeServer::Request request;
  ASSERT_TRUE(server.Expect("getchallenge", &request, kWait)) << client->Log();
  server.SendRaw("abc");  // before connecting: silence
  server.SendText("challengeResponse 9");
  ASSERT_TRUE(server.Expect("connect", &request, kWait));
  server.SendText("connectResponse");
  ASSERT_TRUE(client->WaitForState(4, kWait));
  EXPECT_EQ(client->Count("Runt packet"), 0);

  // Three bytes cannot hold even the four 0xff bytes that mark a connectionless packet. Once
  // connected, the client logs such a packet with its sender.
  server.SendRaw("abc");
  EXPECT_NE(client->WaitFor(Address() + ": Runt packet\n", kWait), std::string::npos);

  // A server message, then "disconnect" at once: a stray, as the server has just
  // spoken. Once 3000 ms have passed without a packet it is taken.
  server.challenge = 9;
  server.SendMessage([](msg_t *msg) { MSG_WriteByte(msg, 1); });
  auto spoke = std::chrono::steady_clock::now();
  server.SendText("disconnect");
  EXPECT_EQ(client->State(), 4);
  // Up to 40 tries, 250 ms apart, cover about ten seconds. Each try is itself a packet, so the
  // 3000 ms can run out only if the client does not count dropped disconnects as a sign of life
  // from the server.
  for (int i = 0; i < 40 && client->Count("Server disconnected for unknown reason") == 0; i++) {
    server.SendText("disconnect");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  auto taken = std::chrono::steady_clock::now();
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(taken - spoke).count(), 3000);
  EXPECT_EQ(client->State(), 1);
}

TEST_F(ClientConnectTest, RefusalPrefixesEndTheAttemptOnlyFromTheServer) {
  auto client = StartClient({});
  struct {
    const char *text;
    const char *error;
  } rows[] = {
      {"[err_dialog]Banned from here", "Banned from here"},
      {"[ERR_PROT]old", "ERROR: Protocol Mismatch Between Client and Server."},
      {"KX://key exchange failed", "KX://key exchange failed"},
  };
  for (const auto &r : rows) {
    client->Console("connect " + Address());
    FakeServer::Request request;
    ASSERT_TRUE(server.Expect("getchallenge", &request, kWait)) << r.text;
    size_t from = client->Log().size();
    server.SendText(std::string("print\n") + r.text, true);
    EXPECT_NE(client->WaitFor(std::string(r.text) + "\n", kWait, from), std::string::npos) << "printed";
    EXPECT_EQ(client->State(), 2) << r.text << ": from elsewhere, only printed";
    from = client->Log().size();
    server.SendText(std::string("print\n") + r.text);
    EXPECT_NE(client->WaitFor(r.error, kWait, from), std::string::npos) << r.text;
    EXPECT_EQ(client->State(), 1) << r.text;
  }
  // Other texts are printed from anyone.
  client->Console("connect " + Address());
  FakeServer::Request request;
  ASSERT_TRUE(server.Expect("getchallenge", &request, kWait));
  server.SendText("print\nhello there");
  EXPECT_NE(client->WaitFor("hello there\n", kWait), std::string::npos);
  EXPECT_EQ(client->State(), 2);
}

TEST_F(ClientConnectTest, RconGoesByteForByteToTheChannelOrToRconAddress) {
  auto client = StartClient({"+set", "rconPassword", "secret", "+set", "rconAddress", Address()});
  FakeServer::Request request;
  client->Console("rcon status");
  ASSERT_TRUE(server.Expect("rcon", &request, kWait)) << client->Log();
  // The length is given because the packet ends in a zero byte, which a plain literal would drop
  // from the string: 4 marker bytes, 18 of text and the zero make 23.
  EXPECT_EQ(request.bytes, std::string("\xff\xff\xff\xffrcon secret status\0", 23));
  EXPECT_FALSE(request.toOther);
  client->Console("rcon");
  ASSERT_TRUE(server.Expect("rcon", &request, kWait));
  EXPECT_EQ(request.bytes, std::string("\xff\xff\xff\xffrcon secret \0", 17)) << "a bare rcon: an empty command";

  // Connected to 127.0.0.2: the channel's address wins over rconAddress.
  client->Console("connect " + Address(true));
  ASSERT_TRUE(server.Handshake(5, kWait));
  ASSERT_TRUE(client->WaitForState(4, kWait));
  client->Console("rcon map plaza");
  ASSERT_TRUE(server.Expect("rcon", &request, kWait));
  EXPECT_TRUE(request.toOther);
  EXPECT_EQ(request.bytes, std::string("\xff\xff\xff\xffrcon secret map plaza\0", 26));
}

// ---------------------------------------------------------------------------
// A real server

TEST(ClientServerTest, ConnectsRunsRconReconnectsAndQuitsCleanly) {
  // A single slot makes Bob's attempt fail while Alice plays. The rconPassword is the same on both
  // ends, which Alice's rcon status needs to be answered.
  ServerProcess server({"+set", "rconPassword", "hush", "+set", "sv_maxclients", "1"});
  ASSERT_TRUE(server.Running()) << server.Log();
  std::string address = "127.0.0.1:" + std::to_string(server.Port());

  auto alice = StartClient({"+set", "name", "Alice", "+set", "rconPassword", "hush", "+connect", address});
  ASSERT_TRUE(alice->WaitForState(7, kWait)) << alice->Log();
  ASSERT_NE(server.WaitFor("testgame: connect 0 first 1", kWait), std::string::npos);

  // The key the server holds is the one in the client's file.
  size_t from = server.Log().size();
  server.Console("testgame_trap pubkey 0");
  size_t at = server.WaitFor("testgame: pubkey ", kWait, from);
  ASSERT_NE(at, std::string::npos);
  // WaitFor returns the offset just behind the text it found, so the key starts there and runs for
  // 512 characters.
  EXPECT_EQ(server.Log().substr(at, 512), ModulusOf(*alice));

  // A second client finds the only slot taken and keeps asking.
  auto bob = StartClient({"+set", "name", "Bob", "+connect", address});
  EXPECT_NE(bob->WaitFor("Server is full.\n", kWait), std::string::npos) << bob->Log();
  from = bob->Log().size();
  EXPECT_NE(bob->WaitFor("Server is full.\n", kWait, from), std::string::npos) << "it retries";
  EXPECT_EQ(bob->State(), 3);
  // Bob goes before Alice reconnects; still retrying, he could take the slot she gives up.
  bob.reset();

  from = alice->Log().size();
  alice->Console("rcon status");
  EXPECT_NE(alice->WaitFor("map: plaza", kWait, from), std::string::npos) << alice->Log();

  from = server.Log().size();
  alice->Console("reconnect");
  // The server holds the slot a while against quick reconnects, then takes it.
  EXPECT_NE(server.WaitFor(":reconnect\n", kLongWait, from), std::string::npos) << server.Log();
  EXPECT_TRUE(alice->WaitForState(7, kWait));

  // The game refuses the player: the drop error carries its text.
  from = alice->Log().size();
  alice->Console("setu testgame_refuse \"Go away\"");
  alice->Console("connect " + address);
  // The long wait again, since this connect also comes soon after the last one and meets the same
  // guard.
  EXPECT_NE(alice->WaitFor("Go away", kLongWait, from), std::string::npos) << alice->Log();
  EXPECT_TRUE(alice->WaitForState(1, kWait));
  EXPECT_EQ(alice->Stop(), 0);
}

TEST(ClientServerTest, TheKeyPairOutlivesALocalServer) {
  ServerProcess server;
  ASSERT_TRUE(server.Running());
  // The client first runs a map on a server of its own, then leaves it for the dedicated one. The
  // key it sends there must still match its key file, so ending the local server may not drop or
  // replace the loaded pair.
  auto client = StartClient({"+devmap", "plaza"});
  ASSERT_NE(client->WaitFor("testgame: init", kWait), std::string::npos) << client->Log();
  client->Console("connect 127.0.0.1:" + std::to_string(server.Port()));
  ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();
  size_t from = server.Log().size();
  server.Console("testgame_trap pubkey 0");
  size_t at = server.WaitFor("testgame: pubkey ", kWait, from);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(server.Log().substr(at, 512), ModulusOf(*client));
  EXPECT_EQ(client->Stop(), 0) << client->Log();
}

TEST(ClientServerTest, TheGameRefusesASecondClientWithTheSameKey) {
  ServerProcess server({"+set", "fs_game", "main"});
  ASSERT_TRUE(server.Running()) << server.Log();
  std::string address = "127.0.0.1:" + std::to_string(server.Port());
  auto first = StartClient({"+connect", address});
  // The first client must be in the game, state 7, before the second one dials, so that its key is
  // already in use on the server.
  ASSERT_TRUE(first->WaitForState(7, kWait)) << first->Log();
  auto second = StartClient({"+connect", address});
  EXPECT_NE(second->WaitFor("Duplicate GUID", kWait), std::string::npos) << second->Log();
  EXPECT_TRUE(second->WaitForState(1, kWait));
}

}  // namespace
