/*
 * Turns object configuration texts into a map of value tokens and a list of problems, driven by
 * tables rather than by code for each kind of file. A file kind picks a row of kinds, which gives
 * the folder, the suffix and the key table; ReadGameObjectFile loads the text and hands it to
 * ParseGameObjectText, which takes as many tokens as each key's form asks for and then checks the
 * required keys. The accessors convert the stored tokens on demand and answer zero or empty for an
 * absent key, so Has is what tells absent from zero.
 */
#include "support/game_data.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "zu_string.h"

const char *const gdBuildables[15] = {"eggpod",   "overmind", "barricade", "acid_tube", "trapper",
                                      "booster",  "hive",     "telenode",  "mgturret",  "tesla",
                                      "arm",      "dcc",      "medistat",  "reactor",   "repeater"};
// Runs parallel to gdBuildables, so both must be reordered together: index 7 pairs telenode with
// team_human_spawn.
const char *const gdBuildableClassnames[15] = {
    "team_alien_spawn",    "team_alien_overmind", "team_alien_barricade", "team_alien_acid_tube",
    "team_alien_trapper",  "team_alien_booster",  "team_alien_hive",      "team_human_spawn",
    "team_human_mgturret", "team_human_tesla",    "team_human_armoury",   "team_human_dcc",
    "team_human_medistat", "team_human_reactor",  "team_human_repeater"};
const char *const gdClasses[13] = {"spectator", "builder", "builderupg", "level0",    "level1",
                                   "level1upg", "level2",  "level2upg",  "level3",    "level3upg",
                                   "level4",    "human_base", "human_bsuit"};
const char *const gdWeapons[26] = {"level0",  "level1",   "level1upg", "level2",   "level2upg", "level3",
                                   "level3upg", "level4", "blaster",   "rifle",    "psaw",      "shotgun",
                                   "lgun",    "mdriver",  "chaingun",  "flamer",   "prifle",    "lcannon",
                                   "grenade", "lockblob", "hive",      "teslagen", "mgturret",  "abuild",
                                   "abuildupg", "ckit"};
const char *const gdUpgrades[8] = {"larmour", "helmet", "medkit", "battpack", "jetpack", "bsuit", "gren", "ammo"};

std::string GameDataPath(const std::string &rel) {
  // Without the variable the path is relative to the working folder, so "configs/a.cfg" becomes
  // "./main/configs/a.cfg".
  const char *src = getenv("CDM_SOURCE_DIR");
  return std::string(src ? src : ".") + "/main/" + rel;
}

bool ReadGameDataFile(const std::string &rel, std::string *text) {
  std::ifstream in(GameDataPath(rel), std::ios::binary);
  // On failure the caller's text is left as it was.
  if (!in)
    return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

namespace {

// The form sets how many tokens follow a key: none for V_FLAG, three for V_VECTOR, two for
// V_MODEL, a count and then that many words for V_SLOTS, and one for the rest. Numbers and stages
// are stored unchecked, so "abc" under a V_INT key raises no problem and later reads as 0.
enum ValueForm { V_INT, V_FLOAT, V_TEXT, V_NAME, V_VECTOR, V_FLAG, V_STAGE, V_TEAM, V_SLOTS, V_WORD, V_MODEL };

// A row with a null name ends each key table; the lookup and the required-key check both run until
// they meet it.
struct Key {
  const char *name;
  ValueForm form;
  bool required;
  const char *words;  // V_WORD: the accepted words, space-separated
};

// Key names match in any letter case, but the words of a V_WORD row must match exactly.
const Key buildableAttrKeys[] = {
    {"humanName", V_TEXT, true, nullptr},     {"description", V_TEXT, true, nullptr},
    {"buildPoints", V_INT, true, nullptr},    {"stage", V_STAGE, true, nullptr},
    {"health", V_INT, true, nullptr},         {"regen", V_INT, false, nullptr},
    {"splashDamage", V_INT, false, nullptr},  {"splashRadius", V_INT, false, nullptr},
    {"meansOfDeath", V_WORD, true, "alienBuildable humanBuildable"},
    {"team", V_TEAM, true, nullptr},          {"buildWeapon", V_WORD, true, "allAlien advAlien human"},
    {"thinkPeriod", V_INT, false, nullptr},   {"buildTime", V_INT, true, nullptr},
    {"usable", V_FLAG, false, nullptr},       {"attackRange", V_INT, false, nullptr},
    {"attackSpeed", V_INT, false, nullptr},   {"attackType", V_WORD, false, "none lockBlob hive tesla mgturret"},
    {"minNormal", V_FLOAT, true, nullptr},    {"allowInvertNormal", V_FLAG, false, nullptr},
    {"needsCreep", V_FLAG, false, nullptr},   {"creepSize", V_INT, false, nullptr},
    {"dccTest", V_FLAG, false, nullptr},      {"transparentTest", V_FLAG, false, nullptr},
    {"unique", V_FLAG, false, nullptr},       {"reward", V_INT, true, nullptr},
    {"radarFadeOut", V_FLOAT, true, nullptr}, {nullptr, V_INT, false, nullptr}};

// Here "model" takes two tokens, and the first is an index that must lie in 0..2.
const Key buildableModelKeys[] = {
    {"model", V_MODEL, true, nullptr},  {"modelScale", V_FLOAT, true, nullptr}, {"mins", V_VECTOR, true, nullptr},
    {"maxs", V_VECTOR, true, nullptr},  {"zOffset", V_FLOAT, true, nullptr},    {"oldScale", V_FLOAT, false, nullptr},
    {"oldOffset", V_FLOAT, false, nullptr}, {nullptr, V_INT, false, nullptr}};

// "regen" is a required float here but an optional integer for buildables. The parser treats both
// forms alike, so it is the accessor a test calls that decides how the number is read.
const Key classAttrKeys[] = {
    {"description", V_TEXT, true, nullptr},    {"fovCvar", V_TEXT, true, nullptr},
    {"stage", V_STAGE, true, nullptr},         {"health", V_INT, true, nullptr},
    {"fallDamage", V_FLOAT, true, nullptr},    {"regen", V_FLOAT, true, nullptr},
    {"wallClimber", V_FLAG, false, nullptr},   {"takesFallDamage", V_FLAG, false, nullptr},
    {"fovWarps", V_FLAG, false, nullptr},      {"alienSense", V_FLAG, false, nullptr},
    {"canUseLadders", V_FLAG, false, nullptr}, {"wallJumper", V_FLAG, false, nullptr},
    {"buildDistance", V_FLOAT, false, nullptr}, {"fov", V_INT, true, nullptr},
    {"bob", V_FLOAT, false, nullptr},          {"bobCycle", V_FLOAT, false, nullptr},
    {"stepTime", V_INT, true, nullptr},        {"speed", V_FLOAT, true, nullptr},
    {"acceleration", V_FLOAT, true, nullptr},  {"airAcceleration", V_FLOAT, true, nullptr},
    {"friction", V_FLOAT, true, nullptr},      {"stopSpeed", V_FLOAT, true, nullptr},
    {"jumpMagnitude", V_FLOAT, true, nullptr}, {"knockbackScale", V_FLOAT, true, nullptr},
    {"cost", V_INT, true, nullptr},            {"value", V_INT, true, nullptr},
    {"radarFadeOut", V_FLOAT, true, nullptr},  {nullptr, V_INT, false, nullptr}};

// "model" is a single name in this table, unlike the index and second token of the buildable one.
const Key classModelKeys[] = {
    {"model", V_NAME, true, nullptr},        {"skin", V_NAME, true, nullptr},
    {"hud", V_NAME, true, nullptr},          {"modelScale", V_FLOAT, true, nullptr},
    {"shadowScale", V_FLOAT, true, nullptr}, {"mins", V_VECTOR, true, nullptr},
    {"maxs", V_VECTOR, true, nullptr},       {"deadMins", V_VECTOR, true, nullptr},
    {"deadMaxs", V_VECTOR, true, nullptr},   {"crouchMaxs", V_VECTOR, true, nullptr},
    {"viewheight", V_INT, true, nullptr},    {"crouchViewheight", V_INT, true, nullptr},
    {"zOffset", V_FLOAT, true, nullptr},     {"name", V_TEXT, true, nullptr},
    {"shoulderOffsets", V_VECTOR, true, nullptr}, {nullptr, V_INT, false, nullptr}};

// "maxAmmo" and "infiniteAmmo" are each optional, but one of the two is required.
const Key weaponAttrKeys[] = {
    {"humanName", V_TEXT, true, nullptr},         {"description", V_TEXT, true, nullptr},
    {"stage", V_STAGE, true, nullptr},            {"usedSlots", V_SLOTS, false, nullptr},
    {"price", V_INT, true, nullptr},              {"infiniteAmmo", V_FLAG, false, nullptr},
    {"maxAmmo", V_INT, false, nullptr},           {"maxClips", V_INT, false, nullptr},
    {"usesEnergy", V_FLAG, false, nullptr},       {"primaryAttackRate", V_INT, true, nullptr},
    {"secondaryAttackRate", V_INT, false, nullptr}, {"tertiaryAttackRate", V_INT, false, nullptr},
    {"reloadTime", V_INT, false, nullptr},        {"knockback", V_FLOAT, false, nullptr},
    {"hasAltMode", V_FLAG, false, nullptr},       {"hasThirdMode", V_FLAG, false, nullptr},
    {"isPurchasable", V_FLAG, false, nullptr},    {"isLongRanged", V_FLAG, false, nullptr},
    {"canZoom", V_FLAG, false, nullptr},          {"zoomFov", V_FLOAT, false, nullptr},
    {"team", V_TEAM, true, nullptr},              {nullptr, V_INT, false, nullptr}};

const Key upgradeAttrKeys[] = {
    {"humanName", V_TEXT, true, nullptr},     {"description", V_TEXT, true, nullptr},
    {"stage", V_STAGE, true, nullptr},        {"usedSlots", V_SLOTS, false, nullptr},
    {"icon", V_TEXT, true, nullptr},          {"price", V_INT, true, nullptr},
    {"team", V_TEAM, true, nullptr},          {"isPurchasable", V_FLAG, false, nullptr},
    {"isUsable", V_FLAG, false, nullptr},     {nullptr, V_INT, false, nullptr}};

// Indexed directly by gdFileKind, so the rows must stay in the order of that enum.
const struct {
  const char *folder, *suffix;
  const Key *keys;
} kinds[] = {
    {"configs/buildables/", ".attr.cfg", buildableAttrKeys}, {"configs/buildables/", ".model.cfg", buildableModelKeys},
    {"configs/classes/", ".attr.cfg", classAttrKeys},        {"configs/classes/", ".model.cfg", classModelKeys},
    {"configs/weapon/", ".attr.cfg", weaponAttrKeys},        {"configs/upgrades/", ".attr.cfg", upgradeAttrKeys},
};

// The position gives the bit, so the order must agree with the GD_SLOT_ values: "head" is 1 << 0 =
// 0x1 and "backpack" is 1 << 4 = 0x10.
const char *const slotWords[] = {"head", "torso", "arms", "legs", "backpack", "weapon", "sidearm"};

// Zero marks an unknown word, which the parser relies on to report it; letter case is ignored.
int SlotBit(const std::string &word) {
  for (int i = 0; i < 7; i++) {
    if (!strcasecmp(word.c_str(), slotWords[i]))
      return 1 << i;
  }
  return 0;
}

// Compares whole words, case included. An empty word is never found, since the stream yields no
// empty ones.
bool WordIn(const std::string &word, const char *words) {
  std::istringstream list(words);
  std::string w;
  while (list >> w) {
    if (w == word)
      return true;
  }
  return false;
}

std::string Lower(const char *s) {
  std::string out(s);
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  for (char &c : out)
    c = (char)tolower((unsigned char)c);
  return out;
}

}  // namespace

std::string GameObjectFileName(gdFileKind kind, const char *name) {
  // GD_WEAPON_ATTR with "rifle" gives "configs/weapon/rifle.attr.cfg". The kind is not
  // range-checked.
  return std::string(kinds[kind].folder) + name + kinds[kind].suffix;
}

GameObjectFile ReadGameObjectFile(gdFileKind kind, const char *name) {
  std::string path = GameObjectFileName(kind, name), text;
  if (!ReadGameDataFile(path, &text)) {
    // A missing file gets this one problem and skips the parser, so its required keys are not
    // reported as well.
    GameObjectFile f;
    f.path = path;
    f.problems.push_back("doesn't exist");
    return f;
  }
  return ParseGameObjectText(kind, path, text);
}

GameObjectFile ParseGameObjectText(gdFileKind kind, const std::string &path, const std::string &text) {
  GameObjectFile f;
  f.path = path;
  // The game reads a file whole into a 20000-byte buffer with its terminator.
  if (text.empty() || text.size() >= 19999) {
    // The longest text accepted is 19998 bytes; 19999 already counts as too long. Either way
    // nothing is parsed, so no missing keys are added to the list.
    f.problems.push_back(text.empty() ? "empty" : "too long");
    return f;
  }
  const char *p = text.c_str();
  for (;;) {
    // Each call moves p past the token it returns. An empty token is taken as the end of the text,
    // here and among the values below.
    std::string token = COM_ParseSimple(&p);
    if (token.empty())
      break;
    const Key *key = kinds[kind].keys;
    while (key->name && strcasecmp(key->name, token.c_str()))
      key++;
    if (!key->name) {
      f.problems.push_back("unknown token '" + token + "'");
      // Only the unknown token itself is skipped, because its form is not known. Its values are
      // then tried as keys, so "foo 5" gives two problems, one for "foo" and one for "5".
      continue;
    }
    // Covers the forms with a fixed number of tokens; for V_SLOTS this one token is the count that
    // drives the loop further down.
    int count = 1;
    if (key->form == V_FLAG)
      count = 0;
    else if (key->form == V_VECTOR || key->form == V_MODEL)
      count = key->form == V_VECTOR ? 3 : 2;
    std::vector<std::string> values;
    for (int i = 0; i < count; i++)
      values.push_back(COM_ParseSimple(&p));
    if (key->form == V_SLOTS) {
      // The count stays in front of the words: "2 head arms" is stored as "2", "head", "arms". A
      // count that is zero, negative or not a number reads no words.
      for (int n = atoi(values[0].c_str()); n > 0; n--) {
        values.push_back(COM_ParseSimple(&p));
        if (!SlotBit(values.back()))
          f.problems.push_back("unknown slot '" + values.back() + "'");
      }
    }
    bool cut = false;
    for (const std::string &v : values)
      cut = cut || v.empty();
    if (cut) {
      // The game stops reading at a value the text does not hold.
      f.problems.push_back(std::string("value of ") + key->name + " cut off by the end of the file");
      // The key is not stored, so a required one cut off here is also reported as not defined.
      break;
    }
    // Team names are accepted in any letter case, unlike the V_WORD values.
    if (key->form == V_TEAM && strcasecmp(values[0].c_str(), "aliens") && strcasecmp(values[0].c_str(), "humans"))
      f.problems.push_back("unknown team value '" + values[0] + "'");
    if (key->form == V_WORD && !WordIn(values[0], key->words))
      f.problems.push_back(std::string("unknown ") + key->name + " value '" + values[0] + "'");
    if (key->form == V_MODEL && (atoi(values[0].c_str()) < 0 || atoi(values[0].c_str()) > 2))
      f.problems.push_back("model index " + values[0] + " outside 0..2");
    // A value reported as wrong is stored all the same, which keeps its key from being reported
    // again as not defined.
    f.values[Lower(key->name)] = values;
  }
  // Runs after the whole text is read, so keys may come in any order.
  for (const Key *key = kinds[kind].keys; key->name; key++) {
    if (key->required && !f.Has(key->name))
      f.problems.push_back(std::string(key->name) + " not defined");
  }
  // The table has no way to say "one of these two", so this rule is checked by hand for weapons.
  if (kind == GD_WEAPON_ATTR && !f.Has("maxAmmo") && !f.Has("infiniteAmmo"))
    f.problems.push_back("maxAmmo or infiniteAmmo not defined");
  return f;
}

bool GameObjectFile::Has(const char *key) const { return values.count(Lower(key)) != 0; }

const std::string &GameObjectFile::Word(const char *key) const {
  // The result is a reference, so the fallback has to outlive the call. A flag that is present
  // also ends up here, because it has no tokens.
  static const std::string none;
  auto it = values.find(Lower(key));
  return it == values.end() || it->second.empty() ? none : it->second[0];
}

// An absent key, a flag and a value that is not a number all give 0.
int GameObjectFile::Int(const char *key) const { return atoi(Word(key).c_str()); }

float GameObjectFile::Float(const char *key) const { return (float)atof(Word(key).c_str()); }

std::array<float, 3> GameObjectFile::Vector(const char *key) const {
  // Components without a token stay 0, so an absent key gives the zero vector.
  std::array<float, 3> v = {0, 0, 0};
  auto it = values.find(Lower(key));
  for (size_t i = 0; it != values.end() && i < 3 && i < it->second.size(); i++)
    v[i] = (float)atof(it->second[i].c_str());
  return v;
}

int GameObjectFile::StageMask() const {
  // A value n sets bits n - 1 up to 2, meaning that stage and the later ones: 2 gives 6, binary
  // 110. Other values, and an absent key, give an empty mask.
  switch (Int("stage")) {
    case 1: return 7;
    case 2: return 6;
    case 3: return 4;
    default: return 0;
  }
}

int GameObjectFile::Slots() const {
  int bits = 0;
  // Looked up directly, so the name must be in lower case like the map's keys.
  auto it = values.find("usedslots");
  // Starts at 1 because token 0 is the count: "2", "head", "arms" gives 0x1 | 0x4 = 0x5. Unknown
  // words add no bit.
  for (size_t i = 1; it != values.end() && i < it->second.size(); i++)
    bits |= SlotBit(it->second[i]);
  return bits;
}
