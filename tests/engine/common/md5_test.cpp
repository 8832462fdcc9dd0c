/*
 * Checks the uppercase MD5 hex text that Com_MD5HexDigest appends to a string, against known
 * digests and within a short buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/md5.h"

namespace {

TEST(ComMD5, KnownVectorsAppendToText) {
  struct Case {
    std::string data;
    const char *hex;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case &c : cases) {
    // Must start as a string, since the digits go after the text already there.
    char out[64] = "";
    Com_MD5HexDigest(c.data.data(), static_cast<int>(c.data.size()), out, sizeof(out));
    EXPECT_STREQ(out, c.hex) << c.data;
  }

  char prefixed[64] = "id:";
  Com_MD5HexDigest("", 0, prefixed, sizeof(prefixed));
  EXPECT_STREQ(prefixed, "id:D41D8CD98F00B204E9800998ECF8427E");
}

TEST(ComMD5, ShortBufferGetsLeadingDigits) {
  char out[24];
  memset(out, '#', sizeof(out));
  out[0] = '\0';
  Com_MD5HexDigest("", 0, out, 17);
  // Size 17 leaves room for 16 digits and the terminator, so out[17] stays untouched.
  EXPECT_STREQ(out, "D41D8CD98F00B204");
  EXPECT_EQ(out[17], '#');
}

}  // namespace
