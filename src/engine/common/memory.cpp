// Zone and hunk memory.
#include "common/memory.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <gmp.h>
#include <nettle/buffer.h>

#include "client/client.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/config.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/util.h"
#include "common/vm.h"
#include "platform/sys.h"
#include "server/server.h"
#include "zu_string.h"

// ===========================================================================
// Zones

static memzone_t *mainzone;
// Both pointers stay null until start-up or a first allocation creates the zone. TAG_SMALL blocks
// live in smallzone, blocks of every other tag in mainzone.
static memzone_t *smallzone;

// Lays out an empty zone: one free block covering everything behind the zone header.
// zone->blocklist is the sentinel closing the circular list, so walks start at blocklist.next and
// end on reaching its address. A block's size includes its own header.
static void Z_ClearZone(memzone_t *zone, int size) {
  memblock_t *block = (memblock_t *)((byte *)zone + sizeof(memzone_t));

  zone->blocklist.next = zone->blocklist.prev = block;
  zone->blocklist.tag = 1;  // in use, so it is never merged
  zone->blocklist.id = 0;
  zone->blocklist.size = 0;
  zone->blocklist.dataSize = 0;
  zone->rover = block;
  zone->size = size;
  zone->used = 0;

  block->prev = block->next = &zone->blocklist;
  block->tag = TAG_FREE;
  block->id = ZONEID;
  block->size = size - (int)sizeof(memzone_t);
  block->dataSize = 0;
}

static memzone_t *Z_CreateZone(int size) {
  memzone_t *zone = (memzone_t *)calloc(1, (size_t)size);
  if (zone) {
    Z_ClearZone(zone, size);
  }
  return zone;
}

void Com_InitSmallZoneMemory(void) {
  if (smallzone) {
    return;
  }
  smallzone = Z_CreateZone(SMALL_ZONE_SIZE);
  if (!smallzone) {
    Com_Error(ERR_FATAL, "Small zone data failed to allocate %1.1fMB", SMALL_ZONE_SIZE / (1024.0 * 1024.0));
  }
}

static int Z_MainZoneMegs(void) {
  cvar_t *cv = Cvar_Get("com_zoneMegs", DEF_ZONE_MEGS, CVAR_LATCH | CVAR_ARCHIVE);
  int megs = cv->integer;
  if (megs < MIN_ZONE_MEGS) {
    megs = MIN_ZONE_MEGS;
  }
  if (megs > MAX_ZONE_MEGS) {
    megs = MAX_ZONE_MEGS;
  }
  return megs;
}

static void Z_CreateMainZone(int megs) {
  // The product is an int, so megs must stay below 2048.
  mainzone = Z_CreateZone(megs * 1024 * 1024);
  if (!mainzone) {
    Com_Error(ERR_FATAL, "Zone data failed to allocate %iMB", megs);
  }
}

void Com_InitZoneMemory(void) {
  // The zone is sized before the configuration scripts run: only the command
  // line can change it.
  Com_StartupVariable("com_zoneMegs");
  int megs = Z_MainZoneMegs();
  if (mainzone) {
    // Something allocated before start-up got a zone of the default size; an
    // empty one can still be replaced by the one asked for.
    if (mainzone->size == megs * 1024 * 1024) {
      return;
    }
    // Blocks handed out earlier point into the old zone, so it can be released only while used is
    // 0.
    if (mainzone->used != 0) {
      Com_Printf("^3Warning: ^7the main zone is in use; keeping %iMB\n", mainzone->size / (1024 * 1024));
      return;
    }
    free(mainzone);
    mainzone = nullptr;
  }
  Z_CreateMainZone(megs);
}

// The zone a tag lives in. Memory asked for before start-up (early cvars,
// tools, tests) gets zones of the default size.
static memzone_t *Z_ZoneForTag(int tag) {
  if (tag == TAG_SMALL) {
    if (!smallzone) {
      Com_InitSmallZoneMemory();
    }
    return smallzone;
  }
  if (!mainzone) {
    Z_CreateMainZone(MIN_ZONE_MEGS);
  }
  return mainzone;
}

static const char *Z_ZoneName(const memzone_t *zone) { return zone == smallzone ? "small" : "main"; }

// Finds a free block by next fit, splits off the surplus and returns the address just behind the
// block header, which Z_Free steps back over. The memory is not cleared. Code after an error call
// here counts on Com_Error not returning.
void *Z_TagMalloc(int size, int tag) {
  if (tag == TAG_FREE) {
    Com_Error(ERR_FATAL, "Z_TagMalloc: tried to use a 0 tag");
  }
  memzone_t *zone = Z_ZoneForTag(tag);

  // A request that cannot fit is refused before its size is rounded, so that a
  // huge or negative size can never wrap into a small one.
  if (size < 0 || size > zone->size) {
    Com_Error(ERR_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", size, Z_ZoneName(zone));
  }
  int needed = ZONE_BLOCK_SIZE(size);

  // Next fit from the rover; stop after one full turn.
  memblock_t *base = zone->rover, *rover = zone->rover;
  // base is the candidate and rover looks ahead of it. A free block that is too small is followed
  // by a used one, since free neighbours are merged, so the next pass moves both past the pair.
  // The search gives up when rover reaches start, the block before the first one tried. The
  // sentinel's tag makes it pass as a used block.
  memblock_t *start = base->prev;
  do {
    if (rover == start) {
      Com_Error(ERR_FATAL, "Z_Malloc: failed on allocation of %i bytes from the %s zone", needed,
                Z_ZoneName(zone));
    }
    if (rover->tag != TAG_FREE) {
      base = rover = rover->next;
    } else {
      rover = rover->next;
    }
  } while (base->tag != TAG_FREE || base->size < needed);

  int extra = base->size - needed;
  // A block of 1000 bytes with 200 needed leaves a fragment of 800 at base + 200, provided that
  // exceeds ZONE_MIN_FRAGMENT. A smaller surplus stays with the block, so base->size can be larger
  // than needed.
  if (extra > ZONE_MIN_FRAGMENT) {
    memblock_t *fragment = (memblock_t *)((byte *)base + needed);
    fragment->size = extra;
    fragment->tag = TAG_FREE;
    fragment->id = ZONEID;
    fragment->prev = base;
    fragment->next = base->next;
    fragment->next->prev = fragment;
    base->next = fragment;
    base->size = needed;
  }

  base->tag = tag;
  zone->rover = base->next;
  // Adds the block's real size, surplus included, because Z_Free takes off that same amount.
  zone->used += base->size;
  base->id = ZONEID;
  base->dataSize = size;
  // Right after the data, not at the end of the rounded block: even a one-byte
  // overrun is then found.
  int trailer = ZONEID;
  memcpy((byte *)(base + 1) + size, &trailer, sizeof(trailer));

  return (void *)(base + 1);
}

void *Z_Malloc(int size) {
  void *buf = Z_TagMalloc(size, TAG_GENERAL);
  // Only the requested bytes are cleared; going further would wipe the trailer that reveals
  // overruns.
  memset(buf, 0, (size_t)size);
  return buf;
}

void *Z_SmallMalloc(int size) { return Z_TagMalloc(size, TAG_SMALL); }

static int Z_Trailer(const memblock_t *block) {
  int trailer;
  memcpy(&trailer, (const byte *)(block + 1) + block->dataSize, sizeof(trailer));
  return trailer;
}

// Validates the block from its header on, gives its bytes back and merges it with free neighbours
// on both sides. The merging keeps the rule that no two free blocks touch, on which Z_TagMalloc's
// search relies and which Z_ChainFault checks.
void Z_Free(void *ptr) {
  if (!ptr) {
    Com_Error(ERR_DROP, "Z_Free: NULL pointer");
  }
  memblock_t *block = (memblock_t *)ptr - 1;
  if (block->id != ZONEID) {
    Com_Error(ERR_FATAL, "Z_Free: freed a pointer without ZONEID");
  }
  if (block->tag == TAG_FREE) {
    Com_Error(ERR_FATAL, "Z_Free: freed a freed pointer");
  }
  // The shared strings of Z_CopyString sit outside the zones, with null links and no trailer, so
  // they must leave before either is used.
  if (block->tag == TAG_STATIC) {
    return;
  }
  if (Z_Trailer(block) != ZONEID) {
    Com_Error(ERR_FATAL, "Z_Free: memory block wrote past end");
  }

  memzone_t *zone = block->tag == TAG_SMALL ? smallzone : mainzone;
  zone->used -= block->size;
  // Stale pointers then read an obvious pattern instead of plausible data.
  memset(ptr, 0xAA, (size_t)block->size - sizeof(memblock_t));
  block->tag = TAG_FREE;

  // With a free block of 300 bytes in front, freeing 200 leaves one block of 500, and the freed
  // header drops out of the list. The sentinel is never free, so merging cannot run over the ends
  // of the zone.
  memblock_t *other = block->prev;
  if (other->tag == TAG_FREE) {
    other->size += block->size;
    other->next = block->next;
    other->next->prev = other;
    if (block == zone->rover) {
      zone->rover = other;
    }
    block = other;
  }
  // The next search begins at the space just released. The rover must name a block still in the
  // list, since an absorbed header keeps stale links.
  zone->rover = block;

  other = block->next;
  if (other->tag == TAG_FREE) {
    block->size += other->size;
    block->next = other->next;
    block->next->prev = block;
    if (other == zone->rover) {
      zone->rover = block;
    }
  }
}

void Z_FreeTags(int tag) {
  if (tag == TAG_FREE || tag == TAG_STATIC) {
    return;
  }
  memzone_t *zone = tag == TAG_SMALL ? smallzone : mainzone;
  if (!zone) {
    return;
  }
  memblock_t *block = zone->blocklist.next;
  while (block != &zone->blocklist) {
    if (block->tag != tag) {
      block = block->next;
      continue;
    }
    // The freed block may merge into its predecessor: go on from the free
    // block that now holds it.
    memblock_t *prev = block->prev;
    Z_Free(block + 1);
    // If prev was free it has swallowed the block, and prev->next is the one after it. Otherwise
    // prev->next is the freed space itself, whose changed tag makes the next pass step over it.
    block = prev->next;
  }
}

// ---------------------------------------------------------------------------
// Static strings: "" and the ten one-digit strings are so common that they are
// never allocated.

typedef struct {
  // The header stands right before the text as in a zone block, so Z_Free finds TAG_STATIC when it
  // steps back from mem.
  memblock_t b;
  char mem[2];
} memstatic_t;

// The header values are given by position and have to follow the field order of memblock_t. The
// links are null because these blocks belong to no list.
#define Z_STATIC_STRING(text) \
  { {(int)sizeof(memstatic_t), TAG_STATIC, nullptr, nullptr, ZONEID, 2}, text }

static memstatic_t emptystring = Z_STATIC_STRING("");
static memstatic_t numberstring[] = {
    Z_STATIC_STRING("0"), Z_STATIC_STRING("1"), Z_STATIC_STRING("2"), Z_STATIC_STRING("3"),
    Z_STATIC_STRING("4"), Z_STATIC_STRING("5"), Z_STATIC_STRING("6"), Z_STATIC_STRING("7"),
    Z_STATIC_STRING("8"), Z_STATIC_STRING("9")};

// Z_Free accepts the result in every case, but callers must not write to a shared one: every "7"
// is the same array, while "10" gets its own small-zone copy. text must not be null.
char *Z_CopyString(const char *text) {
  if (!text[0]) {
    return emptystring.mem;
  }
  if (!text[1] && text[0] >= '0' && text[0] <= '9') {
    return numberstring[text[0] - '0'].mem;
  }
  size_t length = strlen(text);
  int size = length < (size_t)INT_MAX ? (int)length + 1 : INT_MAX;
  char *copy = (char *)Z_SmallMalloc(size);
  memcpy(copy, text, (size_t)size);
  return copy;
}

// ---------------------------------------------------------------------------
// Accounting and checks

int Z_ZoneUsed(int tag) {
  memzone_t *zone = Z_ZoneForTag(tag);
  return zone->used;
}

// Block headers are part of the sum. TAG_FREE works too and gives the main zone's free bytes.
int Z_TagBytes(int tag, int *blocks) {
  memzone_t *zone = Z_ZoneForTag(tag);
  int bytes = 0, count = 0;
  for (memblock_t *block = zone->blocklist.next; block != &zone->blocklist; block = block->next) {
    if (block->tag == tag) {
      bytes += block->size;
      count++;
    }
  }
  if (blocks) {
    *blocks = count;
  }
  return bytes;
}

int Z_ZoneSize(int tag) { return Z_ZoneForTag(tag)->size; }

// The first fault in the chain after block, or null.
static const char *Z_ChainFault(const memzone_t *zone, const memblock_t *block) {
  // The last block links back to the sentinel, which is not its neighbour in memory, so there is
  // nothing to compare.
  if (block->next == &zone->blocklist) {
    return nullptr;
  }
  // Blocks tile the zone without gaps: one at offset 100 with size 200 must be followed by one at
  // offset 300.
  if ((const byte *)block + block->size != (const byte *)block->next) {
    return "block size does not touch the next block";
  }
  if (block->next->prev != block) {
    return "next block doesn't have proper back link";
  }
  if (block->tag == TAG_FREE && block->next->tag == TAG_FREE) {
    return "two consecutive free blocks";
  }
  return nullptr;
}

void Z_CheckHeap(void) {
  memzone_t *zone = Z_ZoneForTag(TAG_GENERAL);
  for (memblock_t *block = zone->blocklist.next; block->next != &zone->blocklist; block = block->next) {
    const char *fault = Z_ChainFault(zone, block);
    if (fault) {
      Com_Error(ERR_FATAL, "Z_CheckHeap: %s", fault);
    }
  }
}

void Com_TouchMemory(void) {
  Z_CheckHeap();
  int start = Sys_Milliseconds();

  // Read every block's pages so they are resident before play.
  memzone_t *zone = Z_ZoneForTag(TAG_GENERAL);
  volatile unsigned sum = 0;
  for (memblock_t *block = zone->blocklist.next; block != &zone->blocklist; block = block->next) {
    const unsigned *words = (const unsigned *)(block + 1);
    int count = (block->size - (int)sizeof(memblock_t)) / (int)sizeof(unsigned);
    // One word in 64 is enough: with 4-byte words that is a read every 256 bytes, several in each
    // 4096-byte page.
    for (int i = 0; i < count; i += 64) {
      sum = sum + words[i];
    }
  }

  Com_DPrintf("Com_TouchMemory: %i msec\n", Sys_Milliseconds() - start);
}

void Z_LogHeap(void) {
  static memzone_t *const *zones[] = {&mainzone, &smallzone};
  static const char *names[] = {"MAIN", "SMALL"};
  char text[256];

  for (int i = 0; i < 2; i++) {
    const memzone_t *zone = *zones[i];
    if (!zone) {
      continue;
    }
    int size = 0, blocks = 0;
    for (const memblock_t *block = zone->blocklist.next; block != &zone->blocklist; block = block->next) {
      if (block->tag != TAG_FREE) {
        size += block->size;
        blocks++;
      }
    }
    Com_sprintf(text, sizeof(text), "\r\n================\r\n%s log\r\n================\r\n", names[i]);
    if (!Com_LogFileWrite(text)) {
      return;
    }
    Com_sprintf(text, sizeof(text), "%d %s memory in %d blocks\r\n", size, names[i], blocks);
    Com_LogFileWrite(text);
    Com_sprintf(text, sizeof(text), "%d %s memory overhead\r\n", size - (int)sizeof(memblock_t) * blocks, names[i]);
    Com_LogFileWrite(text);
  }
}

// ===========================================================================
// Hunk

static void *s_hunkAllocation;  // as the C heap gave it
static byte *s_hunkData;        // aligned to HUNK_ALIGN
static int s_hunkTotal;

// Each end counts bytes from its own edge, low upwards from the start and high downwards from the
// end. temp includes permanent, so an end holds no temporary blocks when the two are equal. The
// free room lies between the two temp tops.
static hunkUsed_t hunk_low, hunk_high;
// Once Hunk_Clear has run these name opposite ends. Hunk_SwapBanks exchanges them, and the
// permanent end never holds temporary blocks.
static hunkUsed_t *hunk_permanent, *hunk_temp;
static int s_hunkPermanentUsed;  // both ends' permanent bytes
static int s_hunkExpected = -1;
static bool s_meminfoRegistered;

bool Hunk_Initialized(void) { return s_hunkData != nullptr; }
int Hunk_Size(void) { return s_hunkTotal; }

void Com_InitHunkMemory(void) {
  if (FS_LoadStack() != 0) {
    Com_Error(ERR_FATAL, "Hunk initialization failed. File system load stack not zero");
  }

  cvar_t *cv = Cvar_Get("com_hunkMegs", DEF_HUNK_MEGS, CVAR_LATCH | CVAR_ARCHIVE);
  bool dedicated = Cvar_VariableIntegerValue("dedicated") != 0;
  int minimum = dedicated ? MIN_DEDICATED_HUNK_MEGS : MIN_HUNK_MEGS;
  int megs = cv->integer;
  if (megs < minimum) {
    megs = minimum;
    if (dedicated) {
      Com_Printf("Minimum com_hunkMegs for a dedicated server is %i, allocating %iMB.\n", minimum, minimum);
    } else {
      Com_Printf("Minimum com_hunkMegs is %i, allocating %iMB.\n", minimum, minimum);
    }
  } else if (megs > MAX_HUNK_MEGS) {
    megs = MAX_HUNK_MEGS;
    Com_Printf("Maximum com_hunkMegs is %i, allocating %iMB.\n", MAX_HUNK_MEGS, MAX_HUNK_MEGS);
  }

  // A second start-up (tests, a restarted core) replaces the old hunk.
  free(s_hunkAllocation);
  s_hunkAllocation = nullptr;
  s_hunkData = nullptr;

  s_hunkTotal = megs * 1024 * 1024;
  s_hunkAllocation = malloc((size_t)s_hunkTotal + HUNK_ALIGN - 1);
  if (!s_hunkAllocation) {
    s_hunkTotal = 0;
    Com_Error(ERR_FATAL, "Hunk data failed to allocate %iMB", megs);
  }
  // Rounds up, which needs HUNK_ALIGN to be a power of two. With 32, for example, address 100
  // gives 131 & ~31 = 128; the HUNK_ALIGN - 1 extra bytes allocated above make up for the shift.
  s_hunkData = (byte *)(((uintptr_t)s_hunkAllocation + HUNK_ALIGN - 1) & ~(uintptr_t)(HUNK_ALIGN - 1));

  Hunk_Clear();

  if (!s_meminfoRegistered) {
    Cmd_AddCommand("meminfo", Com_Meminfo_f);
    s_meminfoRegistered = true;
  }
}

// Permanent data goes to the end whose temporary use peaked lower, so that the
// other end keeps its room for temporary blocks.
static void Hunk_SwapBanks(void) {
  // While temporary blocks are live the ends must keep their roles, or permanent data would be
  // laid over them.
  if (hunk_temp->temp != hunk_temp->permanent) {
    return;
  }
  // Compares how far each end's temporary peak rose above its permanent bytes. With 5 MB at the
  // temporary end and 2 MB at the other, the roles change and the next permanent block goes to the
  // end that peaked at 5 MB.
  if (hunk_temp->tempHighwater - hunk_temp->permanent >
      hunk_permanent->tempHighwater - hunk_permanent->permanent) {
    hunkUsed_t *swap = hunk_temp;
    hunk_temp = hunk_permanent;
    hunk_permanent = swap;
  }
}

// These blocks have no header and cannot be freed singly; they go with Hunk_ClearToMark or
// Hunk_Clear. The memory comes back zeroed.
void *Hunk_Alloc(int size, hunkPref_t preference) {
  (void)preference;
  if (!s_hunkData) {
    Com_Error(ERR_FATAL, "Hunk_Alloc: Hunk memory system not initialized");
  }
  Hunk_SwapBanks();

  if (size < 0 || size > s_hunkTotal) {
    Com_Error(ERR_DROP, "Hunk_Alloc failed on %i", size);
  }
  size = HUNK_PERM_SIZE(size);
  if ((long long)hunk_low.temp + hunk_high.temp + size > s_hunkTotal) {
    Com_Error(ERR_DROP, "Hunk_Alloc failed on %i", size);
  }

  byte *buf;
  // The low end takes the address before its counter moves, the high end after. With a total of
  // 1000 and 100 permanent bytes at the high end, 64 more make 164 and the block starts at 836.
  if (hunk_permanent == &hunk_low) {
    buf = s_hunkData + hunk_permanent->permanent;
    hunk_permanent->permanent += size;
  } else {
    hunk_permanent->permanent += size;
    buf = s_hunkData + s_hunkTotal - hunk_permanent->permanent;
  }
  hunk_permanent->temp = hunk_permanent->permanent;
  memset(buf, 0, (size_t)size);

  int sum = hunk_low.permanent + hunk_high.permanent;
  // The cvar changes only once use has passed its value by more than HUNK_USED_SLACK, not on each
  // allocation.
  if (sum > Cvar_VariableIntegerValue("com_hunkused") + HUNK_USED_SLACK) {
    char value[16];
    Com_sprintf(value, sizeof(value), "%i", sum);
    Cvar_Set("com_hunkused", value);
  }
  s_hunkPermanentUsed = sum;
  return buf;
}

// Temporary blocks form a stack at the temporary end, each behind a header that records its whole
// size. Hunk blocks are not cleared, so callers must not count on zeros.
void *Hunk_AllocateTempMemory(int size) {
  // Before the hunk exists (early file reads) the zone stands in for it.
  if (!s_hunkData) {
    return Z_Malloc(size);
  }
  Hunk_SwapBanks();

  if (size < 0 || size > s_hunkTotal) {
    Com_Error(ERR_DROP, "Hunk_AllocateTempMemory: failed on %i", size);
  }
  size = HUNK_TEMP_SIZE(size);
  if ((long long)hunk_temp->temp + hunk_permanent->permanent + size > s_hunkTotal) {
    Com_Error(ERR_DROP, "Hunk_AllocateTempMemory: failed on %i", size);
  }

  byte *buf;
  if (hunk_temp == &hunk_low) {
    buf = s_hunkData + hunk_temp->temp;
    hunk_temp->temp += size;
  } else {
    hunk_temp->temp += size;
    buf = s_hunkData + s_hunkTotal - hunk_temp->temp;
  }
  if (hunk_temp->temp > hunk_temp->tempHighwater) {
    hunk_temp->tempHighwater = hunk_temp->temp;
  }

  hunkHeader_t *hdr = (hunkHeader_t *)buf;
  hdr->magic = HUNK_MAGIC;
  hdr->size = size;
  return hdr + 1;
}

void Hunk_FreeTempMemory(void *buffer) {
  // Chooses by the state at this moment, so a buffer taken from the zone has to be returned before
  // the hunk is created.
  if (!s_hunkData) {
    Z_Free(buffer);
    return;
  }
  // Only a pointer inside the hunk has a header worth reading.
  byte *data = (byte *)buffer;
  if (!data || data < s_hunkData + sizeof(hunkHeader_t) || data > s_hunkData + s_hunkTotal) {
    Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: bad magic");
  }
  hunkHeader_t *hdr = (hunkHeader_t *)buffer - 1;
  if (hdr->magic != HUNK_MAGIC) {
    Com_Error(ERR_FATAL, "Hunk_FreeTempMemory: bad magic");
  }
  hdr->magic = HUNK_FREE_MAGIC;

  if (hunk_temp == &hunk_low) {
    // At the low end the newest block ends at the temp top; at the high end it begins there.
    if ((byte *)hdr + hdr->size == s_hunkData + hunk_temp->temp) {
      hunk_temp->temp -= hdr->size;
      return;
    }
  } else {
    if ((byte *)hdr == s_hunkData + s_hunkTotal - hunk_temp->temp) {
      hunk_temp->temp -= hdr->size;
      return;
    }
  }
  // Blocks must be freed in reverse order to regain their space. This one keeps its space until
  // the temporary end is reset as a whole, by Hunk_ClearTempMemory for instance.
  Com_Printf("Hunk_FreeTempMemory: not the final block\n");
}

void Hunk_ClearTempMemory(void) {
  if (s_hunkData) {
    hunk_temp->temp = hunk_temp->permanent;
  }
}

void Hunk_SetMark(void) {
  hunk_low.mark = hunk_low.permanent;
  hunk_high.mark = hunk_high.permanent;
}

// Releases everything allocated at either end since Hunk_SetMark, temporary blocks included. The
// marks are 0 after Hunk_Clear, so with no mark set since then this empties the hunk.
void Hunk_ClearToMark(void) {
  hunk_low.permanent = hunk_low.temp = hunk_low.mark;
  hunk_high.permanent = hunk_high.temp = hunk_high.mark;
}

int Hunk_MemoryRemaining(void) {
  int low = hunk_low.permanent > hunk_low.temp ? hunk_low.permanent : hunk_low.temp;
  int high = hunk_high.permanent > hunk_high.temp ? hunk_high.permanent : hunk_high.temp;
  return s_hunkTotal - (low + high);
}

void Hunk_Clear(void) {
  // The modules and videos are shut down while the hunk's contents are still intact; once the
  // counters are reset, new allocations overwrite whatever was there.
  CL_ShutdownCGame();
  CL_ShutdownUI();
  SV_ShutdownGameModule();
  CIN_CloseAllVideos();

  memset(&hunk_low, 0, sizeof(hunk_low));
  memset(&hunk_high, 0, sizeof(hunk_high));
  hunk_permanent = &hunk_low;
  hunk_temp = &hunk_high;

  Cvar_Set("com_hunkused", "0");
  s_hunkPermanentUsed = 0;
  Com_DPrintf("Hunk_Clear: reset the hunk ok\n");
  VM_Clear();
}

void Hunk_GetUse(hunkUsed_t *low, hunkUsed_t *high) {
  *low = hunk_low;
  *high = hunk_high;
}

void Com_GetHunkInfo(int *used, int *expected) {
  *used = s_hunkPermanentUsed;
  *expected = s_hunkExpected;
}

void Com_SetExpectedHunkUsage(int expected) { s_hunkExpected = expected; }

// ---------------------------------------------------------------------------
// meminfo

// A byte count and the same in MB; a macro so the format stays checkable.
#define Com_MeminfoLine(fmt, bytes)              \
  do {                                           \
    int n_ = (bytes);                            \
    Com_Printf(fmt, n_, n_ / (1024.0 * 1024.0)); \
  } while (0)

void Com_Meminfo_f(void) {
  memzone_t *zone = Z_ZoneForTag(TAG_GENERAL);
  int zoneBytes = 0, zoneBlocks = 0, botlibBytes = 0, rendererBytes = 0;

  for (memblock_t *block = zone->blocklist.next; block != &zone->blocklist; block = block->next) {
    if (Cmd_Argc() > 1) {
      Com_Printf("block:%p    size:%7i    tag:%3i\n", (void *)block, block->size, block->tag);
    }
    if (block->tag != TAG_FREE) {
      zoneBytes += block->size;
      zoneBlocks++;
      if (block->tag == TAG_BOTLIB) {
        botlibBytes += block->size;
      } else if (block->tag == TAG_RENDERER) {
        rendererBytes += block->size;
      }
    }
    const char *fault = Z_ChainFault(zone, block);
    if (fault) {
      Com_Printf("ERROR: %s\n", fault);
    }
  }

  memzone_t *small = Z_ZoneForTag(TAG_SMALL);
  int smallBytes = 0;
  for (memblock_t *block = small->blocklist.next; block != &small->blocklist; block = block->next) {
    if (block->tag != TAG_FREE) {
      smallBytes += block->size;
    }
  }

  Com_MeminfoLine("%9i bytes (%6.2f MB) total hunk\n", s_hunkTotal);
  Com_MeminfoLine("%9i bytes (%6.2f MB) total zone\n", zone->size);
  Com_Printf("\n");
  Com_MeminfoLine("%9i bytes (%6.2f MB) low mark\n", hunk_low.mark);
  Com_MeminfoLine("%9i bytes (%6.2f MB) low permanent\n", hunk_low.permanent);
  if (hunk_low.temp != hunk_low.permanent) {
    Com_MeminfoLine("%9i bytes (%6.2f MB) low temp\n", hunk_low.temp);
  }
  Com_MeminfoLine("%9i bytes (%6.2f MB) low tempHighwater\n", hunk_low.tempHighwater);
  Com_Printf("\n");
  Com_MeminfoLine("%9i bytes (%6.2f MB) high mark\n", hunk_high.mark);
  Com_MeminfoLine("%9i bytes (%6.2f MB) high permanent\n", hunk_high.permanent);
  if (hunk_high.temp != hunk_high.permanent) {
    Com_MeminfoLine("%9i bytes (%6.2f MB) high temp\n", hunk_high.temp);
  }
  Com_MeminfoLine("%9i bytes (%6.2f MB) high tempHighwater\n", hunk_high.tempHighwater);
  Com_Printf("\n");
  Com_MeminfoLine("%9i bytes (%6.2f MB) total hunk in use\n", hunk_low.permanent + hunk_high.permanent);
  // Sums the temporary peaks above the permanent bytes. An end whose permanent data has passed its
  // old peak adds nothing: peak 40 and permanent 25 at the low end, 10 and 30 at the high end,
  // give 15.
  int unused = 0;
  if (hunk_low.tempHighwater > hunk_low.permanent) {
    unused += hunk_low.tempHighwater - hunk_low.permanent;
  }
  if (hunk_high.tempHighwater > hunk_high.permanent) {
    unused += hunk_high.tempHighwater - hunk_high.permanent;
  }
  Com_MeminfoLine("%9i bytes (%6.2f MB) unused highwater\n", unused);
  Com_Printf("\n");
  Com_Printf("%9i bytes (%6.2f MB) in %i zone blocks\n", zoneBytes, zoneBytes / (1024.0 * 1024.0), zoneBlocks);
  Com_MeminfoLine("        %9i bytes (%6.2f MB) in dynamic botlib\n", botlibBytes);
  Com_MeminfoLine("        %9i bytes (%6.2f MB) in dynamic renderer\n", rendererBytes);
  Com_MeminfoLine("        %9i bytes (%6.2f MB) in dynamic other\n", zoneBytes - botlibBytes - rendererBytes);
  Com_MeminfoLine("        %9i bytes (%6.2f MB) in small Zone memory\n", smallBytes);
}

// ===========================================================================
// Crypto hooks

void *Com_CryptoAlloc(size_t size) {
  // A size that int cannot hold becomes -1, which Z_TagMalloc refuses, instead of a truncated
  // small one. Failure is a fatal error, so GMP is not handed a null result.
  return Z_TagMalloc(size > (size_t)INT_MAX ? -1 : (int)size, TAG_CRYPTO);
}

// A null old makes this a plain allocation. Going from 64 to 32 bytes returns the same pointer;
// from 64 to 128 copies 64 bytes and frees the old block.
void *Com_CryptoRealloc(void *old, size_t oldSize, size_t newSize) {
  if (old && oldSize >= newSize) {
    return old;
  }
  void *block = Com_CryptoAlloc(newSize);
  if (old) {
    memcpy(block, old, oldSize);
    Z_Free(old);
  }
  return block;
}

void Com_CryptoFree(void *ptr, size_t size) {
  (void)size;
  Z_Free(ptr);
}

// Must run before GMP allocates its first number: a block from the default allocator would reach
// Z_Free without a zone header.
void Com_CryptoInit(void) { mp_set_memory_functions(Com_CryptoAlloc, Com_CryptoRealloc, Com_CryptoFree); }

// Nettle's callback passes no old size, so its context argument points at a length kept for that
// purpose and updated on each call.
void *Com_CryptoBufferRealloc(void *length, void *old, size_t newSize) {
  size_t *oldSize = (size_t *)length;
  void *block = Com_CryptoRealloc(old, *oldSize, newSize);
  *oldSize = newSize;
  return block;
}

// The buffer keeps the pointer to length, which must therefore live as long as the buffer does.
void Com_CryptoBufferInit(struct nettle_buffer *buffer, size_t *length) {
  *length = 0;
  nettle_buffer_init_realloc(buffer, length, Com_CryptoBufferRealloc);
}

void Com_CryptoRandom(void *context, size_t length, uint8_t *dst) {
  (void)context;
  // Com_RandomBytes takes an int count, so longer requests are split into pieces of at most
  // INT_MAX bytes; a length of 0 writes nothing.
  while (length > 0) {
    int chunk = length > (size_t)INT_MAX ? INT_MAX : (int)length;
    Com_RandomBytes(dst, chunk);
    dst += chunk;
    length -= (size_t)chunk;
  }
}

// Any GMP number or nettle buffer still in use after this sweep points at released memory.
void Com_CryptoFreeAll(void) { Z_FreeTags(TAG_CRYPTO); }
