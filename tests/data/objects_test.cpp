// The object files of the default game folder: every file the game reads at level
// start is there and reads without a complaint, and the values meet the rules a
// playable match depends on. Each rule names the file it checks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <strings.h>
#include <vector>

#include "mapwriter.h"
#include "support/game_data.h"

namespace {

// The separator goes in only once out has text, so an empty list gives "". The reader test relies
// on that to state "no problems" as an empty string.
std::string Join(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines)
    out += (out.empty() ? "" : "; ") + l;
  return out;
}

TEST(GameObjects, EveryFileReadsCleanly) {
  // The counts are written by hand and must match the lengths of the name tables, since the loop
  // below indexes the tables by them.
  const struct {
    gdFileKind kind;
    const char *const *names;
    int count;
  } sets[] = {
      {GD_BUILDABLE_ATTR, gdBuildables, 15}, {GD_BUILDABLE_MODEL, gdBuildables, 15},
      {GD_CLASS_ATTR, gdClasses, 13},        {GD_CLASS_MODEL, gdClasses, 13},
      {GD_WEAPON_ATTR, gdWeapons, 26},       {GD_UPGRADE_ATTR, gdUpgrades, 8},
  };
  int files = 0;
  for (const auto &set : sets) {
    for (int i = 0; i < set.count; i++) {
      GameObjectFile f = ReadGameObjectFile(set.kind, set.names[i]);
      EXPECT_TRUE(f.problems.empty()) << f.path << ": " << Join(f.problems);
      files++;
    }
  }
  // 15 + 15 + 13 + 13 + 26 + 8 = 90. A new object file needs its count above and this total
  // changed together.
  EXPECT_EQ(files, 90);
}

// The reader itself, so a clean result above means something: each fault of a
// file gives the report the game's readers would print about it.
TEST(GameObjects, ReaderReportsWhatTheGameWould) {
  // A complete upgrade file that the cases below damage in one way each. It ends in a newline so
  // that appended text starts a new token, and substr(14) drops exactly the leading humanName "H"
  // and its space.
  const std::string upgrade = "humanName \"H\" description null stage 1 icon null price 5 team humans\n";
  // The padded cases pin the size limit: 19998 characters still read, 19999 are too long. In the
  // model case maxs has only two numbers, so it takes the word zOffset as its third value; the 0
  // behind it is then an unknown token and zOffset counts as not defined.
  const struct {
    gdFileKind kind;
    std::string text;
    // All reports of the case in the order the reader gives them, joined by "; ".
    const char *problems;
  } cases[] = {
      {GD_UPGRADE_ATTR, upgrade, ""},
      {GD_UPGRADE_ATTR, "", "empty"},
      {GD_UPGRADE_ATTR, upgrade + std::string(19999 - upgrade.size(), ' '), "too long"},
      {GD_UPGRADE_ATTR, upgrade + std::string(19998 - upgrade.size(), ' '), ""},
      {GD_UPGRADE_ATTR, "HUMANNAME \"H\" // note\n" + upgrade.substr(14) + "/* x */ isUsable", ""},
      {GD_UPGRADE_ATTR, upgrade + "colour red", "unknown token 'colour'; unknown token 'red'"},
      {GD_UPGRADE_ATTR, upgrade + "usedSlots 2 head tail", "unknown slot 'tail'"},
      {GD_UPGRADE_ATTR, "team martians " + upgrade, "unknown team value 'martians'"},
      {GD_UPGRADE_ATTR, "stage 1 icon null price 5 team humans description null humanName",
       "value of humanName cut off by the end of the file; humanName not defined"},
      {GD_WEAPON_ATTR, "humanName \"W\" description null stage 1 price 0 primaryAttackRate 100 team humans",
       "maxAmmo or infiniteAmmo not defined"},
      {GD_BUILDABLE_MODEL, "model 3 \"m\" modelScale 1 mins -1 -1 -1 maxs 1 1 zOffset 0",
       "model index 3 outside 0..2; unknown token '0'; zOffset not defined"},
  };
  for (const auto &c : cases) {
    // Cut to 60 characters because two of the cases are padded to nearly 20000.
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(Join(ParseGameObjectText(c.kind, "x.cfg", c.text).problems), c.problems);
  }
  // A missing file must come back as a problem, not as an empty clean result; otherwise
  // EveryFileReadsCleanly could pass without the files.
  EXPECT_EQ(Join(ReadGameObjectFile(GD_WEAPON_ATTR, "no_such_weapon").problems), "doesn't exist");
}

// The outcome of one check, kept with its wording so that a failure can say which file broke which
// rule. For a rule that spans several files, file holds a list of them in braces.
struct Rule {
  std::string file, rule;
  bool holds;
};

// Written as !(x > 0) rather than x <= 0, so that a NaN fails too.
bool Positive(const GameObjectFile &f, std::initializer_list<const char *> keys) {
  for (const char *k : keys) {
    if (!(f.Float(k) > 0))
      return false;
  }
  return true;
}

// Strict on all three axes: a box that is flat in one direction, with mins equal to maxs, fails.
bool BoxOrdered(const GameObjectFile &f, const char *mins, const char *maxs) {
  for (int k = 0; k < 3; k++) {
    if (!(f.Vector(mins)[k] < f.Vector(maxs)[k]))
      return false;
  }
  return true;
}

// The comparison is exact, including case, so the names must be spelled as in the gd tables.
bool IsOneOf(const char *name, std::initializer_list<const char *> names) {
  for (const char *n : names) {
    if (!strcmp(name, n))
      return true;
  }
  return false;
}

// Collects results instead of asserting, so one broken value does not hide the rules after it. The
// rules on single buildables come first, then the two sums over the plaza scene, which need the
// build points of all fifteen.
std::vector<Rule> BuildableRules() {
  std::vector<Rule> rules;
  auto check = [&](const GameObjectFile &f, const std::string &rule, bool holds) {
    rules.push_back({f.path, rule, holds});
  };
  // Buildables that attack, with the attackType each must name. A buildable missing here must have
  // no attackType or "none", so a new attacker needs an entry.
  const std::map<std::string, const char *> attacks = {
      {"trapper", "lockBlob"}, {"hive", "hive"}, {"tesla", "tesla"}, {"mgturret", "mgturret"}};
  // n counts from 1 while the tables start at 0. The aliens are n 1 to 7, which is the same group
  // as i < 7 in the point sums below.
  for (int n = 1; n <= 15; n++) {
    const char *name = gdBuildables[n - 1];
    GameObjectFile a = ReadGameObjectFile(GD_BUILDABLE_ATTR, name);
    GameObjectFile m = ReadGameObjectFile(GD_BUILDABLE_MODEL, name);
    bool alien = n <= 7;
    // A spawn of health 0 is not counted, and the match ends at once.
    check(a, "health above 0", a.Int("health") > 0);
    check(a, "buildTime above 0", a.Int("buildTime") > 0);
    check(a, alien ? "team aliens" : "team humans", !strcasecmp(a.Word("team").c_str(), alien ? "aliens" : "humans"));
    check(m, "mins below maxs", BoxOrdered(m, "mins", "maxs"));
    if (IsOneOf(name, {"eggpod", "overmind", "telenode", "reactor"}))
      check(a, "available from the first stage", a.StageMask() == 7);
    // Only these two have a refusal of their own; a second unique type is a game error.
    bool unique = IsOneOf(name, {"overmind", "reactor"});
    // Comparing the two flags checks both directions: a missing unique on the reactor fails, and
    // so does a stray one on an eggpod.
    check(a, unique ? "unique" : "not unique", a.Has("unique") == unique);
    // The overmind brings the creep, so it cannot need it.
    bool creep = alien && strcmp(name, "overmind");
    check(a, creep ? "needsCreep" : "no needsCreep", a.Has("needsCreep") == creep);
    auto attack = attacks.find(name);
    if (attack != attacks.end())
      check(a, std::string("attackType ") + attack->second + " with attackRange and attackSpeed above 0",
            a.Word("attackType") == attack->second && a.Int("attackRange") > 0 && a.Int("attackSpeed") > 0);
    else
      check(a, "no attackType", !a.Has("attackType") || a.Word("attackType") == "none");
  }

  // The bases the default map starts with fit the build-point pools; the reactor is free.
  mwScene plaza;
  MW_ScenePlaza(&plaza);
  int alienPoints = 0, humanPoints = 0;
  for (int i = 0; i < 15; i++) {
    // The closing quote is part of the needle, so a classname that merely begins with this one is
    // not counted.
    std::string needle = std::string("\"classname\" \"") + gdBuildableClassnames[i] + "\"";
    int count = 0;
    for (size_t at = plaza.entities.find(needle); at != std::string::npos; at = plaza.entities.find(needle, at + 1))
      count++;
    int points = count * ReadGameObjectFile(GD_BUILDABLE_ATTR, gdBuildables[i]).Int("buildPoints");
    // The first seven entries are alien. strcmp is nonzero for a name other than the reactor, so
    // the reactor's points stay out of the human sum.
    if (i < 7)
      alienPoints += points;
    else if (strcmp(gdBuildables[i], "reactor"))
      humanPoints += points;
  }
  // The lower bound matters as well: if no classname were found in the scene, the sum would be 0
  // and would pass the upper bound unnoticed.
  rules.push_back({"configs/buildables/{overmind,eggpod}.attr.cfg", "the plaza's alien base within 150 points",
                   alienPoints > 0 && alienPoints <= 150});
  rules.push_back({"configs/buildables/{telenode,arm}.attr.cfg", "the plaza's human base within 100 points",
                   humanPoints > 0 && humanPoints <= 100});
  return rules;
}

// Runs over the spectator, class 0, and the twelve classes with a body. The cost rule covers
// classes 2 to 10 only: a cost of 9 gives 3600 and passes, 10 gives 4000 and fails.
std::vector<Rule> ClassRules() {
  std::vector<Rule> rules;
  auto check = [&](const GameObjectFile &f, const std::string &rule, bool holds) {
    rules.push_back({f.path, rule, holds});
  };
  for (int c = 0; c <= 12; c++) {
    const char *name = gdClasses[c];
    GameObjectFile a = ReadGameObjectFile(GD_CLASS_ATTR, name);
    GameObjectFile m = ReadGameObjectFile(GD_CLASS_MODEL, name);
    // A spectator's speed is its flying speed itself; every body's is a factor on g_speed (320).
    if (c == 0)
      check(a, "speed a flying speed of 100 to 2000 units per second", a.Float("speed") >= 100 && a.Float("speed") <= 2000);
    else
      check(a, "speed a factor of 0.5 to 1.5", a.Float("speed") >= 0.5f && a.Float("speed") <= 1.5f);
    check(a, "acceleration, airAcceleration, friction, stopSpeed and jumpMagnitude above 0",
          Positive(a, {"acceleration", "airAcceleration", "friction", "stopSpeed", "jumpMagnitude"}));
    if (c != 0)
      check(a, "health above 0", a.Int("health") > 0);
    // Regeneration ticks every 1000 / (modifier x regen) ms, the modifier reaching 3.
    check(a, "regen x 3 at most 1000", a.Float("regen") * 3 <= 1000);
    if (IsOneOf(name, {"builder", "builderupg", "human_base"}))
      check(a, "buildDistance above 0", a.Float("buildDistance") > 0);
    if (IsOneOf(name, {"builder", "level0", "human_base"}))
      check(a, "available from the first stage", a.StageMask() == 7);
    // Every evolution target must be affordable under the alien credit cap.
    if (c >= 2 && c <= 10)
      check(a, "cost x 400 at most 3600", a.Int("cost") >= 0 && a.Int("cost") * 400 <= 3600);
    // crouchMaxs may equal maxs, which is how a class that does not crouch passes, but on each
    // axis it must stay above mins or the crouched box would be empty.
    bool crouchInside = true;
    for (int k = 0; k < 3; k++)
      crouchInside = crouchInside && m.Vector("crouchMaxs")[k] <= m.Vector("maxs")[k] &&
                     m.Vector("crouchMaxs")[k] > m.Vector("mins")[k];
    check(m, "mins below maxs, deadMins below deadMaxs, crouchMaxs within the box",
          BoxOrdered(m, "mins", "maxs") && BoxOrdered(m, "deadMins", "deadMaxs") && crouchInside);
    // Eggs keep a +-25 box clear in front of them for the alien that hatches.
    if (IsOneOf(name, {"builder", "builderupg", "level0"})) {
      // Only the outer side of each corner is compared; with mins below maxs, checked above, that
      // bounds the whole box.
      bool fits = true;
      for (int k = 0; k < 3; k++)
        fits = fits && m.Vector("mins")[k] >= -25 && m.Vector("maxs")[k] <= 25;
      check(m, "fits the eggpod's spawn box of +-25", fits);
    }
  }
  return rules;
}

// Checks the weapons first because the slot comparison at the end needs the slots that the main
// weapons and the blaster leave behind.
std::vector<Rule> ItemRules() {
  std::vector<Rule> rules;
  auto check = [&](const GameObjectFile &f, const std::string &rule, bool holds) {
    rules.push_back({f.path, rule, holds});
  };
  const int humanCreditCap = 2000;
  // Each main weapon overwrites mainSlots, so the last one in gdWeapons counts. That is enough,
  // since all of them are held to the same single slot.
  int mainSlots = 0, sidearmSlots = 0;
  for (int w = 1; w <= 26; w++) {
    const char *name = gdWeapons[w - 1];
    GameObjectFile a = ReadGameObjectFile(GD_WEAPON_ATTR, name);
    // The first eight weapons are alien, and four more alien ones stand further down the table, so
    // the index alone does not decide.
    bool alien = w <= 8 || IsOneOf(name, {"lockblob", "hive", "abuild", "abuildupg"});
    bool main = IsOneOf(name, {"rifle", "psaw", "shotgun", "lgun", "mdriver", "chaingun", "flamer", "prifle",
                               "lcannon", "ckit"});
    check(a, "primaryAttackRate above 0", a.Int("primaryAttackRate") > 0);
    // A mode with no rate would fire every frame.
    check(a, "every further mode has its rate above 0",
          (!a.Has("hasAltMode") || a.Int("secondaryAttackRate") > 0) &&
              (!a.Has("hasThirdMode") || a.Int("tertiaryAttackRate") > 0));
    if (alien)
      check(a, "infiniteAmmo and team aliens", a.Has("infiniteAmmo") && !strcasecmp(a.Word("team").c_str(), "aliens"));
    if (main) {
      // Equality, not a bit test: a main weapon that also takes a second slot fails.
      check(a, "usedSlots 1 weapon", a.Slots() == GD_SLOT_WEAPON);
      mainSlots = a.Slots();
    }
    if (!strcmp(name, "blaster")) {
      // Has("price") is asked besides the value, so the price of 0 must be written in the file.
      check(a, "infiniteAmmo, price 0, usedSlots 1 sidearm",
            a.Has("infiniteAmmo") && a.Has("price") && a.Int("price") == 0 && a.Slots() == GD_SLOT_SIDEARM);
      sidearmSlots = a.Slots();
    }
    if (IsOneOf(name, {"rifle", "ckit", "abuild", "blaster"}))
      check(a, "available from the first stage", a.StageMask() == 7);
    if (a.Has("isPurchasable"))
      check(a, "price within the human credit cap", a.Int("price") >= 0 && a.Int("price") <= humanCreditCap);
  }
  int wornSlots = 0;
  // Slots are bit masks, so a nonzero AND means that two items want the same slot.
  bool overlap = (mainSlots & sidearmSlots) != 0;
  for (int u = 1; u <= 8; u++) {
    GameObjectFile a = ReadGameObjectFile(GD_UPGRADE_ATTR, gdUpgrades[u - 1]);
    if (a.Has("isPurchasable"))
      check(a, "price within the human credit cap", a.Int("price") >= 0 && a.Int("price") <= humanCreditCap);
    if (IsOneOf(gdUpgrades[u - 1], {"larmour", "helmet"})) {
      // Test before adding: once an item's own bits were in wornSlots, it would collide with
      // itself. In this order the second worn item is compared with the first.
      overlap = overlap || (a.Slots() & (mainSlots | sidearmSlots | wornSlots)) != 0;
      wornSlots |= a.Slots();
    }
  }
  // wornSlots must be nonzero because items without any slot would share none and pass without
  // proving anything.
  rules.push_back({"configs/upgrades/{larmour,helmet}.attr.cfg, configs/weapon/{rifle,blaster}.attr.cfg",
                   "a main weapon, the blaster, light armour and a helmet share no slot", !overlap && wornSlots != 0});
  return rules;
}

TEST(GameObjects, ValuesMeetTheRules) {
  // The three lists are complete before the first result is reported, and EXPECT lets the loop go
  // on, so one run shows all broken rules.
  for (auto rules : {BuildableRules(), ClassRules(), ItemRules()}) {
    for (const Rule &r : rules)
      EXPECT_TRUE(r.holds) << r.file << ": " << r.rule;
  }
}

}  // namespace
