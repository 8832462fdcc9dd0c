// The game's objects: the fixed tables that number and name them, the records the
// level start fills from their files, the lookups, and the inventory, worth and
// evolution rules built on them.
#include <climits>
#include <cstring>

#include "g_local.h"
#include "shared/bg_parse.h"

#define BUILDABLE_IDLE_ANIMATION 3
#define BUILDABLE_THINK_PERIOD 100  // ms, unless the file says otherwise

// The name serves both as the lookup key and as part of the config file paths; entityName is the
// key for lookups by classname.
typedef struct {
  const char *name;
  const char *entityName;
} buildableData_t;

// Rows are placed by buildable number, so their order must match the BLD_ enumeration. Row 0 has
// null names, which is why every search starts at 1.
static const buildableData_t buildableData[BLD_NUM_BUILDABLES] = {
    {nullptr, nullptr},
    {"eggpod", "team_alien_spawn"},
    {"overmind", "team_alien_overmind"},
    {"barricade", "team_alien_barricade"},
    {"acid_tube", "team_alien_acid_tube"},
    {"trapper", "team_alien_trapper"},
    {"booster", "team_alien_booster"},
    {"hive", "team_alien_hive"},
    {"telenode", "team_human_spawn"},
    {"mgturret", "team_human_mgturret"},
    {"tesla", "team_human_tesla"},
    {"arm", "team_human_armoury"},
    {"dcc", "team_human_dcc"},
    {"medistat", "team_human_medistat"},
    {"reactor", "team_human_reactor"},
    {"repeater", "team_human_repeater"},
};

typedef struct {
  const char *name;
  int startWeapon;
  // Slots left out are 0, which is the spectator; CanEvolveInto refuses that class, so an empty
  // slot is passed over.
  int evolvesTo[CLASS_EVOLVE_SLOTS];  // in the order the evolution search tries them
} classData_t;

// Rows are placed by class number. The evolution links must not form a loop: the search recurses
// along them, and a loop of classes that cost nothing would never end.
static const classData_t classData[CLS_NUM_CLASSES] = {
    {"spectator", WPN_NONE, {}},
    {"builder", WPN_ABUILD, {CLS_BUILDERUPG, CLS_LEVEL0}},
    {"builderupg", WPN_ABUILDUPG, {}},
    {"level0", WPN_LEVEL0, {CLS_LEVEL1}},
    {"level1", WPN_LEVEL1, {CLS_LEVEL2, CLS_LEVEL1UPG}},
    {"level1upg", WPN_LEVEL1UPG, {CLS_LEVEL2}},
    {"level2", WPN_LEVEL2, {CLS_LEVEL3, CLS_LEVEL2UPG}},
    {"level2upg", WPN_LEVEL2UPG, {CLS_LEVEL3}},
    {"level3", WPN_LEVEL3, {CLS_LEVEL4, CLS_LEVEL3UPG}},
    {"level3upg", WPN_LEVEL3UPG, {CLS_LEVEL4}},
    {"level4", WPN_LEVEL4, {}},
    {"human_base", WPN_NONE, {}},
    {"human_bsuit", WPN_NONE, {}},
};

// Placed by weapon number, with null at 0. A weapon may share its name with a buildable, as hive
// does, because each kind is searched in its own table.
static const char *const weaponNames[WPN_NUM_WEAPONS] = {
    nullptr,   "level0",   "level1",   "level1upg", "level2", "level2upg", "level3",  "level3upg", "level4",
    "blaster", "rifle",    "psaw",     "shotgun",   "lgun",   "mdriver",   "chaingun", "flamer",   "prifle",
    "lcannon", "grenade",  "lockblob", "hive",      "teslagen", "mgturret", "abuild",  "abuildupg", "ckit",
};

// Placed by upgrade number, which is also the bit number in STAT_ITEMS and STAT_ACTIVEITEMS.
// Reordering changes the meaning of those bits.
static const char *const upgradeNames[UPG_NUM_UPGRADES] = {
    nullptr, "larmour", "helmet", "medkit", "battpack", "jetpack", "bsuit", "gren", "ammo",
};

// Index 0 of the buildable, weapon and upgrade arrays is never filled.
static buildableAttr_t buildableAttrs[BLD_NUM_BUILDABLES];
static buildableModel_t buildableModels[BLD_NUM_BUILDABLES];
// Unlike the other kinds, index 0 is used here: the spectator is a real class with its own files.
static classAttr_t classAttrs[CLS_NUM_CLASSES];
static classModel_t classModels[CLS_NUM_CLASSES];
static weaponAttr_t weaponAttrs[WPN_NUM_WEAPONS];
static upgradeAttr_t upgradeAttrs[UPG_NUM_UPGRADES];
// Set only by BG_LoadAllConfigs, not by the single loaders, and cleared by BG_FreeAllConfigs,
// which does nothing without it.
static bool configsLoaded;

// Lookups that find nothing return one of these instead of null, so a caller can read fields
// without a check and see number 0, no stages and no price.
static const buildableAttr_t emptyBuildableAttr = {};
static const buildableModel_t emptyBuildableModel = {};
static const classAttr_t emptyClassAttr = {};
static const classModel_t emptyClassModel = {};
static const weaponAttr_t emptyWeaponAttr = {};
static const upgradeAttr_t emptyUpgradeAttr = {};

// The records carry their numbers and names from the start, so that lookups by name
// (the disabled lists among them) answer before the first level has loaded them.
static bool NameRecords(void) {
  for (int b = BLD_NONE + 1; b < BLD_NUM_BUILDABLES; b++) {
    buildableAttrs[b].number = b;
    buildableAttrs[b].name = buildableData[b].name;
    buildableAttrs[b].entityName = buildableData[b].entityName;
  }
  for (int c = CLS_SPECTATOR; c < CLS_NUM_CLASSES; c++) {
    classAttrs[c].number = c;
    classAttrs[c].name = classData[c].name;
  }
  for (int w = WPN_NONE + 1; w < WPN_NUM_WEAPONS; w++) {
    weaponAttrs[w].number = w;
    weaponAttrs[w].name = weaponNames[w];
  }
  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++) {
    upgradeAttrs[u].number = u;
    upgradeAttrs[u].name = upgradeNames[u];
  }
  return true;
}
// The constant exists for its initialiser, which runs NameRecords when the module is loaded.
// Without it a lookup by name before the first load would find the right record but read number 0
// from it, which callers take for unknown.
static const bool recordsNamed = NameRecords();

static bool IsBuildable(int b) { return b > BLD_NONE && b < BLD_NUM_BUILDABLES; }
// Class 0 is inside the range, while 0 means none for the other three kinds.
static bool IsClass(int c) { return c >= CLS_SPECTATOR && c < CLS_NUM_CLASSES; }
static bool IsWeapon(int w) { return w > WPN_NONE && w < WPN_NUM_WEAPONS; }
static bool IsUpgrade(int u) { return u > UPG_NONE && u < UPG_NUM_UPGRADES; }

// stages holds one bit per stage: a value of 6 allows stages 1 and 2. The result is the bit
// itself, not 1, so test it against zero. The range check comes first because shifting a 32-bit
// int by a negative count or by 32 and more is undefined.
static int StageBit(int stages, int stage) { return stage >= 0 && stage < 32 ? stages & (1 << stage) : 0; }

// ---- Lookups ----

const buildableAttr_t *BG_BuildableAttrs(int buildable) {
  return IsBuildable(buildable) ? &buildableAttrs[buildable] : &emptyBuildableAttr;
}

// The search reads the fixed table, not the records, so it finds the same entry before and after
// loading. The pointer stays valid across levels, but the next load rewrites what it points to.
const buildableAttr_t *BG_BuildableAttrsByName(const char *name) {
  for (int b = BLD_NONE + 1; b < BLD_NUM_BUILDABLES; b++)
    if (!Zu_stricmp(buildableData[b].name, name)) return &buildableAttrs[b];
  return &emptyBuildableAttr;
}

const buildableAttr_t *BG_BuildableAttrsByClassname(const char *classname) {
  for (int b = BLD_NONE + 1; b < BLD_NUM_BUILDABLES; b++)
    if (!Zu_stricmp(buildableData[b].entityName, classname)) return &buildableAttrs[b];
  return &emptyBuildableAttr;
}

const buildableModel_t *BG_BuildableModel(int buildable) {
  return IsBuildable(buildable) ? &buildableModels[buildable] : &emptyBuildableModel;
}

// An unknown number has no stage bits and so is allowed at no stage.
bool BG_BuildableStageAllowed(int buildable, int stage) {
  return StageBit(BG_BuildableAttrs(buildable)->stages, stage) != 0;
}

// Either output may be null when it is not wanted. An unknown number gives a box of zero size.
void BG_BuildableBounds(int buildable, vec3_t mins, vec3_t maxs) {
  const buildableModel_t *model = BG_BuildableModel(buildable);
  if (mins) VectorCopy(model->mins, mins);
  if (maxs) VectorCopy(model->maxs, maxs);
}

const classAttr_t *BG_ClassAttrs(int pclass) { return IsClass(pclass) ? &classAttrs[pclass] : &emptyClassAttr; }

// A miss and the spectator both have number 0; only the name, null on a miss, tells them apart.
const classAttr_t *BG_ClassAttrsByName(const char *name) {
  for (int c = CLS_SPECTATOR; c < CLS_NUM_CLASSES; c++)
    if (!Zu_stricmp(classData[c].name, name)) return &classAttrs[c];
  return &emptyClassAttr;
}

const classModel_t *BG_ClassModel(int pclass) { return IsClass(pclass) ? &classModels[pclass] : &emptyClassModel; }

int BG_ClassStageAllowed(int pclass, int stage) { return StageBit(BG_ClassAttrs(pclass)->stages, stage); }

// All five outputs are optional: a null one is skipped.
void BG_ClassBounds(int pclass, vec3_t mins, vec3_t maxs, vec3_t crouchMaxs, vec3_t deadMins, vec3_t deadMaxs) {
  const classModel_t *model = BG_ClassModel(pclass);
  if (mins) VectorCopy(model->mins, mins);
  if (maxs) VectorCopy(model->maxs, maxs);
  if (crouchMaxs) VectorCopy(model->crouchMaxs, crouchMaxs);
  if (deadMins) VectorCopy(model->deadMins, deadMins);
  if (deadMaxs) VectorCopy(model->deadMaxs, deadMaxs);
}

// Nonzero when the class has at least one of the abilities in mask, not necessarily all of them.
int BG_ClassAbilityTest(int pclass, int mask) { return BG_ClassAttrs(pclass)->abilities & mask; }

const weaponAttr_t *BG_WeaponAttrs(int weapon) { return IsWeapon(weapon) ? &weaponAttrs[weapon] : &emptyWeaponAttr; }

const weaponAttr_t *BG_WeaponAttrsByName(const char *name) {
  for (int w = WPN_NONE + 1; w < WPN_NUM_WEAPONS; w++)
    if (!Zu_stricmp(weaponNames[w], name)) return &weaponAttrs[w];
  return &emptyWeaponAttr;
}

bool BG_WeaponStageAllowed(int weapon, int stage) { return StageBit(BG_WeaponAttrs(weapon)->stages, stage) != 0; }

const upgradeAttr_t *BG_UpgradeAttrs(int upgrade) {
  return IsUpgrade(upgrade) ? &upgradeAttrs[upgrade] : &emptyUpgradeAttr;
}

const upgradeAttr_t *BG_UpgradeAttrsByName(const char *name) {
  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++)
    if (!Zu_stricmp(upgradeNames[u], name)) return &upgradeAttrs[u];
  return &emptyUpgradeAttr;
}

bool BG_UpgradeStageAllowed(int upgrade, int stage) {
  return StageBit(BG_UpgradeAttrs(upgrade)->stages, stage) != 0;
}

const char *BG_TeamLabel(int team) {
  switch (team) {
    case TEAM_NONE:
      return "spectator";
    case TEAM_ALIENS:
      return "alien";
    case TEAM_HUMANS:
      return "human";
    default:
      return "<team>";
  }
}

// ---- Loading ----
//
// Every record starts from zeros and its defaults, never from what an earlier level
// left: the level start has reset the pool those texts came from.

void BG_LoadBuildableAttrs(void) {
  char path[MAX_QPATH];
  for (int b = BLD_NONE + 1; b < BLD_NUM_BUILDABLES; b++) {
    buildableAttr_t *attr = &buildableAttrs[b];
    // This also wipes the number and names that NameRecords gave, so they are set again at once.
    memset(attr, 0, sizeof(*attr));
    attr->number = b;
    attr->name = buildableData[b].name;
    attr->entityName = buildableData[b].entityName;
    // These defaults have to be in place before the parse, which would otherwise have its values
    // overwritten by them.
    attr->trajectoryType = TR_GRAVITY;
    attr->bounce = 0.0f;
    attr->idleAnimation = BUILDABLE_IDLE_ANIMATION;
    attr->thinkPeriod = BUILDABLE_THINK_PERIOD;
    Com_sprintf(path, sizeof(path), "configs/buildables/%s.attr.cfg", attr->name);
    BG_ParseBuildableAttrFile(path, attr);
  }
}

void BG_LoadBuildableModels(void) {
  char path[MAX_QPATH];
  for (int b = BLD_NONE + 1; b < BLD_NUM_BUILDABLES; b++) {
    memset(&buildableModels[b], 0, sizeof(buildableModels[b]));
    Com_sprintf(path, sizeof(path), "configs/buildables/%s.model.cfg", buildableData[b].name);
    BG_ParseBuildableModelFile(path, &buildableModels[b]);
  }
}

void BG_LoadClassAttrs(void) {
  char path[MAX_QPATH];
  for (int c = CLS_SPECTATOR; c < CLS_NUM_CLASSES; c++) {
    classAttr_t *attr = &classAttrs[c];
    memset(attr, 0, sizeof(*attr));
    attr->number = c;
    attr->name = classData[c].name;
    // The start weapon and the evolution links come from the fixed table above, since they refer
    // to other objects by number.
    attr->startWeapon = classData[c].startWeapon;
    memcpy(attr->evolvesTo, classData[c].evolvesTo, sizeof(attr->evolvesTo));
    Com_sprintf(path, sizeof(path), "configs/classes/%s.attr.cfg", attr->name);
    BG_ParseClassAttrFile(path, attr);
  }
}

void BG_LoadClassModels(void) {
  char path[MAX_QPATH];
  for (int c = CLS_SPECTATOR; c < CLS_NUM_CLASSES; c++) {
    memset(&classModels[c], 0, sizeof(classModels[c]));
    Com_sprintf(path, sizeof(path), "configs/classes/%s.model.cfg", classData[c].name);
    BG_ParseClassModelFile(path, &classModels[c]);
  }
}

void BG_LoadWeaponAttrs(void) {
  char path[MAX_QPATH];
  for (int w = WPN_NONE + 1; w < WPN_NUM_WEAPONS; w++) {
    weaponAttr_t *attr = &weaponAttrs[w];
    memset(attr, 0, sizeof(*attr));
    attr->number = w;
    attr->name = weaponNames[w];
    Com_sprintf(path, sizeof(path), "configs/weapon/%s.attr.cfg", attr->name);
    BG_ParseWeaponAttrFile(path, attr);
  }
}

void BG_LoadUpgradeAttrs(void) {
  char path[MAX_QPATH];
  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++) {
    upgradeAttr_t *attr = &upgradeAttrs[u];
    memset(attr, 0, sizeof(*attr));
    attr->number = u;
    attr->name = upgradeNames[u];
    Com_sprintf(path, sizeof(path), "configs/upgrades/%s.attr.cfg", attr->name);
    BG_ParseUpgradeAttrFile(path, attr);
  }
}

// The flag goes up last, once every kind has been through its loader, and from then on
// BG_FreeAllConfigs has something to free.
void BG_LoadAllConfigs(void) {
  BG_LoadBuildableAttrs();
  BG_LoadBuildableModels();
  BG_LoadClassAttrs();
  BG_LoadClassModels();
  BG_LoadWeaponAttrs();
  BG_LoadUpgradeAttrs();
  configsLoaded = true;
}

// Takes the address of the field so that the record is left with null and not with a pointer to
// freed text.
static void FreeText(char **text) {
  BG_Free(*text);
  *text = nullptr;
}

// Frees only the texts read from files. The name and entityName fields point at string literals in
// the fixed tables and must not be freed; they stay, so lookups by name go on working. Clearing
// the flag first makes a second call do nothing until the next full load. A new text field in a
// record needs its own line here.
void BG_FreeAllConfigs(void) {
  if (!configsLoaded) return;
  configsLoaded = false;
  for (int b = BLD_NONE + 1; b < BLD_NUM_BUILDABLES; b++) {
    FreeText(&buildableAttrs[b].humanName);
    FreeText(&buildableAttrs[b].description);
  }
  for (int c = CLS_SPECTATOR; c < CLS_NUM_CLASSES; c++) {
    FreeText(&classAttrs[c].description);
    FreeText(&classAttrs[c].fovCvar);
    FreeText(&classModels[c].displayName);
  }
  for (int w = WPN_NONE + 1; w < WPN_NUM_WEAPONS; w++) {
    FreeText(&weaponAttrs[w].humanName);
    FreeText(&weaponAttrs[w].description);
  }
  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++) {
    FreeText(&upgradeAttrs[u].humanName);
    FreeText(&upgradeAttrs[u].description);
    FreeText(&upgradeAttrs[u].icon);
  }
}

// ---- Inventory ----

bool BG_HasWeapon(int weapon, const int32_t *stats) {
  // STAT_WEAPON holds a single weapon, so the blaster is not stored beside it: every human counts
  // as having one. Asking for WPN_NONE is true when no weapon is held.
  return weapon == stats[STAT_WEAPON] || (weapon == WPN_BLASTER && stats[STAT_TEAM] == TEAM_HUMANS);
}

// A usercmd's selection byte minus 32 lands here, so numbers run far beyond the
// upgrades: only 1..8 name a bit.
static int32_t UpgradeBit(int upgrade) { return IsUpgrade(upgrade) ? (int32_t)1 << upgrade : 0; }

void BG_GiveUpgrade(int upgrade, int32_t *stats) { stats[STAT_ITEMS] |= UpgradeBit(upgrade); }
// For a number that names no upgrade the bit is 0, so its complement keeps all items and the call
// changes nothing.
void BG_TakeUpgrade(int upgrade, int32_t *stats) { stats[STAT_ITEMS] &= ~UpgradeBit(upgrade); }
bool BG_HasUpgrade(int upgrade, const int32_t *stats) { return (stats[STAT_ITEMS] & UpgradeBit(upgrade)) != 0; }
// Activating does not check that the upgrade is held; the two stats are separate masks with the
// same bit numbers.
void BG_SetUpgradeActive(int upgrade, int32_t *stats) { stats[STAT_ACTIVEITEMS] |= UpgradeBit(upgrade); }
void BG_ClearUpgradeActive(int upgrade, int32_t *stats) { stats[STAT_ACTIVEITEMS] &= ~UpgradeBit(upgrade); }

bool BG_IsUpgradeActive(int upgrade, const int32_t *stats) {
  return (stats[STAT_ACTIVEITEMS] & UpgradeBit(upgrade)) != 0;
}

// While a switch is pending or the old weapon is being lowered, the answer is the weapon being
// switched to, not the one still in hand.
int BG_ActiveWeapon(const playerState_t *ps) {
  if ((ps->pm_flags & PMF_WEAPON_SWITCH) || ps->weaponstate == WEAPON_DROPPING)
    return ps->persistant[PERS_NEWWEAPON];
  return ps->weapon;
}

#define LCANNON_SWITCH_CHARGE 100  // a charge above this pins the lcannon in hand

bool BG_WeaponSwitchAllowed(const playerState_t *ps) {
  // A charge of exactly 100 still allows the switch; 101 does not.
  if (ps->weapon == WPN_LCANNON && ps->stats[STAT_MISC] > LCANNON_SWITCH_CHARGE) return false;
  // Both conditions are needed to refuse: a weapon that is still timing out in another state does
  // not block the switch.
  return !(ps->weaponTime > 0 && ps->weaponstate == WEAPON_FIRING);
}

// Both the loaded ammo and the clips must equal their maximum. With the battery pack a maximum of
// 30 becomes 45 and one of 25 becomes 37.
bool BG_WeaponIsFull(int weapon, const int32_t *stats, int ammo, int clips) {
  const weaponAttr_t *attr = BG_WeaponAttrs(weapon);
  // Held in 64 bits because the maximum comes from a file, and tripling a large one would overflow
  // an int.
  int64_t maxAmmo = attr->maxAmmo;
  if (BG_HasUpgrade(UPG_BATTPACK, stats)) maxAmmo = maxAmmo * 3 / 2;  // 1.5 times, truncated
  return ammo == maxAmmo && clips == attr->maxClips;
}

// Looks for a held weapon that takes exactly the weapon slot and nothing else. If there is none, a
// human gets the blaster and anyone else WPN_NONE, unless the blaster is itself in STAT_WEAPON.
int BG_MainWeapon(const int32_t *stats) {
  for (int w = WPN_NONE + 1; w < WPN_NUM_WEAPONS; w++)
    if (weaponAttrs[w].usedSlots == SLOT_WEAPON && BG_HasWeapon(w, stats)) return w;
  return BG_HasWeapon(WPN_BLASTER, stats) ? WPN_BLASTER : WPN_NONE;
}

// Collects the slot bits of the weapon, the human's blaster and each held upgrade. A clash between
// an upgrade and what was counted before it is only reported; the result is still the union of all
// the bits.
int BG_OccupiedSlots(const int32_t *stats) {
  int slots = BG_WeaponAttrs(stats[STAT_WEAPON])->usedSlots;
  if (stats[STAT_TEAM] == TEAM_HUMANS) slots |= weaponAttrs[WPN_BLASTER].usedSlots;
  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++) {
    if (!BG_HasUpgrade(u, stats)) continue;
    int used = upgradeAttrs[u].usedSlots;
    if (slots & used) G_Printf("^3Warning: ^7held item %d conflicts with inventory slot %d\n", u, used);
    slots |= used;
  }
  return slots;
}

// Aliens are worth their class value alone. Humans add the price of each held upgrade, the weapon
// and the blaster.
int BG_PlayerWorth(const playerState_t *ps) {
  int worth = BG_ClassAttrs(ps->stats[STAT_CLASS])->value;
  if (ps->stats[STAT_TEAM] != TEAM_HUMANS) return worth;
  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++)
    if (BG_HasUpgrade(u, ps->stats)) worth += upgradeAttrs[u].price;
  // The blaster's price is added below for every human, so it is left out here to avoid counting
  // it twice when it is the weapon in hand.
  if (ps->stats[STAT_WEAPON] != WPN_BLASTER) worth += BG_WeaponAttrs(ps->stats[STAT_WEAPON])->price;
  return worth + weaponAttrs[WPN_BLASTER].price;
}

#define POISON_CLOUD_TIME 10000
#define POISON_CLOUD_BSUIT_TIME 7000
#define POISON_CLOUD_ARMOUR_SAVES 1000  // per helmet or light armour

// The savings add up: 10000 without protection, 8000 with helmet and light armour, 7000 with the
// battlesuit alone. The least these constants allow is 5000, so the result stays positive.
int BG_PoisonCloudDuration(const playerState_t *ps) {
  int duration = BG_HasUpgrade(UPG_BSUIT, ps->stats) ? POISON_CLOUD_BSUIT_TIME : POISON_CLOUD_TIME;
  if (BG_HasUpgrade(UPG_HELMET, ps->stats)) duration -= POISON_CLOUD_ARMOUR_SAVES;
  if (BG_HasUpgrade(UPG_LARMOUR, ps->stats)) duration -= POISON_CLOUD_ARMOUR_SAVES;
  return duration;
}

// ---- Evolution ----

static bool CanEvolveInto(int child, int stage) {
  // The spectator test has to be here because empty evolution slots hold that class. The child
  // must also be allowed at this stage and not be on the disabled list.
  return child != CLS_SPECTATOR && BG_ClassStageAllowed(child, stage) && BG_ClassEnabled(child);
}

// Costs come from files: in 64 bits they cannot wrap.
static int64_t EvolveCost(int child) { return (int64_t)classAttrs[child].cost * ALIEN_CREDITS_PER_EVO; }

// Returns the cheapest total in credits for getting from one class to the other, with spent
// already included, or -1 if no path works. Every class on the way must pass CanEvolveInto, not
// just the last. If each step cost 400, level1 to level3 would give 800 through level2, beating
// 1200 through level1upg and level2.
int BG_ClassCanEvolveFromTo(int from, int to, int credits, int stage, int spent) {
  // Staying in the same class is not an evolution and gives -1, not a cost of 0.
  if (credits < spent || from == CLS_SPECTATOR || to == CLS_SPECTATOR || from == to) return -1;
  if (!IsClass(from)) {
    G_Printf("^3Warning: ^7fallthrough in BG_ClassCanEvolveFromTo\n");
    return -1;
  }
  int best = -1;
  for (int child : classAttrs[from].evolvesTo) {
    if (!CanEvolveInto(child, stage)) continue;
    int64_t cost = spent + EvolveCost(child);
    if (cost > credits) continue;  // no path through this child is affordable
    // The test above has already bounded the cost by credits, so it cannot be too large for an
    // int; only a negative cost from a file could take it below the range.
    if (cost < INT_MIN) cost = INT_MIN;
    int total = (int)cost;
    // An intermediate child carries the running total on as spent, so the credit check in the
    // deeper call covers the whole path.
    if (child != to) total = BG_ClassCanEvolveFromTo(child, to, credits, stage, total);
    // A total of -1 marks a dead end and is skipped, so it cannot pass for the cheapest path.
    if (total >= 0 && (best < 0 || total < best)) best = total;
  }
  return best;
}

// Looks only at direct children, since any longer evolution has to begin with one of them. The
// whole cost is compared with credits, so a cost equal to them is affordable.
bool BG_AlienCanEvolve(int pclass, int credits, int stage) {
  if (!IsClass(pclass)) {
    G_Printf("^3Warning: ^7fallthrough in BG_AlienCanEvolve\n");
    return false;
  }
  for (int child : classAttrs[pclass].evolvesTo)
    if (CanEvolveInto(child, stage) && EvolveCost(child) <= credits) return true;
  return false;
}
