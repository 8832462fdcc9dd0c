/*
 * Tests missiles from launch to end: the fall of power with age, bounces, splash, impacts on
 * surfaces and players, and the effects of hive missiles and lock blobs. Apart from the power
 * table, a test starts a level, places a shooter and targets, launches through the spawn function
 * of the missile's kind, and then runs frames or sets off the explosion itself. The entity type
 * tells the outcome: it stays ENT_MISSILE in flight and changes when the missile ends, while
 * event, health and position show how it ended.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "firing_fixture.h"

namespace {

class MissileTest : public FiringTest {
 protected:
  // A shooter far from everything the test looks at.
  gentity_t *Shooter(int team = TEAM_HUMANS) {
    // The class follows the team, but aliens get the blaster too, since the tests launch missiles
    // themselves. The shooter takes client 1, which leaves 2 for the target.
    return Armed(1, team, team == TEAM_HUMANS ? CLS_HUMAN_BASE : CLS_LEVEL3UPG, WPN_BLASTER, -1200, -1200, 24);
  }
};

TEST_F(MissileTest, PowerFallsOffWithAgeByTheKindsCurves) {
  StartOnBuildsite();
  // Age counts from the launch. The cannon at 2560 is 2048 past its 512, giving 1 / sqrt(4) = 0.5.
  // The flame peaks at 150 and reaches cos(601 pi / 1202) = cos(pi / 2) = 0 at 751, then stays at
  // 0 unless the fadeout is switched off.
  struct Row {
    const char *kind;
    int age;
    bool fadeout;
    float factor;
  } rows[] = {
      {"lcannon", 0, true, 1.0f},
      {"lcannon", 512, true, 1.0f},
      {"lcannon", 1152, true, cosf(1.5625f / 3.375f)},  // about 0.895
      {"lcannon", 2560, true, 1.0f / sqrtf(2048.0f / 512.0f)},
      {"pulse", 768, true, 1.0f},
      {"pulse", 768 + 1920, true, 1.0f / sqrtf(1920.0f / 768.0f)},
      {"flame", 0, true, cosf(-150.0f * (float)M_PI / 1202.0f)},  // about 0.924
      {"flame", 150, true, 1.0f},
      {"flame", 751, true, 0.0f},
      {"flame", 2000, true, 0.0f},
      {"flame", 2000, false, 1.0f},
      {"blaster", 9000, true, 1.0f},
  };
  gentity_t *missile = G_Spawn();
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.kind) + " " + std::to_string(row.age));
    SetCvar("g_flameFadeout", row.fadeout ? "1" : "0");
    // The class name picks the curve and buildTime gives the age, so one entity can serve all rows
    // without flying.
    missile->classname = row.kind;
    missile->buildTime = level.levelTime - row.age;
    EXPECT_NEAR(G_MissilePowerFactor(missile), row.factor, 1e-4f);
  }
  EXPECT_NEAR(cosf(-150.0f * (float)M_PI / 1202.0f), 0.924f, 1e-3f);
  EXPECT_NEAR(cosf(1.5625f / 3.375f), 0.895f, 1e-3f);
}

TEST_F(MissileTest, AGrenadeBouncesOffAPlayerAndExplodesAfterFiveSeconds) {
  StartOnBuildsite();
  gentity_t *thrower = Shooter();
  gentity_t *alien = Player(2, TEAM_ALIENS, CLS_LEVEL3, 0, 0, 40);
  const vec3_t start = {-60, 0, 40}, dir = {1, 0, 0};
  int launched = level.levelTime;
  gentity_t *grenade = G_SpawnGrenade(thrower, start, dir);
  EXPECT_EQ(grenade->s.eFlags & EF_BOUNCE_HALF, EF_BOUNCE_HALF);
  bool bounced = false;
  // Runs up to the last frame before the five seconds are over; the grenade must still be a
  // missile in each of them.
  for (int t = launched + FRAME_MSEC; t < launched + 5000; t += FRAME_MSEC) {
    RunFrame(t);
    ASSERT_EQ(grenade->s.eType, ENT_MISSILE) << t;
    // The grenade flies towards positive x, so a negative x speed means that the player threw it
    // back.
    if (EventOf(grenade) == EV_GRENADE_BOUNCE && grenade->s.pos.trDelta[0] < 0) bounced = true;
  }
  EXPECT_TRUE(bounced);
  EXPECT_EQ(alien->health, 100);
  RunFrame(launched + 5000);
  // The entity outlives the explosion as a plain carrier of its event and is freed after that.
  EXPECT_EQ(grenade->s.eType, ENT_GENERAL);
  EXPECT_EQ(EventOf(grenade), EV_MISSILE_MISS);
  EXPECT_TRUE(grenade->freeAfterEvent);
}

TEST_F(MissileTest, AGrenadesSplashReachesWhatLiesWithin192Units) {
  StartOnBuildsite();
  gentity_t *thrower = Shooter();
  // Eggpods 40 wide at 191, 193 and 96 units from the point of the explosion.
  gentity_t *near = Built(BLD_EGGPOD, 211, 0), *beyond = Built(BLD_EGGPOD, -213, 0), *half = Built(BLD_EGGPOD, 0, 116);
  ASSERT_TRUE(near && beyond && half);
  const vec3_t dir = {0, 0, 1};
  // Taking the eggpods' own height leaves only the horizontal distance: 211 - 20 = 191, 213 - 20 =
  // 193 and 116 - 20 = 96.
  vec3_t point = {0, 0, near->r.currentOrigin[2]};
  gentity_t *grenade = G_SpawnGrenade(thrower, point, dir);
  G_SetOrigin(grenade, point);
  G_ExplodeMissile(grenade);
  // 310 / 192 is about 1.6, and the damage is cut to the whole number 1.
  EXPECT_EQ(near->health, 500 - 1);  // 310 x (1 - 191 / 192)
  EXPECT_EQ(beyond->health, 500);
  // At half the radius half of the 310 is left.
  EXPECT_EQ(half->health, 500 - 155);
}

TEST_F(MissileTest, AMissileOnASurfaceThatTakesNoImpactsGoesWithoutAnEvent) {
  StartInSkyRoom();
  gentity_t *shooter = Shooter();
  const vec3_t start = {200, 0, 100}, dir = {1, 0, 0};
  gentity_t *bolt = G_SpawnBlasterBolt(shooter, start, dir);
  // Kept because the entity is expected to be freed; its slot is then looked up by number.
  int number = bolt->s.number;
  RunUntil(level.levelTime + 200);
  EXPECT_FALSE(g_entities[number].inuse);
  EXPECT_TRUE(TempEvents(EV_MISSILE_MISS).empty());
}

TEST_F(MissileTest, ABoltWhoseBoxGrazesAWallFliesOnWhileAFlameStops) {
  StartOnBuildsite();
  gentity_t *shooter = Shooter();
  // The thin wall spans x -770..-762 and y -64..64: boxes along x -758 touch it.
  const vec3_t start = {-758, -300, 100}, dir = {0, 1, 0};
  // Both start at the same point, 4 units off the wall's face at x -762, so their paths miss the
  // wall and only their boxes touch it.
  gentity_t *bolt = G_SpawnBlasterBolt(shooter, start, dir);
  gentity_t *flame = G_SpawnFlame(shooter, start, dir);
  RunUntil(level.levelTime + 500);
  EXPECT_EQ(bolt->s.eType, ENT_MISSILE);
  EXPECT_GT(bolt->r.currentOrigin[1], 64.0f);
  EXPECT_NE(flame->s.eType, ENT_MISSILE);
  EXPECT_LT(flame->r.currentOrigin[1], -64.0f);
}

TEST_F(MissileTest, AHiveMissileSparesAnAlienAndExplodesWithoutSplashSoonAfter) {
  StartOnBuildsite();
  gentity_t *hive = G_Spawn();
  hive->classname = "hivetest";
  gentity_t *alien = Player(2, TEAM_ALIENS, CLS_LEVEL3, 0, 0, 40);
  const vec3_t start = {-60, 0, 40}, dir = {1, 0, 0};
  gentity_t *missile = G_SpawnHiveMissile(hive, start, dir);
  int hit = 0;
  for (int t = level.levelTime + FRAME_MSEC; !hit && t < level.levelTime + 1000; t += FRAME_MSEC) {
    RunFrame(t);
    // Touching the alien makes it the missile's owner, which is how the test learns the frame of
    // the hit.
    if (missile->r.ownerNum == alien->s.number) hit = t;
  }
  ASSERT_NE(hit, 0);
  EXPECT_EQ(missile->nextthink, hit + 100);
  // One frame before the 100 ms are over the missile must still be flying.
  RunUntil(hit + 75);
  EXPECT_EQ(missile->s.eType, ENT_MISSILE);
  RunUntil(hit + 100);
  EXPECT_EQ(missile->s.eType, ENT_GENERAL);
  EXPECT_EQ(alien->health, 100);
}

TEST_F(MissileTest, ALockBlobHoldsAHumanWithoutHurtingIt) {
  StartOnBuildsite();
  gentity_t *trapper = Shooter(TEAM_ALIENS);
  gentity_t *human = Player(2, TEAM_HUMANS, CLS_HUMAN_BASE, 0, 0, 40, 90);
  const vec3_t start = {-60, 0, 40}, dir = {1, 0, 0};
  gentity_t *blob = G_SpawnLockBlob(trapper, start, dir);
  RunUntil(level.levelTime + 300);
  EXPECT_NE(blob->s.eType, ENT_MISSILE);
  playerState_t *ps = &human->client->ps;
  EXPECT_TRUE(ps->stats[STAT_STATE] & SS_BLOBLOCKED);
  EXPECT_GT(human->client->lastLockTime, LEVEL_START);
  const vec3_t view = {0, 1, 0};
  // The lock keeps the human's own view, yaw 90 or (0, 1, 0), and not the blob's direction of
  // flight, (1, 0, 0).
  EXPECT_EQ(ps->stats[STAT_VIEWLOCK], Zu_DirectionToByte(view));
  EXPECT_EQ(human->health, 100);
}

}  // namespace
