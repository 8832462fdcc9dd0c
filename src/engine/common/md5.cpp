/*
 * Hashes one block with nettle's MD5 and appends the digest to out as text, so out must already
 * hold a terminated string, if only an empty one.
 */
#include "common/md5.h"

#include <nettle/md5.h>

#include <cstdio>

void Com_MD5HexDigest(const void *data, int length, char *out, int size) {
  struct md5_ctx ctx;
  uint8_t digest[MD5_DIGEST_BYTES];
  md5_init(&ctx);
  if (data && length > 0) md5_update(&ctx, static_cast<size_t>(length), static_cast<const uint8_t *>(data));
  md5_digest(&ctx, sizeof(digest), digest);

  for (int i = 0; i < MD5_DIGEST_BYTES; i++) {
    char hex[3];
    snprintf(hex, sizeof(hex), "%02X", digest[i]);
    Zu_strcat(out, size, hex);
  }
}
