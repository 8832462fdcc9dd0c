// The default map with the default game data: every buildable the map places
// comes to rest on a floor, every spawn point has room for the body that appears
// there, and the bases keep within creep and power range. The boxes come from the
// shipped model files, so a change to either the map or the data that would make
// a match start broken shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>  // sscanf
#include <map>
#include <string>
#include <vector>

#include "collision/cm_public.h"
#include "support/collision_maps.h"
#include "support/game_data.h"
#include "zu_math.h"
#include "zu_string.h"

namespace {

// What the game moves players and buildables with.
const int kPlayerSolid = CONTENTS_SOLID | CONTENTS_PLAYERCLIP | CONTENTS_BODY;
const int kShot = CONTENTS_SOLID | CONTENTS_BODY;

struct Box {
  vec3_t mins, maxs;
};

Box ModelBox(gdFileKind kind, const char *name) {
  GameObjectFile f = ReadGameObjectFile(kind, name);
  EXPECT_TRUE(f.problems.empty()) << f.path << ": " << (f.problems.empty() ? "" : f.problems[0]);
  Box b;
  for (int k = 0; k < 3; k++) {
    b.mins[k] = f.Vector("mins")[k];
    b.maxs[k] = f.Vector("maxs")[k];
  }
  return b;
}

struct Placed {
  std::string classname, name;  // name: the buildable's internal name, or empty
  vec3_t origin;
  Box box;
  trace_t drop;         // a buildable's fall onto what is below it
  vec3_t rest, normal;  // where it settles, and the surface under it
};

class CmPlazaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CollisionTestReset();
    CaughtError e = LoadDefaultMap();
    ASSERT_FALSE(e.raised) << e.text;
    ReadEntities();
    human = ModelBox(GD_CLASS_MODEL, "human_base");
  }
  void TearDown() override { CollisionTestReset(); }

  // The map's entity text through the shared tokenizer: brace blocks of key and value pairs.
  void ReadEntities() {
    std::string text = CM_EntityString();
    const char *p = text.c_str();
    for (std::string token = COM_ParseSimple(&p); token == "{"; token = COM_ParseSimple(&p)) {
      std::map<std::string, std::string> keys;
      for (std::string key = COM_ParseSimple(&p); !key.empty() && key != "}"; key = COM_ParseSimple(&p))
        keys[key] = COM_ParseSimple(&p);
      if (!keys.count("origin"))
        continue;
      Placed e = {};
      e.classname = keys["classname"];
      ASSERT_EQ(sscanf(keys["origin"].c_str(), "%f %f %f", &e.origin[0], &e.origin[1], &e.origin[2]), 3);
      for (int i = 0; i < 15; i++) {
        if (e.classname == gdBuildableClassnames[i]) {
          e.name = gdBuildables[i];
          e.box = ModelBox(GD_BUILDABLE_MODEL, gdBuildables[i]);
        }
      }
      if (!e.name.empty()) {
        // A map buildable is dropped along -z by up to 4096 units.
        vec3_t end = {e.origin[0], e.origin[1], e.origin[2] - 4096};
        CM_BoxTrace(&e.drop, e.origin, end, e.box.mins, e.box.maxs, 0, kPlayerSolid, CM_TRACE_BOX);
        VectorCopy(e.drop.endpos, e.rest);
        VectorCopy(e.drop.plane.normal, e.normal);
      }
      placed.push_back(e);
    }
  }

  std::vector<Placed *> All(const char *classname) {
    std::vector<Placed *> out;
    for (Placed &e : placed) {
      if (e.classname == classname)
        out.push_back(&e);
    }
    return out;
  }

  // Nothing of the world and no settled buildable but self inside the box at a point.
  void ExpectRoom(const vec3_t at, const Box &box, const Placed *self) {
    trace_t tr;
    CM_BoxTrace(&tr, at, at, box.mins, box.maxs, 0, kPlayerSolid, CM_TRACE_BOX);
    EXPECT_FALSE(tr.startsolid || tr.allsolid) << "the world is in the way";
    for (const Placed &b : placed) {
      if (b.name.empty() || &b == self)
        continue;
      bool overlap = true;
      for (int k = 0; k < 3; k++)
        overlap = overlap && at[k] + box.mins[k] < b.rest[k] + b.box.maxs[k] &&
                  b.rest[k] + b.box.mins[k] < at[k] + box.maxs[k];
      EXPECT_FALSE(overlap) << b.name << " is in the way";
    }
  }

  std::vector<Placed> placed;
  Box human;
};

TEST_F(CmPlazaTest, BuildablesSettleOnTheFloor) {
  int buildables = 0;
  for (Placed &b : placed) {
    if (b.name.empty())
      continue;
    SCOPED_TRACE(b.classname);
    buildables++;
    EXPECT_FALSE(b.drop.startsolid || b.drop.allsolid);
    EXPECT_LT(b.drop.fraction, 1.0f);
    EXPECT_EQ(b.normal[2], 1.0f);
    EXPECT_NEAR(b.rest[2] + b.box.mins[2], 0.0f, 0.25f);  // every base floor is at height 0
  }
  EXPECT_EQ(buildables, 7);
  // Settled, no two buildables overlap.
  for (size_t i = 0; i < placed.size(); i++) {
    if (placed[i].name.empty())
      continue;
    SCOPED_TRACE(placed[i].name);
    ExpectRoom(placed[i].rest, placed[i].box, &placed[i]);
  }
}

TEST_F(CmPlazaTest, SpawnPointsHaveRoom) {
  // Eggs hatch along their surface normal into a box of +-25; telenodes send up a
  // human standing on top of them.
  const Box hatchling = {{-25, -25, -25}, {25, 25, 25}};
  struct Spawner {
    const char *classname;
    int count;
  } spawners[] = {{"team_alien_spawn", 2}, {"team_human_spawn", 2}};
  for (const Spawner &s : spawners) {
    std::vector<Placed *> all = All(s.classname);
    EXPECT_EQ((int)all.size(), s.count) << s.classname;
    for (const Placed *b : all) {
      SCOPED_TRACE(testing::Message() << s.classname << " at " << b->origin[0] << " " << b->origin[1]);
      vec3_t spawn;
      const Box *body;
      if (b->name == "eggpod") {
        VectorMA(b->rest, (b->box.maxs[2] + 25) * 1.7320508f + 1, b->normal, spawn);
        body = &hatchling;
      } else {
        VectorCopy(b->rest, spawn);
        spawn[2] += fabsf(human.mins[2]) + b->box.maxs[2] + 1;
        body = &human;
      }
      trace_t tr;
      CM_BoxTrace(&tr, b->rest, spawn, nullptr, nullptr, 0, kShot, CM_TRACE_BOX);
      EXPECT_EQ(tr.fraction, 1.0f) << "the way out is blocked";
      ExpectRoom(spawn, *body, nullptr);  // the spawner's own body counts too
    }
  }
  // Players who cannot spawn at a base stand 9 units above a courtyard spawn.
  std::vector<Placed *> spots = All("pos_player_spawn");
  EXPECT_EQ(spots.size(), 4u);
  for (const Placed *s : spots) {
    SCOPED_TRACE(testing::Message() << "pos_player_spawn at " << s->origin[0] << " " << s->origin[1]);
    vec3_t at = {s->origin[0], s->origin[1], s->origin[2] + 9};
    ExpectRoom(at, human, nullptr);
  }
}

TEST_F(CmPlazaTest, BasesKeepWithinCreepAndPower) {
  struct Range {
    const char *source, *building;
    float reach;
  } ranges[] = {
      {"team_alien_overmind", "team_alien_spawn", 700},     // creep
      {"team_human_reactor", "team_human_spawn", 1000},     // power
      {"team_human_reactor", "team_human_armoury", 1000},
  };
  for (const Range &r : ranges) {
    std::vector<Placed *> sources = All(r.source), buildings = All(r.building);
    ASSERT_EQ(sources.size(), 1u) << r.source;
    ASSERT_FALSE(buildings.empty()) << r.building;
    for (const Placed *b : buildings)
      EXPECT_LE(PointDistance(sources[0]->rest, b->rest), r.reach) << r.building;
  }
}

}  // namespace
