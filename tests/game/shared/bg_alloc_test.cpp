/*
 * Checks the game's memory pool through its public calls: allocate, free, defragment, count free
 * bytes and print the map. The fixture turns the printed map back into runs, so that tests can
 * compare the pool's layout as well as its totals. Expected sizes follow from one rule: a request
 * plus its 8-byte header is rounded up to 32 bytes. The cases go from exact sizes and a full pool
 * through merging and a damaged chunk to a long random run checked against a separate tally.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

class PoolTest : public GameTest {
 protected:
  // One run of the "game_memory" map after its header line.
  struct Run {
    bool free;
    int bytes, chunks;
    bool operator==(const Run &o) const { return free == o.free && bytes == o.bytes && chunks == o.chunks; }
  };

  // Runs the console command and parses what it prints, so output captured earlier is lost.
  // Neighbouring chunks of the same kind share one run, and the chunk count tells them apart.
  std::vector<Run> Map() {
    engine.printed.clear();
    ConsoleCmd_GameMemory_f();
    std::vector<Run> runs;
    size_t line = engine.printed.find('\n');
    // Starting at the first newline skips the header, and the size check stops at the newline that
    // ends the last line.
    while (line != std::string::npos && line + 1 < engine.printed.size()) {
      const char *p = engine.printed.c_str() + line + 1;
      void *at;
      int bytes, chunks;
      char kind[16];
      if (sscanf(p, "  %p: %d bytes %15s (%d chunks)", &at, &bytes, kind, &chunks) == 4)
        runs.push_back({!strcmp(kind, "free"), bytes, chunks});
      line = engine.printed.find('\n', line + 1);
    }
    return runs;
  }

  // The block is not freed, so each call lowers the free count for good within the test.
  int Taken(size_t request) {
    int before = BG_MemoryFree();
    BG_Alloc(request);
    return before - BG_MemoryFree();
  }
};

TEST_F(PoolTest, BlocksAreWholeGranulesAfterAnEightByteSizeWord) {
  // For example, 24 + 8 fills one granule of 32 exactly, while 25 + 8 = 33 needs two, hence 64.
  struct {
    size_t request;
    int taken;
  } cases[] = {{0, 32}, {24, 32}, {25, 64}, {56, 64}, {57, 96}, {1000, 1024}};
  for (const auto &c : cases) EXPECT_EQ(Taken(c.request), c.taken) << c.request;

  for (size_t n : {1, 7, 100, 333}) {
    uintptr_t p = (uintptr_t)BG_Alloc(n);
    EXPECT_EQ(p % BG_POOL_GRANULE, (uintptr_t)BG_BLOCK_HEADER) << n;  // so 8-byte aligned
  }
}

TEST_F(PoolTest, TheWholePoolIsOneRequest) {
  // With the header this comes to one byte more than the pool holds.
  EXPECT_TRUE(CatchGameError([] { BG_Alloc(BG_MEMORY_POOL_SIZE - 7); }).raised);

  void *all = BG_Alloc(BG_MEMORY_POOL_SIZE - 8);
  EXPECT_EQ(BG_MemoryFree(), 0);
  char *start = (char *)all - 8;
  char expected[256];
  snprintf(expected, sizeof(expected),
           "%p-%p: 2097152 out of 2097152 bytes allocated\n  %p: 2097152 bytes allocated (1 chunks)\n",
           (void *)start, (void *)(start + BG_MEMORY_POOL_SIZE), (void *)start);
  engine.printed.clear();
  ConsoleCmd_GameMemory_f();
  EXPECT_EQ(engine.printed, expected);

  // Even an empty request needs a granule for its header, so a full pool must refuse it.
  GameError e = CatchGameError([] { BG_Alloc(0); });
  EXPECT_EQ(e.text, "BG_Alloc: failed on allocation of 0 bytes");

  BG_Free(all);
  EXPECT_EQ(Map(), (std::vector<Run>{{true, BG_MEMORY_POOL_SIZE, 1}}));
  BG_Free(nullptr);
  EXPECT_EQ(BG_MemoryFree(), BG_MEMORY_POOL_SIZE);
}

TEST_F(PoolTest, AFreedBlockMergesAtOnceOnlyWithTheChunkBeforeIt) {
  // Blocks are cut from the top of the free chunk: x1 lies highest, x4 lowest.
  for (bool lowerFirst : {true, false}) {
    // A fresh pool gives both passes the same starting layout.
    BG_InitMemoryPool();
    void *x1 = BG_Alloc(100), *x2 = BG_Alloc(100), *x3 = BG_Alloc(100), *x4 = BG_Alloc(100);
    ASSERT_GT(x2, x3);
    ASSERT_GT(x3, x4);
    (void)x1;
    // Freeing x3 first lets x2 join it, as x3 lies just below. In the other order x3 finds the
    // live x4 below it, so two free chunks of 128 bytes stay side by side until defragmenting.
    BG_Free(lowerFirst ? x3 : x2);
    BG_Free(lowerFirst ? x2 : x3);
    int rest = BG_MEMORY_POOL_SIZE - 4 * 128;
    std::vector<Run> merged = {{true, rest, 1}, {false, 128, 1}, {true, 256, 1}, {false, 128, 1}};
    std::vector<Run> apart = {{true, rest, 1}, {false, 128, 1}, {true, 256, 2}, {false, 128, 1}};
    EXPECT_EQ(Map(), lowerFirst ? merged : apart) << lowerFirst;
    BG_DefragmentMemory();
    EXPECT_EQ(Map(), merged) << lowerFirst;
  }
}

TEST_F(PoolTest, NoRequestFitsAcrossTwoChunks) {
  BG_Alloc(BG_MEMORY_POOL_SIZE - 8 - 4 * 128);  // leaves 512 bytes at the start
  void *b1 = BG_Alloc(120), *b2 = BG_Alloc(120), *b3 = BG_Alloc(120), *b4 = BG_Alloc(120);
  (void)b2;
  (void)b4;
  EXPECT_EQ(BG_MemoryFree(), 0);
  BG_Free(b1);
  BG_Free(b3);
  // The two holes hold 256 bytes together, but 200 + 8 rounds up to 224 and each hole has only
  // 128.
  EXPECT_EQ(CatchGameError([] { BG_Alloc(200); }).text, "BG_Alloc: failed on allocation of 200 bytes");
  EXPECT_NE(BG_Alloc(120), nullptr);
}

TEST_F(PoolTest, ABrokenFreeChunkIsReportedByAllocAndDefragment) {
  struct {
    void (*use)();
    const char *text;
  } cases[] = {
      {[] { BG_Alloc(10); }, "BG_Alloc: Memory corruption detected!"},
      {[] { BG_DefragmentMemory(); }, "BG_DefragmentMemory: Memory corruption detected!"},
  };
  for (const auto &c : cases) {
    BG_InitMemoryPool();
    // Between two live blocks, so that it stays a chunk of its own.
    void *above = BG_Alloc(64), *freed = BG_Alloc(64), *below = BG_Alloc(64);
    (void)above;
    (void)below;
    BG_Free(freed);
    // Stepping back over the header reaches the start of the chunk, where the overwritten bytes
    // lie.
    memset((char *)freed - BG_BLOCK_HEADER, 0x55, 4);  // the chunk's magic
    EXPECT_EQ(CatchGameError(c.use).text, c.text);
  }
}

TEST_F(PoolTest, RandomUseKeepsBlocksApartZeroedAlignedAndCounted) {
  // Taking the whole pool once reveals its base address, needed for the bounds check below.
  void *all = BG_Alloc(BG_MEMORY_POOL_SIZE - 8);
  const char *base = (char *)all - 8;
  BG_Free(all);

  struct Live {
    unsigned char *p;
    size_t size;
    unsigned char mark;
  };
  std::vector<Live> live;
  // The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
  std::mt19937 rng(2113);
  int used = 0;
  for (int step = 0; step < 20000; step++) {
    bool alloc = live.empty() || (live.size() < 400 && rng() % 10 < 6);
    if (alloc) {
      size_t size = rng() % 8 == 0 ? rng() % 20000 : rng() % 600;
      unsigned char *p = (unsigned char *)BG_Alloc(size);
      ASSERT_EQ((uintptr_t)p % 8, 0u);
      ASSERT_TRUE((const char *)p >= base + 8 && (const char *)p + size <= base + BG_MEMORY_POOL_SIZE);
      for (size_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << "block not zeroed";
      // Setting the low bit keeps the mark from being zero, so a used block never looks like a
      // zeroed one.
      unsigned char mark = (unsigned char)(step | 1);
      memset(p, mark, size);
      live.push_back({p, size, mark});
      // Adding 39 covers the 8-byte header plus 31 for rounding up: a size of 100 gives 139, cut
      // down to 128.
      used += (int)((size + 39) & ~(size_t)31);
    } else {
      size_t k = rng() % live.size();
      const Live &l = live[k];
      for (size_t i = 0; i < l.size; i++) ASSERT_EQ(l.p[i], l.mark) << "blocks overlap";
      BG_Free(l.p);
      used -= (int)((l.size + 39) & ~(size_t)31);
      // The last entry fills the gap. Since l refers to this slot, its pointer and size must be
      // used before this line.
      live[k] = live.back();
      live.pop_back();
    }
    ASSERT_EQ(BG_MemoryFree(), BG_MEMORY_POOL_SIZE - used);
    // Live blocks stay in the list across this call, so their marks are still checked when they
    // are freed later.
    if (step % 2000 == 1999) BG_DefragmentMemory();
  }
  for (const Live &l : live) BG_Free(l.p);
  // Freeing alone can leave neighbouring free chunks unjoined, so this pass is needed before
  // expecting a single chunk.
  BG_DefragmentMemory();
  EXPECT_EQ(Map(), (std::vector<Run>{{true, BG_MEMORY_POOL_SIZE, 1}}));
}

}  // namespace
