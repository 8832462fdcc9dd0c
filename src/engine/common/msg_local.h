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

typedef struct {
  msg_t *msg;
  bool fast;  // bit mode: decode at the local cursor; otherwise MSG_ReadBits
  int p;
} msgReader_t;

MSG_INLINE void MSG_BeginReader(msgReader_t *r, msg_t *msg) {
  r->msg = msg;
  r->fast = msg_huffReady && !msg->raw && msg->bit >= 0;
  r->p = msg->bit;
}

// Bit-mode read of 1..32 bits (negative: signed) at *p.
MSG_INLINE uint32_t MSG_DecodeBits(const msg_t *msg, int *pp, int bits) {
  int width = bits < 0 ? -bits : bits;
  int p = *pp;
  uint32_t value = 0;
  int loose = width & 7;
  if (loose) {
    value = (uint32_t)MSG_Window(msg->data, msg->maxsize, p) & ((1u << loose) - 1);
    p += loose;
  }
  for (int i = loose; i < width; i += 8) {
    int len;
    int b = Huffman_DecodeWindow(&msg_huffCode, MSG_Window(msg->data, msg->maxsize, p), &len);
    value |= (uint32_t)b << i;
    p += len;
  }
  *pp = p;
  if (bits < 0 && width < 32 && (value & (1u << (width - 1)))) value |= ~0u << width;
  return value;
}

// As MSG_ReadBits(msg, bits).
MSG_INLINE int MSG_ReaderBits(msgReader_t *r, int bits) {
  if (!r->fast) return MSG_ReadBits(r->msg, bits);
  return (int)MSG_DecodeBits(r->msg, &r->p, bits);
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
  int k = 0;
  while (k < max) {
    uint64_t win = MSG_Window(r->msg->data, r->msg->maxsize, r->p) | 1ull << MSG_ACC_BITS;
    int z = __builtin_ctzll(win);
    if (z >= max - k) {
      r->p += max - k;
      return max;
    }
    if (z < MSG_ACC_BITS) {
      r->p += z + 1;
      return k + z;
    }
    r->p += z;
    k += z;
  }
  return max;
}

// readCount as MSG_ReadBits would have left it.
MSG_INLINE int MSG_ReaderCount(const msgReader_t *r) {
  if (!r->fast) return r->msg->readCount;
  int limit = MSG_BitLimit(r->msg);
  return ((r->p > limit ? limit : r->p) >> 3) + 1;
}

// Hands the cursor back to the message.
MSG_INLINE void MSG_SyncReader(msgReader_t *r) {
  if (!r->fast) return;
  int limit = MSG_BitLimit(r->msg);
  r->msg->bit = r->p > limit ? limit : r->p;
  r->msg->readCount = (r->msg->bit >> 3) + 1;
}

// As MSG_ReadShort and MSG_ReadLong: -1 once past curSize.
MSG_INLINE int MSG_ReaderShort(msgReader_t *r) {
  if (!r->fast) return MSG_ReadShort(r->msg);
  int c = (int16_t)MSG_DecodeBits(r->msg, &r->p, 16);
  return MSG_ReaderCount(r) > r->msg->curSize ? -1 : c;
}

MSG_INLINE int MSG_ReaderLong(msgReader_t *r) {
  if (!r->fast) return MSG_ReadLong(r->msg);
  int c = (int)MSG_DecodeBits(r->msg, &r->p, 32);
  return MSG_ReaderCount(r) > r->msg->curSize ? -1 : c;
}

#endif
