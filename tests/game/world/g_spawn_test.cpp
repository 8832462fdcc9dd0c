#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/collision_world.h"
#include "support/game_setup.h"
#include "support/trace_scene.h"

namespace {

class SpawnValueTest : public GameTest {};

TEST_F(SpawnValueTest, TimeVariancesComeFromTheEntityTheClassOrTheFallbackAndStayBelowTheTime) {
  struct Case {
    variatingTime_t entity, eclass, fallback;
    int debugEntities;
    variatingTime_t expected;
    const char *printed;
  } cases[] = {
      {{2, 1}, {3, 0.5f}, {4, 0}, 0, {2, 1}, ""},
      {{0, 1}, {3, 0.5f}, {4, 0}, 0, {3, 0.5f}, ""},  // the entity's time decides, not its variance
      {{-1, 0}, {0, 2}, {4, 1}, 0, {4, 1}, ""},
      {{0, 0}, {0, 0}, {0, 0}, 0, {0, 0}, ""},
      {{2, -1}, {0, 0}, {0, 0}, 0, {2, 0}, "^3Warning: ^7negative variance (-1.000000); resetting to 0\n"},
      {{2, -1}, {0, 0}, {0, 0}, -1, {2, 0}, ""},
      {{1, 1}, {0, 0}, {0, 0}, 0, {1, 0.99f}, ""},
      {{1, 3}, {0, 0}, {0, 0}, 1, {1, 0.99f},
       "^3Warning: ^7limitting variance (3.000000) to be smaller than time (1.000000)\n"},
      {{0, 0}, {0, 0}, {0, 5}, 1, {0, 0},
       "^3Warning: ^7limitting variance (5.000000) to be smaller than time (0.000000)\n"},
  };
  for (const Case &c : cases) {
    SetCvar("g_debugEntities", std::to_string(c.debugEntities).c_str());
    engine.printed.clear();
    variatingTime_t result;
    G_SetTimeVariance(&result, c.entity, c.eclass, c.fallback);
    EXPECT_FLOAT_EQ(result.time, c.expected.time) << c.entity.time << " " << c.entity.variance;
    EXPECT_FLOAT_EQ(result.variance, c.expected.variance) << c.entity.time << " " << c.entity.variance;
    EXPECT_EQ(engine.printed, c.printed);
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The shipped object files (so buildables have their attributes and boxes) and a
// world of boxes: a floor 2000 units wide at height 0 with nothing beyond it.
class WorldTest : public GameTest {
 protected:
  WorldTest() : scene(engine) {
    const char *source = getenv("CDM_SOURCE_DIR");
    if (source)
      fs::copy(fs::path(source) / "main" / "configs", fs::path(engine.root) / "configs", fs::copy_options::recursive);
    BG_LoadAllConfigs();
    scene.Clear();
    vec3_t mins = {-1000, -1000, -64}, maxs = {1000, 1000, 0};
    scene.AddBox(mins, maxs);
    engine.printed.clear();
  }
  // Spawns the text as the level start does.
  void Spawn(const std::string &text) {
    engine.SetEntityText(text);
    level.spawning = true;
    SpawnEntities();
  }
  std::vector<gentity_t *> OfClass(const char *classname) {
    std::vector<gentity_t *> out;
    for (gentity_t *ent = nullptr; (ent = G_IterateEntities(ent, classname, false, 0, nullptr));) out.push_back(ent);
    return out;
  }
  gentity_t *Buildable(int type, float x, float y, bool powered = true) {
    gentity_t *ent = G_Spawn();
    ent->s.eType = ENT_BUILDABLE;
    ent->s.modelindex = type;
    ent->buildableTeam = BG_BuildableAttrs(type)->team;
    ent->spawned = true;
    ent->powered = powered;
    ent->health = 100;
    vec3_t origin = {x, y, 0};
    G_SetOrigin(ent, origin);
    BG_BuildableBounds(type, ent->r.mins, ent->r.maxs);
    trap_LinkEntity(ent);
    return ent;
  }

  TraceScene scene;
};

#define WORLD "{ \"classname\" \"worldspawn\" }\n"

TEST_F(WorldTest, BrokenEntityTextsEndTheLevel) {
  std::string manyKeys = "{ \"classname\" \"worldspawn\"";
  for (int i = 1; i < 64; i++) manyKeys += va(" \"k%d\" \"v\"", i);
  std::string longValues = "{ \"classname\" \"worldspawn\"";
  for (int i = 0; i < 4; i++) longValues += " \"k\" \"" + std::string(1000, 'v') + "\"";
  struct Case {
    std::string text;
    const char *error;
  } cases[] = {
      {"", "SpawnEntities: no entities"},
      {"worldspawn", "G_ParseSpawnVars: found worldspawn when expecting {"},
      {"{ \"classname\" \"worldspawn\"", "G_ParseSpawnVars: EOF without closing brace"},
      {"{ \"classname\"", "G_ParseSpawnVars: EOF without closing brace"},
      {"{ \"classname\" }", "G_ParseSpawnVars: closing brace without data"},
      {"{ \"classname\" \"pos_player_spawn\" }",
       "SP_worldspawn: The first entry in the spawn string isn't of expected type 'worldspawn'"},
      {"{ }", "SP_worldspawn: The first entry in the spawn string isn't of expected type 'worldspawn'"},
      {WORLD "{ \"classname\" \"pos_player_spawn\" ", "G_ParseSpawnVars: EOF without closing brace"},
      {manyKeys + " }", nullptr},  // 64 pairs fit
      {manyKeys + " \"k64\" \"v\" }", "G_ParseSpawnVars: MAX_SPAWN_VARS"},
      {longValues + " }", nullptr},
      {longValues + " \"k\" \"" + std::string(70, 'v') + "\" }", "G_AddSpawnVarToken: MAX_SPAWN_VARS_CHARS"},
  };
  for (const Case &c : cases) {
    GameError e = CatchGameError([&] { Spawn(c.text); });
    EXPECT_EQ(e.raised, c.error != nullptr) << c.text.substr(0, 60);
    if (c.error) EXPECT_EQ(e.text, c.error) << c.text.substr(0, 60);
  }
}

TEST_F(WorldTest, OnlyWhatTheGameLooksUpIsSpawned) {
  Spawn(WORLD
        "{ \"classname\" \"pos_player_spawn\" \"origin\" \"10 20 30\" \"angle\" \"90\" \"nobots\" \"1\" }\n"
        "{ \"classname\" \"POS_PLAYER_INTERMISSION\" \"origin\" \"0 0 300\" \"angles\" \"30 90 0\""
        " \"target\" \"cam\" }\n"
        "{ \"classname\" \"pos_alien_intermission\" }\n{ \"classname\" \"pos_human_intermission\" }\n"
        "{ \"classname\" \"pos_location\" \"origin\" \"0 0 64\" \"message\" \"Hall\" }\n"
        "{ \"classname\" \"pos_location\" \"origin\" \"500 0 64\" \"message\" \"Base\" \"count\" \"3\" }\n"
        "{ \"classname\" \"func_door\" \"model\" \"*1\" }\n"
        "{ \"classname\" \"info_player_deathmatch\" \"origin\" \"0 0 0\" }\n"
        "{ \"classname\" \"no_such_class\" }\n");
  EXPECT_EQ(engine.printed, "");  // nothing said about what is left out
  EXPECT_EQ(level.num_entities, MAX_CLIENTS + 6);

  std::vector<gentity_t *> spawns = OfClass("pos_player_spawn");
  ASSERT_EQ(spawns.size(), 1u);
  EXPECT_EQ(spawns[0]->s.origin[2], 30.0f);
  EXPECT_EQ(spawns[0]->r.currentOrigin[1], 20.0f);
  EXPECT_EQ(spawns[0]->s.angles[YAW], 90.0f);
  EXPECT_EQ(spawns[0]->flags, FL_NO_BOTS);
  std::vector<gentity_t *> intermission = OfClass("pos_player_intermission");
  ASSERT_EQ(intermission.size(), 1u);
  EXPECT_STREQ(intermission[0]->classname, "pos_player_intermission");
  EXPECT_EQ(intermission[0]->s.angles[PITCH], 30.0f);
  EXPECT_STREQ(intermission[0]->targets[0], "cam");
  EXPECT_EQ(OfClass("pos_alien_intermission").size(), 1u);
  EXPECT_EQ(OfClass("pos_human_intermission").size(), 1u);

  // Locations chain from the last spawned, each with its configstring.
  gentity_t *base = level.locationHead;
  ASSERT_NE(base, nullptr);
  ASSERT_NE(base->chainNext, nullptr);
  EXPECT_EQ(base->chainNext->chainNext, nullptr);
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_LOCATIONS + base->s.generic1], "^3Base^7");
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_LOCATIONS + base->chainNext->s.generic1], "Hall");
  EXPECT_EQ(base->s.eType, ENT_LOCATION);
  EXPECT_EQ(base->r.svFlags, SVF_BROADCAST);
  EXPECT_TRUE(base->r.linked);
  EXPECT_EQ(base->s.pos.trBase[0], 500.0f);
}

TEST_F(WorldTest, TheMapsBuildablesStandBuiltOnTheFloorOrGoWhenTheyStartInsideSomething) {
  vec3_t mins = {390, -10, 0}, maxs = {410, 10, 100};
  scene.AddBox(mins, maxs);  // a pillar
  Spawn(WORLD
        "{ \"classname\" \"team_alien_spawn\" \"origin\" \"-200 0 100\" \"angle\" \"90\" }\n"
        "{ \"classname\" \"team_human_spawn\" \"origin\" \"200 0 40\" \"angles\" \"0 300 0\" }\n"
        "{ \"classname\" \"team_human_mgturret\" \"origin\" \"400 0 40\" }\n"
        "{ \"classname\" \"team_alien_overmind\" \"origin\" \"3000 0 40\" }\n");
  EXPECT_EQ(engine.printed, "^3G_FinishSpawningBuildable: team_human_mgturret startsolid at (400 0 40)\n");
  EXPECT_TRUE(OfClass("team_human_mgturret").empty());

  std::vector<gentity_t *> eggs = OfClass("team_alien_spawn"), nodes = OfClass("team_human_spawn");
  ASSERT_EQ(eggs.size(), 1u);
  ASSERT_EQ(nodes.size(), 1u);
  gentity_t *egg = eggs[0];
  EXPECT_EQ(egg->s.angles[YAW], 270.0f);  // turned to face away from where it points
  EXPECT_NEAR(nodes[0]->s.angles[YAW], 120.0f, 0.01f);
  EXPECT_EQ(egg->s.eType, ENT_BUILDABLE);
  EXPECT_EQ(egg->s.modelindex, BLD_EGGPOD);
  EXPECT_EQ(egg->buildableTeam, TEAM_ALIENS);
  EXPECT_EQ(egg->health, BG_BuildableAttrs(BLD_EGGPOD)->health);
  EXPECT_EQ(egg->s.generic1, egg->health);
  EXPECT_TRUE(egg->spawned && egg->takedamage && egg->enabled && egg->powered);
  EXPECT_EQ(egg->s.eFlags, EF_B_SPAWNED | EF_B_POWERED);
  EXPECT_EQ(egg->r.contents, CONTENTS_BODY);
  vec3_t eggMins, eggMaxs;
  BG_BuildableBounds(BLD_EGGPOD, eggMins, eggMaxs);
  EXPECT_EQ(egg->r.mins[2], eggMins[2]);
  EXPECT_TRUE(egg->r.linked);
  EXPECT_EQ(egg->s.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_NEAR(egg->r.currentOrigin[2], -eggMins[2] + TraceScene::kSurfaceEpsilon, 0.01f);
  EXPECT_EQ(egg->s.origin2[2], 1.0f);
  EXPECT_EQ(egg->s.pos.trType, TR_STATIC);

  std::vector<gentity_t *> overminds = OfClass("team_alien_overmind");
  ASSERT_EQ(overminds.size(), 1u);
  EXPECT_EQ(overminds[0]->s.groundEntityNum, ENTITYNUM_NONE);  // nothing below it
}

TEST_F(WorldTest, HumanBuildablesArePoweredByTheReactorOrANearRepeater) {
  Spawn(WORLD
        "{ \"classname\" \"team_human_tesla\" \"origin\" \"0 0 40\" }\n"      // reactor within 1000
        "{ \"classname\" \"team_human_tesla\" \"origin\" \"900 500 40\" }\n"  // repeater within 500
        "{ \"classname\" \"team_human_tesla\" \"origin\" \"900 -900 40\" }\n"  // neither
        "{ \"classname\" \"team_human_repeater\" \"origin\" \"900 900 40\" }\n"
        "{ \"classname\" \"team_human_reactor\" \"origin\" \"-900 0 40\" }\n");
  std::vector<gentity_t *> teslas = OfClass("team_human_tesla");
  gentity_t *reactor = OfClass("team_human_reactor")[0], *repeater = OfClass("team_human_repeater")[0];
  ASSERT_EQ(teslas.size(), 3u);
  EXPECT_EQ(reactor->powerSource, reactor);
  EXPECT_EQ(repeater->powerSource, reactor);
  EXPECT_EQ(teslas[0]->powerSource, reactor);
  EXPECT_EQ(teslas[1]->powerSource, repeater);
  EXPECT_FALSE(teslas[2]->powered);
  EXPECT_EQ(teslas[2]->s.eFlags & EF_B_POWERED, 0);
  EXPECT_EQ(teslas[1]->s.eFlags & EF_B_POWERED, EF_B_POWERED);
  EXPECT_EQ(G_ActiveReactor(), reactor);
  EXPECT_EQ(G_ActiveOvermind(), nullptr);
}

TEST_F(WorldTest, RangesOfPowerCreepAndDefenceComputers) {
  struct Case {
    int source;
    float distance;
    bool alive, reached;
  } cases[] = {
      {BLD_REACTOR, 1000, true, true},  {BLD_REACTOR, 1001, true, false}, {BLD_REPEATER, 500, true, true},
      {BLD_REPEATER, 501, true, false}, {BLD_EGGPOD, 700, true, true},    {BLD_EGGPOD, 701, true, false},
      {BLD_OVERMIND, 700, true, true},  {BLD_EGGPOD, 10, false, false},   {BLD_DCC, 999, true, true},
      {BLD_DCC, 1000, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(va("%d at %g", c.source, c.distance));
    level.num_entities = MAX_CLIENTS;
    memset(g_entities + MAX_CLIENTS, 0, sizeof(gentity_t) * (MAX_GENTITIES - MAX_CLIENTS));
    gentity_t *source = Buildable(c.source, c.distance, 0);
    if (!c.alive) source->health = 0;
    if (c.source == BLD_REPEATER) Buildable(BLD_REACTOR, -2000, 0);  // powers the repeater only
    gentity_t *turret = Buildable(BLD_MGTURRET, 0, 0, false);
    if (c.source == BLD_REACTOR || c.source == BLD_REPEATER)
      EXPECT_EQ(G_PowerSourceOf(turret), c.reached ? source : nullptr);
    else if (c.source == BLD_DCC)
      EXPECT_EQ(G_CountNearbyDCCs(turret), c.reached ? 1 : 0);
    else
      EXPECT_EQ(G_CreepCheck(turret), c.reached);
  }
  // An alien buildable counts no DCC; an unpowered DCC helps nobody.
  gentity_t *dcc = Buildable(BLD_DCC, 10, 0);
  gentity_t *hive = Buildable(BLD_HIVE, 0, 0);
  EXPECT_EQ(G_CountNearbyDCCs(hive), 0);
  dcc->powered = false;
  EXPECT_EQ(G_CountNearbyDCCs(Buildable(BLD_TESLA, 0, 0)), 0);
}

TEST_F(WorldTest, NearbyBuildablesAreBuiltAndForHumansPowered) {
  Buildable(BLD_ARM, 150, 0, false);
  gentity_t *booster = Buildable(BLD_BOOSTER, -150, 0, false);
  vec3_t point = {0, 0, 0};
  EXPECT_FALSE(G_BuildableTypeNearby(point, 100, BLD_ARM));
  EXPECT_TRUE(G_BuildableTypeNearby(point, 200, BLD_BOOSTER));  // aliens need no power
  booster->spawned = false;
  EXPECT_FALSE(G_BuildableTypeNearby(point, 200, BLD_BOOSTER));
  Buildable(BLD_ARM, 150, 0);
  EXPECT_TRUE(G_BuildableTypeNearby(point, 200, BLD_ARM));
  EXPECT_FALSE(G_BuildableTypeNearby(point, 100, BLD_ARM));  // the box is outside the cube
}

TEST_F(WorldTest, SpawnBuildablesNeedRoomForTheirPlayers) {
  vec3_t up = {0, 0, 1}, eggMins, eggMaxs, nodeMins, nodeMaxs, humanMins, humanMaxs, spawn;
  BG_BuildableBounds(BLD_EGGPOD, eggMins, eggMaxs);
  BG_BuildableBounds(BLD_TELENODE, nodeMins, nodeMaxs);
  BG_ClassBounds(CLS_HUMAN_BASE, humanMins, humanMaxs, nullptr, nullptr, nullptr);
  vec3_t origin = {0, 0, 40};

  EXPECT_EQ(G_SpawnPointBlocker(ENTITYNUM_NONE, origin, up, BLD_EGGPOD, spawn), nullptr);
  EXPECT_FLOAT_EQ(spawn[2], 40 + (eggMaxs[2] + 25) * 1.7320508f + 1);
  EXPECT_EQ(G_SpawnPointBlocker(ENTITYNUM_NONE, origin, up, BLD_TELENODE, spawn), nullptr);
  EXPECT_FLOAT_EQ(spawn[2], 40 + fabsf(humanMins[2]) + nodeMaxs[2] + 1);
  EXPECT_EQ(G_SpawnPointBlocker(ENTITYNUM_NONE, origin, up, BLD_REACTOR, spawn), nullptr);

  // A player standing over the telenode blocks it; a low ceiling blocks the egg.
  gentity_t *player = G_Spawn();
  VectorSet(player->r.mins, -15, -15, -24);
  VectorSet(player->r.maxs, 15, 15, 32);
  player->r.contents = CONTENTS_BODY;
  vec3_t above = {10, 0, 110};
  G_SetOrigin(player, above);
  trap_LinkEntity(player);
  EXPECT_EQ(G_SpawnPointBlocker(ENTITYNUM_NONE, origin, up, BLD_TELENODE, spawn), player);
  trap_UnlinkEntity(player);
  vec3_t ceilingMins = {-100, -100, 90}, ceilingMaxs = {100, 100, 120};
  scene.AddBox(ceilingMins, ceilingMaxs);
  EXPECT_EQ(G_SpawnPointBlocker(ENTITYNUM_NONE, origin, up, BLD_EGGPOD, spawn), &g_entities[ENTITYNUM_WORLD]);
}

TEST_F(WorldTest, BuildPointsComeBackAtARateThatStaysWithinThePeriod) {
  struct Case {
    int queued, total, period, delay;
  } cases[] = {
      {0, 0, 1000, 0},   {5, 10, 1000, 500}, {0, 10, 1000, 1000}, {1, 3, 1000, 666},
      {15, 10, 1000, 0},  // more queued than the zone has: not below 0
      {-10, 10, 1000, 1000},  // a zone's points are never clamped: not above the period
      {5, 10, -1000, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(G_BuildPointQueueDelay(c.queued, c.total, c.period), c.delay) << c.queued << " " << c.total;

  // Placing is refused outright for now, with nothing marked for replacement.
  gentity_t *builder = Buildable(BLD_NONE, 0, 0);
  vec3_t origin, normal;
  int ground;
  level.numBuildablesForRemoval = 3;
  EXPECT_EQ(G_TestBuildPlacement(builder, BLD_TESLA, 100, origin, normal, &ground), BR_NO_OVERMIND);
  EXPECT_EQ(level.numBuildablesForRemoval, 0);

  // Marked buildables count for their team until the marks are cleared.
  gentity_t *hive = Buildable(BLD_HIVE, 0, 0), *egg = Buildable(BLD_EGGPOD, 0, 0);
  hive->deconstruct = egg->deconstruct = true;
  int both = BG_BuildableAttrs(BLD_HIVE)->buildPoints + BG_BuildableAttrs(BLD_EGGPOD)->buildPoints;
  EXPECT_EQ(G_SumMarkedBuildPoints(origin, TEAM_ALIENS), both);
  EXPECT_EQ(G_SumMarkedBuildPoints(origin, TEAM_HUMANS), 0);
  G_ClearDeconstructMarks();
  EXPECT_EQ(G_SumMarkedBuildPoints(origin, TEAM_ALIENS), 0);
}

TEST_F(WorldTest, WeaponsSwitchAtOnceAndRefill) {
  gentity_t *ent = &g_entities[0];
  G_InitGentity(ent);
  playerState_t *ps = &ent->client->ps;
  ps->stats[STAT_WEAPON] = WPN_LGUN;  // an energy weapon
  ps->weapon = WPN_LGUN;
  ps->weaponstate = WEAPON_RELOADING;
  G_ForceWeaponSwitch(ent, WPN_PRIFLE);  // not held: the main weapon
  EXPECT_EQ(ps->persistant[PERS_NEWWEAPON], WPN_LGUN);
  EXPECT_TRUE(ps->pm_flags & PMF_WEAPON_SWITCH);
  EXPECT_EQ(ps->weaponstate, WEAPON_READY);
  EXPECT_EQ(ps->weaponTime, 250);

  const weaponAttr_t *lgun = BG_WeaponAttrs(WPN_LGUN);
  ps->ammo = ps->clips = 0;
  BG_GiveUpgrade(UPG_BATTPACK, ps->stats);
  G_RefillAmmo(ent, true);
  EXPECT_EQ(ps->ammo, (int)(lgun->maxAmmo * 1.5f));
  EXPECT_EQ(ps->clips, lgun->maxClips);
  EXPECT_EQ(ps->events[(ps->eventSequence - 1) & (MAX_PS_EVENTS - 1)], EV_RPTUSE_SOUND);

  ps->stats[STAT_WEAPON] = WPN_RIFLE;  // not energy: left alone when only energy is filled
  ps->ammo = 0;
  G_RefillAmmo(ent, true);
  EXPECT_EQ(ps->ammo, 0);
  G_RefillAmmo(ent, false);
  EXPECT_EQ(ps->ammo, BG_WeaponAttrs(WPN_RIFLE)->maxAmmo);
}

TEST_F(WorldTest, NotificationsPrintTheirDebugLines) {
  struct Case {
    int debug;
    const char *printed;
  } cases[] = {{1, ""},
               {2, "Debug: Notification of match start.\n"
                   "Debug: Notification of team 1 changing stage from 0 to 1 (0-2).\n"
                   "Debug: Notification of game end. Winning team 2.\n"}};
  for (const Case &c : cases) {
    SetCvar("g_debugEntities", va("%d", c.debug));
    engine.printed.clear();
    G_NotifyMatchStart();
    G_NotifyStageChange(TEAM_ALIENS, 0, 1);
    G_NotifyStageChange(TEAM_ALIENS, 1, 1);  // no rise: nothing
    G_NotifyGameEnd(TEAM_HUMANS);
    EXPECT_EQ(engine.printed, c.printed);
  }
}

// The default map in the real collision model: everything the game looks up there
// spawns, and every buildable settles on the world.
TEST(DefaultMapTest, TheLevelStartSpawnsWhatTheGameLooksUpOnThePlaza) {
  FakeEngine engine;
  const char *source = getenv("CDM_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  fs::copy(fs::path(source) / "main" / "configs", fs::path(engine.root) / "configs", fs::copy_options::recursive);
  CollisionWorld world(engine);
  mwScene scene;
  MW_ScenePlaza(&scene);
  std::string why;
  ASSERT_TRUE(world.Load(scene, "plaza", &why)) << why;
  engine.SetEntityText(scene.entities);
  GameError e = CatchGameError([] { vmMain(GAME_INIT, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); });
  ASSERT_FALSE(e.raised) << e.text;
  EXPECT_EQ(engine.printed.find("startsolid"), std::string::npos);
  EXPECT_NE(engine.printed.find("0 groups with 0 entities\n"), std::string::npos);

  int spawns = 0, intermissions = 0, locations = 0, buildables = 0;
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    const gentity_t *ent = &g_entities[i];
    if (!ent->inuse) continue;
    if (!strcmp(ent->classname, "pos_player_spawn")) spawns++;
    if (strstr(ent->classname, "_intermission")) intermissions++;
    if (ent->s.eType == ENT_LOCATION) locations++;
    if (ent->s.eType != ENT_BUILDABLE) continue;
    buildables++;
    EXPECT_EQ(ent->s.groundEntityNum, ENTITYNUM_WORLD) << ent->classname;
    EXPECT_TRUE(ent->powered) << ent->classname;  // the human base stands by its reactor
  }
  EXPECT_EQ(spawns, 4);
  EXPECT_EQ(intermissions, 3);
  EXPECT_EQ(locations, 5);
  EXPECT_EQ(buildables, 7);
  EXPECT_NE(G_ActiveOvermind(), nullptr);
  EXPECT_NE(G_ActiveReactor(), nullptr);
}

}  // namespace
