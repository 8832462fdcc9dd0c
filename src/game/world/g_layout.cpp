// Layouts: saved arrangements of buildables for one map, one text line a building.
// The level start chooses one from a list and places its buildings in place of the
// map's own.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "g_local.h"

// Turns the buildings standing in the level into text lines under layouts/, and such lines back
// into buildings. Choosing and loading are two separate steps, handed out by G_LayoutServices:
// ChooseLayout leaves a name in level.layout, and LoadLayout later reads the file of that name, so
// the choice has to come first. An empty or builtin name makes the load return at once. Saving and
// loading share the field order of a line, which must change on both sides together.
#define LAYOUT_PATH_CHARS 256
#define LAYOUT_LIST_CHARS 256
#define LAYOUT_FILES_CHARS 640
#define LAYOUT_LINE_CHARS 1024
#define LAYOUT_READ_CHARS 4096
#define LAYOUT_FIELDS 13

static void MapName(char *out, int size) { trap_GetCvarString("mapname", out, size); }

static bool IsBuiltin(const char *name) { return !Zu_stricmp(name, BUILTIN_LAYOUT); }

// The name's length is tested before the path is built. A file of length zero counts as missing,
// just like one that cannot be opened.
bool G_LayoutExists(const char *map, const char *name) {
  if (strlen(name) >= MAX_LAYOUT_NAME) return false;
  char path[LAYOUT_PATH_CHARS];
  Com_sprintf(path, sizeof(path), "layouts/%s/%s.dat", map, name);
  fileHandle_t f;
  int length = trap_OpenFile(path, &f, FS_READ);
  if (f) trap_CloseFile(f);
  return length > 0;
}

// ---- Saving ----

void G_SaveLayout(const char *name) {
  char map[MAX_QPATH];
  MapName(map, sizeof(map));
  if (!map[0]) {
    G_Printf("layoutsave: mapname is null\n");
    return;
  }
  char path[LAYOUT_PATH_CHARS];
  Com_sprintf(path, sizeof(path), "layouts/%s/%s.dat", map, name);
  fileHandle_t f;
  trap_OpenFile(path, &f, FS_WRITE);
  if (!f) {
    G_Printf("layoutsave: could not open %s\n", path);
    return;
  }
  G_Printf("layoutsave: saving layout to %s\n", path);
  // Client slots fill the start of the entity table, so the scan begins behind them.
  for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
    const gentity_t *ent = &g_entities[i];
    if (!ent->inuse || ent->s.eType != ENT_BUILDABLE) continue;
    const float *o = ent->s.pos.trBase, *a = ent->s.angles, *n = ent->s.origin2, *t = ent->s.angles2;
    char line[LAYOUT_LINE_CHARS];
    // The order is origin, angles, origin2, angles2. LoadLayoutLine depends on it when it hands
    // the four vectors on.
    int length = Com_sprintf(line, sizeof(line), "%s %f %f %f %f %f %f %f %f %f %f %f %f\n",
                             BG_BuildableAttrs(ent->s.modelindex)->name, o[0], o[1], o[2], a[0], a[1], a[2], n[0],
                             n[1], n[2], t[0], t[1], t[2]);
    trap_WriteFile(line, length, f);
  }
  trap_CloseFile(f);
}

// ---- Listing ----

int G_BuildLayoutList(const char *map, char *out, int size) {
  // The builtin entry opens the list without a file of its own, hence the plus one in the returned
  // count.
  char list[LAYOUT_LIST_CHARS] = BUILTIN_LAYOUT " ";
  char files[LAYOUT_FILES_CHARS];
  int existing = trap_ListFiles(va("layouts/%s", map), ".dat", files, sizeof(files));
  int taken = 0;
  const char *name = files;
  // The names lie one after another, each ended by a zero byte. Both the count and the end of the
  // buffer bound the walk.
  for (int i = 0; i < existing && name < files + sizeof(files); i++) {
    size_t length = strnlen(name, (size_t)(files + sizeof(files) - name));
    // "base.dat" has length 8, so 4 characters are copied. A name of four characters or fewer
    // would leave nothing before the suffix.
    if (length > 4) {
      // The name without ".dat", its space and the list's terminator must fit.
      if (strlen(list) + length - 4 + 1 >= sizeof(list)) break;
      strncat(list, name, length - 4);
      Zu_strcat(list, sizeof(list), " ");
      taken++;
    }
    name += length + 1;
  }
  if (taken < existing)
    G_Printf("^3Warning: ^7layout list was truncated to %d layouts, but %d layout files exist in layouts/%s/.\n",
             taken, existing, map);
  Zu_strncpyz(out, list, size);
  return taken + 1;
}

// ---- Choosing ----

static void ChooseLayout(void) {
  char list[LAYOUT_LIST_CHARS], map[MAX_QPATH];
  MapName(map, sizeof(map));
  trap_GetCvarString("g_layouts", list, sizeof(list));
  // Emptied once read, so a list set here serves one choice; the next falls back to
  // g_defaultLayouts, then to the automatic list.
  trap_SetCvar("g_layouts", "");
  if (!list[0]) trap_GetCvarString("g_defaultLayouts", list, sizeof(list));
  if (!list[0] && trap_GetCvarInteger("g_layoutAuto")) G_BuildLayoutList(map, list, sizeof(list));
  if (!list[0]) return;

  char valid[LAYOUT_LIST_CHARS] = "";
  int count = 0;
  const char *text = list;
  for (const char *token = COM_ParseSimple(&text); token[0]; token = COM_ParseSimple(&text)) {
    if (!IsBuiltin(token) && !G_LayoutExists(map, token)) {
      G_Printf("^3Warning: ^7layout \"%s\" does not exist\n", token);
      continue;
    }
    Zu_strcat(valid, sizeof(valid), va("%s ", token));
    count++;
  }
  if (!count) {
    G_Printf("^1ERROR: ^7none of the specified layouts could be found, using map default\n");
    return;
  }
  // For a draw from 0 to 32767 and a count of 3 the divisor is 10923, giving 0, 1 or 2. Without
  // the plus one the highest draws could give 3, one past the last name.
  int pick = BG_Rand() / (32767 / count + 1);
  text = valid;
  const char *token = COM_ParseSimple(&text);
  for (int i = 0; i < pick; i++) token = COM_ParseSimple(&text);
  Zu_strncpyz(level.layout, token, sizeof(level.layout));
  G_Printf("using layout \"%s\" from list (%s)\n", level.layout, valid);
  trap_SetCvar("layout", level.layout);
}

// ---- Loading ----

// One line of the file: false when it does not hold a name of at most 63
// characters and twelve finite numbers.
static bool ParseLayoutLine(const char *line, char *name, vec3_t fields[4]) {
  while (*line == ' ') line++;
  size_t length = strcspn(line, " \t\r\n");
  if (!length || length >= MAX_LAYOUT_NAME) return false;
  memcpy(name, line, length);
  name[length] = '\0';
  const char *p = line + length;
  for (int i = 0; i < LAYOUT_FIELDS - 1; i++) {
    char *end;
    // strtof skips leading blanks and leaves end at p when it finds no number, which is how a line
    // with too few fields is noticed.
    float value = strtof(p, &end);
    if (end == p || !std::isfinite(value)) return false;
    // Number 7, counted from 0, lands in fields[2][1].
    fields[i / 3][i % 3] = value;
    p = end;
  }
  return true;
}

static void LoadLayoutLine(const char *line, int number) {
  char name[MAX_LAYOUT_NAME];
  vec3_t fields[4];
  if (!ParseLayoutLine(line, name, fields)) {
    G_Printf("^3Warning: ^7malformed line %d in layout %s. skipping\n", number, level.layout);
    return;
  }
  const buildableAttr_t *attr = BG_BuildableAttrsByName(name);
  if (!attr || attr->number <= BLD_NONE || attr->number >= BLD_NUM_BUILDABLES) {
    G_Printf("^3Warning: ^7bad buildable name (%s) in layout. skipping\n", name);
    return;
  }
  // The arguments do not follow the file's order: angles, angles2 and origin2 come first, and the
  // origin in fields[0] goes last.
  G_LayoutBuildItem(fields[1], fields[3], fields[2], attr->number, fields[0]);
}

static void LoadLayout(void) {
  if (!level.layout[0] || IsBuiltin(level.layout)) return;
  char map[MAX_QPATH], path[LAYOUT_PATH_CHARS];
  MapName(map, sizeof(map));
  Com_sprintf(path, sizeof(path), "layouts/%s/%s.dat", map, level.layout);
  fileHandle_t f;
  int remaining = trap_OpenFile(path, &f, FS_READ);
  if (remaining < 0) {
    G_Printf("ERROR: layout %s could not be opened\n", level.layout);
    return;
  }
  // Read a piece at a time: a large file must not take the pool from the level.
  char chunk[LAYOUT_READ_CHARS], line[LAYOUT_LINE_CHARS];
  // These live outside the read loop, so a line cut by the end of one chunk is continued by the
  // next.
  int length = 0, number = 0;
  bool overflow = false;
  while (remaining > 0 && !overflow) {
    int n = remaining < (int)sizeof(chunk) ? remaining : (int)sizeof(chunk);
    trap_ReadFile(chunk, n, f);
    remaining -= n;
    for (int i = 0; i < n; i++) {
      if (chunk[i] == '\n') {
        line[length] = '\0';
        LoadLayoutLine(line, ++number);
        length = 0;
        continue;
      }
      line[length++] = chunk[i];
      // One place stays free for the terminator, so 1023 characters without a newline end the
      // load. Buildings from earlier lines stay placed.
      if (length == LAYOUT_LINE_CHARS - 1) {
        line[length] = '\0';
        G_Printf("^1ERROR: ^7line overflow in %s before \"%s\"\n", path, line);
        overflow = true;
        break;
      }
    }
  }
  trap_CloseFile(f);
}

void G_LayoutServices(gameServices_t *s) {
  s->G_ChooseLayout = ChooseLayout;
  s->G_LoadLayout = LoadLayout;
}
