#include <gtest/gtest.h>

#include <vector>

#include "common/md4.h"

namespace {

// Bytes (i * 7 + 1) mod 256: lengths around the final block's change of shape.
std::vector<unsigned char> Pattern(int n) {
  std::vector<unsigned char> bytes(n);
  for (int i = 0; i < n; i++) bytes[i] = (unsigned char)(i * 7 + 1);
  return bytes;
}

TEST(Md4ChecksumTest, MatchesReferenceFolds) {
  // Expected values: the XOR of the four little-endian words of RFC 1320 digests,
  // computed with an independent implementation.
  EXPECT_EQ(Com_MD4Checksum("", 0), -956940105);
  EXPECT_EQ(Com_MD4Checksum(nullptr, 0), -956940105);
  EXPECT_EQ(Com_MD4Checksum("x", -5), -956940105);
  const struct {
    int length;
    int32_t expected;
  } cases[] = {{55, 470979645}, {56, 149992651}, {64, -948857789}};
  for (const auto &c : cases) {
    std::vector<unsigned char> bytes = Pattern(c.length);
    EXPECT_EQ(Com_MD4Checksum(bytes.data(), c.length), c.expected) << c.length << " bytes";
  }
}

}  // namespace
