// Movers on the map writer's "movers" scene in the engine's collision model: door
// journeys, reversal, sensors, plats and buttons; blocking, rollback and riders;
// the area portal; trains; the closed forms of the continuous movers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "collision/cm_public.h"
#include "world/world_fixture.h"

namespace {

// Entity text that a test writes itself has to begin with the world's own block.
const std::string kWorld = EntityBlock({{"classname", "worldspawn"}});

// The first frame time at or after t.
int Frame(int t) { return (t + FRAME_MSEC - 1) / FRAME_MSEC * FRAME_MSEC; }

class MoverTest : public WorldTest {
 protected:
  // Without text a test gets the movers of the scene; a test that needs other keys passes its own
  // entities and refers to the same inline models.
  void Start(const std::string &entities = "") {
    mwScene scene;
    MW_SceneMovers(&scene);
    StartOn(scene, entities);
  }
  // The mover of the inline model.
  gentity_t *Model(int n) {
    std::string name = "*" + std::to_string(n);
    // Other entities may carry the same model name, so the search goes on until the type is that
    // of a mover. The result is null when there is none.
    for (gentity_t *ent = nullptr; (ent = G_IterateEntities(ent, nullptr, false, FOFS(model), name.c_str()));)
      if (ent->s.eType == ENT_MOVER || ent->s.eType == ENT_MODELDOOR) return ent;
    return nullptr;
  }
  gentity_t *SensorOf(gentity_t *door, const char *classname = "door_sensor") {
    // A sensor knows its mover only through parent, so the sensors of the class are searched for
    // it.
    for (gentity_t *sensor : OfClass(classname))
      if (sensor->parent == door) return sensor;
    return nullptr;
  }
  // A human standing with its feet at z, on the entity given (the world by default).
  gentity_t *Human(int clientNum, float x, float y, float z, int ground = ENTITYNUM_WORLD) {
    vec3_t mins, maxs;
    BG_ClassBounds(CLS_HUMAN_BASE, mins, maxs, nullptr, nullptr, nullptr);
    // mins[2] lies below the origin, so subtracting it lifts the origin until the feet are an
    // eighth of a unit above z, clear of the floor.
    gentity_t *ent = Player(clientNum, TEAM_HUMANS, CLS_HUMAN_BASE, x, y, z - mins[2] + 0.125f);
    ent->s.eType = ENT_PLAYER;
    // Entity and player state both hold the ground entity; they are set alike, so that a mover
    // counts the human as its rider from the first frame.
    ent->s.groundEntityNum = ent->client->ps.groundEntityNum = ground;
    ent->client->ps.stats[STAT_HEALTH] = ent->health;
    return ent;
  }
  // A linked box of the type at the point, solid to movers.
  gentity_t *Thing(int type, float x, float y, float z, float half) {
    gentity_t *ent = G_Spawn();
    ent->s.eType = type;
    VectorSet(ent->r.mins, -half, -half, -half);
    VectorSet(ent->r.maxs, half, half, half);
    vec3_t at = {x, y, z};
    G_SetOrigin(ent, at);
    ent->r.contents = CONTENTS_BODY;
    ent->clipmask = MASK_PLAYERSOLID;
    // With 100 health and damage allowed, a test can tell a hurt blocker by health below 100.
    ent->takedamage = true;
    ent->health = 100;
    // Linked last, because the link takes box, place and contents as they are at that moment.
    trap_LinkEntity(ent);
    return ent;
  }
  void Act(gentity_t *ent) { ent->act(ent, &g_entities[ENTITYNUM_WORLD], nullptr); }
};

void ExpectVec(const float *v, float x, float y, float z, float tolerance = 0.01f) {
  EXPECT_NEAR(v[0], x, tolerance);
  EXPECT_NEAR(v[1], y, tolerance);
  EXPECT_NEAR(v[2], z, tolerance);
}

// ---- Doors ----

TEST_F(MoverTest, DoorsTravelTheirExtentLessTheLipAtTheirSpeedAndFireOnceAtTheFarEnd) {
  // The door of model 3 is 16 x 128 x 128; the collision model widens inline
  // models by a unit on every side.
  struct Case {
    // Angle -1 is up, -2 is down, and other values are a yaw. Upwards the extent is 128 + 2 = 130;
    // less the lip of 8 that is 122 units, which take 305 ms at 400. Along x it is 16 + 2 = 18
    // units, or 45 ms.
    const char *speed, *lip, *angle;
    float dx, dy, dz;  // movedir
    float distance;
    int duration;
  } cases[] = {
      {"400", "8", "-1", 0, 0, 1, 122, 305},
      {"100", "30", "-2", 0, 0, -1, 100, 1000},
      {"200", "8", "90", 0, 1, 0, 122, 610},
      {"", "0", "0", 1, 0, 0, 18, 45},  // the default speed of 400
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("angle ") + c.angle + " lip " + c.lip);
    std::vector<std::pair<std::string, std::string>> door = {{"classname", "func_door"}, {"model", "*3"}, {"name", "d"},
                                                             {"angle", c.angle},         {"lip", c.lip},  {"wait", "1"},
                                                             {"target", "bell"}};
    // The key is left out altogether for an empty speed, so that the default applies.
    if (c.speed[0]) door.push_back({"speed", c.speed});
    Start(kWorld + EntityBlock(door) +
          EntityBlock({{"classname", "func_spawn"}, {"model", "*15"}, {"name", "bell"}, {"spawnflags", "2"}}));
    // The bell starts unlinked and each call toggles it, so a linked bell means an odd number of
    // calls.
    gentity_t *d = Model(3), *bell = Model(15);
    ASSERT_TRUE(d && bell);
    vec3_t travel;
    VectorSubtract(d->pos2, d->pos1, travel);
    ExpectVec(travel, c.dx * c.distance, c.dy * c.distance, c.dz * c.distance);
    EXPECT_EQ(d->s.pos.trDuration, c.duration);

    RunUntil(1200);
    Use_BinaryMover(d, &g_entities[ENTITYNUM_WORLD], nullptr);
    EXPECT_EQ(d->moverState, MOVER_1TO2);
    // A journey that starts from rest begins 50 ms after the call, so at 1250 the door is still at
    // pos1.
    EXPECT_EQ(d->s.pos.trTime, 1250);
    RunUntil(1250);
    ExpectVec(d->r.currentOrigin, d->pos1[0], d->pos1[1], d->pos1[2]);

    // Arrival is noticed only by a frame: 1250 + 305 = 1555 becomes 1575.
    int arrival = Frame(1250 + c.duration);
    RunUntil(arrival - FRAME_MSEC);
    EXPECT_EQ(d->moverState, MOVER_1TO2);
    EXPECT_FALSE(bell->r.linked);
    RunUntil(arrival);
    EXPECT_EQ(d->moverState, MOVER_POS2);
    ExpectVec(d->r.currentOrigin, d->pos2[0], d->pos2[1], d->pos2[2]);
    EXPECT_TRUE(bell->r.linked);
    RunUntil(arrival + 975);  // a second call would have taken the bell away again
    EXPECT_EQ(d->moverState, MOVER_POS2);
    EXPECT_TRUE(bell->r.linked);
    RunUntil(arrival + 1000);
    EXPECT_EQ(d->moverState, MOVER_2TO1);
    // After the wait of 1 s the way back starts with the same delay of 50 ms.
    EXPECT_EQ(d->s.pos.trTime, arrival + 1050);
  }
}

TEST_F(MoverTest, ACloseReversedHalfwayOpensAgainInHalfTheTime) {
  Start(kWorld + EntityBlock({{"classname", "func_door"},
                              {"model", "*3"},
                              {"name", "d"},
                              {"angle", "-1"},
                              {"lip", "30"},
                              {"speed", "100"}}));
  gentity_t *d = Model(3);
  ASSERT_EQ(d->s.pos.trDuration, 1000);
  RunUntil(1200);
  // Setting the state directly starts the close at 1200 sharp, without a journey up and without
  // the delay.
  G_SetMoverState(d, MOVER_2TO1, 1200);
  RunUntil(1700);
  float z = d->r.currentOrigin[2];
  EXPECT_NEAR(z, (d->pos1[2] + d->pos2[2]) / 2, 0.01f);
  Act(d);
  EXPECT_EQ(d->moverState, MOVER_1TO2);
  EXPECT_NEAR(d->r.currentOrigin[2], z, 0.01f);
  // Half of the 1000 ms had passed at 1700, so the way back takes 500 ms and ends at 2200.
  // Reversal has no delay, and 2175 is the last frame under way.
  RunUntil(2175);
  EXPECT_EQ(d->moverState, MOVER_1TO2);
  RunUntil(2200);
  EXPECT_EQ(d->moverState, MOVER_POS2);
}

TEST_F(MoverTest, SensorsWidenTheThinnestAxisAndOpenWithoutReversing) {
  Start();
  gentity_t *d = Model(3);
  EXPECT_EQ(SensorOf(d), nullptr);  // built 100 ms after spawning
  RunUntil(1100);
  gentity_t *sensor = SensorOf(d);
  ASSERT_NE(sensor, nullptr);
  // Axis 0 is x, the thinnest side of the door at 16 units. Only that axis gets the 72 units on
  // both sides.
  EXPECT_EQ(sensor->index, 0);
  ExpectVec(sensor->r.mins, d->r.absmin[0] - 72, d->r.absmin[1], d->r.absmin[2]);
  ExpectVec(sensor->r.maxs, d->r.absmax[0] + 72, d->r.absmax[1], d->r.absmax[2]);
  EXPECT_EQ(SensorOf(Model(1)), nullptr);  // named: no sensor
  EXPECT_EQ(SensorOf(Model(4)), nullptr);

  gentity_t *walker = Human(0, -950, 664, 0);
  sensor->touch(sensor, walker, nullptr);
  EXPECT_EQ(d->moverState, MOVER_1TO2);
  // The door is still opening here, so a second touch meets it in motion and must leave its
  // direction alone.
  RunUntil(1250);
  sensor->touch(sensor, walker, nullptr);
  EXPECT_EQ(d->moverState, MOVER_1TO2);
  Act(d);  // a call reverses it
  EXPECT_EQ(d->moverState, MOVER_2TO1);

  // A named door moves only when called.
  gentity_t *named = Model(4);
  // Here the walker itself uses the door. The named door of the first test did move when the world
  // used it in the same way.
  Use_BinaryMover(named, walker, walker);
  EXPECT_EQ(named->moverState, MOVER_POS1);
}

TEST_F(MoverTest, AButtonPressedByAPlayerOpensItsDoor) {
  Start();
  gentity_t *button = Model(5), *door = Model(4);
  gentity_t *presser = Human(0, -480, 648, 0);
  RunUntil(1100);
  button->touch(button, presser, nullptr);
  EXPECT_EQ(button->moverState, MOVER_1TO2);
  EXPECT_EQ(button->s.pos.trDuration, 150);  // 6 units at 40
  // 1100 plus the delay of 50 and 150 of travel is 1300; on arrival the button calls its door.
  RunUntil(1300);
  EXPECT_EQ(button->moverState, MOVER_POS2);
  EXPECT_EQ(door->moverState, MOVER_1TO2);
  // The presser is handed on through the button, so the door knows who set it off.
  EXPECT_EQ(door->activator, presser);
}

TEST_F(MoverTest, APlatStaysUpWhileTouchedUnlessSpawnflagOne) {
  for (int spawnflags : {0, 1}) {
    SCOPED_TRACE(spawnflags);
    Start(kWorld + EntityBlock({{"classname", "func_plat"},
                                {"model", "*11"},
                                {"height", "128"},
                                {"spawnflags", std::to_string(spawnflags)}}));
    gentity_t *plat = Model(11);
    // The map holds the plat in its raised place; it starts lowered by its height.
    ExpectVec(plat->r.currentOrigin, 0, 0, -128);
    gentity_t *sensor = SensorOf(plat, "plat_sensor");
    ASSERT_NE(sensor, nullptr);
    // The sensor lies 33 units inside the plat's edges, so only the middle 64 of its 130 units
    // react. It reaches from below the lowered plat to a little above it.
    ExpectVec(sensor->r.mins, -901 + 33, 999 + 33, -1);
    ExpectVec(sensor->r.maxs, -771 - 33, 1129 - 33, 25);
    gentity_t *rider = Human(0, -836, 1064, 16, plat->s.number);
    // The distance to the plat is compared later instead of the height, so that it holds wherever
    // the plat is.
    float offset = rider->client->ps.origin[2] - plat->r.currentOrigin[2];
    sensor->touch(sensor, rider, nullptr);
    EXPECT_EQ(plat->moverState, MOVER_1TO2);
    EXPECT_EQ(plat->s.pos.trDuration, 640);
    // 128 units in 640 ms is a speed of 200. The start is delayed to 1050, so the end at 1690 is
    // seen by the frame at 1700.
    int top = Frame(1050 + 640);
    RunUntil(top);
    EXPECT_EQ(plat->moverState, MOVER_POS2);
    EXPECT_NEAR(rider->client->ps.origin[2] - plat->r.currentOrigin[2], offset, 0.01f) << "the rider came up with it";
    // The touch is repeated before each frame for two seconds, as if the rider never stepped off.
    for (int t = top + FRAME_MSEC; t <= top + 2000; t += FRAME_MSEC) {
      plat->touch(plat, rider, nullptr);
      RunFrame(t);
    }
    EXPECT_EQ(plat->moverState, spawnflags ? MOVER_POS1 : MOVER_POS2);
  }
}

// ---- Blocking ----

TEST_F(MoverTest, WhatBlocksADoorIsRemovedOrHurtAndTheDoorGoesBackUnlessItCrushes) {
  // Items and corpses are freed and the door goes on, even without spawnflag 4. Players and
  // buildables are hurt and kept, and they turn the door back unless that flag is set.
  struct Case {
    const char *what;
    int type;
    int spawnflags;
    bool freed;
    bool damaged;
    int stateAfter;  // of the door, a few frames after the block
  } cases[] = {
      {"item", ENT_ITEM, 0, true, false, MOVER_1TO2},
      {"corpse", ENT_CORPSE, 4, true, false, MOVER_1TO2},
      {"player", ENT_PLAYER, 0, false, true, MOVER_2TO1},
      {"player", ENT_PLAYER, 4, false, true, MOVER_1TO2},
      {"buildable", ENT_BUILDABLE, 0, false, true, MOVER_2TO1},
      {"buildable", ENT_BUILDABLE, 4, false, true, MOVER_1TO2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " spawnflags " + std::to_string(c.spawnflags));
    // A negative lip lengthens the journey: the door goes down by its own height and 150 units
    // more, far enough to meet what stands below.
    Start(kWorld + EntityBlock({{"classname", "func_door"},
                                {"model", "*6"},
                                {"name", "crusher"},
                                {"angle", "-2"},
                                {"lip", "-150"},
                                {"dmg", "5"},
                                {"spawnflags", std::to_string(c.spawnflags)}}));
    gentity_t *crusher = Model(6);
    // The box has its centre at 24.125 and half a side of 24, so it floats an eighth above the
    // floor, as the human does.
    gentity_t *blocker = c.type == ENT_PLAYER ? Human(0, -236, 664, 0) : Thing(c.type, -236, 664, 24.125f, 24);
    RunUntil(1100);
    Act(crusher);
    int firstBlock = 0;
    // Stops at the first frame in which the blocker is gone or has lost health, since the later
    // checks count from that frame.
    for (int t = 1125; t <= 2000 && !firstBlock; t += FRAME_MSEC) {
      RunFrame(t);
      if (!blocker->inuse || blocker->health < 100) firstBlock = t;
    }
    ASSERT_NE(firstBlock, 0) << "the door met what stood below";
    RunUntil(firstBlock + 50);
    EXPECT_EQ(!blocker->inuse, c.freed);
    if (c.damaged) EXPECT_LT(blocker->health, 100);
    EXPECT_EQ(crusher->moverState, c.stateAfter);
    // The first blocked frame and the two within the next 50 ms make three hits of 5, leaving 85.
    if (c.damaged && c.stateAfter == MOVER_1TO2) EXPECT_EQ(blocker->health, 100 - 3 * 5) << "hurt every frame";
  }
}

TEST_F(MoverTest, OscillatingMoversCrushWhatTheyCannotPushAndGoOn) {
  Start();
  gentity_t *bob = Model(13);
  gentity_t *victim = Human(0, 200, 1100, 0);
  // The start time fixes the phase of the bobbing, so an unchanged value proves that the blocked
  // frames did not hold it up.
  int trTime = bob->s.pos.trTime;
  RunUntil(5000);
  // Crushed: dead, or (its respawn due) back as a spectator.
  EXPECT_TRUE(victim->health <= 0 || victim->client->ps.stats[STAT_CLASS] == CLS_SPECTATOR) << victim->health;
  EXPECT_EQ(bob->s.pos.trTime, trTime);
}

TEST_F(MoverTest, ABlockedFrameRestoresWhatWasPushedAndCostsTheJourneyAFrame) {
  struct Case {
    const char *what;
    int type;
    int moverFlags;
  } cases[] = {
      {"an item, by a mover that stops for all but its riders", ENT_ITEM, EF_MOVER_STOP},
      {"a buildable that does not ride", ENT_BUILDABLE, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Start(kWorld + EntityBlock({{"classname", "func_plat"}, {"model", "*11"}, {"name", "lift"}, {"height", "128"}}));
    gentity_t *plat = Model(11);
    // Without a blocked function nothing is hurt or reversed, and only the undoing of the push
    // itself is seen.
    plat->blocked = nullptr;
    plat->s.eFlags |= c.moverFlags;
    gentity_t *rider = Human(0, -870, 1030, 16, plat->s.number);
    gentity_t *blocker = Thing(c.type, -800, 1100, 16 + 6 + 8, 8);  // 6 above the plat
    vec3_t riderAt, blockerAt;
    VectorCopy(rider->client->ps.origin, riderAt);
    VectorCopy(blocker->s.pos.trBase, blockerAt);
    G_SetMoverState(plat, MOVER_1TO2, 1000);
    // At 1025 the plat has risen 5 units and the gap of 6 is still open. At 1050 it would be at
    // 10, so the push fails and is undone.
    RunUntil(1050);  // 5 units a frame: the second meets the blocker
    // Moving the start from 1000 to 1025 keeps the plat 5 units up at 1050, where it stood the
    // frame before.
    EXPECT_EQ(plat->s.pos.trTime, 1025);
    ExpectVec(plat->r.currentOrigin, 0, 0, -128 + 5);
    // The rider had gone up 5 with the first frame; its second step was taken back together with
    // the plat's.
    ExpectVec(rider->client->ps.origin, riderAt[0], riderAt[1], riderAt[2] + 5);
    ExpectVec(blocker->s.pos.trBase, blockerAt[0], blockerAt[1], blockerAt[2]);
    // Another blocked frame costs another 25 ms, and neither plat nor rider creeps upwards.
    RunUntil(1075);
    EXPECT_EQ(plat->s.pos.trTime, 1050);
    ExpectVec(rider->client->ps.origin, riderAt[0], riderAt[1], riderAt[2] + 5);
  }
}

TEST_F(MoverTest, RidersTurnWithARotatorAndGroupsMoveAsOne) {
  Start();
  gentity_t *rotator = Model(2);
  RunUntil(1025);
  // The angle runs from level time 0, not from the start of the level: 400 degrees a second for
  // 1.025 s is 410.
  EXPECT_NEAR(rotator->r.currentAngles[YAW], 400 * 1.025f, 0.01f);
  // The rider stands 10 units along x from the rotator's centre at (300, 0).
  gentity_t *rider = Human(0, 310, 0, 80, rotator->s.number);
  rider->client->ps.delta_angles[YAW] = 0;
  RunUntil(1025 + 9 * FRAME_MSEC);  // 90 degrees
  // Each frame's turn is converted to a whole number before it is added: 10 degrees are 1820, so
  // nine frames give 16380 and not the 16384 of a single turn by 90.
  EXPECT_EQ(rider->client->ps.delta_angles[YAW], (9 * ANGLE2SHORT(10.0f)) & 0xFFFF);
  // After a quarter turn the 10 units lie along y. Only their size is checked, not the side.
  EXPECT_NEAR(rider->client->ps.origin[0], 300, 0.05f);
  EXPECT_NEAR(fabsf(rider->client->ps.origin[1]), 10, 0.05f);

  gentity_t *a = Model(7), *b = Model(8);
  ASSERT_EQ(a->groupMaster, a);
  ASSERT_EQ(b->groupMaster, a);
  Act(b);  // a slave's call is its master's
  EXPECT_EQ(a->moverState, MOVER_1TO2);
  EXPECT_EQ(b->moverState, MOVER_1TO2);
  // The delay of 50 and the master's duration bring both to their ends in the same frame, though
  // they move in opposite directions.
  RunUntil(Frame(level.levelTime + 50 + a->s.pos.trDuration));
  EXPECT_EQ(a->moverState, MOVER_POS2);
  EXPECT_EQ(b->moverState, MOVER_POS2);
  EXPECT_NEAR(a->r.currentOrigin[1], -58, 0.01f);
  EXPECT_NEAR(b->r.currentOrigin[1], 58, 0.01f);
}

TEST_F(MoverTest, ADynamicBrushMovesOnlyWithItsGroupsMaster) {
  // Model 3 shares the door's group while model 6 has none, so the same class is tried with and
  // without a master.
  Start(kWorld + EntityBlock({{"classname", "func_door"}, {"model", "*4"}, {"name", "d"}, {"group", "g"}}) +
        EntityBlock({{"classname", "func_dynamic"}, {"model", "*3"}, {"group", "g"}}) +
        EntityBlock({{"classname", "func_dynamic"}, {"model", "*6"}}));
  gentity_t *door = Model(4), *driven = Model(3), *alone = Model(6);
  Act(alone);
  EXPECT_EQ(alone->moverState, MOVER_POS1);
  // The call goes to the group's master, the door, and both start together.
  Act(driven);
  EXPECT_EQ(door->moverState, MOVER_1TO2);
  EXPECT_EQ(driven->moverState, MOVER_1TO2);
}

// ---- The area portal ----

TEST_F(MoverTest, TheGatePortalFollowsTheGateOverManyCycles) {
  // The timer acts on the gate 100 ms after the start and then every 4 s; the gate
  // takes 610 ms each way and stays open for 1 s.
  Start();
  gentity_t *gate = Model(1);
  // The end-to-end test watches the gate and the rotator by their numbers.
  EXPECT_EQ(gate->s.number, 66);
  EXPECT_EQ(Model(2)->s.number, 68);
  // The last frame before the timer's first act: the gate is shut and the two areas must be apart.
  RunUntil(1075);
  EXPECT_FALSE(CM_AreasConnected(0, 1));
  for (int cycle = 0; cycle < 5; cycle++) {
    SCOPED_TRACE(cycle);
    int act = 1100 + 4000 * cycle;
    // The gate is open from act + 675 (50 + 610, taken up to a frame) until act + 1675, so act +
    // 1000 lies well inside.
    RunUntil(act + 1000);
    EXPECT_EQ(gate->moverState, MOVER_POS2);
    EXPECT_TRUE(CM_AreasConnected(0, 1));
    // The close starts 50 ms after the wait and takes 610, ending at act + 2350. The gate then
    // rests shut until the next act.
    RunUntil(act + 3000);
    EXPECT_EQ(gate->moverState, MOVER_POS1);
    EXPECT_FALSE(CM_AreasConnected(0, 1));
  }

  // Of a group, only the master opens and closes its portal.
  engine.calls.clear();
  gentity_t *master = Model(7);
  Act(Model(8));
  RunUntil(level.levelTime + 3000);
  // Calls for the gate are filtered out, so what is left comes from the group alone.
  std::vector<FakeEngine::Call> portal;
  for (const FakeEngine::Call &call : engine.CallsTo(G_ADJUST_AREA_PORTAL_STATE))
    if (call.args[0] != reinterpret_cast<intptr_t>(gate)) portal.push_back(call);  // the gate cycles on
  // Three seconds hold one whole cycle: a single call to open, with 1, and a single one to close,
  // with 0. A slave with calls of its own would make it four.
  ASSERT_EQ(portal.size(), 2u);
  EXPECT_EQ(portal[0].args[0], reinterpret_cast<intptr_t>(master));
  EXPECT_EQ(portal[0].args[1], 1);
  EXPECT_EQ(portal[1].args[0], reinterpret_cast<intptr_t>(master));
  EXPECT_EQ(portal[1].args[1], 0);
}

TEST_F(MoverTest, SpectatorsPassThroughAShutDoorOnly) {
  Start();
  gentity_t *d = Model(3);
  RunUntil(1100);
  gentity_t *sensor = SensorOf(d);
  gentity_t *ghost = Human(0, -960, 650, 0);
  ghost->client->sess.spectatorState = SPECTATOR_FREE;
  sensor->touch(sensor, ghost, nullptr);
  EXPECT_EQ(d->moverState, MOVER_POS1);
  // The spectator came from the low side of x, so it is put 20 units beyond the sensor's high
  // side, centred on the other two axes.
  ExpectVec(ghost->client->ps.origin, sensor->r.absmax[0] + 20, (sensor->r.absmin[1] + sensor->r.absmax[1]) / 2,
            (sensor->r.absmin[2] + sensor->r.absmax[2]) / 2);
  EXPECT_NEAR(ghost->client->ps.viewangles[YAW], 0, 0.01f);

  // From the far side it goes the other way, facing back.
  VectorSet(ghost->client->ps.origin, -820, 650, 30);
  sensor->touch(sensor, ghost, nullptr);
  EXPECT_NEAR(ghost->client->ps.origin[0], sensor->r.absmin[0] - 20, 0.01f);

  // Once the door is no longer shut the way is free, so the sensor must leave the spectator where
  // it is.
  Act(d);
  RunUntil(1500);
  vec3_t at = {-960, 650, 30};
  VectorCopy(at, ghost->client->ps.origin);
  sensor->touch(sensor, ghost, nullptr);
  ExpectVec(ghost->client->ps.origin, at[0], at[1], at[2]);
}

// ---- Trains ----

TEST_F(MoverTest, TheTrainRunsItsLoopWithTheCornersSpeedsAndWaits) {
  Start();
  gentity_t *train = Model(12), *bell = Model(15);
  // The bell starts unlinked, so its link shows the corner's call.
  EXPECT_FALSE(bell->r.linked);
  RunUntil(1100);
  EXPECT_EQ(train->s.pos.trDuration, 2000);  // A -> B, 200 at the train's 100
  RunUntil(3075);
  EXPECT_FALSE(bell->r.linked);
  RunUntil(3100);
  ExpectVec(train->pos1, -200, 1100, 64);
  EXPECT_TRUE(bell->r.linked) << "B calls on arrival";
  // B's speed holds for the segment that leaves it: 200 units at 50 take 4000 ms. The duration is
  // already set while the train waits.
  EXPECT_EQ(train->s.pos.trDuration, 200 * 20) << "B's speed of 50";
  EXPECT_EQ(train->s.pos.trType, TR_STATIC) << "B's wait";
  // The wait lasts 2 s from the arrival at 3100, so 5075 is its last frame.
  RunUntil(5075);
  ExpectVec(train->r.currentOrigin, -200, 1100, 64);
  RunUntil(5100);
  EXPECT_EQ(train->s.pos.trType, TR_LINEAR_CLAMPED);
  EXPECT_EQ(train->s.pos.trTime, 5100);
  RunUntil(9100);
  ExpectVec(train->pos1, -200, 1300, 64);
  // The hop from C to D takes 1 ms, and clients are not sent the train meanwhile, so it seems to
  // vanish and appear elsewhere.
  EXPECT_EQ(train->s.pos.trDuration, 1);
  EXPECT_TRUE(train->r.svFlags & SVF_NOCLIENT);
  RunUntil(9125);
  EXPECT_FALSE(train->r.svFlags & SVF_NOCLIENT);
  // At 100 units a second 2828 ms are 282.8 units, the diagonal of 200 by 200.
  EXPECT_EQ(train->s.pos.trDuration, 2828);  // D -> A
  RunUntil(Frame(9125 + 2828));
  ExpectVec(train->pos1, -400, 1100, 64);
  // A second call would have unlinked the bell again.
  EXPECT_TRUE(bell->r.linked) << "no other corner calls";
}

TEST_F(MoverTest, ALoopNotBackToTheFirstCornerRunsAsFound) {
  auto corner = [](const char *name, float x, const char *next) {
    return EntityBlock(
        {{"classname", "path_corner"}, {"name", name}, {"origin", va("%g 1100 64", x)}, {"target", next}});
  };
  // The corners lead A, B, C and back to B, so A is only the way in. A search for the loop's end
  // that waits for A would never finish.
  Start(kWorld +
        EntityBlock({{"classname", "func_train"}, {"model", "*12"}, {"origin", "-400 1100 64"}, {"target", "A"}}) +
        corner("A", -400, "B") + corner("B", -300, "C") + corner("C", -200, "B"));
  gentity_t *train = Model(12);
  RunUntil(1100);
  ASSERT_TRUE(train->active);
  std::vector<float> reached;
  for (int t = 1125; t <= 6000; t += FRAME_MSEC) {
    // pos1 is the start of the current segment, so it changes just when a corner is reached.
    float before = train->pos1[0];
    RunFrame(t);
    if (train->pos1[0] != before) reached.push_back(train->pos1[0]);
  }
  // The first corner, at -400, does not come up again; the train runs between B and C.
  EXPECT_EQ(reached, (std::vector<float>{-300, -200, -300, -200}));
}

TEST_F(MoverTest, ActsStopATrainWhereItIsAndResumeItsSegment) {
  Start();
  gentity_t *train = Model(12);
  Act(train);  // before the path is linked: nothing
  // Spawnflag 1 doubles as the mark of a stopped train.
  EXPECT_FALSE(train->spawnflags & 1);
  RunUntil(2100);
  Act(train);
  EXPECT_TRUE(train->spawnflags & 1);
  // At 2100 half of the 2000 ms is over, so the train is halfway from -400 to -200. The stop makes
  // this place the start of what remains.
  ExpectVec(train->pos1, -300, 1100, 64);
  RunUntil(2600);
  ExpectVec(train->r.currentOrigin, -300, 1100, 64);
  Act(train);
  // 100 of the 200 units are left, which take 1000 ms at 100.
  EXPECT_EQ(train->s.pos.trDuration, 1000);
  // The resumed segment starts at 2600 without a delay, so it ends at 3600 and 3575 is still under
  // way.
  RunUntil(3575);
  EXPECT_EQ(train->moverState, MOVER_1TO2);
  RunUntil(3600);
  ExpectVec(train->pos1, -200, 1100, 64);
}

TEST_F(MoverTest, ABlockedTrainStopsWithSpawnflagTwoElseCrushes) {
  for (int spawnflags : {0, 2}) {
    SCOPED_TRACE(spawnflags);
    // The path runs into the hall's west wall, where the train pins whoever it pushes.
    Start(kWorld +
          EntityBlock({{"classname", "func_train"},
                       {"model", "*12"},
                       {"origin", "-900 1100 64"},
                       {"target", "A"},
                       {"spawnflags", std::to_string(spawnflags)}}) +
          EntityBlock({{"classname", "path_corner"}, {"name", "A"}, {"origin", "-900 1100 64"}, {"target", "B"}}) +
          EntityBlock({{"classname", "path_corner"}, {"name", "B"}, {"origin", "-1100 1100 64"}, {"target", "A"}}));
    gentity_t *train = Model(12);
    gentity_t *victim = Human(0, -1000, 1100, 36);
    // Enough health to survive a crush, so that the exact damage can be read.
    victim->health = 30000;
    // Ends at the first frame that either hurts the victim or stops the train, so at most one
    // crush is counted.
    for (int t = 1125; t <= 4000 && victim->health == 30000 && !(train->spawnflags & 1); t += FRAME_MSEC) RunFrame(t);
    if (spawnflags) {
      EXPECT_TRUE(train->spawnflags & 1);
      EXPECT_EQ(victim->health, 30000);
    } else {
      // A single crush takes 10000.
      EXPECT_EQ(victim->health, 20000);
    }
    EXPECT_LT(victim->client->ps.origin[0], -1000) << "pushed to the wall first";
  }
}

// ---- Closed forms ----

TEST_F(MoverTest, ContinuousMoversFollowTheirClosedForms) {
  Start();
  gentity_t *rotator = Model(2), *bob = Model(13), *pendulum = Model(14);
  // The frequency comes from a gravity of 800 and the model's reach below its origin; a longer
  // pendulum swings more slowly. The period is cut to whole milliseconds, and the swing is later
  // checked against that cut value.
  double frequency = sqrt(800.0 / (3 * fabs(pendulum->r.mins[2]))) / (2 * M_PI);
  EXPECT_EQ(pendulum->s.apos.trDuration, (int)(1000 / frequency));
  // The movers are functions of the level time alone, so uneven steps must give the same places:
  // at 2000, half of the bobbing's 4000, it is back at its middle height of 64.
  for (int t : {1025, 2000, 2525, 3950, 6000}) {
    SCOPED_TRACE(t);
    RunUntil(t);
    EXPECT_NEAR(rotator->r.currentAngles[YAW], 400.0 * t / 1000, 0.05);
    EXPECT_NEAR(bob->r.currentOrigin[2], 64 + 32 * sin(2 * M_PI * t / 4000), 0.01);
    EXPECT_NEAR(pendulum->r.currentAngles[ROLL], 30 * sin(2 * M_PI * t / pendulum->s.apos.trDuration), 0.01);
  }
}

TEST_F(MoverTest, APendulumWithoutGravityStaysStillAndHugeTimesSaturate) {
  // Set before the start, because the pendulum's period is worked out when it spawns.
  SetCvar("g_gravity", "0");
  Start(kWorld + EntityBlock({{"classname", "func_pendulum"}, {"model", "*14"}, {"origin", "500 1100 256"}}) +
        EntityBlock({{"classname", "func_bobbing"}, {"model", "*13"}, {"phase", "1e30"}}) +
        EntityBlock({{"classname", "func_door"}, {"model", "*3"}, {"name", "d"}, {"speed", "1e-30"}}));
  EXPECT_EQ(Model(14)->s.apos.trType, TR_STATIC);
  // The phase and the door's tiny speed lead to times far beyond an int; they stop at its largest
  // value instead of wrapping round.
  EXPECT_EQ(Model(13)->s.pos.trTime, INT32_MAX);
  EXPECT_EQ(Model(3)->s.pos.trDuration, INT32_MAX);
  RunUntil(1100);
  EXPECT_TRUE(std::isfinite(Model(14)->r.currentAngles[ROLL]));
}

// Animation numbers come from the map as floats: they become ints held at the int
// range, whatever their size.
TEST_F(MoverTest, AnimationNumbersFromTheMapAreHeldAtTheIntRange) {
  // 8.9e18 still fits 64 bits but not 32, and 1e30 fits neither, so both sizes of overflow are
  // tried.
  Start(kWorld +
        EntityBlock({{"classname", "func_door_model"}, {"model", "*3"}, {"model2", "models/door.md3"},
                     {"animation", "8.9e18 -8.9e18 0 0"}}) +
        EntityBlock({{"classname", "gfx_animated_model"}, {"model", "models/anim.md3"},
                     {"animation", "-8.9e18 8.9e18 1e30 -1e30"}}));
  const gentity_t *door = Model(3);
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(door->s.misc, INT32_MAX);
  // The door drops the sign of its second number, so -8.9e18 ends at the top of the range.
  EXPECT_EQ(door->s.weapon, INT32_MAX);
  EXPECT_EQ(door->s.torsoAnim, INT32_MAX);
  std::vector<gentity_t *> models = OfClass("gfx_animated_model");
  ASSERT_EQ(models.size(), 1u);
  // The animated model keeps signs and takes its four numbers in order, so a negative one ends at
  // the bottom of the range.
  EXPECT_EQ(models[0]->s.misc, INT32_MIN);
  EXPECT_EQ(models[0]->s.weapon, INT32_MAX);
  EXPECT_EQ(models[0]->s.torsoAnim, INT32_MAX);
  EXPECT_EQ(models[0]->s.legsAnim, INT32_MIN);
}

}  // namespace
