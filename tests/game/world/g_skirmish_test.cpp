/*
 * Checks the skirmish map as it stands after its start: that its structures are complete and
 * powered, and where a player has room to change into a larger body. The spots are fixed
 * coordinates in the map, so moving its walls or buildings means adjusting the rows here.
 */
#include <gtest/gtest.h>

#include "world_fixture.h"

namespace {

class SkirmishTest : public WorldTest {
 protected:
  // Runs before each test, so none sees bodies or changes left by another.
  void SetUp() override {
    StartOnSkirmish();
  }
};

TEST_F(SkirmishTest, TheMapsStructuresStandBuiltAndTheArmouryAndRepeaterHavePower) {
  const struct {
    const char *classname;
    size_t count;
  } rows[] = {{"team_alien_overmind", 1}, {"team_alien_spawn", 2},    {"team_human_reactor", 1},
              {"team_human_spawn", 2},    {"team_human_armoury", 1}, {"team_human_repeater", 1}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.classname);
    std::vector<gentity_t *> found = OfClass(row.classname);
    ASSERT_EQ(found.size(), row.count);
    for (gentity_t *ent : found) {
      EXPECT_TRUE(ent->spawned);
      EXPECT_GT(ent->health, 0);
    }
  }
  EXPECT_TRUE(OfClass("team_human_armoury")[0]->powered);
  EXPECT_TRUE(OfClass("team_human_repeater")[0]->powered);
  vec3_t besideTelenode = {-900, 300, 24}, besideRepeater = {-100, -1140, 24};
  // The first two calls differ only in the place, the last two only in the type, so both the
  // radius and the type must take part in the search.
  EXPECT_TRUE(G_BuildableTypeNearby(besideTelenode, 100, BLD_ARM));
  EXPECT_FALSE(G_BuildableTypeNearby(besideRepeater, 100, BLD_ARM));
  EXPECT_TRUE(G_BuildableTypeNearby(besideRepeater, 100, BLD_REPEATER));
}

TEST_F(SkirmishTest, RoomForANewBody) {
  const struct {
    const char *what;
    int team, from, to;
    float x, y, z;
    bool noclip, room;
    float newZ;
  } rows[] = {
      {"a battlesuit on the open floor", TEAM_HUMANS, CLS_HUMAN_BASE, CLS_HUMAN_BSUIT, 0, 0, 26, false, true, 26},
      {"a battlesuit in the low corridor", TEAM_HUMANS, CLS_HUMAN_BASE, CLS_HUMAN_BSUIT, -250, 800, 26, false,
       false, 26},
      {"noclip has room anywhere", TEAM_HUMANS, CLS_HUMAN_BASE, CLS_HUMAN_BSUIT, -250, 800, 26, true, true, 26},
      // The new body's bottom stays on the floor: its mins are 16 lower.
      {"the largest alien on the open floor", TEAM_ALIENS, CLS_LEVEL0, CLS_LEVEL4, 0, 0, 14, false, true, 30},
      {"the largest alien against a wall", TEAM_ALIENS, CLS_LEVEL0, CLS_LEVEL4, -1522, 0, 14, false, false, 30},
  };
  int slot = 0;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    gentity_t *ent = Player(slot++, row.team, row.from, row.x, row.y, row.z);
    // The corridor spot appears twice with the same body; this flag alone turns the answer from no
    // room to room.
    ent->client->noclip = row.noclip;
    vec3_t origin;
    EXPECT_EQ(G_RoomForClassChange(ent, row.to, origin), row.room);
    // The origin is filled in even when there is no room, so x and y are checked in both cases;
    // the height is compared only on success.
    EXPECT_FLOAT_EQ(origin[0], row.x);
    EXPECT_FLOAT_EQ(origin[1], row.y);
    // Let down onto the floor, it rests a trace's clearance above it.
    if (row.room) EXPECT_NEAR(origin[2], row.newZ, 0.25f);
    // Rows share spots, such as 0, 0, and a body left linked would block the next one there.
    trap_UnlinkEntity(ent);
  }
}

}  // namespace
