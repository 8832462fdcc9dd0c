// Block checksum over nettle's MD4.
#include "common/md4.h"

#include <nettle/md4.h>

int32_t Com_MD4Checksum(const void *buffer, int length) {
  struct md4_ctx ctx;
  uint8_t digest[MD4_DIGEST_SIZE];

  md4_init(&ctx);
  // A null buffer is skipped like an empty block and gives the same checksum.
  if (buffer && length > 0) md4_update(&ctx, (size_t)length, (const uint8_t *)buffer);
  md4_digest(&ctx, sizeof(digest), digest);

  uint32_t sum = 0;
  // Words are assembled byte by byte, so the host's byte order does not affect the result.
  for (int i = 0; i < MD4_DIGEST_SIZE; i += 4)
    sum ^= (uint32_t)digest[i] | (uint32_t)digest[i + 1] << 8 | (uint32_t)digest[i + 2] << 16 |
           (uint32_t)digest[i + 3] << 24;
  return (int32_t)sum;
}
