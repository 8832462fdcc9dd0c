// The object tables and lookups, inventory, worth, poison and evolution, and the
// disabled lists.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

// Tests set up their data in a fixed order: write the config files, call Load, build a player,
// then ask the shared functions. What a test does not write keeps its loaded default, so the
// numbers in each test stem from the few files it names. The disabled lists are separate from the
// configs and are refilled from cvars by BG_LoadDisabledLists.
class ObjectTest : public GameTest {
 protected:
  // The disabled lists outlive a test: start from the fresh cvars' empty ones.
  ObjectTest() { BG_LoadDisabledLists(); }

  // Loads every config from the files the test wrote; the reports of the missing
  // ones are dropped.
  void Load() {
    // Files have to be written before this call. The printed text is cleared after loading, so a
    // test that compares engine.printed sees only what its own calls reported.
    BG_LoadAllConfigs();
    engine.printed.clear();
  }
};

// A lookup that finds nothing returns an empty record with number 0 and a null name, not a null
// pointer, which is why the rows can read through the result directly. Names and classnames match
// without regard to case, but each only in its own lookup: a classname given as a name finds
// nothing.
TEST_F(ObjectTest, LookupsByNumberNameAndClassname) {
  Load();
  // The rows probe the last valid number and the one after it: 15 and 16 for buildables, 12 and 13
  // for classes, 26 and 27 for weapons.
  struct Case {
    const char *what;
    int number;
    const char *name;
    int expected;
    const char *expectedName;  // null: the empty record
  } cases[] = {
      {"buildable 0", BG_BuildableAttrs(0)->number, BG_BuildableAttrs(0)->name, 0, nullptr},
      {"buildable 16", BG_BuildableAttrs(16)->number, BG_BuildableAttrs(16)->name, 0, nullptr},
      {"buildable 15", BG_BuildableAttrs(15)->number, BG_BuildableAttrs(15)->name, BLD_REPEATER, "repeater"},
      {"buildable by name", BG_BuildableAttrsByName("ACID_Tube")->number, BG_BuildableAttrsByName("ACID_Tube")->name,
       BLD_ACID_TUBE, "acid_tube"},
      {"buildable by classname", BG_BuildableAttrsByClassname("TEAM_HUMAN_ARMOURY")->number,
       BG_BuildableAttrsByClassname("TEAM_HUMAN_ARMOURY")->name, BLD_ARM, "arm"},
      {"classname as a name", BG_BuildableAttrsByName("team_human_armoury")->number,
       BG_BuildableAttrsByName("team_human_armoury")->name, 0, nullptr},
      {"class 12", BG_ClassAttrs(12)->number, BG_ClassAttrs(12)->name, CLS_HUMAN_BSUIT, "human_bsuit"},
      {"class 13", BG_ClassAttrs(13)->number, BG_ClassAttrs(13)->name, 0, nullptr},
      {"class -1", BG_ClassAttrs(-1)->number, BG_ClassAttrs(-1)->name, 0, nullptr},
      {"spectator by name", BG_ClassAttrsByName("Spectator")->number, BG_ClassAttrsByName("Spectator")->name,
       CLS_SPECTATOR, "spectator"},
      {"class by name", BG_ClassAttrsByName("LEVEL2UPG")->number, BG_ClassAttrsByName("LEVEL2UPG")->name,
       CLS_LEVEL2UPG, "level2upg"},
      {"weapon 26", BG_WeaponAttrs(26)->number, BG_WeaponAttrs(26)->name, WPN_CKIT, "ckit"},
      {"weapon 27", BG_WeaponAttrs(27)->number, BG_WeaponAttrs(27)->name, 0, nullptr},
      {"weapon by name", BG_WeaponAttrsByName("LCannon")->number, BG_WeaponAttrsByName("LCannon")->name, WPN_LCANNON,
       "lcannon"},
      {"upgrade 8", BG_UpgradeAttrs(8)->number, BG_UpgradeAttrs(8)->name, UPG_AMMO, "ammo"},
      {"upgrade 0", BG_UpgradeAttrs(0)->number, BG_UpgradeAttrs(0)->name, 0, nullptr},
      {"upgrade by name", BG_UpgradeAttrsByName("BSuit")->number, BG_UpgradeAttrsByName("BSuit")->name, UPG_BSUIT,
       "bsuit"},
      {"unknown upgrade", BG_UpgradeAttrsByName("cape")->number, BG_UpgradeAttrsByName("cape")->name, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.number, c.expected);
    // The name tells a real record from the empty one. It is compared as text only when one is
    // expected, and as a pointer for the empty record.
    if (c.expectedName)
      EXPECT_STREQ(c.name, c.expectedName);
    else
      EXPECT_EQ(c.name, nullptr);
  }

  // The class table's start weapons and evolution targets, in slot order.
  EXPECT_EQ(BG_ClassAttrs(CLS_BUILDER)->startWeapon, WPN_ABUILD);
  EXPECT_EQ(BG_ClassAttrs(CLS_LEVEL4)->startWeapon, WPN_LEVEL4);
  EXPECT_EQ(BG_ClassAttrs(CLS_HUMAN_BASE)->startWeapon, WPN_NONE);
  // evolvesTo ends with a 0 after its last target, so three entries are read to cover two targets
  // and the end mark.
  const int *builder = BG_ClassAttrs(CLS_BUILDER)->evolvesTo;
  EXPECT_EQ(std::vector<int>(builder, builder + 3), (std::vector<int>{CLS_BUILDERUPG, CLS_LEVEL0, 0}));
  const int *level1 = BG_ClassAttrs(CLS_LEVEL1)->evolvesTo;
  EXPECT_EQ(std::vector<int>(level1, level1 + 3), (std::vector<int>{CLS_LEVEL2, CLS_LEVEL1UPG, 0}));

  // Bounds outside the class table read the empty record.
  vec3_t mins = {1, 1, 1}, maxs = {1, 1, 1}, dead = {1, 1, 1};
  // The vectors start at 1, so the zeros must have been written by the call. The null arguments
  // stand for bounds the caller does not want.
  BG_ClassBounds(CLS_NUM_CLASSES, mins, maxs, nullptr, dead, nullptr);
  EXPECT_EQ(mins[0] + maxs[1] + dead[2], 0.0f);
  EXPECT_EQ(BG_ClassModel(CLS_NUM_CLASSES)->modelScale, 0.0f);
  // Asking for every ability bit at once still gives 0 for a class number outside the table.
  EXPECT_EQ(BG_ClassAbilityTest(-3, -1), 0);

  EXPECT_STREQ(BG_TeamLabel(TEAM_NONE), "spectator");
  EXPECT_STREQ(BG_TeamLabel(TEAM_ALIENS), "alien");
  EXPECT_STREQ(BG_TeamLabel(TEAM_HUMANS), "human");
  EXPECT_STREQ(BG_TeamLabel(3), "<team>");
}

// The files count stages from 1 while the functions take an index from 0. "stage 2" therefore
// allows indices 1 and 2 but not 0. An index of 40 must be refused before it is used as a shift
// count.
TEST_F(ObjectTest, StageAllowance) {
  engine.WriteFile("configs/buildables/tesla.attr.cfg", "stage 2");
  engine.WriteFile("configs/classes/level4.attr.cfg", "stage 3");
  Load();
  EXPECT_FALSE(BG_BuildableStageAllowed(BLD_TESLA, 0));
  EXPECT_TRUE(BG_BuildableStageAllowed(BLD_TESLA, 1));
  EXPECT_TRUE(BG_BuildableStageAllowed(BLD_TESLA, 2));
  EXPECT_FALSE(BG_BuildableStageAllowed(BLD_TESLA, 40));
  EXPECT_FALSE(BG_BuildableStageAllowed(BLD_NUM_BUILDABLES, 1));
  // The class version returns the bit it tested and not 1: index 2 gives 1 << 2 = 4. Callers may
  // test it for nonzero but must not compare it with 1.
  EXPECT_EQ(BG_ClassStageAllowed(CLS_LEVEL4, 2), 0x4);
  EXPECT_EQ(BG_ClassStageAllowed(CLS_LEVEL4, 1), 0);
  EXPECT_EQ(BG_ClassStageAllowed(CLS_LEVEL4, -1), 0);
}

// Everything not passed in stays zero, including ps.weapon, because only the stat array gets the
// weapon. Tests of functions that read ps.weapon set it themselves. Upgrades go through
// BG_GiveUpgrade, so a number that is no upgrade would leave no bit.
playerState_t Player(int team, int pclass, int weapon, std::initializer_list<int> upgrades) {
  playerState_t ps = {};
  ps.stats[STAT_TEAM] = team;
  ps.stats[STAT_CLASS] = pclass;
  ps.stats[STAT_WEAPON] = weapon;
  for (int u : upgrades) BG_GiveUpgrade(u, ps.stats);
  return ps;
}

// A human is worth class, held weapon, upgrades and the blaster that comes with the team, even
// with no weapon in hand: 100 + 3. Holding the blaster as the weapon must not add its 3 again. An
// alien counts for its class alone, so neither the 9 for its weapon nor the helmet appears in the
// 300.
TEST_F(ObjectTest, WorthCountsTheBlasterOnce) {
  engine.WriteFile("configs/classes/human_base.attr.cfg", "value 100");
  engine.WriteFile("configs/classes/level2.attr.cfg", "value 300");
  engine.WriteFile("configs/weapon/rifle.attr.cfg", "price 20");
  engine.WriteFile("configs/weapon/blaster.attr.cfg", "price 3");
  engine.WriteFile("configs/weapon/level2.attr.cfg", "price 9");
  engine.WriteFile("configs/upgrades/helmet.attr.cfg", "price 50");
  engine.WriteFile("configs/upgrades/larmour.attr.cfg", "price 700");
  Load();
  struct Case {
    playerState_t ps;
    int worth;
  } cases[] = {
      {Player(TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE, {UPG_HELMET}), 100 + 20 + 50 + 3},
      {Player(TEAM_HUMANS, CLS_HUMAN_BASE, WPN_BLASTER, {UPG_HELMET, UPG_LARMOUR}), 100 + 3 + 50 + 700},
      {Player(TEAM_HUMANS, CLS_HUMAN_BASE, WPN_NONE, {}), 100 + 3},
      {Player(TEAM_ALIENS, CLS_LEVEL2, WPN_LEVEL2, {UPG_HELMET}), 300},
  };
  for (const Case &c : cases) EXPECT_EQ(BG_PlayerWorth(&c.ps), c.worth);
}

TEST_F(ObjectTest, PoisonCloudDurationWithEveryArmourMix) {
  // The three low bits of mix pick the armour pieces, so the eight rounds cover each combination.
  // With all three the result is 7000 - 1000 - 1000 = 5000.
  for (int mix = 0; mix < 8; mix++) {
    playerState_t ps = Player(TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE, {});
    if (mix & 1) BG_GiveUpgrade(UPG_BSUIT, ps.stats);
    if (mix & 2) BG_GiveUpgrade(UPG_HELMET, ps.stats);
    if (mix & 4) BG_GiveUpgrade(UPG_LARMOUR, ps.stats);
    int expected = (mix & 1 ? 7000 : 10000) - (mix & 2 ? 1000 : 0) - (mix & 4 ? 1000 : 0);
    EXPECT_EQ(BG_PoisonCloudDuration(&ps), expected) << "mix " << mix;
  }
}

TEST_F(ObjectTest, UpgradeBitsOnlyForUpgradeNumbers) {
  // A usercmd's selection byte minus 32 reaches these with any number up to 223.
  playerState_t ps = {};
  // 9 is the first number past the upgrades, and from 32 on the number exceeds the bits of an int.
  // Such a shift is undefined in C++, and on x86 a shift by 40 usually acts like one by 8, which
  // is the ammo bit. The range check has to come before the shift.
  for (int u : {-1, 0, 9, 31, 32, 40, 223}) {
    BG_GiveUpgrade(u, ps.stats);
    BG_SetUpgradeActive(u, ps.stats);
    EXPECT_FALSE(BG_HasUpgrade(u, ps.stats)) << u;
    EXPECT_FALSE(BG_IsUpgradeActive(u, ps.stats)) << u;
  }
  EXPECT_EQ(ps.stats[STAT_ITEMS] | ps.stats[STAT_ACTIVEITEMS], 0);
  BG_GiveUpgrade(UPG_AMMO, ps.stats);
  // Held and active are separate bit sets: the jetpack can be marked active here without having
  // been given.
  BG_SetUpgradeActive(UPG_JETPACK, ps.stats);
  EXPECT_EQ(ps.stats[STAT_ITEMS], 1 << UPG_AMMO);
  EXPECT_EQ(ps.stats[STAT_ACTIVEITEMS], 1 << UPG_JETPACK);
  BG_TakeUpgrade(UPG_AMMO, ps.stats);
  BG_ClearUpgradeActive(UPG_JETPACK, ps.stats);
  BG_TakeUpgrade(44, ps.stats);
  EXPECT_EQ(ps.stats[STAT_ITEMS] | ps.stats[STAT_ACTIVEITEMS], 0);
}

TEST_F(ObjectTest, WeaponsInHand) {
  // The number after usedSlots says how many slot names follow. The cannon claims two, which
  // matters for the main weapon check further down.
  engine.WriteFile("configs/weapon/lcannon.attr.cfg", "maxAmmo 3 maxClips 2 usedSlots 2 weapon arms");
  engine.WriteFile("configs/weapon/rifle.attr.cfg", "usedSlots 1 weapon");
  engine.WriteFile("configs/weapon/level0.attr.cfg", "usedSlots 1 weapon");
  engine.WriteFile("configs/weapon/blaster.attr.cfg", "usedSlots 1 sidearm");
  Load();

  playerState_t ps = Player(TEAM_HUMANS, CLS_HUMAN_BASE, WPN_LCANNON, {});
  // Full means equal to the limit, not at least the limit. Without a battery pack 4 rounds are not
  // full for a limit of 3. With it the limit is 3 * 1.5 = 4.5, cut to 4, so 3 and 5 both fail.
  struct Full {
    bool battpack;
    int ammo, clips;
    bool full;
  } fulls[] = {
      {false, 3, 2, true}, {false, 4, 2, false}, {false, 3, 1, false},
      {true, 4, 2, true},  {true, 3, 2, false},  {true, 5, 2, false},  // 3 × 1.5 truncated
  };
  for (const Full &f : fulls) {
    if (f.battpack)
      BG_GiveUpgrade(UPG_BATTPACK, ps.stats);
    else
      BG_TakeUpgrade(UPG_BATTPACK, ps.stats);
    EXPECT_EQ(BG_WeaponIsFull(WPN_LCANNON, ps.stats, f.ammo, f.clips), f.full)
        << f.battpack << " " << f.ammo << " " << f.clips;
  }

  // The held weapon counts as the main one only if its slots are exactly the weapon slot.
  // Otherwise the answer is the blaster for a player who has it, and WPN_NONE for others. The
  // alien builder's weapon has no file here and so claims no slot.
  struct Main {
    int team, weapon, main;
  } mains[] = {
      {TEAM_HUMANS, WPN_RIFLE, WPN_RIFLE},
      {TEAM_HUMANS, WPN_LCANNON, WPN_BLASTER},  // its slots are more than "weapon"
      {TEAM_HUMANS, WPN_NONE, WPN_BLASTER},
      {TEAM_ALIENS, WPN_LEVEL0, WPN_LEVEL0},
      {TEAM_ALIENS, WPN_ABUILD, WPN_NONE},
      {TEAM_NONE, WPN_BLASTER, WPN_BLASTER},
  };
  for (const Main &m : mains) {
    playerState_t p = Player(m.team, 0, m.weapon, {});
    EXPECT_EQ(BG_MainWeapon(p.stats), m.main) << m.team << " " << m.weapon;
    // Humans have the blaster whatever their weapon stat says; for the others only the stat
    // decides.
    EXPECT_EQ(BG_HasWeapon(WPN_BLASTER, p.stats), m.team == TEAM_HUMANS || m.weapon == WPN_BLASTER);
  }

  // Two things block a switch: a cannon charge above 100, and time left on a weapon that is
  // firing. The charge does not hold back a rifle, a firing state with no time left is over, and a
  // reload may be broken off with 300 ms to go.
  struct Switch {
    int weapon, charge, weaponTime, state;
    bool allowed;
  } switches[] = {
      {WPN_LCANNON, 101, 0, WEAPON_READY, false}, {WPN_LCANNON, 100, 0, WEAPON_READY, true},
      {WPN_RIFLE, 500, 0, WEAPON_READY, true},    {WPN_RIFLE, 0, 1, WEAPON_FIRING, false},
      {WPN_RIFLE, 0, 0, WEAPON_FIRING, true},     {WPN_RIFLE, 0, 300, WEAPON_RELOADING, true},
  };
  for (const Switch &s : switches) {
    playerState_t p = {};
    p.weapon = s.weapon;
    p.stats[STAT_MISC] = s.charge;
    p.weaponTime = s.weaponTime;
    p.weaponstate = s.state;
    EXPECT_EQ(BG_WeaponSwitchAllowed(&p), s.allowed) << s.weapon << " " << s.charge << " " << s.weaponTime;
  }

  // During a switch the new weapon already counts as the active one. Either sign is enough, the
  // switch flag or the dropping state, so each is tried without the other.
  playerState_t p = {};
  p.weapon = WPN_RIFLE;
  p.persistant[PERS_NEWWEAPON] = WPN_LCANNON;
  EXPECT_EQ(BG_ActiveWeapon(&p), WPN_RIFLE);
  p.pm_flags |= PMF_WEAPON_SWITCH;
  EXPECT_EQ(BG_ActiveWeapon(&p), WPN_LCANNON);
  p.pm_flags = 0;
  p.weaponstate = WEAPON_DROPPING;
  EXPECT_EQ(BG_ActiveWeapon(&p), WPN_LCANNON);
}

TEST_F(ObjectTest, OverlappingSlotsWarnAndAreTakenAnyway) {
  engine.WriteFile("configs/weapon/rifle.attr.cfg", "usedSlots 1 weapon");
  engine.WriteFile("configs/weapon/blaster.attr.cfg", "usedSlots 1 sidearm");
  engine.WriteFile("configs/upgrades/larmour.attr.cfg", "usedSlots 1 torso");
  engine.WriteFile("configs/upgrades/bsuit.attr.cfg", "usedSlots 4 head torso arms legs");
  engine.WriteFile("configs/upgrades/jetpack.attr.cfg", "usedSlots 1 backpack");
  Load();
  // These four items share no slot, so the result is a plain union and nothing is printed. It is
  // the baseline for the overlap that follows.
  playerState_t ps = Player(TEAM_HUMANS, CLS_HUMAN_BASE, WPN_RIFLE, {UPG_JETPACK, UPG_LARMOUR});
  EXPECT_EQ(BG_OccupiedSlots(ps.stats), SLOT_WEAPON | SLOT_SIDEARM | SLOT_TORSO | SLOT_BACKPACK);
  EXPECT_EQ(engine.printed, "");
  // The battlesuit claims the torso that the light armour already holds. The overlap is only
  // reported: its slots are still added, which fills all seven bits, 0x7f.
  BG_GiveUpgrade(UPG_BSUIT, ps.stats);
  EXPECT_EQ(BG_OccupiedSlots(ps.stats), 0x7f);
  EXPECT_EQ(engine.printed, "^3Warning: ^7held item 6 conflicts with inventory slot 15\n");
}

// ---- Evolution ----

// A negative cost (an operator's refund) makes a detour the cheaper path.
const int kCosts[CLS_NUM_CLASSES] = {0, 0, 1, 1, 2, -1, 4, 5, 6, 7, 8, 0, 0};
// Values count from 1 and are compared with a stage index, so level1upg with its 2 is allowed from
// index 1.
const int kFromStage[CLS_NUM_CLASSES] = {1, 1, 2, 1, 1, 2, 1, 3, 1, 3, 2, 1, 1};  // the files' "stage"

// The cheapest affordable path, by trying every path of the class graph: a path is
// given up once what it has spent exceeds the credits, and a total below 0 is no
// price.
int BruteForceCost(int from, int to, int credits, int stage, const std::set<int> &disabled) {
  // These pairs have no price even before a path is searched. A target outside the table needs no
  // check of its own: no class evolves to it, so the search ends without a result.
  if (from == CLS_SPECTATOR || to == CLS_SPECTATOR || from == to) return -1;
  if (from < 0 || from >= CLS_NUM_CLASSES) return -1;
  int best = INT_MAX;
  std::vector<std::pair<int, int>> stack = {{from, 0}};
  // No visited set is kept, since the same class may be reached at different totals. A cycle in
  // evolvesTo that costs nothing or less would therefore keep this loop running forever.
  while (!stack.empty()) {
    auto [c, spent] = stack.back();
    stack.pop_back();
    for (int child : BG_ClassAttrs(c)->evolvesTo) {
      // A 0 entry is an unused slot. A disabled class is skipped as a step on the way too, not
      // only as the target.
      if (!child || stage < kFromStage[child] - 1 || disabled.count(child)) continue;
      // One cost point is 400 credits, so the refund of -1 for level1upg lowers the total by 400.
      int total = spent + kCosts[child] * 400;
      // The limit holds at each step. A path that exceeds the credits midway is dropped even if a
      // later refund would bring it back under.
      if (total > credits) continue;
      if (child == to) {
        if (total >= 0) best = std::min(best, total);
      } else {
        stack.push_back({child, total});
      }
    }
  }
  // With no path found best is still INT_MAX, which exceeds the credits and so yields -1.
  return best <= credits ? best : -1;
}

TEST_F(ObjectTest, EvolutionCostsAgreeWithEveryPath) {
  // The names are read here before anything is loaded. They come from the class table itself,
  // while cost and stage come from the files written in this loop.
  for (int c = CLS_SPECTATOR; c < CLS_NUM_CLASSES; c++)
    engine.WriteFile(std::string("configs/classes/") + BG_ClassAttrs(c)->name + ".attr.cfg",
                     "cost " + std::to_string(kCosts[c]) + " stage " + std::to_string(kFromStage[c]));
  Load();

  // Builder to level1 goes through level0; builderupg leads nowhere.
  EXPECT_EQ(BG_ClassCanEvolveFromTo(CLS_BUILDER, CLS_LEVEL1, 10000, 0, 0), (1 + 2) * 400);
  // The path costs 1200, so one credit less must already fail.
  EXPECT_EQ(BG_ClassCanEvolveFromTo(CLS_BUILDER, CLS_LEVEL1, 1199, 0, 0), -1);
  // Level1 to level2 is cheaper through level1upg, the second slot, once it is allowed.
  EXPECT_EQ(BG_ClassCanEvolveFromTo(CLS_LEVEL1, CLS_LEVEL2, 10000, 0, 0), 4 * 400);
  EXPECT_EQ(BG_ClassCanEvolveFromTo(CLS_LEVEL1, CLS_LEVEL2, 10000, 1, 0), (4 - 1) * 400);

  // The texts and the sets below belong together by index: the text goes to the tested code
  // through the cvar, the set to the brute-force search.
  const char *disabledTexts[] = {"", "level2", "level1upg, level3"};
  std::vector<std::set<int>> disabledSets = {{}, {CLS_LEVEL2}, {CLS_LEVEL1UPG, CLS_LEVEL3}};
  int compared = 0;
  for (size_t d = 0; d < disabledSets.size(); d++) {
    // Setting the cvar is not enough; the lists are refilled only when they are loaded again.
    SetCvar("g_disabledClasses", disabledTexts[d]);
    BG_LoadDisabledLists();
    for (int stage = 0; stage < NUM_STAGES; stage++)
      for (int credits : {0, 399, 400, 1200, 4000, 9999, 100000})
        for (int from = -1; from <= CLS_NUM_CLASSES; from++)
          for (int to = -1; to <= CLS_NUM_CLASSES; to++) {
            if (from == -1 || from == CLS_NUM_CLASSES) continue;  // the warning case, below
            // ASSERT stops at the first difference, since one wrong rule would otherwise flood the
            // output from these nested loops.
            ASSERT_EQ(BG_ClassCanEvolveFromTo(from, to, credits, stage, 0),
                      BruteForceCost(from, to, credits, stage, disabledSets[d]))
                << from << " to " << to << ", " << credits << " credits, stage " << stage << ", disabled "
                << disabledTexts[d];
            compared++;
          }
  }
  // Guards against loops that never reach the comparison, which would let the test pass without
  // checking anything.
  EXPECT_GT(compared, 0);
  EXPECT_EQ(engine.printed, "");
  // A starting class past the table is refused with a warning, where an invalid target only gives
  // -1 in silence.
  EXPECT_EQ(BG_ClassCanEvolveFromTo(CLS_NUM_CLASSES, CLS_LEVEL1, 10000, 2, 0), -1);
  EXPECT_EQ(engine.printed, "^3Warning: ^7fallthrough in BG_ClassCanEvolveFromTo\n");
}

TEST_F(ObjectTest, AlienCanEvolve) {
  for (int c = CLS_SPECTATOR; c < CLS_NUM_CLASSES; c++)
    engine.WriteFile(std::string("configs/classes/") + BG_ClassAttrs(c)->name + ".attr.cfg",
                     "cost " + std::to_string(kCosts[c]) + " stage " + std::to_string(kFromStage[c]));
  Load();
  // Were level1upg allowed, its refund would make it affordable to level1 at any of these credits,
  // and the 1599 row could not be false.
  SetCvar("g_disabledClasses", "level1upg");
  BG_LoadDisabledLists();
  // Each pair of rows sits on the edge of one condition: one credit short and just enough, or one
  // stage too early and the right one. Classes with nothing to evolve into give false for any
  // amount, and without a warning.
  struct Case {
    int pclass, credits, stage;
    bool can;
  } cases[] = {
      {CLS_BUILDER, 399, 0, false},   {CLS_BUILDER, 400, 0, true},    // level0 costs 1 point
      {CLS_LEVEL1, 1599, 2, false},   {CLS_LEVEL1, 1600, 2, true},    // level2 at 4; level1upg disabled
      {CLS_LEVEL3, 2799, 2, false},   {CLS_LEVEL3, 2800, 2, true},    // level3upg at 7, level4 at 8
      {CLS_LEVEL2, 2000, 1, false},   {CLS_LEVEL2, 2000, 2, true},    // level2upg from stage 2 (index 2)
      {CLS_LEVEL4, 100000, 2, false}, {CLS_SPECTATOR, 100000, 2, false}, {CLS_HUMAN_BSUIT, 100000, 2, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BG_AlienCanEvolve(c.pclass, c.credits, c.stage), c.can) << c.pclass << " " << c.credits << " " << c.stage;
  EXPECT_EQ(engine.printed, "");
  // Only a number outside the table warns, unlike the classes above that merely have no targets.
  EXPECT_FALSE(BG_AlienCanEvolve(-1, 100000, 2));
  EXPECT_EQ(engine.printed, "^3Warning: ^7fallthrough in BG_AlienCanEvolve\n");
}

// ---- Disabled lists ----

std::vector<int> Numbers(const int *list) {
  std::vector<int> out;
  for (; *list; list++) out.push_back(*list);
  return out;
}

// Names are split at commas and matched without regard to case. Spaces before a name are skipped
// but spaces after it stay part of it, so "lcannon " is unknown and its report shows the space. A
// trailing comma adds no empty name and no report.
TEST_F(ObjectTest, DisabledListTexts) {
  struct Case {
    const char *text;
    std::vector<int> weapons, upgrades;
    const char *report;
  } equipment[] = {
      {"lcannon, larmour", {WPN_LCANNON}, {UPG_LARMOUR}, ""},
      {"lcannon ,larmour", {}, {UPG_LARMOUR}, "^3Warning: ^7unknown equipment lcannon \n"},
      {"", {}, {}, ""},
      {"  RIFLE,ammo,shotgun", {WPN_RIFLE, WPN_SHOTGUN}, {UPG_AMMO}, ""},
      {"cape,", {}, {}, "^3Warning: ^7unknown equipment cape\n"},
  };
  for (const Case &c : equipment) {
    SCOPED_TRACE(c.text);
    int weapons[WPN_NUM_WEAPONS], upgrades[UPG_NUM_UPGRADES];
    engine.printed.clear();
    // One text fills two lists, each with its own size: a name goes to the weapons or the upgrades
    // depending on which table knows it.
    BG_ParseEquipmentList(c.text, weapons, WPN_NUM_WEAPONS, upgrades, UPG_NUM_UPGRADES);
    EXPECT_EQ(Numbers(weapons), c.weapons);
    EXPECT_EQ(Numbers(upgrades), c.upgrades);
    EXPECT_EQ(engine.printed, c.report);
  }

  struct ListCase {
    const char *text;
    int room;
    std::vector<int> numbers;
    const char *report;
  } classes[] = {
      {"spectator", CLS_NUM_CLASSES, {}, "^3Warning: ^7unknown class spectator\n"},
      {"level0,level1", CLS_NUM_CLASSES, {CLS_LEVEL0, CLS_LEVEL1}, ""},
      // Room for two and the 0: reading stops before the third name.
      {"level0,level1,level2,wizard", 3, {CLS_LEVEL0, CLS_LEVEL1}, ""},
      {"level0,level1", 1, {}, ""},
  };
  for (const ListCase &c : classes) {
    SCOPED_TRACE(c.text);
    // The first three entries are nonzero, so the test sees the right end only if the parser
    // writes the 0 itself.
    int list[CLS_NUM_CLASSES] = {-1, -1, -1};
    engine.printed.clear();
    // The room passed on is the row's, not the real size of the array. With room 1 only the 0
    // fits, and in the row with room 3 "wizard" is never read and so never reported.
    BG_ParseClassList(c.text, list, c.room);
    EXPECT_EQ(Numbers(list), c.numbers);
    EXPECT_EQ(engine.printed, c.report);
  }

  int buildables[BLD_NUM_BUILDABLES];
  engine.printed.clear();
  // An unknown name is reported and skipped, and the names before it are kept.
  BG_ParseBuildableList("Eggpod,overmind,castle", buildables, BLD_NUM_BUILDABLES);
  EXPECT_EQ(Numbers(buildables), (std::vector<int>{BLD_EGGPOD, BLD_OVERMIND}));
  EXPECT_EQ(engine.printed, "^3Warning: ^7unknown buildable castle\n");

  // A text longer than the parse buffer is cut, never overrun.
  std::string longText(3000, 'a');
  BG_ParseBuildableList(longText.c_str(), buildables, BLD_NUM_BUILDABLES);
  EXPECT_EQ(Numbers(buildables), std::vector<int>{});
}

// One equipment cvar covers both weapons and upgrades, while classes and buildables have their
// own. For each kind an item not on the list is checked too, so a test that answered false for
// everything would fail.
TEST_F(ObjectTest, EnabledTestsFollowTheCvars) {
  SetCvar("g_disabledEquipment", "lcannon, larmour");
  SetCvar("g_disabledClasses", "level4");
  SetCvar("g_disabledBuildables", "tesla,hive");
  BG_LoadDisabledLists();
  EXPECT_FALSE(BG_WeaponEnabled(WPN_LCANNON));
  EXPECT_TRUE(BG_WeaponEnabled(WPN_RIFLE));
  EXPECT_FALSE(BG_UpgradeEnabled(UPG_LARMOUR));
  EXPECT_TRUE(BG_UpgradeEnabled(UPG_HELMET));
  EXPECT_FALSE(BG_ClassEnabled(CLS_LEVEL4));
  EXPECT_TRUE(BG_ClassEnabled(CLS_LEVEL3));
  EXPECT_FALSE(BG_BuildableEnabled(BLD_TESLA));
  EXPECT_FALSE(BG_BuildableEnabled(BLD_HIVE));
  EXPECT_TRUE(BG_BuildableEnabled(BLD_REACTOR));

  // The next level start refills them.
  SetCvar("g_disabledEquipment", "");
  SetCvar("g_disabledClasses", "");
  SetCvar("g_disabledBuildables", "");
  BG_LoadDisabledLists();
  EXPECT_TRUE(BG_WeaponEnabled(WPN_LCANNON));
  EXPECT_TRUE(BG_ClassEnabled(CLS_LEVEL4));
  EXPECT_TRUE(BG_BuildableEnabled(BLD_TESLA));
}

}  // namespace
