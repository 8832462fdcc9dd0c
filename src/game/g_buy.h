// Humans' trade at the armoury, and the room check every change of body needs
// (putting on or taking off the battlesuit, an alien's evolution).
#ifndef GAME_G_BUY_H
#define GAME_G_BUY_H

// True when the player's body can become the class's here. newOrigin gets where the
// new body stands: its bottom where the old one's was, lifted a little when the wider
// box would touch a wall beside it.
bool G_RoomForClassChange(gentity_t *ent, int newClass, vec3_t newOrigin);

#endif
