// The objects an operator or a map takes out of the game, by internal name.
#include <cstring>

#include "g_local.h"

// Each list ends with 0; room for every object of its kind and the 0.
static int disabledWeapons[WPN_NUM_WEAPONS];
static int disabledUpgrades[UPG_NUM_UPGRADES];
static int disabledClasses[CLS_NUM_CLASSES];
static int disabledBuildables[BLD_NUM_BUILDABLES];

// A zero-ended list being filled.
typedef struct {
  int *numbers;
  int room;
  int count;
} numberList_t;

static bool ListFull(const numberList_t *list) { return list->count >= list->room - 1; }

static void ListAppend(numberList_t *list, int number) {
  list->numbers[list->count++] = number;
  list->numbers[list->count] = 0;
}

// Where an item of a list goes: false when the name matches nothing.
typedef bool (*itemSorter_t)(const char *name, numberList_t *lists);

// Splits the text at commas; spaces before an item are skipped, spaces after it stay.
// Stops when any of the lists is full.
static void ParseList(const char *text, numberList_t *lists, int numLists, itemSorter_t sort, const char *kind) {
  for (int i = 0; i < numLists; i++) {
    lists[i].count = 0;
    if (lists[i].room > 0) lists[i].numbers[0] = 0;
  }
  char buffer[DISABLED_LIST_TEXT_CHARS];
  Zu_strncpyz(buffer, text ? text : "", sizeof(buffer));

  char *item = buffer;
  while (*item) {
    for (int i = 0; i < numLists; i++)
      if (ListFull(&lists[i])) return;
    char *end = strchr(item, ',');
    if (end) *end = '\0';
    while (*item == ' ') item++;
    if (!sort(item, lists)) G_Printf("^3Warning: ^7unknown %s %s\n", kind, item);
    if (!end) break;
    item = end + 1;
  }
}

static bool SortEquipment(const char *name, numberList_t *lists) {
  int weapon = BG_WeaponAttrsByName(name)->number;
  if (weapon) {
    ListAppend(&lists[0], weapon);
    return true;
  }
  int upgrade = BG_UpgradeAttrsByName(name)->number;
  if (upgrade) {
    ListAppend(&lists[1], upgrade);
    return true;
  }
  return false;
}

// The spectator is class 0, which would end the list: it counts as unknown.
static bool SortClass(const char *name, numberList_t *lists) {
  int pclass = BG_ClassAttrsByName(name)->number;
  if (pclass == CLS_SPECTATOR) return false;
  ListAppend(lists, pclass);
  return true;
}

static bool SortBuildable(const char *name, numberList_t *lists) {
  int buildable = BG_BuildableAttrsByName(name)->number;
  if (buildable == BLD_NONE) return false;
  ListAppend(lists, buildable);
  return true;
}

void BG_ParseEquipmentList(const char *text, int *weapons, int weaponRoom, int *upgrades, int upgradeRoom) {
  numberList_t lists[2] = {{weapons, weaponRoom, 0}, {upgrades, upgradeRoom, 0}};
  ParseList(text, lists, 2, SortEquipment, "equipment");
}

void BG_ParseClassList(const char *text, int *classes, int room) {
  numberList_t list = {classes, room, 0};
  ParseList(text, &list, 1, SortClass, "class");
}

void BG_ParseBuildableList(const char *text, int *buildables, int room) {
  numberList_t list = {buildables, room, 0};
  ParseList(text, &list, 1, SortBuildable, "buildable");
}

void BG_LoadDisabledLists(void) {
  char text[DISABLED_CVAR_CHARS];
  trap_GetCvarString("g_disabledEquipment", text, sizeof(text));
  BG_ParseEquipmentList(text, disabledWeapons, WPN_NUM_WEAPONS, disabledUpgrades, UPG_NUM_UPGRADES);
  trap_GetCvarString("g_disabledClasses", text, sizeof(text));
  BG_ParseClassList(text, disabledClasses, CLS_NUM_CLASSES);
  trap_GetCvarString("g_disabledBuildables", text, sizeof(text));
  BG_ParseBuildableList(text, disabledBuildables, BLD_NUM_BUILDABLES);
}

static bool Listed(const int *list, int number) {
  for (; *list; list++)
    if (*list == number) return true;
  return false;
}

bool BG_WeaponEnabled(int weapon) { return !Listed(disabledWeapons, weapon); }
bool BG_UpgradeEnabled(int upgrade) { return !Listed(disabledUpgrades, upgrade); }
bool BG_ClassEnabled(int pclass) { return !Listed(disabledClasses, pclass); }
bool BG_BuildableEnabled(int buildable) { return !Listed(disabledBuildables, buildable); }
