// Queries on a loaded map, checked against what the map writer knows of the map
// it built: its leaf cells, clusters, areas and visibility matrix, and a brute
// force over all of the scene's brushes for contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "collision/cm_local.h"
#include "common/cvar.h"
#include "support/collision_maps.h"

namespace {

class CmQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { CollisionTestReset(); }
  void TearDown() override { CollisionTestReset(); }

  void Load(const mwScene &s) {
    scene = s;
    std::string why;
    ASSERT_TRUE(BuildAndLoadScene(scene, &map, &why)) << why;
  }

  mwVec3 RandomPoint(std::mt19937 &rng, float margin = 0) {
    mwVec3 p;
    for (int k = 0; k < 3; k++) {
      std::uniform_real_distribution<float> d(map.worldMins[k] - margin, map.worldMaxs[k] + margin);
      p[k] = d(rng);
    }
    return p;
  }

  // Contents by brute force over the scene's brushes of one model, in the same
  // float arithmetic as the file's planes, and the rule that leafs outside every
  // area are solid.
  int BruteContents(const mwVec3 &p, int model) {
    if (model == 0 && map.leafs[MW_PointLeaf(map, p)].area == -1)
      return CONTENTS_SOLID;
    int contents = 0;
    for (const mwBrush &b : scene.brushes) {
      if (b.model != model)
        continue;
      bool inside = true;
      for (int k = 0; k < 3 && inside; k++)
        inside = p[k] >= b.mins[k] && p[k] <= b.maxs[k];
      for (const mwPlane &pl : b.extra) {
        if (inside && p[0] * pl.normal[0] + p[1] * pl.normal[1] + p[2] * pl.normal[2] > pl.dist)
          inside = false;
      }
      if (inside)
        contents |= scene.shaders[b.shader].contentFlags;
    }
    return contents;
  }

  mwScene scene;
  mwMap map;
};

TEST_F(CmQueryTest, NoMapLoaded) {
  const vec3_t p = {1, 2, 3};
  EXPECT_EQ(CM_PointLeafnum(p), 0);
  EXPECT_EQ(CM_PointContents(p, 0), 0);
  int list[4], last = -5;
  EXPECT_EQ(CM_BoxLeafnums(p, p, list, 4, &last), 0);
  EXPECT_EQ(last, 0);
  EXPECT_NE(CM_ClusterPVS(0), nullptr);
}

TEST_F(CmQueryTest, PointLeafsMatchTheWritersCells) {
  mwScene s;
  MW_ScenePlaza(&s);
  Load(s);
  std::mt19937 rng(7);
  int before = cm_stats.points;
  for (int i = 0; i < 4000; i++) {
    mwVec3 p = RandomPoint(rng);
    int leaf = CM_PointLeafnum(p.data());
    ASSERT_EQ(leaf, MW_PointLeaf(map, p));
    const mwLeaf &cell = map.leafs[leaf];
    for (int k = 0; k < 3; k++) {
      ASSERT_GE(p[k], cell.mins[k]);
      ASSERT_LE(p[k], cell.maxs[k]);
    }
    ASSERT_EQ(CM_LeafCluster(leaf), cell.cluster);
    ASSERT_EQ(CM_LeafArea(leaf), cell.area);
  }
  EXPECT_EQ(cm_stats.points - before, 4000);

  // A point on a split plane goes to the front: each cell's low corner lies on
  // the planes that bound it from below, and belongs to that cell.
  for (size_t i = 0; i < map.leafs.size(); i++)
    ASSERT_EQ(CM_PointLeafnum(map.leafs[i].mins.data()), (int)i);
}

TEST_F(CmQueryTest, BoxLeafsMatchTheWritersCells) {
  mwScene s;
  MW_ScenePlaza(&s);
  Load(s);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> size(1, 400);
  for (int i = 0; i < 500; i++) {
    mwVec3 lo = RandomPoint(rng), hi;
    for (int k = 0; k < 3; k++)
      hi[k] = std::min(lo[k] + size(rng), map.worldMaxs[k]);
    // A box touches the cells it overlaps with some volume.
    std::set<int> expected;
    int clustered = 0;
    for (size_t l = 0; l < map.leafs.size(); l++) {
      const mwLeaf &c = map.leafs[l];
      bool overlap = true;
      for (int k = 0; k < 3; k++)
        overlap = overlap && c.mins[k] < hi[k] && lo[k] < c.maxs[k];
      if (overlap) {
        expected.insert((int)l);
        clustered += c.cluster != -1;
      }
    }
    int list[1024], last = -7;
    int n = CM_BoxLeafnums(lo.data(), hi.data(), list, 1024, &last);
    std::set<int> got(list, list + n);
    ASSERT_EQ((int)got.size(), n) << "a leaf listed twice";
    ASSERT_EQ(got, expected);
    if (clustered) {
      ASSERT_TRUE(expected.count(last));
      ASSERT_NE(map.leafs[last].cluster, -1);
    }
  }
}

TEST_F(CmQueryTest, BoxLeafListThatOverflows) {
  mwScene s;
  MW_ScenePillars(&s, 256);
  Load(s);
  const vec3_t lo = {1, 1, 1}, hi = {2047, 2047, 255};
  int all[4096], last = -1;
  int total = CM_BoxLeafnums(lo, hi, all, 4096, &last);
  ASSERT_GT(total, 300);
  std::set<int> visited(all, all + total);

  int list[256];
  int n = CM_BoxLeafnums(lo, hi, list, 256, &last);
  EXPECT_EQ(n, 256);
  for (int i = 0; i < n; i++)
    EXPECT_TRUE(visited.count(list[i]));
  // The last clustered leaf comes from the whole walk, listed or not.
  EXPECT_TRUE(visited.count(last));
  EXPECT_NE(CM_LeafCluster(last), -1);
}

TEST_F(CmQueryTest, PointContentsMatchesBruteForce) {
  mwScene s;
  MW_ScenePlaza(&s);
  Load(s);
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> grid(-70, 70);
  int mismatches = 0, solid = 0, water = 0, clip = 0;
  for (int i = 0; i < 20000; i++) {
    mwVec3 p;
    if (i & 1) {
      p = RandomPoint(rng, 32);
    } else {
      // On the 16-unit grid, where brush faces and cell boundaries lie.
      for (int k = 0; k < 3; k++)
        p[k] = 16.0f * grid(rng);
      p[2] = std::max(std::min(p[2], 416.0f), -32.0f);
    }
    int got = CM_PointContents(p.data(), 0);
    int want = BruteContents(p, 0);
    if (got != want && ++mismatches < 5)
      ADD_FAILURE() << "at " << p[0] << " " << p[1] << " " << p[2] << ": " << got << " want " << want;
    solid += (got & CONTENTS_SOLID) != 0;
    water += (got & CONTENTS_WATER) != 0;
    clip += (got & CONTENTS_PLAYERCLIP) != 0;
  }
  EXPECT_EQ(mismatches, 0);
  // The sample reaches every kind of brush.
  EXPECT_GT(solid, 0);
  EXPECT_GT(water, 0);
  EXPECT_GT(clip, 0);

  // The door, inline model 1, on its own.
  for (int i = 0; i < 2000; i++) {
    mwVec3 p = {std::uniform_real_distribution<float>(80, 240)(rng),
                std::uniform_real_distribution<float>(-530, -510)(rng),
                std::uniform_real_distribution<float>(-8, 136)(rng)};
    ASSERT_EQ(CM_PointContents(p.data(), CM_InlineModel(1)), BruteContents(p, 1));
  }
}

TEST_F(CmQueryTest, LeafOutsideEveryAreaIsSolid) {
  mwScene s;
  int rock = MW_AddShader(&s, "rock", 0, CONTENTS_SOLID);
  int water = MW_AddShader(&s, "water", 0, CONTENTS_WATER);
  MW_AddBox(&s, {0, 0, 0}, {64, 64, 64}, rock);
  MW_AddBox(&s, {32, 0, 0}, {96, 64, 64}, water);
  MW_AddCell(&s, {-128, -128, -128}, {128, 128, 128}, 0);
  Load(s);
  const vec3_t both = {48, 32, 32}, wet = {80, 32, 32}, open = {110, 32, 32};
  EXPECT_EQ(CM_LeafArea(CM_PointLeafnum(both)), -1);
  EXPECT_EQ(CM_PointContents(both, 0), CONTENTS_SOLID);  // not solid | water
  EXPECT_EQ(CM_PointContents(wet, 0), CONTENTS_WATER);
  EXPECT_EQ(CM_PointContents(open, 0), 0);
}

TEST_F(CmQueryTest, TransformedPointContents) {
  mwScene s;
  MW_SceneTwoRooms(&s);
  Load(s);
  // The door spans local x -8..8, y -64..64, z 0..128. Turned by yaw 90 about
  // (100, 50, 0), it spans world x 36..164 and y 42..58.
  const vec3_t origin = {100, 50, 0}, yaw90 = {0, 90, 0}, none = {0, 0, 0};
  const vec3_t across = {60, 50, 64}, along = {100, 90, 64};
  clipHandle_t door = CM_InlineModel(1);
  EXPECT_EQ(CM_TransformedPointContents(across, door, origin, yaw90), CONTENTS_SOLID);
  EXPECT_EQ(CM_TransformedPointContents(along, door, origin, yaw90), 0);
  EXPECT_EQ(CM_TransformedPointContents(along, door, origin, none), CONTENTS_SOLID);
  EXPECT_EQ(CM_TransformedPointContents(across, door, origin, none), 0);

  // The temporary box is never turned.
  const vec3_t mins = {-16, -4, -4}, maxs = {16, 4, 4};
  clipHandle_t box = CM_TempBoxModel(mins, maxs, false);
  const vec3_t alongX = {112, 50, 0};
  EXPECT_EQ(CM_TransformedPointContents(alongX, box, origin, yaw90), CONTENTS_BODY);
}

mwScene CellsInARow(int count, bool vis) {
  mwScene s;
  int floor = MW_AddShader(&s, "floor", 0, CONTENTS_SOLID);
  MW_AddBox(&s, {0, 0, -16}, {128.0f * count, 128, 0}, floor);
  for (int i = 0; i < count; i++)
    MW_AddCell(&s, {128.0f * i, 0, 0}, {128.0f * (i + 1), 128, 128}, i);
  if (vis)
    MW_SetVisible(&s, 0, 0, true);
  return s;
}

TEST_F(CmQueryTest, ClusterVisibilityRows) {
  mwScene s = CellsInARow(3, true);
  MW_SetVisible(&s, 0, 1, true);
  MW_SetVisible(&s, 1, 0, true);
  MW_SetVisible(&s, 1, 2, true);
  Load(s);
  ASSERT_EQ(cm.numClusters, 3);
  auto bits = [](const byte *row) {
    std::vector<int> seen;
    for (int c = 0; c < 3; c++)
      seen.push_back((row[c >> 3] >> (c & 7)) & 1);
    return seen;
  };
  for (int from = 0; from < 3; from++) {
    std::vector<int> want;
    for (int to = 0; to < 3; to++)
      want.push_back(scene.visible[from * 3 + to]);
    EXPECT_EQ(bits(CM_ClusterPVS(from)), want) << "cluster " << from;
  }
  EXPECT_EQ(CM_ClusterPVS(-1), CM_ClusterPVS(0));
  EXPECT_EQ(CM_ClusterPVS(3), CM_ClusterPVS(0));

  // Without a visibility lump every cluster sees every other.
  Load(CellsInARow(3, false));
  EXPECT_FALSE(cm.vised);
  EXPECT_EQ(cm.clusterBytes, 32);
  for (int c = -1; c <= 3; c++) {
    EXPECT_EQ(CM_ClusterPVS(c), CM_ClusterPVS(0));
    for (int k = 0; k < cm.clusterBytes; k++)
      ASSERT_EQ(CM_ClusterPVS(c)[k], 0xff);
  }
}

TEST_F(CmQueryTest, AreaConnectivityFollowsPortalReferences) {
  Load(CellsInARow(4, false));
  ASSERT_EQ(cm.numAreas, 4);
  for (int a = 0; a < 4; a++)
    for (int b = 0; b < 4; b++)
      EXPECT_EQ(CM_AreasConnected(a, b), a == b);

  CM_AdjustAreaPortalState(0, 1, true);
  EXPECT_TRUE(CM_AreasConnected(0, 1));
  EXPECT_TRUE(CM_AreasConnected(1, 0));
  EXPECT_FALSE(CM_AreasConnected(1, 2));
  CM_AdjustAreaPortalState(1, 2, true);
  EXPECT_TRUE(CM_AreasConnected(0, 2));

  // Two opens and one close leave a portal open; the second close shuts it; a
  // third close changes nothing, so one open is enough to open it again.
  CM_AdjustAreaPortalState(2, 3, true);
  CM_AdjustAreaPortalState(3, 2, true);
  CM_AdjustAreaPortalState(2, 3, false);
  EXPECT_TRUE(CM_AreasConnected(0, 3));
  CM_AdjustAreaPortalState(3, 2, false);
  EXPECT_FALSE(CM_AreasConnected(2, 3));
  EXPECT_TRUE(CM_AreasConnected(0, 2));
  CM_AdjustAreaPortalState(2, 3, false);
  EXPECT_EQ(cm.areaPortals[2 * 4 + 3], 0);
  EXPECT_EQ(cm.areaPortals[3 * 4 + 2], 0);
  CM_AdjustAreaPortalState(2, 3, true);
  EXPECT_TRUE(CM_AreasConnected(3, 0));

  // Negative areas: never connected, and no portal to change.
  EXPECT_FALSE(CM_AreasConnected(-1, 0));
  CM_AdjustAreaPortalState(-1, 0, true);
  EXPECT_EQ(CatchError([] { CM_AreasConnected(0, 4); }).text, "area >= cm.numAreas");
  EXPECT_EQ(CatchError([] { CM_AdjustAreaPortalState(0, 4, true); }).text,
            "CM_ChangeAreaPortalState: bad area number");

  // cm_noAreas joins everything.
  CM_AdjustAreaPortalState(0, 1, false);
  EXPECT_FALSE(CM_AreasConnected(0, 1));
  Cvar_Set("cm_noAreas", "1");
  EXPECT_TRUE(CM_AreasConnected(0, 1));
  EXPECT_TRUE(CM_AreasConnected(-1, 0));
  Cvar_Set("cm_noAreas", "0");
}

TEST_F(CmQueryTest, AreaBits) {
  Load(CellsInARow(9, false));
  ASSERT_EQ(cm.numAreas, 9);
  byte bits[4];
  memset(bits, 0, sizeof(bits));
  EXPECT_EQ(CM_WriteAreaBits(bits, -1), 2);
  EXPECT_EQ(bits[0], 0xff);
  EXPECT_EQ(bits[1], 0xff);
  EXPECT_EQ(bits[2], 0);

  CM_AdjustAreaPortalState(7, 8, true);
  CM_AdjustAreaPortalState(2, 3, true);
  memset(bits, 0, sizeof(bits));
  EXPECT_EQ(CM_WriteAreaBits(bits, 8), 2);
  EXPECT_EQ(bits[0], 0x80);
  EXPECT_EQ(bits[1], 0x01);
  memset(bits, 0, sizeof(bits));
  CM_WriteAreaBits(bits, 2);
  EXPECT_EQ(bits[0], 0x0c);
  EXPECT_EQ(bits[1], 0);

  Cvar_Set("cm_noAreas", "1");
  memset(bits, 0, sizeof(bits));
  CM_WriteAreaBits(bits, 2);
  EXPECT_EQ(bits[0], 0xff);
  EXPECT_EQ(bits[1], 0xff);
  Cvar_Set("cm_noAreas", "0");
  EXPECT_EQ(CatchError([&] { CM_WriteAreaBits(bits, 9); }).text, "CM_WriteAreaBits: bad area number 9");
}

TEST_F(CmQueryTest, CheckCountWrapClearsMarks) {
  mwScene s;
  MW_SceneBoxRoom(&s);
  Load(s);
  cm.brushes[0].checkCount = 5;
  cm.checkCount = 0xffffffffu;
  EXPECT_EQ(CM_NextCheckCount(), 1u);
  EXPECT_EQ(cm.brushes[0].checkCount, 0u);
  EXPECT_EQ(CM_NextCheckCount(), 2u);
}

TEST_F(CmQueryTest, DefaultMapIsBuiltAndLoads) {
  CaughtError e = LoadDefaultMap();
  ASSERT_FALSE(e.raised) << e.text;
  EXPECT_EQ(CM_InlineModelCount(), 2);
  EXPECT_EQ(cm.numAreas, 2);
  EXPECT_NE(std::string(CM_EntityString()).find("\"classname\" \"team_alien_overmind\""), std::string::npos);
  // The courtyard and the human base join when the door opens.
  const vec3_t court = {0, 0, 64}, base = {0, -800, 64};
  int a = CM_LeafArea(CM_PointLeafnum(court)), b = CM_LeafArea(CM_PointLeafnum(base));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_FALSE(CM_AreasConnected(a, b));
  CM_AdjustAreaPortalState(a, b, true);
  EXPECT_TRUE(CM_AreasConnected(a, b));
  EXPECT_EQ(CM_PointContents(court, 0), 0);

  // Everything placed in the map stands in open space inside an area, over a floor.
  std::string text = CM_EntityString();
  int placed = 0;
  for (size_t at = text.find("\"origin\" \""); at != std::string::npos; at = text.find("\"origin\" \"", at + 1)) {
    vec3_t p, below;
    ASSERT_EQ(sscanf(text.c_str() + at + 10, "%f %f %f", &p[0], &p[1], &p[2]), 3);
    SCOPED_TRACE(text.substr(at, 40));
    EXPECT_EQ(CM_PointContents(p, 0), 0);
    EXPECT_NE(CM_LeafArea(CM_PointLeafnum(p)), -1);
    VectorSet(below, p[0], p[1], -1);
    EXPECT_EQ(CM_PointContents(below, 0), CONTENTS_SOLID);
    placed++;
  }
  EXPECT_GE(placed, 10);
}

}  // namespace
