// Memory for compiled bytecode: anonymous mappings that are written first and made
// read-execute afterwards (never writable and executable at once), and mappings in
// the low 2 GB of the address space, where 32-bit immediates can address them.
#ifndef PLATFORM_SYS_MEMORY_H
#define PLATFORM_SYS_MEMORY_H

#include <cstddef>

#include "zu_shared.h"

// Everything below this address is reachable through a sign-extended 32-bit
// displacement.
#define SYS_LOW_MEMORY_LIMIT 0x80000000ull

// A zeroed read-write mapping of size bytes (rounded up to whole pages), or null.
// With low set it must lie wholly below SYS_LOW_MEMORY_LIMIT, else it is refused.
void *Sys_MapMemory(size_t size, bool low);
// Makes a mapping (or a page-aligned part of it) read-execute or read-only.
bool Sys_ProtectExecutable(void *base, size_t size);
bool Sys_ProtectReadOnly(void *base, size_t size);
void Sys_UnmapMemory(void *base, size_t size);

size_t Sys_PageSize(void);

#endif
