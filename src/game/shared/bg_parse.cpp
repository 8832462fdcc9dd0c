// The attribute and model files: one table of keys per file kind, each key with
// its value form and the record field it fills, and one reader for every kind.
#include "shared/bg_parse.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "g_local.h"

// Fills records from keyword text files. ParseFile reads a file whole into a local buffer, takes
// it token by token, looks each key up in the row table of the file's kind and hands the row to
// ReadValue, which turns the following tokens into a value and writes it at the row's byte offset
// in the record. Afterwards the required keys are checked against those that were given. The
// tables are static data built by the macros, and the functions at the end pair a record type with
// its table. Fields are written through untyped pointers, so a row's form must match its field's
// type.
bool BG_ReadWholeFile(const char *path, char *buffer, int size, const char *what) {
  fileHandle_t f = 0;
  int length = trap_OpenFile(path, &f, FS_READ);
  // A negative length and a zero handle both count as missing. A handle that was opened all the
  // same is closed before leaving, so no path keeps one.
  if (length < 0 || !f) {
    if (f) trap_CloseFile(f);
    G_Printf("^1ERROR: ^7%s %s doesn't exist\n", what, path);
    return false;
  }
  // The limit leaves room for the closing NUL. With a buffer of 20000 the longest accepted length
  // is 19998, whose NUL goes to index 19998.
  if (length == 0 || length >= size - 1) {
    trap_CloseFile(f);
    G_Printf("^1ERROR: ^7%s %s is %s\n", what, path, length == 0 ? "empty" : "too long");
    return false;
  }
  int read = trap_ReadFile(buffer, length, f);
  // The NUL follows the bytes really read, not the length announced. A failed or impossible count
  // puts it at index 0, so the caller sees an empty text and finds no keys in it.
  buffer[read > 0 && read <= length ? read : 0] = '\0';
  trap_CloseFile(f);
  return true;
}

// ---- Value forms ----

// As atoi, but a number beyond the int range is held at its end.
static int ParseInt(const char *token) {
  // Where long has 64 bits, 3000000000 comes through whole and is cut to INT_MAX below; where it
  // has 32 bits, strtol has already stopped at the end. A token that doesn't begin with a number
  // gives 0.
  long value = strtol(token, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return (int)value;
}

// As atof; a value beyond the float range becomes an infinity.
static float ParseFloat(const char *token) { return strtof(token, nullptr); }

// An object available from stage s on.
static int StageMask(int s) {
  // One bit per stage, the lowest for stage 1. Stage 2 gives 0x6, the bits of stages 2 and 3. A
  // number outside 1 to 3 gives an empty mask, so the object belongs to no stage.
  switch (s) {
    case 1:
      return 0x7;
    case 2:
      return 0x6;
    case 3:
      return 0x4;
    default:
      return 0;
  }
}

// The -1 is handed back like a team, and ReadValue stores it: an unknown word overwrites the team
// field, whereas an unknown word of a VALUE_WORD key leaves its field alone.
int BG_ParseTeam(const char *token) {
  if (!Zu_stricmp(token, "aliens")) return TEAM_ALIENS;
  if (!Zu_stricmp(token, "humans")) return TEAM_HUMANS;
  G_Printf("^1ERROR: ^7unknown team value '%s'\n", token);
  return -1;
}

// An entry of a word table. The tables carry no length; a null word ends them, and FindWord runs
// on until it meets one.
typedef struct {
  const char *word;
  int value;
} wordValue_t;

// BG_ParseSlotList joins these values with OR, so they are used as bits. A new word has to go
// before the null entry.
static const wordValue_t slotWords[] = {
    {"head", SLOT_HEAD},         {"torso", SLOT_TORSO},   {"arms", SLOT_ARMS},       {"legs", SLOT_LEGS},
    {"backpack", SLOT_BACKPACK}, {"weapon", SLOT_WEAPON}, {"sidearm", SLOT_SIDEARM}, {nullptr, 0},
};

// Returns the entry itself rather than its value, so that a word whose value is 0 can be told from
// a word not found.
static const wordValue_t *FindWord(const wordValue_t *words, const char *token) {
  for (; words->word; words++)
    if (!Zu_stricmp(words->word, token)) return words;
  return nullptr;
}

// "2 head torso" gives SLOT_HEAD | SLOT_TORSO and leaves *text after "torso". A missing count
// gives 0 without a message.
int BG_ParseSlotList(const char **text) {
  const char *token = COM_ParseSimple(text);
  if (!token[0]) return 0;
  int slots = 0;
  // The count decides where the list ends. If it is too small, the words left over are taken as
  // keys by ParseFile; if it is too large, the keys that follow are taken as slot words. An
  // enormous count still stops at the end of the text, where the token is empty.
  for (int count = ParseInt(token); count > 0; count--) {
    token = COM_ParseSimple(text);
    if (!token[0]) break;
    const wordValue_t *slot = FindWord(slotWords, token);
    if (slot)
      slots |= slot->value;
    else
      G_Printf("^1ERROR: ^7unknown slot '%s'\n", token);
  }
  return slots;
}

// ---- Key tables ----

typedef enum {
  // The form alone tells ReadValue which type to write and how many tokens to take. A form added
  // here needs a case there, since the default branch stores nothing and still reports success.
  VALUE_INT,
  VALUE_FLOAT,
  VALUE_SCALE,          // a float; negative values become 0
  VALUE_TEXT,           // a pool text
  VALUE_TEXT_OR_EMPTY,  // "null" gives the empty text
  VALUE_TEXT_OR_NONE,   // "null" gives no text
  VALUE_NAME,           // a MAX_QPATH field, cut
  VALUE_NAME_OR_EMPTY,  // "null" gives the empty name
  VALUE_VECTOR,         // up to three floats
  VALUE_FLAG,           // the key alone sets a bool
  VALUE_ABILITY,        // the key alone sets bits of an int
  // A stage number, stored as the mask StageMask makes of it, so the field holds bits and not the
  // number.
  VALUE_STAGE,
  VALUE_TEAM,
  // A count and its words. Unlike the other forms that read tokens, it accepts an empty list.
  VALUE_SLOTS,
  VALUE_WORD,           // one of the row's words
  VALUE_MODEL           // an index 0..2, then a name
} valueForm_t;

// Joins a word table with the name its error message uses, so a row needs one pointer for both.
typedef struct {
  const char *label;  // in the message for an unknown word
  const wordValue_t *words;
} wordList_t;

// One key of a file. Rows are found by position as well: the index FindKey returns also marks the
// key as given in ParseFile.
typedef struct {
  const char *key;
  valueForm_t form;
  // Bytes from the start of the record, taken with offsetof, so reordering a record's fields needs
  // no change here.
  size_t offset;
  int bits;                 // VALUE_ABILITY
  const wordList_t *words;  // VALUE_WORD
} keyRow_t;

// A required key; an alternative key satisfies it as well.
typedef struct {
  // Text for the message alone, so it can name both keys of a choice, as "maxAmmo or infiniteAmmo"
  // does.
  const char *label;
  const char *key;
  // Null when no other key will do.
  const char *alternative;
} requirement_t;

// Size of the array in which ParseFile marks the keys it has met. FileKind refuses at compile time
// a table with more rows.
#define MAX_FILE_KEYS 40

// Everything ParseFile needs to know about one kind of file. It points to the tables and doesn't
// own them, so they must have static storage.
typedef struct {
  const keyRow_t *rows;
  int numRows;
  const requirement_t *required;  // in the order they are checked
  int numRequired;
} fileKind_t;

// The array sizes are deduced from the arguments, so the counts follow the tables by themselves
// when a row is added or removed.
template <size_t R, size_t Q>
static constexpr fileKind_t FileKind(const keyRow_t (&rows)[R], const requirement_t (&required)[Q]) {
  static_assert(R <= MAX_FILE_KEYS, "room to track every key");
  return {rows, (int)R, required, (int)Q};
}

static const wordValue_t modWords[] = {{"alienBuildable", MOD_ASPAWN}, {"humanBuildable", MOD_HSPAWN}, {nullptr, 0}};
static const wordList_t meansOfDeathWords = {"meanOfDeath", modWords};

static const wordValue_t buildWeaponValues[] = {{"allAlien", BUILD_WEAPON_ALL_ALIEN},
                                                {"advAlien", BUILD_WEAPON_ADV_ALIEN},
                                                {"human", BUILD_WEAPON_HUMAN},
                                                {nullptr, 0}};
static const wordList_t buildWeaponWords = {"buildWeapon", buildWeaponValues};

static const wordValue_t attackTypeValues[] = {{"none", WPN_NONE},         {"lockBlob", WPN_LOCKBLOB},
                                               {"hive", WPN_HIVE},         {"tesla", WPN_TESLAGEN},
                                               {"mgturret", WPN_MGTURRET}, {nullptr, 0}};
static const wordList_t attackTypeWords = {"attackType", attackTypeValues};

// Nothing checks the form against the field. VALUE_INT writes an int, VALUE_FLOAT a float, and
// VALUE_TEXT frees and replaces a char pointer, so the wrong form would damage the record.
#define ROW(record, key, form, field) {key, form, offsetof(record, field), 0, nullptr}
#define WORD_ROW(record, key, field, words) {key, VALUE_WORD, offsetof(record, field), 0, &words}
// These rows share one int field and differ in their bit, so a class file can give several of them
// in any order.
#define ABILITY_ROW(key, bit) {key, VALUE_ABILITY, offsetof(classAttr_t, abilities), bit, nullptr}
#define REQUIRED(key) {key, key, nullptr}

// A key left out keeps the value the record had before. The flag rows can set their field to true
// but have no way to set it back to false.
static const keyRow_t buildableAttrKeys[] = {
    ROW(buildableAttr_t, "humanName", VALUE_TEXT, humanName),
    ROW(buildableAttr_t, "description", VALUE_TEXT, description),
    ROW(buildableAttr_t, "buildPoints", VALUE_INT, buildPoints),
    ROW(buildableAttr_t, "stage", VALUE_STAGE, stages),
    ROW(buildableAttr_t, "health", VALUE_INT, health),
    ROW(buildableAttr_t, "regen", VALUE_INT, regen),
    ROW(buildableAttr_t, "splashDamage", VALUE_INT, splashDamage),
    ROW(buildableAttr_t, "splashRadius", VALUE_INT, splashRadius),
    WORD_ROW(buildableAttr_t, "meansOfDeath", meansOfDeath, meansOfDeathWords),
    ROW(buildableAttr_t, "team", VALUE_TEAM, team),
    WORD_ROW(buildableAttr_t, "buildWeapon", buildWeapon, buildWeaponWords),
    ROW(buildableAttr_t, "thinkPeriod", VALUE_INT, thinkPeriod),
    ROW(buildableAttr_t, "buildTime", VALUE_INT, buildTime),
    ROW(buildableAttr_t, "usable", VALUE_FLAG, usable),
    ROW(buildableAttr_t, "attackRange", VALUE_INT, attackRange),
    ROW(buildableAttr_t, "attackSpeed", VALUE_INT, attackSpeed),
    WORD_ROW(buildableAttr_t, "attackType", attackType, attackTypeWords),
    ROW(buildableAttr_t, "minNormal", VALUE_FLOAT, minNormal),
    ROW(buildableAttr_t, "allowInvertNormal", VALUE_FLAG, allowInvertNormal),
    ROW(buildableAttr_t, "needsCreep", VALUE_FLAG, needsCreep),
    ROW(buildableAttr_t, "creepSize", VALUE_INT, creepSize),
    ROW(buildableAttr_t, "dccTest", VALUE_FLAG, dccTest),
    ROW(buildableAttr_t, "transparentTest", VALUE_FLAG, transparentTest),
    ROW(buildableAttr_t, "unique", VALUE_FLAG, unique),
    ROW(buildableAttr_t, "reward", VALUE_INT, reward),
    ROW(buildableAttr_t, "radarFadeOut", VALUE_FLOAT, radarFadeOut),
};
// The order matters when several keys are missing, because ParseFile reports the first one and
// stops.
static const requirement_t buildableAttrRequired[] = {
    REQUIRED("humanName"), REQUIRED("description"), REQUIRED("buildPoints"), REQUIRED("stage"),
    REQUIRED("health"),    REQUIRED("meansOfDeath"), REQUIRED("team"),      REQUIRED("buildWeapon"),
    REQUIRED("buildTime"), REQUIRED("reward"),      REQUIRED("radarFadeOut"), REQUIRED("minNormal"),
};

// The "model" key may come several times with different indexes, filling one name of the models
// field each time.
static const keyRow_t buildableModelKeys[] = {
    ROW(buildableModel_t, "model", VALUE_MODEL, models),
    ROW(buildableModel_t, "modelScale", VALUE_SCALE, modelScale),
    ROW(buildableModel_t, "mins", VALUE_VECTOR, mins),
    ROW(buildableModel_t, "maxs", VALUE_VECTOR, maxs),
    ROW(buildableModel_t, "zOffset", VALUE_FLOAT, zOffset),
    ROW(buildableModel_t, "oldScale", VALUE_FLOAT, oldScale),
    ROW(buildableModel_t, "oldOffset", VALUE_FLOAT, oldOffset),
};
// One "model" line satisfies its requirement, whatever index it carries.
static const requirement_t buildableModelRequired[] = {
    REQUIRED("model"), REQUIRED("modelScale"), REQUIRED("mins"), REQUIRED("maxs"), REQUIRED("zOffset"),
};

// "regen" is a float here but an int in the buildable table: the same key word may have another
// form in another kind of file.
static const keyRow_t classAttrKeys[] = {
    ROW(classAttr_t, "description", VALUE_TEXT_OR_EMPTY, description),
    ROW(classAttr_t, "fovCvar", VALUE_TEXT_OR_EMPTY, fovCvar),
    ROW(classAttr_t, "stage", VALUE_STAGE, stages),
    ROW(classAttr_t, "health", VALUE_INT, health),
    ROW(classAttr_t, "fallDamage", VALUE_FLOAT, fallDamage),
    ROW(classAttr_t, "regen", VALUE_FLOAT, regen),
    ABILITY_ROW("wallClimber", SCA_WALLCLIMBER),
    ABILITY_ROW("takesFallDamage", SCA_TAKESFALLDAMAGE),
    ABILITY_ROW("fovWarps", SCA_FOVWARPS),
    ABILITY_ROW("alienSense", SCA_ALIENSENSE),
    ABILITY_ROW("canUseLadders", SCA_CANUSELADDERS),
    ABILITY_ROW("wallJumper", SCA_WALLJUMPER),
    ROW(classAttr_t, "buildDistance", VALUE_FLOAT, buildDistance),
    ROW(classAttr_t, "fov", VALUE_INT, fov),
    ROW(classAttr_t, "bob", VALUE_FLOAT, bob),
    ROW(classAttr_t, "bobCycle", VALUE_FLOAT, bobCycle),
    ROW(classAttr_t, "stepTime", VALUE_INT, stepTime),
    ROW(classAttr_t, "speed", VALUE_FLOAT, speed),
    ROW(classAttr_t, "acceleration", VALUE_FLOAT, acceleration),
    ROW(classAttr_t, "airAcceleration", VALUE_FLOAT, airAcceleration),
    ROW(classAttr_t, "friction", VALUE_FLOAT, friction),
    ROW(classAttr_t, "stopSpeed", VALUE_FLOAT, stopSpeed),
    ROW(classAttr_t, "jumpMagnitude", VALUE_FLOAT, jumpMagnitude),
    ROW(classAttr_t, "knockbackScale", VALUE_FLOAT, knockbackScale),
    ROW(classAttr_t, "cost", VALUE_INT, cost),
    ROW(classAttr_t, "value", VALUE_INT, value),
    ROW(classAttr_t, "radarFadeOut", VALUE_FLOAT, radarFadeOut),
};
static const requirement_t classAttrRequired[] = {
    REQUIRED("description"),  REQUIRED("fovCvar"),  REQUIRED("stage"),         REQUIRED("health"),
    REQUIRED("fallDamage"),   REQUIRED("regen"),    REQUIRED("fov"),           REQUIRED("stepTime"),
    REQUIRED("speed"),        REQUIRED("acceleration"), REQUIRED("airAcceleration"), REQUIRED("friction"),
    REQUIRED("stopSpeed"),    REQUIRED("jumpMagnitude"), REQUIRED("knockbackScale"), REQUIRED("cost"),
    REQUIRED("value"),        REQUIRED("radarFadeOut"),
};

// "name" is a pool text reached through a pointer, whereas "model", "skin" and "hud" are copied
// into fixed fields inside the record.
static const keyRow_t classModelKeys[] = {
    ROW(classModel_t, "model", VALUE_NAME_OR_EMPTY, model),
    ROW(classModel_t, "skin", VALUE_NAME_OR_EMPTY, skin),
    ROW(classModel_t, "hud", VALUE_NAME_OR_EMPTY, hud),
    ROW(classModel_t, "modelScale", VALUE_SCALE, modelScale),
    ROW(classModel_t, "shadowScale", VALUE_SCALE, shadowScale),
    ROW(classModel_t, "mins", VALUE_VECTOR, mins),
    ROW(classModel_t, "maxs", VALUE_VECTOR, maxs),
    ROW(classModel_t, "deadMins", VALUE_VECTOR, deadMins),
    ROW(classModel_t, "deadMaxs", VALUE_VECTOR, deadMaxs),
    ROW(classModel_t, "crouchMaxs", VALUE_VECTOR, crouchMaxs),
    ROW(classModel_t, "viewheight", VALUE_INT, viewheight),
    ROW(classModel_t, "crouchViewheight", VALUE_INT, crouchViewheight),
    ROW(classModel_t, "zOffset", VALUE_FLOAT, zOffset),
    ROW(classModel_t, "name", VALUE_TEXT, displayName),
    ROW(classModel_t, "shoulderOffsets", VALUE_VECTOR, shoulderOffsets),
};
// This kind has no optional keys: each row of classModelKeys appears here, so a new row is
// normally added to both tables.
static const requirement_t classModelRequired[] = {
    REQUIRED("model"),    REQUIRED("skin"),       REQUIRED("hud"),        REQUIRED("modelScale"),
    REQUIRED("shadowScale"), REQUIRED("mins"),    REQUIRED("maxs"),       REQUIRED("deadMins"),
    REQUIRED("deadMaxs"), REQUIRED("crouchMaxs"), REQUIRED("viewheight"), REQUIRED("crouchViewheight"),
    REQUIRED("zOffset"),  REQUIRED("name"),       REQUIRED("shoulderOffsets"),
};

static const keyRow_t weaponAttrKeys[] = {
    ROW(weaponAttr_t, "humanName", VALUE_TEXT, humanName),
    ROW(weaponAttr_t, "description", VALUE_TEXT_OR_EMPTY, description),
    ROW(weaponAttr_t, "stage", VALUE_STAGE, stages),
    ROW(weaponAttr_t, "usedSlots", VALUE_SLOTS, usedSlots),
    ROW(weaponAttr_t, "price", VALUE_INT, price),
    ROW(weaponAttr_t, "infiniteAmmo", VALUE_FLAG, infiniteAmmo),
    ROW(weaponAttr_t, "maxAmmo", VALUE_INT, maxAmmo),
    ROW(weaponAttr_t, "maxClips", VALUE_INT, maxClips),
    ROW(weaponAttr_t, "usesEnergy", VALUE_FLAG, usesEnergy),
    ROW(weaponAttr_t, "primaryAttackRate", VALUE_INT, primaryAttackRate),
    ROW(weaponAttr_t, "secondaryAttackRate", VALUE_INT, secondaryAttackRate),
    ROW(weaponAttr_t, "tertiaryAttackRate", VALUE_INT, tertiaryAttackRate),
    ROW(weaponAttr_t, "reloadTime", VALUE_INT, reloadTime),
    ROW(weaponAttr_t, "knockback", VALUE_FLOAT, knockback),
    ROW(weaponAttr_t, "hasAltMode", VALUE_FLAG, hasAltMode),
    ROW(weaponAttr_t, "hasThirdMode", VALUE_FLAG, hasThirdMode),
    ROW(weaponAttr_t, "isPurchasable", VALUE_FLAG, isPurchasable),
    ROW(weaponAttr_t, "isLongRanged", VALUE_FLAG, isLongRanged),
    ROW(weaponAttr_t, "canZoom", VALUE_FLAG, canZoom),
    ROW(weaponAttr_t, "zoomFov", VALUE_FLOAT, zoomFov),
    ROW(weaponAttr_t, "team", VALUE_TEAM, team),
};
// A weapon with infiniteAmmo needs no maxAmmo, so either key satisfies that entry.
static const requirement_t weaponAttrRequired[] = {
    REQUIRED("humanName"), REQUIRED("description"), REQUIRED("stage"), REQUIRED("price"),
    REQUIRED("primaryAttackRate"), {"maxAmmo or infiniteAmmo", "maxAmmo", "infiniteAmmo"}, REQUIRED("team"),
};

// An icon of "null" leaves a null pointer in the record, yet the key counts as given and satisfies
// its requirement.
static const keyRow_t upgradeAttrKeys[] = {
    ROW(upgradeAttr_t, "humanName", VALUE_TEXT, humanName),
    ROW(upgradeAttr_t, "description", VALUE_TEXT_OR_EMPTY, description),
    ROW(upgradeAttr_t, "stage", VALUE_STAGE, stages),
    ROW(upgradeAttr_t, "usedSlots", VALUE_SLOTS, usedSlots),
    ROW(upgradeAttr_t, "icon", VALUE_TEXT_OR_NONE, icon),
    ROW(upgradeAttr_t, "price", VALUE_INT, price),
    ROW(upgradeAttr_t, "team", VALUE_TEAM, team),
    ROW(upgradeAttr_t, "isPurchasable", VALUE_FLAG, isPurchasable),
    ROW(upgradeAttr_t, "isUsable", VALUE_FLAG, isUsable),
};
static const requirement_t upgradeAttrRequired[] = {
    REQUIRED("humanName"), REQUIRED("description"), REQUIRED("stage"),
    REQUIRED("price"),     REQUIRED("icon"),        REQUIRED("team"),
};

static const fileKind_t buildableAttrFile = FileKind(buildableAttrKeys, buildableAttrRequired);
static const fileKind_t buildableModelFile = FileKind(buildableModelKeys, buildableModelRequired);
static const fileKind_t classAttrFile = FileKind(classAttrKeys, classAttrRequired);
static const fileKind_t classModelFile = FileKind(classModelKeys, classModelRequired);
static const fileKind_t weaponAttrFile = FileKind(weaponAttrKeys, weaponAttrRequired);
static const fileKind_t upgradeAttrFile = FileKind(upgradeAttrKeys, upgradeAttrRequired);

// ---- Reading ----

static void ReplaceText(char **field, const char *text) {
  // The old text is released before the new one is copied, so text must not point into it. The
  // callers pass a fresh token, a literal or null.
  BG_Free(*field);
  *field = text ? BG_CopyString(text) : nullptr;
}

static bool IsNull(const char *token) { return !Zu_stricmp(token, "null"); }

// Reads the row's value tokens into the record; false when a value it needs is
// missing, which ends the file.
static bool ReadValue(const keyRow_t *row, const char **cursor, byte *record) {
  void *field = record + row->offset;
  switch (row->form) {
    // These forms come before the common token read below. The token after a flag is already the
    // next key, and reading it here would swallow it.
    case VALUE_FLAG:
      *(bool *)field = true;
      return true;
    // OR keeps the bits that earlier ability keys have set in the same field.
    case VALUE_ABILITY:
      *(int *)field |= row->bits;
      return true;
    case VALUE_SLOTS:
      *(int *)field = BG_ParseSlotList(cursor);
      return true;
    default:
      break;
  }

  const char *token = COM_ParseSimple(cursor);
  // An empty token means the text has ended before the value. The field is untouched and the
  // caller stops reading.
  if (!token[0]) return false;
  switch (row->form) {
    case VALUE_INT:
      *(int *)field = ParseInt(token);
      break;
    case VALUE_FLOAT:
      *(float *)field = ParseFloat(token);
      break;
    case VALUE_SCALE: {
      float scale = ParseFloat(token);
      *(float *)field = scale < 0.0f ? 0.0f : scale;
      break;
    }
    case VALUE_TEXT:
      ReplaceText((char **)field, token);
      break;
    // "null" still stores a pool copy of the empty text, so readers of the field get a valid
    // pointer.
    case VALUE_TEXT_OR_EMPTY:
      ReplaceText((char **)field, IsNull(token) ? "" : token);
      break;
    case VALUE_TEXT_OR_NONE:
      ReplaceText((char **)field, IsNull(token) ? nullptr : token);
      break;
    case VALUE_NAME:
      Zu_strncpyz((char *)field, token, MAX_QPATH);
      break;
    case VALUE_NAME_OR_EMPTY:
      Zu_strncpyz((char *)field, IsNull(token) ? "" : token, MAX_QPATH);
      break;
    // The first number is required, the other two are not. At the end of the text the components
    // left over keep their old values. In mid-file the next tokens are taken whatever they are:
    // "mins 1 2 maxs 3" gives 1, 2 and 0, and "3" is then reported as an unknown key.
    case VALUE_VECTOR: {
      float *v = (float *)field;
      v[0] = ParseFloat(token);
      for (int i = 1; i < 3; i++) {
        token = COM_ParseSimple(cursor);
        if (!token[0]) break;
        v[i] = ParseFloat(token);
      }
      break;
    }
    case VALUE_STAGE:
      *(int *)field = StageMask(ParseInt(token));
      break;
    case VALUE_TEAM:
      *(int *)field = BG_ParseTeam(token);
      break;
    // An unknown word leaves the field as it was but the result is still true, so the key counts
    // as given.
    case VALUE_WORD: {
      const wordValue_t *word = FindWord(row->words->words, token);
      if (word)
        *(int *)field = word->value;
      else
        G_Printf("^1ERROR: ^7unknown %s value '%s'\n", row->words->label, token);
      break;
    }
    case VALUE_MODEL: {
      int index = ParseInt(token);
      // An index outside the range is held at the nearest slot: -1 fills the first one and 9 the
      // last.
      index = index < 0 ? 0 : index >= MAX_BUILDABLE_MODELS ? MAX_BUILDABLE_MODELS - 1 : index;
      token = COM_ParseSimple(cursor);
      if (!token[0]) return false;
      // The field is treated as one block of names, MAX_QPATH bytes each, so index 1 starts at
      // byte MAX_QPATH.
      Zu_strncpyz((char *)field + index * MAX_QPATH, token, MAX_QPATH);
      break;
    }
    default:
      break;
  }
  return true;
}

// Returns the row's index, or -1. With two equal keys in a table the first row would win.
static int FindKey(const fileKind_t *kind, const char *key) {
  for (int i = 0; i < kind->numRows; i++)
    if (!Zu_stricmp(kind->rows[i].key, key)) return i;
  return -1;
}

// If the file can't be read, the record stays untouched and the required keys aren't checked, as
// the reader has already printed its message.
static void ParseFile(const char *path, const fileKind_t *kind, void *record) {
  char text[BG_CONFIG_FILE_CHARS];
  if (!BG_ReadWholeFile(path, text, sizeof(text))) return;

  bool given[MAX_FILE_KEYS] = {};
  const char *cursor = text;
  for (;;) {
    const char *token = COM_ParseSimple(&cursor);
    if (!token[0]) break;
    int key = FindKey(kind, token);
    if (key < 0) {
      G_Printf("^1ERROR: ^7%s: unknown token '%s'\n", path, token);
      // Just the unknown word is skipped, since its number of values isn't known. They are then
      // tried as keys themselves: an unknown key with the value 50 gives two messages.
      continue;
    }
    // A key whose value is missing isn't marked as given, so a required one is also reported by
    // the check below.
    if (!ReadValue(&kind->rows[key], &cursor, (byte *)record)) break;
    given[key] = true;
  }

  // A null key, the usual alternative, and a key that isn't in the table both count as not given.
  auto Given = [&](const char *key) {
    int row = key ? FindKey(kind, key) : -1;
    return row >= 0 && given[row];
  };
  for (int i = 0; i < kind->numRequired; i++) {
    const requirement_t *r = &kind->required[i];
    if (Given(r->key) || Given(r->alternative)) continue;
    G_Printf("^1ERROR: ^7%s not defined in %s\n", r->label, path);
    // One missing key is enough for a message; the rest show up once it has been added.
    break;
  }
}

// These wrappers are where the record's type and its table meet. ParseFile takes a void pointer
// and can't notice a wrong pairing.
void BG_ParseBuildableAttrFile(const char *path, buildableAttr_t *attr) { ParseFile(path, &buildableAttrFile, attr); }

void BG_ParseBuildableModelFile(const char *path, buildableModel_t *model) {
  ParseFile(path, &buildableModelFile, model);
}

void BG_ParseClassAttrFile(const char *path, classAttr_t *attr) { ParseFile(path, &classAttrFile, attr); }

void BG_ParseClassModelFile(const char *path, classModel_t *model) { ParseFile(path, &classModelFile, model); }

void BG_ParseWeaponAttrFile(const char *path, weaponAttr_t *attr) { ParseFile(path, &weaponAttrFile, attr); }

void BG_ParseUpgradeAttrFile(const char *path, upgradeAttr_t *attr) { ParseFile(path, &upgradeAttrFile, attr); }
