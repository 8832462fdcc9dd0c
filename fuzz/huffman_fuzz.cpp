// Hostile connect datagrams: the adaptive decompressor must stay inside the
// message buffer whatever the length word and the code bits say, and whatever
// compresses must decompress to itself. The bit-mode readers get the same bytes,
// and a long data read must give what single byte reads give.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "common/huffman.h"
#include "common/msg.h"
#include "fuzz_support.h"

static char fuzz_printed[4096];

static int OneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  Com_BeginRedirect(fuzz_printed, sizeof(fuzz_printed), Fuzz_DiscardPrints);

  // The first byte places the coded part, as the connect request's 12-byte header does.
  int offset = data[0] % 16;
  const uint8_t *body = data + 1;
  int len = (int)size - 1;

  // Exactly as large as the message claims to be, so the sanitizer sees any overrun.
  std::vector<byte> buf((size_t)(offset + len + 1));
  memcpy(buf.data() + offset, body, (size_t)len);
  msg_t m;
  MSG_Init(&m, buf.data(), (int)buf.size());
  m.curSize = offset + len;
  Huffman_DecompressMessage(&m, offset);
  if (m.curSize < offset || m.curSize > m.maxsize) abort();

  // Compression is exact when it is accepted.
  std::vector<byte> room((size_t)(offset + 2 * len + 64));
  memcpy(room.data() + offset, body, (size_t)len);
  msg_t c;
  MSG_Init(&c, room.data(), (int)room.size());
  c.curSize = offset + len;
  if (Huffman_CompressMessage(&c, offset)) {
    Huffman_DecompressMessage(&c, offset);
    if (c.curSize != offset + len || memcmp(room.data() + offset, body, (size_t)len)) abort();
  }

  // The same bytes through the bit-mode and raw readers.
  // Nothing with a destructor may live between setjmp and an error's longjmp.
  std::vector<byte> raw(body, body + len);
  jmp_buf point;
  jmp_buf *previous = Com_SetErrorReturn(&point);
  Com_ResetErrorHistory();
  if (setjmp(point) == 0) {
    msg_t r;
    MSG_Init(&r, raw.data(), len);
    r.curSize = len;
    for (int i = 0; i < 64 && r.readCount <= r.curSize; i++) {
      switch (MSG_ReadBits(&r, 2)) {
        case 0:
          MSG_ReadString(&r);
          break;
        case 1:
          MSG_ReadStringLine(&r);
          break;
        case 2:
          MSG_ReadLong(&r);
          break;
        default:
          MSG_ReadBits(&r, -(MSG_ReadBits(&r, 5) + 1));
      }
    }
    MSG_SwitchToRawReading(&r);
    byte tail[16];
    MSG_ReadData(&r, tail, sizeof(tail));
    MSG_ReadBigString(&r);

    // A long bit-mode data read from the bit the first byte picks gives what
    // single byte reads give, cursor included.
    msg_t whole, single;
    MSG_Init(&whole, raw.data(), len);
    whole.curSize = len;
    whole.bit = data[0] & 7;
    single = whole;
    int want = len + data[0] % 64;
    byte *got = (byte *)malloc((size_t)want + 1);
    MSG_ReadData(&whole, got, want);
    for (int i = 0; i < want; i++) {
      if (got[i] != (byte)MSG_ReadByte(&single)) abort();
    }
    if (whole.bit != single.bit || whole.readCount != single.readCount) abort();
    free(got);
  }
  Com_SetErrorReturn(previous);
  Com_EndRedirect();
  return 0;
}

FUZZ_TARGET(OneInput)
