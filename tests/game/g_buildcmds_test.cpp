/*
 * Runs the build, item and reload commands of a player and checks what they leave behind:
 * servermenu or print replies, the blueprint in STAT_BUILDABLE, active item bits and the orders
 * set in pm_flags. The fixture puts its own answer in place of the world's placement test, so a
 * test sets placementCode_ before Run and reads placementDistance_ after it. Builder has to come
 * before the state a test wants to change, since it prepares the player and clears the replies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "admin/g_admin.h"
#include "g_buildcmds.h"
#include "support/command_setup.h"

namespace {

const int kSlot = 2;

Words Menu(int menu) { return {"servermenu", std::to_string(menu)}; }

// Builders and equipped humans with the shipped objects. The placement test is the
// test's answer: the code it gives and the distance it was asked about.
class BuildCommandTest : public CommandTest {
 protected:
  BuildCommandTest() {
    LoadShippedConfigs();
    // Both teams start at stage 2, so only a case that lowers it is refused for its stage.
    SetCvar("g_humanStage", "2");
    SetCvar("g_alienStage", "2");
    placementCode_ = 0;
    // No real distance is negative, so -1 means that the placement test wasn't asked.
    placementDistance_ = -1.0f;
    // A lambda that captures nothing can serve as a plain function pointer, and static members are
    // what it can still reach.
    g_services.G_TestBuildPlacement = [](gentity_t *, int, float distance, vec3_t origin, vec3_t normal,
                                         int *groundEntityNum) {
      placementDistance_ = distance;
      VectorClear(origin);
      VectorSet(normal, 0, 0, 1);
      *groundEntityNum = ENTITYNUM_WORLD;
      return placementCode_;
    };
  }

  gentity_t *Builder(int team, int weapon) {
    gentity_t *ent = Player(kSlot, team);
    playerState_t *ps = &ent->client->ps;
    ps->stats[STAT_CLASS] = team == TEAM_ALIENS ? CLS_BUILDER : CLS_HUMAN_BASE;
    // The blaster is not a main weapon: who holds it alone has WPN_NONE there.
    ps->stats[STAT_WEAPON] = weapon == WPN_BLASTER ? WPN_NONE : weapon;
    ps->weapon = weapon;
    // Drops what setting up the player sent, so Replies shows the command's answers alone.
    engine.serverCommands.clear();
    return ent;
  }

  static int placementCode_;
  static float placementDistance_;
};

int BuildCommandTest::placementCode_;
float BuildCommandTest::placementDistance_;

TEST_F(BuildCommandTest, RefusedBeforeThePlacementIsTried) {
  namelogEntry_t denied = {};
  denied.denyBuild = 1;
  struct Case {
    const char *what;
    int team, weapon;
    const char *line;
    int menu;
  } cases[] = {
      {"building rights taken away", TEAM_HUMANS, WPN_CKIT, "build telenode", MN_B_REVOKED},
      {"the team admitted defeat", TEAM_HUMANS, WPN_CKIT, "build telenode", MN_B_SURRENDER},
      {"sudden death", TEAM_ALIENS, WPN_ABUILD, "build eggpod", MN_B_SUDDENDEATH},
      {"no such structure", TEAM_HUMANS, WPN_CKIT, "build nosuch", MN_B_CANNOT},
      {"the other team's structure", TEAM_HUMANS, WPN_CKIT, "build eggpod", MN_B_CANNOT},
      {"no building tool", TEAM_HUMANS, WPN_RIFLE, "build telenode", MN_B_CANNOT},
      {"the basic tool", TEAM_ALIENS, WPN_ABUILD, "build hive", MN_B_CANNOT},  // the advanced one's
      {"disabled", TEAM_HUMANS, WPN_CKIT, "build telenode", MN_B_CANNOT},
      {"a later stage", TEAM_HUMANS, WPN_CKIT, "build dcc", MN_B_CANNOT},
  };
  ASSERT_EQ(BG_BuildableAttrsByName("hive")->buildWeapon, BUILD_WEAPON_ADV_ALIEN);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The setup below is picked by this text, so rewording a case's name silently drops its setup.
    std::string what = c.what;
    gentity_t *ent = Builder(c.team, c.weapon);
    if (what == "building rights taken away") ent->client->pers.namelog = &denied;
    level.surrenderTeam = what == "the team admitted defeat" ? TEAM_HUMANS : 0;
    // Sudden death begins 1 ms into the level.
    level.suddenDeathBeginTime = what == "sudden death" ? 1 : -1;
    // One millisecond has passed, which just reaches a begin time of 1; -1 stands for no sudden
    // death.
    level.levelTime = level.startTime + 1;
    SetCvar("g_disabledBuildables", what == "disabled" ? "telenode" : "");
    SetCvar("g_humanStage", what == "a later stage" ? "0" : "2");
    BG_LoadDisabledLists();
    // An older blueprint, of a structure none of the cases names, shows that a refusal leaves the
    // stat alone.
    ent->client->ps.stats[STAT_BUILDABLE] = BLD_REACTOR;
    placementDistance_ = -1.0f;
    Run(ent, c.line);
    EXPECT_EQ(Replies(kSlot), std::vector<Words>{Menu(c.menu)});
    EXPECT_EQ(placementDistance_, -1.0f);  // never asked
    EXPECT_EQ(ent->client->ps.stats[STAT_BUILDABLE], BLD_REACTOR);
    // denied lives on this function's stack, so the client mustn't keep a pointer to it.
    ent->client->pers.namelog = nullptr;
  }
}

TEST_F(BuildCommandTest, RefusalCodesBecomeBlueprintsOrMenus) {
  // Negative, so neither can be mistaken for a menu number. The table's index is the placement
  // code: code 2 expects menu 35, code 8 a valid blueprint though it isn't 0, code 16 menu 31.
  const int invalid = -1, valid = -2;
  // What each code shows: an invalid or a valid blueprint, or a menu.
  const int shows[] = {valid,   invalid, 35,      36, valid, invalid, 57, invalid, valid,
                       valid,   valid,   54,      56, invalid, invalid, 30, 31};
  for (int code = 0; code <= 16; code++) {
    for (bool quiet : {false, true}) {
      SCOPED_TRACE("code " + std::to_string(code) + (quiet ? " without blueprint errors" : ""));
      gentity_t *ent = Builder(TEAM_HUMANS, WPN_CKIT);
      // With this preference set, a code that would open a menu shows the invalid blueprint
      // instead: code 2 leaves BLD_MGTURRET and sends nothing, where otherwise it sends menu 35
      // and leaves BLD_NONE.
      ent->client->pers.disableBlueprintErrors = quiet;
      placementCode_ = code;
      Run(ent, "build mgturret");
      int stat = ent->client->ps.stats[STAT_BUILDABLE];
      if (shows[code] == valid) {
        EXPECT_EQ(stat, BLD_MGTURRET | STAT_BUILDABLE_VALID);
        EXPECT_TRUE(Replies(kSlot).empty());
      } else if (shows[code] == invalid || quiet) {
        EXPECT_EQ(stat, BLD_MGTURRET);
        EXPECT_TRUE(Replies(kSlot).empty());
      } else {
        EXPECT_EQ(stat, BLD_NONE);
        EXPECT_EQ(Replies(kSlot), std::vector<Words>{Menu(shows[code])});
      }
    }
  }
  // A code the world never gives shows an invalid blueprint.
  gentity_t *ent = Builder(TEAM_HUMANS, WPN_CKIT);
  placementCode_ = 99;
  Run(ent, "build mgturret");
  EXPECT_EQ(ent->client->ps.stats[STAT_BUILDABLE], BLD_MGTURRET);
}

TEST_F(BuildCommandTest, TheReachShortensAsTheViewTurnsFromTheFloor) {
  gentity_t *ent = Builder(TEAM_ALIENS, WPN_ABUILDUPG);
  // Builder makes an alien CLS_BUILDER even with the advanced tool, so this is the class whose
  // reach applies.
  float reach = BG_ClassAttrs(CLS_BUILDER)->buildDistance;
  ASSERT_GT(reach, 0.0f);
  // The reach is scaled by the cosine of the pitch: 0 degrees keep it whole, 60 halve it and -45
  // leave about 0.71 of it, the same as looking 45 the other way. The yaw of 30 has no part in it.
  for (float pitch : {0.0f, 60.0f, -45.0f}) {
    SCOPED_TRACE(pitch);
    VectorSet(ent->client->ps.viewangles, pitch, 30.0f, 0.0f);
    Run(ent, "build hive");
    EXPECT_NEAR(placementDistance_, reach * cosf(pitch * (float)M_PI / 180.0f), 0.01f);
    EXPECT_EQ(ent->client->ps.stats[STAT_BUILDABLE], BLD_HIVE | STAT_BUILDABLE_VALID);
  }
}

// ---- Equipment ----

Words NotHeld(const char *name) { return {"print_tr", "You don't have the $1$\n", name}; }

TEST_F(BuildCommandTest, ActivatingDeactivatingAndTogglingItems) {
  const Words needHealth = {"vcommand", "needhealth"};
  struct Case {
    const char *line;
    int weapon;       // in hand; the rifle is the main weapon unless the blaster is alone
    int active;       // active upgrade bits before
    int switchTo;     // the weapon switched to, -1 for none
    int activeAfter;
    std::vector<Words> replies;
  } cases[] = {
      {"itemact weapon", WPN_BLASTER, 0, WPN_RIFLE, 0, {}},
      {"itemact WEAPON", WPN_RIFLE, 0, -1, 0, {}},  // only from the blaster
      {"itemact jetpack", WPN_RIFLE, 0, -1, 1 << UPG_JETPACK, {}},
      {"itemact rifle", WPN_BLASTER, 0, WPN_RIFLE, 0, {}},
      {"itemact blaster", WPN_RIFLE, 0, WPN_BLASTER, 0, {}},
      {"itemact rifle", WPN_RIFLE, 0, -1, 0, {}},  // already in hand
      {"itemact lgun", WPN_RIFLE, 0, -1, 0, {NotHeld("lgun")}},
      {"itemact helmet", WPN_RIFLE, 0, -1, 0, {NotHeld("helmet")}},
      {"itemact medkit", WPN_RIFLE, 0, -1, 0, {NotHeld("medkit"), needHealth}},
      {"itemact nosuch", WPN_RIFLE, 0, -1, 0, {NotHeld("nosuch")}},
      {"itemdeact jetpack", WPN_RIFLE, 1 << UPG_JETPACK, -1, 0, {}},
      {"itemdeact medkit", WPN_RIFLE, 0, -1, 0, {NotHeld("medkit"), needHealth}},
      {"itemtoggle lgun", WPN_RIFLE, 0, WPN_BLASTER, 0, {}},  // any weapon's name
      {"itemtoggle blaster", WPN_BLASTER, 0, WPN_RIFLE, 0, {}},
      {"itemtoggle jetpack", WPN_RIFLE, 0, -1, 1 << UPG_JETPACK, {}},
      {"itemtoggle jetpack", WPN_RIFLE, 1 << UPG_JETPACK, -1, 0, {}},
      {"itemtoggle helmet", WPN_RIFLE, 0, -1, 0, {NotHeld("helmet")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    gentity_t *ent = Builder(TEAM_HUMANS, c.weapon);
    playerState_t *ps = &ent->client->ps;
    // Builder leaves no main weapon beside a blaster; here the rifle has to be there to switch to.
    ps->stats[STAT_WEAPON] = WPN_RIFLE;
    BG_GiveUpgrade(UPG_JETPACK, ps->stats);
    ps->stats[STAT_ACTIVEITEMS] = c.active;
    Run(ent, c.line);
    EXPECT_EQ(Replies(kSlot), c.replies);
    EXPECT_EQ(ps->stats[STAT_ACTIVEITEMS], c.activeAfter);
    // A switch shows as an order: the flag is set and PERS_NEWWEAPON names the weapon, which is
    // compared just where a switch is expected.
    EXPECT_EQ((ps->pm_flags & PMF_WEAPON_SWITCH) != 0, c.switchTo >= 0);
    if (c.switchTo >= 0) EXPECT_EQ(ps->persistant[PERS_NEWWEAPON], c.switchTo);
  }

  // No switch while the weapon fires.
  gentity_t *ent = Builder(TEAM_HUMANS, WPN_BLASTER);
  ent->client->ps.stats[STAT_WEAPON] = WPN_RIFLE;
  // Time left on the weapon and the firing state keep it busy. The player isn't rebuilt between
  // the lines below, so they share one set of pm_flags.
  ent->client->ps.weaponTime = 100;
  ent->client->ps.weaponstate = WEAPON_FIRING;
  for (const char *line : {"itemact weapon", "itemact rifle", "itemtoggle rifle"}) {
    Run(ent, line);
    EXPECT_FALSE(ent->client->ps.pm_flags & PMF_WEAPON_SWITCH) << line;
  }
}

TEST_F(BuildCommandTest, ReloadIsAskedOnlyWhenItCanHappen) {
  // A request needs room in the magazine, a clip left and a weapon not already reloading: 10 of 30
  // rounds with 2 clips asks for one, 30 of 30 doesn't.
  struct Case {
    const char *what;
    int weapon, ammo, clips;
    bool battpack;
    int weaponState;
    bool reload;
  } cases[] = {
      {"a rifle partly spent", WPN_RIFLE, 10, 2, false, WEAPON_READY, true},
      {"a full rifle", WPN_RIFLE, 30, 2, false, WEAPON_READY, false},
      {"no clips left", WPN_RIFLE, 10, 0, false, WEAPON_READY, false},
      {"already reloading", WPN_RIFLE, 10, 2, false, WEAPON_RELOADING, false},
      {"infinite ammunition", WPN_CKIT, 0, 2, false, WEAPON_READY, false},
      {"the battery pack raises an energy weapon's top", WPN_MDRIVER, 6, 2, true, WEAPON_READY, true},
      {"and not a bullet weapon's", WPN_RIFLE, 30, 2, true, WEAPON_READY, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    gentity_t *ent = Builder(TEAM_HUMANS, c.weapon);
    playerState_t *ps = &ent->client->ps;
    if (c.battpack) BG_GiveUpgrade(UPG_BATTPACK, ps->stats);
    // The energy weapon starts at its plain maximum from the shipped config, so only the higher
    // top that the pack gives leaves room for a reload.
    if (c.weapon == WPN_MDRIVER) ps->ammo = BG_WeaponAttrs(WPN_MDRIVER)->maxAmmo;  // full without the pack
    else ps->ammo = c.ammo;
    ps->clips = c.clips;
    ps->weaponstate = c.weaponState;
    Run(ent, "reload");
    EXPECT_EQ((ps->pm_flags & PMF_WEAPON_RELOAD) != 0, c.reload);
  }
}

}  // namespace
