/*
 * Checks the fake engine's own collision services through the trap calls the game uses. Traces
 * first meet the bare floor set by floorHeight, then a generated map that CollisionWorld loads and
 * puts behind the same calls. A corrupted map has to end in a recorded G_ERROR and a false return.
 * The last test compares the box query with a plain scan over engine.linked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/collision_world.h"
#include "support/game_setup.h"

namespace {

class HarnessTest : public GameTest {};

TEST_F(HarnessTest, TheFlatFloorStopsBoxesAtItsHeight) {
  engine.floorHeight = 8.0f;
  // The box reaches 24 below its origin, so resting on a floor at 8 puts the origin at 8 + 24 =
  // 32.
  vec3_t start = {0, 0, 100}, end = {0, 0, -100}, mins = {-15, -15, -24}, maxs = {15, 15, 32};
  trace_t tr;
  trap_Trace(&tr, start, mins, maxs, end, ENTITYNUM_NONE, CONTENTS_SOLID);
  EXPECT_FLOAT_EQ(tr.endpos[2], 32.0f);  // the box's bottom rests on the floor
  EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
  EXPECT_FLOAT_EQ(tr.plane.normal[2], 1.0f);

  trap_Trace(&tr, start, mins, maxs, end, ENTITYNUM_NONE, CONTENTS_WATER);  // the floor is solid only
  EXPECT_EQ(tr.fraction, 1.0f);
  // One unit under the floor's top at 8, the trace begins in solid but leaves it on the way up to
  // 100: startsolid holds and allsolid doesn't.
  vec3_t below = {0, 0, 7};
  trap_Trace(&tr, below, nullptr, nullptr, start, ENTITYNUM_NONE, CONTENTS_SOLID);
  EXPECT_TRUE(tr.startsolid);
  EXPECT_FALSE(tr.allsolid);
  EXPECT_EQ(trap_PointContents(below, ENTITYNUM_NONE), CONTENTS_SOLID);
}

TEST_F(HarnessTest, MapWriterMapsAreTracedByTheRealCollisionModel) {
  CollisionWorld world(engine);
  mwScene scene;
  MW_SceneBoxRoom(&scene);
  std::string why;
  ASSERT_TRUE(world.Load(scene, "box", &why)) << why;

  // Down onto the floor (z = 0), and up against the ceiling (z = 256).
  vec3_t start = {0, 0, 128}, down = {0, 0, -500}, up = {0, 0, 500}, mins = {-16, -16, -24}, maxs = {16, 16, 32};
  trace_t tr;
  trap_Trace(&tr, start, mins, maxs, down, ENTITYNUM_NONE, CONTENTS_SOLID);
  // Compared with a tolerance, since the real model stops a trace slightly short of the surface.
  EXPECT_NEAR(tr.endpos[2], 24.0f, 0.2f);
  EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
  trap_Trace(&tr, start, nullptr, nullptr, up, ENTITYNUM_NONE, CONTENTS_SOLID);
  EXPECT_NEAR(tr.endpos[2], 256.0f, 0.2f);

  vec3_t inWall = {-260, 0, 100}, inRoom = {0, 0, 100};
  EXPECT_EQ(trap_PointContents(inWall, ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(trap_PointContents(inRoom, ENTITYNUM_NONE), 0);
  EXPECT_TRUE(engine.FileExists("maps/box.bsp"));
}

TEST_F(HarnessTest, ABrokenMapFailsThroughTheGamesErrorPath) {
  CollisionWorld world(engine);
  mwScene scene;
  MW_SceneBoxRoom(&scene);
  mwMap map;
  std::string why;
  ASSERT_TRUE(MW_Build(scene, &map, &why)) << why;
  // Building has to succeed first; the finished header's version integer is then spoilt, so the
  // load gets as far as the version check.
  MW_SetHeaderInt(&map, 4, 99);
  EXPECT_FALSE(world.Load(map, "broken", &why));
  EXPECT_NE(why.find("maps/broken.bsp has wrong version number"), std::string::npos) << why;
  EXPECT_EQ(engine.CallsTo(G_ERROR).size(), 1u);
}

TEST_F(HarnessTest, EntitiesInABoxAreThoseWhoseBoundsMeetItInNumberOrder) {
  // Entities scattered far and near, small and huge, some relinked elsewhere,
  // some unlinked, one linked with bounds that are no numbers, against boxes of
  // every size: the answer is that of a look at every linked entity.
  std::mt19937 rng(5);
  auto coordinate = [&](float range) { return std::uniform_real_distribution<float>(-range, range)(rng); };
  static gentity_t ents[200];
  for (int round = 0; round < 3; round++) {
    for (int n = 0; n < 200; n++) {
      gentity_t *e = &ents[n];
      if (round > 0 && n % 3) continue;  // a third moves on each later round
      e->s.number = MAX_CLIENTS + n;
      float range = n % 7 == 0 ? 60000.0f : 3000.0f, half = n % 11 == 0 ? 2500.0f : 20.0f;
      for (int i = 0; i < 3; i++) {
        e->r.currentOrigin[i] = coordinate(range);
        e->r.mins[i] = -half;
        e->r.maxs[i] = half;
      }
      // 13 isn't a multiple of 3, so this entity is placed in round 0 only and keeps its NaN
      // origin through the later rounds.
      if (n == 13) e->r.currentOrigin[0] = NAN;
      trap_LinkEntity(e);
      if (n % 17 == 0) trap_UnlinkEntity(e);
    }
    for (int q = 0; q < 300; q++) {
      vec3_t mins, maxs;
      float half = q % 5 == 0 ? 4000.0f : 64.0f;
      for (int i = 0; i < 3; i++) {
        float c = coordinate(q % 9 == 0 ? 60000.0f : 3000.0f);
        mins[i] = c - half;
        maxs[i] = c + half;
      }
      // Scanning by rising number gives the expected list its order, so the comparison below also
      // fails on a right set in the wrong order.
      std::vector<int> expected;
      for (int number = 0; number < MAX_GENTITIES; number++) {
        const sharedEntity_t *e = engine.linked[number];
        if (e && Zu_BoundsIntersect(mins, maxs, e->r.absmin, e->r.absmax)) expected.push_back(number);
      }
      int list[MAX_GENTITIES];
      int count = trap_EntitiesInBox(mins, maxs, list, MAX_GENTITIES);
      ASSERT_EQ(std::vector<int>(list, list + count), expected) << "round " << round << ", box " << q;
    }
  }
  // The array is static and outlives the test, so its links are taken down here; those already
  // unlinked go through a second unlink.
  for (auto &e : ents) trap_UnlinkEntity(&e);
}

}  // namespace
