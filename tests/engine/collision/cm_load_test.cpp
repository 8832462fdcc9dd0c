// Loading maps: refusals of malformed files, versions, checksums, worldspawn keys,
// models and the temporary box model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

#include "collision/cm_local.h"
#include "common/cvar.h"
#include "common/md4.h"
#include "support/collision_maps.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace {

// Two rooms with a door, a patch, a triangle soup and visibility: every lump the
// loader reads is present.
mwScene FullScene() {
  mwScene s;
  MW_SceneTwoRooms(&s);
  int curve = MW_AddShader(&s, "textures/test/curve", 0, CONTENTS_SOLID);
  // Control points go in row by row with the column running fastest, the order MW_AddPatch is
  // given for a 3 x 3 patch. The middle row is raised to 16 while the outer rows stay at 0, so the
  // patch bends in one direction instead of being flat.
  std::vector<mwVec3> grid;
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++)
      grid.push_back({-400.0f + 32 * col, -100.0f + 32 * row, row == 1 ? 16.0f : 0.0f});
  MW_AddPatch(&s, 3, 3, grid, curve);
  // Four vertices and six indexes make two triangles that share the edge from vertex 0 to vertex
  // 2. The corruption tests depend on these counts: 4 is the smallest index out of range, and a
  // first index of 3 makes the run end at 3 + 6 = 9, past the lump.
  MW_AddSoup(&s, {{300, 0, 0}, {340, 0, 0}, {300, 40, 0}, {300, 0, 40}}, {0, 1, 2, 0, 2, 3}, curve);
  // Swaps the first entity for a worldspawn that asks for per-poly collision, without which the
  // soup would not be built. The + 2 steps over that entity's closing brace and the newline after
  // it, so the entities that follow keep their text. This needs the scene's string to begin with
  // worldspawn and to close it with a brace and a newline.
  s.entities = "{\n\"classname\" \"worldspawn\"\n\"perPolyCollision\" \"1\"\n}\n" + s.entities.substr(s.entities.find('}') + 2);
  return s;
}

// Builds a well-formed map before each test but does not load it, so a test can copy `base`,
// damage the copy and load that. The loaded map lives in the global `cm`, which is why the state
// is reset both before and after a test.
class CmLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CollisionTestReset();
    std::string why;
    ASSERT_TRUE(MW_Build(FullScene(), &base, &why)) << why;
  }
  void TearDown() override { CollisionTestReset(); }

  // Hands a load error back as a value instead of failing, so the same helper serves maps that
  // should load and maps that should be refused. What the engine prints is swallowed here; a test
  // that checks the output has to call LoadBuiltMap under its own PrintCapture.
  CaughtError Load(const mwMap &map, bool clientload = false, int *checksum = nullptr,
                   const char *name = "maps/test.bsp") {
    PrintCapture quiet;
    return LoadBuiltMap(map, name, clientload, checksum);
  }

  // File number of the first surface of a type.
  int SurfaceOfType(int type) {
    // The writer may store surfaces in another order than the scene lists them: surfaceOrder[i] is
    // the scene's number for the surface at position i in the file. The result is i, the number
    // that cm.surfaces and the surface lump go by. The scene is built afresh for the lookup, so
    // FullScene must give the same surfaces on each call.
    for (size_t i = 0; i < base.surfaceOrder.size(); i++) {
      if (FullScene().surfaces[base.surfaceOrder[i]].type == type)
        return (int)i;
    }
    return -1;
  }

  mwMap base;
};

// One way to damage a map. `apply` edits a private copy of the base map, and `error` is the whole
// text the loader must raise, compared exactly, so rewording a loader message means changing its
// row too.
struct Corruption {
  const char *what;
  std::function<void(mwMap *, CmLoadTest *)> apply;
  std::string error;
};

// Keeps the lump's offset and changes its length, so records are cut from the end while the others
// stay where they were. A length of 0 leaves an empty lump.
void SetLumpLength(mwMap *m, int lump, int length) {
  MW_SetLump(m, lump, m->lumpOffset[lump], length);
}

// The control for the corruption table: since the undamaged map loads, a refusal there comes from
// the damage. The two inline models are the world and the door, and the two surface checks show
// that the patch and the soup were really built, so the rows that damage them reach code that
// reads them.
TEST_F(CmLoadTest, BaseMapLoads) {
  CaughtError e = Load(base);
  ASSERT_FALSE(e.raised) << e.text;
  EXPECT_EQ(CM_InlineModelCount(), 2);
  EXPECT_EQ(cm.numLeafs, (int)base.leafs.size());
  EXPECT_EQ(cm.numAreas, 2);
  EXPECT_TRUE(cm.vised);
  EXPECT_TRUE(cm.perPolyCollision);
  EXPECT_NE(cm.surfaces[SurfaceOfType(MW_SURF_PATCH)], nullptr);
  EXPECT_NE(cm.surfaces[SurfaceOfType(MW_SURF_TRISOUP)], nullptr);
  EXPECT_STREQ(cm.name, "maps/test.bsp");
}

TEST_F(CmLoadTest, MalformedFilesAreRefusedWithTheirMessage) {
  // Record numbers and counts are looked up in the built map instead of written as constants, so
  // the rows still hit the right records if the scene or the writer's ordering changes.
  const int patch = SurfaceOfType(MW_SURF_PATCH), soup = SurfaceOfType(MW_SURF_TRISOUP);
  const int planes = MW_LumpCount(base, MW_LUMP_PLANES), brushes = MW_LumpCount(base, MW_LUMP_BRUSHES);
  const int leafs = (int)base.leafs.size(), nodes = (int)base.nodes.size();
  const int leafBrushes = MW_LumpCount(base, MW_LUMP_LEAFBRUSHES);
  // The first leaf in cluster 1 is wanted because one row cuts the visibility down to a single
  // cluster. Cluster 0 is then still valid, cluster 1 is not, and the error names the first leaf
  // that breaks the rule.
  int cluster1Leaf = -1;
  for (int i = 0; i < leafs && cluster1Leaf < 0; i++) {
    if (base.leafs[i].cluster == 1)
      cluster1Leaf = i;
  }
  ASSERT_GE(cluster1Leaf, 0);
  // Needs a leaf that has brushes. Its first brush is later set to the length of the leaf brush
  // list, and with a count of at least 1 the range then runs past the end; with a count of 0 it
  // would stop exactly at the end.
  int brushLeaf = 0;
  while (base.leafs[brushLeaf].brushes.empty())
    brushLeaf++;
  const std::string brushLeafText = "CM_LoadMap: leaf " + std::to_string(brushLeaf) + " has bad leaf brushes";
  // A child above 0 is a node, while a negative child c stands for leaf -1 - c. The root's front
  // child must be a node here, because two rows build bad trees from it: one points it back to
  // node 0, the other makes it both children of the root.
  const int rootFront = base.nodes[0].children[0];
  ASSERT_GT(rootFront, 0);
  // These helpers return closures that capture by value, since the arguments are gone by the time
  // the row is applied. The closure returns void, as ASSERT_TRUE requires. A failed assertion
  // leaves just the closure, and the row then also fails for want of an error.
  auto field = [](int lump, int record, int offset, int32_t value) {
    return [=](mwMap *m, CmLoadTest *) { ASSERT_TRUE(MW_SetField(m, lump, record, offset, value)); };
  };
  auto length = [](int lump, int bytes) { return [=](mwMap *m, CmLoadTest *) { SetLumpLength(m, lump, bytes); }; };
  // Reads the length from the map when the row is applied. The cut is smaller than one record, so
  // the lump no longer holds a whole number of them: a plane takes 16 bytes, and a plane lump
  // short by 4 cannot be divided by 16.
  auto shorten = [](int lump, int bytes) {
    return [=](mwMap *m, CmLoadTest *) { SetLumpLength(m, lump, m->lumpLength[lump] - bytes); };
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::string map = "maps/test.bsp";

  // Rows sit just past a limit where they can: versions 45 and 48 surround the accepted 46 and 47,
  // and a count used as an index is the first bad one. Others aim at arithmetic. The lump at
  // 0x7ffffff0 with length 0x20 ends at 2147483664, which as a signed 32-bit sum turns negative
  // and would pass a plain comparison with the file size.
  const Corruption table[] = {
      // Header and lump table.
      {"version 45", [](mwMap *m, CmLoadTest *) { MW_SetHeaderInt(m, 4, 45); },
       "CM_LoadMap: " + map + " has wrong version number (45 should be 47 for KX or 46 for R9)"},
      {"version 48", [](mwMap *m, CmLoadTest *) { MW_SetHeaderInt(m, 4, 48); },
       "CM_LoadMap: " + map + " has wrong version number (48 should be 47 for KX or 46 for R9)"},
      {"short file", [](mwMap *m, CmLoadTest *) { MW_Truncate(m, 100); },
       "CM_LoadMap: " + map + " is too short (100 bytes)"},
      {"lump past the end", [](mwMap *m, CmLoadTest *) { MW_SetLump(m, 2, (int)m->bytes.size() - 8, 16); },
       "CM_LoadMap: " + map + " has a bad lump 2 (offset " + std::to_string(base.bytes.size() - 8) +
           ", length 16)"},
      {"lump offset and length wrap in 32 bits", [](mwMap *m, CmLoadTest *) { MW_SetLump(m, 9, 0x7ffffff0, 0x20); },
       "CM_LoadMap: " + map + " has a bad lump 9 (offset 2147483632, length 32)"},
      {"negative lump length", [](mwMap *m, CmLoadTest *) { MW_SetLump(m, 4, 144, -48); },
       "CM_LoadMap: " + map + " has a bad lump 4 (offset 144, length -48)"},
      {"truncated file cuts the last lump", [](mwMap *m, CmLoadTest *) { MW_Truncate(m, m->bytes.size() - 1); },
       "CM_LoadMap: " + map + " has a bad lump 16 (offset " + std::to_string(base.lumpOffset[16]) +
           ", length " + std::to_string(base.lumpLength[16]) + ")"},
      // Shaders.
      {"shader lump of 71 bytes", length(MW_LUMP_SHADERS, 71), "CMod_LoadShaders: funny lump size"},
      {"no shaders", length(MW_LUMP_SHADERS, 0), "Map with no shaders"},
      // Leafs.
      {"leaf lump not whole", shorten(MW_LUMP_LEAFS, 1), "MOD_LoadBmodel: funny lump size"},
      {"no leafs", length(MW_LUMP_LEAFS, 0), "Map with no leafs"},
      {"leaf cluster -2", field(MW_LUMP_LEAFS, 3, MW_LEAF_CLUSTER, -2), "CM_LoadMap: leaf 3 has bad cluster -2"},
      {"leaf area 256", field(MW_LUMP_LEAFS, 4, MW_LEAF_AREA, 256), "CM_LoadMap: leaf 4 has bad area 256"},
      {"leaf area -2", field(MW_LUMP_LEAFS, 4, MW_LEAF_AREA, -2), "CM_LoadMap: leaf 4 has bad area -2"},
      {"leaf brushes past the list", field(MW_LUMP_LEAFS, brushLeaf, MW_LEAF_FIRSTBRUSH, leafBrushes),
       brushLeafText},
      {"negative leaf brush count", field(MW_LUMP_LEAFS, brushLeaf, MW_LEAF_NUMBRUSHES, -1), brushLeafText},
      {"leaf surfaces past the list", field(MW_LUMP_LEAFS, 1, MW_LEAF_FIRSTSURFACE, 1 << 30),
       "CM_LoadMap: leaf 1 has bad leaf surfaces"},
      {"leaf brush lump not whole", shorten(MW_LUMP_LEAFBRUSHES, 1), "MOD_LoadBmodel: funny lump size"},
      {"leaf surface lump not whole", shorten(MW_LUMP_LEAFSURFACES, 2), "MOD_LoadBmodel: funny lump size"},
      {"leaf brush names no brush", field(MW_LUMP_LEAFBRUSHES, 0, 0, brushes),
       "CM_LoadMap: bad leaf brush " + std::to_string(brushes)},
      {"leaf surface names no surface", field(MW_LUMP_LEAFSURFACES, 0, 0, -1), "CM_LoadMap: bad leaf surface -1"},
      // Planes.
      {"plane lump not whole", shorten(MW_LUMP_PLANES, 4), "CMod_LoadPlanes: funny lump size"},
      {"no planes", length(MW_LUMP_PLANES, 0), "Map with no planes"},
      {"NaN plane distance",
       [=](mwMap *m, CmLoadTest *) { MW_SetFieldFloat(m, MW_LUMP_PLANES, 5, MW_PLANE_DIST, nan); },
       "CM_LoadMap: plane 5 is not finite"},
      {"infinite plane normal",
       [=](mwMap *m, CmLoadTest *) { MW_SetFieldFloat(m, MW_LUMP_PLANES, 6, MW_PLANE_NORMAL + 4, inf); },
       "CM_LoadMap: plane 6 is not finite"},
      // Brush sides.
      {"side lump not whole", shorten(MW_LUMP_BRUSHSIDES, 4), "CMod_LoadBrushSides: funny lump size"},
      {"side plane past the table", field(MW_LUMP_BRUSHSIDES, 7, MW_SIDE_PLANE, planes),
       "CM_LoadMap: brush side 7 has bad plane " + std::to_string(planes)},
      {"negative side plane", field(MW_LUMP_BRUSHSIDES, 7, MW_SIDE_PLANE, -1), "CM_LoadMap: brush side 7 has bad plane -1"},
      {"side plane whose opposite is past the table",
       [=](mwMap *m, CmLoadTest *) {
         // Planes come in opposite pairs, an even number and the odd one after it. With 8 planes,
         // cutting the last leaves 7, and the side then names plane 6: in range itself, but its
         // opposite, plane 7, is gone. A check of the side's own plane number alone would let this
         // through.
         SetLumpLength(m, MW_LUMP_PLANES, (planes - 1) * 16);
         MW_SetField(m, MW_LUMP_BRUSHSIDES, 0, MW_SIDE_PLANE, planes - 2);
       },
       "CM_LoadMap: brush side 0 has bad plane " + std::to_string(planes - 2)},
      {"side shader", field(MW_LUMP_BRUSHSIDES, 3, MW_SIDE_SHADER, 99), "CMod_LoadBrushSides: bad shaderNum: 99"},
      // Brushes.
      {"brush lump not whole", shorten(MW_LUMP_BRUSHES, 1), "CMod_LoadBrushes: funny lump size"},
      {"brush with five sides", field(MW_LUMP_BRUSHES, 2, MW_BRUSH_NUMSIDES, 5),
       "CM_LoadMap: brush 2 has 5 sides, fewer than 6"},
      {"brush sides past the table", field(MW_LUMP_BRUSHES, 2, MW_BRUSH_FIRSTSIDE, 1 << 30),
       "CM_LoadMap: brush 2 has bad sides"},
      {"negative first side", field(MW_LUMP_BRUSHES, 2, MW_BRUSH_FIRSTSIDE, -6), "CM_LoadMap: brush 2 has bad sides"},
      {"brush shader", field(MW_LUMP_BRUSHES, 1, MW_BRUSH_SHADER, -1), "CMod_LoadBrushes: bad shaderNum: -1"},
      // Models.
      {"model lump not whole", shorten(MW_LUMP_MODELS, 1), "CMod_LoadSubmodels: funny lump size"},
      {"no models", length(MW_LUMP_MODELS, 0), "Map with no models"},
      {"model brushes past the table", field(MW_LUMP_MODELS, 1, MW_MODEL_FIRSTBRUSH, brushes),
       "CM_LoadMap: model 1 has bad brushes"},
      {"model surfaces past the table", field(MW_LUMP_MODELS, 1, MW_MODEL_NUMSURFACES, 100),
       "CM_LoadMap: model 1 has bad surfaces"},
      {"NaN model bounds",
       [=](mwMap *m, CmLoadTest *) { MW_SetFieldFloat(m, MW_LUMP_MODELS, 1, MW_MODEL_MAXS, nan); },
       "CM_LoadMap: model 1 has non-finite bounds"},
      // Nodes.
      {"node lump not whole", shorten(MW_LUMP_NODES, 1), "CMod_LoadNodes: funny lump size"},
      {"no nodes", length(MW_LUMP_NODES, 0), "Map has no nodes"},
      {"node plane", field(MW_LUMP_NODES, 2, MW_NODE_PLANE, planes),
       "CM_LoadMap: node 2 has bad plane " + std::to_string(planes)},
      {"node child past the nodes", field(MW_LUMP_NODES, 2, MW_NODE_CHILD0, nodes),
       "CM_LoadMap: node 2 has bad child " + std::to_string(nodes)},
      {"node child past the leafs", field(MW_LUMP_NODES, 2, MW_NODE_CHILD1, -1 - leafs),
       "CM_LoadMap: node 2 has bad child " + std::to_string(-1 - leafs)},
      {"node child of INT_MIN", field(MW_LUMP_NODES, 2, MW_NODE_CHILD1, INT32_MIN),
       "CM_LoadMap: node 2 has bad child -2147483648"},
      {"cycle back to the root", field(MW_LUMP_NODES, rootFront, MW_NODE_CHILD0, 0),
       "CM_LoadMap: node 0 is reached twice"},
      {"node shared by two parents", field(MW_LUMP_NODES, 0, MW_NODE_CHILD1, rootFront),
       "CM_LoadMap: node " + std::to_string(rootFront) + " is reached twice"},
      // Visibility.
      {"visibility lump of 4 bytes", length(MW_LUMP_VISIBILITY, 4), "CM_LoadMap: visibility lump too short"},
      {"more clusters than the lump holds", field(MW_LUMP_VISIBILITY, 0, MW_VIS_NUMCLUSTERS, 1000),
       "CM_LoadMap: bad visibility size (1000 clusters of 1 bytes)"},
      {"rows too short for the clusters",
       [](mwMap *m, CmLoadTest *) {
         // Visibility rows hold one bit per cluster, so 9 clusters need 2 bytes. With rows of 0
         // bytes the total is 9 * 0 = 0, which fits in any lump, so the row width has to be
         // checked against the cluster count and not just the product against the lump.
         MW_SetField(m, MW_LUMP_VISIBILITY, 0, MW_VIS_NUMCLUSTERS, 9);
         MW_SetField(m, MW_LUMP_VISIBILITY, 0, MW_VIS_CLUSTERBYTES, 0);
       },
       "CM_LoadMap: bad visibility size (9 clusters of 0 bytes)"},
      {"negative cluster count", field(MW_LUMP_VISIBILITY, 0, MW_VIS_NUMCLUSTERS, -1),
       "CM_LoadMap: bad visibility size (-1 clusters of 1 bytes)"},
      {"row count wraps in 32 bits",
       [](mwMap *m, CmLoadTest *) {
         // 65536 * 65536 is 2 to the power 32, which wraps to 0 in 32 bits and would seem to fit.
         // The row width itself is more than wide enough for the clusters, so just the total size
         // can give this one away.
         MW_SetField(m, MW_LUMP_VISIBILITY, 0, MW_VIS_NUMCLUSTERS, 65536);
         MW_SetField(m, MW_LUMP_VISIBILITY, 0, MW_VIS_CLUSTERBYTES, 65536);
       },
       "CM_LoadMap: bad visibility size (65536 clusters of 65536 bytes)"},
      {"leaf cluster beyond the visibility", field(MW_LUMP_VISIBILITY, 0, MW_VIS_NUMCLUSTERS, 1),
       "CM_LoadMap: leaf " + std::to_string(cluster1Leaf) + " has cluster 1, beyond the visibility's 1"},
      // Surfaces.
      {"surface lump not whole", shorten(MW_LUMP_SURFACES, 1), "CMod_LoadSurfaces: funny lump size"},
      {"vertex lump not whole", shorten(MW_LUMP_DRAWVERTS, 4), "CMod_LoadSurfaces: funny lump size"},
      {"index lump not whole", shorten(MW_LUMP_DRAWINDEXES, 1), "CMod_LoadSurfaces: funny lump size"},
      {"patch of 65 x 65",
       [=](mwMap *m, CmLoadTest *) {
         // 65 x 65 gives 4225 control points, over the limit the message names. Both sizes are
         // odd, as the base patch's are, so the count is what is wrong with it.
         MW_SetField(m, MW_LUMP_SURFACES, patch, MW_SURF_PATCHWIDTH, 65);
         MW_SetField(m, MW_LUMP_SURFACES, patch, MW_SURF_PATCHHEIGHT, 65);
       },
       "CMod_LoadSurfaces: MAX_PATCH_VERTS"},
      {"patch of -3 x -3",
       [=](mwMap *m, CmLoadTest *) {
         // -3 * -3 is 9, the same count as the real 3 x 3 patch, so a test of the product alone
         // would accept it. The signs have to be checked one by one.
         MW_SetField(m, MW_LUMP_SURFACES, patch, MW_SURF_PATCHWIDTH, -3);
         MW_SetField(m, MW_LUMP_SURFACES, patch, MW_SURF_PATCHHEIGHT, -3);
       },
       "CM_LoadMap: patch " + std::to_string(patch) + " has bad size -3 x -3"},
      {"patch vertices past the lump", field(MW_LUMP_SURFACES, patch, MW_SURF_FIRSTVERT, 1 << 20),
       "CM_LoadMap: surface " + std::to_string(patch) + " has bad vertices"},
      {"patch shader", field(MW_LUMP_SURFACES, patch, MW_SURF_SHADER, 1000),
       "CM_LoadMap: surface " + std::to_string(patch) + " has bad shaderNum 1000"},
      {"NaN patch vertex",
       [=](mwMap *m, CmLoadTest *) { MW_SetFieldFloat(m, MW_LUMP_DRAWVERTS, 4, 8, nan); },
       "CM_LoadMap: surface " + std::to_string(patch) + " has a non-finite vertex"},
      {"soup of 10001 vertices", field(MW_LUMP_SURFACES, soup, MW_SURF_NUMVERTS, 10001),
       "CMod_LoadSurfaces: SHADER_MAX_VERTEXES"},
      {"soup of 60001 indexes", field(MW_LUMP_SURFACES, soup, MW_SURF_NUMINDEXES, 60001),
       "CMod_LoadSurfaces: SHADER_MAX_INDEXES"},
      {"negative soup vertex count", field(MW_LUMP_SURFACES, soup, MW_SURF_NUMVERTS, -1),
       "CM_LoadMap: surface " + std::to_string(soup) + " has bad vertices"},
      {"soup indexes past the lump", field(MW_LUMP_SURFACES, soup, MW_SURF_FIRSTINDEX, 3),
       "CM_LoadMap: surface " + std::to_string(soup) + " has bad indexes"},
      {"soup index equal to the vertex count", field(MW_LUMP_DRAWINDEXES, 1, 0, 4),
       "CMod_LoadSurfaces: Bad index in trisoup surface"},
      {"negative soup index", field(MW_LUMP_DRAWINDEXES, 5, 0, -1), "CMod_LoadSurfaces: Bad index in trisoup surface"},
  };

  for (const Corruption &c : table) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row keeps one row's damage out of the next. The reset before the load
    // matters as well: the zero node count checked afterwards then speaks for this load, including
    // rows that fail in the surfaces, long after other lumps have been read.
    mwMap m = base;
    c.apply(&m, this);
    CollisionTestReset();
    CaughtError e = Load(m);
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.code, ERR_DROP);
    EXPECT_EQ(e.text, c.error);
    // A refused map leaves nothing behind.
    EXPECT_EQ(cm.numNodes, 0);
    EXPECT_EQ(CM_PointContents(vec3_origin, 0), 0);
  }
}

TEST_F(CmLoadTest, EmptyNameIsRefused) {
  // The cast gives both names the type const char *, as the braced list needs one common type.
  // CM_LoadMap is called directly, without a built map, since the name alone should be enough to
  // refuse the load.
  for (const char *name : {"", (const char *)nullptr}) {
    CaughtError e = CatchError([&] { CM_LoadMap(name, false, nullptr); });
    EXPECT_EQ(e.text, "CM_LoadMap: NULL name");
    EXPECT_EQ(e.code, ERR_DROP);
  }
}

TEST_F(CmLoadTest, LoadsThroughTheFileSystem) {
  FsSandbox box;
  // The file is in place before box.Start(), so the file system starts with it there. Unlike the
  // fixture's Load, this goes through CM_LoadMap's own reading of the file, and the checksum must
  // be the MD4 of the file's bytes, from first to last.
  WriteText(box.Base("main/maps/test.bsp"), std::string(base.bytes.begin(), base.bytes.end()));
  box.Start();
  CollisionTestReset();
  int checksum = 0;
  CaughtError e;
  {
    PrintCapture quiet;
    e = CatchError([&] { CM_LoadMap("maps/test.bsp", false, &checksum); });
  }
  ASSERT_FALSE(e.raised) << e.text;
  EXPECT_EQ(checksum, Com_MD4Checksum(base.bytes.data(), (int)base.bytes.size()));
  EXPECT_EQ(cm.numLeafs, (int)base.leafs.size());
  {
    PrintCapture quiet;
    e = CatchError([&] { CM_LoadMap("maps/missing.bsp", false, &checksum); });
  }
  EXPECT_EQ(e.text, "Couldn't load maps/missing.bsp");
  EXPECT_EQ(e.code, ERR_DROP);
}

TEST_F(CmLoadTest, VersionsFortySixAndFortySevenLoadAlike) {
  // Loads the base map under the given version and records what a caller can observe: five counts,
  // then the leaf number and contents at 25 x 6 = 150 points, 305 values in total. The points
  // reach below the floor and along both rooms. EXPECT is used for the load because an ASSERT
  // cannot leave a lambda that returns a value.
  auto snapshot = [&](int version) {
    mwMap m = base;
    MW_SetHeaderInt(&m, 4, version);
    CollisionTestReset();
    CaughtError e = Load(m);
    EXPECT_FALSE(e.raised) << e.text;
    std::vector<int> seen = {cm.numLeafs, cm.numBrushes, cm.numPlanes, cm.numClusters, cm.numAreas};
    for (int x = -600; x <= 600; x += 50)
      for (int z = -20; z <= 280; z += 60) {
        vec3_t p = {(float)x, 10.0f, (float)z};
        seen.push_back(CM_PointLeafnum(p));
        seen.push_back(CM_PointContents(p, 0));
      }
    return seen;
  };
  EXPECT_EQ(snapshot(46), snapshot(47));
}

TEST_F(CmLoadTest, ChecksumAndClientSideLoads) {
  int checksum = 0;
  ASSERT_FALSE(Load(base, false, &checksum).raised);
  EXPECT_EQ(checksum, Com_MD4Checksum(base.bytes.data(), (int)base.bytes.size()));

  // A client-side load of the server's map reads nothing: even other bytes give
  // the remembered checksum and leave the map alone.
  mwMap other;
  std::string why;
  mwScene box;
  MW_SceneBoxRoom(&box);
  ASSERT_TRUE(MW_Build(box, &other, &why));
  // The leaf count is noted before the client-side load so that an unchanged map can be told from
  // a reloaded one. This works because the box room and the base map have different numbers of
  // leafs.
  int leafs = cm.numLeafs, again = 0;
  ASSERT_FALSE(Load(other, true, &again).raised);
  EXPECT_EQ(again, checksum);
  EXPECT_EQ(cm.numLeafs, leafs);

  // Another name is loaded, and not remembered.
  int clientSum = 0;
  ASSERT_FALSE(Load(other, true, &clientSum, "maps/other.bsp").raised);
  EXPECT_EQ(clientSum, Com_MD4Checksum(other.bytes.data(), (int)other.bytes.size()));
  EXPECT_EQ(cm.numLeafs, (int)other.leafs.size());
  EXPECT_STREQ(cm.name, "");
  // Same name as the load before, but with the base map's bytes. Had that client-side load been
  // remembered, this one would be skipped and the box room's leaf count would remain. The empty
  // cm.name above is what keeps the names from matching.
  ASSERT_FALSE(Load(base, true, &clientSum, "maps/other.bsp").raised);
  EXPECT_EQ(cm.numLeafs, (int)base.leafs.size());
}

TEST_F(CmLoadTest, ModelCountLimitKeepsTheTemporaryHandlesFree) {
  // Tries the limit itself and one more. Inline models are numbered from 0, so at the limit the
  // last handle is models - 1, and the capsule handle must still lead to the temporary box. If
  // inline numbers could grow into the temporary handles, one handle would mean two models.
  for (int models : {CM_MAX_INLINE_MODELS, CM_MAX_INLINE_MODELS + 1}) {
    SCOPED_TRACE(models);
    mwScene s;
    MW_SceneBoxRoom(&s);
    s.numModels = models;
    mwMap m;
    std::string why;
    ASSERT_TRUE(MW_Build(s, &m, &why)) << why;
    CollisionTestReset();
    CaughtError e = Load(m);
    if (models <= CM_MAX_INLINE_MODELS) {
      ASSERT_FALSE(e.raised) << e.text;
      EXPECT_EQ(CM_InlineModel(models - 1), models - 1);
      EXPECT_EQ(CM_ClipHandleToModel(CM_TEMP_CAPSULE_HANDLE), &cm.boxModel);
    } else {
      EXPECT_EQ(e.text, "MAX_SUBMODELS exceeded");
    }
  }
}

TEST_F(CmLoadTest, TreeDepthLimit) {
  // Rewire a big map's nodes into a chain: node i's front child is node i + 1.
  mwScene s;
  MW_ScenePillars(&s, 400);
  mwMap big;
  std::string why;
  ASSERT_TRUE(MW_Build(s, &big, &why)) << why;
  // The longer chain uses nodes 0 to CM_MAX_TREE_DEPTH + 1, so that many must exist before the
  // rewiring can write them.
  ASSERT_GT(big.nodes.size(), (size_t)CM_MAX_TREE_DEPTH + 2);
  for (int last : {CM_MAX_TREE_DEPTH, CM_MAX_TREE_DEPTH + 1}) {
    SCOPED_TRACE(last);
    mwMap m = big;
    for (int i = 0; i <= last; i++) {
      // The chain ends in -1, which is leaf 0, and the back children all point there too. Sharing
      // a leaf is allowed; it is nodes that may be reached just once. Counting the root as depth
      // 0, node `last` lies at depth `last`, so 1024 is accepted and 1025 refused.
      MW_SetField(&m, MW_LUMP_NODES, i, MW_NODE_CHILD0, i < last ? i + 1 : -1);
      MW_SetField(&m, MW_LUMP_NODES, i, MW_NODE_CHILD1, -1);
    }
    CollisionTestReset();
    CaughtError e = Load(m);
    if (last == CM_MAX_TREE_DEPTH)
      EXPECT_FALSE(e.raised) << e.text;
    else
      EXPECT_EQ(e.text, "CM_LoadMap: node tree deeper than 1024");
  }
}

TEST_F(CmLoadTest, WorldspawnKeys) {
  // Between them the cases show that the key is matched without regard to case, that "0" and an
  // empty value both leave the feature off, and that a first entity of another class does not
  // count even when it carries the key. Odd or cut-off entity text brings a warning, not a refused
  // map.
  struct Case {
    const char *entities;
    bool perPoly;
    const char *print;  // expected in the load's output, or "" for nothing of note
  } cases[] = {
      {"{\n\"classname\" \"worldspawn\"\n\"perPolyCollision\" \"1\"\n}\n", true,
       "map features per poly collision detection\n"},
      {"{\n\"PERPOLYCOLLISION\" \"1\"\n}\n", true, "map features per poly collision detection\n"},
      {"{\n\"perPolyCollision\" \"0\"\n}\n", false, ""},
      {"{\n\"perPolyCollision\" \"\"\n}\n", false, ""},
      {"{\n\"classname\" \"info_null\"\n\"perPolyCollision\" \"1\"\n}\n", false,
       "^3Warning: ^7expected worldspawn, found 'info_null'\n"},
      {"{\n\"classname\" \"worldspawn\"\n", false,
       "^3Warning: ^7unexpected end of entities string while parsing worldspawn\n"},
      {"", false, "^3Warning: ^7unexpected end of entities string while parsing worldspawn\n"},
  };
  // Found in the base map yet used for the maps built below. They differ from it in the entity
  // string alone, so the soup keeps its place among the surfaces.
  const int soup = SurfaceOfType(MW_SURF_TRISOUP);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entities);
    mwScene s = FullScene();
    s.entities = c.entities;
    mwMap m;
    std::string why;
    ASSERT_TRUE(MW_Build(s, &m, &why));
    CollisionTestReset();
    std::string printed;
    {
      PrintCapture capture;
      CaughtError e = LoadBuiltMap(m);
      ASSERT_FALSE(e.raised) << e.text;
      printed = capture.Text();
    }
    EXPECT_EQ(cm.perPolyCollision, c.perPoly);
    // Triangle soups collide only on maps that ask for it.
    EXPECT_EQ(cm.surfaces[soup] != nullptr, c.perPoly);
    if (c.print[0])
      EXPECT_NE(printed.find(c.print), std::string::npos) << printed;
    else
      EXPECT_EQ(printed.find("Warning"), std::string::npos) << printed;
  }

  // cm_forceTriangles builds soups on any map, and then checks their indexes too.
  mwScene s = FullScene();
  s.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
  mwMap m;
  std::string why;
  ASSERT_TRUE(MW_Build(s, &m, &why));
  // Registered before it is set, so that it exists with its flags and its default of 0. The map's
  // worldspawn has no perPolyCollision key, which leaves the cvar as the sole reason for the soup
  // to be built.
  Cvar_Get("cm_forceTriangles", "0", CVAR_CHEAT | CVAR_LATCH);
  Cvar_Set("cm_forceTriangles", "1");
  CollisionTestReset();
  EXPECT_FALSE(Load(m).raised);
  EXPECT_NE(cm.surfaces[soup], nullptr);
  MW_SetField(&m, MW_LUMP_DRAWINDEXES, 0, 0, 4);
  CollisionTestReset();
  EXPECT_EQ(Load(m).text, "CMod_LoadSurfaces: Bad index in trisoup surface");
  // Put back by hand, because CollisionTestReset leaves the cvar as it is: the loads above rely on
  // the value surviving one. Left at 1, it would make later tests build soups on maps that do not
  // ask for them.
  Cvar_Set("cm_forceTriangles", "0");
}

TEST_F(CmLoadTest, EntityStringIsTerminatedEvenWithoutItsNul) {
  mwMap m = base;
  // The length in the lump table counts the terminating NUL, so one byte less takes away the
  // terminator and no text. The comparison with the scene's full string shows that the loader adds
  // its own NUL without overwriting the last character.
  SetLumpLength(&m, MW_LUMP_ENTITIES, m.lumpLength[MW_LUMP_ENTITIES] - 1);  // drop the NUL
  ASSERT_FALSE(Load(m).raised);
  std::string text = CM_EntityString();
  EXPECT_EQ(text, FullScene().entities);
  CM_ClearMap();
  EXPECT_STREQ(CM_EntityString(), "");
}

TEST_F(CmLoadTest, InlineModelsAndHandles) {
  ASSERT_FALSE(Load(base).raised);
  // The door: inline model 1, a box from (-8, -64, 0) to (8, 64, 128), spread by 1.
  vec3_t mins, maxs;
  CM_ModelBounds(CM_InlineModel(1), mins, maxs);
  EXPECT_EQ(mins[0], -9);
  EXPECT_EQ(maxs[2], 129);
  // An inline model carries a leaf of its own instead of a tree. Its firstLeafBrush is an index
  // into cm.leafBrushes, and the entry there is the brush number. The brush keeps its exact
  // bounds, -64 to 64 in y; just the model's bounds are spread by 1.
  const cmLeaf_t &door = cm.cmodels[1].leaf;
  ASSERT_EQ(door.numLeafBrushes, 1);
  const cmBrush_t &b = cm.brushes[cm.leafBrushes[door.firstLeafBrush]];
  EXPECT_EQ(b.bounds[0][1], -64);
  EXPECT_EQ(b.bounds[1][1], 64);
  EXPECT_EQ(b.contents, CONTENTS_SOLID);

  // Box and capsule share one model, so the shape is told by the handle and not by what it leads
  // to.
  EXPECT_EQ(CM_ClipHandleToModel(CM_TEMP_BOX_HANDLE), CM_ClipHandleToModel(CM_TEMP_CAPSULE_HANDLE));
  // Calls are wrapped in functions so that they run inside CatchError. With two inline models, 2
  // is the first bad model number. Handle 509 lies between the inline models and 512 and gets a
  // message of its own, while 512 is beyond the range altogether. cm.numLeafs is read when the
  // call runs and is one past the last leaf.
  struct Bad {
    std::function<void()> call;
    const char *error;
  } bad[] = {
      {[] { CM_InlineModel(-1); }, "CM_InlineModel: bad number"},
      {[] { CM_InlineModel(2); }, "CM_InlineModel: bad number"},
      {[] { CM_ClipHandleToModel(-1); }, "CM_ClipHandleToModel: bad handle -1"},
      {[] { CM_ClipHandleToModel(509); }, "CM_ClipHandleToModel: bad handle 2 < 509 < 512"},
      {[] { CM_ClipHandleToModel(512); }, "CM_ClipHandleToModel: bad handle 512"},
      {[] { CM_LeafCluster(-1); }, "CM_LeafCluster: bad number"},
      {[] { CM_LeafArea(cm.numLeafs); }, "CM_LeafArea: bad number"},
  };
  for (const Bad &c : bad) {
    CaughtError e = CatchError(c.call);
    EXPECT_EQ(e.text, c.error);
    EXPECT_EQ(e.code, ERR_DROP);
  }
}

TEST_F(CmLoadTest, TemporaryBoxModel) {
  ASSERT_FALSE(Load(base).raised);
  const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
  // The same bounds are set twice, the box last, and the handle is what the capsule flag changes.
  // The planes and edges below are read after the second call.
  EXPECT_EQ(CM_TempBoxModel(mins, maxs, true), CM_TEMP_CAPSULE_HANDLE);
  EXPECT_EQ(CM_TempBoxModel(mins, maxs, false), CM_TEMP_BOX_HANDLE);

  const cmBrush_t *brush = cm.boxBrush;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(brush->bounds[0][i], mins[i]);
    EXPECT_EQ(brush->bounds[1][i], maxs[i]);
  }
  // Four planes for each axis: the upper bound facing up the axis and down it, then the lower
  // bound likewise. A plane facing down has its distance negated. For z, from -24 to 32, that
  // gives 32, -32, -24 and 24. So i / 4 is the axis, odd planes face down, and their sign bit is 1
  // << axis, such as 4 for plane 9.
  const float dists[12] = {15, -15, -15, 15, 15, -15, -15, 15, 32, -32, -24, 24};
  for (int i = 0; i < 12; i++) {
    SCOPED_TRACE(i);
    const cmPlane_t &p = cm.boxPlanes[i];
    EXPECT_EQ(p.dist, dists[i]);
    EXPECT_EQ(p.normal[i / 4], (i & 1) ? -1 : 1);
    EXPECT_EQ(p.signbits, (i & 1) ? 1 << (i / 4) : 0);
  }
  // Each side faces out of the box: the point just inside every side is in the body.
  for (int i = 0; i < 6; i++) {
    const cmPlane_t *p = brush->sides[i].plane;
    EXPECT_EQ(DotProduct(p->normal, p->normal), 1);
    vec3_t inside;
    // Steps half a unit inwards from the side along its normal. For the top, at distance 32, this
    // gives z = 31.5; for the bottom, whose normal is -z and distance 24, it gives -23.5. The
    // other two coordinates are then taken from the box's centre, whose z is (-24 + 32) / 2 = 4.
    VectorScale(p->normal, p->dist - 0.5f, inside);
    vec3_t centre = {0, 0, 4};
    for (int k = 0; k < 3; k++)
      if (p->normal[k] == 0)
        inside[k] = centre[k];
    EXPECT_EQ(CM_PointContents(inside, CM_TEMP_BOX_HANDLE), CONTENTS_BODY);
  }
  const vec3_t outside = {0, 0, 33};
  EXPECT_EQ(CM_PointContents(outside, CM_TEMP_BOX_HANDLE), 0);

  // The twelve edges are the box's edges, each once.
  std::set<std::vector<float>> edges;
  for (int i = 0; i < brush->numEdges; i++) {
    const cmBrushEdge_t &e = brush->edges[i];
    // Both ends must be corners of the box, and exactly one coordinate may differ between them.
    // Two would make it a diagonal of a face and three a diagonal of the box.
    int differ = 0;
    for (int k = 0; k < 3; k++) {
      EXPECT_TRUE(e.p0[k] == mins[k] || e.p0[k] == maxs[k]);
      EXPECT_TRUE(e.p1[k] == mins[k] || e.p1[k] == maxs[k]);
      differ += e.p0[k] != e.p1[k];
    }
    EXPECT_EQ(differ, 1);
    std::vector<float> a(e.p0, e.p0 + 3), b(e.p1, e.p1 + 3);
    // The smaller end goes first in the key, so an edge stored in either direction gives the same
    // six floats. Twelve edges and twelve distinct keys together mean that none is repeated and
    // none is left out.
    std::vector<float> key = a < b ? a : b;
    key.insert(key.end(), (a < b ? b : a).begin(), (a < b ? b : a).end());
    edges.insert(key);
  }
  EXPECT_EQ(brush->numEdges, 12);
  EXPECT_EQ(edges.size(), 12u);

  // Without a map the handles still answer, and nothing collides.
  CM_ClearMap();
  EXPECT_EQ(CM_TempBoxModel(mins, maxs, false), CM_TEMP_BOX_HANDLE);
  // The origin lies inside the box just set, so with a map loaded this would be CONTENTS_BODY. The
  // 0 therefore comes from there being no map, not from the point being outside.
  EXPECT_EQ(CM_PointContents(vec3_origin, CM_TEMP_BOX_HANDLE), 0);
}

TEST_F(CmLoadTest, BrushEdgesLieOnTheirBrushes) {
  mwScene s;
  MW_ScenePlaza(&s);
  mwMap m;
  std::string why;
  ASSERT_TRUE(BuildAndLoadScene(s, &m, &why)) << why;
  int total = 0;
  for (int b = 0; b < cm.numBrushes; b++) {
    const cmBrush_t &brush = cm.brushes[b];
    ASSERT_GT(brush.numEdges, 0);
    total += brush.numEdges;
    for (int i = 0; i < brush.numEdges; i++) {
      const float *ends[2] = {brush.edges[i].p0, brush.edges[i].p1};
      for (const float *p : ends) {
        // On the surface: inside or on every side, on at least two of them.
        int on = 0;
        for (int k = 0; k < brush.numSides; k++) {
          const cmPlane_t *pl = brush.sides[k].plane;
          // Signed distance from the side's plane, positive outside the brush. The 0.01 allows for
          // rounding where end points are computed from crossing planes. An edge lies where two
          // sides meet, so its ends touch at least those two, and a box corner touches three.
          float d = DotProduct(p, pl->normal) - pl->dist;
          EXPECT_LE(d, 0.01f);
          on += fabsf(d) <= 0.01f;
        }
        EXPECT_GE(on, 2);
      }
      // Compares with earlier edges alone, so each pair is looked at once. Both directions count
      // as a repeat, since an edge and its reverse cover the same line.
      for (int j = 0; j < i; j++) {
        const cmBrushEdge_t &a = brush.edges[i], &c = brush.edges[j];
        bool same = VectorCompare(a.p0, c.p0) && VectorCompare(a.p1, c.p1);
        bool flipped = VectorCompare(a.p0, c.p1) && VectorCompare(a.p1, c.p0);
        EXPECT_FALSE(same || flipped) << "brush " << b << " repeats an edge";
      }
    }
    // A box has 12 edges; a ramp (a box with one corner cut away) has 9.
    EXPECT_LE(brush.numEdges, 12);
  }
  // Guards against a scene without brushes, where the loop would check nothing and the test would
  // pass.
  EXPECT_GT(total, 0);
}

}  // namespace
