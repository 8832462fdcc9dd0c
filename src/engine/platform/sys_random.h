// Random bytes from the operating system's cryptographic source.
#ifndef PLATFORM_SYS_RANDOM_H
#define PLATFORM_SYS_RANDOM_H

#include "zu_shared.h"

// Fills buf with len random bytes; 1 on success, 0 when the source failed (buf is
// then not to be trusted).
int Sys_RandomBytes(byte *buf, int len);

#endif
