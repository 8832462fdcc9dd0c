// The fuzz targets' memory check, run on handlers that leak on purpose.
#include "../../fuzz/fuzz_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int Clean(const uint8_t *, size_t) {
  Z_Free(Z_Malloc(100));
  Hunk_FreeTempMemory(Hunk_AllocateTempMemory(100));
  return 0;
}

int LeaksZone(const uint8_t *, size_t) {
  Z_Malloc(64);
  return 0;
}

int LeaksSmallZone(const uint8_t *, size_t) {
  Z_CopyString("kept");
  return 0;
}

int LeaksLevelData(const uint8_t *, size_t) {
  Hunk_Alloc(256, HUNK_PREF_HIGH);
  return 0;
}

int LeaksTemporaryBlock(const uint8_t *, size_t) {
  Hunk_AllocateTempMemory(256);
  return 0;
}

// Made on first use and kept: not a leak.
int CreatesStateOnce(const uint8_t *, size_t) {
  static void *table;
  if (!table) table = Z_Malloc(4096);
  Cvar_Get("fuzz_support_once", "a value longer than any static string", 0);
  return 0;
}

// Mirrors the last input, as the text of the last error does: not a leak.
int KeepsTheLastInput(const uint8_t *data, size_t size) {
  static char *last;
  if (last) Z_Free(last);
  last = (char *)Z_Malloc((int)size + 1);
  memcpy(last, data, size);
  return 0;
}

class FuzzSupportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Fuzz_StartHunk("4"); }
  static void TearDownTestSuite() { Hunk_Clear(); }
};

TEST_F(FuzzSupportTest, LeaksAreReportedAndKeptStateIsNot) {
  struct Case {
    const char *what;
    fuzzInputHandler_t handler;
    const char *named;  // in the report; null when the input passes
  };
  const Case cases[] = {
      {"clean", Clean, nullptr},
      {"main zone", LeaksZone, "main zone: "},
      {"small zone", LeaksSmallZone, "small zone: "},
      {"level data", LeaksLevelData, " permanent: "},
      {"temporary block", LeaksTemporaryBlock, " temporary: "},
      {"state made once", CreatesStateOnce, nullptr},
  };
  for (const Case &c : cases) {
    char report[512];
    const uint8_t input[] = {1, 2, 3};
    bool passed = Fuzz_RunWithMemoryCheck(c.handler, input, sizeof(input), report, sizeof(report));
    EXPECT_EQ(passed, c.named == nullptr) << c.what << ": " << report;
    if (c.named) EXPECT_NE(std::string(report).find(c.named), std::string::npos) << c.what << ": " << report;
    Hunk_Clear();
  }

  // Inputs of different sizes change what the last one left, never what it took.
  const uint8_t a[] = {1}, b[40] = {};
  char report[512];
  EXPECT_TRUE(Fuzz_RunWithMemoryCheck(KeepsTheLastInput, a, sizeof(a), report, sizeof(report)));
  EXPECT_TRUE(Fuzz_RunWithMemoryCheck(KeepsTheLastInput, b, sizeof(b), report, sizeof(report))) << report;
}

}  // namespace
