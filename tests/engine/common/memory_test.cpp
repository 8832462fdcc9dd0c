/*
 * Tests the tagged zones, the two-ended hunk and the crypto library's use of a zone tag. Zone
 * tests compare usage before and after, because blocks from elsewhere may already be live, and
 * check the block chain with Z_CheckHeap. Hunk tests share one hunk that the fixture sets up once
 * and clears before each test. Errors are caught with CatchError, whose result holds the code and
 * the text, and printed text is collected by PrintCapture. Expected sizes come largely from the
 * rounding macros; the meminfo report is the exception, with literal figures.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gmp.h>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

// ---------------------------------------------------------------------------
// Zones

TEST(ZoneTest, SmallRequestTakesOneAlignedZeroedBlock) {
  int before = Z_ZoneUsed(TAG_GENERAL);
  byte *p = (byte *)Z_Malloc(1);
  // Even a one-byte request is charged as a whole block, with header, trailer and rounding.
  EXPECT_EQ(Z_ZoneUsed(TAG_GENERAL) - before, ZONE_BLOCK_SIZE(1));
  EXPECT_EQ((uintptr_t)p % ZONE_ALIGN, 0u);
  EXPECT_EQ(p[0], 0);
  Z_Free(p);
  EXPECT_EQ(Z_ZoneUsed(TAG_GENERAL), before);
}

TEST(ZoneTest, FreedNeighboursMergeSoTheSpaceIsReused) {
  byte *a = (byte *)Z_Malloc(200);
  byte *b = (byte *)Z_Malloc(200);
  byte *c = (byte *)Z_Malloc(200);  // keeps a and b from merging with the rest
  // The rest of the test needs b's block to start exactly where a's ends, so stop here if it does
  // not.
  ASSERT_EQ(b, a + ZONE_BLOCK_SIZE(200));
  Z_Free(b);
  Z_Free(a);
  Z_CheckHeap();
  // One free block now spans both: a request of their joint size fits there.
  byte *ab = (byte *)Z_Malloc(2 * ZONE_BLOCK_SIZE(200) - ZONE_HEADER_SIZE - ZONE_TRAILER_SIZE);
  // The request plus its own header and trailer comes to exactly two blocks of
  // ZONE_BLOCK_SIZE(200). With c still live it fits at a only if the two free blocks became one.
  EXPECT_EQ(ab, a);
  Z_Free(ab);
  Z_Free(c);
  Z_CheckHeap();
}

TEST(ZoneTest, RandomAllocateAndFreeKeepsTheChainSound) {
  std::mt19937 rng(1234);
  int before = Z_ZoneUsed(TAG_GENERAL);
  int smallBefore = Z_ZoneUsed(TAG_SMALL);
  std::vector<void *> live;
  for (int i = 0; i < 3000; i++) {
    // Two steps in three allocate and one frees, so about 1000 blocks are live after the 3000
    // steps. The fixed seed makes a failing run repeatable.
    if (live.empty() || rng() % 3 != 0) {
      int size = (int)(rng() % 700);
      live.push_back(rng() % 4 ? Z_Malloc(size) : Z_SmallMalloc(size));
      // Fills the block right up to the requested size, which may be 0. A block handed out too
      // small would have its end marker or its neighbour overwritten, and the later frees and heap
      // checks would notice.
      memset(live.back(), 0x5c, size);
    } else {
      size_t k = rng() % live.size();
      Z_Free(live[k]);
      // Moves the last pointer into slot k, which removes the freed one without shifting the rest;
      // the order of live does not matter.
      live[k] = live.back();
      live.pop_back();
    }
  }
  Z_CheckHeap();
  for (void *p : live) {
    Z_Free(p);
  }
  Z_CheckHeap();
  EXPECT_EQ(Z_ZoneUsed(TAG_GENERAL), before);
  EXPECT_EQ(Z_ZoneUsed(TAG_SMALL), smallBefore);
}

TEST(ZoneTest, OneDigitAndEmptyStringsAreStatic) {
  int before = Z_ZoneUsed(TAG_SMALL);
  char *seven = Z_CopyString("7");
  char *empty = Z_CopyString("");
  EXPECT_STREQ(seven, "7");
  EXPECT_STREQ(empty, "");
  // The same address both times shows that the string is shared, so callers must not write to it.
  EXPECT_EQ(seven, Z_CopyString("7"));
  EXPECT_EQ(Z_ZoneUsed(TAG_SMALL), before);
  Z_Free(seven);  // does nothing, however often
  Z_Free(seven);
  Z_Free(empty);
  EXPECT_STREQ(seven, "7");

  char *copy = Z_CopyString("77");
  EXPECT_STREQ(copy, "77");
  // Two digits no longer qualify for the static strings: "77" takes a real block for 3 bytes, the
  // terminator included.
  EXPECT_EQ(Z_ZoneUsed(TAG_SMALL) - before, ZONE_BLOCK_SIZE(3));
  Z_Free(copy);
  EXPECT_EQ(Z_ZoneUsed(TAG_SMALL), before);
}

TEST(ZoneTest, FreeTagsReleasesOnlyThatTag) {
  int general = Z_ZoneUsed(TAG_GENERAL);
  void *keep = Z_Malloc(64);
  for (int i = 0; i < 10; i++) {
    // The pointers are dropped on purpose: Z_FreeTags has to find these ten blocks, of 100 to 550
    // bytes, by their tag alone.
    Z_TagMalloc(100 + i * 50, TAG_CRYPTO);
  }
  int blocks = 0;
  EXPECT_GT(Z_TagBytes(TAG_CRYPTO, &blocks), 0);
  EXPECT_EQ(blocks, 10);
  Z_FreeTags(TAG_CRYPTO);
  EXPECT_EQ(Z_TagBytes(TAG_CRYPTO, &blocks), 0);
  EXPECT_EQ(blocks, 0);
  Z_CheckHeap();
  // This free would raise an error if Z_FreeTags had released the block as well.
  Z_Free(keep);
  EXPECT_EQ(Z_ZoneUsed(TAG_GENERAL), general);
}

// Every misuse the markers catch, with its exact text.
TEST(ZoneTest, MisuseIsCaughtWithItsOwnError) {
  // Static, so that the lambdas below can use it without a capture.
  static void *p;

  CaughtError twice = CatchError([] {
    p = Z_Malloc(40);
    Z_Free(p);
    Z_Free(p);
  });
  EXPECT_EQ(twice.code, ERR_FATAL);
  EXPECT_EQ(twice.text, "Z_Free: freed a freed pointer");

  // One byte past the data, for sizes on and off the block rounding.
  for (int size : {1, 12, 16, 27, 100}) {
    SCOPED_TRACE(size);
    static int n;
    n = size;
    CaughtError past = CatchError([] {
      p = Z_Malloc(n);
      ((byte *)p)[n] = 1;
      // The stray byte lies right after the n requested bytes, not after the rounded block. The
      // end marker must therefore follow the data directly, even for an odd size such as 27.
      Z_Free(p);
    });
    EXPECT_EQ(past.code, ERR_FATAL);
    EXPECT_EQ(past.text, "Z_Free: memory block wrote past end");
  }

  alignas(16) static byte foreign[128];
  // Pointing 64 bytes into a zeroed array leaves room in front for the header that Z_Free looks
  // at, and that header holds no ZONEID.
  CaughtError stranger = CatchError([] { Z_Free(foreign + 64); });
  EXPECT_EQ(stranger.code, ERR_FATAL);
  EXPECT_EQ(stranger.text, "Z_Free: freed a pointer without ZONEID");

  PrintCapture quiet;
  CaughtError null = CatchError([] { Z_Free(nullptr); });
  // Null is the one misuse in this test that raises ERR_DROP; the others are ERR_FATAL.
  EXPECT_EQ(null.code, ERR_DROP);
  EXPECT_EQ(null.text, "Z_Free: NULL pointer");

  CaughtError tag0 = CatchError([] { Z_TagMalloc(10, TAG_FREE); });
  EXPECT_EQ(tag0.code, ERR_FATAL);
  EXPECT_EQ(tag0.text, "Z_TagMalloc: tried to use a 0 tag");
  Z_CheckHeap();
}

TEST(ZoneTest, RequestsThatCannotFitAreFatalAndNeverWrap) {
  const struct {
    int size;
    int tag;
    const char *text;
  } cases[] = {
      {-1, TAG_GENERAL, "Z_Malloc: failed on allocation of -1 bytes from the main zone"},
      {INT_MIN, TAG_SMALL, "Z_Malloc: failed on allocation of -2147483648 bytes from the small zone"},
      {INT_MAX, TAG_GENERAL, "Z_Malloc: failed on allocation of 2147483647 bytes from the main zone"},
      // Fits the size check but no block: the search goes round once and fails.
      {SMALL_ZONE_SIZE - 100, TAG_SMALL, nullptr},
  };
  // The error text depends on where the request fails. Sizes refused outright are quoted as asked,
  // since adding the header to INT_MAX would overflow. The last case passes that check and is
  // quoted as its rounded block size, hence the separate text below.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    static int size, tag;
    size = c.size;
    tag = c.tag;
    int used = Z_ZoneUsed(tag);
    CaughtError e = CatchError([] { Z_TagMalloc(size, tag); });
    EXPECT_EQ(e.code, ERR_FATAL);
    if (c.text) {
      EXPECT_EQ(e.text, c.text);
    } else {
      char expected[128];
      snprintf(expected, sizeof(expected), "Z_Malloc: failed on allocation of %d bytes from the small zone",
               ZONE_BLOCK_SIZE(c.size));
      EXPECT_EQ(e.text, expected);
    }
    // A refused request must not change the usage count.
    EXPECT_EQ(Z_ZoneUsed(tag), used);
  }
  Z_CheckHeap();
}

TEST(ZoneTest, CheckHeapFindsABrokenChain) {
  void *a = Z_Malloc(64);
  void *b = Z_Malloc(64);
  memblock_t *block = (memblock_t *)a - 1;
  int size = block->size;
  // The block now claims to end ZONE_ALIGN bytes inside its successor, which is the break
  // Z_CheckHeap has to find.
  block->size += ZONE_ALIGN;
  CaughtError e = CatchError([] { Z_CheckHeap(); });
  // Restored before anything else touches the zone, because the frees below rely on this size.
  block->size = size;
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "Z_CheckHeap: block size does not touch the next block");
  Z_Free(b);
  Z_Free(a);
}

TEST(ZoneTest, CryptoLibraryMemoryComesFromItsTag) {
  Com_CryptoInit();
  {
    mpz_t big;
    mpz_init(big);
    mpz_ui_pow_ui(big, 7, 4000);
    // 7 to the power 4000 has about 11230 bits, or 1404 bytes, so the number alone passes the
    // limit of 1000.
    EXPECT_GT(Z_TagBytes(TAG_CRYPTO, nullptr), 1000);
    // Must come before Com_CryptoFreeAll, which releases every block of the tag and would leave
    // big pointing at freed memory.
    mpz_clear(big);
  }
  Com_CryptoFreeAll();
  EXPECT_EQ(Z_TagBytes(TAG_CRYPTO, nullptr), 0);

  // Growing copies the old bytes; shrinking keeps the block.
  char *p = (char *)Com_CryptoRealloc(nullptr, 0, 8);
  memcpy(p, "abcdefg", 8);
  EXPECT_EQ(Com_CryptoRealloc(p, 8, 4), p);
  char *q = (char *)Com_CryptoRealloc(p, 8, 64);
  EXPECT_STREQ(q, "abcdefg");
  Com_CryptoFreeAll();
  EXPECT_EQ(Z_TagBytes(TAG_CRYPTO, nullptr), 0);
  // Null arguments bring back GMP's default allocator, so later users of the library no longer
  // draw on the zone tag.
  mp_set_memory_functions(nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Hunk

class HunkTest : public ::testing::Test {
 protected:
  // Runs once for the suite. Asking for 1 MB as a dedicated server is below the minimum, so
  // Com_InitHunkMemory prints its message here; the text is kept in a static member for the first
  // test to check.
  static void SetUpTestSuite() {
    Cvar_Get("dedicated", "0", 0);
    Cvar_Set("dedicated", "1");
    Cvar_Get("com_hunkMegs", DEF_HUNK_MEGS, 0);
    Cvar_Set("com_hunkMegs", "1");
    PrintCapture capture;
    Com_InitHunkMemory();
    startupText = capture.Text();
  }
  static void TearDownTestSuite() { Cvar_Set("dedicated", "0"); }
  // Empties the shared hunk, so blocks left behind by one test do not count in the next.
  void SetUp() override { Hunk_Clear(); }

  static std::string startupText;
};
std::string HunkTest::startupText;

TEST_F(HunkTest, DedicatedMinimumIsAppliedWithItsMessage) {
  EXPECT_EQ(startupText, "Minimum com_hunkMegs for a dedicated server is 4, allocating 4MB.\n");
  EXPECT_EQ(Hunk_Size(), MIN_DEDICATED_HUNK_MEGS * 1024 * 1024);
  EXPECT_EQ(Hunk_MemoryRemaining(), Hunk_Size());
  EXPECT_TRUE(Cmd_IsRegistered("meminfo"));
}

TEST_F(HunkTest, SizeFollowsTheCvarAboveTheMinimumOfTheRole) {
  const struct {
    const char *dedicated;
    const char *megs;
    int size;
    const char *printed;
  } cases[] = {
      {"0", "100", 256, "Minimum com_hunkMegs is 256, allocating 256MB.\n"},
      {"1", "-5", 4, "Minimum com_hunkMegs for a dedicated server is 4, allocating 4MB.\n"},
      {"1", "4", 4, ""},
      {"1", "6", 6, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.megs);
    Cvar_Set("dedicated", c.dedicated);
    Cvar_Set("com_hunkMegs", c.megs);
    PrintCapture capture;
    Com_InitHunkMemory();
    // Only a value below the minimum is raised and reported: a dedicated server asking for exactly
    // 4 prints nothing.
    EXPECT_EQ(capture.Text(), c.printed);
    EXPECT_EQ(Hunk_Size(), c.size * 1024 * 1024);
  }
  // Back to the fixture's hunk.
  Cvar_Set("dedicated", "1");
  // 1 is raised to the minimum again. SetUp only clears the hunk and would not undo a changed size
  // for the tests that follow.
  Cvar_Set("com_hunkMegs", "1");
  Com_InitHunkMemory();
  ASSERT_EQ(Hunk_Size(), MIN_DEDICATED_HUNK_MEGS * 1024 * 1024);
}

TEST_F(HunkTest, PermanentBlocksAreZeroedAlignedAndCounted) {
  byte *a = (byte *)Hunk_Alloc(10, HUNK_PREF_ANY);
  byte *b = (byte *)Hunk_Alloc(33, HUNK_PREF_HIGH);
  EXPECT_EQ((uintptr_t)a % HUNK_ALIGN, 0u);
  EXPECT_EQ((uintptr_t)b % HUNK_ALIGN, 0u);
  for (int i = 0; i < 33; i++) {
    ASSERT_EQ(b[i], 0);
  }
  int used, expected;
  Com_GetHunkInfo(&used, &expected);
  // The sum holds whichever end each block went to, since the preference affects only the place.
  EXPECT_EQ(used, HUNK_PERM_SIZE(10) + HUNK_PERM_SIZE(33));
  EXPECT_EQ(Hunk_MemoryRemaining(), Hunk_Size() - used);
}

TEST_F(HunkTest, TemporaryBlocksComeBackOnlyLastInFirstOut) {
  hunkUsed_t low, high;
  void *a = Hunk_AllocateTempMemory(100);
  void *b = Hunk_AllocateTempMemory(300);
  EXPECT_EQ((uintptr_t)a % HUNK_TEMP_ALIGN, 0u);
  Hunk_GetUse(&low, &high);
  // In a cleared hunk the temporary blocks go to the high end, so its counter is the one to watch.
  ASSERT_EQ(high.temp, HUNK_TEMP_SIZE(100) + HUNK_TEMP_SIZE(300));

  // In allocation order: the first is not the final block and keeps its space.
  {
    PrintCapture capture;
    Hunk_FreeTempMemory(a);
    EXPECT_EQ(capture.Text(), "Hunk_FreeTempMemory: not the final block\n");
  }
  Hunk_GetUse(&low, &high);
  EXPECT_EQ(high.temp, HUNK_TEMP_SIZE(100) + HUNK_TEMP_SIZE(300));
  Hunk_FreeTempMemory(b);
  Hunk_GetUse(&low, &high);
  // Freeing b gives back b alone. The space of a stays taken although a was freed earlier.
  EXPECT_EQ(high.temp, HUNK_TEMP_SIZE(100));
  // The peak keeps its value when blocks are freed.
  EXPECT_EQ(high.tempHighwater, HUNK_TEMP_SIZE(100) + HUNK_TEMP_SIZE(300));

  // In reverse order everything comes back.
  Hunk_ClearTempMemory();
  a = Hunk_AllocateTempMemory(100);
  b = Hunk_AllocateTempMemory(300);
  Hunk_FreeTempMemory(b);
  Hunk_FreeTempMemory(a);
  Hunk_GetUse(&low, &high);
  // temp counts from the permanent total of its end, so equal values mean that no temporary memory
  // is left.
  EXPECT_EQ(high.temp, high.permanent);
}

TEST_F(HunkTest, TemporaryMisuseIsFatal) {
  static void *p;
  CaughtError twice = CatchError([] {
    p = Hunk_AllocateTempMemory(16);
    Hunk_FreeTempMemory(p);
    Hunk_FreeTempMemory(p);
  });
  EXPECT_EQ(twice.code, ERR_FATAL);
  EXPECT_EQ(twice.text, "Hunk_FreeTempMemory: bad magic");

  alignas(16) static byte outside[64];
  for (void *bad : {(void *)nullptr, (void *)(outside + 32)}) {
    static void *q;
    q = bad;
    // Null and a pointer into foreign memory must give the same error as a double free. The second
    // points 32 bytes into its array, which leaves room for a header in front.
    CaughtError e = CatchError([] { Hunk_FreeTempMemory(q); });
    EXPECT_EQ(e.text, "Hunk_FreeTempMemory: bad magic");
  }
}

TEST_F(HunkTest, RequestsThatCannotFitAreDropErrors) {
  const int total = Hunk_Size();
  const struct {
    bool temp;
    int size;
    std::string text;
  } cases[] = {
      {false, -1, "Hunk_Alloc failed on -1"},
      {false, INT_MAX, "Hunk_Alloc failed on 2147483647"},
      {false, total - 1, "Hunk_Alloc failed on " + std::to_string(HUNK_PERM_SIZE(total - 1))},
      {true, -5, "Hunk_AllocateTempMemory: failed on -5"},
      {true, INT_MAX - 3, "Hunk_AllocateTempMemory: failed on 2147483644"},
      {true, total, "Hunk_AllocateTempMemory: failed on " + std::to_string(HUNK_TEMP_SIZE(total))},
  };
  Hunk_Alloc(64, HUNK_PREF_ANY);  // so that a hunk-sized block cannot fit
  // As with the zones, sizes refused outright are quoted as asked and the others after rounding.
  // Here the errors are ERR_DROP, not ERR_FATAL, and the remaining memory must be the same
  // afterwards.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    static bool temp;
    static int size;
    temp = c.temp;
    size = c.size;
    int remaining = Hunk_MemoryRemaining();
    PrintCapture quiet;
    CaughtError e = CatchError([] {
      if (temp) {
        Hunk_AllocateTempMemory(size);
      } else {
        Hunk_Alloc(size, HUNK_PREF_ANY);
      }
    });
    EXPECT_EQ(e.code, ERR_DROP);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(Hunk_MemoryRemaining(), remaining);
  }
}

TEST_F(HunkTest, ClearToMarkReturnsToTheStateAtTheMark) {
  Hunk_Alloc(1000, HUNK_PREF_ANY);
  void *t = Hunk_AllocateTempMemory(5000);
  Hunk_FreeTempMemory(t);
  Hunk_Alloc(2000, HUNK_PREF_ANY);
  hunkUsed_t lowAtMark, highAtMark;
  // The mark is set on a hunk already in use, so that going back to it differs from a full clear.
  Hunk_SetMark();
  Hunk_GetUse(&lowAtMark, &highAtMark);

  Hunk_Alloc(3000, HUNK_PREF_ANY);
  Hunk_AllocateTempMemory(7000);
  // The 7000-byte temporary block is still in use here; clearing drops it along with the permanent
  // block made after the mark.
  Hunk_ClearToMark();

  hunkUsed_t low, high;
  Hunk_GetUse(&low, &high);
  EXPECT_EQ(low.permanent, lowAtMark.permanent);
  EXPECT_EQ(low.temp, lowAtMark.permanent);
  EXPECT_EQ(high.permanent, highAtMark.permanent);
  EXPECT_EQ(high.temp, highAtMark.permanent);
}

TEST_F(HunkTest, PermanentDataMovesToTheEndWithTheHigherTemporaryPeak) {
  // The high end has held a temporary block, the low end none: the next
  // permanent block is placed at the high end and temporaries move low.
  void *t = Hunk_AllocateTempMemory(4096);
  Hunk_FreeTempMemory(t);
  Hunk_Alloc(64, HUNK_PREF_ANY);
  hunkUsed_t low, high;
  Hunk_GetUse(&low, &high);
  EXPECT_EQ(high.permanent, HUNK_PERM_SIZE(64));
  EXPECT_EQ(low.permanent, 0);
  Hunk_AllocateTempMemory(10);
  Hunk_GetUse(&low, &high);
  // Nothing permanent lies at the low end, so its temp value is just this one block.
  EXPECT_EQ(low.temp, HUNK_TEMP_SIZE(10));
}

// Formats one report line from a byte count. fmt must take an int and then a double, the same
// amount in megabytes.
std::string MeminfoLine(const char *fmt, int n) {
  char line[128];
  snprintf(line, sizeof(line), fmt, n, n / (1024.0 * 1024.0));
  return line;
}

TEST_F(HunkTest, MeminfoReportsBothEndsAndTheZones) {
  // The low end's temporary peak (0) is below its permanent use, so the
  // temporary block moves to the low end, behind the permanent one.
  Hunk_Alloc(1000, HUNK_PREF_ANY);
  Hunk_SetMark();
  Hunk_AllocateTempMemory(100);
  void *renderer = Z_TagMalloc(5000, TAG_RENDERER);

  // The small zone is left out of the sum because the report gives it a line of its own.
  int zoneBlocks = 0, zoneBytes = 0;
  for (int tag = TAG_GENERAL; tag <= TAG_STATIC; tag++) {
    if (tag != TAG_SMALL) {
      int blocks;
      zoneBytes += Z_TagBytes(tag, &blocks);
      zoneBlocks += blocks;
    }
  }
  int rendererBytes = Z_TagBytes(TAG_RENDERER, nullptr);
  int botlibBytes = Z_TagBytes(TAG_BOTLIB, nullptr);
  char blocksLine[128];
  snprintf(blocksLine, sizeof(blocksLine), "%9i bytes (%6.2f MB) in %i zone blocks\n", zoneBytes,
           zoneBytes / (1024.0 * 1024.0), zoneBlocks);

  // The literals follow from two roundings: 1000 permanent bytes take 1024 and 100 temporary bytes
  // take 128. Low temp and its peak are therefore 1024 + 128 = 1152, and the unused highwater is
  // 1152 - 1024 = 128. The mark was set after the permanent block, so it also reads 1024.
  std::string expected = std::string("  4194304 bytes (  4.00 MB) total hunk\n") +
                         MeminfoLine("%9i bytes (%6.2f MB) total zone\n", Z_ZoneSize(TAG_GENERAL)) +
                         "\n"
                         "     1024 bytes (  0.00 MB) low mark\n"
                         "     1024 bytes (  0.00 MB) low permanent\n"
                         "     1152 bytes (  0.00 MB) low temp\n"
                         "     1152 bytes (  0.00 MB) low tempHighwater\n"
                         "\n"
                         "        0 bytes (  0.00 MB) high mark\n"
                         "        0 bytes (  0.00 MB) high permanent\n"
                         "        0 bytes (  0.00 MB) high tempHighwater\n"
                         "\n"
                         "     1024 bytes (  0.00 MB) total hunk in use\n"
                         "      128 bytes (  0.00 MB) unused highwater\n"
                         "\n" +
                         blocksLine +
                         MeminfoLine("        %9i bytes (%6.2f MB) in dynamic botlib\n", botlibBytes) +
                         MeminfoLine("        %9i bytes (%6.2f MB) in dynamic renderer\n", rendererBytes) +
                         MeminfoLine("        %9i bytes (%6.2f MB) in dynamic other\n",
                                     zoneBytes - botlibBytes - rendererBytes) +
                         MeminfoLine("        %9i bytes (%6.2f MB) in small Zone memory\n",
                                     Z_TagBytes(TAG_SMALL, nullptr));
  ASSERT_EQ(HUNK_TEMP_SIZE(100), 128) << "the literal lines above assume this";
  std::string text;
  {
    PrintCapture capture;
    // Com_Meminfo_f is called directly, so the command line it looks at has to be set first;
    // without an argument it prints only the summary.
    Cmd_TokenizeString("meminfo");
    Com_Meminfo_f();
    text = capture.Text();
  }
  EXPECT_EQ(text, expected);
  Z_Free(renderer);
}

TEST_F(HunkTest, MeminfoWithAnArgumentListsEveryBlock) {
  void *a = Z_Malloc(100);
  Cmd_TokenizeString("meminfo all");
  std::string text;
  {
    PrintCapture capture;
    Com_Meminfo_f();
    text = capture.Text();
  }
  char line[96];
  snprintf(line, sizeof(line), "block:%p    size:%7i    tag:%3i\n", (void *)((memblock_t *)a - 1), ZONE_BLOCK_SIZE(100),
           TAG_GENERAL);
  // The listing shows the address of the header, one memblock_t before the data, and the size of
  // the whole block. On failure only the first 400 characters are printed.
  EXPECT_NE(text.find(line), std::string::npos) << text.substr(0, 400);
  EXPECT_EQ(text.find("ERROR"), std::string::npos);
  Z_Free(a);
}

}  // namespace
