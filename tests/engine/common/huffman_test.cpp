#include "common/huffman.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/msg.h"

namespace {

// The code word of a static symbol as "0"/"1" text, root first.
std::string StaticWord(int symbol) {
  const huffCode_t *code = MSG_HuffmanCode();
  std::string s;
  for (int i = 0; i < code->length[symbol]; i++) s += ((code->code[symbol] >> i) & 1) ? '1' : '0';
  return s;
}

// The same word found by walking the model's tree.
std::string TreeWord(const huffman_t *model, int symbol) {
  byte buf[64] = {};
  int bit = 0;
  EXPECT_TRUE(Huffman_TransmitSymbol(model, symbol, buf, sizeof(buf), &bit));
  std::string s;
  for (int i = 0; i < bit; i++) s += ((buf[i >> 3] >> (i & 7)) & 1) ? '1' : '0';
  return s;
}

// Checks the model's structure: each internal weight is the sum of its children,
// the list runs in non-decreasing weight from the escape, every node's leader is the
// last node of its block, and parent links match child links.
void ExpectConsistent(const huffman_t *h) {
  ASSERT_EQ(h->head->symbol, HUFF_ESCAPE);
  ASSERT_EQ(h->head->weight, 0);
  ASSERT_EQ(h->head->prev, nullptr);
  int listed = 0;
  for (const huffNode_t *n = h->head; n; n = n->next) {
    listed++;
    if (n->next) {
      ASSERT_EQ(n->next->prev, n);
      ASSERT_LE(n->weight, n->next->weight);
    }
    if (n != h->head) {
      const huffNode_t *last = n;
      while (last->next && last->next->weight == n->weight) last = last->next;
      ASSERT_EQ(n->leader->leader, last) << "leader of weight " << n->weight;
    }
    if (n->symbol == HUFF_INTERNAL) {
      ASSERT_NE(n->left, nullptr);
      ASSERT_NE(n->right, nullptr);
      ASSERT_EQ(n->left->parent, n);
      ASSERT_EQ(n->right->parent, n);
      ASSERT_EQ(n->weight, n->left->weight + n->right->weight);
    } else {
      ASSERT_EQ(h->leaves[n->symbol], n);
    }
  }
  ASSERT_EQ(listed, h->nodesUsed);
  ASSERT_EQ(h->root->parent, nullptr);
}

msg_t MessageOver(std::vector<byte> &buf, int curSize) {
  msg_t m;
  MSG_Init(&m, buf.data(), (int)buf.size());
  m.curSize = curSize;
  return m;
}

}  // namespace

TEST(StaticCode, PinnedWordsAndShortestZero) {
  // A mirrored reading of the tree update keeps the lengths but not these words.
  EXPECT_EQ(StaticWord(0x00), "01");
  EXPECT_EQ(StaticWord(0x41), "0000101");
  const huffCode_t *code = MSG_HuffmanCode();
  for (int s = 1; s < 256; s++) EXPECT_GT(code->length[s], code->length[0]) << s;
}

TEST(StaticCode, TablesMatchTheTreeWalk) {
  const huffman_t *model = MSG_HuffmanModel();
  const huffCode_t *code = MSG_HuffmanCode();
  for (int s = 0; s < 256; s++) ASSERT_EQ(StaticWord(s), TreeWord(model, s)) << s;

  // Decoding arbitrary bits (escape words included, which read as byte 0) must
  // agree with the tree walk at every position.
  std::mt19937 rng(7);
  std::vector<byte> stream(4096);
  for (auto &b : stream) b = (byte)rng();
  int treeBit = 0, tableBit = 0;
  int size = (int)stream.size();
  while (treeBit < size * 8 - 64) {
    int sym = Huffman_ReceiveSymbol(model, stream.data(), size, &treeBit);
    if (sym == HUFF_ESCAPE) sym = 0;
    uint64_t window = 0;
    for (int i = 0; i < 64; i++) {
      int p = tableBit + i;
      window |= (uint64_t)((stream[p >> 3] >> (p & 7)) & 1) << i;
    }
    int len;
    int got = Huffman_DecodeWindow(code, window, &len);
    tableBit += len;
    ASSERT_EQ(got, sym);
    ASSERT_EQ(tableBit, treeBit);
  }
}

TEST(AdaptiveModel, StaysConsistentWhileLearning) {
  static huffman_t h;
  Huffman_Init(&h);
  ExpectConsistent(&h);
  std::mt19937 rng(3);
  // Skewed input grows blocks, swaps siblings and moves leaders.
  for (int i = 0; i < 3000; i++) {
    int s = (int)(rng() % 7 == 0 ? rng() % 256 : rng() % 5);
    Huffman_AddSymbol(&h, s);
    if (i % 97 == 0) ExpectConsistent(&h);
  }
  ExpectConsistent(&h);
  for (int s = 0; s < 256; s++) Huffman_AddSymbol(&h, s);
  ExpectConsistent(&h);
  EXPECT_LE(h.nodesUsed, 513);
}

TEST(AdaptiveMessage, CompressesOneByteToPinnedBytes) {
  std::vector<byte> buf(64, 0xAA);
  buf[0] = 0x41;
  msg_t m = MessageOver(buf, 1);
  ASSERT_TRUE(Huffman_CompressMessage(&m, 0));
  ASSERT_EQ(m.curSize, 4);
  EXPECT_EQ(std::vector<byte>(buf.begin(), buf.begin() + 4), (std::vector<byte>{0x00, 0x01, 0x82, 0x00}));
}

TEST(AdaptiveMessage, EmptyTailIsLeftAlone) {
  std::vector<byte> buf(64, 0x11);
  msg_t m = MessageOver(buf, 12);
  EXPECT_TRUE(Huffman_CompressMessage(&m, 12));
  Huffman_DecompressMessage(&m, 12);
  EXPECT_EQ(m.curSize, 12);
  EXPECT_EQ(buf, std::vector<byte>(64, 0x11));
}

TEST(AdaptiveMessage, RoundTripsTailsFromAnOffset) {
  std::mt19937 rng(11);
  for (int len : {1, 2, 17, 300, 1400, 20000}) {
    std::vector<byte> original(12 + len);
    for (int i = 0; i < 12; i++) original[i] = (byte)(0xF0 + i);
    for (int i = 12; i < 12 + len; i++) {
      // Text-like with occasional arbitrary bytes, so escapes happen late too.
      original[i] = (byte)(rng() % 10 ? 'a' + rng() % 20 : rng());
    }
    std::vector<byte> buf(original);
    buf.resize(MAX_MSGLEN);
    msg_t m = MessageOver(buf, (int)original.size());
    ASSERT_TRUE(Huffman_CompressMessage(&m, 12)) << len;
    Huffman_DecompressMessage(&m, 12);
    ASSERT_EQ(m.curSize, (int)original.size()) << len;
    ASSERT_EQ(std::vector<byte>(buf.begin(), buf.begin() + m.curSize), original) << len;
  }
}

TEST(AdaptiveMessage, CompressRefusesWhatWouldNotFit) {
  // Arbitrary bytes grow under the adaptive code (escapes cost 8 bits more).
  std::mt19937 rng(5);
  std::vector<byte> buf(300);
  for (auto &b : buf) b = (byte)rng();
  std::vector<byte> before(buf);
  msg_t m = MessageOver(buf, 300);
  EXPECT_FALSE(Huffman_CompressMessage(&m, 0));
  EXPECT_EQ(m.curSize, 300);
  EXPECT_EQ(buf, before);

  // The length word holds 16 bits.
  std::vector<byte> big(70000, 'x');
  msg_t b = MessageOver(big, 0x10000);
  EXPECT_FALSE(Huffman_CompressMessage(&b, 0));
  EXPECT_EQ(b.curSize, 0x10000);
}

TEST(AdaptiveMessage, DecompressIsBoundedByTheBuffer) {
  // An announced length beyond the room stops at maxsize. The buffer has exactly
  // maxsize bytes, so any overrun is caught by the address sanitizer.
  std::vector<byte> buf(40);
  std::vector<byte> payload = {'h', 'e', 'l', 'l', 'o'};
  std::copy(payload.begin(), payload.end(), buf.begin() + 4);
  msg_t m = MessageOver(buf, 9);
  ASSERT_TRUE(Huffman_CompressMessage(&m, 4));
  buf[4] = 0xFF;  // announce 65535 bytes
  buf[5] = 0xFF;
  Huffman_DecompressMessage(&m, 4);
  EXPECT_EQ(m.curSize, 40);
  EXPECT_EQ(std::string(buf.begin() + 4, buf.begin() + 9), "hello");
}

TEST(AdaptiveMessage, InputThatEndsEarlyYieldsZeros) {
  // Only the length word arrived: every announced byte comes out 0.
  std::vector<byte> buf(200, 0xAA);
  buf[10] = 0;
  buf[11] = 100;
  msg_t m = MessageOver(buf, 12);
  Huffman_DecompressMessage(&m, 10);
  ASSERT_EQ(m.curSize, 110);
  EXPECT_EQ(std::vector<byte>(buf.begin() + 10, buf.begin() + 110), std::vector<byte>(100, 0));
  EXPECT_EQ(buf[110], 0xAA);

  // A single byte of input: the missing half of the length reads as 0.
  std::vector<byte> one(8, 0xAA);
  one[2] = 0x00;
  msg_t o = MessageOver(one, 3);
  Huffman_DecompressMessage(&o, 2);
  EXPECT_EQ(o.curSize, 2);
}
