#include "shared/bg_public.h"

// A generator of the game's own, so that picks are the same on every platform and
// nothing else that calls the C library's rand() can shift them.
static uint32_t randState = 1;

void BG_SeedRand(unsigned int seed) { randState = seed; }

int BG_Rand(void) {
  randState = randState * 1103515245u + 12345u;
  return (int)(randState >> 16) & BG_RAND_MAX;
}
