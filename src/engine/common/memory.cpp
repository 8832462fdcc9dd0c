// Zone and hunk memory.
#include "common/memory.h"

#include <climits>
#include <cstdlib>
#include <cstring>


#include "common/common.h"
#include "platform/sys.h"

// ===========================================================================
// Zones

static memzone_t *mainzone;
static memzone_t *smallzone;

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
  int megs = MIN_ZONE_MEGS;
  if (megs < MIN_ZONE_MEGS) {
    megs = MIN_ZONE_MEGS;
  }
  if (megs > MAX_ZONE_MEGS) {
    megs = MAX_ZONE_MEGS;
  }
  return megs;
}

static void Z_CreateMainZone(int megs) {
  mainzone = Z_CreateZone(megs * 1024 * 1024);
  if (!mainzone) {
    Com_Error(ERR_FATAL, "Zone data failed to allocate %iMB", megs);
  }
}

void Com_InitZoneMemory(void) {
  int megs = Z_MainZoneMegs();
  if (mainzone) {
    // Something allocated before start-up got a zone of the default size; an
    // empty one can still be replaced by the one asked for.
    if (mainzone->size == megs * 1024 * 1024) {
      return;
    }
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
  memset(buf, 0, (size_t)size);
  return buf;
}

void *Z_SmallMalloc(int size) { return Z_TagMalloc(size, TAG_SMALL); }

static int Z_Trailer(const memblock_t *block) {
  int trailer;
  memcpy(&trailer, (const byte *)(block + 1) + block->dataSize, sizeof(trailer));
  return trailer;
}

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
    block = prev->next;
  }
}

// ---------------------------------------------------------------------------
// Static strings: "" and the ten one-digit strings are so common that they are
// never allocated.

typedef struct {
  memblock_t b;
  char mem[2];
} memstatic_t;

#define Z_STATIC_STRING(text) \
  { {(int)sizeof(memstatic_t), TAG_STATIC, nullptr, nullptr, ZONEID, 2}, text }

static memstatic_t emptystring = Z_STATIC_STRING("");
static memstatic_t numberstring[] = {
    Z_STATIC_STRING("0"), Z_STATIC_STRING("1"), Z_STATIC_STRING("2"), Z_STATIC_STRING("3"),
    Z_STATIC_STRING("4"), Z_STATIC_STRING("5"), Z_STATIC_STRING("6"), Z_STATIC_STRING("7"),
    Z_STATIC_STRING("8"), Z_STATIC_STRING("9")};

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
  if (block->next == &zone->blocklist) {
    return nullptr;
  }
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
    for (int i = 0; i < count; i += 64) {
      sum = sum + words[i];
    }
  }

  Com_DPrintf("Com_TouchMemory: %i msec\n", Sys_Milliseconds() - start);
}

