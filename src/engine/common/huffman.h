// Adaptive Huffman coding. One model type serves two purposes: the static code of
// bit-mode messages (a model fed a fixed frequency table once, then frozen into
// lookup tables), and the adaptive whole-message coder of the connect datagram,
// which starts from an empty model and learns as it goes.
//
// Bit k of a stream is bit (k mod 8), least significant first, of byte k / 8.
// Writing a bit at a byte boundary first clears that byte. Every bit cursor here is
// explicit and every buffer is bounded: bits past the end read as 0, and writes
// that would pass the end are refused.
#ifndef COMMON_HUFFMAN_H
#define COMMON_HUFFMAN_H

#include "zu_shared.h"

struct msg_t;

#define HUFF_SYMBOLS 256          // byte values
#define HUFF_ESCAPE 256           // symbol of a byte value the model has not seen yet
#define HUFF_INTERNAL 257         // symbol of an internal node
#define HUFF_MAX_NODES 768        // node and leader-slot pools; 257 symbols need 513
#define HUFF_WORK_SIZE 65536      // work area of whole-message coding
#define HUFF_MAX_CODE_LENGTH 32   // longest static code word the tables hold
#define HUFF_DECODE_BITS 12       // bits resolved by one static decode lookup

// ---------------------------------------------------------------------------
// The adaptive model

struct huffNode_t;

// Names the leader (last node in list order) of one block of equal weights; all
// members of the block share the slot, so rewriting it moves the leadership.
typedef union huffSlot_t {
  struct huffNode_t *leader;
  union huffSlot_t *nextFree;
} huffSlot_t;

typedef struct huffNode_t {
  struct huffNode_t *left, *right, *parent;  // tree links
  struct huffNode_t *next, *prev;            // weight list, non-decreasing weights
  huffSlot_t *leader;                        // the node's block
  int32_t weight;
  int32_t symbol;  // 0..255, HUFF_ESCAPE or HUFF_INTERNAL
} huffNode_t;

typedef struct huffman_t {
  int nodesUsed;
  int slotsUsed;
  huffSlot_t *freeSlots;
  huffNode_t *root;
  huffNode_t *head;  // the escape node: always first in the list, weight 0
  huffNode_t *leaves[HUFF_SYMBOLS + 1];  // null while a symbol has not been seen
  huffNode_t nodes[HUFF_MAX_NODES];
  huffSlot_t slots[HUFF_MAX_NODES];
} huffman_t;

// A fresh model: the escape node alone, root and list head at once.
void Huffman_Init(huffman_t *model);

// Counts one more occurrence of a byte value (or the escape), growing the tree for
// a new one.
void Huffman_AddSymbol(huffman_t *model, int symbol);

// Writes the symbol's code word at *bit; a symbol not seen yet is the escape's code
// word followed by its 8 bits, most significant first. False (and *bit unchanged)
// when the word would pass size bytes.
bool Huffman_TransmitSymbol(const huffman_t *model, int symbol, byte *buffer, int size, int *bit);

// Walks the tree from the root reading bits at *bit (bits past size bytes read as
// 0). Gives the leaf's symbol, HUFF_ESCAPE included; a missing child gives 0.
int Huffman_ReceiveSymbol(const huffman_t *model, const byte *buffer, int size, int *bit);

// Single bits of the same streams.
bool Huffman_PutBit(byte *buffer, int size, int *bit, int value);
int Huffman_GetBit(const byte *buffer, int size, int *bit);

// ---------------------------------------------------------------------------
// Whole-message adaptive coding: the message tail from offset on is replaced by a
// big-endian 16-bit length and the adaptive code of its bytes.

// False, leaving the message unchanged, when the tail is longer than 65535 bytes or
// its coding would not fit the work area or the message buffer.
bool Huffman_CompressMessage(struct msg_t *msg, int offset);

// Decodes at most the announced length, limited to the room in the buffer; input
// that ends early yields zero bytes for the rest.
void Huffman_DecompressMessage(struct msg_t *msg, int offset);

// ---------------------------------------------------------------------------
// The static code, frozen from a model that has seen every byte value.

// Decode table entries: a code word of at most HUFF_DECODE_BITS bits gives its
// symbol and length; a longer one gives the subtree reached after those bits.
#define HUFF_DECODE_LONG 0x80000000u

// Run tables: for every window of HUFF_RUN_BITS bits, the code words lying
// wholly inside it, up to HUFF_RUN_SYMBOLS of them. runLength holds their summed
// length (0: the window's first word is longer than the window), runBytes their
// bytes, the first in bits 0-7, and their count in bits 24-31.
#define HUFF_RUN_BITS 12
#define HUFF_RUN_SYMBOLS 3
#define HUFF_RUN_COUNT(bytes) ((bytes) >> 24)

typedef struct huffCode_t {
  uint32_t code[HUFF_SYMBOLS];    // code word in stream order: the root's step in bit 0
  uint8_t length[HUFF_SYMBOLS];   // bits of the code word
  // symbol | length << 8, or HUFF_DECODE_LONG | subtree index
  uint32_t decode[1 << HUFF_DECODE_BITS];
  uint8_t runLength[1 << HUFF_RUN_BITS];
  uint32_t runBytes[1 << HUFF_RUN_BITS];
  bool runsComplete;  // every window starts with a whole word (no runLength is 0)
  // Internal nodes, root first: a child >= 0 is another internal node, a child < 0
  // is the leaf of byte -(child + 1). The escape leaf decodes as byte 0.
  int16_t tree[HUFF_MAX_NODES][2];
  int maxLength;
} huffCode_t;

// False when a byte value has no leaf or a code word is longer than
// HUFF_MAX_CODE_LENGTH.
bool Huffman_BuildCode(const huffman_t *model, huffCode_t *code);

// Decodes one static code word from the low bits of window, which holds the next
// bits of the stream (bit 0 first) and at least maxLength of them. Gives the byte
// and stores the word's length.
static inline int Huffman_DecodeWindow(const huffCode_t *code, uint64_t window, int *length) {
  uint32_t e = code->decode[window & ((1u << HUFF_DECODE_BITS) - 1)];
  if (!(e & HUFF_DECODE_LONG)) {
    *length = (int)(e >> 8);
    return (int)(e & 0xFF);
  }
  int node = (int)(e & 0xFFFF);
  int n = HUFF_DECODE_BITS;
  for (;;) {
    int child = code->tree[node][(window >> n) & 1];
    n++;
    if (child < 0) {
      *length = n;
      return -child - 1;
    }
    node = child;
  }
}

#endif
