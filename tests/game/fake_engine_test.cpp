#include <gtest/gtest.h>

#include <string>

#include "support/collision_world.h"
#include "support/game_setup.h"

namespace {

class HarnessTest : public GameTest {};

TEST_F(HarnessTest, TheFlatFloorStopsBoxesAtItsHeight) {
  engine.floorHeight = 8.0f;
  vec3_t start = {0, 0, 100}, end = {0, 0, -100}, mins = {-15, -15, -24}, maxs = {15, 15, 32};
  trace_t tr;
  trap_Trace(&tr, start, mins, maxs, end, ENTITYNUM_NONE, CONTENTS_SOLID);
  EXPECT_FLOAT_EQ(tr.endpos[2], 32.0f);  // the box's bottom rests on the floor
  EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
  EXPECT_FLOAT_EQ(tr.plane.normal[2], 1.0f);

  trap_Trace(&tr, start, mins, maxs, end, ENTITYNUM_NONE, CONTENTS_WATER);  // the floor is solid only
  EXPECT_EQ(tr.fraction, 1.0f);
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
  MW_SetHeaderInt(&map, 4, 99);
  EXPECT_FALSE(world.Load(map, "broken", &why));
  EXPECT_NE(why.find("maps/broken.bsp has wrong version number"), std::string::npos) << why;
  EXPECT_EQ(engine.CallsTo(G_ERROR).size(), 1u);
}

}  // namespace
