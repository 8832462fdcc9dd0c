// The game's shared definitions: memory pool, text helpers and its random source.
#ifndef GAME_BG_PUBLIC_H
#define GAME_BG_PUBLIC_H

#include "zu_shared.h"
#include "shared/bg_alloc.h"
#include "shared/bg_text.h"

// The one random value of the game, 0..BG_RAND_MAX. Every random pick of the game
// draws from it; GAME_INIT seeds it and tests may seed it themselves.
#define BG_RAND_MAX 0x7FFF
int BG_Rand(void);
void BG_SeedRand(unsigned int seed);

#endif
