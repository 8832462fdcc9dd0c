// Buying, building and deconstructing on the skirmish map, with the world's own
// reach, power and placement rules answering.
#include <gtest/gtest.h>

#include <string>

#include "g_buildcmds.h"
#include "world_fixture.h"

namespace {

// Every test puts a player in slot 0, passes one command line at a time to ClientCommand, and
// reads the outcome from his player state, the structure and the commands queued for client 0.
class TradeTest : public WorldTest {
 protected:
  void SetUp() override {
    // The spawn counts are asserted because later tests take the second human spawn by index and
    // lower the alien count by hand. The log is emptied and opened here because the destroy test
    // searches it.
    StartOnSkirmish();
    ASSERT_EQ(level.numHumanSpawns, 2);
    ASSERT_EQ(level.numAlienSpawns, 2);
    engine.WriteFile("games.log", "");
    trap_OpenFile("games.log", &level.logFile, FS_APPEND);
  }

  // A living player in slot 0 holding the weapon, with the credits.
  gentity_t *Armed(int team, int playerClass, int weapon, float x, float y, float z, float yaw = 0.0f) {
    gentity_t *ent = Player(0, team, playerClass, x, y, z, yaw);
    gclient_t *client = ent->client;
    client->ps.stats[STAT_HEALTH] = 100;
    // The blaster is not stored as the carried weapon: asked for WPN_BLASTER, the stat holds
    // WPN_NONE and only ps.weapon names the blaster.
    client->ps.stats[STAT_WEAPON] = weapon == WPN_BLASTER ? WPN_NONE : weapon;
    client->ps.weapon = weapon;
    client->pers.classSelection = playerClass;
    engine.userinfo[0] = "\\name\\Trader";
    // Whatever was queued while the player was placed is dropped, so Sent() starts empty. Run does
    // not clear the queue, so replies to several commands on one player add up.
    engine.serverCommands.clear();
    return ent;
  }
  void Run(gentity_t *ent, const std::string &line) {
    engine.SetCommand(line);
    // Pointer distance from g_entities is the client number, so ent must be one of the player
    // slots.
    ClientCommand((int)(ent - g_entities));
  }
  std::vector<std::string> Sent() const { return engine.CommandsTo(0); }

  // A builder of the team with its tool, 60 units in front of the structure and
  // looking at it.
  gentity_t *Facing(gentity_t *target) {
    bool alien = target->buildableTeam == TEAM_ALIENS;
    const float *at = target->r.currentOrigin;
    // Yaw stays at its default 0, which looks along +x, so standing 60 units lower on x puts the
    // structure straight ahead.
    return Armed(target->buildableTeam, alien ? CLS_BUILDER : CLS_HUMAN_BASE, alien ? WPN_ABUILD : WPN_CKIT,
                 at[0] - 60, at[1], at[2]);
  }
};

TEST_F(TradeTest, AtTheArmouryBuyingChangesTheWeaponAndAwayFromItIsRefused) {
  gentity_t *ent = Armed(TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE, -900, 300, 26);
  ent->client->pers.credit = 1000;
  // One command sells the rifle and buys the lgun. The net price is 250, taking 1000 credits to
  // 750.
  Run(ent, "buy -rifle lgun");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ent->client->ps.stats[STAT_WEAPON], WPN_LGUN);
  EXPECT_EQ(ent->client->pers.credit, 750);

  // Beside the repeater, out of the armoury's reach: only energy is free.
  ent = Armed(TEAM_HUMANS, CLS_HUMAN_BASE, WPN_LGUN, -100, -1140, 26);
  // A single round left makes the refill to maxAmmo visible.
  ent->client->ps.ammo = 1;
  Run(ent, "buy ammo");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(ent->client->ps.ammo, BG_WeaponAttrs(WPN_LGUN)->maxAmmo);
  ent->client->pers.credit = 1000;
  Run(ent, "buy helmet");
  // The two places refuse differently: the helmet beside the repeater brings menu 47, the lgun at
  // the map's origin menu 46.
  EXPECT_EQ(Sent(), std::vector<std::string>{"servermenu 47"});
  ent = Armed(TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE, 0, 0, 26);
  ent->client->pers.credit = 1000;
  Run(ent, "buy lgun");
  EXPECT_EQ(Sent(), std::vector<std::string>{"servermenu 46"});
  EXPECT_EQ(ent->client->ps.stats[STAT_WEAPON], WPN_RIFLE);
}

TEST_F(TradeTest, ABattlesuitDoesNotFitInTheLowCorridor) {
  // Stage, armoury and credits are put out of the way first, so that the lack of room is what
  // answers, with menu 48.
  SetCvar("g_humanStage", "2");
  // No armoury reaches into the corridor: the test says one does.
  g_services.G_BuildableTypeNearby = [](const vec3_t, float, int buildable) { return buildable == BLD_ARM; };
  gentity_t *ent = Armed(TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE, -250, 800, 26);
  ent->client->pers.credit = 1000;
  Run(ent, "buy bsuit");
  EXPECT_EQ(Sent(), std::vector<std::string>{"servermenu 48"});
  // A refused suit must leave nothing half done: the credits, the upgrade and the player class are
  // all as before.
  EXPECT_EQ(ent->client->pers.credit, 1000);
  EXPECT_FALSE(BG_HasUpgrade(UPG_BSUIT, ent->client->ps.stats));
  EXPECT_EQ(ent->client->ps.stats[STAT_CLASS], CLS_HUMAN_BASE);
}

TEST_F(TradeTest, BlueprintsTakeTheWorldsPlacementAnswer) {
  struct Case {
    const char *what;
    int team, pclass, weapon;
    float x, y;
    const char *line;
    // An accepted blueprint is the buildable's number with STAT_BUILDABLE_VALID set in the same
    // stat. A refused one leaves BLD_NONE and sends a menu.
    int stat;
    std::vector<std::string> sent;
  } cases[] = {
      {"a turret on the open floor by the reactor", TEAM_HUMANS, CLS_HUMAN_BASE, WPN_CKIT, -700, 0,
       "build mgturret", BLD_MGTURRET | STAT_BUILDABLE_VALID, {}},
      {"an eggpod on the overmind's creep", TEAM_ALIENS, CLS_BUILDER, WPN_ABUILD, 800, 0, "build eggpod",
       BLD_EGGPOD | STAT_BUILDABLE_VALID, {}},
      {"a second reactor", TEAM_HUMANS, CLS_HUMAN_BASE, WPN_CKIT, -700, 0, "build reactor", BLD_NONE,
       {"servermenu 57"}},
      {"no such structure", TEAM_HUMANS, CLS_HUMAN_BASE, WPN_CKIT, -700, 0, "build nosuch", BLD_NONE,
       {"servermenu 30"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity_t *ent = Armed(c.team, c.pclass, c.weapon, c.x, c.y, 26);
    Run(ent, c.line);
    EXPECT_EQ(ent->client->ps.stats[STAT_BUILDABLE], c.stat);
    EXPECT_EQ(Sent(), c.sent);
    // The cases share slot 0 and nearly all the same spot, so the builder is taken out of the
    // collision world before the next one is placed.
    trap_UnlinkEntity(ent);
  }
}

TEST_F(TradeTest, DeconstructionMarksOrRemoves) {
  gentity_t *telenode = OfClass("team_human_spawn")[0];
  // Power is a precondition: an unpowered structure is removed at once even with marking on, and
  // there would be no mark to test.
  ASSERT_TRUE(G_SeekPowerSource(telenode, false));

  // Marking on: a powered telenode is marked, then unmarked.
  SetCvar("g_markDeconstruct", "3");
  gentity_t *builder = Facing(telenode);
  // Moving the clock on makes the expected mark time differ from the time at which the level
  // started.
  level.levelTime += 25;
  Run(builder, "deconstruct");
  EXPECT_TRUE(telenode->inuse);
  EXPECT_TRUE(telenode->deconstruct);
  EXPECT_EQ(telenode->deconstructTime, level.levelTime);
  Run(builder, "deconstruct");
  EXPECT_FALSE(telenode->deconstruct);

  // "marked" removes a marked structure only where the setting allows it.
  Run(builder, "deconstruct");
  ASSERT_TRUE(telenode->deconstruct);
  Run(builder, "deconstruct MARKED");  // not allowed: a plain deconstruct, which unmarks
  EXPECT_TRUE(telenode->inuse);
  EXPECT_FALSE(telenode->deconstruct);
  // 19 is the earlier 3 plus 16, and that extra bit is what lets "deconstruct marked" remove the
  // structure instead of unmarking it.
  SetCvar("g_markDeconstruct", "19");
  Run(builder, "deconstruct");
  ASSERT_TRUE(telenode->deconstruct);
  Run(builder, "deconstruct marked");
  EXPECT_FALSE(telenode->inuse);
  // Removal charges the builder a quarter of the structure's build time, in whole milliseconds.
  EXPECT_EQ(builder->client->ps.stats[STAT_MISC], BG_BuildableAttrs(BLD_TELENODE)->buildTime / 4);
}

TEST_F(TradeTest, WithoutMarkingPoweredStructuresGoAtOnceUnlessTheBuilderIsBusy) {
  SetCvar("g_markDeconstruct", "0");
  gentity_t *turret = Built(BLD_MGTURRET, -700, 200);
  ASSERT_NE(turret, nullptr);
  ASSERT_TRUE(G_SeekPowerSource(turret, false));
  int buildTime = BG_BuildableAttrs(BLD_MGTURRET)->buildTime;

  gentity_t *builder = Facing(turret);
  // A nonzero STAT_MISC is a build timer still running. The command must then neither remove nor
  // mark the turret, and must leave the timer at 1000 rather than extend it.
  builder->client->ps.stats[STAT_MISC] = 1000;
  Run(builder, "deconstruct");
  EXPECT_TRUE(turret->inuse);
  EXPECT_FALSE(turret->deconstruct);
  playerState_t *ps = &builder->client->ps;
  // Events sit in a ring whose size is a power of two, and eventSequence counts the next one to
  // write. With a ring of 2 and a sequence of 5, the latest is in slot (5 - 1) & 1 = 0. The event
  // bits are masked off before comparing because they change from one event to the next.
  int latest = ps->events[(ps->eventSequence - 1) & (MAX_PS_EVENTS - 1)];
  EXPECT_EQ(latest & ~EV_EVENT_BITS, EV_BUILD_DELAY);
  EXPECT_EQ(ps->eventParms[(ps->eventSequence - 1) & (MAX_PS_EVENTS - 1)], 0);
  EXPECT_EQ(ps->stats[STAT_MISC], 1000);

  // The timer is cleared by hand, so the same command now goes through without any frames being
  // run.
  ps->stats[STAT_MISC] = 0;
  Run(builder, "deconstruct");
  EXPECT_FALSE(turret->inuse);
  EXPECT_EQ(ps->stats[STAT_MISC], buildTime / 4);

  // Unpowered, it goes at once even with marking on.
  SetCvar("g_markDeconstruct", "3");
  gentity_t *far = Built(BLD_MGTURRET, 500, 1000);
  ASSERT_NE(far, nullptr);
  ASSERT_FALSE(G_SeekPowerSource(far, false));
  builder = Facing(far);
  Run(builder, "deconstruct");
  EXPECT_FALSE(far->inuse);
}

TEST_F(TradeTest, TheLastEggStaysUnlessCheatsAreOn) {
  SetCvar("g_markDeconstruct", "0");
  gentity_t *egg = OfClass("team_alien_spawn")[0];
  gentity_t *builder = Facing(egg);
  // Two eggs still stand; lowering the counter alone is enough to make this one count as the last.
  level.numAlienSpawns = 1;
  Run(builder, "deconstruct");
  EXPECT_EQ(Sent(), std::vector<std::string>{"servermenu 31"});
  EXPECT_TRUE(egg->inuse);
  EXPECT_EQ(builder->client->ps.stats[STAT_MISC], 0);

  SetCvar("sv_cheats", "1");
  // The refusal from the first attempt is still queued and would fail the search for a menu below.
  engine.serverCommands.clear();
  Run(builder, "deconstruct");
  for (const std::string &sent : Sent()) EXPECT_EQ(sent.find("servermenu"), std::string::npos) << sent;
  EXPECT_FALSE(egg->inuse);
  EXPECT_EQ(builder->client->ps.stats[STAT_MISC], 0);  // no build timer under cheats
}

TEST_F(TradeTest, DestroyDealsTheHealthAndAWreckIsPaidOutAndClearedAway) {
  SetCvar("sv_cheats", "1");
  gentity_t *telenode = OfClass("team_human_spawn")[1];
  gentity_t *alien = Player(5, TEAM_ALIENS, CLS_LEVEL0, 1000, 1000, 24);
  // Slot 5 matches the alien's client number, and damage equal to full health credits him with the
  // whole kill.
  telenode->credits[5] = BG_BuildableAttrs(BLD_TELENODE)->health;  // what the alien did before
  gentity_t *builder = Facing(telenode);
  Run(builder, "destroy");
  // Destroying leaves a wreck, still in use but with no health, which the next command needs as
  // its target.
  ASSERT_TRUE(telenode->inuse);
  EXPECT_LE(telenode->health, 0);
  EXPECT_NE(engine.ReadFile("games.log").find(" MOD_SUICIDE: "), std::string::npos);

  // Both values are read after the destroy and before the wreck is cleared, so the rises below
  // come from the deconstruct command.
  int queued = level.humanBuildPointQueue, score = alien->client->ps.persistant[PERS_SCORE];
  Run(builder, "deconstruct");
  EXPECT_FALSE(telenode->inuse);
  EXPECT_GT(level.humanBuildPointQueue, queued);
  EXPECT_GT(alien->client->ps.persistant[PERS_SCORE], score);  // the alien's share of the reward
}

}  // namespace
