// The server's channel layer in process: its scramble against the test client's
// own, and messages held behind the fragments of a large one, read back through
// the loopback ring by the test client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/net_chan.h"
#include "server/server.h"
#include "test_client/test_client.h"
#include "zu_string.h"

namespace {

TEST(ServerScrambleTest, BothEndsApplyTheSameStep) {
  // Texts whose keys repeat within a long message, and one too long to repeat.
  const std::string odd(999, 'q'), huge(MAX_STRING_CHARS + 100, 'r');
  struct {
    const char *text;
    const char *sameAs;  // a text that must scramble alike
  } cases[] = {
      {"", nullptr},
      {"abc", nullptr},
      {"print \"hi\"", nullptr},
      {"a%b", "a.b"},
      {"\xc3\xa9z", "..z"},
      {odd.c_str(), nullptr},
      {huge.c_str(), nullptr},
  };
  // Short and long messages, from an even and an odd first byte: a long one
  // repeats the keys of a run, which must step as a byte-by-byte scramble does.
  for (int length : {40, 9000}) {
    for (int start : {4, 5}) {
      for (const auto &c : cases) {
        std::vector<byte> plain(length), server(length), client(length);
        for (int i = 0; i < length; i++) plain[i] = (byte)(i * 37 + 5);
        server = client = plain;
        std::string what = std::string(c.text) + " at " + std::to_string(start) + " of " + std::to_string(length);
        SV_ScrambleBytes(server.data(), start, length, 0x5c, c.text);
        TC_ScrambleBytes(client.data(), start, length, 0x5c, c.text);
        EXPECT_EQ(server, client) << what;
        EXPECT_EQ(memcmp(server.data(), plain.data(), start), 0) << "bytes before the start stay clear";
        SV_ScrambleBytes(server.data(), start, length, 0x5c, c.text);
        EXPECT_EQ(server, plain) << "the step undoes itself: " << what;
        if (c.sameAs) {
          std::vector<byte> other = plain;
          SV_ScrambleBytes(other.data(), start, length, 0x5c, c.sameAs);
          EXPECT_EQ(other, client) << what;
        }
      }
    }
  }
  // An empty text leaves the key as it starts: every byte meets the same key.
  byte zeros[8] = {};
  SV_ScrambleBytes(zeros, 0, 8, 0x77, "");
  for (byte b : zeros) EXPECT_EQ(b, 0x77);
}

class ServerQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cmd_Shutdown();
    Cvar_Shutdown();
    Cbuf_Init();
    Cvar_Init();
    Cmd_Init();
    SV_Init();
    memset(&svs, 0, sizeof(svs));
    svs.clientCount = 1;
    svs.clients = (client_t *)calloc(1, sizeof(client_t));
    svs.time = 5000;
    NET_ClearLoopback();
    cl = &svs.clients[0];
    netadr_t loopback;
    memset(&loopback, 0, sizeof(loopback));
    loopback.type = NETADR_LOOPBACK;
    Netchan_SetupChannel(NS_SERVER, &cl->netchan, loopback, 9);
    cl->netchan_end_queue = &cl->netchan_start_queue;
    cl->state = CS_CONNECTED;
    cl->challenge = 0x4321;
    cl->rate = 25000;
    cl->snapshotMsec = 50;

    client = std::make_unique<tcSession_t>();
    client->challenge = cl->challenge;
    client->state = TC_CONNECTED;
    Netchan_SetupChannel(NS_CLIENT, &client->chan, loopback, 9);
  }
  void TearDown() override {
    SV_FreeClient(cl);
    free(svs.clients);
    memset(&svs, 0, sizeof(svs));
    NET_ClearLoopback();
    Cmd_Shutdown();
    Cvar_Shutdown();
  }

  // The client's reliable command the server last ran, as both ends hold it.
  void RunClientCommand(int sequence, const char *text) {
    cl->lastClientCommand = sequence;
    Zu_strncpyz(cl->lastClientCommandString, text, sizeof(cl->lastClientCommandString));
    client->reliableSequence = sequence;
    Zu_strncpyz(client->reliableCommands[sequence & 255], text, MAX_STRING_CHARS);
  }

  // Everything waiting in the loopback ring goes to the test client.
  void Deliver() {
    static byte buffer[LOOPBACK_SLOT_SIZE];
    msg_t msg;
    MSG_InitRaw(&msg, buffer, sizeof(buffer));
    netadr_t from;
    while (NET_GetLoopPacket(NS_CLIENT, &from, &msg)) TC_ReadPacket(client.get(), msg.data, msg.curSize);
  }

  client_t *cl = nullptr;
  std::unique_ptr<tcSession_t> client;
};

TEST_F(ServerQueueTest, AMessageSentDuringFragmentsFollowsThemScrambledWithItsOwnText) {
  RunClientCommand(5, "first text");
  std::string big(900, 'b');
  for (int i = 0; i < 6; i++) SV_AddServerCommand(cl, (big + std::to_string(i)).c_str());
  SV_SendClientMessageNow(cl);
  ASSERT_TRUE(cl->netchan.unsentFragments) << "a message of about 5000 bytes goes in fragments";

  RunClientCommand(6, "second text, 100% different \xff");
  SV_AddServerCommand(cl, "after the big one");
  SV_SendClientMessageNow(cl);
  ASSERT_NE(cl->netchan_start_queue, nullptr);
  // The server runs another command before the fragments are out: the queued
  // message keeps the text of the moment it was made.
  RunClientCommand(7, "third");

  for (int i = 0; i < 10 && (cl->netchan.unsentFragments || cl->netchan_start_queue); i++) {
    SV_TransmitQueuedMessage(cl);
  }
  EXPECT_EQ(cl->netchan_start_queue, nullptr);
  Deliver();
  ASSERT_TRUE(client->error.empty()) << client->error;
  ASSERT_EQ(client->commandLog.size(), 7u);
  for (int i = 0; i < 6; i++) EXPECT_EQ(client->commandLog[i], big + std::to_string(i));
  EXPECT_EQ(client->commandLog[6], "after the big one");
}

TEST_F(ServerQueueTest, TheGamesBinaryMessageWaitsWhileItDoesNotFit) {
  RunClientCommand(1, "x");
  cl->binaryMessageLength = 30000;
  memset(cl->binaryMessage, 'm', 30000);
  std::string big(900, 'c');
  for (int i = 0; i < 4; i++) SV_AddServerCommand(cl, big.c_str());
  SV_SendClientMessageNow(cl);
  EXPECT_TRUE(cl->binaryMessageOverflowed) << "3600 bytes of commands leave no room";
  EXPECT_EQ(cl->binaryMessageLength, 30000);

  while (cl->netchan.unsentFragments) SV_TransmitQueuedMessage(cl);
  cl->reliableAcknowledge = cl->reliableSequence;
  SV_SendClientMessageNow(cl);
  EXPECT_EQ(cl->binaryMessageLength, 0) << "behind a small message it goes";
  EXPECT_FALSE(cl->binaryMessageOverflowed);
}

}  // namespace
