// Helpers of the tests of weapons, missiles and buildable behaviour on top of the
// world fixture: armed players, a room with a wall that takes no impacts, the
// events of temporary entities, and a stub of the world's random source.
#ifndef GAME_WORLD_FIRING_FIXTURE_H
#define GAME_WORLD_FIRING_FIXTURE_H

#include <vector>

#include "world_fixture.h"

class FiringTest : public WorldTest {
 protected:
  FiringTest();
  ~FiringTest() override;

  // A 1024-unit room (x, y -512..512, z 0..512) with a wall that takes no impacts
  // (a sky) across x 300..316.
  void StartInSkyRoom();
  // The player holding the weapon as its s.weapon and ps.weapon, with view height 26.
  gentity_t *Armed(int clientNum, int team, int playerClass, int weapon, float x, float y, float z,
                   float yaw = 0.0f);
  // Temporary entities in use carrying the event.
  std::vector<gentity_t *> TempEvents(int event);
  // The event an entity carries now, without the toggle bits.
  static int EventOf(const gentity_t *ent) { return ent->s.event & ~EV_EVENT_BITS; }
};

#endif
