// Anonymous mappings through mmap and mprotect.
#include "platform/sys_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

size_t Sys_PageSize(void) {
  static size_t page;
  if (!page) {
    long size = sysconf(_SC_PAGESIZE);
    page = size > 0 ? (size_t)size : 4096;
  }
  return page;
}

// Integer division drops the partial page: with 4096-byte pages, 5000 becomes 9095 / 4096 * 4096 =
// 8192.
static size_t Sys_PageRound(size_t size) {
  const size_t page = Sys_PageSize();
  return (size + page - 1) / page * page;
}

void *Sys_MapMemory(size_t size, bool low) {
  if (!size) return nullptr;
  const size_t bytes = Sys_PageRound(size);
  // The rounding wraps for a size within a page of the top of size_t, which shows as a result
  // smaller than the request.
  if (bytes < size) return nullptr;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
  if (low) flags |= MAP_32BIT;
#else
  if (low) return nullptr;
#endif
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (low && (uint64_t)(uintptr_t)p + bytes > SYS_LOW_MEMORY_LIMIT) {
    munmap(p, bytes);
    return nullptr;
  }
  return p;
}

bool Sys_ProtectExecutable(void *base, size_t size) {
  return mprotect(base, Sys_PageRound(size), PROT_READ | PROT_EXEC) == 0;
}

bool Sys_ProtectReadOnly(void *base, size_t size) {
  return mprotect(base, Sys_PageRound(size), PROT_READ) == 0;
}

// Takes the size first asked for: it rounds to the same whole pages as in Sys_MapMemory, so
// nothing of the mapping stays behind.
void Sys_UnmapMemory(void *base, size_t size) {
  if (base) munmap(base, Sys_PageRound(size));
}
