// The attribute and model files: the file sizes read, every value form and its
// reports, the required keys, and what the loaders leave in the pool.
#include "shared/bg_parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "support/game_setup.h"

namespace {

// Runs the config readers over text written for each case and compares both the filled record and
// the exact text gathered in engine.printed. Most tests loop over a table: a row names its input,
// the loop writes it to f.cfg, clears the printed text, reads, and checks. Read turns a row's Kind
// into the matching parser call on a zeroed Records. The last test works on the real config paths
// instead and follows the memory pool through one load and two frees, so it takes its starting
// figure before loading.
class ConfigFileTest : public GameTest {};

TEST_F(ConfigFileTest, WholeFilesAreReadUpToTheirBufferLessTwo) {
  struct Case {
    const char *what;
    int bytes;  // -1: no file
    bool read;
    const char *report;
  } cases[] = {
      {"largest", BG_CONFIG_FILE_CHARS - 2, true, ""},
      {"one more", BG_CONFIG_FILE_CHARS - 1, false, "^1ERROR: ^7file f.cfg is too long\n"},
      {"empty", 0, false, "^1ERROR: ^7file f.cfg is empty\n"},
      {"missing", -1, false, "^1ERROR: ^7file f.cfg doesn't exist\n"},
  };
  // The engine's record of calls is not cleared between rows, so the open and close counts after
  // the loop cover all four of them, including the refused sizes.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one file name. Without the removal, the empty file of the third row would
    // still be there when the missing row runs.
    std::remove((engine.root + "/f.cfg").c_str());
    if (c.bytes >= 0) engine.WriteFile("f.cfg", std::string((size_t)c.bytes, 'x'));
    engine.printed.clear();
    static char buffer[BG_CONFIG_FILE_CHARS];
    // Filling with ones leaves no zero byte behind, so the length check below passes only if the
    // reader ends the text itself. For the largest row that zero sits at index
    // BG_CONFIG_FILE_CHARS - 2.
    memset(buffer, 1, sizeof(buffer));
    EXPECT_EQ(BG_ReadWholeFile("f.cfg", buffer, sizeof(buffer)), c.read);
    EXPECT_EQ(engine.printed, c.report);
    if (c.read) EXPECT_EQ(strlen(buffer), (size_t)c.bytes);
  }
  EXPECT_EQ(engine.CallsTo(G_FS_FOPEN_FILE).size(), engine.CallsTo(G_FS_FCLOSE_FILE).size() + 1)
      << "every opened file is closed (the missing one has no handle)";
}

// Files that give every required key, so that a row's own text is all that reports.
const char *const kWeaponBase = "humanName W description null stage 1 price 1 primaryAttackRate 1 maxAmmo 1 "
                                "team humans\n";
// Each base ends in a newline, so a row's text can be appended directly without running into the
// last token. Because the row comes last, its value replaces the base's: "price 250" wins over
// "price 1".
const char *const kUpgradeBase = "humanName U description D stage 1 price 1 icon I team humans\n";
// The rows with an unknown word lean on this text: after "meansOfDeath drowning" MOD_ASPAWN is
// expected, and after "buildWeapon spoon" BUILD_WEAPON_ALL_ALIEN. No attackType is given here, so
// "attackType laser" must leave the zero of the fresh record.
const char *const kBuildableBase = "humanName B description D buildPoints 1 stage 1 health 1 "
                                   "meansOfDeath alienBuildable team aliens buildWeapon allAlien buildTime 1 "
                                   "reward 1 radarFadeOut 1 minNormal 0.5\n";
// Slot 0 starts out as "m", so the "model -1 low" row shows that an index below the range lands on
// slot 0 and replaces what was there.
const char *const kBuildableModelBase = "model 0 m modelScale 1 mins -1 -1 -1 maxs 1 1 1 zOffset 0\n";
// The description and fovCvar are non-empty here, so the empty strings expected after NULL and
// null must come from the row.
const char *const kClassAttrBase = "description D fovCvar F stage 1 health 1 fallDamage 1 regen 1 fov 90 "
                                   "stepTime 1 speed 1 acceleration 1 airAcceleration 1 friction 1 stopSpeed 1 "
                                   "jumpMagnitude 1 knockbackScale 1 cost 1 value 1 radarFadeOut 1\n";
// The third component of maxs is 1 here, so the 0 expected after "maxs 4 5", newline, "viewheight
// 9" proves that the word viewheight was taken as the third number. The 9 is then left over as an
// unknown key.
const char *const kClassModelBase = "model m skin s hud h modelScale 1 shadowScale 1 mins -1 -1 -1 maxs 1 1 1 "
                                    "deadMins -1 -1 -1 deadMaxs 1 1 1 crouchMaxs 1 1 0 viewheight 1 "
                                    "crouchViewheight 0 zOffset 0 name N shoulderOffsets 0 0 0\n";

// Zeroed members give a known value for whatever a file does not set. Holding one record of each
// sort lets a single check signature serve every row, although a row fills just one of them.
struct Records {
  weaponAttr_t weapon = {};
  upgradeAttr_t upgrade = {};
  buildableAttr_t buildable = {};
  buildableModel_t buildableModel = {};
  classAttr_t classAttr = {};
  classModel_t classModel = {};
};

// The order matters: the values index the bases array in the value test, so a new kind needs its
// base at the same position there.
enum Kind { WEAPON, UPGRADE, BUILDABLE, BUILDABLE_MODEL, CLASS_ATTR, CLASS_MODEL };

// Reads f.cfg as the kind's file.
void Read(Kind kind, Records *r) {
  // Returning a void call is valid C++ and ends the case, so no break is needed and no kind falls
  // through into the next parser.
  switch (kind) {
    case WEAPON:
      return BG_ParseWeaponAttrFile("f.cfg", &r->weapon);
    case UPGRADE:
      return BG_ParseUpgradeAttrFile("f.cfg", &r->upgrade);
    case BUILDABLE:
      return BG_ParseBuildableAttrFile("f.cfg", &r->buildable);
    case BUILDABLE_MODEL:
      return BG_ParseBuildableModelFile("f.cfg", &r->buildableModel);
    case CLASS_ATTR:
      return BG_ParseClassAttrFile("f.cfg", &r->classAttr);
    case CLASS_MODEL:
      return BG_ParseClassModelFile("f.cfg", &r->classModel);
  }
}

TEST_F(ConfigFileTest, ValueFormsAndTheirReports) {
  struct Case {
    Kind kind;
    // Appended to the kind's base. Numbers out of range are pulled in without a report: model
    // index 5 ends in slot 2, and a negative scale becomes 0. A stage n sets the bits from n up to
    // 3, so 2 gives 0x6, while 0 and 4 give no bits at all.
    std::string text;
    std::function<bool(const Records &)> check;
    // The whole printed text for the row; an empty string demands silence. A list with a bad word
    // still keeps the good ones: "usedSlots 2 head elbow" reports elbow and sets SLOT_HEAD.
    const char *report;
  } cases[] = {
      {WEAPON, "stage 1", [](const Records &r) { return r.weapon.stages == 0x7; }, ""},
      {WEAPON, "stage 2", [](const Records &r) { return r.weapon.stages == 0x6; }, ""},
      {WEAPON, "stage 3", [](const Records &r) { return r.weapon.stages == 0x4; }, ""},
      {WEAPON, "stage 0", [](const Records &r) { return r.weapon.stages == 0; }, ""},
      {WEAPON, "stage 4", [](const Records &r) { return r.weapon.stages == 0; }, ""},
      {BUILDABLE_MODEL, "model 5 top", [](const Records &r) { return !strcmp(r.buildableModel.models[2], "top"); },
       ""},
      {BUILDABLE_MODEL, "model -1 low",
       [](const Records &r) { return !strcmp(r.buildableModel.models[0], "low") && !r.buildableModel.models[2][0]; },
       ""},
      {BUILDABLE_MODEL, "modelScale -2", [](const Records &r) { return r.buildableModel.modelScale == 0.0f; }, ""},
      {CLASS_MODEL, "modelScale -1 shadowScale -0.5",
       [](const Records &r) { return r.classModel.modelScale == 0.0f && r.classModel.shadowScale == 0.0f; }, ""},
      {WEAPON, "usedSlots 2 head elbow", [](const Records &r) { return r.weapon.usedSlots == SLOT_HEAD; },
       "^1ERROR: ^7unknown slot 'elbow'\n"},
      {UPGRADE, "usedSlots 3 torso backpack ARMS",
       [](const Records &r) { return r.upgrade.usedSlots == (SLOT_TORSO | SLOT_BACKPACK | SLOT_ARMS); }, ""},
      // Keys, team words and enumerated words in capitals.
      {WEAPON, "TEAM ALIENS PRICE 250", [](const Records &r) { return r.weapon.team == TEAM_ALIENS && r.weapon.price == 250; },
       ""},
      {BUILDABLE, "MEANSOFDEATH HUMANBUILDABLE buildweapon ADVALIEN attacktype LOCKBLOB",
       [](const Records &r) {
         // A word left unread after its key would be reported as an unknown token, so the empty
         // report also shows that each of the three words was consumed.
         return r.buildable.meansOfDeath == MOD_HSPAWN && r.buildable.buildWeapon == BUILD_WEAPON_ADV_ALIEN &&
                r.buildable.attackType == WPN_LOCKBLOB;
       },
       ""},
      {WEAPON, "team martians", [](const Records &r) { return r.weapon.team == -1; },
       "^1ERROR: ^7unknown team value 'martians'\n"},
      {BUILDABLE, "meansOfDeath drowning", [](const Records &r) { return r.buildable.meansOfDeath == MOD_ASPAWN; },
       "^1ERROR: ^7unknown meanOfDeath value 'drowning'\n"},
      {BUILDABLE, "buildWeapon spoon", [](const Records &r) { return r.buildable.buildWeapon == BUILD_WEAPON_ALL_ALIEN; },
       "^1ERROR: ^7unknown buildWeapon value 'spoon'\n"},
      {BUILDABLE, "attackType laser", [](const Records &r) { return r.buildable.attackType == 0; },
       "^1ERROR: ^7unknown attackType value 'laser'\n"},
      // An unknown key is reported and the next token is read as a key.
      {WEAPON, "wobble price 5", [](const Records &r) { return r.weapon.price == 5; },
       "^1ERROR: ^7f.cfg: unknown token 'wobble'\n"},
      {WEAPON, "price 5 price 9 humanName \"Second name\"",
       [](const Records &r) { return r.weapon.price == 9 && !strcmp(r.weapon.humanName, "Second name"); }, ""},
      {WEAPON, "infiniteAmmo usesEnergy canZoom zoomFov 22.5 knockback 1e40",
       [](const Records &r) {
         // The three flags take no value, so the token after each is read as the next key. 1e40 is
         // beyond the largest float, about 3.4e38, and is stored as infinity without a report.
         return r.weapon.infiniteAmmo && r.weapon.usesEnergy && r.weapon.canZoom && r.weapon.zoomFov == 22.5f &&
                std::isinf(r.weapon.knockback);
       },
       ""},
      {WEAPON, "price 99999999999", [](const Records &r) { return r.weapon.price == INT_MAX; }, ""},
      {CLASS_ATTR, "description NULL fovCvar null",
       [](const Records &r) { return !strcmp(r.classAttr.description, "") && !strcmp(r.classAttr.fovCvar, ""); },
       ""},
      {BUILDABLE, "description null", [](const Records &r) { return !strcmp(r.buildable.description, "null"); }, ""},
      {UPGRADE, "icon null", [](const Records &r) { return r.upgrade.icon == nullptr; }, ""},
      {CLASS_MODEL, "model null skin Null", [](const Records &r) { return !r.classModel.model[0] && !r.classModel.skin[0]; },
       ""},
      {CLASS_MODEL, "hud " + std::string(80, 'h'),
       [](const Records &r) { return strlen(r.classModel.hud) == MAX_QPATH - 1; }, ""},
      {CLASS_ATTR, "wallClimber alienSense wallClimber",
       [](const Records &r) { return r.classAttr.abilities == (SCA_WALLCLIMBER | SCA_ALIENSENSE); }, ""},
      {CLASS_MODEL, "mins 1 -2.5 3 viewheight 7",
       [](const Records &r) {
         // The viewheight after the vector is reached only if mins takes exactly three numbers.
         return r.classModel.mins[0] == 1.0f && r.classModel.mins[1] == -2.5f && r.classModel.mins[2] == 3.0f &&
                r.classModel.viewheight == 7;
       },
       ""},
      // A vector runs three tokens whatever the lines say; only the text's end cuts it.
      {CLASS_MODEL, "maxs 4 5\nviewheight 9",
       [](const Records &r) { return r.classModel.maxs[1] == 5.0f && r.classModel.maxs[2] == 0.0f; },
       "^1ERROR: ^7f.cfg: unknown token '9'\n"},
      {CLASS_MODEL, "shoulderOffsets 2",
       [](const Records &r) { return r.classModel.shoulderOffsets[0] == 2.0f && r.classModel.shoulderOffsets[1] == 0.0f; },
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Parsed strings take pool memory, so each row starts from a fresh pool. The previous row's
    // records are out of scope by then, and nothing still points into the old contents.
    BG_InitMemoryPool();
    Records records;
    // Indexed by Kind, so it must keep the enum's order.
    static const char *const bases[] = {kWeaponBase,         kUpgradeBase,   kBuildableBase,
                                        kBuildableModelBase, kClassAttrBase, kClassModelBase};
    engine.WriteFile("f.cfg", bases[c.kind] + c.text);
    engine.printed.clear();
    Read(c.kind, &records);
    EXPECT_TRUE(c.check(records));
    // Equality rather than a search, so a second report in the same row fails it too.
    EXPECT_EQ(engine.printed, c.report);
  }
}

TEST_F(ConfigFileTest, TheFirstMissingRequiredKeyIsReportedOnce) {
  struct Case {
    Kind kind;
    // The complete file this time, with no base in front, so that keys can be absent.
    std::string text;
    // The key named follows the parser's own checking order, not the file's. "model m skin s hud h
    // name" lacks both a name and a modelScale, and modelScale is the one reported.
    const char *report;
  } cases[] = {
      {WEAPON, "humanName W description D stage 1 price 1 primaryAttackRate 1 infiniteAmmo team humans", ""},
      {WEAPON, "humanName W description D stage 1 price 1 primaryAttackRate 1 team humans",
       "^1ERROR: ^7maxAmmo or infiniteAmmo not defined in f.cfg\n"},
      {WEAPON, "", "^1ERROR: ^7humanName not defined in f.cfg\n"},
      {UPGRADE, "humanName U description D stage 1 price 1 team humans", "^1ERROR: ^7icon not defined in f.cfg\n"},
      {BUILDABLE_MODEL, "model 1 m modelScale 1 mins 0 0 0 zOffset 0", "^1ERROR: ^7maxs not defined in f.cfg\n"},
      {BUILDABLE, "humanName B description D buildPoints 1 stage 1 health 1 meansOfDeath alienBuildable team aliens "
                  "buildWeapon allAlien buildTime 1 reward 1 radarFadeOut 1",
       "^1ERROR: ^7minNormal not defined in f.cfg\n"},
      // A value missing at the end: its key is not given, and reading stops there.
      {CLASS_ATTR, "description D fovCvar F stage 1 health 1 fallDamage 1 regen 1 fov 90 stepTime 1 speed 1 "
                   "acceleration 1 airAcceleration 1 friction 1 stopSpeed 1 jumpMagnitude 1 knockbackScale 1 value 1 "
                   "radarFadeOut 1 cost",
       "^1ERROR: ^7cost not defined in f.cfg\n"},
      {CLASS_ATTR, "description D fovCvar F stage 1 health", "^1ERROR: ^7health not defined in f.cfg\n"},
      {CLASS_MODEL, "model m skin s hud h name", "^1ERROR: ^7modelScale not defined in f.cfg\n"},
      {BUILDABLE_MODEL, "model 1", "^1ERROR: ^7model not defined in f.cfg\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Records records;
    // A file of no bytes would be refused as empty before its keys are looked at. A lone comment
    // gets past that and still defines nothing.
    engine.WriteFile("f.cfg", c.text.empty() ? "// nothing but a comment\n" : c.text);
    engine.printed.clear();
    Read(c.kind, &records);
    EXPECT_EQ(engine.printed, c.report);
  }
}

TEST_F(ConfigFileTest, LoadingKeepsDefaultsAndFreeingReturnsThePool) {
  // Repeated string keys are deliberate here and in the files below. The earlier string must go
  // back to the pool when the later one replaces it, or the free count at the end would fall
  // short.
  engine.WriteFile("configs/buildables/overmind.attr.cfg", "humanName O humanName Overmind description \"D\"\n");
  engine.WriteFile("configs/classes/level0.attr.cfg", "description null fovCvar f description again\n");
  engine.WriteFile("configs/classes/level0.model.cfg", "name Skitter\n");
  engine.WriteFile("configs/weapon/rifle.attr.cfg", "humanName Rifle description null\n");
  engine.WriteFile("configs/upgrades/medkit.attr.cfg", "humanName Medkit icon icons/medkit icon null icon x\n");
  int freeBefore = BG_MemoryFree();

  BG_LoadAllConfigs();
  const buildableAttr_t *overmind = BG_BuildableAttrs(BLD_OVERMIND);
  EXPECT_STREQ(overmind->humanName, "Overmind");
  // The file gives just humanName and description, so this and the next three values must come
  // from the built-in defaults.
  EXPECT_STREQ(overmind->entityName, "team_alien_overmind");
  EXPECT_EQ(overmind->thinkPeriod, 100);
  EXPECT_EQ(overmind->trajectoryType, TR_GRAVITY);
  EXPECT_EQ(overmind->idleAnimation, 3);
  EXPECT_EQ(BG_BuildableAttrs(BLD_TESLA)->thinkPeriod, 100) << "a missing file leaves the defaults";
  EXPECT_STREQ(BG_ClassAttrs(CLS_LEVEL0)->description, "again");
  EXPECT_EQ(BG_ClassAttrs(CLS_LEVEL1)->startWeapon, WPN_LEVEL1);
  EXPECT_STREQ(BG_ClassModel(CLS_LEVEL0)->displayName, "Skitter");
  EXPECT_STREQ(BG_UpgradeAttrs(UPG_MEDKIT)->icon, "x");
  // Searched for, not compared whole, because the many other absent or incomplete files report as
  // well.
  EXPECT_NE(engine.printed.find("^1ERROR: ^7file configs/weapon/ckit.attr.cfg doesn't exist\n"), std::string::npos);
  // Shows that loading did use the pool; without this, the equal counts below would prove nothing.
  EXPECT_LT(BG_MemoryFree(), freeBefore);

  BG_FreeAllConfigs();
  EXPECT_EQ(BG_MemoryFree(), freeBefore);
  // The pointer must be cleared along with the memory, so that nobody reads a freed string.
  EXPECT_EQ(BG_BuildableAttrs(BLD_OVERMIND)->humanName, nullptr);
  // Nothing is left to release by now, so the free count must not rise above its starting value.
  BG_FreeAllConfigs();  // once per load
  EXPECT_EQ(BG_MemoryFree(), freeBefore);
}

}  // namespace
