/*
 * Serves variable-sized requests from one static array, keeping the bookkeeping inside the array
 * itself: free chunks carry a linked header, allocated blocks only a size word. BG_InitMemoryPool
 * has to run before the first allocation, since until then the free list is empty. Allocation and
 * release both adjust the list and the free byte count, while defragmenting changes only the list.
 * The list is in no address order, so finding a neighbour means walking it.
 */
#include "shared/bg_alloc.h"

#include <cstring>

#include "g_local.h"

// Lives at the start of every free chunk.
typedef struct freeChunk_t {
  uint32_t magic;
  uint32_t size;  // the whole chunk, this header included
  struct freeChunk_t *prev;
  struct freeChunk_t *next;
} freeChunk_t;

static_assert(sizeof(freeChunk_t) <= BG_POOL_GRANULE, "a free chunk header fits the smallest block");

// The size word of an allocated block, with the caller's bytes after it.
typedef uint64_t blockSize_t;
static_assert(sizeof(blockSize_t) == BG_BLOCK_HEADER, "the size word keeps the caller's bytes aligned");

alignas(BG_POOL_GRANULE) static char pool[BG_MEMORY_POOL_SIZE];
static freeChunk_t *freeHead;
static int freeMem;

static char *PoolEnd(void) { return pool + sizeof(pool); }

void BG_InitMemoryPool(void) {
  freeHead = (freeChunk_t *)pool;
  freeHead->magic = BG_FREE_MAGIC;
  freeHead->size = BG_MEMORY_POOL_SIZE;
  freeHead->prev = freeHead->next = nullptr;
  freeMem = BG_MEMORY_POOL_SIZE;
}

// Leaves the chunk's own magic and links in place; both callers zero them afterwards.
static void Unlink(freeChunk_t *fc) {
  if (fc->prev) fc->prev->next = fc->next;
  if (fc->next) fc->next->prev = fc->prev;
  if (fc == freeHead) freeHead = fc->next;
}

void *BG_Alloc(size_t size) {
  // Sizes beyond the pool are refused before the rounding could wrap them.
  if (size > BG_MEMORY_POOL_SIZE - BG_BLOCK_HEADER)
    G_ComError(ERR_DROP, "BG_Alloc: failed on allocation of %zu bytes", size);
  // Rounds header plus request up to whole granules: 24 bytes need 32, 25 need 64, and a request
  // for 0 still takes 32.
  uint32_t need = (uint32_t)(size + BG_BLOCK_HEADER + BG_POOL_GRANULE - 1) & ~(uint32_t)(BG_POOL_GRANULE - 1);

  freeChunk_t *best = nullptr;
  char *block = nullptr;
  for (freeChunk_t *fc = freeHead; fc; fc = fc->next) {
    if (fc->magic != BG_FREE_MAGIC) G_ComError(ERR_DROP, "BG_Alloc: Memory corruption detected!");
    if (fc->size < need) continue;
    if (fc->size == need) {
      Unlink(fc);
      block = (char *)fc;
      break;
    }
    // A larger chunk is only remembered, because an exact fit may still follow and would leave no
    // remainder.
    if (!best || fc->size < best->size) best = fc;
  }
  if (!block) {
    if (!best) G_ComError(ERR_DROP, "BG_Alloc: failed on allocation of %zu bytes", size);
    // The block is cut from the chunk's tail, so the header and links stay valid. Taking 32 from a
    // 96-byte chunk leaves 64 and returns offset 64. Both sizes are multiples of the granule, so
    // at least one granule remains.
    best->size -= need;
    block = (char *)best + best->size;
  }

  freeMem -= (int)need;
  memset(block, 0, need);
  *(blockSize_t *)block = need;
  return block + BG_BLOCK_HEADER;
}

void BG_Free(void *ptr) {
  if (!ptr) return;
  char *block = (char *)ptr - BG_BLOCK_HEADER;
  uint32_t size = (uint32_t) * (blockSize_t *)block;
  // Counted before the search because both ways out need it.
  freeMem += (int)size;

  for (freeChunk_t *fc = freeHead; fc; fc = fc->next) {
    if ((char *)fc + fc->size == block) {
      fc->size += size;
      return;
    }
  }

  freeChunk_t *fc = (freeChunk_t *)block;
  fc->magic = BG_FREE_MAGIC;
  fc->size = size;
  fc->prev = nullptr;
  // No chunk ends at this block, so it becomes the new list head, even if another free chunk
  // starts right after it.
  fc->next = freeHead;
  if (freeHead) freeHead->prev = fc;
  freeHead = fc;
}

void BG_DefragmentMemory(void) {
  freeChunk_t *current = freeHead;
  while (current) {
    char *end = (char *)current + current->size;
    freeChunk_t *touching = nullptr;
    for (freeChunk_t *fc = freeHead; fc; fc = fc->next) {
      if (fc->magic != BG_FREE_MAGIC) G_ComError(ERR_DROP, "BG_DefragmentMemory: Memory corruption detected!");
      if ((char *)fc == end) {
        touching = fc;
        break;
      }
    }
    if (touching) {
      Unlink(touching);
      current->size += touching->size;
      // Wipes the absorbed header so no stale magic stays inside the larger chunk.
      memset(touching, 0, sizeof(*touching));
      current = freeHead;  // the merge may let an earlier chunk reach further
    } else {
      current = current->next;
    }
  }
}

int BG_MemoryFree(void) { return freeMem; }

// Works on allocated blocks too: their size word never exceeds the pool size, so it cannot match
// the magic.
static bool IsFreeChunk(const char *p) { return ((const freeChunk_t *)p)->magic == BG_FREE_MAGIC; }

static uint32_t ChunkSize(const char *p) {
  return IsFreeChunk(p) ? ((const freeChunk_t *)p)->size : (uint32_t) * (const blockSize_t *)p;
}

void ConsoleCmd_GameMemory_f(void) {
  G_Printf("%p-%p: %d out of %d bytes allocated\n", (void *)pool, (void *)PoolEnd(),
           BG_MEMORY_POOL_SIZE - freeMem, BG_MEMORY_POOL_SIZE);
  // Runs of free chunks and of allocated blocks alternate in address order.
  char *p = pool;
  while (p < PoolEnd()) {
    char *start = p;
    bool free = IsFreeChunk(p);
    int bytes = 0, chunks = 0;
    while (p < PoolEnd() && IsFreeChunk(p) == free) {
      uint32_t size = ChunkSize(p);
      if (size == 0 || size > (uint32_t)(PoolEnd() - p)) {
        p = PoolEnd();  // a broken size ends the walk rather than looping or reading past
        break;
      }
      bytes += (int)size;
      p += size;
      chunks++;
    }
    // Zero when the run's first chunk had a broken size, leaving nothing to report.
    if (chunks)
      G_Printf(free ? "  %p: %d bytes free (%d chunks)\n" : "  %p: %d bytes allocated (%d chunks)\n",
               (void *)start, bytes, chunks);
  }
}
