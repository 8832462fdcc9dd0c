/*
 * Tests the delta coding of entity states, player states and user commands, and the statistics and
 * debug prints that go with it. Tests write a delta into a Message, then rewind it and either read
 * it bit by bit to pin the wire format or pass it to the matching reader. The round-trip tests
 * send long chains of random records, in which each record is coded against the one before; the
 * reader must use its own previous result as base, because some values change slightly on the way.
 * Field positions and widths come from the tables entityStateFields and playerStateFields.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/cvar.h"
#include "common/msg.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

// A message with its own buffer, used first for writing and then, after Rewind, for reading. m
// refers to the memory of buf, so a copied Message would still work on the buffer of the original.
struct Message {
  std::vector<byte> buf;
  msg_t m;
  explicit Message(int size = MAX_MSGLEN) : buf(size) { MSG_Init(&m, buf.data(), size); }
  void Rewind() { MSG_BeginReading(&m); }
  int Bits(int width) { return MSG_ReadBits(&m, width); }
};

// The bit pattern of a float. Comparing patterns tells -0.0 from +0.0 and lets a NaN equal itself,
// which == on floats does not.
uint32_t Bits32(float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  return v;
}

// Reads and writes fields as raw 4-byte words at the offsets from the field tables, so one piece
// of code handles ints and floats alike.
void SetWord(void *record, int offset, uint32_t v) { memcpy((byte *)record + offset, &v, 4); }
uint32_t Word(const void *record, int offset) {
  uint32_t v;
  memcpy(&v, (const byte *)record + offset, 4);
  return v;
}

// A value that fits the field's width; floats mix zeros, negative zeros, small
// integers, the 13-bit range edges and arbitrary patterns (NaN included).
uint32_t RandomFieldValue(std::mt19937 &rng, int bits) {
  if (rng() % 4 == 0) return 0;
  if (bits == 0) {
    static const float specials[] = {-0.0f, 1.0f, -4096.0f, 4095.0f, 4096.0f, 100.5f, -4097.0f, 1e30f};
    switch (rng() % 4) {
      case 0:
        return Bits32(specials[rng() % 8]);
      case 1:
        return Bits32((float)((int)(rng() % 8192) - 4096));
      default:
        return rng();
    }
  }
  int w = bits < 0 ? -bits : bits;
  uint32_t v = rng();
  // A shift by 32 is undefined in C++, so full-width values skip the mask.
  if (w < 32) v &= (1u << w) - 1;
  // A negative width marks a signed field, whose top bit is extended as a reader would do it. With
  // bits = -16, 0x8000 becomes 0xFFFF8000, which is -32768.
  if (bits < 0 && (v & (1u << (w - 1)))) v |= ~0u << w;
  return v;
}

// Sets up to the given number of fields; the same field may be drawn twice, so fewer can differ.
void RandomEntity(std::mt19937 &rng, entityState_t *s, int changes) {
  for (int c = 0; c < changes; c++) {
    const netField_t &f = entityStateFields[rng() % ENTITY_STATE_FIELDS];
    SetWord(s, f.offset, RandomFieldValue(rng, f.bits));
  }
}

void RandomPlayer(std::mt19937 &rng, playerState_t *s, int changes) {
  for (int c = 0; c < changes; c++) {
    const netField_t &f = playerStateFields[rng() % PLAYER_STATE_FIELDS];
    SetWord(s, f.offset, RandomFieldValue(rng, f.bits));
  }
  // The arrays are not in the field table and need their own changes. Elements of stats and
  // persistant stay within 16 bits, while misc uses all 32.
  for (int c = 0; c < changes / 2; c++) {
    int i = (int)(rng() % 16);
    switch (rng() % 3) {
      case 0:
        s->stats[i] = (int16_t)rng();
        break;
      case 1:
        s->persistant[i] = (int16_t)rng();
        break;
      default:
        s->misc[i] = (int32_t)rng();
    }
  }
}

// What a reader must produce: the new state, except that a changed float sent
// as zero or as a 13-bit integer arrives as +0.0 when it was -0.0.
template <typename T>
T Expected(const T &from, const T &to, const netField_t *fields, int count) {
  T out = to;
  for (int i = 0; i < count; i++) {
    uint32_t a = Word(&from, fields[i].offset), b = Word(&to, fields[i].offset);
    // Only a changed field is corrected here. An unchanged -0.0 is not sent at all, so the
    // round-trip tests deal with it separately.
    if (fields[i].bits == 0 && a != b && b == 0x80000000u) SetWord(&out, fields[i].offset, 0);
  }
  return out;
}

// Sets the shownet cvar for the lifetime of the object. The destructor unsets it, so the message
// code is not left with a pointer to a dead variable.
struct ShownetCvar {
  cvar_t var = {};
  explicit ShownetCvar(int value) {
    var.integer = value;
    MSG_SetShownet(&var);
  }
  ~ShownetCvar() { MSG_SetShownet(nullptr); }
};

// The row of a field in the table, which is also its place in wire order, or -1 if no field has
// that name.
int EntityIndex(const char *name) {
  for (int i = 0; i < ENTITY_STATE_FIELDS; i++) {
    if (!strcmp(entityStateFields[i].name, name)) return i;
  }
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entity states

TEST(DeltaEntity, BitCountsOfUnchangedAndLastField) {
  entityState_t a = {};
  a.number = 77;
  a.origin[1] = 3.0f;
  entityState_t b = a;

  Message none;
  // Without force an unchanged entity takes no bits at all, not even its number.
  MSG_WriteDeltaEntity(&none.m, &a, &b, false);
  EXPECT_EQ(none.m.bitCount, 0);
  EXPECT_EQ(none.m.curSize, 0);

  Message forced;
  MSG_WriteDeltaEntity(&forced.m, &a, &b, true);
  // 10 bits of number, a clear remove flag and a clear changed flag.
  EXPECT_EQ(forced.m.bitCount, 12);
  forced.Rewind();
  EXPECT_EQ(forced.Bits(GENTITYNUM_BITS), 77);
  EXPECT_EQ(forced.Bits(1), 0);
  EXPECT_EQ(forced.Bits(1), 0);

  // Only the last row changed: the count is 61 and 60 unchanged bits precede it.
  b.weaponAnim = 513;
  Message last;
  MSG_WriteDeltaEntity(&last.m, &a, &b, false);
  // In order: number, remove flag, changed flag, field count, 60 clear flags for the rows before,
  // then the changed flag, the nonzero flag and the 10-bit value of the last row. 513 sets the top
  // and bottom bits of those ten, so a value cut short would show.
  EXPECT_EQ(last.m.bitCount, 10 + 1 + 1 + 8 + 60 + 1 + 1 + 10);
  last.Rewind();
  EXPECT_EQ(last.Bits(GENTITYNUM_BITS), 77);
  EXPECT_EQ(last.Bits(1), 0);
  EXPECT_EQ(last.Bits(1), 1);
  EXPECT_EQ(last.Bits(8), ENTITY_STATE_FIELDS);
  for (int i = 0; i < 60; i++) ASSERT_EQ(last.Bits(1), 0);
  EXPECT_EQ(last.Bits(1), 1);
  EXPECT_EQ(last.Bits(1), 1);
  EXPECT_EQ(last.Bits(10), 513);
}

TEST(DeltaEntity, WireOrderDiffersFromMemoryOrder) {
  // The count sent for a single changed field is its row + 1 in wire order.
  struct {
    const char *field;
    int lc;
  } cases[] = {{"loopSound", 38}, {"constantLight", 39}, {"frame", 42},   {"clientNum", 43},
               {"generic1", 59},  {"misc", 60},          {"weaponAnim", 61}};
  for (const auto &c : cases) {
    int i = EntityIndex(c.field);
    ASSERT_GE(i, 0) << c.field;
    entityState_t from = {}, to = {};
    // The value 1 just has to differ from the zeroed base; only the position of the field matters.
    SetWord(&to, entityStateFields[i].offset, 1);
    Message w;
    MSG_WriteDeltaEntity(&w.m, &from, &to, false);
    w.Rewind();
    w.Bits(GENTITYNUM_BITS);
    w.Bits(1);
    w.Bits(1);
    // A count of 38 for loopSound, for example, puts it in row 37.
    EXPECT_EQ(w.Bits(8), c.lc) << c.field;
  }
}

TEST(DeltaEntity, FloatCodings) {
  enum Kind { ZERO, SMALL, FULL };
  struct {
    float value;
    Kind kind;
    uint32_t payload;
  } cases[] = {
      {100.0f, SMALL, 4196},
      {100.5f, FULL, Bits32(100.5f)},
      {4096.0f, FULL, Bits32(4096.0f)},
      {-4096.0f, SMALL, 0},
      {4095.0f, SMALL, 8191},
      {-4097.0f, FULL, Bits32(-4097.0f)},
      {-0.0f, ZERO, 0},
      {std::numeric_limits<float>::quiet_NaN(), FULL, Bits32(std::numeric_limits<float>::quiet_NaN())},
      {3e9f, FULL, Bits32(3e9f)},
      {-1e30f, FULL, Bits32(-1e30f)},
  };
  // Three codings are possible. Zero takes a flag alone. A whole number from -4096 to 4095 is sent
  // as value + 4096 in 13 bits, so 100 becomes 4196 and 4095 becomes 8191. Anything else goes as
  // the full 32 bits: 4096 would need 8192, one more than 13 bits can hold, and NaN and values
  // beyond the int range belong here too.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    entityState_t from = {}, to = {};
    to.number = 9;
    to.origin[0] = c.value;
    Message w;
    MSG_WriteDeltaEntity(&w.m, &from, &to, false);
    // ZERO costs the changed flag and the nonzero flag. The other two add a flag that tells 13
    // bits from 32, and then the payload.
    int fieldBits = c.kind == ZERO ? 2 : c.kind == SMALL ? 3 + 13 : 3 + 32;
    EXPECT_EQ(w.m.bitCount, 10 + 1 + 1 + 8 + 22 + fieldBits);

    w.Rewind();
    ASSERT_EQ(w.Bits(GENTITYNUM_BITS), 9);
    w.Bits(2);
    // origin[0] is row 22, so the count is 23 and 22 clear flags come first.
    ASSERT_EQ(w.Bits(8), 23);
    for (int i = 0; i < 22; i++) ASSERT_EQ(w.Bits(1), 0);
    ASSERT_EQ(w.Bits(1), 1);
    EXPECT_EQ(w.Bits(1), c.kind == ZERO ? 0 : 1);
    if (c.kind != ZERO) {
      EXPECT_EQ(w.Bits(1), c.kind == SMALL ? 0 : 1);
      EXPECT_EQ((uint32_t)w.Bits(c.kind == SMALL ? 13 : 32), c.payload);
    }

    w.Rewind();
    entityState_t got;
    ASSERT_EQ(w.Bits(GENTITYNUM_BITS), 9);
    MSG_ReadDeltaEntity(&w.m, &from, &got, 9);
    // -0.0 was sent as zero and so arrives as +0.0; the other values must come back bit for bit.
    EXPECT_EQ(Bits32(got.origin[0]), c.kind == ZERO ? 0u : Bits32(c.value));
  }
}

TEST(DeltaEntity, RemovalWritesNumberAndFlag) {
  entityState_t from = {};
  from.number = 1022;
  from.origin[2] = 5.0f;
  Message w;
  MSG_WriteDeltaEntity(&w.m, nullptr, nullptr, false);
  EXPECT_EQ(w.m.bitCount, 0);
  MSG_WriteDeltaEntity(&w.m, &from, nullptr, false);
  // Just the 10-bit number and a set remove flag.
  EXPECT_EQ(w.m.bitCount, 11);
  w.Rewind();
  ASSERT_EQ(w.Bits(GENTITYNUM_BITS), 1022);
  entityState_t got;
  // The fill shows that the reader writes the whole record on a removal: the number becomes
  // ENTITYNUM_NONE and the rest zero.
  memset(&got, 0x55, sizeof(got));
  MSG_ReadDeltaEntity(&w.m, &from, &got, 1022);
  entityState_t removed = {};
  removed.number = ENTITYNUM_NONE;
  EXPECT_EQ(memcmp(&got, &removed, sizeof(got)), 0);
}

TEST(DeltaEntity, RandomStatesRoundTrip) {
  std::mt19937 rng(2024);
  std::vector<entityState_t> states(400);
  entityState_t cur = {};
  for (auto &s : states) {
    // cur carries over from one state to the next, so each delta holds only a few changes.
    RandomEntity(rng, &cur, 1 + (int)(rng() % 12));
    cur.number = (int)(rng() % MAX_GENTITIES);
    s = cur;
  }
  Message w;
  const entityState_t *from = nullptr;  // the first against a zeroed state
  for (const auto &s : states) {
    // force makes sure that every state leaves a record, even if nothing changed, so the reading
    // loop stays in step.
    MSG_WriteDeltaEntity(&w.m, from, &s, true);
    from = &s;
  }
  ASSERT_FALSE(w.m.overflowed);

  w.Rewind();
  entityState_t zero = {}, got = {};
  const entityState_t *base = &zero;
  entityState_t prevGot = {};
  for (size_t i = 0; i < states.size(); i++) {
    int number = w.Bits(GENTITYNUM_BITS);
    ASSERT_EQ(number, states[i].number);
    // The reader's base is what it decoded last, not what was sent. The number has to be taken
    // from the message first, since the reader expects it as an argument.
    MSG_ReadDeltaEntity(&w.m, i ? &prevGot : nullptr, &got, number);
    entityState_t want = Expected(*base, states[i], entityStateFields, ENTITY_STATE_FIELDS);
    // Fields a reader copies keep what it had, which may be an earlier +0.0.
    for (int f = 0; f < ENTITY_STATE_FIELDS; f++) {
      int off = entityStateFields[f].offset;
      // For example, a -0.0 arrives as +0.0. While the sender's field stays at -0.0 it is not sent
      // again, so the reader goes on holding +0.0.
      if (Word(base, off) == Word(&states[i], off)) SetWord(&want, off, Word(&prevGot, off));
    }
    ASSERT_EQ(memcmp(&got, &want, sizeof(got)), 0) << "entity delta " << i;
    prevGot = got;
    base = &states[i];
  }
  EXPECT_LE(w.m.readCount, w.m.curSize);
}

TEST(DeltaEntity, SameBitsWhateverTheRoomLeft) {
  // With room for the worst case a delta is written in one batch, otherwise write
  // by write; the bits must not depend on which.
  std::mt19937 rng(31);
  entityState_t from = {}, to = {};
  to.number = 300;
  RandomEntity(rng, &to, 40);
  Message roomy;
  MSG_WriteDeltaEntity(&roomy.m, &from, &to, false);
  int needed = roomy.m.curSize;
  ASSERT_GT(needed, 20);
  // The first size leaves exactly the guard bytes free behind the finished delta, which must still
  // be enough. The larger ones leave more room, and the bits must be the same in each case.
  for (int size : {needed + MSG_GUARD_BYTES, needed + MSG_GUARD_BYTES + 40, needed + 400}) {
    Message tight(size);
    MSG_WriteDeltaEntity(&tight.m, &from, &to, false);
    ASSERT_FALSE(tight.m.overflowed) << size;
    EXPECT_EQ(tight.m.curSize, needed);
    EXPECT_EQ(tight.m.bitCount, roomy.m.bitCount);
    EXPECT_EQ(std::vector<byte>(tight.buf.begin(), tight.buf.begin() + needed),
              std::vector<byte>(roomy.buf.begin(), roomy.buf.begin() + needed));
  }
  // Too little room: the writes that no longer fit are dropped and flagged.
  Message full(needed + MSG_GUARD_BYTES - 8);
  MSG_WriteDeltaEntity(&full.m, &from, &to, false);
  EXPECT_TRUE(full.m.overflowed);
  // bitCount also counts the writes that were dropped, so it matches the roomy message although
  // fewer bytes were stored.
  EXPECT_EQ(full.m.bitCount, roomy.m.bitCount);
  // What was accepted is the start of the same delta, far from the buffer's end.
  int kept = full.m.curSize - 1;
  EXPECT_LE(full.m.curSize, full.m.maxsize - MSG_GUARD_BYTES + 8);
  // The last byte is left out of the comparison, because it may be only partly filled where
  // writing stopped.
  EXPECT_EQ(std::vector<byte>(full.buf.begin(), full.buf.begin() + kept),
            std::vector<byte>(roomy.buf.begin(), roomy.buf.begin() + kept));
}

TEST(DeltaEntity, ReaderErrors) {
  entityState_t from = {}, to;
  // The nearest invalid numbers on either side of the range 0 to MAX_GENTITIES - 1.
  for (int number : {-1, MAX_GENTITIES}) {
    Message w;
    CaughtError e = CatchError([&] { MSG_ReadDeltaEntity(&w.m, &from, &to, number); });
    EXPECT_EQ(e.code, ERR_DROP);
    EXPECT_EQ(e.text, "Bad delta entity number: " + std::to_string(number));
  }

  Message bad;
  // Written by hand: not removed, changed, and a field count one above the size of the table. The
  // reader must refuse it before it uses the count as a row index.
  MSG_WriteBits(&bad.m, 0, 1);
  MSG_WriteBits(&bad.m, 1, 1);
  MSG_WriteBits(&bad.m, ENTITY_STATE_FIELDS + 1, 8);
  bad.Rewind();
  CaughtError e = CatchError([&] { MSG_ReadDeltaEntity(&bad.m, &from, &to, 3); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "invalid entityState field count");

  // The message ends before the count.
  Message cut;
  MSG_WriteBits(&cut.m, 0, 1);
  MSG_WriteBits(&cut.m, 1, 1);
  cut.Rewind();
  e = CatchError([&] { MSG_ReadDeltaEntity(&cut.m, &from, &to, 3); });
  EXPECT_EQ(e.text, "invalid entityState field count");

  entityState_t wrong = {};
  wrong.number = MAX_GENTITIES;
  Message w;
  e = CatchError([&] { MSG_WriteDeltaEntity(&w.m, &from, &wrong, true); });
  // A bad number is fatal when writing but only a drop error when reading, where it can come from
  // the message.
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "MSG_WriteDeltaEntity: Bad entity number: 1024");
}

// ---------------------------------------------------------------------------
// Player states

TEST(DeltaPlayer, ArrayMasksAndElements) {
  playerState_t from = {}, to = {};
  to.stats[3] = -2;
  to.misc[15] = 70000;
  Message w;
  MSG_WriteDeltaPlayerState(&w.m, &from, &to);
  // The parts are the field count, a flag that some array changed, then a flag per array. For
  // stats a 16-bit mask and one 16-bit element follow, the next array is unchanged, and misc has a
  // 16-bit mask and one 32-bit element.
  EXPECT_EQ(w.m.bitCount, 8 + 1 + (1 + 16 + 16) + 1 + (1 + 16 + 32));
  w.Rewind();
  EXPECT_EQ(w.Bits(8), 0);
  EXPECT_EQ(w.Bits(1), 1);
  EXPECT_EQ(w.Bits(1), 1);
  // Bit i of a mask stands for element i: stats[3] gives 0x0008, and misc[15] below gives 0x8000.
  EXPECT_EQ(w.Bits(16), 0x0008);
  EXPECT_EQ(w.Bits(16), 0xFFFE);
  EXPECT_EQ(w.Bits(1), 0);
  EXPECT_EQ(w.Bits(1), 1);
  EXPECT_EQ(w.Bits(16), 0x8000);
  EXPECT_EQ(w.Bits(32), 70000);

  w.Rewind();
  playerState_t got;
  MSG_ReadDeltaPlayerState(&w.m, &from, &got);
  // -2 travels as 0xFFFE, so the reader has to extend the sign to get it back.
  EXPECT_EQ(got.stats[3], -2);
  EXPECT_EQ(got.misc[15], 70000);
  EXPECT_EQ(memcmp(&got, &to, sizeof(got)), 0);

  // Nothing changed: a zero count and one bit for the arrays.
  Message same;
  MSG_WriteDeltaPlayerState(&same.m, &to, &to);
  EXPECT_EQ(same.m.bitCount, 9);
}

TEST(DeltaPlayer, FloatsHaveNoZeroFlag) {
  playerState_t from = {}, to = {};
  from.velocity[0] = 5.0f;
  to.velocity[0] = -0.0f;  // integral: 13 bits, arrives as +0.0
  to.origin[0] = 0.25f;
  Message w;
  MSG_WriteDeltaPlayerState(&w.m, &from, &to);
  w.Rewind();
  // The last changed field, velocity[0], is row 8. origin[0] is row 5, so five clear flags precede
  // it and two stand between them.
  EXPECT_EQ(w.Bits(8), 9);
  for (int i = 0; i < 5; i++) EXPECT_EQ(w.Bits(1), 0);
  EXPECT_EQ(w.Bits(1), 1);
  EXPECT_EQ(w.Bits(1), 1);
  EXPECT_EQ((uint32_t)w.Bits(32), Bits32(0.25f));
  EXPECT_EQ(w.Bits(1), 0);
  EXPECT_EQ(w.Bits(1), 0);
  EXPECT_EQ(w.Bits(1), 1);
  EXPECT_EQ(w.Bits(1), 0);
  // Zero takes the small integer form here: 0 plus the bias. That path loses the sign of -0.0 as
  // well.
  EXPECT_EQ(w.Bits(13), FLOAT_INT_BIAS);

  w.Rewind();
  playerState_t got;
  MSG_ReadDeltaPlayerState(&w.m, &from, &got);
  EXPECT_EQ(Bits32(got.velocity[0]), 0u);
  EXPECT_EQ(got.origin[0], 0.25f);
}

TEST(DeltaPlayer, RandomStatesRoundTrip) {
  std::mt19937 rng(99);
  playerState_t prev = {}, cur = {};
  Message w;
  std::vector<playerState_t> sent;
  for (int i = 0; i < 150; i++) {
    RandomPlayer(rng, &cur, 1 + (int)(rng() % 20));
    // The first state is written and read with a null base, which has to act like a zeroed state.
    MSG_WriteDeltaPlayerState(&w.m, i ? &prev : nullptr, &cur);
    sent.push_back(cur);
    prev = cur;
  }
  ASSERT_FALSE(w.m.overflowed);
  w.Rewind();
  playerState_t got = {}, prevGot = {};
  playerState_t zero = {};
  for (size_t i = 0; i < sent.size(); i++) {
    MSG_ReadDeltaPlayerState(&w.m, i ? &prevGot : nullptr, &got);
    const playerState_t &base = i ? sent[i - 1] : zero;
    playerState_t want = Expected(base, sent[i], playerStateFields, PLAYER_STATE_FIELDS);
    for (int f = 0; f < PLAYER_STATE_FIELDS; f++) {
      int off = playerStateFields[f].offset;
      // As with entities, an unsent field keeps the reader's own earlier value, which may be +0.0
      // where the sender has -0.0.
      if (Word(&base, off) == Word(&sent[i], off)) SetWord(&want, off, Word(&prevGot, off));
    }
    ASSERT_EQ(memcmp(&got, &want, sizeof(got)), 0) << "player delta " << i;
    prevGot = got;
  }
}

TEST(DeltaPlayer, ReaderErrorsAndShortMessages) {
  playerState_t to;
  Message bad;
  MSG_WriteBits(&bad.m, PLAYER_STATE_FIELDS + 1, 8);
  bad.Rewind();
  CaughtError e = CatchError([&] { MSG_ReadDeltaPlayerState(&bad.m, nullptr, &to); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "invalid playerState field count");

  Message empty;
  // An empty message has no valid count to read and fails in the same way as a count that is too
  // large.
  e = CatchError([&] { MSG_ReadDeltaPlayerState(&empty.m, nullptr, &to); });
  EXPECT_EQ(e.text, "invalid playerState field count");

  // Running out inside the arrays: stats masks read as all set, elements as -1.
  Message cut;
  MSG_WriteBits(&cut.m, 0, 8);
  MSG_WriteBits(&cut.m, 1, 1);
  MSG_WriteBits(&cut.m, 1, 1);
  // Ends the message after one byte by hand, although more was written.
  cut.m.curSize = 1;
  cut.Rewind();
  e = CatchError([&] { MSG_ReadDeltaPlayerState(&cut.m, nullptr, &to); });
  // Running out this late raises no error, unlike running out at the field count, so the filled
  // values are what a caller gets.
  ASSERT_FALSE(e.raised);
  for (int i = 0; i < MAX_STATS; i++) EXPECT_EQ(to.stats[i], -1) << i;
}

// ---------------------------------------------------------------------------
// Usercmds

TEST(DeltaUsercmd, TimeAndUnchangedFields) {
  usercmd_t from = {}, to = {};
  from.serverTime = 1000;
  to.serverTime = 990;  // back in time: sent whole
  Message w;
  MSG_WriteDeltaUsercmd(&w.m, 0x1234, &from, &to);
  // A clear flag, the full 32-bit time, and a clear flag for unchanged fields.
  EXPECT_EQ(w.m.bitCount, 1 + 32 + 1);
  to.serverTime = 1255;
  MSG_WriteDeltaUsercmd(&w.m, 0x1234, &from, &to);
  // bitCount adds up over both commands. 1255 - 1000 = 255 is the largest step that fits in 8
  // bits, so the time now costs 1 + 8 instead of 1 + 32.
  EXPECT_EQ(w.m.bitCount, 34 + 1 + 8 + 1);

  w.Rewind();
  EXPECT_EQ(w.Bits(1), 0);
  EXPECT_EQ(w.Bits(32), 990);
  EXPECT_EQ(w.Bits(1), 0);
  usercmd_t got;
  // The first command was read by hand above, which leaves the message at the start of the second.
  MSG_ReadDeltaUsercmd(&w.m, 0x1234, &from, &got);
  EXPECT_EQ(got.serverTime, 1255);
}

TEST(DeltaUsercmd, MovesAreSymmetric) {
  // -128 becomes -127 whether it was sent or copied from the base.
  usercmd_t from = {}, to = {};
  from.rightmove = -128;
  to = from;
  to.serverTime = 16;
  // This change matters for rightmove too: a command with no changed fields is copied as it is,
  // and its -128 would stay.
  to.forwardmove = -128;
  to.upmove = 127;
  Message w;
  MSG_WriteDeltaUsercmd(&w.m, 7, &from, &to);
  w.Rewind();
  usercmd_t got;
  MSG_ReadDeltaUsercmd(&w.m, 7, &from, &got);
  EXPECT_EQ(got.forwardmove, -127);
  EXPECT_EQ(got.rightmove, -127);
  EXPECT_EQ(got.upmove, 127);
}

TEST(DeltaUsercmd, RandomCommandsRoundTripUnderTheKey) {
  std::mt19937 rng(5);
  const int key = (int)0x9E3779B9u;
  std::vector<usercmd_t> cmds(300);
  usercmd_t cur = {};
  for (auto &c : cmds) {
    // Seven steps in eight add 0 to 39, which fits the short time form. The rest jump by up to
    // 50000 either way, so that long and backward steps are covered.
    cur.serverTime += rng() % 8 ? (int)(rng() % 40) : (int)(rng() % 100000) - 50000;
    for (int f = 0; f < 3; f++) {
      if (rng() % 2) cur.angles[f] = (int)(rng() & 0xFFFF);
    }
    byte *raw = (byte *)&cur;
    // Bytes 16 to 24 are the nine single-byte fields behind serverTime and the three angles.
    for (int b = 16; b <= 24; b++) {
      if (rng() % 3 == 0) raw[b] = (byte)rng();
    }
    // Brings the random byte back into the range 0 to 7.
    cur.doubleTap &= 7;
    c = cur;
  }
  Message w;
  usercmd_t zero = {};
  const usercmd_t *from = &zero;
  for (const auto &c : cmds) {
    MSG_WriteDeltaUsercmd(&w.m, key, from, &c);
    from = &c;
  }

  w.Rewind();
  usercmd_t prev = {}, got;
  for (size_t i = 0; i < cmds.size(); i++) {
    // A fill value no earlier command left behind, so bytes the reader does not write can be
    // recognised.
    memset(&got, 0xAB, sizeof(got));
    MSG_ReadDeltaUsercmd(&w.m, key, &prev, &got);
    usercmd_t want = cmds[i];
    for (int8_t *mv : {&want.forwardmove, &want.rightmove, &want.upmove}) {
      if (*mv == -128) *mv = -127;
    }
    // Nothing changed: everything is copied verbatim from the previous command.
    if (!memcmp((byte *)&cmds[i] + 4, (byte *)(i ? &cmds[i - 1] : &zero) + 4, 21)) {
      memcpy((byte *)&want + 4, (byte *)&prev + 4, 21);
    }
    // 25 bytes are the 4 of the time and the 21 compared above; the padding behind them is checked
    // on its own.
    ASSERT_EQ(memcmp(&got, &want, 25), 0) << "usercmd " << i;
    EXPECT_EQ(got.padding[0], 0xAB);  // padding is never written
    prev = got;
  }

  // The wrong key garbles the changed fields.
  Message k;
  usercmd_t a = {}, b = {};
  b.serverTime = 3;
  b.angles[1] = 0x4242;
  MSG_WriteDeltaUsercmd(&k.m, 1, &a, &b);
  k.Rewind();
  // A wrong key is not detected and raises no error; the reader simply produces other values.
  MSG_ReadDeltaUsercmd(&k.m, 2, &a, &got);
  EXPECT_NE(got.angles[1], 0x4242);
}

// ---------------------------------------------------------------------------
// Statistics and debugging output

TEST(DeltaStats, CountersDriveTheReport) {
  int64_t saved[ENTITY_STATE_FIELDS];
  for (int i = 0; i < ENTITY_STATE_FIELDS; i++) {
    // The counters live in the global table and have been raised by earlier tests. They are saved
    // and zeroed here so that exact counts can be checked, and the saved values are added back at
    // the end.
    saved[i] = entityStateFields[i].changes;
    entityStateFields[i].changes = 0;
  }
  entityState_t from = {}, to = {};
  to.weaponAnim = 1;
  to.time = 5;
  for (int n = 0; n < 3; n++) {
    Message w;
    MSG_WriteDeltaEntity(&w.m, &from, &to, false);
  }
  // Equal to the base again, so the fourth message counts a change for time only: 4 against 3.
  to.weaponAnim = 0;
  Message w;
  MSG_WriteDeltaEntity(&w.m, &from, &to, false);
  EXPECT_EQ(entityStateFields[EntityIndex("time")].changes, 4);
  EXPECT_EQ(entityStateFields[EntityIndex("weaponAnim")].changes, 3);

  std::string text;
  {
    PrintCapture cap;
    MSG_PrintEntityFieldStats();
    text = cap.Text();
  }
  // rfind with position 0 succeeds only at the very start, so this checks the beginning of the
  // text. time comes first because it changed more often than weaponAnim.
  EXPECT_EQ(text.rfind("Entitystate fields in order of priority\nnetField_t entityStateFields[] = {\n"
                       "{ NETF (time), 32 },\n{ NETF (weaponAnim), 10 },\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("{ NETF (pos.trBase[ 0 ]), 0 },\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), "};\n");
  for (int i = 0; i < ENTITY_STATE_FIELDS; i++) entityStateFields[i].changes += saved[i];

  PrintCapture cap;
  MSG_PrintPlayerFieldStats();
  std::string player = cap.Text();
  // The player counters were not reset, so the order of the rows is unknown; only the heading and
  // one row are checked.
  EXPECT_EQ(player.rfind("Playerstate fields in order of priority\nnetField_t playerStateFields[] = {\n{ PSF(", 0), 0u);
  EXPECT_NE(player.find("{ PSF(pm_time), -16 },\n"), std::string::npos);
}

TEST(DeltaStats, ShownetSelectsThePrints) {
  struct {
    int shownet;
    bool entity, player, arrays;
  } cases[] = {{0, false, false, false}, {1, false, false, false}, {2, true, true, false},
               {-1, true, false, false}, {-2, false, true, false}, {4, true, true, true}};
  // 2 prints both kinds of state, -1 only entities and -2 only players, while 4 adds the arrays. 0
  // and 1 print none of the texts looked for here.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shownet);
    entityState_t from = {}, to = {};
    to.number = 5;
    to.origin[0] = 100.0f;
    to.angles[1] = 0.5f;
    playerState_t pf = {}, pt = {};
    pt.stats[0] = 1;
    pt.commandTime = 12;
    Message w;
    std::string text;
    {
      // The inner block ends the capture and unsets the cvar before the results are checked.
      ShownetCvar sn(c.shownet);
      PrintCapture cap;
      MSG_WriteDeltaEntity(&w.m, &from, &to, false);
      MSG_WriteDeltaEntity(&w.m, &to, nullptr, false);
      MSG_WriteDeltaPlayerState(&w.m, &pf, &pt);
      w.Rewind();
      entityState_t got;
      // The number is read while the arguments are evaluated, so it is taken from the message
      // before the delta itself.
      MSG_ReadDeltaEntity(&w.m, &from, &got, w.Bits(GENTITYNUM_BITS));
      MSG_ReadDeltaEntity(&w.m, &to, &got, w.Bits(GENTITYNUM_BITS));
      playerState_t pgot;
      MSG_ReadDeltaPlayerState(&w.m, &pf, &pgot);
      text = cap.Text();
    }
    auto count = [&](const std::string &what) {
      int n = 0;
      // Counts the places where the text occurs, moving on by one character after each match.
      for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
      return n;
    };
    // Whole floats print as integers and others with decimals, hence 100 next to 0.500000.
    EXPECT_EQ(count("#5   origin[ 0 ]:100 angles[ 1 ]:0.500000  ("), c.entity ? 1 : 0);
    EXPECT_EQ(count(": #5   remove\n"), c.entity ? 2 : 0);  // writer and reader
    EXPECT_EQ(count(": playerstate "), c.player ? 2 : 0);
    // The heading appears for both writing and reading, but the field values only once.
    EXPECT_EQ(count(": playerstate commandTime:12 "), c.player ? 1 : 0);
    EXPECT_EQ(count("W|"), (c.entity ? 1 : 0) + (c.player ? 1 : 0));
    EXPECT_EQ(count("PS_STATS "), c.arrays ? 1 : 0);
  }
}
