#include "common/msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/huffman.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

struct Message {
  std::vector<byte> buf;
  msg_t m;
  explicit Message(int size, bool raw = false) : buf(size) {
    if (raw)
      MSG_InitRaw(&m, buf.data(), size);
    else
      MSG_Init(&m, buf.data(), size);
  }
  std::vector<byte> Bytes() const { return std::vector<byte>(buf.begin(), buf.begin() + m.curSize); }
};

}  // namespace

TEST(MsgBits, PinnedBitModeBytes) {
  Message w(64);
  MSG_WriteBits(&w.m, 1, 32);
  EXPECT_EQ(w.Bytes(), (std::vector<byte>{0x5B, 0x05}));
  EXPECT_EQ(w.m.bitCount, 32);

  // A zero byte uses the shortest code word, far below 8 bits.
  Message z(64);
  MSG_WriteByte(&z.m, 0);
  EXPECT_EQ(z.m.bit, 2);
  EXPECT_EQ(z.m.curSize, 1);
}

TEST(MsgBits, RandomValuesRoundTripInBothModes) {
  std::mt19937 rng(42);
  struct Item {
    int bits, value;
  };
  std::vector<Item> items;
  for (int i = 0; i < 5000; i++) {
    int bits = (int)(rng() % 32) + 1;
    if (bits < 32 && rng() % 2) bits = -bits;
    uint32_t v = rng();
    int w = bits < 0 ? -bits : bits;
    if (w < 32) v &= (1u << w) - 1;
    int value = (int)v;
    if (bits < 0 && (v & (1u << (w - 1)))) value = (int)(v | ~0u << w);
    items.push_back({bits, value});
  }
  Message w(MAX_MSGLEN);
  for (const Item &it : items) MSG_WriteBits(&w.m, it.value, it.bits);
  ASSERT_FALSE(w.m.overflowed);
  MSG_BeginReading(&w.m);
  for (const Item &it : items) ASSERT_EQ(MSG_ReadBits(&w.m, it.bits), it.value) << it.bits;
  EXPECT_EQ(w.m.readCount, w.m.curSize);

  // Raw mode: the typed values as plain little-endian bytes.
  Message r(64, true);
  MSG_WriteByte(&r.m, 0xAB);
  MSG_WriteShort(&r.m, -2);
  MSG_WriteLong(&r.m, 0x01020304);
  EXPECT_EQ(r.Bytes(), (std::vector<byte>{0xAB, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01}));
  EXPECT_EQ(r.m.bit, 56);  // a 32-bit raw write advances bit by 32 too
  MSG_BeginReadingRaw(&r.m);
  EXPECT_EQ(MSG_ReadByte(&r.m), 0xAB);
  EXPECT_EQ(MSG_ReadShort(&r.m), -2);
  EXPECT_EQ(MSG_ReadLong(&r.m), 0x01020304);
  EXPECT_EQ(r.m.bit, 56);
  EXPECT_EQ(MSG_ReadByte(&r.m), -1);
}

TEST(MsgBits, SignedTwelveBitsAndBadWidths) {
  Message w(64);
  MSG_WriteBits(&w.m, -5, -12);
  MSG_BeginReading(&w.m);
  EXPECT_EQ(MSG_ReadBits(&w.m, -12), -5);

  Message r(64, true);
  CaughtError e = CatchError([&] { MSG_WriteBits(&r.m, 1, 12); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "can't read 12 bits");
  e = CatchError([&] { MSG_ReadBits(&r.m, 12); });
  EXPECT_EQ(e.text, "can't read 12 bits");

  for (int bits : {0, 33, -32}) {
    Message b(64);
    e = CatchError([&] { MSG_WriteBits(&b.m, 1, bits); });
    EXPECT_EQ(e.code, ERR_DROP) << bits;
    EXPECT_EQ(e.text, "MSG_WriteBits: bad bits " + std::to_string(bits));
  }
  // The room check comes first: a full message only overflows.
  Message full(31);
  e = CatchError([&] { MSG_WriteBits(&full.m, 1, 0); });
  EXPECT_FALSE(e.raised);
  EXPECT_TRUE(full.m.overflowed);
}

TEST(MsgBits, OverflowKeepsTheLastThirtyTwoBytes) {
  for (bool raw : {true, false}) {
    Message w(100, raw);
    std::fill(w.buf.begin(), w.buf.end(), 0xEE);
    int writes = 0;
    while (!w.m.overflowed && writes < 1000) {
      MSG_WriteByte(&w.m, raw ? 7 : 0xC3);
      writes++;
    }
    // The write that starts with 32 bytes of room is the last one accepted.
    if (raw)
      EXPECT_EQ(w.m.curSize, 69);
    else
      EXPECT_TRUE(w.m.curSize == 69 || w.m.curSize == 70) << w.m.curSize;
    int end = w.m.curSize;
    for (int i = end; i < 100; i++) ASSERT_EQ(w.buf[i], 0xEE) << raw << " byte " << i;
    // Refused writes still count.
    EXPECT_EQ(w.m.bitCount, 8 * writes);
    MSG_WriteLong(&w.m, 1);
    EXPECT_EQ(w.m.curSize, end);
    EXPECT_TRUE(w.m.overflowed);
    MSG_Clear(&w.m);
    EXPECT_FALSE(w.m.overflowed);
    EXPECT_EQ(w.m.curSize, 0);
  }
}

TEST(MsgBits, DataRunsEqualSingleByteWrites) {
  // Runs are written in batches while they surely fit and byte by byte near the
  // end; both must leave exactly what single writes leave, overflow included.
  std::mt19937 rng(8);
  std::vector<byte> data(300);
  for (auto &b : data) b = (byte)(rng() % 3 ? rng() % 4 : rng());
  for (bool raw : {false, true}) {
    for (int size : {40, 64, 100, 200, 333}) {
      SCOPED_TRACE(std::to_string(size) + (raw ? " raw" : " bits"));
      Message run(size, raw), single(size, raw);
      MSG_WriteBits(&run.m, 1, raw ? 8 : 3);
      MSG_WriteBits(&single.m, 1, raw ? 8 : 3);
      MSG_WriteData(&run.m, data.data(), (int)data.size());
      for (byte b : data) MSG_WriteByte(&single.m, b);
      EXPECT_EQ(run.buf, single.buf);
      EXPECT_EQ(run.m.curSize, single.m.curSize);
      EXPECT_EQ(run.m.bit, single.m.bit);
      EXPECT_EQ(run.m.bitCount, single.m.bitCount);
      EXPECT_EQ(run.m.overflowed, single.m.overflowed);

      MSG_BeginReading(&run.m);
      run.m.raw = raw;
      MSG_BeginReading(&single.m);
      single.m.raw = raw;
      MSG_ReadBits(&run.m, raw ? 8 : 3);
      MSG_ReadBits(&single.m, raw ? 8 : 3);
      std::vector<byte> got(data.size() + 8);
      MSG_ReadData(&run.m, got.data(), (int)got.size());
      for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], (byte)MSG_ReadByte(&single.m)) << i;
      EXPECT_EQ(run.m.readCount, single.m.readCount);
      EXPECT_EQ(run.m.bit, single.m.bit);
    }
  }
}

TEST(MsgBits, DataReadsMatchTheTreeWalk) {
  // Arbitrary bits (escape words included, which read as byte 0), read as data
  // from odd positions, with curSize inside, at and beyond the buffer, and far
  // past the end: every byte, the bit cursor and readCount as the tree walk gives.
  const huffman_t *model = MSG_HuffmanModel();
  std::mt19937 rng(21);
  struct Case {
    int maxsize, curSize, startBit, length;
  };
  const Case cases[] = {
      {4096, 4096, 0, 3000}, {4096, 4096, 5, 6000}, {4096, 1000, 3, 2000}, {300, 1000, 1, 500},
      {4096, 4096, 7, 1}, {15, 15, 2, 40}, {64, 64, 0, 2000}, {100, 0, 0, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.maxsize) + " " + std::to_string(c.curSize) + " " + std::to_string(c.startBit) +
                 " " + std::to_string(c.length));
    std::vector<byte> *buf = new std::vector<byte>((size_t)c.maxsize);  // exact size for the sanitizer
    for (byte &b : *buf) b = (byte)rng();
    msg_t m;
    MSG_Init(&m, buf->data(), c.maxsize);
    m.curSize = c.curSize;
    m.bit = c.startBit;
    std::vector<byte> got((size_t)c.length);
    MSG_ReadData(&m, got.data(), c.length);

    const int limit = (c.maxsize + 64) * 8;
    int bit = c.startBit;
    for (int i = 0; i < c.length; i++) {
      int sym = Huffman_ReceiveSymbol(model, buf->data(), c.maxsize, &bit);
      if (sym == HUFF_ESCAPE) sym = 0;
      if (bit > limit) bit = limit;
      ASSERT_EQ(got[i], (bit >> 3) + 1 > c.curSize ? 0xFF : sym) << "byte " << i;
    }
    EXPECT_EQ(m.bit, bit);
    EXPECT_EQ(m.readCount, (bit >> 3) + 1);
    delete buf;
  }

  // Zero bytes decode three to a lookup, the most a lookup gives: reads of every
  // length stay inside an output buffer of exactly that size.
  Message w(MAX_MSGLEN);
  const std::vector<byte> zeros(200, 0);
  MSG_WriteData(&w.m, zeros.data(), (int)zeros.size());
  for (int length = 1; length <= 64; length++) {
    MSG_BeginReading(&w.m);
    std::vector<byte> *out = new std::vector<byte>((size_t)length, 0xAA);
    MSG_ReadData(&w.m, out->data(), length);
    ASSERT_EQ(*out, std::vector<byte>((size_t)length, 0)) << length;
    delete out;
  }
}

TEST(MsgBits, LongDataReadsEqualSingleByteReads) {
  // Long runs of typical traffic (whose words long reads decode in several
  // lanes at once) and of bytes with longer and shorter words, after a few loose
  // bits, in messages that end with the data or go on past it: every byte and
  // the cursor after the read as single reads give them.
  const huffman_t *model = MSG_HuffmanModel();
  std::vector<double> weights(256);
  for (int b = 0; b < 256; b++) weights[b] = model->leaves[b]->weight;
  std::mt19937 rng(3);
  std::discrete_distribution<int> typical(weights.begin(), weights.end());
  enum Kind { TYPICAL, RARE, ZEROS };  // words of the mean length, longer, shorter
  struct Case {
    int length;
    Kind kind;
    int after;  // bytes written behind the data
  };
  const Case cases[] = {{300, TYPICAL, 0}, {5000, TYPICAL, 0}, {20000, TYPICAL, 0}, {5000, TYPICAL, 3000},
                        {5000, RARE, 0},   {1000, RARE, 2000},  {5000, ZEROS, 0},     {3000, ZEROS, 3000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " of kind " + std::to_string(c.kind) + " +" + std::to_string(c.after));
    std::vector<byte> data((size_t)(c.length + c.after));
    for (size_t i = 0; i < data.size(); i++) {
      Kind kind = (int)i < c.length ? c.kind : TYPICAL;
      data[i] = (byte)(kind == TYPICAL ? typical(rng) : kind == RARE ? 128 + rng() % 128 : 0);
    }
    Message *w = new Message(4 * (int)data.size() + 64);
    MSG_WriteBits(&w->m, 5, 3);
    MSG_WriteData(&w->m, data.data(), (int)data.size());
    msg_t single = w->m;
    MSG_BeginReading(&w->m);
    MSG_BeginReading(&single);
    MSG_ReadBits(&w->m, 3);
    MSG_ReadBits(&single, 3);
    std::vector<byte> got((size_t)c.length);
    MSG_ReadData(&w->m, got.data(), c.length);
    for (int i = 0; i < c.length; i++) ASSERT_EQ(got[(size_t)i], (byte)MSG_ReadByte(&single)) << "byte " << i;
    EXPECT_EQ(w->m.bit, single.bit);
    EXPECT_EQ(w->m.readCount, single.readCount);
    delete w;
  }
}

TEST(MsgBits, ReadsPastTheEnd) {
  Message r(8, true);
  r.buf[0] = r.buf[1] = 0xFF;
  r.m.curSize = 2;
  EXPECT_EQ(MSG_ReadShort(&r.m), -1);
  EXPECT_LE(r.m.readCount, r.m.curSize);  // a real -1
  EXPECT_EQ(MSG_ReadShort(&r.m), -1);
  EXPECT_GT(r.m.readCount, r.m.curSize);  // the end marker

  Message d(8, true);
  d.buf[0] = 0x12;
  d.m.curSize = 1;
  byte out[4];
  MSG_ReadData(&d.m, out, 4);
  EXPECT_EQ(std::vector<byte>(out, out + 4), (std::vector<byte>{0x12, 0xFF, 0xFF, 0xFF}));

  // Bit mode never reads beyond maxsize, however far the reader goes: the buffer
  // is exactly maxsize bytes long, so the sanitizer would see a stray read.
  std::vector<byte> *tiny = new std::vector<byte>{0x5B, 0x05, 0x77};
  msg_t t;
  MSG_Init(&t, tiny->data(), 3);
  t.curSize = 3;
  EXPECT_EQ(MSG_ReadBits(&t, 32), 1);
  for (int i = 0; i < 5000; i++) MSG_ReadBits(&t, 32);
  EXPECT_EQ(MSG_ReadLong(&t), -1);
  EXPECT_GT(t.readCount, t.curSize);
  delete tiny;
}

TEST(MsgBits, PeekLeavesTheByte) {
  Message w(64);
  MSG_WriteByte(&w.m, 0x41);
  MSG_WriteByte(&w.m, 0x99);
  MSG_BeginReading(&w.m);
  EXPECT_EQ(MSG_PeekByte(&w.m), 0x41);
  EXPECT_EQ(MSG_ReadByte(&w.m), 0x41);
  EXPECT_EQ(MSG_PeekByte(&w.m), 0x99);
  EXPECT_EQ(MSG_ReadByte(&w.m), 0x99);
  EXPECT_EQ(MSG_PeekByte(&w.m), -1);
}

TEST(MsgBits, RawBytesAfterBitContent) {
  Message w(64);
  MSG_WriteBits(&w.m, 5, 3);
  MSG_SwitchToRawReading(&w.m);
  MSG_WriteByte(&w.m, 0x11);
  MSG_WriteByte(&w.m, 0x22);

  MSG_BeginReading(&w.m);
  EXPECT_EQ(MSG_ReadBits(&w.m, 3), 5);
  MSG_SwitchToRawReading(&w.m);
  EXPECT_EQ(w.m.bit, 8);
  EXPECT_EQ(MSG_ReadByte(&w.m), 0x11);
  EXPECT_EQ(MSG_ReadByte(&w.m), 0x22);
  EXPECT_EQ(MSG_ReadByte(&w.m), -1);
}

TEST(MsgBits, CopyChecksTheTargetBuffer) {
  Message src(256);
  MSG_WriteString(&src.m, "copied text");
  std::vector<byte> small(4);
  msg_t dst;
  CaughtError e = CatchError([&] { MSG_Copy(&dst, small.data(), (int)small.size(), &src.m); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "MSG_Copy: can't copy " + std::to_string(src.m.curSize) + " into a smaller 4 msg_t buffer");

  // A copy into a buffer smaller than the source's maxsize never writes past it.
  std::vector<byte> room(64);
  MSG_Copy(&dst, room.data(), (int)room.size(), &src.m);
  EXPECT_EQ(dst.maxsize, 64);
  EXPECT_EQ(dst.curSize, src.m.curSize);
  for (int i = 0; i < 100; i++) MSG_WriteLong(&dst, -1);
  EXPECT_TRUE(dst.overflowed);
  MSG_BeginReading(&dst);
  EXPECT_STREQ(MSG_ReadString(&dst), "copied text");
}

TEST(MsgStrings, LimitsAndWarnings) {
  std::string longest(MAX_STRING_CHARS - 1, 'a');
  std::string tooLong(MAX_STRING_CHARS, 'b');

  Message r(4096, true);
  MSG_WriteString(&r.m, longest.c_str());
  EXPECT_EQ(r.m.curSize, MAX_STRING_CHARS);
  int before = r.m.curSize;
  std::string printed;
  {
    PrintCapture cap;
    MSG_WriteString(&r.m, tooLong.c_str());
    printed = cap.Text();
  }
  EXPECT_EQ(printed, "MSG_WriteString: MAX_STRING_CHARS exceeded\n");
  EXPECT_EQ(r.m.curSize, before + 1);
  MSG_WriteString(&r.m, nullptr);
  MSG_WriteString(&r.m, "next");

  MSG_BeginReadingRaw(&r.m);
  // The full-length string reads back whole, its terminator consumed.
  EXPECT_EQ(std::string(MSG_ReadString(&r.m)), longest);
  EXPECT_STREQ(MSG_ReadString(&r.m), "");
  EXPECT_STREQ(MSG_ReadString(&r.m), "");
  EXPECT_STREQ(MSG_ReadString(&r.m), "next");
  EXPECT_STREQ(MSG_ReadString(&r.m), "");  // end of data

  std::string big(BIG_INFO_STRING - 1, 'c');
  Message b(16384);
  MSG_WriteBigString(&b.m, big.c_str());
  {
    PrintCapture cap;
    MSG_WriteBigString(&b.m, (big + "d").c_str());
    EXPECT_EQ(cap.Text(), "MSG_WriteBigString: BIG_INFO_STRING exceeded\n");
  }
  MSG_BeginReading(&b.m);
  EXPECT_EQ(std::string(MSG_ReadBigString(&b.m)), big);
  EXPECT_STREQ(MSG_ReadBigString(&b.m), "");
}

TEST(MsgStrings, OverlongTailStaysInTheStream) {
  // A sender of another build may send more than the reader holds.
  Message r(4096, true);
  std::string text(MAX_STRING_CHARS + 9, 'x');
  text.replace(MAX_STRING_CHARS - 1, 10, "tail-bytes");
  MSG_WriteData(&r.m, text.c_str(), (int)text.size() + 1);
  MSG_BeginReadingRaw(&r.m);
  EXPECT_EQ(strlen(MSG_ReadString(&r.m)), (size_t)MAX_STRING_CHARS - 1);
  EXPECT_STREQ(MSG_ReadString(&r.m), "tail-bytes");
}

TEST(MsgStrings, LinesAndBytesPassUnaltered) {
  Message w(256);
  const char text[] = "first\nsecond \x01\x7f\xff";
  MSG_WriteString(&w.m, text);
  MSG_BeginReading(&w.m);
  EXPECT_STREQ(MSG_ReadStringLine(&w.m), "first");
  EXPECT_STREQ(MSG_ReadStringLine(&w.m), "second \x01\x7f\xff");
  EXPECT_EQ(MSG_ReadByte(&w.m), -1);
}
