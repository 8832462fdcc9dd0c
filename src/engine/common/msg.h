// Network messages: a cursor over a caller's byte buffer, written and read either
// as plain little-endian bytes (raw mode) or as a bit stream whose whole bytes are
// coded with the static Huffman code (bit mode), plus the delta coding of usercmds,
// entity states and player states on top of the bit stream.
#ifndef COMMON_MSG_H
#define COMMON_MSG_H

#include "zu_shared.h"

struct cvar_t;
struct huffman_t;
struct huffCode_t;

// ---------------------------------------------------------------------------
// Message buffers

// Writes never use the last MSG_GUARD_BYTES of a buffer, so bit mode (one byte
// ahead in curSize) and a whole 32-bit value always fit once the check passes.
#define MSG_GUARD_BYTES 32

typedef struct msg_t {
  bool allowOverflow;  // the caller accepts overflow; the primitives never read it
  bool overflowed;     // a write found less than MSG_GUARD_BYTES of room
  bool raw;            // raw mode, else bit mode
  byte *data;          // the caller's buffer, never owned
  int maxsize;         // bytes in data
  int curSize;         // bytes written; in bit mode (bit / 8) + 1 after a write
  int64_t bitCount;    // widths of all write requests, refused ones included
  int readCount;       // bytes consumed; in bit mode (bit / 8) + 1 after a read
  int bit;             // bit cursor of bit mode
} msg_t;

// Builds the static code once per process; MSG_Init and MSG_InitRaw call it.
void MSG_InitHuffman(void);
// The static code's model and its frozen tables, for checking one against the other.
const struct huffman_t *MSG_HuffmanModel(void);
const struct huffCode_t *MSG_HuffmanCode(void);

void MSG_Init(msg_t *msg, byte *data, int length);     // bit mode
void MSG_InitRaw(msg_t *msg, byte *data, int length);  // raw mode
void MSG_Clear(msg_t *msg);             // empty again for writing; bitCount stays
void MSG_SwitchToHuffman(msg_t *msg);   // bit mode from the current bit
void MSG_BeginReading(msg_t *msg);      // read from the start in bit mode
void MSG_BeginReadingRaw(msg_t *msg);   // read from the start in raw mode
// Rounds bit up to a whole byte and enters raw mode, before appending or reading
// raw bytes after bit-coded content.
void MSG_SwitchToRawReading(msg_t *msg);
// dst becomes src pointed at buffer, with src's curSize bytes copied into it. A
// buffer shorter than that is a drop error.
void MSG_Copy(msg_t *dst, byte *buffer, int length, const msg_t *src);

// Writing. Widths are 1..32 unsigned or -1..-31 signed (raw mode: 8, 16, 32 only).
void MSG_WriteBits(msg_t *msg, int value, int bits);
void MSG_WriteByte(msg_t *msg, int value);
void MSG_WriteShort(msg_t *msg, int value);
void MSG_WriteLong(msg_t *msg, int value);
void MSG_WriteData(msg_t *msg, const void *data, int length);
// The text and its NUL; text of MAX_STRING_CHARS (BIG_INFO_STRING) bytes or more
// is sent empty with a printed warning.
void MSG_WriteString(msg_t *msg, const char *text);
void MSG_WriteBigString(msg_t *msg, const char *text);

// Reading never fails on a short message: past curSize the typed reads give -1
// (MSG_ReadData 0xFF bytes) and bit-mode bits past maxsize read as 0; callers
// compare readCount with curSize.
int MSG_ReadBits(msg_t *msg, int bits);
int MSG_ReadByte(msg_t *msg);   // 0..255
int MSG_ReadShort(msg_t *msg);  // -32768..32767
int MSG_ReadLong(msg_t *msg);
int MSG_PeekByte(msg_t *msg);   // the next byte, left in the stream
void MSG_ReadData(msg_t *msg, void *data, int length);
// Strings come back in one static buffer per function, valid until its next call.
// A text longer than the buffer leaves its tail in the stream.
char *MSG_ReadString(msg_t *msg);      // up to MAX_STRING_CHARS - 1 bytes
char *MSG_ReadBigString(msg_t *msg);   // up to BIG_INFO_STRING - 1 bytes
char *MSG_ReadStringLine(msg_t *msg);  // also ends at a newline

// ---------------------------------------------------------------------------
// Delta coding

#define ENTITY_STATE_FIELDS 61
#define PLAYER_STATE_FIELDS 54
#define FLOAT_INT_BITS 13     // integral floats in -4096..4095 go in 13 bits
#define FLOAT_INT_BIAS 4096

// One row of a field table; rows are in wire order.
typedef struct {
  const char *name;
  int32_t offset;   // of the 32-bit field in the record
  int32_t bits;     // 0 float, n > 0 unsigned in n bits, n < 0 signed in -n bits
  int64_t changes;  // how often a writer found the field changed
} netField_t;

extern netField_t entityStateFields[ENTITY_STATE_FIELDS];
extern netField_t playerStateFields[PLAYER_STATE_FIELDS];

// Usercmds, keyed: key XOR to->serverTime masks every changed field.
void MSG_WriteDeltaUsercmd(msg_t *msg, int key, const usercmd_t *from, const usercmd_t *to);
void MSG_ReadDeltaUsercmd(msg_t *msg, int key, const usercmd_t *from, usercmd_t *to);

// A null to writes the removal of from (nothing when from is null too); a null from
// stands for a zeroed state. Without changes nothing is written unless force is set.
// A number outside 0..MAX_GENTITIES-1 is a fatal error (a server fault).
void MSG_WriteDeltaEntity(msg_t *msg, const entityState_t *from, const entityState_t *to, bool force);
// Reads the delta of entity number (read by the caller) against from (null: zeros).
// A bad number or field count is a drop error.
void MSG_ReadDeltaEntity(msg_t *msg, const entityState_t *from, entityState_t *to, int number);

// A null from stands for a zeroed player state.
void MSG_WriteDeltaPlayerState(msg_t *msg, const playerState_t *from, const playerState_t *to);
void MSG_ReadDeltaPlayerState(msg_t *msg, const playerState_t *from, playerState_t *to);

// The field tables sorted by change count, in the form of their source rows.
void MSG_PrintEntityFieldStats(void);
void MSG_PrintPlayerFieldStats(void);

// The client's cl_shownet switches the delta coders' debugging prints; without it
// (a dedicated server) nothing is printed. The client hands it over after creating
// it and clears it before the cvar goes away.
void MSG_SetShownet(const struct cvar_t *var);

#endif
