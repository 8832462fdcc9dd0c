// Adaptive Huffman model, its tree-walking coder and the whole-message coding of
// the connect datagram. The update rules decide every code word, so both ends of
// the protocol must apply them in exactly this order.
#include "common/huffman.h"

#include <cstring>

#include "common/msg.h"

// ---------------------------------------------------------------------------
// Pools

static huffNode_t *Huff_NewNode(huffman_t *h) {
  // 257 symbols need at most 513 nodes, so the pool cannot run dry.
  huffNode_t *n = &h->nodes[h->nodesUsed++];
  memset(n, 0, sizeof(*n));
  return n;
}

static huffSlot_t *Huff_NewSlot(huffman_t *h, huffNode_t *leader) {
  huffSlot_t *s;
  if (h->freeSlots) {
    s = h->freeSlots;
    h->freeSlots = s->nextFree;
  } else {
    s = &h->slots[h->slotsUsed++];
  }
  s->leader = leader;
  return s;
}

static void Huff_FreeSlot(huffman_t *h, huffSlot_t *s) {
  s->nextFree = h->freeSlots;
  h->freeSlots = s;
}

void Huffman_Init(huffman_t *model) {
  model->nodesUsed = 0;
  model->slotsUsed = 0;
  model->freeSlots = nullptr;
  memset(model->leaves, 0, sizeof(model->leaves));
  huffNode_t *e = Huff_NewNode(model);
  e->symbol = HUFF_ESCAPE;
  model->root = model->head = e;
  model->leaves[HUFF_ESCAPE] = e;
}

// ---------------------------------------------------------------------------
// Model updates

// Exchange in the tree. The order of the two re-links matters when a and b are
// siblings: with a on the left nothing changes, with a on the right they trade.
static void Huff_SwapTree(huffman_t *h, huffNode_t *a, huffNode_t *b) {
  huffNode_t *pa = a->parent, *pb = b->parent;
  if (pa) {
    if (pa->left == a)
      pa->left = b;
    else
      pa->right = b;
  } else {
    h->root = b;
  }
  if (pb) {
    if (pb->left == b)
      pb->left = a;
    else
      pb->right = a;
  } else {
    h->root = a;
  }
  a->parent = pb;
  b->parent = pa;
}

// Exchange in the weight list; also right for neighbours.
static void Huff_SwapList(huffNode_t *a, huffNode_t *b) {
  huffNode_t *t = a->next;
  a->next = b->next;
  b->next = t;
  t = a->prev;
  a->prev = b->prev;
  b->prev = t;
  if (a->next == a) a->next = b;
  if (b->next == b) b->next = a;
  if (a->next) a->next->prev = a;
  if (b->next) b->next->prev = b;
  if (a->prev) a->prev->next = a;
  if (b->prev) b->prev->next = b;
}

static void Huff_Increment(huffman_t *h, huffNode_t *n) {
  // The recursion climbs one level per call; the tree is at most 513 nodes deep.
  if (n->next && n->next->weight == n->weight) {
    huffNode_t *d = n->leader->leader;
    if (d != n->parent) Huff_SwapTree(h, d, n);
    Huff_SwapList(d, n);
  }
  // n now ends its block.
  if (n->prev && n->prev->weight == n->weight) {
    n->leader->leader = n->prev;
  } else {
    Huff_FreeSlot(h, n->leader);
  }
  n->weight++;
  if (n->next && n->next->weight == n->weight) {
    n->leader = n->next->leader;
  } else {
    n->leader = Huff_NewSlot(h, n);
  }
  if (n->parent) {
    Huff_Increment(h, n->parent);
    if (n->prev == n->parent) {
      Huff_SwapList(n, n->parent);
      if (n->leader->leader == n) n->leader->leader = n->parent;
    }
  }
}

void Huffman_AddSymbol(huffman_t *model, int symbol) {
  // The escape is never counted: it keeps weight 0 at the head of the list.
  if (symbol < 0 || symbol >= HUFF_SYMBOLS) return;
  huffNode_t *leaf = model->leaves[symbol];
  if (leaf) {
    Huff_Increment(model, leaf);
    return;
  }
  huffNode_t *e = model->head;
  huffNode_t *in = Huff_NewNode(model);
  huffNode_t *l = Huff_NewNode(model);
  in->symbol = HUFF_INTERNAL;
  in->weight = 1;
  l->symbol = symbol;
  l->weight = 1;

  // List: E, L, I, then E's old successor.
  in->next = e->next;
  if (e->next) {
    e->next->prev = in;
    if (e->next->weight == 1)
      in->leader = e->next->leader;
    else
      in->leader = Huff_NewSlot(model, in);
  } else {
    in->leader = Huff_NewSlot(model, in);
  }
  e->next = in;
  in->prev = e;
  l->next = in;
  in->prev = l;
  e->next = l;
  l->prev = e;
  l->leader = in->leader;

  // Tree: I takes E's place, with E on the left and L on the right.
  if (e->parent) {
    if (e->parent->left == e)
      e->parent->left = in;
    else
      e->parent->right = in;
  } else {
    model->root = in;
  }
  in->parent = e->parent;
  in->left = e;
  in->right = l;
  e->parent = in;
  l->parent = in;
  model->leaves[symbol] = l;

  if (in->parent) Huff_Increment(model, in->parent);
}

// ---------------------------------------------------------------------------
// Bit streams and the tree coder

bool Huffman_PutBit(byte *buffer, int size, int *bit, int value) {
  int p = *bit;
  if (p < 0 || (p >> 3) >= size) return false;
  if ((p & 7) == 0) buffer[p >> 3] = 0;
  buffer[p >> 3] |= (byte)((value & 1) << (p & 7));
  *bit = p + 1;
  return true;
}

int Huffman_GetBit(const byte *buffer, int size, int *bit) {
  int p = *bit;
  *bit = p + 1;
  if (p < 0 || (p >> 3) >= size) return 0;
  return (buffer[p >> 3] >> (p & 7)) & 1;
}

bool Huffman_TransmitSymbol(const huffman_t *model, int symbol, byte *buffer, int size, int *bit) {
  if (symbol < 0 || symbol > HUFF_ESCAPE) return false;
  const huffNode_t *n = model->leaves[symbol];
  bool escaped = !n;
  if (escaped) n = model->leaves[HUFF_ESCAPE];

  // The path is found leaf first and written root first.
  byte path[HUFF_MAX_NODES];
  int depth = 0;
  for (; n->parent; n = n->parent) path[depth++] = (n->parent->right == n);

  int total = depth + (escaped ? 8 : 0);
  int p = *bit;
  if (p < 0 || (int64_t)p + total > (int64_t)size * 8) return false;
  for (int i = depth - 1; i >= 0; i--) Huffman_PutBit(buffer, size, &p, path[i]);
  if (escaped) {
    for (int i = 7; i >= 0; i--) Huffman_PutBit(buffer, size, &p, (symbol >> i) & 1);
  }
  *bit = p;
  return true;
}

int Huffman_ReceiveSymbol(const huffman_t *model, const byte *buffer, int size, int *bit) {
  const huffNode_t *n = model->root;
  while (n && n->symbol == HUFF_INTERNAL) n = Huffman_GetBit(buffer, size, bit) ? n->right : n->left;
  return n ? n->symbol : 0;
}

// ---------------------------------------------------------------------------
// Whole-message coding. Main thread only: the work areas are shared.

static huffman_t huff_work;
static byte huff_out[HUFF_WORK_SIZE];

bool Huffman_CompressMessage(msg_t *msg, int offset) {
  int size = msg->curSize - offset;
  if (size <= 0) return true;
  if (offset < 0 || msg->curSize > msg->maxsize || size > 0xFFFF) return false;
  const byte *in = msg->data + offset;

  huffman_t *h = &huff_work;
  Huffman_Init(h);
  huff_out[0] = (byte)(size >> 8);
  huff_out[1] = (byte)(size & 0xFF);
  int bit = 16;
  for (int i = 0; i < size; i++) {
    if (!Huffman_TransmitSymbol(h, in[i], huff_out, HUFF_WORK_SIZE, &bit)) return false;
    Huffman_AddSymbol(h, in[i]);
  }
  // One byte beyond the last bit, as the decoder expects; bits never written are 0.
  int written = (bit + 7) >> 3;
  int length = (bit + 8) >> 3;
  if (length > HUFF_WORK_SIZE || length > msg->maxsize - offset) return false;
  memset(huff_out + written, 0, (size_t)(length - written));
  memcpy(msg->data + offset, huff_out, (size_t)length);
  msg->curSize = offset + length;
  return true;
}

void Huffman_DecompressMessage(msg_t *msg, int offset) {
  int size = msg->curSize - offset;
  if (size <= 0 || offset < 0 || offset >= msg->maxsize) return;
  if (size > msg->maxsize - offset) size = msg->maxsize - offset;
  const byte *in = msg->data + offset;

  int count = in[0] << 8 | (size > 1 ? in[1] : 0);
  if (count > msg->maxsize - offset) count = msg->maxsize - offset;

  huffman_t *h = &huff_work;
  Huffman_Init(h);
  int bit = 16;
  for (int j = 0; j < count; j++) {
    if ((bit >> 3) > size) {
      memset(huff_out + j, 0, (size_t)(count - j));
      break;
    }
    int ch = Huffman_ReceiveSymbol(h, in, size, &bit);
    if (ch == HUFF_ESCAPE) {
      ch = 0;
      for (int i = 0; i < 8; i++) ch = (ch << 1) | Huffman_GetBit(in, size, &bit);
    }
    huff_out[j] = (byte)ch;
    Huffman_AddSymbol(h, ch);
  }
  memcpy(msg->data + offset, huff_out, (size_t)count);
  msg->curSize = offset + count;
}

// ---------------------------------------------------------------------------
// Freezing the static code

static bool Huff_Freeze(const huffNode_t *n, huffCode_t *code, int depth, uint32_t word, int *internal,
                        int *out) {
  if (!n) {
    *out = -1;  // a missing child decodes as byte 0, like the tree walk
    return true;
  }
  if (n->symbol != HUFF_INTERNAL) {
    if (depth > HUFF_MAX_CODE_LENGTH) return false;
    int sym = n->symbol == HUFF_ESCAPE ? 0 : n->symbol;
    if (n->symbol != HUFF_ESCAPE) {
      code->code[sym] = word;
      code->length[sym] = (uint8_t)depth;
      if (depth > code->maxLength) code->maxLength = depth;
    }
    *out = -sym - 1;
    return true;
  }
  if (depth >= HUFF_MAX_CODE_LENGTH || *internal >= HUFF_MAX_NODES) return false;
  int self = (*internal)++;
  int child;
  if (!Huff_Freeze(n->left, code, depth + 1, word, internal, &child)) return false;
  code->tree[self][0] = (int16_t)child;
  if (!Huff_Freeze(n->right, code, depth + 1, word | (1u << depth), internal, &child)) return false;
  code->tree[self][1] = (int16_t)child;
  *out = self;
  return true;
}

bool Huffman_BuildCode(const huffman_t *model, huffCode_t *code) {
  memset(code, 0, sizeof(*code));
  for (int i = 0; i < HUFF_SYMBOLS; i++) {
    if (!model->leaves[i]) return false;
  }
  int internal = 0, root;
  if (!Huff_Freeze(model->root, code, 0, 0, &internal, &root) || root < 0) return false;

  // Every window of HUFF_DECODE_BITS bits either ends inside a word (the long
  // form) or starts with a whole one.
  for (uint32_t w = 0; w < (1u << HUFF_DECODE_BITS); w++) {
    int node = root, depth = 0;
    while (depth < HUFF_DECODE_BITS) {
      int child = code->tree[node][(w >> depth) & 1];
      depth++;
      if (child < 0) {
        node = child;
        break;
      }
      node = child;
    }
    if (node < 0)
      code->decode[w] = (uint32_t)(-node - 1) | (uint32_t)depth << 8;
    else
      code->decode[w] = HUFF_DECODE_LONG | (uint32_t)node;
  }

  // The same windows read on while whole words still fit.
  code->runsComplete = true;
  for (uint32_t w = 0; w < (1u << HUFF_RUN_BITS); w++) {
    uint32_t used = 0, count = 0, bytes = 0;
    while (count < HUFF_RUN_SYMBOLS) {
      int node = root, depth = 0, symbol = -1;
      while (used + depth < HUFF_RUN_BITS) {
        int child = code->tree[node][(w >> (used + depth)) & 1];
        depth++;
        if (child < 0) {
          symbol = -child - 1;
          break;
        }
        node = child;
      }
      if (symbol < 0) break;
      bytes |= (uint32_t)symbol << (8 * count);
      used += (uint32_t)depth;
      count++;
    }
    code->runLength[w] = (uint8_t)used;
    if (!used) code->runsComplete = false;
    code->runBytes[w] = bytes | count << 24;
  }
  return true;
}
