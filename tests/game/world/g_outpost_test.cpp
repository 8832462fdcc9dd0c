/*
 * Runs the outpost scene frame by frame and turns what a turret and its target do into lists of
 * frame times, which are then compared with the turret's timing. The map's own turret is measured
 * first, against an alien put at the egg's spawn point; the same alien stays as the target while a
 * builder places a second turret. Both measurements use one watcher that goes on from the current
 * level time, so the second has to follow the first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "firing_fixture.h"

namespace {

class OutpostTest : public FiringTest {
 protected:
  // The frames of the turret's shots and of the alien's losses of health.
  void Watch(gentity_t *turret, gentity_t *alien, int until, std::vector<int> *spinups, std::vector<int> *shots,
             std::vector<int> *hurts) {
    for (int t = level.levelTime + FRAME_MSEC; t <= until; t += FRAME_MSEC) {
      // Both values are read before the frame runs, so an event counts only in the frame where it
      // changes and a loss of health only in the frame that caused it.
      int event = turret->s.event, health = alien->health;
      RunFrame(t);
      if (turret->s.event != event && EventOf(turret) == EV_MGTURRET_SPINUP) spinups->push_back(t);
      if (turret->s.event != event && EventOf(turret) == EV_FIRE_WEAPON) shots->push_back(t);
      if (alien->health < health) hurts->push_back(t);
    }
  }
};

TEST_F(OutpostTest, TheMapsTurretShootsAnAlienAtTheEggsSpawnPointAndABuiltTurretJoinsIn) {
  mwScene scene;
  MW_SceneOutpost(&scene);
  StartOn(scene);
  RunUntil(LEVEL_START + 500);
  std::vector<gentity_t *> turrets = OfClass("team_human_mgturret"), eggs = OfClass("team_alien_spawn");
  ASSERT_EQ(turrets.size(), 1u);
  ASSERT_EQ(eggs.size(), 1u);
  ASSERT_EQ(OfClass("team_human_reactor").size(), 1u);
  ASSERT_EQ(OfClass("team_human_spawn").size(), 1u);
  ASSERT_EQ(OfClass("team_alien_overmind").size(), 1u);
  gentity_t *egg = eggs[0];
  vec3_t point;
  ASSERT_EQ(G_SpawnPointBlocker(egg->s.number, egg->r.currentOrigin, egg->s.origin2, BLD_EGGPOD, point), nullptr);
  EXPECT_LT(PointDistance(point, turrets[0]->r.currentOrigin), 400.0f);

  // An alien hatched there: one shot per attackSpeed from 750 ms after the lock.
  gentity_t *alien = Player(2, TEAM_ALIENS, CLS_LEVEL0, point[0], point[1], point[2]);
  // Enough health to outlast both watches, so the second turret still has a living target.
  alien->health = 100000;
  int speed = BG_BuildableAttrs(BLD_MGTURRET)->attackSpeed;
  std::vector<int> spinups, shots, hurts;
  Watch(turrets[0], alien, level.levelTime + 3000, &spinups, &shots, &hurts);
  ASSERT_EQ(spinups.size(), 1u);
  ASSERT_GE(shots.size(), 3u);
  EXPECT_EQ(shots[0], spinups[0] + 750);
  for (size_t i = 1; i < shots.size(); i++) EXPECT_EQ(shots[i] - shots[i - 1], speed);
  // Equal lists mean that each shot took health in the very frame it was fired.
  EXPECT_EQ(hurts, shots);

  // A human builder places a second turret with the construction kit; built, it
  // fires too.
  gentity_t *builder = BuilderFor(TEAM_HUMANS, -250, -200, 24);
  builder->s.weapon = builder->client->ps.weapon = WPN_CKIT;
  builder->client->ps.viewheight = 26;
  builder->client->ps.stats[STAT_BUILDABLE] = BLD_MGTURRET;
  G_FirePrimaryMode(builder);
  turrets = OfClass("team_human_mgturret");
  ASSERT_EQ(turrets.size(), 2u);
  // Relies on the search giving the map's turret first and the new one second.
  gentity_t *built = turrets[1];
  EXPECT_FALSE(built->spawned);
  EXPECT_EQ(builder->client->ps.stats[STAT_BUILDABLE], BLD_NONE);
  EXPECT_EQ(builder->client->ps.stats[STAT_MISC], BG_BuildableAttrs(BLD_MGTURRET)->buildTime);
  // Once unlinked, the builder is no longer in the way of traces.
  trap_UnlinkEntity(builder);
  spinups.clear();
  shots.clear();
  hurts.clear();
  int begun = level.levelTime;
  Watch(built, alien, begun + BG_BuildableAttrs(BLD_MGTURRET)->buildTime + 2000, &spinups, &shots, &hurts);
  EXPECT_TRUE(built->spawned);
  ASSERT_FALSE(shots.empty());
  EXPECT_GT(shots[0], begun + BG_BuildableAttrs(BLD_MGTURRET)->buildTime);
}

}  // namespace
