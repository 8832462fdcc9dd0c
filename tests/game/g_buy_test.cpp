/*
 * Runs the buy and sell commands of a human at places the test makes up and checks the replies,
 * credits, equipment, ammunition and orders they leave. The fixture answers from near_ whether a
 * structure is close and records refills before passing them on to the real function. A test fills
 * near_, calls Human for a fresh player, then Run; Human also clears the replies and the player's
 * configstring, so Replies and Republished speak of the commands run after it. Equipment comes
 * from the shipped configs, so the prices expected in the tests follow them.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/command_setup.h"

namespace {

const int kSlot = 1;

// Humans with the shipped equipment; which structures are within a player's reach
// is the test's answer in place of the world's.
class BuyTest : public CommandTest {
 protected:
  BuyTest() {
    LoadShippedConfigs();
    SetCvar("g_humanStage", "2");
    // These are static and outlive a test, so leftovers of the one before are cleared.
    near_.clear();
    refills_.clear();
    // Saved before the slot is replaced below; taken afterwards, it would be the recorder, which
    // would then call itself without end.
    realRefill_ = g_services.G_RefillAmmo;
    g_services.G_BuildableTypeNearby = [](const vec3_t, float halfSize, int buildable) {
      // Structures count as near only when asked about with the armoury's reach, so a command that
      // measures with another distance finds none.
      return halfSize == ARMOURY_REACH && near_.count(buildable) > 0;
    };
    g_services.G_RefillAmmo = [](gentity_t *ent, bool energyOnly) {
      refills_.push_back(energyOnly);
      realRefill_(ent, energyOnly);
    };
  }

  // A human of the base class with the weapon in hand, the upgrades and the credits,
  // standing clear above the floor.
  gentity_t *Human(int weapon, std::vector<int> upgrades, int credits) {
    gentity_t *ent = Player(kSlot, TEAM_HUMANS);
    engine.userinfo[kSlot] = "\\name\\Bob";
    playerState_t *ps = &ent->client->ps;
    // The class is kept in the player's state and in pers.classSelection, the credits in
    // pers.credit and PERS_CREDIT. Both copies start equal, so a test can tell when a command
    // changes one alone.
    ps->stats[STAT_CLASS] = ent->client->pers.classSelection = CLS_HUMAN_BASE;
    ps->stats[STAT_WEAPON] = weapon == WPN_BLASTER ? WPN_NONE : weapon;
    ps->weapon = weapon;
    for (int upgrade : upgrades) BG_GiveUpgrade(upgrade, ps->stats);
    ent->client->pers.credit = ps->persistant[PERS_CREDIT] = credits;
    Place(ent, 0, 0, 40);
    engine.serverCommands.clear();
    // Emptied here so that text found later means that the player's info was published again.
    engine.configstrings[CONFIGSTRING_PLAYERS + kSlot].clear();
    return ent;
  }
  bool Republished() const { return !engine.configstrings[CONFIGSTRING_PLAYERS + kSlot].empty(); }

  static std::set<int> near_;
  static std::vector<bool> refills_;  // energyOnly of each refill
  static void (*realRefill_)(gentity_t *, bool);
};

std::set<int> BuyTest::near_;
std::vector<bool> BuyTest::refills_;
void (*BuyTest::realRefill_)(gentity_t *, bool);

const Words Menu(int menu) { return {"servermenu", std::to_string(menu)}; }
const Words kAlienItems = {"print_tr", "You can't buy alien items\n"};
// The answer for an item that exists but isn't on offer: not purchasable, of a later stage or
// disabled.
Words CannotBuy(const char *name) { return {"print_tr", "You can't buy this item ($1$)\n", name}; }

TEST_F(BuyTest, RefusedPurchasesSayWhyAndChangeNothing) {
  const std::set<int> armoury = {BLD_ARM}, repeater = {BLD_REPEATER}, none = {};
  // The rows on funds sit one credit below the price: 249 for the lgun at 250, 89 for the helmet
  // at 90. The other rows hold 2000, so that money can't be the reason.
  struct Case {
    const char *line;
    std::set<int> near;
    int weapon;
    std::vector<int> upgrades;
    int credits, stage;
    const char *disabled;
    Words reply;
  } cases[] = {
      {"buy nosuch", armoury, WPN_RIFLE, {}, 2000, 2, "", Menu(MN_H_UNKNOWNITEM)},
      {"buy lgun", armoury, WPN_RIFLE, {}, 2000, 2, "", Menu(MN_H_NOSLOTS)},  // the rifle takes the slot
      {"buy bsuit", armoury, WPN_RIFLE, {UPG_HELMET}, 2000, 2, "", Menu(MN_H_NOSLOTS)},
      {"buy lgun", armoury, WPN_BLASTER, {}, 249, 2, "", Menu(MN_H_NOFUNDS)},
      {"buy helmet", armoury, WPN_RIFLE, {}, 89, 2, "", Menu(MN_H_NOFUNDS)},
      {"buy rifle", armoury, WPN_RIFLE, {}, 2000, 2, "", Menu(MN_H_ITEMHELD)},
      {"buy helmet", armoury, WPN_RIFLE, {UPG_HELMET}, 2000, 2, "", Menu(MN_H_ITEMHELD)},
      // Away from an armoury the menu depends on the weapon in hand.
      {"buy helmet", none, WPN_RIFLE, {}, 2000, 2, "", Menu(MN_H_NOARMOURYHERE)},
      {"buy ammo", repeater, WPN_RIFLE, {}, 2000, 2, "", Menu(MN_H_NOARMOURYHERE)},  // no energy weapon
      {"buy ammo", none, WPN_LGUN, {}, 2000, 2, "", Menu(MN_H_NOENERGYAMMOHERE)},
      {"buy helmet", repeater, WPN_LGUN, {}, 2000, 2, "", Menu(MN_H_NOENERGYAMMOHERE)},  // only ammunition
      {"buy level0", armoury, WPN_BLASTER, {}, 2000, 2, "", kAlienItems},
      {"buy medkit", armoury, WPN_RIFLE, {}, 2000, 2, "", CannotBuy("medkit")},  // not purchasable
      {"buy lcannon", armoury, WPN_BLASTER, {}, 2000, 1, "", CannotBuy("lcannon")},  // a later stage
      {"buy bsuit", armoury, WPN_RIFLE, {}, 2000, 1, "", CannotBuy("bsuit")},
      {"buy shotgun", armoury, WPN_BLASTER, {}, 2000, 2, "shotgun", CannotBuy("shotgun")},
      {"buy jetpack", armoury, WPN_RIFLE, {}, 2000, 2, "rifle, jetpack", CannotBuy("jetpack")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    SetCvar("g_humanStage", std::to_string(c.stage).c_str());
    SetCvar("g_disabledEquipment", c.disabled);
    BG_LoadDisabledLists();
    near_ = c.near;
    gentity_t *ent = Human(c.weapon, c.upgrades, c.credits);
    playerState_t before = ent->client->ps;
    Run(ent, c.line);
    EXPECT_EQ(Replies(kSlot), std::vector<Words>{c.reply});
    EXPECT_EQ(ent->client->pers.credit, c.credits);
    EXPECT_EQ(ent->client->ps.stats[STAT_WEAPON], before.stats[STAT_WEAPON]);
    EXPECT_EQ(ent->client->ps.stats[STAT_ITEMS], before.stats[STAT_ITEMS]);
    EXPECT_EQ(ent->client->ps.pm_flags, before.pm_flags);  // no switch ordered
    EXPECT_FALSE(Republished());
  }
}

TEST_F(BuyTest, SellingFirstMakesRoomAndTheBoughtWeaponIsFullAndInHand) {
  near_ = {BLD_ARM};
  gentity_t *ent = Human(WPN_RIFLE, {UPG_BATTPACK}, 300);
  playerState_t *ps = &ent->client->ps;
  // A value left over from earlier use, which taking up the new weapon has to reset to 0.
  ps->stats[STAT_MISC] = 700;
  // The words are worked through in order: the rifle goes for nothing, which frees the slot, and
  // the lgun costs 250 of the 300.
  Run(ent, "buy -rifle lgun");
  EXPECT_TRUE(Replies(kSlot).empty());
  EXPECT_EQ(ps->stats[STAT_WEAPON], WPN_LGUN);
  EXPECT_EQ(ps->ammo, 270);  // 180 and half again for the battery pack
  EXPECT_EQ(ps->clips, 0);
  EXPECT_EQ(ps->stats[STAT_MISC], 0);
  EXPECT_EQ(ps->persistant[PERS_NEWWEAPON], WPN_LGUN);
  EXPECT_TRUE(ps->pm_flags & PMF_WEAPON_SWITCH);
  EXPECT_EQ(ent->client->pers.credit, 50);
  EXPECT_EQ(ps->persistant[PERS_CREDIT], 50);
  EXPECT_TRUE(Republished());

  // The other way round the slot is still taken when the purchase is tried.
  ent = Human(WPN_RIFLE, {}, 300);
  Run(ent, "buy lgun -rifle");
  EXPECT_EQ(Replies(kSlot), std::vector<Words>{Menu(MN_H_NOSLOTS)});
  EXPECT_EQ(ent->client->ps.stats[STAT_WEAPON], WPN_NONE);
  // The sale after the refused purchase still went through, and the credits stay at 300 since the
  // rifle brings nothing.
  EXPECT_EQ(ent->client->pers.credit, 300);
}

TEST_F(BuyTest, AmmunitionAndTheBatteryPackRefillForFree) {
  // The last column holds the energyOnly flag of each refill expected: false at the armoury's
  // ammunition, true beside a repeater or reactor and where the battery pack changes hands. A pack
  // costs 110, and the lgun's 180 becomes 270 with it.
  struct Case {
    const char *what;
    std::set<int> near;
    int weapon;
    std::vector<int> upgrades;
    const char *line;
    int ammo, credits;
    std::vector<bool> refills;
  } cases[] = {
      {"at the armoury every weapon", {BLD_ARM}, WPN_RIFLE, {}, "buy ammo", 30, 500, {false}},
      {"beside a repeater only energy weapons", {BLD_REPEATER}, WPN_LGUN, {}, "buy ammo", 180, 500, {true}},
      {"beside the reactor", {BLD_REACTOR}, WPN_LGUN, {UPG_BATTPACK}, "buy ammo", 270, 500, {true}},
      {"a battery pack bought", {BLD_ARM}, WPN_LGUN, {}, "buy battpack", 270, 390, {true}},
      {"a battery pack sold trims the charge", {BLD_ARM}, WPN_LGUN, {UPG_BATTPACK}, "sell battpack", 180, 610,
       {true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    near_ = c.near;
    gentity_t *ent = Human(c.weapon, c.upgrades, 500);
    // A sale starts with the raised charge of 270, which must come down to 180; purchases start
    // nearly empty at 5.
    ent->client->ps.ammo = c.line[0] == 's' ? 270 : 5;
    refills_.clear();
    Run(ent, c.line);
    EXPECT_TRUE(Replies(kSlot).empty());
    EXPECT_EQ(ent->client->ps.ammo, c.ammo);
    EXPECT_EQ(ent->client->pers.credit, c.credits);
    EXPECT_EQ(refills_, c.refills);
  }
}

TEST_F(BuyTest, TheBattlesuitChangesTheBodyWhereItHasRoom) {
  near_ = {BLD_ARM};
  gentity_t *ent = Human(WPN_RIFLE, {}, 400);
  playerState_t *ps = &ent->client->ps;
  // The teleport bit is flipped rather than set, so only a comparison with its earlier value shows
  // that the body changed abruptly.
  int teleport = ps->eFlags & EF_TELEPORT_BIT;
  Run(ent, "buy bsuit");
  EXPECT_TRUE(BG_HasUpgrade(UPG_BSUIT, ps->stats));
  EXPECT_EQ(ps->stats[STAT_CLASS], CLS_HUMAN_BSUIT);
  EXPECT_EQ(ent->client->pers.classSelection, CLS_HUMAN_BSUIT);
  EXPECT_NE(ps->eFlags & EF_TELEPORT_BIT, teleport);
  EXPECT_EQ(ent->client->pers.credit, 20);

  // Buried, it can neither be put on nor taken off.
  engine.floorHeight = 1000.0f;
  // The same player still wears the suit bought above; with the floor at 1000 over a body placed
  // at 40, the change is refused and the suit, class and 20 credits stay.
  Run(ent, "sell bsuit");
  EXPECT_EQ(Replies(kSlot), std::vector<Words>{Menu(MN_H_NOROOMBSUITOFF)});
  EXPECT_TRUE(BG_HasUpgrade(UPG_BSUIT, ps->stats));
  EXPECT_EQ(ps->stats[STAT_CLASS], CLS_HUMAN_BSUIT);
  EXPECT_EQ(ent->client->pers.credit, 20);

  ent = Human(WPN_RIFLE, {}, 400);
  Run(ent, "buy bsuit");
  EXPECT_EQ(Replies(kSlot), std::vector<Words>{Menu(MN_H_NOROOMBSUITON)});
  EXPECT_EQ(ent->client->ps.stats[STAT_CLASS], CLS_HUMAN_BASE);
  EXPECT_EQ(ent->client->pers.credit, 400);
  EXPECT_FALSE(Republished());

  // Lowered before Human sets up the next player, who needs room to change back.
  engine.floorHeight = 0.0f;
  ent = Human(WPN_RIFLE, {UPG_BSUIT}, 0);
  // Human gives the base class whatever the upgrades, so the suited class is set by hand.
  ent->client->ps.stats[STAT_CLASS] = CLS_HUMAN_BSUIT;
  Run(ent, "sell bsuit");
  EXPECT_EQ(ent->client->ps.stats[STAT_CLASS], CLS_HUMAN_BASE);
  EXPECT_EQ(ent->client->pers.classSelection, CLS_HUMAN_BASE);
  EXPECT_EQ(ent->client->pers.credit, 380);
  EXPECT_TRUE(Republished());
}

TEST_F(BuyTest, Selling) {
  const Words cannotSellWeapon = {"print_tr", "You can't sell this weapon\n"};
  const Words cannotSellItem = {"print_tr", "You can't sell this item\n"};
  // Player info is published again in the rows where an upgrade is sold, not where just a weapon
  // goes. With a build timer running the ckit can't be sold, but "sell all" still takes the helmet
  // for 90. Without a main weapon "weapons" passes silently, while "weapon" gets the unknown item
  // menu.
  struct Case {
    const char *line;
    bool armoury;
    int weapon;
    std::vector<int> upgrades;
    int buildTimer;
    std::vector<Words> replies;
    int weaponAfter, itemsAfter, refund;
    bool republished;
  } cases[] = {
      // "weapons" starts with "weapon": the main weapon alone when there is one.
      {"sell weapons", true, WPN_LGUN, {UPG_HELMET}, 0, {}, WPN_NONE, 1 << UPG_HELMET, 250, false},
      {"sell weapons", true, WPN_BLASTER, {UPG_HELMET}, 0, {}, WPN_NONE, 1 << UPG_HELMET, 0, false},
      {"sell weapon", true, WPN_BLASTER, {}, 0, {Menu(MN_H_UNKNOWNITEM)}, WPN_NONE, 0, 0, false},
      {"sell WEAPONx", true, WPN_PSAW, {}, 0, {}, WPN_NONE, 0, 120, false},
      {"sell lgun", true, WPN_LGUN, {}, 0, {}, WPN_NONE, 0, 250, false},
      {"sell upgrades", true, WPN_LGUN, {UPG_HELMET, UPG_JETPACK}, 0, {}, WPN_LGUN, 0, 220, true},
      {"sell all", true, WPN_LGUN, {UPG_HELMET, UPG_JETPACK}, 0, {}, WPN_NONE, 0, 470, true},
      {"sell helmet", true, WPN_RIFLE, {UPG_HELMET, UPG_JETPACK}, 0, {}, WPN_RIFLE, 1 << UPG_JETPACK, 90, true},
      {"sell helmet", true, WPN_RIFLE, {}, 0, {}, WPN_RIFLE, 0, 0, false},  // not held
      {"sell helmet", false, WPN_RIFLE, {UPG_HELMET}, 0, {Menu(MN_H_NOARMOURYHERE)}, WPN_RIFLE, 1 << UPG_HELMET,
       0, false},
      {"sell ckit", true, WPN_CKIT, {}, 3000, {Menu(MN_H_ARMOURYBUILDTIMER)}, WPN_CKIT, 0, 0, false},
      {"sell all", true, WPN_CKIT, {UPG_HELMET}, 3000, {Menu(MN_H_ARMOURYBUILDTIMER)}, WPN_CKIT, 0, 90, true},
      {"sell ckit", true, WPN_CKIT, {}, 0, {}, WPN_NONE, 0, 0, false},
      {"sell blaster", true, WPN_RIFLE, {}, 0, {cannotSellWeapon}, WPN_RIFLE, 0, 0, false},
      {"sell medkit", true, WPN_RIFLE, {UPG_MEDKIT}, 0, {cannotSellItem}, WPN_RIFLE, 1 << UPG_MEDKIT, 0, false},
      {"sell nosuch helmet", true, WPN_RIFLE, {UPG_HELMET}, 0, {Menu(MN_H_UNKNOWNITEM)}, WPN_RIFLE, 0, 90, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    near_ = c.armoury ? std::set<int>{BLD_ARM} : std::set<int>{};
    gentity_t *ent = Human(c.weapon, c.upgrades, 100);
    playerState_t *ps = &ent->client->ps;
    ps->stats[STAT_MISC] = c.buildTimer;
    // A blueprint in progress, which must go when the weapon in hand is sold.
    ps->stats[STAT_BUILDABLE] = BLD_TELENODE;
    Run(ent, c.line);
    EXPECT_EQ(Replies(kSlot), c.replies);
    EXPECT_EQ(ps->stats[STAT_WEAPON], c.weaponAfter);
    EXPECT_EQ(ps->stats[STAT_ITEMS], c.itemsAfter);
    // From a base of 100: "sell all" with lgun, helmet and jetpack returns 250 + 90 + 130 = 470.
    EXPECT_EQ(ent->client->pers.credit, 100 + c.refund);
    EXPECT_EQ(Republished(), c.republished);
    // The weapon in hand was sold: the hand goes back to what is left.
    bool soldInHand = c.weaponAfter == WPN_NONE && c.weapon != WPN_BLASTER;
    EXPECT_EQ((ps->pm_flags & PMF_WEAPON_SWITCH) != 0, soldInHand);
    if (soldInHand) {
      EXPECT_EQ(ps->persistant[PERS_NEWWEAPON], WPN_BLASTER);
      EXPECT_EQ(ps->stats[STAT_BUILDABLE], BLD_NONE);
    }
  }
}

}  // namespace
