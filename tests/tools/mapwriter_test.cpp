// The map writer: file layout, determinism, the tree it builds, corruption
// requests and the command-line front end.
#include "mapwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>

namespace {

// Puts the value together byte by byte, lowest first, so it reads the file's little-endian
// integers at any alignment and on any host. The caller keeps at + 3 inside the bytes.
int32_t IntAt(const mwMap &m, size_t at) {
  return (int32_t)((uint32_t)m.bytes[at] | (uint32_t)m.bytes[at + 1] << 8 | (uint32_t)m.bytes[at + 2] << 16 |
                   (uint32_t)m.bytes[at + 3] << 24);
}

// EXPECT rather than ASSERT, because a gtest ASSERT cannot return from a function with a result.
// After a failed build the test goes on with whatever map is there.
mwMap Build(const mwScene &s) {
  mwMap m;
  std::string why;
  EXPECT_TRUE(MW_Build(s, &m, &why)) << why;
  return m;
}

TEST(MapWriter, LayoutAndHeader) {
  const char *names[] = {"box", "tworooms", "pillars", "arches", "plaza", "buildsite", "movers", "triggers", "outpost", "skirmish"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    mwScene s;
    ASSERT_TRUE(MW_MakeScene(name, 30, &s));
    mwMap m = Build(s);
    EXPECT_EQ(IntAt(m, 4), MW_VERSION_DEFAULT);
    size_t end = MW_HEADER_SIZE;
    for (int l = 0; l < MW_NUM_LUMPS; l++) {
      // Header entry l holds its offset at 8 + 8 * l and its length 4 bytes later, so lump 1 is
      // described at bytes 16 and 20.
      int ofs = IntAt(m, 8 + 8 * l), len = IntAt(m, 12 + 8 * l);
      EXPECT_EQ(ofs, m.lumpOffset[l]);
      EXPECT_EQ(len, m.lumpLength[l]);
      EXPECT_EQ(ofs % 4, 0);
      // Greater-or-equal leaves room for the padding that brings the next lump to a multiple of 4.
      // The check after the loop allows none behind the last lump.
      EXPECT_GE((size_t)ofs, end);  // in order, without overlap
      EXPECT_EQ(len % MW_RecordSize(l), 0);
      end = (size_t)ofs + len;
    }
    EXPECT_EQ(end, m.bytes.size());
    EXPECT_EQ(MW_LumpCount(m, MW_LUMP_LEAFS), (int)m.leafs.size());
    EXPECT_EQ(MW_LumpCount(m, MW_LUMP_NODES), (int)m.nodes.size());
    EXPECT_EQ(MW_LumpCount(m, MW_LUMP_MODELS), m.numModels);
    EXPECT_EQ(MW_LumpCount(m, MW_LUMP_PLANES) % 2, 0);  // planes come in opposite pairs
    // Every brush starts with its six axial sides, -x first.
    int side0 = IntAt(m, m.lumpOffset[MW_LUMP_BRUSHSIDES]);
    // A brush side starts with its plane's index and a plane takes 16 bytes, so this is where the
    // x of that plane's normal lies.
    int planeOfs = m.lumpOffset[MW_LUMP_PLANES] + 16 * side0;
    float nx;
    int32_t bits = IntAt(m, planeOfs);
    memcpy(&nx, &bits, 4);
    EXPECT_EQ(nx, -1.0f);
  }
}

// The two scenes are made and built separately, so bytes that came from addresses or uninitialised
// memory would be likely to differ.
TEST(MapWriter, SameSceneSameBytes) {
  mwScene a, b;
  MW_ScenePlaza(&a);
  MW_ScenePlaza(&b);
  EXPECT_EQ(Build(a).bytes, Build(b).bytes);
}

TEST(MapWriter, LeafCellsPartitionTheWorldAndListTouchingBrushes) {
  mwScene s;
  MW_ScenePlaza(&s);
  mwMap m = Build(s);
  // A fixed seed, so that a failing point comes up again on the next run.
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; i++) {
    mwVec3 p;
    for (int k = 0; k < 3; k++)
      p[k] = std::uniform_real_distribution<float>(m.worldMins[k], m.worldMaxs[k])(rng);
    const mwLeaf &leaf = m.leafs[MW_PointLeaf(m, p)];
    for (int k = 0; k < 3; k++) {
      ASSERT_GE(p[k], leaf.mins[k]);
      ASSERT_LE(p[k], leaf.maxs[k]);
    }
  }
  // A leaf lists every world brush that touches its cell, and no other; no
  // brush face crosses the inside of a cell.
  for (const mwLeaf &leaf : m.leafs) {
    std::vector<int> want;
    for (size_t f = 0; f < m.brushOrder.size(); f++) {
      const mwBrush &b = s.brushes[m.brushOrder[f]];
      // Brushes of the other models are not part of the world's tree, so no leaf is expected to
      // list them.
      if (b.model != 0)
        continue;
      bool touch = true, crosses = false;
      for (int k = 0; k < 3; k++) {
        // The comparisons include equality: a brush from 0 to 8 touches a cell from 8 to 16,
        // though they share only the plane at 8.
        touch = touch && b.mins[k] <= leaf.maxs[k] && leaf.mins[k] <= b.maxs[k];
        // A face crosses when it lies strictly between the cell's bounds on its axis; one on the
        // boundary does not count.
        crosses = crosses || (b.mins[k] > leaf.mins[k] && b.mins[k] < leaf.maxs[k]) ||
                  (b.maxs[k] > leaf.mins[k] && b.maxs[k] < leaf.maxs[k]);
      }
      if (touch) {
        want.push_back(m.brushOrder[f]);
        bool overlapsInside = true;
        for (int k = 0; k < 3; k++)
          overlapsInside = overlapsInside && b.mins[k] < leaf.maxs[k] && leaf.mins[k] < b.maxs[k];
        // Crossing alone is allowed, since a brush beside the cell may have a y face within the
        // cell's y range. It is wrong only if the brush also reaches inside: one from 0 to 8 on x
        // in a cell from 4 to 16 would mean the tree missed a split at 8.
        EXPECT_FALSE(overlapsInside && crosses);
      }
    }
    // Both lists are sorted because the order within a leaf does not matter here. A brush listed
    // twice still fails the comparison.
    std::vector<int> got = leaf.brushes;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// What a match on the default map starts from: the bases' buildables, the
// courtyard spawns that players fall back to, and the points the camera uses.
TEST(MapWriter, PlazaEntities) {
  mwScene s;
  MW_ScenePlaza(&s);
  std::map<std::string, int> counts;
  std::vector<std::string> spawns, armoury;
  size_t at = 0;
  while ((at = s.entities.find("\"classname\" \"", at)) != std::string::npos) {
    // Skips the 13 characters of the search text, so the block begins with the class name itself
    // and runs to the entity's closing brace. An origin is found only if it is written after the
    // classname.
    at += 13;
    std::string block = s.entities.substr(at, s.entities.find('}', at) - at);
    std::string name = block.substr(0, block.find('"'));
    counts[name]++;
    size_t o = block.find("\"origin\" \"");
    std::string origin = o == std::string::npos ? "" : block.substr(o + 10, block.find('"', o + 10) - o - 10);
    if (name == "pos_player_spawn")
      spawns.push_back(origin);
    if (name == "team_human_armoury")
      armoury.push_back(origin);
  }
  const std::map<std::string, int> want = {
      {"worldspawn", 1},          {"func_door", 1},           {"pos_location", 5},
      {"pos_player_intermission", 1}, {"pos_alien_intermission", 1}, {"pos_human_intermission", 1},
      {"pos_player_spawn", 4},    {"team_alien_overmind", 1}, {"team_alien_spawn", 2},
      {"team_human_reactor", 1},  {"team_human_spawn", 2},    {"team_human_armoury", 1},
  };
  // Comparing whole maps also catches an entity class that is not expected at all, not just wrong
  // counts.
  EXPECT_EQ(counts, want);
  EXPECT_EQ(spawns, (std::vector<std::string>{"0 320 24", "0 -320 24", "320 0 24", "-320 0 24"}));
  EXPECT_EQ(armoury, (std::vector<std::string>{"-160 -940 40"}));
}

TEST(MapWriter, RefusesScenesItCannotWrite) {
  struct Case {
    std::function<void(mwScene *)> make;
    const char *error;
  } cases[] = {
      {[](mwScene *s) { MW_AddBox(s, {0, 0, 0}, {0, 8, 8}, 0); }, "brush 0 is empty on axis 0"},
      {[](mwScene *s) { MW_AddBox(s, {0, 0, 0}, {8, 8, 8}, 3); }, "brush 0 has no shader 3"},
      {[](mwScene *s) { MW_AddPatch(s, 3, 3, {{0, 0, 0}}, 0); }, "patch 0: 3 x 3 does not match 1 points"},
      {[](mwScene *s) { MW_AddShader(s, std::string(64, 'x').c_str(), 0, 1); },
       "shader name longer than 63 characters: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
  };
  for (const Case &c : cases) {
    mwScene s;
    // Shader 0 exists in each case, so the error comes from the one thing the case adds.
    MW_AddShader(&s, "a", 0, 1);
    c.make(&s);
    mwMap m;
    std::string why;
    EXPECT_FALSE(MW_Build(s, &m, &why));
    EXPECT_EQ(why, c.error);
  }
}

TEST(MapWriter, CorruptionStaysInsideItsLump) {
  mwScene s;
  MW_SceneBoxRoom(&s);
  mwMap m = Build(s);
  const int brushes = MW_LumpCount(m, MW_LUMP_BRUSHES);
  EXPECT_TRUE(MW_SetField(&m, MW_LUMP_BRUSHES, brushes - 1, MW_BRUSH_SHADER, 77));
  // A brush record is 12 bytes with its shader in the last four, hence 12 * (brushes - 1) + 8 for
  // the last brush.
  EXPECT_EQ(IntAt(m, m.lumpOffset[MW_LUMP_BRUSHES] + 12 * (brushes - 1) + 8), 77);
  EXPECT_FALSE(MW_SetField(&m, MW_LUMP_BRUSHES, brushes, 0, 1));
  EXPECT_FALSE(MW_SetField(&m, MW_LUMP_BRUSHES, 0, 10, 1));  // would cross into the next record
  EXPECT_FALSE(MW_SetField(&m, MW_LUMP_FOGS, 0, 0, 1));      // an empty lump
  // The header entry takes any numbers: 7 is not a multiple of 4, and 9 is not a whole number of
  // 16-byte planes.
  MW_SetLump(&m, MW_LUMP_PLANES, 7, 9);
  EXPECT_EQ(IntAt(m, 8 + 8 * MW_LUMP_PLANES), 7);
  EXPECT_EQ(IntAt(m, 12 + 8 * MW_LUMP_PLANES), 9);
}

TEST(MapWriter, CommandLine) {
  std::string tool = CDM_MAPWRITER_PROGRAM;
  std::string cmd = tool + " --version 47 --set 8:0:8=5 --lump 12=0,4 tworooms cli.bsp > /dev/null";
  ASSERT_EQ(system(cmd.c_str()), 0);

  // Builds the same map through the library in the tool's own order: the version before the build,
  // then the field, then the lump entry. Lump 8 is the brushes and lump 12 the fogs.
  mwScene s;
  MW_SceneTwoRooms(&s);
  s.version = 47;
  mwMap want = Build(s);
  MW_SetField(&want, MW_LUMP_BRUSHES, 0, MW_BRUSH_SHADER, 5);
  MW_SetLump(&want, MW_LUMP_FOGS, 0, 4);
  FILE *f = fopen("cli.bsp", "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> got;
  int c;
  // c is an int so that a 0xFF byte is not taken for EOF.
  while ((c = fgetc(f)) != EOF)
    got.push_back((uint8_t)c);
  fclose(f);
  EXPECT_EQ(got, want.bytes);

  // In turn: an unknown scene, a record beyond the lump, no output name and a negative count.
  for (const char *bad : {" nosuchscene x.bsp", " --set 8:99:0=1 box x.bsp", " box", " --count -1 pillars x.bsp"}) {
    std::string run = tool + bad + " 2> /dev/null";
    EXPECT_NE(system(run.c_str()), 0) << bad;
  }
}

}  // namespace
