// The weapon step of player movement: switching, reloading, firing, charges and
// the torso's animation, and the gestures. Not built yet: until it is, a step
// leaves the weapon, its timers and the torso as they are.
#include "shared/bg_local.h"

void PM_Weapon(void) {}

void PM_Animate(void) {}

void PM_TorsoAnimation(void) {}
