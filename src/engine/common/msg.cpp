// Message buffers and their bit I/O. Bit mode runs on the frozen static code: a
// code/length table for writing and a lookup table for reading, both checked
// against the model's tree walk by the tests.
#include "common/msg.h"

#include <cstring>

#include "common/common.h"
#include "common/huffman.h"
#include "common/msg_local.h"

// How often each byte value occurs in typical traffic; the static code is the
// adaptive model after it has seen exactly these counts, in byte order.
static const int msg_hData[256] = {
    250315, 41193, 6292,  7106,  3730,  3750,  6110,  23283, 33317, 6950,  7838,  9714,  9257,  17259, 3949,  1778,
    8288,   1604,  1590,  1663,  1100,  1213,  1238,  1134,  1749,  1059,  1246,  1149,  1273,  4486,  2805,  3472,
    21819,  1159,  1670,  1066,  1043,  1012,  1053,  1070,  1726,  888,   1180,  850,   960,   780,   1752,  3296,
    10630,  4514,  5881,  2685,  4650,  3837,  2093,  1867,  2584,  1949,  1972,  940,   1134,  1788,  1670,  1206,
    5719,   6128,  7222,  6654,  3710,  3795,  1492,  1524,  2215,  1140,  1355,  971,   2180,  1248,  1328,  1195,
    1770,   1078,  1264,  1266,  1168,  965,   1155,  1186,  1347,  1228,  1529,  1600,  2617,  2048,  2546,  3275,
    2410,   3585,  2504,  2800,  2675,  6146,  3663,  2840,  14253, 3164,  2221,  1687,  3208,  2739,  3512,  4796,
    4091,   3515,  5288,  4016,  7937,  6031,  5360,  3924,  4892,  3743,  4566,  4807,  5852,  6400,  6225,  8291,
    23243,  7838,  7073,  8935,  5437,  4483,  3641,  5256,  5312,  5328,  5370,  3492,  2458,  1694,  1821,  2121,
    1916,   1149,  1516,  1367,  1236,  1029,  1258,  1104,  1245,  1006,  1149,  1025,  1241,  952,   1287,  997,
    1713,   1009,  1187,  879,   1099,  929,   1078,  951,   1656,  930,   1153,  1030,  1262,  1062,  1214,  1060,
    1621,   930,   1106,  912,   1034,  892,   1158,  990,   1175,  850,   1121,  903,   1087,  920,   1144,  1056,
    3462,   2240,  4397,  12136, 7758,  1345,  1307,  3278,  1950,  886,   1023,  1112,  1077,  1042,  1061,  1071,
    1484,   1001,  1096,  915,   1052,  995,   1070,  876,   1111,  851,   1059,  805,   1112,  923,   1103,  817,
    1899,   1872,  976,   841,   1127,  956,   1159,  950,   7791,  954,   1289,  933,   1127,  3207,  1020,  927,
    1355,   768,   1040,  745,   952,   805,   1073,  740,   1013,  805,   1008,  796,   996,   1057,  11457, 13504,
};

static huffman_t msg_huffModel;
huffCode_t msg_huffCode;
bool msg_huffReady;
static double msg_bitsPerByte;  // the code's mean word length over the table's traffic

void MSG_InitHuffman(void) {
  if (msg_huffReady) return;
  Huffman_Init(&msg_huffModel);
  for (int v = 0; v < HUFF_SYMBOLS; v++) {
    for (int j = 0; j < msg_hData[v]; j++) Huffman_AddSymbol(&msg_huffModel, v);
  }
  if (!Huffman_BuildCode(&msg_huffModel, &msg_huffCode))
    Com_Error(ERR_FATAL, "MSG_InitHuffman: the static code does not fit its tables");
  double bits = 0, count = 0;
  for (int v = 0; v < HUFF_SYMBOLS; v++) {
    bits += (double)msg_hData[v] * msg_huffCode.length[v];
    count += msg_hData[v];
  }
  msg_bitsPerByte = bits / count;
  msg_huffReady = true;
}

const huffman_t *MSG_HuffmanModel(void) {
  MSG_InitHuffman();
  return &msg_huffModel;
}

const huffCode_t *MSG_HuffmanCode(void) {
  MSG_InitHuffman();
  return &msg_huffCode;
}

// ---------------------------------------------------------------------------
// Set-up

void MSG_Init(msg_t *msg, byte *data, int length) {
  MSG_InitHuffman();
  memset(msg, 0, sizeof(*msg));
  msg->data = data;
  msg->maxsize = length;
}

void MSG_InitRaw(msg_t *msg, byte *data, int length) {
  MSG_Init(msg, data, length);
  msg->raw = true;
}

void MSG_Clear(msg_t *msg) {
  msg->curSize = 0;
  msg->overflowed = false;
  msg->bit = 0;
}

void MSG_SwitchToHuffman(msg_t *msg) { msg->raw = false; }

void MSG_BeginReading(msg_t *msg) {
  msg->readCount = 0;
  msg->bit = 0;
  msg->raw = false;
}

void MSG_BeginReadingRaw(msg_t *msg) {
  msg->readCount = 0;
  msg->bit = 0;
  msg->raw = true;
}

void MSG_SwitchToRawReading(msg_t *msg) {
  if (msg->bit > 0) msg->bit = (int)(((int64_t)msg->bit + 7) & ~(int64_t)7);
  msg->raw = true;
}

void MSG_Copy(msg_t *dst, byte *buffer, int length, const msg_t *src) {
  if (length < src->curSize)
    Com_Error(ERR_DROP, "MSG_Copy: can't copy %d into a smaller %d msg_t buffer", src->curSize, length);
  *dst = *src;
  dst->data = buffer;
  // The copy may never be written past its own buffer.
  if (dst->maxsize > length) dst->maxsize = length;
  if (src->curSize > 0) memcpy(buffer, src->data, (size_t)src->curSize);
}

// ---------------------------------------------------------------------------
// Writing

static inline void MSG_WriteBitsInline(msg_t *msg, int value, int bits) {
  int w = bits < 0 ? (bits < -32 ? 33 : -bits) : bits;
  msg->bitCount += bits < 0 ? -(int64_t)bits : bits;

  if (msg->curSize < 0 || msg->maxsize - msg->curSize < MSG_GUARD_BYTES) {
    msg->overflowed = true;
    return;
  }
  if (bits == 0 || bits < -31 || bits > 32) Com_Error(ERR_DROP, "MSG_WriteBits: bad bits %i", bits);

  if (msg->raw) {
    byte *out = msg->data + msg->curSize;
    uint32_t v = (uint32_t)value;
    switch (w) {
      case 8:
        out[0] = (byte)v;
        break;
      case 16:
        out[0] = (byte)v;
        out[1] = (byte)(v >> 8);
        break;
      case 32:
        out[0] = (byte)v;
        out[1] = (byte)(v >> 8);
        out[2] = (byte)(v >> 16);
        out[3] = (byte)(v >> 24);
        break;
      default:
        Com_Error(ERR_DROP, "can't read %d bits", bits);
    }
    msg->curSize += w / 8;
    msg->bit += w;
    return;
  }

  // The bit cursor may have been moved by reads; writes must still fit.
  if (msg->bit < 0 || (msg->bit >> 3) > msg->maxsize - MSG_GUARD_BYTES) {
    msg->overflowed = true;
    return;
  }
  uint32_t v = (uint32_t)value;
  if (w < 32) v &= (1u << w) - 1;
  int loose = w & 7;
  uint64_t acc = v & ((1u << loose) - 1);
  int n = loose;
  v >>= loose;
  const huffCode_t *code = &msg_huffCode;
  for (int i = loose; i < w; i += 8) {
    int b = (int)(v & 0xFF);
    v >>= 8;
    int len = code->length[b];
    if (n + len > MSG_ACC_BITS) {
      MSG_PutBits(msg->data, &msg->bit, acc, n);
      acc = 0;
      n = 0;
    }
    acc |= (uint64_t)code->code[b] << n;
    n += len;
  }
  if (n) MSG_PutBits(msg->data, &msg->bit, acc, n);
  msg->curSize = (msg->bit >> 3) + 1;
}

void MSG_WriteBits(msg_t *msg, int value, int bits) {
  if (!msg_huffReady) MSG_InitHuffman();
  MSG_WriteBitsInline(msg, value, bits);
}

void MSG_WriteByte(msg_t *msg, int value) { MSG_WriteBits(msg, value, 8); }
void MSG_WriteShort(msg_t *msg, int value) { MSG_WriteBits(msg, value, 16); }
void MSG_WriteLong(msg_t *msg, int value) { MSG_WriteBits(msg, value, 32); }

// As count calls of MSG_WriteBits(msg, in[j], 8) that the caller has checked all
// fit: the code words gather in a word that goes out 4 whole bytes at a time.
// With words of at most 16 bits two go in per step (below 32 bits held, two
// more still fit), so that the bit count advances once for both.
static void MSG_EncodeBytes(msg_t *msg, const byte *in, int count) {
  const huffCode_t *code = &msg_huffCode;
  byte *out = msg->data + (msg->bit >> 3);
  int n = msg->bit & 7;
  uint64_t acc = n ? out[0] : 0;  // a partly used first byte keeps its bits
  auto flush = [&] {
    if (n < 32) return;
    uint32_t low = (uint32_t)acc;
    memcpy(out, &low, 4);
    out += 4;
    acc >>= 32;
    n -= 32;
  };
  int j = 0;
  if (code->maxLength <= 16) {
    for (; j + 2 <= count; j += 2) {
      int a = in[j], b = in[j + 1];
      int la = code->length[a];
      acc |= (uint64_t)code->code[a] << n | (uint64_t)code->code[b] << (n + la);
      n += la + code->length[b];
      flush();
    }
  }
  for (; j < count; j++) {
    acc |= (uint64_t)code->code[in[j]] << n;
    n += code->length[in[j]];
    flush();
  }
  for (int t = 0; t < (n + 7) >> 3; t++) out[t] = (byte)(acc >> (8 * t));
  msg->bit = (int)((out - msg->data) * 8) + n;
  msg->bitCount += 8 * (int64_t)count;
  msg->curSize = (msg->bit >> 3) + 1;
}

void MSG_WriteData(msg_t *msg, const void *data, int length) {
  if (!msg_huffReady) MSG_InitHuffman();
  const byte *in = (const byte *)data;
  int i = 0;
  while (i < length) {
    int rest = length - i;
    if (msg->raw) {
      // Each byte is accepted while at least MSG_GUARD_BYTES stay free before it.
      if (msg->curSize >= 0 && msg->curSize <= msg->maxsize - MSG_GUARD_BYTES) {
        int k = msg->maxsize - MSG_GUARD_BYTES - msg->curSize + 1;
        if (k > rest) k = rest;
        memcpy(msg->data + msg->curSize, in + i, (size_t)k);
        msg->curSize += k;
        msg->bit += 8 * k;
        msg->bitCount += 8 * (int64_t)k;
        i += k;
        continue;
      }
    } else if (msg->bit >= 0) {
      // As many bytes as fit even if each took the longest code word.
      int64_t room = ((int64_t)msg->maxsize - MSG_GUARD_BYTES - 1) * 8 + 7 - msg->bit;
      int64_t k = room > 0 ? room / msg_huffCode.maxLength : 0;
      if (k > rest) k = rest;
      msgWriter_t w;
      MSG_BeginWriter(&w, msg, (int)k * msg_huffCode.maxLength);
      if (k > 0 && w.fast) {
        MSG_EncodeBytes(msg, in + i, (int)k);
        i += (int)k;
        continue;
      }
    }
    // Near the end: one byte the plain way, which also records an overflow.
    MSG_WriteBitsInline(msg, in[i], 8);
    i++;
  }
}

static void MSG_WriteLimitedString(msg_t *msg, const char *text, int limit, const char *warning) {
  if (!text) {
    MSG_WriteByte(msg, 0);
    return;
  }
  size_t len = strnlen(text, (size_t)limit);
  if (len >= (size_t)limit) {
    Com_Printf("%s", warning);
    MSG_WriteByte(msg, 0);
    return;
  }
  MSG_WriteData(msg, text, (int)len + 1);
}

void MSG_WriteString(msg_t *msg, const char *text) {
  MSG_WriteLimitedString(msg, text, MAX_STRING_CHARS, "MSG_WriteString: MAX_STRING_CHARS exceeded\n");
}

void MSG_WriteBigString(msg_t *msg, const char *text) {
  MSG_WriteLimitedString(msg, text, BIG_INFO_STRING, "MSG_WriteBigString: BIG_INFO_STRING exceeded\n");
}

// ---------------------------------------------------------------------------
// Reading

static inline int MSG_ReadBitsInline(msg_t *msg, int bits) {
  bool sign = bits < 0;
  int w = sign ? (bits < -32 ? 33 : -bits) : bits;
  uint32_t value = 0;

  if (msg->raw) {
    if (w != 8 && w != 16 && w != 32) Com_Error(ERR_DROP, "can't read %d bits", bits);
    int n = w / 8;
    int limit = msg->curSize < msg->maxsize ? msg->curSize : msg->maxsize;
    if (msg->readCount < 0 || msg->readCount > limit - n) {
      // Nothing left: the value is the end marker and memory is not touched.
      if (msg->readCount >= 0 && msg->readCount <= limit) {
        msg->readCount += n;
        msg->bit += w;
      }
      return -1;
    }
    const byte *in = msg->data + msg->readCount;
    value = in[0];
    if (n > 1) value |= (uint32_t)in[1] << 8;
    if (n > 2) value |= (uint32_t)in[2] << 16 | (uint32_t)in[3] << 24;
    msg->readCount += n;
    msg->bit += w;
  } else {
    if (w > 32) Com_Error(ERR_DROP, "MSG_ReadBits: bad bits %i", bits);
    int p = msg->bit;
    if (w > 0) value = MSG_DecodeBits(msg, &p, w);
    int limit = MSG_BitLimit(msg);
    msg->bit = p > limit ? limit : p;
    msg->readCount = (msg->bit >> 3) + 1;
  }

  if (sign && w > 0 && w < 32 && (value & (1u << (w - 1)))) value |= ~0u << w;
  return (int)value;
}

int MSG_ReadBits(msg_t *msg, int bits) {
  if (!msg_huffReady) MSG_InitHuffman();
  return MSG_ReadBitsInline(msg, bits);
}

int MSG_ReadByte(msg_t *msg) {
  int c = (byte)MSG_ReadBits(msg, 8);
  return msg->readCount > msg->curSize ? -1 : c;
}

int MSG_ReadShort(msg_t *msg) {
  int c = (int16_t)MSG_ReadBits(msg, 16);
  return msg->readCount > msg->curSize ? -1 : c;
}

int MSG_ReadLong(msg_t *msg) {
  int c = MSG_ReadBits(msg, 32);
  return msg->readCount > msg->curSize ? -1 : c;
}

int MSG_PeekByte(msg_t *msg) {
  int readCount = msg->readCount, bit = msg->bit;
  int c = MSG_ReadByte(msg);
  msg->readCount = readCount;
  msg->bit = bit;
  return c;
}

// Decodes whole runs of code words from out[0] on while the message surely holds
// them. Each step takes four run lookups (at most 48 bits) and stores 4 bytes per
// lookup, of which the run's count are kept. Beside the last lookup, the window of
// the next step is shifted together from two words loaded a step ahead, so that
// neither a load nor the refill waits on the lengths just decoded; both words lie
// inside the buffer and curSize. Gives the bytes decoded; *bitp moves past them.
static int MSG_ReadRuns(const msg_t *msg, byte *out, int length, int *bitp) {
  const huffCode_t *code = &msg_huffCode;
  const byte *data = msg->data;
  const int64_t safe = msg->curSize < msg->maxsize ? msg->curSize : msg->maxsize;
  int p = *bitp, i = 0;
  // A code with words longer than a window is left to the caller's decoder.
  if (!code->runsComplete || (int64_t)(p >> 3) + 16 > safe) return 0;
  uint64_t low, high;
  memcpy(&low, data + (p >> 3), 8);
  memcpy(&high, data + (p >> 3) + 8, 8);
  uint64_t win = low >> (p & 7);
  // One lookup on the window's low bits; gives the bits it consumed.
  auto take = [&](uint64_t window) {
    const unsigned w = (unsigned)window & ((1u << HUFF_RUN_BITS) - 1);
    const int len = code->runLength[w];
    const uint32_t bytes = code->runBytes[w];
    memcpy(out + i, &bytes, 4);
    i += (int)HUFF_RUN_COUNT(bytes);
    p += len;
    return len;
  };
  // Before the step's last store i has moved at most three runs on.
  while (i + 3 * HUFF_RUN_SYMBOLS + 4 <= length) {
    int used = p & 7;  // bits of low consumed
    for (int k = 0; k < 3; k++) {
      const int len = take(win);
      used += len;
      win >>= len;
    }
    // At most 43 bits of low are gone; the new window holds the rest of it and
    // high's first bits, and after the last lookup at least 52 of them remain.
    const uint64_t full = (low >> used) | ((high << 1) << (63 - used));
    win = full >> take(win);
    const int next = p >> 3;
    if ((int64_t)next + 16 > safe) break;
    memcpy(&low, data + next, 8);
    memcpy(&high, data + next + 8, 8);
  }
  *bitp = p;
  return i;
}

// A long read runs as several lanes at once, each one decoding its own part of
// the stream: a single decoder waits on every lookup's length before the next,
// and lanes fill those waits. Lane 0 starts where the data does; lane k at the
// bit where the code's mean word length puts byte k * length / MSG_LANES, which
// is most likely inside a word: it decodes from there all the same, noting
// where each of its steps began. A prefix code finds its way back to the true
// word boundaries within a few words, so once the true decoding, word by word
// from where the lane before ended, lands on a start lane k noted, everything
// lane k decoded from there on is the true decoding too. A lane that never
// meets the true boundaries only costs the time it took: the true decoding
// goes on from where it stood.
#define MSG_LANES 4
#define MSG_LANE_BYTES 8192  // bytes one lane decodes at most
#define MSG_LANE_SLACK 256   // bits a lane goes on past the next one's start
#define MSG_LANE_STEP_BYTES (4 * HUFF_RUN_SYMBOLS + 1)  // a step's stores reach this far
// Every lookup gives at least one byte, so a lane's room bounds its steps.
#define MSG_LANE_STEPS (MSG_LANE_BYTES / 4 + 2)

typedef struct {
  const byte *at[MSG_LANES];  // where each lane's output stood when the step began
  int bit[MSG_LANES];         // and its bit
} msgLaneMarks_t;

static byte msg_laneBytes[MSG_LANES - 1][MSG_LANE_BYTES + MSG_LANE_STEP_BYTES];
static msgLaneMarks_t msg_laneMarks[MSG_LANE_STEPS];

static int MSG_ReadLanes(const msg_t *msg, byte *out, int length, int *bitp) {
  const huffCode_t *code = &msg_huffCode;
  const byte *data = msg->data;
  const int64_t safe = msg->curSize < msg->maxsize ? msg->curSize : msg->maxsize;
  static_assert(MSG_LANES == 4, "the lanes are stepped four at a time");
  if (!code->runsComplete || length < MSG_LANES * 64) return 0;
  if (length > (MSG_LANES / 2) * MSG_LANE_BYTES) length = (MSG_LANES / 2) * MSG_LANE_BYTES;
  const int p0 = *bitp;
  int64_t start[MSG_LANES];
  for (int k = 0; k < MSG_LANES; k++) start[k] = p0 + (int64_t)(msg_bitsPerByte * length * k / MSG_LANES);
  if (p0 < 0 || (start[MSG_LANES - 1] >> 3) + 16 > safe) return 0;

  // Lane 0 fills out; the others may run on to twice their share, in case the
  // lanes before them fell short. A step starts only while its stores and the
  // refill after it stay inside the room and the message.
  const int share = 2 * length / MSG_LANES < MSG_LANE_BYTES ? 2 * length / MSG_LANES : MSG_LANE_BYTES;
  const byte *end0 = out + length - MSG_LANE_STEP_BYTES;
  const byte *end1 = msg_laneBytes[0] + share - MSG_LANE_STEP_BYTES;
  const byte *end2 = msg_laneBytes[1] + share - MSG_LANE_STEP_BYTES;
  const byte *end3 = msg_laneBytes[2] + share - MSG_LANE_STEP_BYTES;
  const int64_t last = (safe - 16) * 8;  // the last bit a step may start at
  const int64_t stop0 = start[1], stop1 = start[2] + MSG_LANE_SLACK, stop2 = start[3] + MSG_LANE_SLACK;

  // The lanes' cursors: the window holds the stream's next 57 or more bits.
  int64_t p_0 = start[0], p_1 = start[1], p_2 = start[2], p_3 = start[3];
  uint64_t w_0 = MSG_Window(data, msg->maxsize, (int)p_0), w_1 = MSG_Window(data, msg->maxsize, (int)p_1);
  uint64_t w_2 = MSG_Window(data, msg->maxsize, (int)p_2), w_3 = MSG_Window(data, msg->maxsize, (int)p_3);
  byte *o_0 = out, *o_1 = msg_laneBytes[0], *o_2 = msg_laneBytes[1], *o_3 = msg_laneBytes[2];
  int steps = 0;
  auto note = [&]() __attribute__((always_inline)) {
    msgLaneMarks_t *m = &msg_laneMarks[steps];
    m->at[0] = o_0, m->at[1] = o_1, m->at[2] = o_2, m->at[3] = o_3;
    m->bit[0] = (int)p_0, m->bit[1] = (int)p_1, m->bit[2] = (int)p_2, m->bit[3] = (int)p_3;
  };

  // Four lookups, at most 48 bits, then a fresh window.
  auto step = [&](uint64_t &w, int64_t &bit, byte *&at) __attribute__((always_inline)) {
#pragma GCC unroll 4
    for (int n = 0; n < 4; n++) {
      const unsigned x = (unsigned)w & ((1u << HUFF_RUN_BITS) - 1);
      const unsigned len = code->runLength[x];
      const uint32_t bytes = code->runBytes[x];
      memcpy(at, &bytes, 4);
      at += HUFF_RUN_COUNT(bytes);
      w >>= len;
      bit += len;
    }
    uint64_t word;
    memcpy(&word, data + (bit >> 3), 8);
    w = word >> (bit & 7);
  };
  for (;;) {
    // Rounds every lane surely has room and data for (a step moves a lane's
    // output at most 4 * HUFF_RUN_SYMBOLS bytes on and its cursor 48 bits), and
    // at most as many as the furthest lane from its stop could still need.
    int64_t rounds = INT64_MAX, need = 0;
    auto room = [&](const byte *at, const byte *end, int64_t bit) {
      if (at > end || bit > last) {
        rounds = -1;
        return;
      }
      int64_t r = (end - at) / (4 * HUFF_RUN_SYMBOLS) + 1, b = (last - bit) / 48 + 1;
      r = r < b ? r : b;
      if (r < rounds) rounds = r;
    };
    room(o_0, end0, p_0), room(o_1, end1, p_1), room(o_2, end2, p_2), room(o_3, end3, p_3);
    const int64_t gaps[] = {stop0 - p_0, stop1 - p_1, stop2 - p_2};
    for (int64_t gap : gaps) {
      if ((gap + 47) / 48 > need) need = (gap + 47) / 48;
    }
    if (rounds <= 0 || need <= 0) break;
    for (int64_t r = rounds < need ? rounds : need; r > 0; r--) {
      note();
      steps++;
      // Four independent chains of lookups: each waits only on its own lengths.
      step(w_0, p_0, o_0);
      step(w_1, p_1, o_1);
      step(w_2, p_2, o_2);
      step(w_3, p_3, o_3);
    }
  }
  note();
  const msgLaneMarks_t *mark = msg_laneMarks;

  // Lane 0 is the true decoding.
  int pos = (int)p_0, count = (int)(o_0 - out);
  for (int k = 1; k < MSG_LANES && count < length; k++) {
    int j = 0;
    // Word by word on from pos until it meets one of the lane's marks; a lane
    // that began far beyond pos (the words were shorter than the mean) is left
    // to the caller's runs.
    while (count < length && j < steps && mark[j].bit[k] != pos) {
      if (mark[j].bit[k] < pos) {
        j++;
        continue;
      }
      if (mark[j].bit[k] - pos > MSG_LANE_SLACK) break;
      int wordLength;
      out[count++] = (byte)Huffman_DecodeWindow(code, MSG_Window(data, msg->maxsize, pos), &wordLength);
      pos += wordLength;
    }
    if (count >= length || j >= steps || mark[j].bit[k] != pos) break;  // done, or the lane is of no use
    // From mark j on the lane is the true decoding: its marks up to the length.
    int e = steps;
    while (e > j && count + (mark[e].at[k] - mark[j].at[k]) > length) e--;
    const int n = (int)(mark[e].at[k] - mark[j].at[k]);
    memcpy(out + count, mark[j].at[k], (size_t)n);
    count += n;
    pos = mark[e].bit[k];
  }
  *bitp = pos;
  return count;
}

void MSG_ReadData(msg_t *msg, void *data, int length) {
  if (!msg_huffReady) MSG_InitHuffman();
  byte *out = (byte *)data;
  if (!msg->raw && msg->bit >= 0) {
    int p = msg->bit;
    int first = length > 0 ? MSG_ReadLanes(msg, out, length, &p) : 0;
    first += MSG_ReadRuns(msg, out + first, length - first, &p);
    // The rest near the end of the message, one word at a time. One window
    // serves several code words: the loads leave the dependency chain.
    int limit = MSG_BitLimit(msg);
    int maxLength = msg_huffCode.maxLength;
    uint64_t win = 0;
    int avail = 0;
    for (int i = first; i < length; i++) {
      if (avail < maxLength) {
        win = MSG_Window(msg->data, msg->maxsize, p);
        avail = MSG_ACC_BITS;
      }
      int len;
      int b = Huffman_DecodeWindow(&msg_huffCode, win, &len);
      win >>= len;
      avail -= len;
      p += len;
      if (p > limit) {
        p = limit;
        avail = 0;
      }
      out[i] = ((p >> 3) + 1) > msg->curSize ? 0xFF : (byte)b;
    }
    msg->bit = p;
    if (length > 0) msg->readCount = (p >> 3) + 1;
    return;
  }
  for (int i = 0; i < length; i++) {
    int c = (byte)MSG_ReadBitsInline(msg, 8);
    out[i] = msg->readCount > msg->curSize ? 0xFF : (byte)c;
  }
}

// Reads into buffer up to size - 1 bytes, ending at a NUL (and, with lines, a
// newline), either consumed. A text that fills the buffer exactly still has its
// terminator consumed, so a full-length string written by MSG_WriteString reads
// back whole and leaves nothing behind.
static char *MSG_ReadLimitedString(msg_t *msg, char *buffer, int size, bool line) {
  int l = 0;
  for (;;) {
    if (l == size - 1) {
      int c = MSG_PeekByte(msg);
      if (c == 0 || (line && c == '\n')) MSG_ReadByte(msg);
      break;
    }
    int c = MSG_ReadByte(msg);
    if (c == -1 || c == 0 || (line && c == '\n')) break;
    buffer[l++] = (char)c;
  }
  buffer[l] = 0;
  return buffer;
}

char *MSG_ReadString(msg_t *msg) {
  static char string[MAX_STRING_CHARS];
  return MSG_ReadLimitedString(msg, string, sizeof(string), false);
}

char *MSG_ReadBigString(msg_t *msg) {
  static char string[BIG_INFO_STRING];
  return MSG_ReadLimitedString(msg, string, sizeof(string), false);
}

char *MSG_ReadStringLine(msg_t *msg) {
  static char string[MAX_STRING_CHARS];
  return MSG_ReadLimitedString(msg, string, sizeof(string), true);
}
