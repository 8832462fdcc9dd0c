// The default game folder the repository ships (main/), read the way the game
// reads its object files, by a small reader of the tests' own: the text is cut
// into tokens with the shared tokenizer and each key takes the value tokens its
// kind of value says. It reports what the game's readers would complain about, so
// tests can hold the shipped data to its rules without the game library.
#ifndef SUPPORT_GAME_DATA_H
#define SUPPORT_GAME_DATA_H

#include <array>
#include <map>
#include <string>
#include <vector>

// The object tables every file name comes from, in number order.
extern const char *const gdBuildables[15];  // number - 1
extern const char *const gdBuildableClassnames[15];
extern const char *const gdClasses[13];     // number
extern const char *const gdWeapons[26];     // number - 1
extern const char *const gdUpgrades[8];     // number - 1

// Where a file of the game folder lies in the source tree.
std::string GameDataPath(const std::string &rel);
// The whole file; false when it cannot be read.
bool ReadGameDataFile(const std::string &rel, std::string *text);

enum gdFileKind {
  GD_BUILDABLE_ATTR,   // configs/buildables/%s.attr.cfg
  GD_BUILDABLE_MODEL,  // configs/buildables/%s.model.cfg
  GD_CLASS_ATTR,       // configs/classes/%s.attr.cfg
  GD_CLASS_MODEL,      // configs/classes/%s.model.cfg
  GD_WEAPON_ATTR,      // configs/weapon/%s.attr.cfg
  GD_UPGRADE_ATTR      // configs/upgrades/%s.attr.cfg
};

std::string GameObjectFileName(gdFileKind kind, const char *name);

struct GameObjectFile {
  std::string path;
  // The value tokens of each key given, by lower-case key; the last entry wins.
  // A flag has none.
  std::map<std::string, std::vector<std::string>> values;
  // What the game would report: a missing or badly sized file, unknown tokens,
  // values cut off by the end of the text, unknown words, missing required keys.
  std::vector<std::string> problems;

  bool Has(const char *key) const;
  const std::string &Word(const char *key) const;  // the first value token, or ""
  int Int(const char *key) const;                  // 0 when absent
  float Float(const char *key) const;
  std::array<float, 3> Vector(const char *key) const;
  // A stage value as its mask (bit s: available at stage s).
  int StageMask() const;
  // "usedSlots" as slot bits.
  int Slots() const;
};

GameObjectFile ReadGameObjectFile(gdFileKind kind, const char *name);
// The same over a text of the caller's.
GameObjectFile ParseGameObjectText(gdFileKind kind, const std::string &path, const std::string &text);

// Slot bits of the slot words.
enum { GD_SLOT_HEAD = 0x1, GD_SLOT_TORSO = 0x2, GD_SLOT_ARMS = 0x4, GD_SLOT_LEGS = 0x8, GD_SLOT_BACKPACK = 0x10,
       GD_SLOT_WEAPON = 0x20, GD_SLOT_SIDEARM = 0x40 };

#endif
