// The area tree and the world queries on the map writer's two-room scene: linking
// (packed solids, the node an entity lands in, rotated brush models, areas and
// clusters), box queries, traces with their pass rules, point contents, brush
// model names, PVS and area portals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "sv_world_fixture.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

const int kDoor = 100;

class WorldTest : public ServerWorldTest {
 protected:
  void SetUp() override {
    ServerWorldTest::SetUp();
    StartTwoRooms();
  }
};

TEST_F(WorldTest, LinkingPacksTheSolidAndRecordsAreasAndClusters) {
  struct {
    int contents;
    vec3_t mins, maxs;
    int solid;
  } boxes[] = {
      {CONTENTS_BODY, {-15, -15, -24}, {15, 15, 32}, 0x40180F},
      {CONTENTS_SOLID, {-0.5f, -1, -0.2f}, {0.5f, 1, 0.1f}, 0x200101},  // each part at least 1
      {CONTENTS_BODY, {-400, -400, -400}, {400, 400, 400}, 0xFFFFFF},  // and at most 255
      {CONTENTS_TRIGGER, {-15, -15, -24}, {15, 15, 32}, 0},
  };
  for (const auto &b : boxes) {
    sharedEntity_t *ent = Entity(200);
    ent->s.number = 200;
    ent->r.contents = b.contents;
    VectorCopy(b.mins, ent->r.mins);
    VectorCopy(b.maxs, ent->r.maxs);
    VectorSet(ent->r.currentOrigin, -256, 0, 64);
    SV_LinkEntity(ent);
    EXPECT_EQ(ent->s.solid, b.solid) << b.contents;
  }
  EXPECT_EQ(Entity(200)->r.linkcount, 4);

  sharedEntity_t *door = SpawnDoor(kDoor);
  EXPECT_EQ(door->s.solid, 0xFFFFFF);
  const svEntity_t *sd = SV_SvEntityForGentity(door);
  EXPECT_EQ(std::min(sd->areanum, sd->areanum2), 0) << "the door lies in both rooms' areas";
  EXPECT_EQ(std::max(sd->areanum, sd->areanum2), 1);
  EXPECT_EQ(sd->numClusters, 2);

  // Turned, it may reach as far as its bounds' radius either way.
  VectorSet(door->r.currentAngles, 0, 90, 0);
  SV_LinkEntity(door);
  float radius = BoundsRadius(door->r.mins, door->r.maxs);
  EXPECT_GT(radius, 143.0f);
  EXPECT_FLOAT_EQ(door->r.absmin[0], -radius - 1);
  EXPECT_FLOAT_EQ(door->r.absmax[2], radius + 1);
  EXPECT_EQ(door->r.linkcount, 2);
}

TEST_F(WorldTest, AnEntityAcrossTheMiddleLivesInTheRootNode) {
  // The world is longer in x: the root splits it at x = 0.
  Spawn(300, 0, 0, 200);
  Spawn(301, 300, 0, 64);
  PrintCapture capture;
  SV_SectorList_f();
  std::string text = capture.Text();
  EXPECT_NE(text.find("sector 0: 1 entities\n"), std::string::npos) << text;
  int total = 0;
  for (size_t at = text.find(": 1 entities"); at != std::string::npos; at = text.find(": 1 entities", at + 1)) total++;
  EXPECT_EQ(total, 2) << text;

  SV_UnlinkEntity(Entity(300));
  EXPECT_EQ(Entity(300)->r.linked, 0);
  capture.Clear();
  SV_SectorList_f();
  EXPECT_NE(capture.Text().find("sector 0: 0 entities\n"), std::string::npos);
  SV_UnlinkEntity(Entity(300));  // unlinking twice is harmless
}

TEST_F(WorldTest, AreaQueriesListTouchingEntitiesUpToTheMaximum) {
  Spawn(101, -300, 0, 64);
  Spawn(102, -280, 0, 64);
  Spawn(103, 300, 0, 64);
  Spawn(104, -200, 0, 64);
  SV_UnlinkEntity(Entity(104));
  // Linked bounds grow by 1: 101 reaches x -291, so a box starting there touches it.
  const vec3_t mins = {-291, -10, 0}, maxs = {400, 10, 100};
  int list[8];
  EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 8), 3);

  PrintCapture capture;
  EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 2), 2);
  EXPECT_NE(capture.Text().find("SV_AreaEntities: MAXCOUNT\n"), std::string::npos);
  const vec3_t farMins = {-500, 200, 0}, farMaxs = {-400, 250, 10};
  EXPECT_EQ(SV_AreaEntities(farMins, farMaxs, list, 8), 0);
}

TEST_F(WorldTest, TracesHitTheNearestEntityAndPassOverTheMoverAndWhatItOwns) {
  // Along x in the left room: a player, two of its missiles, a stranger.
  const int player = 110, missileA = 111, stranger = 113;
  const float xs[] = {-400, -350, -300, -200};
  for (int i = 0; i < 4; i++) {
    sharedEntity_t *e = Spawn(player + i, xs[i], 0, 64);
    e->r.contents = CONTENTS_BODY;
    e->r.ownerNum = i == 1 || i == 2 ? player : ENTITYNUM_NONE;
  }
  const vec3_t start = {-500, 0, 64}, end = {-100, 0, 64};
  const vec3_t mins = {-4, -4, -4}, maxs = {4, 4, 4};
  struct {
    int pass;
    int mask;
    int hit;
  } rows[] = {
      {ENTITYNUM_NONE, CONTENTS_BODY, player},
      {player, CONTENTS_BODY, stranger},    // itself and its own missiles
      {missileA, CONTENTS_BODY, player},    // its sibling is passed over, its owner is not
      {-2, CONTENTS_BODY, ENTITYNUM_NONE},  // the world only
      {5000, CONTENTS_BODY, player},        // a number that names no entity passes nothing
      {-7, CONTENTS_BODY, player},
      {ENTITYNUM_NONE, CONTENTS_SOLID, ENTITYNUM_NONE},  // bodies are not in the mask
  };
  for (const auto &r : rows) {
    trace_t tr;
    SV_Trace(&tr, start, mins, maxs, end, r.pass, r.mask, CM_TRACE_BOX);
    EXPECT_EQ(tr.entityNum, r.hit) << "pass " << r.pass;
    if (r.hit == player) EXPECT_NEAR(tr.endpos[0], xs[0] - 8 - 4, 0.5f) << "stops at the player's box";
  }

  // The world: through the wall above the doorway.
  const vec3_t high = {-100, 0, 200}, beyond = {100, 0, 200};
  trace_t tr;
  SV_Trace(&tr, high, nullptr, nullptr, beyond, ENTITYNUM_NONE, CONTENTS_SOLID, CM_TRACE_BOX);
  EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
  EXPECT_LT(tr.fraction, 1.0f);

  // Starting inside the stranger: start-solid, and it is the entity named.
  const vec3_t inside = {-200, 0, 64}, out = {-100, 0, 64};
  SV_Trace(&tr, inside, nullptr, nullptr, out, ENTITYNUM_NONE, CONTENTS_BODY, CM_TRACE_BOX);
  EXPECT_TRUE(tr.startsolid);
  EXPECT_EQ(tr.entityNum, stranger);
}

TEST_F(WorldTest, PointContentsAndContactSeeEntitiesButNotThePassEntity) {
  sharedEntity_t *body = Spawn(120, -300, 0, 64);
  body->r.contents = CONTENTS_BODY;
  const vec3_t inBody = {-300, 0, 64}, inWall = {0, 150, 64}, open = {-300, 100, 64};
  EXPECT_EQ(SV_PointContents(inBody, ENTITYNUM_NONE), CONTENTS_BODY);
  EXPECT_EQ(SV_PointContents(inBody, 120), 0);
  EXPECT_EQ(SV_PointContents(inWall, ENTITYNUM_NONE), CONTENTS_SOLID);
  EXPECT_EQ(SV_PointContents(open, ENTITYNUM_NONE), 0);

  const vec3_t nearMins = {-310, -2, 60}, nearMaxs = {-306, 2, 66};
  const vec3_t farMins = {-250, -2, 60}, farMaxs = {-240, 2, 66};
  EXPECT_TRUE(SV_EntityContact(nearMins, nearMaxs, body, CM_TRACE_BOX));
  EXPECT_FALSE(SV_EntityContact(farMins, farMaxs, body, CM_TRACE_BOX));
}

TEST_F(WorldTest, BrushModelsVisibilityAndTheDoorPortal) {
  sharedEntity_t *ent = Entity(130);
  ent->s.number = 130;
  struct {
    const char *name;
    const char *error;
  } names[] = {
      {nullptr, "SV_SetBrushModel: NULL for #130"},
      {"door", "SV_SetBrushModel: door of #130 isn't a brush model"},
  };
  for (const auto &n : names) {
    CaughtError e = CatchError([&] { SV_SetBrushModel(ent, n.name); });
    EXPECT_EQ(e.code, ERR_DROP);
    EXPECT_EQ(e.text, n.error);
  }

  sharedEntity_t *door = SpawnDoor(kDoor);
  EXPECT_EQ(door->s.modelindex, 1);
  EXPECT_EQ(door->r.bmodel, 1);
  EXPECT_EQ(door->r.contents, -1);
  vec3_t mins, maxs;
  CM_ModelBounds(CM_InlineModel(1), mins, maxs);
  EXPECT_TRUE(VectorCompare(door->r.mins, mins) && VectorCompare(door->r.maxs, maxs));

  const vec3_t left = {-256, 0, 64}, right = {256, 0, 64}, inWall = {0, 150, 64};
  EXPECT_TRUE(SV_InPVS(left, left));
  EXPECT_FALSE(SV_InPVS(left, right)) << "the door is closed";
  EXPECT_TRUE(SV_InPVSIgnorePortals(left, right));
  EXPECT_FALSE(SV_InPVSIgnorePortals(left, inWall)) << "a point inside a wall is seen from nowhere";
  SV_AdjustAreaPortalState(door, true);
  EXPECT_TRUE(SV_InPVS(left, right));
  SV_AdjustAreaPortalState(door, false);
  EXPECT_FALSE(SV_InPVS(left, right));

  // An entity in one area opens nothing.
  sharedEntity_t *lamp = Spawn(131, -256, 0, 64);
  SV_AdjustAreaPortalState(lamp, true);
  EXPECT_FALSE(SV_InPVS(left, right));

  CaughtError bad = CatchError([] {
    sharedEntity_t stray = {};
    stray.s.number = MAX_GENTITIES;
    SV_AdjustAreaPortalState(&stray, true);
  });
  EXPECT_EQ(bad.text, "SV_SvEntityForGentity: bad gEnt");
}

}  // namespace
