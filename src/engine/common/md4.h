// Block checksum: one 32-bit fingerprint of a byte block, derived from its MD4
// digest. Pak checksums, pure checksums and map checksums all use it, and peers
// compute the same values, so the rule is fixed bit for bit.
#ifndef COMMON_MD4_H
#define COMMON_MD4_H

#include "zu_shared.h"

// The XOR of the digest's four little-endian 32-bit words. A negative length
// counts as an empty block.
int32_t Com_MD4Checksum(const void *buffer, int length);

#endif
