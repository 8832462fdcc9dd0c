/*
 * Checks the common helpers for client bit lists, info strings, path filters, random bytes and the
 * clock, using tables of cases where the inputs vary and captured prints where the output matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "common/util.h"
#include "support/print_capture.h"

namespace {

TEST(ComUtil, ClientListContains) {
  // Number n is bit n % 8 of byte n / 8, so 0x02 in byte 1 is number 9; -1 asks whether any bit is
  // set.
  const byte list[2] = {0x00, 0x02};
  const byte zeros[2] = {0, 0};
  struct Case {
    const byte *bits;
    int len, n;
    bool set;
  } cases[] = {
      {list, 2, 9, true},   {list, 2, 8, false}, {list, 2, 16, false},
      {list, 2, -1, true},  {zeros, 2, -1, false}, {list, 1, 9, false},  // past the length
  };
  for (const Case &c : cases)
    EXPECT_EQ(Com_ClientListContains(c.bits, c.len, c.n) != 0, c.set) << c.n << "/" << c.len;
}

TEST(ComUtil, InfoPrintTable) {
  // Keys are padded to 20 columns; a longer one, here 24 characters, runs straight into its value.
  struct Case {
    const char *info, *printed;
  } cases[] = {
      {"\\name\\Bob", "name                Bob\n"},
      {"a\\1\\b\\", "a                   1\nb                   \n"},
      {"\\averyveryverylongkeyname\\v", "averyveryverylongkeyname""v\n"},
      {"\\name\\Bob\\lonely", "name                Bob\nlonely              MISSING VALUE\n"},
      {"", ""},
  };
  for (const Case &c : cases) {
    PrintCapture cap;
    Info_Print(c.info);
    EXPECT_EQ(cap.Text(), c.printed) << c.info;
  }
}

TEST(ComUtil, FilterPath) {
  EXPECT_TRUE(Com_FilterPath("maps\\*.bsp", "maps/x.bsp", false));
  EXPECT_TRUE(Com_FilterPath("c:*", "c/anything", false));
  EXPECT_FALSE(Com_FilterPath("maps/*.bsp", "MAPS/X.BSP", true));
  EXPECT_TRUE(Com_FilterPath("maps/*.bsp", "MAPS/X.BSP", false));
  // Both sides are cut to 63 characters before matching.
  std::string longPath = "d/" + std::string(70, 'x') + ".cfg";
  // The path has 76 characters, so the cut drops its .cfg ending, while the d/ prefix still
  // matches.
  EXPECT_FALSE(Com_FilterPath("*.cfg", longPath.c_str(), false));
  EXPECT_TRUE(Com_FilterPath("d/*", longPath.c_str(), false));
}

TEST(ComUtil, RandomBytesAndRealTime) {
  byte a[32] = {}, b[32] = {};
  PrintCapture cap;
  Com_RandomBytes(a, sizeof(a));
  Com_RandomBytes(b, sizeof(b));
  EXPECT_EQ(cap.Text(), "");  // the system source works here: no fallback warning
  EXPECT_NE(memcmp(a, b, sizeof(a)), 0);

  qtime_t t;
  // Starts the fields at -1, so a checked one left unwritten fails its lower bound below.
  memset(&t, -1, sizeof(t));
  int now = Com_RealTime(&t);
  // Unsigned arithmetic accepts a difference of -1, 0 or 1: adding 1 gives 0 to 2, while -2 wraps
  // to 4294967295.
  EXPECT_LE(static_cast<uint32_t>(now) - static_cast<uint32_t>(time(nullptr)) + 1u, 2u);
  EXPECT_GE(t.tm_mday, 1);
  EXPECT_LE(t.tm_mday, 31);
  EXPECT_GE(t.tm_mon, 0);
  EXPECT_LE(t.tm_mon, 11);
  EXPECT_GE(t.tm_year, 120);
  EXPECT_GE(t.tm_yday, 0);
  EXPECT_LE(t.tm_yday, 365);
  EXPECT_LE(Com_RealTime(nullptr) - now, 1);
}

}  // namespace
