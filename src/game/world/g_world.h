// What the game logic asks of the game world: its map entities, movers,
// buildables, weapons and missiles.
#ifndef GAME_WORLD_G_WORLD_H
#define GAME_WORLD_G_WORLD_H

// ---- Values of map entities ----
// The entity's pair when its time is above 0, else the class's when that time is
// above 0, else the fallback. A negative variance becomes 0; one not below the time
// becomes 0.99 times the time, so that every use stays positive.
void G_SetTimeVariance(variatingTime_t *result, variatingTime_t entity, variatingTime_t eclass,
                       variatingTime_t fallback);

#endif
