// Lag compensation of instant hits: every frame the players' boxes go into a ring
// of MAX_UNLAGGED_TIMES frames; before a client's command runs, where it saw the
// others is interpolated for that command's time, and its attacks move them there
// for as long as one attack takes.
#ifndef GAME_G_UNLAGGED_H
#define GAME_G_UNLAGGED_H

// Once per level frame: every player's box into the ring.
void G_UnlaggedStore(void);
// Forgets the client's stored frames (a spawn or a teleport breaks its path).
void G_UnlaggedClear(gentity_t *ent);
// Where every other player was at the time, as the shooter saw them.
void G_UnlaggedCalc(int time, gentity_t *shooter);
// Moves the players back to where the shooter saw them; with a muzzle, only those
// within range of it. Players already moved back stay as they are.
void G_UnlaggedRewind(gentity_t *shooter, const vec3_t muzzle, float range);
// Puts every player moved back where it really is.
void G_UnlaggedRestore(void);
// After the player's move: the players its path ran into are no longer where it saw
// them.
void G_UnlaggedDetectCollisions(gentity_t *ent);

#endif
