/*
 * Tests how G_ParseAddressMask reads an address with an optional prefix length and how
 * G_CompareAddressMask then matches one parsed address against another. A generated case file
 * gives the broad check against an independent implementation, while the tables after it pin forms
 * where the parser has rules of its own. In the comparisons the range goes first, since its mask
 * decides how many bits count, and the single address second.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "support/game_setup.h"

namespace {

std::string Hex(const byte *bytes, int count) {
  std::string out;
  // Two hex digits and the terminating zero.
  char pair[3];
  for (int i = 0; i < count; i++) {
    snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

// Cases written at build time by address_cases.py from Python's ipaddress module.
TEST(AddressMask, AgreesWithPythonsIpaddressModule) {
  std::ifstream file(CDM_ADDRESS_CASES);
  // A missing file stops the test here with its path, rather than as a count of 0 at the end.
  ASSERT_TRUE(file) << CDM_ADDRESS_CASES;
  int parses = 0, containments = 0, inside = 0;
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string kind, text;
    fields >> kind >> text;
    addrMask_t mask;
    bool parsed = G_ParseAddressMask(text.c_str(), &mask);
    ASSERT_TRUE(parsed) << line;
    // A P line holds the text, the family, 16 address bytes in hex and the prefix length; another
    // kind holds two texts and 1 or 0 for whether the first contains the second.
    if (kind == "P") {
      int family, bits;
      std::string bytes;
      fields >> family >> bytes >> bits;
      EXPECT_EQ(mask.family, family) << line;
      // Sixteen bytes are compared for IPv4 too, so what the parser leaves after the fourth byte
      // counts.
      EXPECT_EQ(Hex(mask.addr, 16), bytes) << line;
      EXPECT_EQ(mask.mask, bits) << line;
      EXPECT_EQ(mask.text, text) << line;
      parses++;
    } else {
      std::string other;
      int expected;
      fields >> other >> expected;
      addrMask_t address;
      ASSERT_TRUE(G_ParseAddressMask(other.c_str(), &address)) << line;
      EXPECT_EQ(G_CompareAddressMask(&mask, &address), expected == 1) << line;
      containments++;
      inside += expected;
    }
  }
  // The generator exercised both answers and both families.
  EXPECT_GT(parses, 1000);
  // Between a fifth and four fifths must be inside; a lopsided case file would hardly test one of
  // the answers.
  EXPECT_GT(inside, containments / 5);
  EXPECT_LT(inside, containments * 4 / 5);
}

TEST(AddressMask, FormsOfItsOwn) {
  struct Case {
    const char *text;
    bool parses;
    const char *bytes;  // the leading address bytes in hex
    int mask;
  } cases[] = {
      {"10.1", true, "0a010000", 32},  // missing parts are 0
      {"10", false, "", 0},            // no dot, no colon: a host name
      {"localhost", false, "", 0},
      {"10.", true, "0a000000", 32},
      {"10.0.0.1/40", true, "0a000001", 32},  // a prefix beyond the family's length
      {"10.0.0.1/0", true, "0a000001", 32},
      {"10.0.0.1/-8", true, "0a000001", 32},
      {"10.0.0.1/+8", true, "0a000001", 8},
      {"10.0.0.1/24junk", true, "0a000001", 24},  // text after the digits is ignored
      {"10.0.0.1/", true, "0a000001", 32},
      {"10.0.0.1/99999999999999999999", true, "0a000001", 32},
      {"10.0.0.1 ", false, "", 0},
      {"10..1", false, "", 0},
      {"1.2.3.4.5", false, "", 0},
      {"256.1.1.1", false, "", 0},
      {"99999999999.1", false, "", 0},
      {".1.2.3", false, "", 0},
      {"::1", true, "00000000000000000000000000000001", 128},
      {"::", true, "00000000000000000000000000000000", 128},
      {"1::2::3", false, "", 0},  // a second "::" ends the address
      {"1:2:3:4:5:6:7:8:9", false, "", 0},
      {"1:2:3:4:5:6:7:8::", false, "", 0},
      {"::1:2:3:4:5:6:7:8", false, "", 0},
      {"1:2:3:4:5:6:7", false, "", 0},
      {":1::2", false, "", 0},
      {"1:::2", false, "", 0},
      {":::", false, "", 0},
      {"1:2:3:4:5:6:7:8:", false, "", 0},
      {"10000::1", false, "", 0},
      {"00000000001::", true, "00010000000000000000000000000000", 128},  // a group's value counts, not its digits
      {"fe80::1/64", true, "fe800000000000000000000000000001", 64},
      {"fe80::/200", true, "fe800000000000000000000000000000", 128},
      {"::ffff:1.2.3.4", false, "", 0},
      {"1.2.3.4:27960", false, "", 0},  // a colon makes it IPv6
  };
  for (const Case &c : cases) {
    addrMask_t mask;
    ASSERT_EQ(G_ParseAddressMask(c.text, &mask), c.parses) << c.text;
    if (!c.parses) continue;
    // Only as many bytes as the case spells out are compared: "0a010000" is 8 digits, so 4 bytes.
    EXPECT_EQ(Hex(mask.addr, (int)strlen(c.bytes) / 2), c.bytes) << c.text;
    EXPECT_EQ(mask.mask, c.mask) << c.text;
  }
}

TEST(AddressMask, TheTextIsKeptCutEvenWhenTheAddressFails) {
  addrMask_t mask;
  // 77 characters in all, of which the text field keeps the first 43. The prefix, a 1 with 60
  // zeros, is far out of range and counts as the full 128 bits.
  std::string long6 = "1:2:3:4:5:6:7:8/1" + std::string(60, '0');
  EXPECT_TRUE(G_ParseAddressMask(long6.c_str(), &mask));
  EXPECT_EQ(std::string(mask.text), long6.substr(0, 43));
  EXPECT_EQ(mask.mask, 128);
  EXPECT_FALSE(G_ParseAddressMask("1::2::3", &mask));
  EXPECT_STREQ(mask.text, "1::2::3");
}

TEST(AddressMask, PrefixesCompareBitsWithinTheirFamily) {
  // Prefixes that end inside a byte are the telling rows. With /23, the third bytes 1 and 0 share
  // their top 7 bits and 2 doesn't; with /10, fe80 and febf share the leading 1111111010, while
  // fec0 has 1111111011.
  struct Case {
    const char *mask, *address;
    bool inside;
  } cases[] = {
      {"192.168.1.0/24", "192.168.1.77", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"192.168.1.0/23", "192.168.0.200", true},
      {"192.168.1.0/23", "192.168.2.1", false},
      {"fe80::1/64", "fe80:0:0:0:abcd::9", true},
      {"fe80::1/64", "fe80:0:0:1::1", false},
      {"fe80::1/10", "febf::", true},
      {"fe80::1/10", "fec0::", false},
      {"10.0.0.1", "10.0.0.1", true},
      {"10.0.0.1", "10.0.0.2", false},
      {"::a00:1/96", "10.0.0.1", false},  // the families differ
      {"10.0.0.0/8", "::a00:1", false},
  };
  for (const Case &c : cases) {
    addrMask_t a, b;
    ASSERT_TRUE(G_ParseAddressMask(c.mask, &a) && G_ParseAddressMask(c.address, &b)) << c.mask;
    EXPECT_EQ(G_CompareAddressMask(&a, &b), c.inside) << c.mask << " " << c.address;
  }
  // A mask out of range compares the whole address.
  addrMask_t a, b;
  G_ParseAddressMask("10.0.0.1", &a);
  G_ParseAddressMask("10.0.0.2", &b);
  a.mask = 0;
  EXPECT_FALSE(G_CompareAddressMask(&a, &b));
  a.mask = 33;
  EXPECT_FALSE(G_CompareAddressMask(&a, &b));
  // The last bytes 1 and 2 are 00000001 and 00000010, which differ in the final two bits only, so
  // 30 bits agree.
  a.mask = 30;
  EXPECT_TRUE(G_CompareAddressMask(&a, &b));
}

}  // namespace
