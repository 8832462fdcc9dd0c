// The game's memory pool: every variable-sized datum of the game comes from one
// static 2 MB pool with a doubly linked free list, best-fit allocation and explicit
// merging of neighbouring free chunks. The level start resets it.
//
// Blocks are multiples of BG_POOL_GRANULE bytes and start on that boundary; the
// caller's bytes follow an 8-byte size word, so they are 8-byte aligned.
#ifndef GAME_BG_ALLOC_H
#define GAME_BG_ALLOC_H

#include <cstddef>
#include <cstdint>

#define BG_MEMORY_POOL_SIZE 0x200000
#define BG_POOL_GRANULE 32
#define BG_BLOCK_HEADER 8            // the size word in front of every block
#define BG_FREE_MAGIC 0xdeadbe3fu    // first word of every free chunk

// The pool becomes one free chunk.
void BG_InitMemoryPool(void);
// Zeroed memory; a request that does not fit ends the level (never null).
void *BG_Alloc(size_t size);
// Gives a block back (null is ignored). It merges at once only with a free chunk
// that ends where it starts; BG_DefragmentMemory merges the rest.
void BG_Free(void *ptr);
void BG_DefragmentMemory(void);
// Bytes not handed out.
int BG_MemoryFree(void);
// The console command "game_memory": the pool map.
void ConsoleCmd_GameMemory_f(void);

#endif
