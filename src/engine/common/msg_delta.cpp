// Delta coding of usercmds, entity states and player states over the bit-mode
// message primitives. The field tables are in wire order, which is not the records'
// memory order: the most often changed fields come first, so that only the prefix
// up to the last changed field needs to be sent.
#include <emmintrin.h>

#include <cstring>

#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/msg_local.h"

// ---------------------------------------------------------------------------
// Field tables

#define NETF(x) #x, (int32_t)offsetof(entityState_t, x)

// Row index, order and width are the wire format: writer and reader both walk this table, so a row
// that is moved or resized on one end alone makes every later bit decode wrongly. Positive widths
// carry no sign, so a negative value in a field narrower than 32 bits does not come back negative.
// The number has no row because it travels ahead of the delta.
netField_t entityStateFields[ENTITY_STATE_FIELDS] = {
    {NETF(eType), 8, 0},
    {NETF(eFlags), 24, 0},
    {NETF(pos.trType), 8, 0},
    {NETF(pos.trTime), 32, 0},
    {NETF(pos.trDuration), 32, 0},
    {NETF(pos.trBase[ 0 ]), 0, 0},
    {NETF(pos.trBase[ 1 ]), 0, 0},
    {NETF(pos.trBase[ 2 ]), 0, 0},
    {NETF(pos.trDelta[ 0 ]), 0, 0},
    {NETF(pos.trDelta[ 1 ]), 0, 0},
    {NETF(pos.trDelta[ 2 ]), 0, 0},
    {NETF(apos.trType), 8, 0},
    {NETF(apos.trTime), 32, 0},
    {NETF(apos.trDuration), 32, 0},
    {NETF(apos.trBase[ 0 ]), 0, 0},
    {NETF(apos.trBase[ 1 ]), 0, 0},
    {NETF(apos.trBase[ 2 ]), 0, 0},
    {NETF(apos.trDelta[ 0 ]), 0, 0},
    {NETF(apos.trDelta[ 1 ]), 0, 0},
    {NETF(apos.trDelta[ 2 ]), 0, 0},
    {NETF(time), 32, 0},
    {NETF(time2), 32, 0},
    {NETF(origin[ 0 ]), 0, 0},
    {NETF(origin[ 1 ]), 0, 0},
    {NETF(origin[ 2 ]), 0, 0},
    {NETF(origin2[ 0 ]), 0, 0},
    {NETF(origin2[ 1 ]), 0, 0},
    {NETF(origin2[ 2 ]), 0, 0},
    {NETF(angles[ 0 ]), 0, 0},
    {NETF(angles[ 1 ]), 0, 0},
    {NETF(angles[ 2 ]), 0, 0},
    {NETF(angles2[ 0 ]), 0, 0},
    {NETF(angles2[ 1 ]), 0, 0},
    {NETF(angles2[ 2 ]), 0, 0},
    {NETF(otherEntityNum), GENTITYNUM_BITS, 0},
    {NETF(otherEntityNum2), GENTITYNUM_BITS, 0},
    {NETF(groundEntityNum), GENTITYNUM_BITS, 0},
    {NETF(loopSound), 8, 0},
    {NETF(constantLight), 32, 0},
    {NETF(modelindex), 9, 0},
    {NETF(modelindex2), 9, 0},
    {NETF(frame), 16, 0},
    {NETF(clientNum), 8, 0},
    {NETF(solid), 24, 0},
    {NETF(event), 10, 0},
    {NETF(eventParm), 8, 0},
    {NETF(eventSequence), 8, 0},
    {NETF(events[ 0 ]), 8, 0},
    {NETF(events[ 1 ]), 8, 0},
    {NETF(events[ 2 ]), 8, 0},
    {NETF(events[ 3 ]), 8, 0},
    {NETF(eventParms[ 0 ]), 8, 0},
    {NETF(eventParms[ 1 ]), 8, 0},
    {NETF(eventParms[ 2 ]), 8, 0},
    {NETF(eventParms[ 3 ]), 8, 0},
    {NETF(weapon), 8, 0},
    {NETF(legsAnim), 10, 0},
    {NETF(torsoAnim), 10, 0},
    {NETF(generic1), 10, 0},
    {NETF(misc), 16, 0},
    {NETF(weaponAnim), 10, 0},
};

// Yields the first two values of a row: the field's spelling, which the debugging prints and the
// field report show, and its byte offset.
#define PSF(x) #x, (int32_t)offsetof(playerState_t, x)

// The same wire contract as the entity table. The stats, persistant and misc arrays have no rows
// here, because they follow the rows under masks of their own. The negative widths (pm_time,
// weaponTime, viewheight) mark fields that are sign-extended on reading.
netField_t playerStateFields[PLAYER_STATE_FIELDS] = {
    {PSF(commandTime), 32, 0},
    {PSF(pm_type), 8, 0},
    {PSF(bobCycle), 8, 0},
    {PSF(pm_flags), 16, 0},
    {PSF(pm_time), -16, 0},
    {PSF(origin[ 0 ]), 0, 0},
    {PSF(origin[ 1 ]), 0, 0},
    {PSF(origin[ 2 ]), 0, 0},
    {PSF(velocity[ 0 ]), 0, 0},
    {PSF(velocity[ 1 ]), 0, 0},
    {PSF(velocity[ 2 ]), 0, 0},
    {PSF(weaponTime), -16, 0},
    {PSF(gravity), 16, 0},
    {PSF(speed), 16, 0},
    {PSF(delta_angles[ 0 ]), 16, 0},
    {PSF(delta_angles[ 1 ]), 16, 0},
    {PSF(delta_angles[ 2 ]), 16, 0},
    {PSF(groundEntityNum), GENTITYNUM_BITS, 0},
    {PSF(legsTimer), 16, 0},
    {PSF(torsoTimer), 16, 0},
    {PSF(legsAnim), 10, 0},
    {PSF(torsoAnim), 10, 0},
    {PSF(movementDir), 8, 0},
    {PSF(eFlags), 24, 0},
    {PSF(eventSequence), 8, 0},
    {PSF(events[ 0 ]), 8, 0},
    {PSF(events[ 1 ]), 8, 0},
    {PSF(events[ 2 ]), 8, 0},
    {PSF(events[ 3 ]), 8, 0},
    {PSF(eventParms[ 0 ]), 8, 0},
    {PSF(eventParms[ 1 ]), 8, 0},
    {PSF(eventParms[ 2 ]), 8, 0},
    {PSF(eventParms[ 3 ]), 8, 0},
    {PSF(clientNum), 8, 0},
    {PSF(weapon), 7, 0},
    {PSF(weaponstate), 4, 0},
    {PSF(viewangles[ 0 ]), 0, 0},
    {PSF(viewangles[ 1 ]), 0, 0},
    {PSF(viewangles[ 2 ]), 0, 0},
    {PSF(viewheight), -8, 0},
    {PSF(damageEvent), 8, 0},
    {PSF(damageYaw), 8, 0},
    {PSF(damagePitch), 8, 0},
    {PSF(damageCount), 8, 0},
    {PSF(generic1), 10, 0},
    {PSF(loopSound), 16, 0},
    {PSF(grapplePoint[ 0 ]), 0, 0},
    {PSF(grapplePoint[ 1 ]), 0, 0},
    {PSF(grapplePoint[ 2 ]), 0, 0},
    {PSF(ammo), 12, 0},
    {PSF(clips), 4, 0},
    {PSF(tauntTimer), 12, 0},
    {PSF(otherEntityNum), GENTITYNUM_BITS, 0},
    {PSF(weaponAnim), 10, 0},
};

// ---------------------------------------------------------------------------
// Debugging prints

static const cvar_t *msg_shownet;

// The pointer is kept, not the value, so a change of the cvar shows from the next coded record on.
// Null turns the prints off.
void MSG_SetShownet(const cvar_t *var) { msg_shownet = var; }

// Values of 2 and above print both kinds of record, -1 entity states only, -2 player states only,
// and 4 also prints the array labels of player states. 0 and 1 print nothing here.
static inline int MSG_Shownet(void) { return msg_shownet ? msg_shownet->integer : 0; }

// ---------------------------------------------------------------------------
// Helpers

static inline uint32_t MSG_Field(const void *record, int offset) {
  // memcpy reads the field as raw bits whether it is an int or a float, which a pointer cast could
  // not do without breaking the aliasing rules.
  uint32_t v;
  memcpy(&v, (const byte *)record + offset, 4);
  return v;
}

static inline void MSG_SetField(void *record, int offset, uint32_t v) { memcpy((byte *)record + offset, &v, 4); }

// Reinterprets the bits and converts nothing: 0x3F800000 gives 1.0.
static inline float MSG_AsFloat(uint32_t v) {
  float f;
  memcpy(&f, &v, 4);
  return f;
}

static inline uint32_t MSG_FloatBits(float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  return v;
}

// True for an integral value in -4096..4095. The range is tested before the
// conversion, which would be undefined for NaN and huge values.
static inline bool MSG_SmallIntegral(float f, int *out) {
  // The negated form matters: NaN fails both comparisons, so it is refused here, whereas a test
  // for being outside the range would let it through.
  if (!(f >= -(float)FLOAT_INT_BIAS && f <= (float)(FLOAT_INT_BIAS - 1))) return false;
  int t = (int)f;
  // Refuses fractions: 2.5 truncates to 2, which differs from 2.5. Negative zero passes as 0, so
  // its sign is not carried.
  if ((float)t != f) return false;
  *out = t;
  return true;
}

// One flag bit picks the form: 0 and 13 biased bits for a small integral value, 1 and the 32 raw
// bits otherwise. The bias makes the small form unsigned: -5 goes out as 4091, and the limits
// -4096 and 4095 become 0 and 8191, which just fills 13 bits.
MSG_INLINE void MSG_WriteFloatValue(msgWriter_t *w, float f) {
  int small;
  if (MSG_SmallIntegral(f, &small)) {
    MSG_WriterBits(w, 0, 1);
    MSG_WriterBits(w, small + FLOAT_INT_BIAS, FLOAT_INT_BITS);
  } else {
    MSG_WriterBits(w, 1, 1);
    MSG_WriterBits(w, (int)MSG_FloatBits(f), 32);
  }
}

// Undoes MSG_WriteFloatValue, so 4091 becomes -5 again. The result is the float's bit pattern, not
// its value, so that callers can store it with MSG_SetField like an integer field.
MSG_INLINE uint32_t MSG_ReadFloatValue(msgReader_t *r, bool print, const char *name) {
  if (MSG_ReaderBits(r, 1) == 0) {
    int small = MSG_ReaderBits(r, FLOAT_INT_BITS) - FLOAT_INT_BIAS;
    if (print) Com_Printf("%s:%i ", name, small);
    return MSG_FloatBits((float)small);
  }
  uint32_t v = (uint32_t)MSG_ReaderBits(r, 32);
  if (print) Com_Printf("%s:%f ", name, MSG_AsFloat(v));
  return v;
}

// Bit i set for each row i whose field differs; every difference is counted.
static inline uint64_t MSG_ChangedFields(netField_t *fields, int count, const void *from, const void *to) {
  // Fields are compared as bits, floats too: an unchanged NaN counts as equal, while 0.0 against
  // -0.0 counts as a change.
  uint64_t changed = 0;
  for (int i = 0; i < count; i++)
    changed |= (uint64_t)(MSG_Field(from, fields[i].offset) != MSG_Field(to, fields[i].offset)) << i;
  // m &= m - 1 clears the lowest set bit, so the loop runs once per changed row and ends before m
  // is 0, where __builtin_ctzll is undefined.
  for (uint64_t m = changed; m; m &= m - 1) fields[__builtin_ctzll(m)].changes++;
  return changed;
}

// Bit i set for each 32-bit word i of the records that differs (words <= 64).
MSG_INLINE uint64_t MSG_DifferingWords(const void *from, const void *to, int words) {
  const byte *a = (const byte *)from, *b = (const byte *)to;
  uint64_t differ = 0;
  int i = 0;
  for (; i + 4 <= words; i += 4) {
    // Unaligned loads, so the records need no 16-byte alignment.
    __m128i x = _mm_loadu_si128((const __m128i *)(a + 4 * i)), y = _mm_loadu_si128((const __m128i *)(b + 4 * i));
    // One bit per lane, set where the words are equal, hence the complement below. If lanes 0 and
    // 2 differ, same is 1010 in binary and ~same & 15 is 0101; at i = 8 that sets bits 8 and 10.
    unsigned same = (unsigned)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(x, y)));
    differ |= (uint64_t)(~same & 15) << i;
  }
  // The up to three words left over after the groups of four.
  for (; i < words; i++) differ |= (uint64_t)(MSG_Field(a, 4 * i) != MSG_Field(b, 4 * i)) << i;
  return differ;
}

// The entity-state row of each word of the record, -1 for the number (no row).
#define ENTITY_STATE_WORDS ((int)(sizeof(entityState_t) / 4))
static_assert(ENTITY_STATE_WORDS <= 64, "one bit per entity-state word");
// int8_t is enough because row indices end at 60 and -1 marks a word without a row.
static int8_t msg_entityRowOfWord[ENTITY_STATE_WORDS];
static bool msg_entityRowsReady;

// As MSG_ChangedFields over the entity-state rows: the records are compared
// word by word, many at once, and only the words that differ are looked up.
static inline uint64_t MSG_ChangedEntityFields(const entityState_t *from, const entityState_t *to) {
  // Built on first use from the table itself, so the map follows when rows are moved. Dividing by
  // 4 relies on each row naming a whole, 4-byte aligned word.
  if (!msg_entityRowsReady) {
    memset(msg_entityRowOfWord, -1, sizeof(msg_entityRowOfWord));
    for (int i = 0; i < ENTITY_STATE_FIELDS; i++) msg_entityRowOfWord[entityStateFields[i].offset / 4] = (int8_t)i;
    msg_entityRowsReady = true;
  }
  uint64_t changed = 0;
  for (uint64_t m = MSG_DifferingWords(from, to, ENTITY_STATE_WORDS); m; m &= m - 1) {
    int row = msg_entityRowOfWord[__builtin_ctzll(m)];
    // A difference in the number alone maps to no row and so does not count as a change.
    if (row >= 0) {
      changed |= 1ull << row;
      entityStateFields[row].changes++;
    }
  }
  return changed;
}

// The count of rows sent: up to the last changed one.
static inline int MSG_LastChanged(uint64_t changed) { return changed ? 64 - __builtin_clzll(changed) : 0; }

// ---------------------------------------------------------------------------
// Usercmds

// Keyed fields in wire order: byte offset in usercmd_t, wire width; the angles
// are 32-bit fields, the rest single bytes.
typedef struct {
  // In bytes, since buttons is covered by two rows, one for each of its bytes.
  int offset;
  int bits;
} usercmdField_t;

#define USERCMD_ANGLE_FIELDS 3
#define USERCMD_LAST_MOVE 5  // the row of the up move, the last of the three moves
#define USERCMD_FIELDS 12
#define UCF(x) (int)offsetof(usercmd_t, x)

// Order and widths are the wire format shared by the usercmd writer and reader. The first
// USERCMD_ANGLE_FIELDS rows must stay the angles, and the up move must stay at USERCMD_LAST_MOVE,
// because the code picks the field size and the moment to clamp by row index.
static const usercmdField_t usercmdFields[USERCMD_FIELDS] = {
    {UCF(angles[0]), 16},     {UCF(angles[1]), 16},    {UCF(angles[2]), 16},
    {UCF(forwardmove), 8},    {UCF(rightmove), 8},     {UCF(upmove), 8},
    {UCF(buttons), 8},        {UCF(buttons) + 1, 8},  // low byte first
    {UCF(weapon), 8},         {UCF(value2), 8},
    {UCF(doubleTap), 3},      {UCF(value4), 8},
};

// Angles come back with all 32 bits although only 16 are sent, so a change in the upper half alone
// still marks the row as changed. The other fields come back as unsigned bytes: a move of -1 gives
// 255.
static inline uint32_t MSG_UsercmdField(const usercmd_t *cmd, int i) {
  const usercmdField_t *f = &usercmdFields[i];
  if (i < USERCMD_ANGLE_FIELDS) return MSG_Field(cmd, f->offset);
  return ((const byte *)cmd)[f->offset];
}

// Everything but the time and the padding.
#define USERCMD_KEYED_START UCF(angles)
// This is a memory range, not a list of rows. A keyed field placed outside it would be missed by
// the writer's memcmp and by the reader's memmove.
#define USERCMD_KEYED_END (UCF(buttons) + 2)

// Worst cases of one record's coding, each whole byte at the longest code word.
static inline int MSG_WorstBits(int rawBits, int codedBytes) { return rawBits + codedBytes * msg_huffCode.maxLength; }

// Wire form: a flag and the time, then a flag telling whether anything else changed, then one flag
// per row, each followed by the masked value if the row changed.
void MSG_WriteDeltaUsercmd(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to) {
  msgWriter_t w;
  // Upper bound for all that follows: four coded bytes for a full time and two per row, with the
  // raw bits covering the flags and the 3-bit doubleTap. A row wider than 16 bits would need a
  // larger bound.
  MSG_BeginWriter(&w, msg, MSG_WorstBits(3 + 2 * USERCMD_FIELDS, 4 + 2 * USERCMD_FIELDS));
  // The difference is taken in 64 bits so that it cannot overflow. From 1000 to 1050 sends a 1 and
  // the byte 50; a step back or one of 256 and more sends the full time.
  int64_t dt = (int64_t)to->serverTime - from->serverTime;
  if (dt >= 0 && dt < 256) {
    MSG_WriterBits(&w, 1, 1);
    MSG_WriterBits(&w, (int)dt, 8);
  } else {
    MSG_WriterBits(&w, 0, 1);
    MSG_WriterBits(&w, to->serverTime, 32);
  }

  if (!memcmp((const byte *)from + USERCMD_KEYED_START, (const byte *)to + USERCMD_KEYED_START,
              USERCMD_KEYED_END - USERCMD_KEYED_START)) {
    MSG_WriterBits(&w, 0, 1);
    MSG_EndWriter(&w);
    return;
  }
  MSG_WriterBits(&w, 1, 1);
  // The time is part of the mask, so it has to go out before any masked field: the reader can form
  // the same k only once it has decoded the time.
  uint32_t k = (uint32_t)key ^ (uint32_t)to->serverTime;
  for (int i = 0; i < USERCMD_FIELDS; i++) {
    uint32_t a = MSG_UsercmdField(from, i), b = MSG_UsercmdField(to, i);
    if (a == b) {
      MSG_WriterBits(&w, 0, 1);
    } else {
      MSG_WriterBits(&w, 1, 1);
      // Only the low bits of the XOR go out. With k = 0x1234, a move of 127 (0x7F) gives 0x124B
      // and sends 0x4B; the reader gets 0x4B ^ 0x34 = 0x7F.
      MSG_WriterBits(&w, (int)(b ^ k), usercmdFields[i].bits);
    }
  }
  MSG_EndWriter(&w);
}

// Takes the same path as MSG_WriteDeltaUsercmd and needs the same key and the same from. from and
// to may be one record, as each field of from is read before that field of to is stored. Bytes of
// to outside the time and the keyed range keep their old content.
void MSG_ReadDeltaUsercmd(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to) {
  msgReader_t r;
  MSG_BeginReader(&r, msg);
  if (MSG_ReaderBits(&r, 1))
    to->serverTime = (int32_t)((uint32_t)from->serverTime + (uint32_t)MSG_ReaderBits(&r, 8));
  else
    to->serverTime = MSG_ReaderBits(&r, 32);

  if (!MSG_ReaderBits(&r, 1)) {
    MSG_SyncReader(&r);
    // memmove rather than memcpy, because the two ranges coincide when from and to are the same
    // record.
    memmove((byte *)to + USERCMD_KEYED_START, (const byte *)from + USERCMD_KEYED_START,
            USERCMD_KEYED_END - USERCMD_KEYED_START);
    return;
  }
  uint32_t k = (uint32_t)key ^ (uint32_t)to->serverTime;
  for (int i = 0; i < USERCMD_FIELDS; i++) {
    const usercmdField_t *f = &usercmdFields[i];
    uint32_t v = MSG_UsercmdField(from, i);
    // k has 32 bits, so the XOR also sets bits above the field's width; the mask cuts them off. An
    // unchanged row keeps the value of from, angles with all 32 bits.
    if (MSG_ReaderBits(&r, 1)) v = ((uint32_t)MSG_ReaderBits(&r, f->bits) ^ k) & ((1u << f->bits) - 1);
    if (i < USERCMD_ANGLE_FIELDS)
      MSG_SetField(to, f->offset, v);
    else
      ((byte *)to)[f->offset] = (byte)v;
    // By this row all three moves are stored, so the clamp also reaches moves taken unchanged from
    // from.
    if (i == USERCMD_LAST_MOVE) {
      // The moves are symmetric: -128 would have no positive twin.
      if (to->forwardmove == -128) to->forwardmove = -127;
      if (to->rightmove == -128) to->rightmove = -127;
      if (to->upmove == -128) to->upmove = -127;
    }
  }
  // An unchanged doubleTap arrives as the whole byte of from; this holds it to the three bits the
  // wire can carry.
  to->doubleTap &= 7;
  MSG_SyncReader(&r);
}

// ---------------------------------------------------------------------------
// Entity states

static const entityState_t msg_nullEntity = {};

// Four outcomes: nothing at all; the number and a 1 for a removal; the number and two 0 bits for a
// forced record without changes; or the number, 0, 1, the row count lc and the rows. The reader's
// caller takes the number, and MSG_ReadDeltaEntity goes on from the bit after it.
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force) {
  if (!to) {
    if (!from) return;
    int shownet = MSG_Shownet();
    if (shownet >= 2 || shownet == -1) Com_Printf("W|%3i: #%-3i remove\n", msg->curSize, from->number);
    MSG_WriteBits(msg, from->number, GENTITYNUM_BITS);
    MSG_WriteBits(msg, 1, 1);
    return;
  }
  if (to->number < 0 || to->number >= MAX_GENTITIES)
    Com_Error(ERR_FATAL, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
  if (!from) from = &msg_nullEntity;

  uint64_t changed = MSG_ChangedEntityFields(from, to);
  // If rows 2 and 7 changed, changed is 0x84 with 56 leading zeros, so lc is 8: rows 0 to 7 are
  // described and the rest are implied to be unchanged.
  int lc = MSG_LastChanged(changed);
  if (lc == 0 && !force) return;

  msgWriter_t w;
  // The most a row can take is eight raw bits (changed, nonzero and float-form flags plus the 5
  // bits of a 13-bit integer beyond its whole byte) and four coded bytes (a full 32-bit value).
  // The constants cover the number, the flags and lc.
  MSG_BeginWriter(&w, msg, MSG_WorstBits(4 + 8 * lc, 2 + 4 * lc));
  MSG_WriterBits(&w, to->number, GENTITYNUM_BITS);
  MSG_WriterBits(&w, 0, 1);
  if (lc == 0) {
    MSG_WriterBits(&w, 0, 1);
    MSG_EndWriter(&w);
    return;
  }
  MSG_WriterBits(&w, 1, 1);
  MSG_WriterBits(&w, lc, 8);
  int next = 0;
  for (uint64_t m = changed; m; m &= m - 1) {
    int i = __builtin_ctzll(m);
    // With rows 2 and 7 changed this writes two zeros and the 1 of row 2, then four zeros (rows 3
    // to 6) and the 1 of row 7.
    MSG_WriterZeros(&w, i - next);  // the unchanged rows before this one
    next = i + 1;
    const netField_t *f = &entityStateFields[i];
    uint32_t b = MSG_Field(to, f->offset);
    MSG_WriterBits(&w, 1, 1);
    if (f->bits == 0) {
      float v = MSG_AsFloat(b);
      // Compared as a float, so negative zero takes the short form too and arrives as 0.0.
      if (v == 0.0f) {
        MSG_WriterBits(&w, 0, 1);
      } else {
        MSG_WriterBits(&w, 1, 1);
        MSG_WriteFloatValue(&w, v);
      }
    } else if (b == 0) {
      // A field that went back to 0 costs two bits, the changed flag and this one, whatever its
      // width.
      MSG_WriterBits(&w, 0, 1);
    } else {
      MSG_WriterBits(&w, 1, 1);
      MSG_WriterBits(&w, (int)b, f->bits);
    }
  }
  MSG_EndWriter(&w);
}

// Picks up after the number: a 1 is a removal, 0 and 0 an unchanged copy of from, 0 and 1 a list
// of rows. from must hold the same state the writer used as its base, since rows that are not sent
// are taken from it.
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number) {
  if (number < 0 || number >= MAX_GENTITIES) Com_Error(ERR_DROP, "Bad delta entity number: %i", number);
  if (!from) from = &msg_nullEntity;
  int shownet = MSG_Shownet();
  bool print = shownet >= 2 || shownet == -1;
  int startBit = msg->bit;
  msgReader_t r;
  MSG_BeginReader(&r, msg);

  if (MSG_ReaderBits(&r, 1) == 1) {
    MSG_SyncReader(&r);
    memset(to, 0, sizeof(*to));
    // The mark of a removed entity: callers get a zeroed record with this number instead of a
    // return value.
    to->number = ENTITYNUM_NONE;
    if (print) Com_Printf("%3i: #%-3i remove\n", msg->readCount, number);
    return;
  }
  if (MSG_ReaderBits(&r, 1) == 0) {
    MSG_SyncReader(&r);
    if (to != from) *to = *from;
    // from may be the zeroed state or carry another number, so the number given by the caller is
    // set after the copy.
    to->number = number;
    return;
  }

  int lc = MSG_ReaderBits(&r, 8);
  // The reader keeps its own cursor; it is synced here so that the check below sees a current
  // readCount.
  MSG_SyncReader(&r);
  // The first test catches a message that ended before lc, the second keeps the row index inside
  // the table.
  if (msg->readCount > msg->curSize || lc > ENTITY_STATE_FIELDS)
    Com_Error(ERR_DROP, "invalid entityState field count");
  if (print) Com_Printf("%3i: #%-3i ", msg->readCount, number);

  // Nothing of from is read after this copy, so from and to may be the same record.
  if (to != from) *to = *from;
  for (int i = 0; i < lc; i++) {
    // With lc = 8 and rows 2 and 7 changed, i goes from 0 to 2, the loop steps it to 3, and four
    // zeros bring it to 7.
    i += MSG_ReaderZeros(&r, lc - i);  // unchanged rows, then the 1 of a changed one
    // The writer's last described row is a changed one, so its streams never get here; this stops
    // a malformed or cut-off one before it uses row lc.
    if (i >= lc) break;
    const netField_t *f = &entityStateFields[i];
    uint32_t v;
    if (f->bits == 0) {
      if (MSG_ReaderBits(&r, 1) == 0) {
        v = 0;
        if (print) Com_Printf("%s:%i ", f->name, 0);
      } else {
        v = MSG_ReadFloatValue(&r, print, f->name);
      }
    } else if (MSG_ReaderBits(&r, 1) == 0) {
      v = 0;
      if (print) Com_Printf("%s:%i ", f->name, 0);
    } else {
      v = (uint32_t)MSG_ReaderBits(&r, f->bits);
      if (print) Com_Printf("%s:%i ", f->name, (int)v);
    }
    MSG_SetField(to, f->offset, v);
  }
  MSG_SyncReader(&r);
  // Again after the copy, because no row carries the number.
  to->number = number;
  if (print) Com_Printf(" (%i bits)\n", msg->bit - startBit);
}

// ---------------------------------------------------------------------------
// Player states

static const playerState_t msg_nullPlayer = {};

typedef struct {
  // Printed only when cl_shownet is 4.
  const char *label;
  int offset;  // of the 16-element array in playerState_t
  int bits;    // per element
} psArray_t;

// Wire order of the arrays after the rows. The width also picks the reading path: 16 reads signed
// shorts, 32 whole longs.
static const psArray_t psArrays[3] = {
    {"PS_STATS", (int)offsetof(playerState_t, stats), 16},
    {"PS_PERSISTANT", (int)offsetof(playerState_t, persistant), 16},
    {"PS_MISC", (int)offsetof(playerState_t, misc), 32},
};

#define PS_ARRAY_SIZE 16

// The change masks are uint64_t, so a 65th row would have no bit.
static_assert(ENTITY_STATE_FIELDS <= 64 && PLAYER_STATE_FIELDS <= 64, "one change bit per row");
static_assert(MAX_STATS == PS_ARRAY_SIZE && MAX_PERSISTANT == PS_ARRAY_SIZE && MAX_MISC == PS_ARRAY_SIZE,
              "one 16-bit mask per player-state array");

// Unlike an entity state, a player state is written even without changes, as an lc of 0 and one 0
// bit for the arrays. Its rows have no short form for zero: a float of 0 takes the changed flag,
// the form flag and 13 bits.
void MSG_WriteDeltaPlayerState(msg_t *msg, const playerState_t *from, const playerState_t *to) {
  if (!from) from = &msg_nullPlayer;
  int shownet = MSG_Shownet();
  bool print = shownet >= 2 || shownet == -2;
  int startBit = msg->bit;
  if (print) Com_Printf("W|%3i: playerstate ", msg->curSize);

  uint64_t changed = MSG_ChangedFields(playerStateFields, PLAYER_STATE_FIELDS, from, to);
  int lc = MSG_LastChanged(changed);
  // The arrays are compared before the writer starts because its bound needs the number of changed
  // elements.
  int masks[3];
  int elements = 0;
  for (int a = 0; a < 3; a++) {
    masks[a] = 0;
    for (int i = 0; i < PS_ARRAY_SIZE; i++) {
      int off = psArrays[a].offset + 4 * i;
      if (MSG_Field(from, off) != MSG_Field(to, off)) {
        masks[a] |= 1 << i;
        elements++;
      }
    }
  }

  msgWriter_t w;
  // Coded bytes: one for lc, four per row, two for each of the three masks and four per element.
  // The four extra raw bits are the flag for any array change and one flag per array.
  MSG_BeginWriter(&w, msg, MSG_WorstBits(8 * lc + 4, 1 + 4 * lc + 6 + 4 * elements));
  MSG_WriterBits(&w, lc, 8);
  int next = 0;
  for (uint64_t m = changed; m; m &= m - 1) {
    int i = __builtin_ctzll(m);
    MSG_WriterZeros(&w, i - next);
    next = i + 1;
    const netField_t *f = &playerStateFields[i];
    uint32_t b = MSG_Field(to, f->offset);
    MSG_WriterBits(&w, 1, 1);
    if (f->bits == 0)
      MSG_WriteFloatValue(&w, MSG_AsFloat(b));
    else
      MSG_WriterBits(&w, (int)b, f->bits);
  }

  if (!masks[0] && !masks[1] && !masks[2]) {
    MSG_WriterBits(&w, 0, 1);
  } else {
    MSG_WriterBits(&w, 1, 1);
    for (int a = 0; a < 3; a++) {
      if (!masks[a]) {
        MSG_WriterBits(&w, 0, 1);
        continue;
      }
      MSG_WriterBits(&w, 1, 1);
      // Bit i of the mask stands for element i, and the elements follow in rising order: a mask of
      // 0x0005 is followed by elements 0 and 2.
      MSG_WriterBits(&w, masks[a], PS_ARRAY_SIZE);
      for (int i = 0; i < PS_ARRAY_SIZE; i++) {
        if (masks[a] & (1 << i))
          MSG_WriterBits(&w, (int)MSG_Field(to, psArrays[a].offset + 4 * i), psArrays[a].bits);
      }
    }
  }
  MSG_EndWriter(&w);
  if (print) Com_Printf(" (%i bits)\n", msg->bit - startBit);
}

// Decodes the rows and then the arrays into a local copy of from, and stores it in to only at the
// end. Anything not sent keeps the value of from, so from must match the writer's base.
void MSG_ReadDeltaPlayerState(msg_t *msg, const playerState_t *from, playerState_t *to) {
  if (!from) from = &msg_nullPlayer;
  int shownet = MSG_Shownet();
  bool print = shownet >= 2 || shownet == -2;
  int startBit = msg->bit;
  msgReader_t r;
  MSG_BeginReader(&r, msg);

  // Work on a copy so that from and to may be the same record.
  playerState_t out = *from;
  if (print) Com_Printf("%3i: playerstate ", msg->readCount);

  int lc = MSG_ReaderBits(&r, 8);
  MSG_SyncReader(&r);
  // As for entities: a message that ends before lc, or an lc beyond the table, is dropped before
  // any row is used.
  if (msg->readCount > msg->curSize || lc > PLAYER_STATE_FIELDS)
    Com_Error(ERR_DROP, "invalid playerState field count");
  for (int i = 0; i < lc; i++) {
    i += MSG_ReaderZeros(&r, lc - i);
    if (i >= lc) break;
    const netField_t *f = &playerStateFields[i];
    uint32_t v;
    if (f->bits == 0) {
      v = MSG_ReadFloatValue(&r, print, f->name);
    } else {
      // Negative widths come back sign-extended, so a pm_time of -1 sent in 16 bits is stored as
      // -1 in the 32-bit field.
      v = (uint32_t)MSG_ReaderBits(&r, f->bits);
      if (print) Com_Printf("%s:%i ", f->name, (int)v);
    }
    MSG_SetField(&out, f->offset, v);
  }

  if (MSG_ReaderBits(&r, 1)) {
    for (int a = 0; a < 3; a++) {
      if (!MSG_ReaderBits(&r, 1)) continue;
      if (shownet == 4) Com_Printf("%s ", psArrays[a].label);
      // Past the end of the message the stats and persistant masks read as all
      // bits set and every element as -1.
      int mask = psArrays[a].bits == 16 ? MSG_ReaderShort(&r) & 0xFFFF : MSG_ReaderBits(&r, PS_ARRAY_SIZE);
      for (int i = 0; i < PS_ARRAY_SIZE; i++) {
        if (!(mask & (1 << i))) continue;
        // Elements of the 16-bit arrays come back signed: -1 survives, while 40000 would arrive as
        // -25536.
        int v = psArrays[a].bits == 16 ? MSG_ReaderShort(&r) : MSG_ReaderLong(&r);
        MSG_SetField(&out, psArrays[a].offset + 4 * i, (uint32_t)v);
      }
    }
  }
  MSG_SyncReader(&r);
  *to = out;
  if (print) Com_Printf(" (%i bits)\n", msg->bit - startBit);
}

// ---------------------------------------------------------------------------
// Field report

static void MSG_PrintFieldStats(const netField_t *fields, int count, bool player) {
  // Sorts row indices rather than rows, because the order of the table itself is the wire format
  // and must not move. Sized for the longer of the two tables.
  int order[ENTITY_STATE_FIELDS > PLAYER_STATE_FIELDS ? ENTITY_STATE_FIELDS : PLAYER_STATE_FIELDS];
  for (int i = 0; i < count; i++) {
    // Insertion sort, most changed first; equal counts keep table order.
    int j = i;
    // The strict comparison is what keeps ties in table order: counts of 3, 9, 9 give the order 1,
    // 2, 0.
    while (j > 0 && fields[order[j - 1]].changes < fields[i].changes) {
      order[j] = order[j - 1];
      j--;
    }
    order[j] = i;
  }
  if (player)
    Com_Printf("Playerstate fields in order of priority\nnetField_t playerStateFields[] = {\n");
  else
    Com_Printf("Entitystate fields in order of priority\nnetField_t entityStateFields[] = {\n");
  for (int i = 0; i < count; i++) {
    const netField_t *f = &fields[order[i]];
    if (player)
      Com_Printf("{ PSF(%s), %i },\n", f->name, f->bits);
    else
      Com_Printf("{ NETF (%s), %i },\n", f->name, f->bits);
  }
  Com_Printf("};\n");
}

// The counts rise only while deltas are written, so a process that has just read messages reports
// the plain table order.
void MSG_PrintEntityFieldStats(void) {
  MSG_PrintFieldStats(entityStateFields, ENTITY_STATE_FIELDS, false);
}

void MSG_PrintPlayerFieldStats(void) {
  MSG_PrintFieldStats(playerStateFields, PLAYER_STATE_FIELDS, true);
}
