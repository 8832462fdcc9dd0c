// The client's channel scramble: the key step on hand-computed vectors, the clear
// words of short messages, and whole messages both ways between the client's code
// and the server's own (and the test client's step) over the loopback ring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cl_fixture.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "server/server.h"
#include "test_client/test_client.h"

namespace {

typedef std::vector<int> Bytes;

Bytes Scrambled(int length, int start, int key, const char *text) {
  std::vector<byte> data((size_t)length, 0);
  CL_ScrambleBytes(data.data(), start, length, key, text);
  return Bytes(data.begin(), data.end());
}

TEST(ClientScrambleStepTest, HandComputedVectors) {
  // Over zero bytes the output is the running key. "ab" from key 0: 'a' (0x61);
  // 0x61 ^ 'b' << 1 (0xc4) = 0xa5; back to 'a': 0xa5 ^ 0x61 = 0xc4; 0xc4 ^ 0xc4 = 0.
  struct {
    const char *what;
    const char *text;
    int start, key;
    Bytes expected;
  } rows[] = {
      {"two characters", "ab", 0, 0, {0x61, 0xa5, 0xc4, 0x00}},
      // a 3-character period: the text repeats every 3 positions, the shift every 2
      {"a 3-character text", "abc", 0, 0, {0x61, 0xa5, 0xc6, 0x04, 0x66, 0xa0}},
      // '.' is 0x2e: 0x2e, then 0x2e ^ 0x5c
      {"'%' counts as '.'", "%", 0, 0, {0x2e, 0x72}},
      {"a byte above 127 counts as '.'", "\xc3", 0, 0, {0x2e, 0x72}},
      {"the start key goes in first", "a", 0, 0x0f, {0x6e, 0xac}},
      // the parity of the shift is the position's, not the count from the start
      {"an odd start", "ab", 1, 0, {0x00, 0xc2, 0xa0}},
      {"an empty text adds nothing", "", 0, 0x5a, {0x5a, 0x5a, 0x5a}},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(Scrambled((int)r.expected.size(), r.start, r.key, r.text), r.expected) << r.what;
  }

  // An empty text in a slot that a longer text used before: the step stays on the
  // terminator, as the server's does, never on what lies behind it.
  char slot[8] = "\0stale";
  EXPECT_EQ(Scrambled(4, 0, 0x33, slot), Bytes(4, 0x33));

  // The step undoes itself.
  byte data[64];
  for (int i = 0; i < 64; i++) data[i] = (byte)(i * 29 + 3);
  byte copy[64];
  memcpy(copy, data, sizeof(data));
  CL_ScrambleBytes(data, 5, 64, 0x91, "print \"x%\xc3\"");
  EXPECT_NE(memcmp(data, copy, sizeof(data)), 0);
  CL_ScrambleBytes(data, 5, 64, 0x91, "print \"x%\xc3\"");
  EXPECT_EQ(memcmp(data, copy, sizeof(data)), 0);
}

class ClientScrambleTest : public ClientTest {
 protected:
  // A client message of `length` bytes whose three clear words are these, the rest
  // filled with `fill`.
  static msg_t Message(byte *buffer, int length, int serverId, int messageAck, int commandAck, byte fill) {
    msg_t msg;
    MSG_Init(&msg, buffer, MAX_MSGLEN);
    MSG_WriteLong(&msg, serverId);
    MSG_WriteLong(&msg, messageAck);
    MSG_WriteLong(&msg, commandAck);
    EXPECT_LE(msg.curSize, 12) << "small words take few bits";
    memset(buffer + msg.curSize, fill, (size_t)(length - msg.curSize));
    msg.curSize = length;
    return msg;
  }
};

TEST_F(ClientScrambleTest, TheFirstTwelveBytesOfAClientMessageStayClear) {
  clc.challenge = 0x1200;
  Zu_strncpyz(clc.serverCommands[3], "q", MAX_STRING_CHARS);
  static byte buffer[MAX_MSGLEN], plain[MAX_MSGLEN];
  msg_t twelve = Message(buffer, 12, 7, 9, 3, 0xaa);
  memcpy(plain, buffer, 12);
  CL_ScrambleOutgoing(&twelve);
  EXPECT_EQ(memcmp(buffer, plain, 12), 0) << "12 bytes go unscrambled";

  msg_t thirteen = Message(buffer, 13, 7, 9, 3, 0xaa);
  memcpy(plain, buffer, 13);
  CL_ScrambleOutgoing(&thirteen);
  EXPECT_EQ(memcmp(buffer, plain, 12), 0);
  // Position 12 (even): key (0x1200 ^ 7 ^ 9) & 0xff = 0x0e, then ^ 'q' (0x71) = 0x7f.
  EXPECT_EQ(buffer[12], 0xaa ^ 0x7f) << "only the last byte is scrambled";
  EXPECT_EQ(thirteen.readCount, 0) << "the reader is left where it was";
}

// Text of up to 40 characters, '%' and bytes above 127 among them; now and then empty.
std::string RandomText(void) {
  static const char alphabet[] = "abcxyz %\"\\;\xc3\xa9\x80\xff";
  std::string text;
  int length = rand() % 5 == 0 ? 0 : rand() % 40;
  for (int i = 0; i < length; i++) text += alphabet[rand() % (sizeof(alphabet) - 1)];
  return text;
}

TEST_F(ClientScrambleTest, ClientAndServerReadEachOthersMessagesBothWays) {
  netadr_t loopback;
  memset(&loopback, 0, sizeof(loopback));
  loopback.type = NETADR_LOOPBACK;
  const int challenge = 0x2c4e6a81;
  Connect(CONN_CONNECTED, challenge);
  client_t *peer = (client_t *)calloc(1, sizeof(client_t));
  Netchan_SetupChannel(NS_SERVER, &peer->netchan, loopback, 0);
  peer->netchan_end_queue = &peer->netchan_start_queue;
  peer->challenge = challenge;
  peer->state = CS_ACTIVE;
  peer->netchan.outgoingSequence = 1 << 20;
  sv.serverId = sv.restartedServerId = 77;
  NET_ClearLoopback();
  srand(44);

  static byte buffer[MAX_MSGLEN], plain[MAX_MSGLEN], received[LOOPBACK_SLOT_SIZE];
  msg_t in;
  netadr_t from;
  for (int round = 0; round < 150; round++) {
    int length = rand() % 3 == 0 ? rand() % 2600 : rand() % 64;

    // Client to server: keyed with a server command both ends hold.
    std::string text = RandomText();
    int commandAck = rand() % 100000;
    int messageAck = rand() % (1 << 20);
    Zu_strncpyz(clc.serverCommands[commandAck & 255], text.c_str(), MAX_STRING_CHARS);
    Zu_strncpyz(peer->reliableCommands[commandAck & 255], text.c_str(), MAX_STRING_CHARS);
    peer->reliableAcknowledge = peer->reliableSequence = commandAck;
    // The same message twice: as sent, and as the reader must get it back.
    std::vector<int> values;
    for (int i = 0; i < length; i++) values.push_back(rand() & 0xff);
    msg_t out, copy;
    // The writer leaves the unused bits of the last byte as they were.
    memset(buffer, 0, sizeof(buffer));
    memset(plain, 0, sizeof(plain));
    MSG_Init(&out, buffer, sizeof(buffer));
    MSG_Init(&copy, plain, sizeof(plain));
    for (msg_t *m : {&out, &copy}) {
      MSG_WriteLong(m, 77);
      MSG_WriteLong(m, messageAck);
      MSG_WriteLong(m, commandAck);
      for (int v : values) MSG_WriteByte(m, v);
    }
    MSG_WriteByte(&copy, CLO_EOF);
    int size = copy.curSize;
    CL_TransmitMessage(&clc.netchan, &out);
    ASSERT_EQ(out.curSize, size) << "the end op goes on";

    // The test client's step gives the same bytes.
    static byte expected[MAX_MSGLEN];
    memcpy(expected, plain, (size_t)size);
    if (size > CL_ENCODE_START) {
      TC_ScrambleBytes(expected, CL_ENCODE_START, size, (challenge ^ 77 ^ messageAck) & 0xff, text.c_str());
    }
    ASSERT_EQ(memcmp(buffer, expected, (size_t)size), 0) << "round " << round;
    for (int i = 0; i < 64 && clc.netchan.unsentFragments; i++) CL_SendNextFragment(&clc.netchan);

    bool whole = false;
    MSG_InitRaw(&in, received, sizeof(received));
    while (NET_GetLoopPacket(NS_SERVER, &from, &in)) {
      if (!SV_ProcessClientPacket(peer, &in)) continue;
      whole = true;
      ASSERT_EQ(in.curSize - in.readCount, size) << "round " << round;
      EXPECT_EQ(memcmp(in.data + in.readCount, plain, (size_t)size), 0) << "round " << round;
    }
    EXPECT_TRUE(whole) << "round " << round;

    // Server to client: keyed with the client's own reliable command.
    text = RandomText();
    int reliableAck = rand() % 100000;
    Zu_strncpyz(clc.reliableCommands[reliableAck & 255], text.c_str(), MAX_STRING_CHARS);
    Zu_strncpyz(peer->lastClientCommandString, text.c_str(), MAX_STRING_CHARS);
    values.clear();
    MSG_Init(&out, buffer, sizeof(buffer));
    MSG_WriteLong(&out, reliableAck);
    for (int i = 0; i < length; i++) {
      values.push_back(rand() & 0xff);
      MSG_WriteByte(&out, values.back());
    }
    SV_TransmitMessage(peer, &out);
    for (int i = 0; i < 64 && peer->netchan.unsentFragments; i++) SV_TransmitQueuedMessage(peer);

    whole = false;
    MSG_InitRaw(&in, received, sizeof(received));
    while (NET_GetLoopPacket(NS_CLIENT, &from, &in)) {
      if (!CL_ProcessChannelPacket(&clc.netchan, &in)) continue;
      whole = true;
      MSG_SwitchToHuffman(&in);
      ASSERT_EQ(MSG_ReadLong(&in), reliableAck) << "round " << round;
      int same = 0;
      for (int v : values) same += MSG_ReadByte(&in) == v;
      EXPECT_EQ(same, length) << "round " << round << ": the bytes read back as written";
      EXPECT_EQ(MSG_ReadByte(&in), svc_EOF) << "round " << round;
    }
    EXPECT_TRUE(whole) << "round " << round;
  }
  SV_FreeClient(peer);
  free(peer);
}

}  // namespace
