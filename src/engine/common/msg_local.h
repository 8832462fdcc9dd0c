// Internal to the message component (msg.cpp, msg_delta.cpp): the frozen static
// code and the inline bit-stream helpers that let a run of bit-mode writes or
// reads go through one local accumulator or cursor. A batch stands exactly for
// the MSG_WriteBits / MSG_ReadBits calls it replaces: same bits, same counters,
// same cursors afterwards.
#ifndef COMMON_MSG_LOCAL_H
#define COMMON_MSG_LOCAL_H

#include <cstring>

#include "common/huffman.h"
#include "common/msg.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit streams load words little-endian");

extern huffCode_t msg_huffCode;
extern bool msg_huffReady;

#define MSG_ACC_BITS 57  // bits an accumulator may hold so that any shift stays in 64

// The batch helpers run once per field of every delta: keep them in the caller.
#define MSG_INLINE static inline __attribute__((always_inline))

// Stores the low n (1..57) bits of v at *bitp. A byte at a boundary is replaced, a
// partly used first byte keeps its bits, and no byte past the last one holding a
// new bit is touched. The caller has checked that those bytes fit.
MSG_INLINE void MSG_PutBits(byte *data, int *bitp, uint64_t v, int n) {
  int p = *bitp;
  int base = p >> 3, s = p & 7;
  int touched = (s + n + 7) >> 3;
  uint64_t word = v << s;
  if (s) word |= data[base];
  byte *out = data + base;
  if (touched >= 4) {
    uint32_t low = (uint32_t)word;
    memcpy(out, &low, 4);
    for (int i = 4; i < touched; i++) out[i] = (byte)(word >> (8 * i));
  } else {
    out[0] = (byte)word;
    if (touched > 1) out[1] = (byte)(word >> 8);
    if (touched > 2) out[2] = (byte)(word >> 16);
  }
  *bitp = p + n;
}

// The next 57 or more bits of the stream at bit p, bit 0 first; bits past maxsize
// (and at negative positions) are 0.
MSG_INLINE uint64_t MSG_Window(const byte *data, int maxsize, int p) {
  int base = p >> 3, s = p & 7;
  uint64_t x;
  if (p >= 0 && base <= maxsize - 8) {
    memcpy(&x, data + base, 8);
    return x >> s;
  }
  x = 0;
  if (p < 0) return 0;
  for (int i = 0; i < 8; i++) {
    if (base + i < maxsize) x |= (uint64_t)data[base + i] << (8 * i);
  }
  return x >> s;
}

// Bit-mode cursors stop growing far past the buffer, so that reading on and on
// beyond the end cannot overflow them.
MSG_INLINE int MSG_BitLimit(const msg_t *msg) {
  int64_t limit = ((int64_t)msg->maxsize + 64) * 8;
  return limit > 0x7FFF0000 ? 0x7FFF0000 : (int)limit;
}

// ---------------------------------------------------------------------------
// Batched writes

typedef struct {
  msg_t *msg;
  bool fast;  // every write of the batch fits: accumulate; otherwise MSG_WriteBits
  bool wrote;
  int n;
  uint64_t acc;
  int64_t widths;
} msgWriter_t;

// worstBits bounds the bits the batch can produce. When even that leaves the
// guard bytes free, no write of the batch could fail its room check.
MSG_INLINE void MSG_BeginWriter(msgWriter_t *w, msg_t *msg, int worstBits) {
  w->msg = msg;
  w->wrote = false;
  w->n = 0;
  w->acc = 0;
  w->widths = 0;
  w->fast = msg_huffReady && !msg->raw && msg->curSize >= 0 && msg->maxsize - msg->curSize >= MSG_GUARD_BYTES &&
            msg->bit >= 0 && ((int64_t)msg->bit + worstBits) / 8 + 1 <= (int64_t)msg->maxsize - MSG_GUARD_BYTES;
}

MSG_INLINE void MSG_WriterFlush(msgWriter_t *w) {
  if (w->n) {
    MSG_PutBits(w->msg->data, &w->msg->bit, w->acc, w->n);
    w->acc = 0;
    w->n = 0;
  }
}

MSG_INLINE void MSG_WriterPush(msgWriter_t *w, uint64_t bits, int count) {
  if (w->n + count > MSG_ACC_BITS) MSG_WriterFlush(w);
  w->acc |= bits << w->n;
  w->n += count;
}

// As MSG_WriteBits(msg, value, bits), for the valid widths of the field tables.
MSG_INLINE void MSG_WriterBits(msgWriter_t *w, int value, int bits) {
  if (!w->fast) {
    MSG_WriteBits(w->msg, value, bits);
    return;
  }
  int width = bits < 0 ? -bits : bits;
  w->widths += width;
  w->wrote = true;
  uint32_t v = (uint32_t)value;
  if (width < 32) v &= (1u << width) - 1;
  int loose = width & 7;
  if (loose) {
    MSG_WriterPush(w, v & ((1u << loose) - 1), loose);
    v >>= loose;
  }
  for (int i = loose; i < width; i += 8) {
    int b = (int)(v & 0xFF);
    v >>= 8;
    MSG_WriterPush(w, msg_huffCode.code[b], msg_huffCode.length[b]);
  }
}

// As count calls of MSG_WriteBits(msg, 0, 1).
MSG_INLINE void MSG_WriterZeros(msgWriter_t *w, int count) {
  if (!w->fast) {
    for (int i = 0; i < count; i++) MSG_WriteBits(w->msg, 0, 1);
    return;
  }
  if (count <= 0) return;
  w->widths += count;
  w->wrote = true;
  while (count > 0) {
    int k = count < MSG_ACC_BITS ? count : MSG_ACC_BITS;
    if (w->n + k > MSG_ACC_BITS) MSG_WriterFlush(w);
    w->n += k;  // the accumulator's new bits are already 0
    count -= k;
  }
}

MSG_INLINE void MSG_EndWriter(msgWriter_t *w) {
  if (!w->fast) return;
  MSG_WriterFlush(w);
  w->msg->bitCount += w->widths;
  if (w->wrote) w->msg->curSize = (w->msg->bit >> 3) + 1;
}

// ---------------------------------------------------------------------------
// Batched reads

// A bit-mode cursor with the stream's next bits at hand: the low avail bits of
// win (at most MSG_ACC_BITS) are the stream's from bit p on; what lies above
// them is never used. Bits are taken off the bottom.
typedef struct {
  int p;
  uint64_t win;
  int avail;
} msgCursor_t;

MSG_INLINE void MSG_CursorFill(const msg_t *msg, msgCursor_t *c) {
  c->win = MSG_Window(msg->data, msg->maxsize, c->p);
  c->avail = MSG_ACC_BITS;
}

MSG_INLINE void MSG_CursorSkip(msgCursor_t *c, int n) {
  c->win >>= n;
  c->avail -= n;
  c->p += n;
}

// Bit-mode read of 1..32 bits (negative: signed) at the cursor. The whole bytes
// are code words, decoded as the data reader does: one run lookup gives the
// words lying whole in the window's first bits, of which those the value needs
// are taken.
MSG_INLINE uint32_t MSG_CursorBits(const msg_t *msg, msgCursor_t *c, int bits) {
  const huffCode_t *code = &msg_huffCode;
  int width = bits < 0 ? -bits : bits;
  int loose = width & 7;
  if (c->avail < loose) MSG_CursorFill(msg, c);
  uint64_t value = c->win & ((1u << loose) - 1);
  MSG_CursorSkip(c, loose);
  // A lookup needs a whole run window, or the longest word where none fits one.
  const int room = code->maxLength > HUFF_RUN_BITS ? code->maxLength : HUFF_RUN_BITS;
  for (int have = 0, need = width >> 3; have < need;) {
    if (c->avail < room) MSG_CursorFill(msg, c);
    const unsigned w = (unsigned)c->win & ((1u << HUFF_RUN_BITS) - 1);
    uint32_t bytes = code->runBytes[w];
    int count = (int)HUFF_RUN_COUNT(bytes), len;
    if (count == 0) {  // the first word is longer than the window
      bytes = (uint32_t)Huffman_DecodeWindow(code, c->win, &len);
      count = 1;
    } else if (count <= need - have) {
      len = code->runLength[w];
    } else {
      count = need - have;
      len = 0;
      for (int k = 0; k < count; k++) len += code->length[(bytes >> (8 * k)) & 0xFF];
    }
    value |= (uint64_t)(bytes & ((1ull << (8 * count)) - 1)) << (loose + 8 * have);
    have += count;
    MSG_CursorSkip(c, len);
  }
  uint32_t result = (uint32_t)value;
  if (bits < 0 && width < 32 && (result & (1u << (width - 1)))) result |= ~0u << width;
  return result;
}

// The same at bit *pp, which moves past the value.
MSG_INLINE uint32_t MSG_DecodeBits(const msg_t *msg, int *pp, int bits) {
  msgCursor_t c = {*pp, 0, 0};
  uint32_t value = MSG_CursorBits(msg, &c, bits);
  *pp = c.p;
  return value;
}

typedef struct {
  msg_t *msg;
  bool fast;  // bit mode: decode at the local cursor; otherwise MSG_ReadBits
  msgCursor_t c;
} msgReader_t;

MSG_INLINE void MSG_BeginReader(msgReader_t *r, msg_t *msg) {
  r->msg = msg;
  r->fast = msg_huffReady && !msg->raw && msg->bit >= 0;
  r->c = {msg->bit, 0, 0};
}

// As MSG_ReadBits(msg, bits).
MSG_INLINE int MSG_ReaderBits(msgReader_t *r, int bits) {
  if (!r->fast) return MSG_ReadBits(r->msg, bits);
  return (int)MSG_CursorBits(r->msg, &r->c, bits);
}

// Reads single bits while they are 0, at most max of them, and gives how many
// were 0; when that is below max, the 1 that ended the run is consumed too.
MSG_INLINE int MSG_ReaderZeros(msgReader_t *r, int max) {
  if (!r->fast) {
    for (int k = 0; k < max; k++) {
      if (MSG_ReadBits(r->msg, 1)) return k;
    }
    return max;
  }
  msgCursor_t *c = &r->c;
  int k = 0;
  while (k < max) {
    if (c->avail < 1) MSG_CursorFill(r->msg, c);
    int z = __builtin_ctzll(c->win | 1ull << c->avail);  // zeros among the valid bits
    if (z >= max - k) {
      MSG_CursorSkip(c, max - k);
      return max;
    }
    if (z < c->avail) {
      MSG_CursorSkip(c, z + 1);
      return k + z;
    }
    MSG_CursorSkip(c, z);
    k += z;
  }
  return max;
}

// readCount as MSG_ReadBits would have left it.
MSG_INLINE int MSG_ReaderCount(const msgReader_t *r) {
  if (!r->fast) return r->msg->readCount;
  int limit = MSG_BitLimit(r->msg);
  return ((r->c.p > limit ? limit : r->c.p) >> 3) + 1;
}

// Hands the cursor back to the message.
MSG_INLINE void MSG_SyncReader(msgReader_t *r) {
  if (!r->fast) return;
  int limit = MSG_BitLimit(r->msg);
  r->msg->bit = r->c.p > limit ? limit : r->c.p;
  r->msg->readCount = (r->msg->bit >> 3) + 1;
}

// As MSG_ReadShort and MSG_ReadLong: -1 once past curSize.
MSG_INLINE int MSG_ReaderShort(msgReader_t *r) {
  if (!r->fast) return MSG_ReadShort(r->msg);
  int c = (int16_t)MSG_CursorBits(r->msg, &r->c, 16);
  return MSG_ReaderCount(r) > r->msg->curSize ? -1 : c;
}

MSG_INLINE int MSG_ReaderLong(msgReader_t *r) {
  if (!r->fast) return MSG_ReadLong(r->msg);
  int c = (int)MSG_CursorBits(r->msg, &r->c, 32);
  return MSG_ReaderCount(r) > r->msg->curSize ? -1 : c;
}

#endif
