/*
 * Drives a client and a server channel against each other over the loopback queue and checks the
 * exact bytes, sequence numbers and printed texts. SendMessage transmits through one channel and
 * drains the datagrams it queued for the other side; Deliver then feeds datagrams to a receiving
 * channel one at a time, so a test can drop, repeat or reorder them in between. Fragment builds
 * datagrams by hand for headers a real sender would not produce. The channels live in the fixture
 * and carry sequence and reassembly state from call to call, so tests with several cases set them
 * up again for each case. The last tests cover the packet functions beneath the channels,
 * including delayed sending through a real socket.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "common/huffman.h"
#include "common/net.h"
#include "net_fixture.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

typedef std::vector<unsigned char> Bytes;

netadr_t LoopbackAddress() {
  netadr_t a;
  memset(&a, 0, sizeof(a));
  a.type = NETADR_LOOPBACK;
  return a;
}

// Every loopback packet waiting for side.
std::vector<Bytes> TakeLoopPackets(netSide_t side) {
  // Shared by all calls, which is fine because each packet is copied into packets before the next
  // one is fetched.
  static byte buffer[MAX_MSGLEN + 64];
  std::vector<Bytes> packets;
  msg_t msg;
  MSG_InitRaw(&msg, buffer, sizeof(buffer));
  netadr_t from;
  while (NET_GetLoopPacket(side, &from, &msg)) {
    EXPECT_EQ(from.type, NETADR_LOOPBACK);
    packets.emplace_back(buffer, buffer + msg.curSize);
  }
  return packets;
}

Bytes Pattern(int length) {
  Bytes b((size_t)length);
  // The i / 251 term shifts the sequence every 251 bytes, so the data does not simply repeat every
  // 256: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after the cast.
  for (int i = 0; i < length; i++) b[(size_t)i] = (unsigned char)(i * 7 + i / 251);
  return b;
}

// Sends a whole message through a client channel and returns its datagrams.
// Each datagram is taken at once, as the ring holds only MAX_LOOPBACK of them.
std::vector<Bytes> SendMessage(netchan_t *chan, const Bytes &data) {
  netSide_t other = chan->side == NETSIDE_CLIENT ? NETSIDE_SERVER : NETSIDE_CLIENT;
  Netchan_Transmit(chan, (int)data.size(), data.data());
  std::vector<Bytes> packets = TakeLoopPackets(other);
  // The guard ends the loop should unsentFragments stay set. The longest message, 32768 bytes,
  // takes 26 datagrams, well below 64.
  for (int guard = 0; chan->unsentFragments && guard < 64; guard++) {
    Netchan_SendNextFragment(chan);
    for (Bytes &p : TakeLoopPackets(other)) packets.push_back(p);
  }
  return packets;
}

// Hands one datagram to a channel in a buffer of the given size.
struct Delivery {
  bool whole;
  Bytes message;  // the message after its header, when whole
  int readCount;
  Bytes raw;      // all of msg's bytes
};

// The packet must fit in bufferSize, as the copy below does not check it. bufferSize is also the
// maxsize the channel sees, which decides whether a reassembled message has room.
Delivery Deliver(netchan_t *chan, const Bytes &packet, int bufferSize = MAX_MSGLEN) {
  std::vector<byte> buffer((size_t)bufferSize + 1);
  msg_t msg;
  MSG_InitRaw(&msg, buffer.data(), bufferSize);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!packet.empty()) memcpy(buffer.data(), packet.data(), packet.size());
  msg.curSize = (int)packet.size();
  Delivery d;
  d.whole = Netchan_ProcessPacket(chan, &msg);
  d.readCount = msg.readCount;
  if (d.whole) {
    // Both copies come from buffer and not from packet: after the last fragment the channel has
    // put the whole rebuilt message there, so curSize can be far larger than the datagram that was
    // passed in.
    d.message.assign(buffer.begin() + msg.readCount, buffer.begin() + msg.curSize);
    d.raw.assign(buffer.begin(), buffer.begin() + msg.curSize);
  }
  return d;
}

// A hand-made fragment as a client sends it (sequence, zuport, start, length, bytes).
Bytes Fragment(int sequence, int start, int length, int payload) {
  Bytes b;
  uint32_t s = (uint32_t)sequence | FRAGMENT_BIT;
  for (int i = 0; i < 4; i++) b.push_back((unsigned char)(s >> (8 * i)));
  b.push_back(0);
  b.push_back(0);
  b.push_back((unsigned char)start);
  b.push_back((unsigned char)(start >> 8));
  b.push_back((unsigned char)length);
  b.push_back((unsigned char)(length >> 8));
  for (int i = 0; i < payload; i++) b.push_back((unsigned char)i);
  return b;
}

class NetchanTest : public NetTest {
 protected:
  netchan_t client;
  netchan_t server;
  void SetUp() override {
    NetTest::SetUp();
    Netchan_SetupChannel(NETSIDE_CLIENT, &client, LoopbackAddress(), 4660);
    Netchan_SetupChannel(NETSIDE_SERVER, &server, LoopbackAddress(), 4660);
  }
};

TEST_F(NetchanTest, HeaderBytesOfEachSide) {
  // The client writes the zuport as net_zuport is now, not as it was at set-up.
  Cvar_Set("net_zuport", "4660");
  const Bytes abc = {'a', 'b', 'c'};
  // 4660 is 0x1234, hence 0x34, 0x12 after the sequence. The server's header has no zuport, so its
  // data starts at byte 4 instead of 6.
  EXPECT_EQ(SendMessage(&client, abc), (std::vector<Bytes>{{1, 0, 0, 0, 0x34, 0x12, 'a', 'b', 'c'}}));
  EXPECT_EQ(SendMessage(&server, abc), (std::vector<Bytes>{{1, 0, 0, 0, 'a', 'b', 'c'}}));
  EXPECT_EQ(client.outgoingSequence, 2);
}

TEST_F(NetchanTest, FragmentSizesAndReassembly) {
  struct Case {
    int length;
    std::vector<int> fragments;  // empty: one whole packet
  };
  // A fragment shorter than 1300 bytes marks the end of a message, so lengths that are a multiple
  // of 1300 need an extra empty one. The empty list for MAX_MSGLEN does not mean a whole packet;
  // it is filled in below.
  const Case cases[] = {
      {1299, {}},
      {1300, {1300, 0}},
      {2600, {1300, 1300, 0}},
      {2601, {1300, 1300, 1}},
      {MAX_MSGLEN, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    Netchan_SetupChannel(NETSIDE_CLIENT, &client, LoopbackAddress(), 0);
    Netchan_SetupChannel(NETSIDE_SERVER, &server, LoopbackAddress(), 0);
    Bytes data = Pattern(c.length);
    std::vector<Bytes> packets = SendMessage(&client, data);
    // All fragments of a message share one sequence number, so the counter moves from 1 to 2
    // however many datagrams went out.
    EXPECT_EQ(client.outgoingSequence, 2);
    EXPECT_FALSE(client.unsentFragments);

    std::vector<int> expected = c.fragments;
    if (c.length == MAX_MSGLEN) {
      // 32768 bytes make 25 full fragments, 32500 bytes, and a last one of 268.
      expected.assign(MAX_MSGLEN / FRAGMENT_SIZE, FRAGMENT_SIZE);
      expected.push_back(MAX_MSGLEN % FRAGMENT_SIZE);
    }
    if (expected.empty()) {
      ASSERT_EQ(packets.size(), 1u);
      EXPECT_EQ(packets[0].size(), (size_t)c.length + 6);
    } else {
      ASSERT_EQ(packets.size(), expected.size());
      for (size_t i = 0; i < packets.size(); i++) {
        EXPECT_EQ(packets[i][3] & 0x80, 0x80);
        // Bytes 0 to 3 hold the sequence and 4 to 5 the zuport, so start and length follow at 6
        // and 8 and the payload at 10.
        int start = packets[i][6] | packets[i][7] << 8;
        int length = packets[i][8] | packets[i][9] << 8;
        EXPECT_EQ(start, (int)i * FRAGMENT_SIZE);
        EXPECT_EQ(length, expected[i]);
        EXPECT_EQ(packets[i].size(), (size_t)length + 10);
      }
    }

    // The server rebuilds it behind the 4 sequence bytes; the zuport is gone.
    Delivery last;
    for (size_t i = 0; i < packets.size(); i++) {
      // The rebuilt message lies behind 4 sequence bytes, so the longest one needs 32772 bytes of
      // room.
      last = Deliver(&server, packets[i], MAX_MSGLEN + 4);
      EXPECT_EQ(last.whole, i + 1 == packets.size());
    }
    EXPECT_EQ(last.message, data);
    if (!expected.empty()) {
      EXPECT_EQ(last.readCount, 4);
      // The sequence in front of the rebuilt message has lost its fragment bit: 1, 0, 0, 0 and not
      // 1, 0, 0, 0x80.
      EXPECT_EQ(Bytes(last.raw.begin(), last.raw.begin() + 4), (Bytes{1, 0, 0, 0}));
    }
    EXPECT_EQ(server.incomingSequence, 1);
  }
}

TEST_F(NetchanTest, OutOfOrderDuplicatesAndDrops) {
  Cvar_Set("showdrop", "1");
  std::vector<Bytes> p;
  for (int i = 1; i <= 3; i++) p.push_back(SendMessage(&client, {(unsigned char)i})[0]);

  PrintCapture capture;
  EXPECT_TRUE(Deliver(&server, p[0]).whole);
  Delivery third = Deliver(&server, p[2]);
  EXPECT_TRUE(third.whole);
  EXPECT_EQ(third.message, Bytes{3});
  // After sequence 1 the next expected is 2, so the arrival of 3 counts one packet as dropped.
  EXPECT_EQ(server.dropped, 1);
  EXPECT_FALSE(Deliver(&server, p[1]).whole);
  // A sequence equal to the last accepted one is refused just like an older one, which is what
  // filters duplicates.
  EXPECT_FALSE(Deliver(&server, p[2]).whole);
  EXPECT_EQ(server.incomingSequence, 3);
  EXPECT_EQ(capture.Text(),
            "loopback: Dropped 1 packets at 3\n"
            "loopback: Out-of-order packet 2 at 3\n"
            "loopback: Out-of-order packet 3 at 3\n");
}

TEST_F(NetchanTest, NewMessageRestartsReassembly) {
  // A has sequence 1 and fragments of 1300, 1300 and 1 bytes; B has sequence 2 and fragments of
  // 1300 and 100.
  std::vector<Bytes> a = SendMessage(&client, Pattern(2601));
  Bytes b = Pattern(1400);
  b[0] = 0xAB;
  std::vector<Bytes> bp = SendMessage(&client, b);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(bp.size(), 2u);

  EXPECT_FALSE(Deliver(&server, a[0]).whole);
  EXPECT_FALSE(Deliver(&server, a[1]).whole);
  EXPECT_FALSE(Deliver(&server, bp[0]).whole);
  // A's last fragment no longer matches what was collected: A is lost.
  EXPECT_FALSE(Deliver(&server, a[2]).whole);
  // And B's second fragment finds its start missing too.
  EXPECT_FALSE(Deliver(&server, bp[1]).whole);
  // Fragments do not advance incomingSequence until a message is complete. That is why A's last
  // fragment, with the lower sequence, was not rejected as out of order even after B had begun.
  EXPECT_EQ(server.incomingSequence, 0);

  // Resent in order, B arrives; A's stragglers are now out of order.
  EXPECT_FALSE(Deliver(&server, bp[0]).whole);
  Delivery whole = Deliver(&server, bp[1]);
  EXPECT_TRUE(whole.whole);
  EXPECT_EQ(whole.message, b);
  EXPECT_FALSE(Deliver(&server, a[0]).whole);
}

TEST_F(NetchanTest, MalformedPacketsAreRefused) {
  struct Case {
    const char *name;
    std::vector<Bytes> packets;  // all refused, the last one printing `printed`
    const char *printed;
  };
  std::vector<Bytes> maxTotal;
  for (int i = 0; i < MAX_MSGLEN / FRAGMENT_SIZE; i++)
    maxTotal.push_back(Fragment(1, i * FRAGMENT_SIZE, FRAGMENT_SIZE, FRAGMENT_SIZE));
  maxTotal.push_back(Fragment(1, MAX_MSGLEN / FRAGMENT_SIZE * FRAGMENT_SIZE, MAX_MSGLEN % FRAGMENT_SIZE,
                              MAX_MSGLEN % FRAGMENT_SIZE));
  std::vector<Bytes> overTotal(maxTotal.begin(), maxTotal.end() - 1);
  // One byte more than the last fragment of maxTotal: 32500 + 269 is 32769, just past MAX_MSGLEN.
  overTotal.push_back(Fragment(1, MAX_MSGLEN / FRAGMENT_SIZE * FRAGMENT_SIZE, 269, 269));

  // The truncated cases each end just short of a header: 3 of 4 sequence bytes, 5 of 6 with the
  // zuport, 9 of 10 with the fragment fields. 0x8000 is negative when read as a signed 16-bit
  // length.
  const Case cases[] = {
      {"empty", {Bytes{}}, "loopback: truncated packet\n"},
      {"three bytes", {Bytes{5, 0, 0}}, "loopback: truncated packet\n"},
      {"no zuport", {Bytes{5, 0, 0, 0, 1}}, "loopback: truncated packet\n"},
      {"fragment header cut", {Bytes{1, 0, 0, 0x80, 0, 0, 0, 0, 5}}, "loopback: truncated packet\n"},
      {"length past packet", {Fragment(1, 0, 10, 9)}, "loopback: illegal fragment length\n"},
      {"negative length", {Fragment(1, 0, 0x8000, 0)}, "loopback: illegal fragment length\n"},
      {"start gap", {Fragment(1, 1300, 5, 5)}, "loopback: Dropped a message fragment\n"},
      {"total over the limit", overTotal, "loopback: illegal fragment length\n"},
      // The 4 sequence bytes in front would overrun a MAX_MSGLEN buffer.
      {"total fills buffer", maxTotal, "loopback: fragmentLength 32768 > msg->maxsize\n"},
  };
  Cvar_Set("showdrop", "1");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh channel keeps fragments collected in one case from being continued by the next, as
    // most of them use sequence 1.
    Netchan_SetupChannel(NETSIDE_SERVER, &server, LoopbackAddress(), 0);
    PrintCapture capture;
    for (const Bytes &p : c.packets) EXPECT_FALSE(Deliver(&server, p, MAX_MSGLEN).whole);
    std::string text = capture.Text();
    // Compares just the end of the output, since earlier packets of a case may print too. Without
    // the size test a short text would make the unsigned subtraction wrap and substr throw.
    EXPECT_EQ(text.substr(text.size() < strlen(c.printed) ? 0 : text.size() - strlen(c.printed)), c.printed);
    EXPECT_EQ(server.incomingSequence, 0);
  }

  // With room for the sequence the same message arrives whole.
  Netchan_SetupChannel(NETSIDE_SERVER, &server, LoopbackAddress(), 0);
  Delivery d;
  for (const Bytes &p : maxTotal) d = Deliver(&server, p, MAX_MSGLEN + 4);
  EXPECT_TRUE(d.whole);
  EXPECT_EQ(d.message.size(), (size_t)MAX_MSGLEN);
}

TEST_F(NetchanTest, OversizedTransmitIsADropError) {
  static byte data[MAX_MSGLEN + 1];
  CaughtError e = CatchError([&] { Netchan_Transmit(&client, MAX_MSGLEN + 1, data); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "Netchan_Transmit: length = 32769");
}

TEST_F(NetchanTest, LoopbackRingKeepsTheNewestSixteen) {
  for (int i = 0; i < 20; i++) {
    unsigned char b = (unsigned char)i;
    NET_SendPacket(NETSIDE_CLIENT, 1, &b, LoopbackAddress());
  }
  std::vector<Bytes> got = TakeLoopPackets(NETSIDE_SERVER);
  ASSERT_EQ(got.size(), 16u);
  // Of packets 0 to 19 the first four are overwritten, so 4 to 19 remain, oldest first.
  for (int i = 0; i < 16; i++) EXPECT_EQ(got[(size_t)i], Bytes{(unsigned char)(i + 4)});
  EXPECT_TRUE(TakeLoopPackets(NETSIDE_CLIENT).empty());
}

TEST_F(NetchanTest, ConnectionlessPrintIsCutToOneMessage) {
  std::string text(40000, 'x');
  NET_ConnectionlessPrint(NETSIDE_SERVER, LoopbackAddress(), "%s", text.c_str());
  NET_ConnectionlessPrint(NETSIDE_SERVER, LoopbackAddress(), "print\n%s", "hi");
  std::vector<Bytes> got = TakeLoopPackets(NETSIDE_CLIENT);
  ASSERT_EQ(got.size(), 2u);
  // The loopback slot holds it whole.
  ASSERT_EQ(got[0].size(), (size_t)MAX_MSGLEN);
  // The limit includes the four 0xff bytes in front, which leaves 32764 of the 40000 characters.
  EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 5), (Bytes{0xff, 0xff, 0xff, 0xff, 'x'}));
  EXPECT_EQ(got[0].back(), 'x');
  EXPECT_EQ(std::string(got[1].begin() + 4, got[1].end()), "print\nhi");
}

TEST_F(NetchanTest, ConnectionlessDataKeepsItsHeadPlain) {
  std::string request = "connect \"\\name\\player\\protocol\\86\\challenge\\1234\"";
  NET_ConnectionlessData(NETSIDE_CLIENT, LoopbackAddress(), (const byte *)request.data(), (int)request.size());
  std::vector<Bytes> got = TakeLoopPackets(NETSIDE_SERVER);
  ASSERT_EQ(got.size(), 1u);
  // The literal is split because c is a hex digit: written together, the last escape would read on
  // into the word connect.
  EXPECT_EQ(std::string(got[0].begin(), got[0].begin() + 12), "\xff\xff\xff\xff" "connect ");
  EXPECT_NE(std::string(got[0].begin() + 4, got[0].end()), request);

  std::vector<byte> buffer(MAX_MSGLEN);
  memcpy(buffer.data(), got[0].data(), got[0].size());
  msg_t msg;
  MSG_InitRaw(&msg, buffer.data(), (int)buffer.size());
  msg.curSize = (int)got[0].size();
  // Decompression starts at 12, behind the 4 marker bytes and the 8 characters of "connect ", and
  // works in place, so the buffer has to be larger than the packet.
  Huffman_DecompressMessage(&msg, 12);
  EXPECT_EQ(std::string(buffer.begin() + 4, buffer.begin() + msg.curSize), request);
}

TEST_F(NetchanTest, SendsNothingToBotsAndBadAddresses) {
  netadr_t to;
  memset(&to, 0, sizeof(to));
  for (netadrtype_t type : {NETADR_BOT, NETADR_BAD}) {
    to.type = type;
    NET_SendPacket(NETSIDE_CLIENT, 3, "abc", to);
  }
  EXPECT_TRUE(TakeLoopPackets(NETSIDE_SERVER).empty());
  EXPECT_TRUE(TakeLoopPackets(NETSIDE_CLIENT).empty());
}

TEST_F(NetchanTest, DelayedPacketsGoOutLaterEvenWithTimescaleZero) {
  OpenLoopbackSockets(NET_ENABLEV4 | NET_DISABLEMCAST);
  PeerSocket peer(AF_INET);
  ASSERT_GE(peer.fd, 0);
  Cvar_Set("sv_packetdelay", "40");
  Cvar_Set("timescale", "0");

  NET_SendPacket(NETSIDE_SERVER, 5, "early", peer.Address());
  NET_SendPacket(NETSIDE_SERVER, 4, "late", peer.Address());
  NET_FlushPacketQueue();
  Bytes got;
  EXPECT_FALSE(peer.Receive(&got, 0));

  // Bounded: the delay is 40 ms, the wait at most two seconds.
  std::vector<std::string> arrived;
  // 400 rounds of up to 5 ms each give the two seconds. Flushing must be repeated, as queued
  // packets leave only when it is called after their delay has passed.
  for (int i = 0; i < 400 && arrived.size() < 2; i++) {
    NET_FlushPacketQueue();
    while (peer.Receive(&got, 5)) arrived.emplace_back(got.begin(), got.end());
  }
  EXPECT_EQ(arrived, (std::vector<std::string>{"early", "late"}));

  // The client side has its own delay cvar, unset here.
  NET_SendPacket(NETSIDE_CLIENT, 3, "now", peer.Address());
  ASSERT_TRUE(peer.Receive(&got));
  EXPECT_EQ(std::string(got.begin(), got.end()), "now");
}

}  // namespace
