// Zone and hunk memory. Two tagged zones (small and main) serve long-lived and
// small objects; the hunk serves level data, released as a whole or to a mark,
// and last-in first-out temporary blocks for whole-file reads.
#ifndef COMMON_MEMORY_H
#define COMMON_MEMORY_H

#include "zu_shared.h"

// ---------------------------------------------------------------------------
// Zones

typedef enum {
  TAG_FREE = 0,      // a free block
  TAG_GENERAL = 1,   // Z_Malloc, zero-filled
  TAG_BOTLIB = 2,    // counted on its own by meminfo
  TAG_RENDERER = 3,  // renderer allocations
  TAG_SMALL = 4,     // the small zone: Z_SmallMalloc, Z_CopyString
  TAG_CRYPTO = 5,    // big-number and key buffers, released together
  TAG_STATIC = 6     // static blocks that are never freed
} memtag_t;

#define ZONEID 0x1D4A11
#define ZONE_ALIGN 16  // block data is aligned for any type

// Block header in front of each block's data. Its size is a multiple of
// ZONE_ALIGN so that the data after it stays aligned for any type.
typedef struct alignas(ZONE_ALIGN) memblock_s {
  int size;  // bytes of the whole block: header, data and trailer
  int tag;   // TAG_FREE or the owner tag
  struct memblock_s *next, *prev;  // neighbours in address order, circular
  int id;    // ZONEID
  int dataSize;  // bytes asked for; the trailer follows them directly
} memblock_t;

typedef struct alignas(ZONE_ALIGN) {
  int size;             // bytes of the whole zone, this header included
  int used;             // bytes in blocks that are in use
  memblock_t blocklist; // sentinel: starts and ends the list; tag 1, never merged
  memblock_t *rover;    // where the next search starts
} memzone_t;

#define ZONE_HEADER_SIZE ((int)sizeof(memblock_t))
#define ZONE_TRAILER_SIZE 4           // ZONEID right after the data of a block in use
#define ZONE_MIN_FRAGMENT 64          // a larger remainder is split off as a free block
#define SMALL_ZONE_SIZE (512 * 1024)
#define MIN_ZONE_MEGS 96              // com_zoneMegs below this gives this
#define DEF_ZONE_MEGS "96"
#define MAX_ZONE_MEGS 2047            // the zone's byte count must fit an int

static_assert(sizeof(memblock_t) % ZONE_ALIGN == 0, "zone block header keeps data aligned");
static_assert(sizeof(memzone_t) % ZONE_ALIGN == 0, "first zone block stays aligned");

// Bytes of the block that serves a request of size bytes.
#define ZONE_BLOCK_SIZE(size) \
  (((size) + ZONE_HEADER_SIZE + ZONE_TRAILER_SIZE + ZONE_ALIGN - 1) & ~(ZONE_ALIGN - 1))

void Com_InitSmallZoneMemory(void);
void Com_InitZoneMemory(void);  // reads com_zoneMegs

void *Z_TagMalloc(int size, int tag);  // not cleared; fatal when nothing fits
void *Z_Malloc(int size);              // TAG_GENERAL, zero-filled
void *Z_SmallMalloc(int size);         // TAG_SMALL, not cleared
char *Z_CopyString(const char *text);  // "" and "0".."9" are static blocks
void Z_Free(void *ptr);
void Z_FreeTags(int tag);

// Bytes in use in the zone that the tag names, and the zone's size.
int Z_ZoneUsed(int tag);
int Z_ZoneSize(int tag);
// Bytes in blocks of exactly this tag; *blocks (when given) gets their count.
int Z_TagBytes(int tag, int *blocks);

void Z_CheckHeap(void);  // fatal on a broken main-zone chain
void Z_LogHeap(void);    // zone summary to the console log file
void Com_TouchMemory(void);

// ---------------------------------------------------------------------------
// Hunk

typedef enum {
  HUNK_PREF_ANY,
  HUNK_PREF_LOW,
  HUNK_PREF_HIGH
} hunkPref_t;  // accepted and ignored: the permanent end is chosen by use

// One end of the hunk; every value counts bytes from that end.
typedef struct {
  int mark;
  int permanent;
  int temp;
  int tempHighwater;
} hunkUsed_t;

#define HUNK_MAGIC 0x89537892u       // temporary block in use
#define HUNK_FREE_MAGIC 0x89537893u  // temporary block freed
#define HUNK_ALIGN 32                // start of the hunk, and permanent block sizes
#define HUNK_TEMP_ALIGN 16           // temporary block data sizes
#define MIN_HUNK_MEGS 256
#define MIN_DEDICATED_HUNK_MEGS 4
#define DEF_HUNK_MEGS "512"
#define MAX_HUNK_MEGS 2047           // the hunk's byte count must fit an int
#define HUNK_USED_SLACK 2500         // com_hunkused is republished past this growth

// Header in front of each temporary block; sized to keep the data aligned.
typedef struct {
  unsigned int magic;
  int size;  // header and data (rounded up to HUNK_TEMP_ALIGN)
  int pad[2];
} hunkHeader_t;

static_assert(sizeof(hunkHeader_t) == HUNK_TEMP_ALIGN, "temporary block data stays aligned");

#define HUNK_TEMP_SIZE(size) \
  ((((size) + HUNK_TEMP_ALIGN - 1) & ~(HUNK_TEMP_ALIGN - 1)) + (int)sizeof(hunkHeader_t))
#define HUNK_PERM_SIZE(size) (((size) + HUNK_ALIGN - 1) & ~(HUNK_ALIGN - 1))

void Com_InitHunkMemory(void);  // reads com_hunkMegs; registers "meminfo"
bool Hunk_Initialized(void);

void *Hunk_Alloc(int size, hunkPref_t preference);  // zero-filled; drop error when full
void *Hunk_AllocateTempMemory(int size);            // not cleared; drop error when full
void Hunk_FreeTempMemory(void *buffer);             // only the last block gives space back
void Hunk_ClearTempMemory(void);

void Hunk_SetMark(void);
void Hunk_ClearToMark(void);
void Hunk_Clear(void);
int Hunk_MemoryRemaining(void);
int Hunk_Size(void);

// Both ends' records, for meminfo-like reports and tests.
void Hunk_GetUse(hunkUsed_t *low, hunkUsed_t *high);

// The permanent bytes in use, and what the client expects for the current map
// (-1 when it knows nothing).
void Com_GetHunkInfo(int *used, int *expected);
void Com_SetExpectedHunkUsage(int expected);

// "meminfo"
void Com_Meminfo_f(void);

// ---------------------------------------------------------------------------
// Memory hooks of the big-number and crypto libraries: everything they allocate
// carries TAG_CRYPTO so that Com_CryptoFreeAll releases it at once.

struct nettle_buffer;

void Com_CryptoInit(void);
void *Com_CryptoAlloc(size_t size);
void *Com_CryptoRealloc(void *old, size_t oldSize, size_t newSize);
void Com_CryptoFree(void *ptr, size_t size);
void Com_CryptoBufferInit(struct nettle_buffer *buffer, size_t *length);
void *Com_CryptoBufferRealloc(void *length, void *old, size_t newSize);
void Com_CryptoRandom(void *context, size_t length, uint8_t *dst);
void Com_CryptoFreeAll(void);

#endif
