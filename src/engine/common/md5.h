// MD5 fingerprints as upper-case hexadecimal text: the game module derives a player's
// identifier from the public key the client sent at connect.
#ifndef COMMON_MD5_H
#define COMMON_MD5_H

#include "zu_shared.h"

#define MD5_DIGEST_BYTES 16
#define MD5_HEX_CHARS (2 * MD5_DIGEST_BYTES)

// Appends the 32 hexadecimal digits of the MD5 digest of data to the text already in
// out, within size bytes (a short buffer receives the leading digits).
void Com_MD5HexDigest(const void *data, int length, char *out, int size);

#endif
