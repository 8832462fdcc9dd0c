/*
 * Follows buildings from construction through regeneration, damage and death to the removal of
 * their remains, and checks how a map's own buildables come into the world. The fixture tests
 * share one pattern: start a buildsite, place buildings, run to a chosen time and compare the
 * entity's fields there. Many checks come in pairs, one frame before and one at or just after an
 * expected moment, which pins down the timing. The last test stands apart and drives the game
 * through vmMain on a real map scene.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

class LifeCycleTest : public WorldTest {
 protected:
  // Deals plain damage and kills only if the amount suffices; some tests use it just to hurt.
  // Without an attacker the death is put down to the world.
  void Kill(gentity_t *ent, int damage, gentity_t *attacker = nullptr) {
    G_Damage(ent, attacker, attacker, nullptr, nullptr, damage, 0, MOD_UNKNOWN);
  }
};

// Health starts at 1 and gains 50 a second, a tenth of the full 500. The tenth step would give 501
// and is cut to 500.
TEST_F(LifeCycleTest, ConstructionGrowsHealthOverTheBuildTimeAndThenSpawns) {
  StartOnBuildsite();
  Built(BLD_REACTOR, 0, 300);
  gentity_t *node = Begun(BLD_TELENODE, 0, 0);
  EXPECT_EQ(node->health, 1);
  std::vector<int> healths;
  for (int t = LEVEL_START + FRAME_MSEC; t <= LEVEL_START + 10000; t += FRAME_MSEC) {
    int before = node->health;
    RunFrame(t);
    if (node->health != before) healths.push_back(node->health);
    // Even at 10 s, with full health, the node is not yet spawned; that happens in the frame
    // after.
    EXPECT_FALSE(node->spawned) << t;
    EXPECT_EQ(node->s.generic1, node->health);
  }
  std::vector<int> expected = {51, 101, 151, 201, 251, 301, 351, 401, 451, 500};
  EXPECT_EQ(healths, expected);
  EXPECT_EQ(node->s.eFlags & EF_B_SPAWNED, 0);
  RunFrame(LEVEL_START + 10000 + FRAME_MSEC);
  EXPECT_TRUE(node->spawned && node->enabled);
  EXPECT_EQ(node->s.eFlags & (EF_B_SPAWNED | EF_B_POWERED), EF_B_SPAWNED | EF_B_POWERED);
}

// Gains come once a second, so the 6 s after the damage hold four of them once the first 2 s are
// excluded. At most 4 times 8, or 32, of the lost 100 returns, so the full health never cuts a
// gain short.
TEST_F(LifeCycleTest, HumanBuildingsRegenerateByTheDCCsNearAfterTwoSecondsWithoutDamage) {
  struct Row {
    int dccs, perSecond;
  } rows[] = {{0, 0}, {1, 4}, {2, 8}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.dccs);
    StartOnBuildsite();
    Built(BLD_REACTOR, 0, 300);
    for (int i = 0; i < row.dccs; i++) Built(BLD_DCC, 100.0f + 100 * i, 0);
    gentity_t *node = Built(BLD_TELENODE, 0, 0);
    RunUntil(LEVEL_START + 500);
    Kill(node, 100);
    int damaged = level.levelTime;
    std::vector<int> gains;
    for (int t = damaged + FRAME_MSEC; t <= damaged + 6000; t += FRAME_MSEC) {
      int before = node->health;
      RunFrame(t);
      if (node->health == before) continue;
      EXPECT_GT(t, damaged + 2000);
      gains.push_back(node->health - before);
    }
    // With no DCC near, the expected list is empty: no gain at all.
    EXPECT_EQ(gains, std::vector<int>(row.perSecond ? 4 : 0, row.perSecond));
  }
}

TEST_F(LifeCycleTest, AttackersAreForgottenOnceABuildingIsWholeAgain) {
  StartOnBuildsite();
  Built(BLD_OVERMIND, 0, 300);
  gentity_t *egg = Built(BLD_EGGPOD, 0, 0);
  gentity_t *human = Player(3, TEAM_HUMANS, CLS_HUMAN_BASE, 0, -500, 26);
  Kill(egg, 10, human);
  // Credits are indexed by the attacker's client number, here 3.
  EXPECT_EQ(egg->credits[3], 10);
  RunUntil(LEVEL_START + 2000);
  // Still 490 after 2 s, so the regeneration has not begun; by 4 s the missing 10 are back and the
  // credits are wiped.
  EXPECT_EQ(egg->health, 490);
  RunUntil(LEVEL_START + 4000);
  EXPECT_EQ(egg->health, 500);  // regen 10 a second
  EXPECT_EQ(egg->credits[3], 0);
}

// The first two rows both end at health 0, so it is the size of the blow, not the health left,
// that decides whether a hive bursts at once or after 5 s. The turret waits even after the large
// blow, and unbuilt ones skip the wait: the hive explodes, the turret just vanishes.
TEST_F(LifeCycleTest, ABuildingExplodesAtOnceOrAfterItsDestroyAnimationByTheBlow) {
  struct Row {
    int buildable;
    int health, blow;  // before the blow
    bool spawned;
    int delay;  // ms to the explosion, -1 for none (removed at once)
  } rows[] = {
      {BLD_HIVE, 500, 500, true, 0},       {BLD_HIVE, 100, 100, true, 5000}, {BLD_HIVE, 100, 100, false, 0},
      {BLD_MGTURRET, 500, 500, true, 5000}, {BLD_MGTURRET, 100, 100, false, -1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(va("%d, %d of %d, %s", row.buildable, row.blow, row.health, row.spawned ? "built" : "unbuilt"));
    StartOnBuildsite();
    Built(BLD_OVERMIND, 0, 300);
    Built(BLD_REACTOR, 0, -300);
    gentity_t *ent = row.spawned ? Built(row.buildable, 0, 0) : Begun(row.buildable, 0, 0);
    RunUntil(LEVEL_START + 100);
    // Set after the 100 ms have run, so the blow meets exactly this health.
    ent->health = row.health;
    int number = ent->s.number;
    Kill(ent, row.blow);
    EXPECT_EQ(ent->s.legsAnim & ~ANIM_TOGGLEBIT, BANIM_DESTROY | ANIM_FORCEBIT);
    EXPECT_EQ(ent->s.torsoAnim, BANIM_DESTROYED);
    EXPECT_EQ(ent->killedBy, ENTITYNUM_WORLD);
    int killed = level.levelTime;
    bool alien = row.buildable == BLD_HIVE;
    // The two teams show an explosion differently: the alien building stays an entity but is no
    // longer drawn, while the human one turns into an event entity.
    auto exploded = [&] {
      return alien ? (ent->s.eFlags & EF_NODRAW) != 0 : ent->s.eType == ENT_EVENTS + EV_HUMAN_BUILDABLE_EXPLOSION;
    };
    if (row.delay < 0) {
      RunFrame(killed + FRAME_MSEC);
      EXPECT_FALSE(ent->inuse && ent->s.number == number);
      continue;
    }
    if (row.delay > 0) {
      // One frame before the delay ends nothing may have exploded yet; one frame after it, it must
      // have.
      RunUntil(killed + row.delay - FRAME_MSEC);
      EXPECT_FALSE(exploded());
    }
    RunUntil(killed + row.delay + FRAME_MSEC);
    EXPECT_TRUE(exploded());
  }
}

// A hive's blast hurts the human player but neither the alien nor the DCC, while a turret's hurts
// all three.
TEST_F(LifeCycleTest, AlienSplashSparesAliensAndHumanSplashHitsEverything) {
  struct Row {
    int buildable;
    bool alienHurt, humanHurt, buildingHurt;
  } rows[] = {{BLD_HIVE, false, true, false}, {BLD_MGTURRET, true, true, true}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.buildable);
    StartOnBuildsite();
    Built(BLD_OVERMIND, 0, 300);
    Built(BLD_REACTOR, 0, -300);
    gentity_t *dying = Built(row.buildable, 0, 0);
    gentity_t *neighbour = Built(BLD_DCC, 0, 100);
    gentity_t *alien = Player(1, TEAM_ALIENS, CLS_LEVEL0, 100, 0, 20);
    gentity_t *human = Player(2, TEAM_HUMANS, CLS_HUMAN_BASE, -100, 0, 26);
    Kill(dying, 500);
    // Long enough for the turret, which explodes only 5 s after the blow.
    RunUntil(LEVEL_START + 5100);
    EXPECT_EQ(alien->health < 100, row.alienHurt);
    EXPECT_EQ(human->health < 100, row.humanHurt);
    EXPECT_EQ(neighbour->health < 500, row.buildingHurt);
  }
}

TEST_F(LifeCycleTest, AlienRemainsRecedeForTenSecondsAndGiveTheirPointsBack) {
  StartOnBuildsite();
  Built(BLD_OVERMIND, 0, 300);
  gentity_t *hive = Built(BLD_HIVE, 0, 0);
  RunUntil(LEVEL_START + 100);
  Kill(hive, 500);
  RunUntil(LEVEL_START + 125);  // the explosion
  int exploded = hive->timestamp;
  EXPECT_EQ(exploded, LEVEL_START + 125);
  // From the explosion on, the remains block nothing.
  EXPECT_EQ(hive->r.contents, 0);
  RunUntil(exploded + 500);
  EXPECT_TRUE(hive->s.eFlags & EF_DEAD);
  // The time is stored negated, taken from the frame in which the remains began to recede.
  EXPECT_EQ(hive->s.time, -(exploded + 500));
  EXPECT_EQ(level.alienBuildPointQueue, 10);
  EXPECT_EQ(hive->s.event & ~EV_EVENT_BITS, EV_BUILD_DESTROY);
  // The 10 s count from the explosion, not from the blow or from the start of receding: one frame
  // earlier the entity must still be there.
  RunUntil(exploded + 10000 - FRAME_MSEC);
  EXPECT_TRUE(hive->inuse);
  RunUntil(exploded + 10000);
  EXPECT_FALSE(hive->inuse);
}

// Only placeholders exist until 200 ms have passed. The human spawn is put into the wall on
// purpose, to be dropped with a message, while the other two become buildables.
TEST_F(LifeCycleTest, TheMapsBuildablesStandBuilt200MsAfterTheStartOrGoWhenInsideSomething) {
  StartOnBuildsite(
      "{ \"classname\" \"worldspawn\" }\n"
      "{ \"classname\" \"team_alien_spawn\" \"origin\" \"0 0 100\" \"angle\" \"90\" }\n"
      "{ \"classname\" \"team_human_spawn\" \"origin\" \"-766 0 40\" }\n"
      "{ \"classname\" \"team_human_reactor\" \"origin\" \"500 500 40\" }\n");
  RunUntil(LEVEL_START + 175);
  EXPECT_TRUE(Buildables().empty());
  EXPECT_EQ(engine.printed, "");
  RunUntil(LEVEL_START + 200);
  // The whole output is compared, so the two buildables that fit must not print anything.
  EXPECT_EQ(engine.printed, "^3G_FinishSpawningBuildable: team_human_spawn startsolid at (-766 0 40)\n");
  std::vector<gentity_t *> built = Buildables();
  ASSERT_EQ(built.size(), 2u);
  EXPECT_TRUE(OfClass("team_human_spawn").empty());  // neither the placeholder nor the buildable stayed
  gentity_t *egg = OfClass("team_alien_spawn")[0];
  EXPECT_EQ(egg->s.eType, ENT_BUILDABLE);
  EXPECT_EQ(egg->health, 500);
  EXPECT_TRUE(egg->spawned && egg->takedamage);
  EXPECT_TRUE(egg->s.eFlags & EF_B_SPAWNED);
  EXPECT_EQ(egg->s.groundEntityNum, ENTITYNUM_WORLD);
  // Placed at height 100, the egg has dropped to the floor; the 0.125 is the gap a sweep keeps
  // from the surface it hits.
  EXPECT_NEAR(egg->r.currentOrigin[2], 20.125f, 0.01f);
  EXPECT_EQ(egg->s.origin2[2], 1.0f);
  EXPECT_EQ(egg->s.angles[YAW], 270.0f);  // eggpods and telenodes face away from where they point
  EXPECT_EQ(egg->builtBy, nullptr);
  RunUntil(LEVEL_START + 225);
  // The health shown to clients follows one frame after the buildable appears.
  EXPECT_EQ(egg->s.generic1, 500);
}

TEST_F(LifeCycleTest, ALayoutOtherThanTheBuiltinOneReplacesTheMapsBuildables) {
  struct Row {
    const char *layout;
    size_t placeholders;
  } rows[] = {{"", 1}, {"*builtin*", 1}, {"mine", 0}};
  for (const Row &row : rows) {
    StartOnBuildsite();
    // The level has already started, so the layout and entity text are swapped in and spawning is
    // turned on again for a second SpawnEntities.
    Zu_strncpyz(level.layout, row.layout, sizeof(level.layout));
    engine.SetEntityText("{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"team_alien_spawn\" \"origin\" \"0 0 0\" }");
    level.spawning = true;
    SpawnEntities();
    EXPECT_EQ(OfClass("team_alien_spawn").size(), row.placeholders) << row.layout;
  }
}

TEST_F(LifeCycleTest, TriggersAreTouchedBySpawnedBuildablesInContact) {
  StartOnBuildsite();
  // A static can be used by the lambda without a capture, which lets it convert to the plain
  // function pointer that touch needs. It keeps its value between runs, hence the reset.
  static int touches;
  touches = 0;
  gentity_t *trigger = G_Spawn();
  VectorSet(trigger->r.mins, -10, -10, 0);
  VectorSet(trigger->r.maxs, 10, 10, 100);
  trigger->r.contents = CONTENTS_TRIGGER;
  trigger->touch = [](gentity_t *, gentity_t *, trace_t *) { touches++; };
  vec3_t at = {0, 0, 0};
  G_SetOrigin(trigger, at);
  trap_LinkEntity(trigger);
  Built(BLD_OVERMIND, 25, 0);  // its box reaches the trigger's
  Built(BLD_BARRICADE, 300, 0);
  RunUntil(LEVEL_START + 100);
  // One touch in each of the four 25 ms frames, all by the overmind; the barricade stands too far
  // away. A disabled trigger then adds none.
  EXPECT_EQ(touches, 4);
  trigger->enabled = false;
  RunUntil(LEVEL_START + 200);
  EXPECT_EQ(touches, 4);
}

// The toggle bit tells that an animation was started anew. Two starts at 5000 flip it once and the
// later animation wins; the start at 5025 flips it back to the first value.
TEST_F(LifeCycleTest, AnimationsStartedInOneFrameShareOneToggle) {
  StartOnBuildsite();
  gentity_t *egg = Built(BLD_EGGPOD, 0, 0);
  level.levelTime = 5000;
  int toggle = egg->s.legsAnim & ANIM_TOGGLEBIT;
  G_PlayBuildableAnimation(egg, BANIM_ATTACK, false);
  G_PlayBuildableAnimation(egg, BANIM_PAIN, true);
  EXPECT_EQ(egg->s.legsAnim, (toggle ^ ANIM_TOGGLEBIT) | BANIM_PAIN | ANIM_FORCEBIT);
  level.levelTime = 5025;
  G_PlayBuildableAnimation(egg, BANIM_PAIN, false);
  EXPECT_EQ(egg->s.legsAnim, toggle | BANIM_PAIN);
}

TEST_F(LifeCycleTest, WholeBasesFallAndNearbyBuildablesAreThoseBuiltAndPowered) {
  StartOnBuildsite();
  gentity_t *reactor = Built(BLD_REACTOR, 0, 300);
  gentity_t *armoury = Built(BLD_ARM, 150, 0);
  gentity_t *booster = Built(BLD_BOOSTER, -150, 0);
  vec3_t point = {0, 0, 20};
  EXPECT_TRUE(G_BuildableTypeNearby(point, 200, BLD_ARM));
  EXPECT_FALSE(G_BuildableTypeNearby(point, 100, BLD_ARM));  // its box lies outside the cube
  EXPECT_TRUE(G_BuildableTypeNearby(point, 200, BLD_BOOSTER));  // aliens need no power
  // No frame runs after these two lines, so nothing recomputes the flags before the queries.
  armoury->powered = false;
  booster->spawned = false;
  EXPECT_FALSE(G_BuildableTypeNearby(point, 200, BLD_ARM));
  EXPECT_FALSE(G_BuildableTypeNearby(point, 200, BLD_BOOSTER));

  G_DestroyTeamBase(TEAM_HUMANS);
  EXPECT_LE(reactor->health, 0);
  EXPECT_LE(armoury->health, 0);
  EXPECT_EQ(booster->health, 500);
}

// The default map in the real collision model: everything the game looks up there
// spawns, and 200 ms later every buildable stands on the world, powered.
TEST(DefaultMapTest, TheLevelStartSpawnsWhatTheGameLooksUpOnThePlaza) {
  FakeEngine engine;
  const char *source = getenv("CDM_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::filesystem::copy(std::filesystem::path(source) / "main" / "configs",
                        std::filesystem::path(engine.root) / "configs", std::filesystem::copy_options::recursive);
  CollisionWorld world(engine);
  mwScene scene;
  MW_ScenePlaza(&scene);
  std::string why;
  ASSERT_TRUE(world.Load(scene, "plaza", &why)) << why;
  engine.SetEntityText(scene.entities);
  // The buildables appear at 1200 and their shown health one frame later, so running to 1250
  // covers both. An error raised by the game is caught and reported as a test failure.
  GameError e = CatchGameError([] {
    vmMain(GAME_INIT, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int t = 1025; t <= 1250; t += 25) vmMain(GAME_RUN_FRAME, t, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  });
  ASSERT_FALSE(e.raised) << e.text;
  // This word is in the message for a buildable that is stuck in something, so every one on the
  // map must have found room.
  EXPECT_EQ(engine.printed.find("startsolid"), std::string::npos);
  EXPECT_EQ(engine.printed.find("ERROR"), std::string::npos);
  EXPECT_NE(engine.printed.find("0 groups with 0 entities\n"), std::string::npos);

  int spawns = 0, intermissions = 0, locations = 0, buildables = 0;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    const gentity_t *ent = &g_entities[i];
    if (!ent->inuse) continue;
    if (!strcmp(ent->classname, "pos_player_spawn")) spawns++;
    // A substring match, so intermission classes with different prefixes are counted together.
    if (strstr(ent->classname, "_intermission")) intermissions++;
    if (ent->s.eType == ENT_LOCATION) locations++;
    if (ent->s.eType != ENT_BUILDABLE) continue;
    buildables++;
    EXPECT_EQ(ent->s.groundEntityNum, ENTITYNUM_WORLD) << ent->classname;
    EXPECT_EQ(ent->s.eFlags & (EF_B_SPAWNED | EF_B_POWERED), EF_B_SPAWNED | EF_B_POWERED) << ent->classname;
    EXPECT_EQ(ent->s.generic1, BG_BuildableAttrs(ent->s.modelindex)->health) << ent->classname;
  }
  EXPECT_EQ(spawns, 4);
  EXPECT_EQ(intermissions, 3);
  EXPECT_EQ(locations, 5);
  EXPECT_EQ(buildables, 7);
  EXPECT_NE(G_ActiveOvermind(), nullptr);
  EXPECT_NE(G_ActiveReactor(), nullptr);
}

}  // namespace
