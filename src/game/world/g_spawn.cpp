// Spawning the map: its entity text read block by block into the spawn variables,
// the world's block, and every other block turned into an entity through the
// spawn-field table (its keys) and the spawn table (its class). Values of map
// entities, resolved from the entity's own keys, its class's defaults and a
// fallback.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g_local.h"

// Kept below 1 so that a limited variance ends up strictly smaller than its time: a time of 2 with
// a variance of 3 becomes 2 with 1.98.
#define VARIANCE_LIMIT 0.99f  // of the time: the largest variance kept
// Size of each of the two stack buffers that hold a key and a value while a block is read,
// terminator included.
#define ENTITY_TOKEN_CHARS 1024

// What a class asks of an entity's wiring before its spawn function runs.
typedef enum {
  // Falls to the default case of ChainSatisfied, so an entity without a name or calls still
  // spawns.
  CHAIN_NONE,
  CHAIN_CALLS,           // sources: something to call
  CHAIN_NAME,            // entities that act when called: a name
  CHAIN_NAME_AND_CALLS,  // relays: both
  CHAIN_AIMED_AT         // positions others aim at: a name
} chainRule_t;

// One constant row per class name. G_CallSpawn finds it by bisection, and the row's index also
// picks the class's record in classStates.
typedef struct {
  const char *name;  // as written in maps
  void (*spawn)(gentity_t *ent);
  int chain;         // chainRule_t
  int versionState;  // versionState_t
  const char *replacement;  // the current classname of a deprecated class
} entityClassRow_t;

// Decides how G_ParseField converts a value and how much it writes at the row's offset: one
// number, one pointer, or two to four floats. The target and call types append to the entity's
// arrays instead.
typedef enum {
  SPAWNFIELD_INT,
  SPAWNFIELD_FLOAT,
  SPAWNFIELD_STRING,
  SPAWNFIELD_TARGET,
  SPAWNFIELD_CALLTARGET,
  SPAWNFIELD_TIME,
  SPAWNFIELD_VECTOR,
  SPAWNFIELD_VECTOR4,
  SPAWNFIELD_YAW,
  SPAWNFIELD_SOUND
} spawnFieldType_t;

// A row's type must match the field behind its offset, because G_ParseField casts the address to
// that type without a check.
typedef struct {
  const char *key;
  size_t offset;  // of the field it fills (unused for targets and calls)
  int type;       // spawnFieldType_t
  int versionState;
  const char *replacement;  // the current key of a deprecated one
} spawnFieldRow_t;

// A null text in a message shows as empty.
static const char *Text(const char *text) { return text ? text : ""; }

// Errors still show at -1, where warnings are already silent; from -2 down both are silent.
static bool Errors(void) { return g_debugEntities.integer >= -1; }
// States below VERSION_QUIET_STATES warn from level 0. The quiet ones need level 1 or more, so old
// but common names don't flood the console.
static bool Warnings(int versionState) {
  return versionState < VERSION_QUIET_STATES ? g_debugEntities.integer >= 0 : g_debugEntities.integer > 0;
}

// atof and sscanf accept texts such as "nan" and "inf". Turning those into 0 keeps them out of
// positions, angles and times, where they would spread through later arithmetic.
static float Finite(float f) { return std::isfinite(f) ? f : 0.0f; }

// ---- Spawn variables ----

static void AddSpawnVarToken(const char *token, char **out) {
  // Counts the terminator, since keys and values lie one after another in the shared pool as
  // separate strings.
  int length = (int)strlen(token) + 1;
  // Tested before the copy, so the pool can be filled exactly to its last byte but not beyond. The
  // copy below relies on G_Error not returning.
  if (level.numSpawnVarChars + length > MAX_SPAWN_VARS_CHARS) G_Error("G_AddSpawnVarToken: MAX_SPAWN_VARS_CHARS");
  *out = level.spawnVarChars + level.numSpawnVarChars;
  memcpy(*out, token, (size_t)length);
  level.numSpawnVarChars += length;
}

// Reads one brace-enclosed block into level.spawnVars. False means the text ended where a block
// could have begun; an end anywhere else is an error. Each call reuses the same pool, so pointers
// into the previous block's texts are stale afterwards and whatever must last has to be copied.
bool G_ParseSpawnVars(void) {
  char key[ENTITY_TOKEN_CHARS], value[ENTITY_TOKEN_CHARS];
  level.numSpawnVars = 0;
  level.numSpawnVarChars = 0;

  if (!trap_GetEntityToken(key, sizeof(key))) return false;
  // Only the first character is compared, here and for the closing brace.
  if (key[0] != '{') G_Error("G_ParseSpawnVars: found %s when expecting {", key);
  for (;;) {
    if (!trap_GetEntityToken(key, sizeof(key))) G_Error("G_ParseSpawnVars: EOF without closing brace");
    // A brace in the key's place ends the block. An empty block is accepted and leaves
    // numSpawnVars at 0, which G_SpawnEntityFromSpawnVars handles.
    if (key[0] == '}') return true;
    if (!trap_GetEntityToken(value, sizeof(value))) G_Error("G_ParseSpawnVars: EOF without closing brace");
    // A brace here means the last key had no value. It also means that a value can't begin with a
    // closing brace.
    if (value[0] == '}') G_Error("G_ParseSpawnVars: closing brace without data");
    // Comes before the two writes below, which use numSpawnVars as their index.
    if (level.numSpawnVars == MAX_SPAWN_VARS) G_Error("G_ParseSpawnVars: MAX_SPAWN_VARS");
    AddSpawnVarToken(key, &level.spawnVars[level.numSpawnVars][0]);
    AddSpawnVarToken(value, &level.spawnVars[level.numSpawnVars][1]);
    // Raised only after both texts are stored, so the count covers complete pairs.
    level.numSpawnVars++;
  }
}

// Looks a key up in the current block, ignoring case, and reports whether it was there. A found
// text points into the shared pool and lasts until the next G_ParseSpawnVars; otherwise the
// caller's own default pointer is handed back.
bool G_SpawnString(const char *key, const char *defaultText, const char **out) {
  // Outside spawning the pool holds leftovers, so each lookup yields the default. The flag must be
  // set before the map is spawned, or SP_worldspawn would see an empty classname and stop.
  if (level.spawning) {
    for (int i = 0; i < level.numSpawnVars; i++) {
      // The first of several equal keys wins here, whereas in G_ParseField a later one overwrites
      // the plain field again.
      if (!Zu_stricmp(key, level.spawnVars[i][0])) {
        *out = level.spawnVars[i][1];
        return true;
      }
    }
  }
  *out = defaultText;
  return false;
}

// The result tells whether the key was present, not whether its text was a number: "abc" gives
// true and 0. The default is parsed the same way, so it must be a text and not null.
bool G_SpawnFloat(const char *key, const char *defaultText, float *out) {
  const char *text;
  bool present = G_SpawnString(key, defaultText, &text);
  *out = Finite((float)atof(text));
  return present;
}

// atoi stops at the first character that isn't part of a number, so "12abc" gives 12 and "abc"
// gives 0.
bool G_SpawnInt(const char *key, const char *defaultText, int *out) {
  const char *text;
  bool present = G_SpawnString(key, defaultText, &text);
  *out = atoi(text);
  return present;
}

// Up to count numbers of the text; those missing or not finite read as 0.
static void ParseFloats(const char *text, float *out, int count) {
  // Four zeros whatever the count, because sscanf below is given four places to fill. Count may
  // therefore be at most 4.
  float v[4] = {0, 0, 0, 0};
  // Scanning stops at the first part that isn't a number and leaves the rest at 0: "1 2" gives 1 2
  // 0, and "1 x 3" gives 1 0 0.
  sscanf(text, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
  for (int i = 0; i < count; i++) out[i] = Finite(v[i]);
}

// The default text goes through the same parsing, so it is written like a map value, for instance
// "0 0 0".
bool G_SpawnVector(const char *key, const char *defaultText, vec3_t out) {
  const char *text;
  bool present = G_SpawnString(key, defaultText, &text);
  ParseFloats(text, out, 3);
  return present;
}

// Accepts 0, 1, "true" and "false" in any case. Everything else, such as "2" or "yes", counts as
// not given and yields the default.
int G_SpawnBoolean(const char *key, int defaultValue) {
  const char *text;
  if (!G_SpawnString(key, "", &text)) return defaultValue;
  int number;
  // A text that is a whole number is settled here and isn't compared with the words below.
  if (Zu_ParseInt(text, &number)) return number == 1 ? 1 : number == 0 ? 0 : defaultValue;
  if (!Zu_stricmp(text, "true")) return 1;
  if (!Zu_stricmp(text, "false")) return 0;
  return defaultValue;
}

// ---- The world ----

// The map-wide settings the world's block may override, by key.
static const struct {
  // Matched through G_SpawnString, so its case in the map doesn't matter.
  const char *key;
  const char *cvar;
} worldCvars[] = {
    {"gravity", "g_gravity"},
    {"humanMaxStage", "g_humanMaxStage"},
    {"alienMaxStage", "g_alienMaxStage"},
    {"humanBuildPoints", "g_humanBuildPoints"},
    {"humanRepeaterBuildPoints", "g_humanRepeaterBuildPoints"},
    {"alienBuildPoints", "g_alienBuildPoints"},
    {"disabledEquipment", "g_disabledEquipment"},
    {"disabledClasses", "g_disabledClasses"},
    {"disabledBuildables", "g_disabledBuildables"},
};

// Works on the block parsed last, so it has to run right after the first G_ParseSpawnVars. The
// world doesn't pass through G_CallSpawn and has no row in the class table, which is why a second
// worldspawn block is reported there as misplaced.
void SP_worldspawn(void) {
  const char *text;
  // A missing classname becomes an empty text, which fails the comparison below just as a wrong
  // one does.
  G_SpawnString("classname", "", &text);
  if (Zu_stricmp(text, "worldspawn"))
    G_Error("SP_worldspawn: The first entry in the spawn string isn't of expected type 'worldspawn'");

  trap_SetConfigstring(CONFIGSTRING_GAME_NAME, GAME_NAME);
  trap_SetConfigstring(CONFIGSTRING_LEVEL_START_TIME, va("%i", level.startTime));
  // Music and message are written even when the key is missing, so an empty text replaces whatever
  // the configstring held.
  G_SpawnString("music", "", &text);
  trap_SetConfigstring(CONFIGSTRING_MUSIC, text);
  G_SpawnString("message", "", &text);
  trap_SetConfigstring(CONFIGSTRING_MESSAGE, text);
  // Unlike the two above, this configstring is left alone when the map doesn't name a texture.
  if (G_SpawnString("gradingTexture", "", &text))
    trap_SetConfigstring(CONFIGSTRING_GRADING_TEXTURES, va("%i %f %s", 0, 0.0, text));
  trap_SetConfigstring(CONFIGSTRING_MOTD, g_motd.string);

  // A cvar is changed only when the map has its key. The text is passed on as written, without a
  // check that it is a number.
  for (const auto &row : worldCvars)
    if (G_SpawnString(row.key, "", &text)) trap_SetCvar(row.cvar, text);

  // The world sits in a fixed slot rather than one from G_Spawn, because traces report it by this
  // number.
  gentity_t *world = &g_entities[ENTITYNUM_WORLD];
  world->s.number = ENTITYNUM_WORLD;
  world->r.ownerNum = ENTITYNUM_NONE;
  world->classname = "worldspawn";
  // The "no entity" number gets a record too. Trace code such as BulletFire indexes g_entities
  // with the number it hit without testing for a miss first, so the slot has to hold something
  // readable.
  gentity_t *nothing = &g_entities[ENTITYNUM_NONE];
  nothing->s.number = ENTITYNUM_NONE;
  nothing->r.ownerNum = ENTITYNUM_NONE;
  nothing->classname = "nothing";

  // Stands when warmup is off; the block below overwrites it with the end time when warmup is on.
  trap_SetConfigstring(CONFIGSTRING_WARMUP, "-1");
  if (g_doWarmup.integer) {
    // The cast makes the whole sum 64-bit, so a large setting is clamped and doesn't wrap: 3000000
    // seconds would be 3000000000 ms, more than an int holds. With 20 seconds and levelTime equal
    // to startTime the result is 20000, a time counted from the level's start.
    level.warmupTime = G_ClampToInt((int64_t)g_warmup.integer * 1000 + level.levelTime - level.startTime);
    trap_SetConfigstring(CONFIGSTRING_WARMUP, va("%i", level.warmupTime));
    G_LogPrintf("Warmup: %i\n", g_warmup.integer);
  }
  level.timeLimit = g_timelimit.integer;
}

// ---- The spawn-field table ----

#define ELEMENT_OF(field, index) (FOFS(field) + (index) * sizeof(((gentity_t *)nullptr)->field[0]))

// Sorted by Zu_stricmp for bisection.
static const spawnFieldRow_t spawnFields[] = {
    {"acceleration", FOFS(acceleration), SPAWNFIELD_VECTOR, VERSION_CURRENT, nullptr},
    {"alias", ELEMENT_OF(names, 2), SPAWNFIELD_STRING, VERSION_CURRENT, nullptr},
    {"alpha", FOFS(alpha), SPAWNFIELD_VECTOR, VERSION_CURRENT, nullptr},
    {"amount", FOFS(amount), SPAWNFIELD_INT, VERSION_CURRENT, nullptr},
    {"angle", FOFS(s.angles), SPAWNFIELD_YAW, VERSION_DEPRECATED_QUIET, "yaw"},
    {"angles", FOFS(s.angles), SPAWNFIELD_VECTOR, VERSION_CURRENT, nullptr},
    {"animation", FOFS(animation), SPAWNFIELD_VECTOR4, VERSION_CURRENT, nullptr},
    {"bounce", FOFS(physicsBounce), SPAWNFIELD_FLOAT, VERSION_CURRENT, nullptr},
    {"classname", FOFS(classname), SPAWNFIELD_STRING, VERSION_CURRENT, nullptr},
    {"delay", FOFS(delay), SPAWNFIELD_TIME, VERSION_CURRENT, nullptr},
    {"dmg", FOFS(configDamage), SPAWNFIELD_INT, VERSION_CURRENT, nullptr},
    {"health", FOFS(configHealth), SPAWNFIELD_INT, VERSION_CURRENT, nullptr},
    {"message", FOFS(message), SPAWNFIELD_STRING, VERSION_CURRENT, nullptr},
    {"model", FOFS(model), SPAWNFIELD_STRING, VERSION_CURRENT, nullptr},
    {"model2", FOFS(model2), SPAWNFIELD_STRING, VERSION_CURRENT, nullptr},
    {"name", ELEMENT_OF(names, 0), SPAWNFIELD_STRING, VERSION_CURRENT, nullptr},
    {"noise", FOFS(noise), SPAWNFIELD_SOUND, VERSION_CURRENT, nullptr},
    {"onAct", 0, SPAWNFIELD_CALLTARGET, VERSION_CURRENT, nullptr},
    {"onDie", 0, SPAWNFIELD_CALLTARGET, VERSION_CURRENT, nullptr},
    {"onDisable", 0, SPAWNFIELD_CALLTARGET, VERSION_CURRENT, nullptr},
    {"onEnable", 0, SPAWNFIELD_CALLTARGET, VERSION_CURRENT, nullptr},
    {"onFree", 0, SPAWNFIELD_CALLTARGET, VERSION_CURRENT, nullptr},
    {"onReach", 0, SPAWNFIELD_CALLTARGET, VERSION_CURRENT, nullptr},
    {"onReset", 0, SPAWNFIELD_CALLTARGET, VERSION_CURRENT, nullptr},
    {"onSpawn", 0, SPAWNFIELD_CALLTARGET, VERSION_CURRENT, nullptr},
    {"onTouch", 0, SPAWNFIELD_CALLTARGET, VERSION_CURRENT, nullptr},
    {"onUse", 0, SPAWNFIELD_CALLTARGET, VERSION_CURRENT, nullptr},
    {"origin", FOFS(s.origin), SPAWNFIELD_VECTOR, VERSION_CURRENT, nullptr},
    {"period", FOFS(period), SPAWNFIELD_TIME, VERSION_CURRENT, nullptr},
    {"radius", FOFS(radius), SPAWNFIELD_VECTOR, VERSION_CURRENT, nullptr},
    {"random", FOFS(wait) + offsetof(variatingTime_t, variance), SPAWNFIELD_FLOAT, VERSION_DEPRECATED_QUIET, "wait"},
    {"replacement", FOFS(replacement), SPAWNFIELD_STRING, VERSION_CURRENT, nullptr},
    {"shader", FOFS(shader), SPAWNFIELD_STRING, VERSION_CURRENT, nullptr},
    {"sound1to2", FOFS(sound1to2), SPAWNFIELD_SOUND, VERSION_CURRENT, nullptr},
    {"sound2to1", FOFS(sound2to1), SPAWNFIELD_SOUND, VERSION_CURRENT, nullptr},
    {"soundPos1", FOFS(soundPos1), SPAWNFIELD_SOUND, VERSION_CURRENT, nullptr},
    {"soundPos2", FOFS(soundPos2), SPAWNFIELD_SOUND, VERSION_CURRENT, nullptr},
    {"spawnflags", FOFS(spawnflags), SPAWNFIELD_INT, VERSION_CURRENT, nullptr},
    {"speed", FOFS(speed), SPAWNFIELD_FLOAT, VERSION_CURRENT, nullptr},
    {"stage", FOFS(stage), SPAWNFIELD_INT, VERSION_CURRENT, nullptr},
    {"target", 0, SPAWNFIELD_TARGET, VERSION_CURRENT, nullptr},
    {"target2", 0, SPAWNFIELD_TARGET, VERSION_CURRENT, nullptr},
    {"target3", 0, SPAWNFIELD_TARGET, VERSION_CURRENT, nullptr},
    {"target4", 0, SPAWNFIELD_TARGET, VERSION_CURRENT, nullptr},
    {"targetname", ELEMENT_OF(names, 1), SPAWNFIELD_STRING, VERSION_DEPRECATED_QUIET, "name"},
    {"targetname2", ELEMENT_OF(names, 2), SPAWNFIELD_STRING, VERSION_DEPRECATED, "name"},
    {"targetShaderName", FOFS(shader), SPAWNFIELD_STRING, VERSION_DEPRECATED, "shader"},
    {"targetShaderNewName", FOFS(replacement), SPAWNFIELD_STRING, VERSION_DEPRECATED, "replacement"},
    {"team", FOFS(team), SPAWNFIELD_INT, VERSION_CURRENT, nullptr},
    {"wait", FOFS(wait), SPAWNFIELD_TIME, VERSION_CURRENT, nullptr},
    {"yaw", FOFS(s.angles), SPAWNFIELD_YAW, VERSION_CURRENT, nullptr},
};
// Follows the table by itself when a row is added, but the row must go to its sorted place, or
// Bisect may miss it and its neighbours.
#define NUM_SPAWN_FIELDS (int)(sizeof(spawnFields) / sizeof(spawnFields[0]))

// The row whose text (the member named) is the name, in rows sorted by Zu_stricmp.
template <typename Row>
static const Row *Bisect(const Row *rows, int count, const char *const Row::*text, const char *name) {
  // Both bounds are inclusive. With no rows high starts at -1 and the loop doesn't run.
  int low = 0, high = count - 1;
  while (low <= high) {
    // Looking up "model" in the 51 field rows probes rows 25, 12, 18, 15 and 13, the last of which
    // matches.
    int mid = (low + high) / 2;
    int order = Zu_stricmp(name, rows[mid].*text);
    if (!order) return &rows[mid];
    if (order < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  // Null leaves the meaning of an unknown name to the caller: G_ParseField ignores it, G_CallSpawn
  // refuses the entity.
  return nullptr;
}

// Copies a text into memory of its own, turning a backslash followed by n into a line break. A
// backslash followed by another character becomes one backslash and that character is dropped.
// G_ParseField stores these copies because the spawn variables are overwritten by the next block.
char *G_NewString(const char *text) {
  size_t length = strlen(text);
  // Each escape turns two characters into one, so the copy is never longer than the text: the four
  // characters a, backslash, n, b become three.
  char *copy = static_cast<char *>(BG_Alloc(length + 1));
  char *out = copy;
  for (size_t i = 0; i < length; i++) {
    // A trailing backslash stands for itself: there is no character to drop.
    if (text[i] == '\\' && i + 1 < length) {
      *out++ = text[++i] == 'n' ? '\n' : '\\';
      // The index was already moved onto the escaped character, so the loop's own step goes past
      // it.
      continue;
    }
    *out++ = text[i];
  }
  *out = '\0';
  return copy;
}

// Splits "door1:open" into the name "door1" and the action "open". The key pointer is stored
// without a copy and must outlive the entity, so callers pass a constant and not a text from the
// spawn variables.
void G_ParseCallTarget(gentityCallDefinition_t *out, const char *key, const char *value) {
  memset(out, 0, sizeof(*out));
  // Leaves an all-zero call for an empty value; the caller has already counted the slot.
  if (!value || !value[0]) return;
  // A private, writable copy, since the colon is overwritten below. Name and action both point
  // into this one allocation.
  char *name = G_CopyString(value);
  // Only the first colon splits, so "a:b:c" calls the action "b:c".
  char *colon = strchr(name, ':');
  if (colon) {
    *colon = '\0';
    out->actionName = colon + 1;
  }
  out->name = name;
  // The action name is still null here when the value had no colon.
  out->actionType = G_CallActionTypeForName(out->actionName);
  out->eventKey = key;
  // The key itself, such as onUse, tells on which event the call is made.
  out->eventType = G_CallEventTypeForName(key);
}

// True means the key is deprecated, whether or not a message was printed. A key equal to its
// replacement, or a state of 0, counts as current.
bool G_WarnDeprecatedField(gentity_t *ent, const char *replacement, const char *key, int state) {
  if (!state || !Zu_stricmp(key, replacement)) return false;
  if (Warnings(state))
    G_Printf("^3Warning: ^7Entity ^5#%i^7 contains deprecated field ^5%s^7 — use ^5%s^7 instead\n", ent->s.number,
             Text(key), Text(replacement));
  return true;
}

// Stores one key's value in the entity. It is called in the order of the block, so a repeated
// plain key overwrites the earlier value, while targets and calls add up.
void G_ParseField(const char *key, const char *value, gentity_t *ent) {
  const spawnFieldRow_t *row = Bisect(spawnFields, NUM_SPAWN_FIELDS, &spawnFieldRow_t::key, key);
  // Not an error: keys outside the table, such as "nop" or the world's "gravity", are read by name
  // through G_SpawnString.
  if (!row) return;
  // For target and call rows the offset is 0, so this points at the entity's start; those cases
  // don't use it.
  byte *field = reinterpret_cast<byte *>(ent) + row->offset;
  switch (row->type) {
    case SPAWNFIELD_INT:
      *reinterpret_cast<int *>(field) = atoi(value);
      break;
    case SPAWNFIELD_FLOAT:
      *reinterpret_cast<float *>(field) = Finite((float)atof(value));
      break;
    case SPAWNFIELD_STRING:
      *reinterpret_cast<const char **>(field) = G_NewString(value);
      break;
    case SPAWNFIELD_TARGET:
      // Tested before the append below, which uses the count as its index.
      if (ent->targetCount >= MAX_ENTITY_TARGETS) G_Error("Maximal number of %i targets reached.", MAX_ENTITY_TARGETS);
      ent->targets[ent->targetCount++] = G_NewString(value);
      break;
    case SPAWNFIELD_CALLTARGET:
      if (ent->callTargetCount >= MAX_ENTITY_CALLTARGETS)
        G_Error("Maximal number of %i calltargets reached. You can solve this by using a Relay.",
                MAX_ENTITY_CALLTARGETS);
      // Hands over the table's key because the call keeps that pointer and the one passed in lies
      // in the reused pool. A deprecated key is recorded under its current name.
      G_ParseCallTarget(&ent->calltargets[ent->callTargetCount++], row->replacement ? row->replacement : row->key,
                        value);
      break;
    case SPAWNFIELD_TIME:
      // Fills time and variance together, so the two must lie next to each other in that order: "5
      // 1" is a time of 5 with a variance of 1, and "5" sets the variance to 0.
      ParseFloats(value, reinterpret_cast<float *>(field), 2);
      break;
    case SPAWNFIELD_VECTOR:
      ParseFloats(value, reinterpret_cast<float *>(field), 3);
      break;
    case SPAWNFIELD_VECTOR4:
      ParseFloats(value, reinterpret_cast<float *>(field), 4);
      break;
    case SPAWNFIELD_YAW: {
      // Yaw rows share the field with "angles". Setting a yaw of 90 writes 0 90 0, so pitch and
      // roll from an earlier "angles" are cleared.
      float *angles = reinterpret_cast<float *>(field);
      VectorSet(angles, 0.0f, Finite((float)atof(value)), 0.0f);
      break;
    }
    case SPAWNFIELD_SOUND:
      // The terminator must fit as well, so a name of exactly MAX_QPATH characters is refused.
      if (strlen(value) >= MAX_QPATH)
        G_Error("^1ERROR: ^7Sound filename %s in field %s of %s exceeds MAX_QPATH\n", value, key,
                G_EntityDebugName(ent));
      *reinterpret_cast<int *>(field) = G_SoundIndex(value);
      break;
    default:
      G_Printf("^1ERROR: ^7unknown datatype %i for field %s\n", row->type, key);
  }
  // Comes after the switch because a deprecated key still takes effect; the warning only points to
  // the current one.
  if (row->replacement && row->versionState) G_WarnDeprecatedField(ent, row->replacement, key, row->versionState);
}

// Null past either end lets a caller walk the keys from 0 without knowing their number.
const char *G_SpawnFieldKey(int index) { return index >= 0 && index < NUM_SPAWN_FIELDS ? spawnFields[index].key : nullptr; }

// ---- The spawn table ----

void SP_Discard(gentity_t *ent) { G_FreeEntity(ent); }

// For classes that need no setup beyond their keys, such as path_corner. The entity stays in the
// world, whereas SP_Discard frees it.
void G_DoNothing(gentity_t *ent) {}

// Sorted by Zu_stricmp for bisection. A deprecated class spawns as its replacement.
static const entityClassRow_t entityClasses[] = {
    {"ctrl_limited", SP_ctrl_limited, CHAIN_NAME_AND_CALLS, VERSION_CURRENT, nullptr},
    {"ctrl_relay", SP_ctrl_relay, CHAIN_NAME_AND_CALLS, VERSION_CURRENT, nullptr},
    {"env_afx_ammo", SP_env_afx_ammo, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"env_afx_gravity", SP_env_afx_gravity, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"env_afx_heal", SP_env_afx_heal, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"env_afx_hurt", SP_env_afx_hurt, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"env_afx_push", SP_env_afx_push, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"env_afx_teleport", SP_env_afx_teleport, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_bobbing", SP_func_bobbing, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_button", SP_func_button, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"func_destructable", SP_func_destructable, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_door", SP_func_door, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_door_model", SP_func_door_model, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_door_rotating", SP_func_door_rotating, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_dynamic", SP_func_dynamic, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_group", SP_Discard, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_pendulum", SP_func_pendulum, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_plat", SP_func_plat, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_rotating", SP_func_rotating, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_spawn", SP_func_spawn, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"func_static", SP_func_static, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"func_timer", SP_sensor_timer, CHAIN_CALLS, VERSION_DEPRECATED_QUIET, "sensor_timer"},
    {"func_train", SP_func_train, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"fx_rumble", SP_fx_rumble, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"game_end", SP_game_end, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"game_funds", SP_game_funds, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"game_kill", SP_game_kill, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"game_score", SP_game_score, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"gfx_animated_model", SP_gfx_animated_model, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"gfx_light_flare", SP_gfx_light_flare, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"gfx_particle_system", SP_gfx_particle_system, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"gfx_portal_camera", SP_gfx_portal_camera, CHAIN_AIMED_AT, VERSION_CURRENT, nullptr},
    {"gfx_portal_surface", SP_gfx_portal_surface, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"gfx_shader_mod", SP_gfx_shader_mod, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"info_alien_intermission", G_DoNothing, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "pos_alien_intermission"},
    {"info_human_intermission", G_DoNothing, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "pos_human_intermission"},
    {"info_notnull", SP_pos_target, CHAIN_AIMED_AT, VERSION_DEPRECATED, "pos_target"},
    {"info_null", SP_Discard, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"info_player_deathmatch", SP_pos_player_spawn, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "pos_player_spawn"},
    {"info_player_intermission", G_DoNothing, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "pos_player_intermission"},
    {"info_player_start", SP_pos_player_spawn, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "pos_player_spawn"},
    {"light", SP_Discard, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"misc_anim_model", SP_gfx_animated_model, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "gfx_animated_model"},
    {"misc_light_flare", SP_gfx_light_flare, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "gfx_light_flare"},
    {"misc_model", SP_Discard, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"misc_particle_system", SP_gfx_particle_system, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "gfx_particle_system"},
    {"misc_portal_camera", SP_gfx_portal_camera, CHAIN_AIMED_AT, VERSION_DEPRECATED_QUIET, "gfx_portal_camera"},
    {"misc_portal_surface", SP_gfx_portal_surface, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "gfx_portal_surface"},
    {"misc_teleporter_dest", SP_pos_target, CHAIN_AIMED_AT, VERSION_DEPRECATED, "pos_target"},
    {"path_corner", G_DoNothing, CHAIN_AIMED_AT, VERSION_CURRENT, nullptr},
    {"pos_alien_intermission", G_DoNothing, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"pos_human_intermission", G_DoNothing, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"pos_location", SP_pos_location, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"pos_player_intermission", G_DoNothing, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"pos_player_spawn", SP_pos_player_spawn, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"pos_target", SP_pos_target, CHAIN_AIMED_AT, VERSION_CURRENT, nullptr},
    {"sensor_buildable", SP_sensor_buildable, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"sensor_creep", SP_sensor_creep, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"sensor_end", SP_sensor_stage, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"sensor_player", SP_sensor_player, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"sensor_power", SP_sensor_power, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"sensor_stage", SP_sensor_stage, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"sensor_start", G_DoNothing, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"sensor_support", SP_sensor_support, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"sensor_timer", SP_sensor_timer, CHAIN_CALLS, VERSION_CURRENT, nullptr},
    {"sfx_speaker", SP_sfx_speaker, CHAIN_NONE, VERSION_CURRENT, nullptr},
    {"target_alien_win", SP_game_end, CHAIN_NAME, VERSION_DEPRECATED_QUIET, "game_end"},
    {"target_delay", SP_ctrl_relay, CHAIN_NAME_AND_CALLS, VERSION_DEPRECATED_QUIET, "ctrl_relay"},
    {"target_human_win", SP_game_end, CHAIN_NAME, VERSION_DEPRECATED_QUIET, "game_end"},
    {"target_hurt", SP_target_hurt, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"target_kill", SP_game_kill, CHAIN_NAME, VERSION_DEPRECATED_QUIET, "game_kill"},
    {"target_location", SP_pos_location, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "pos_location"},
    {"target_position", SP_pos_target, CHAIN_AIMED_AT, VERSION_DEPRECATED, "pos_target"},
    {"target_print", SP_target_print, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"target_push", SP_target_push, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"target_relay", SP_ctrl_relay, CHAIN_NAME_AND_CALLS, VERSION_DEPRECATED_QUIET, "ctrl_relay"},
    {"target_rumble", SP_fx_rumble, CHAIN_NAME, VERSION_DEPRECATED_QUIET, "fx_rumble"},
    {"target_score", SP_game_score, CHAIN_NAME, VERSION_DEPRECATED_QUIET, "game_score"},
    {"target_speaker", SP_sfx_speaker, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "sfx_speaker"},
    {"target_teleporter", SP_target_teleporter, CHAIN_NAME, VERSION_CURRENT, nullptr},
    {"trigger_always", G_DoNothing, CHAIN_CALLS, VERSION_DEPRECATED, "sensor_start"},
    {"trigger_ammo", SP_env_afx_ammo, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "env_afx_ammo"},
    {"trigger_buildable", SP_sensor_buildable, CHAIN_CALLS, VERSION_DEPRECATED_QUIET, "sensor_buildable"},
    {"trigger_class", SP_sensor_player, CHAIN_CALLS, VERSION_DEPRECATED_QUIET, "sensor_player"},
    {"trigger_equipment", SP_sensor_player, CHAIN_CALLS, VERSION_DEPRECATED_QUIET, "sensor_player"},
    {"trigger_gravity", SP_env_afx_gravity, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "env_afx_gravity"},
    {"trigger_heal", SP_env_afx_heal, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "env_afx_heal"},
    {"trigger_hurt", SP_env_afx_hurt, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "env_afx_hurt"},
    {"trigger_multiple", SP_sensor_player, CHAIN_CALLS, VERSION_DEPRECATED_QUIET, "sensor_player"},
    {"trigger_push", SP_env_afx_push, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "env_afx_push"},
    {"trigger_stage", SP_sensor_stage, CHAIN_CALLS, VERSION_DEPRECATED, "sensor_stage"},
    {"trigger_teleport", SP_env_afx_teleport, CHAIN_NONE, VERSION_DEPRECATED_QUIET, "env_afx_teleport"},
    {"trigger_win", SP_sensor_stage, CHAIN_CALLS, VERSION_DEPRECATED_QUIET, "sensor_end"},
};
// Also sizes classStates, so that a row's index is valid in both arrays.
#define NUM_ENTITY_CLASSES (int)(sizeof(entityClasses) / sizeof(entityClasses[0]))

// The instance records of the classes, row by row; cleared at every map start.
static entityClassState_t classStates[NUM_ENTITY_CLASSES];

const char *G_SpawnClassName(int index) {
  return index >= 0 && index < NUM_ENTITY_CLASSES ? entityClasses[index].name : nullptr;
}

// Whether the entity's wiring satisfies the class's chain rule; when it does not,
// says so.
static bool ChainSatisfied(const gentity_t *ent, int chain) {
  // Looking at the first name is enough because CompactTexts has moved any alias to the front. The
  // calls include plain targets, which G_SpawnEntityFromSpawnVars has turned into calls by now.
  bool named = ent->names[0] != nullptr, calls = ent->callTargetCount > 0;
  const char *who = G_EntityDebugName(ent);
  switch (chain) {
    case CHAIN_CALLS:
      if (calls) return true;
      if (Errors()) G_Printf("^3Warning: ^7Entity %s needs to call or target to something — Removing it.\n", who);
      return false;
    case CHAIN_NAME:
    // Shares the test with CHAIN_NAME: being aimed at and being called both need a name to be
    // found by.
    case CHAIN_AIMED_AT:
      if (named) return true;
      if (Errors()) G_Printf("^3Warning: ^7Entity %s needs a name, so other entities can target it — Removing it.\n", who);
      return false;
    case CHAIN_NAME_AND_CALLS:
      if (named && calls) return true;
      if (Errors())
        G_Printf("^3Warning: ^7Entity %s needs a name as well as a target to conditionally relay the firing — "
                 "Removing it.\n",
                 who);
      return false;
    default:
      return true;
  }
}

// True means the entity is dealt with, either spawned or already freed by its class. False asks
// the caller to free it, so no path may free it here and then return false.
bool G_CallSpawn(gentity_t *ent) {
  if (!ent->classname) {
    if (Errors())
      G_Printf("^1ERROR: ^7Entity ^5#%i^7 is missing classname – we are unable to spawn it.\n", ent->s.number);
    return false;
  }

  // Buildables are tried before the class table. They skip the chain rule and the class's instance
  // record.
  int buildable = BG_BuildableAttrsByClassname(ent->classname)->number;
  if (buildable != BLD_NONE) {
    // A layout puts its own buildables in place of the map's.
    if (level.layout[0] && Zu_stricmp(level.layout, BUILTIN_LAYOUT)) return false;
    // These two are turned by half a circle before they are spawned; a map angle of 270 becomes
    // 450 and is brought back to 90.
    if (buildable == BLD_EGGPOD || buildable == BLD_TELENODE)
      ent->s.angles[YAW] = Zu_AngleNormalize360(ent->s.angles[YAW] + 180.0f);
    G_SpawnBuildable(ent, buildable);
    return true;
  }

  const entityClassRow_t *row = Bisect(entityClasses, NUM_ENTITY_CLASSES, &entityClassRow_t::name, ent->classname);
  if (!row) {
    if (Errors()) {
      // SP_worldspawn has consumed the first block, so a worldspawn that reaches this point stands
      // later in the map.
      if (!Zu_stricmp(ent->classname, "worldspawn"))
        G_Printf("^1ERROR: ^7a ^5worldspawn^7 class was misplaced into position ^5#%i^7 of the spawn string – "
                 "Ignoring\n",
                 ent->s.number);
      else
        G_Printf("^1ERROR: ^7Unknown entity class \"^5%s^7\".\n", ent->classname);
    }
    return false;
  }

  // The difference of the pointers is the row's index. A deprecated name has its own row and thus
  // its own record: func_timer and sensor_timer are counted apart.
  ent->eclass = &classStates[row - entityClasses];
  // Counted before the chain rule is tested, so entities refused for their wiring are in the
  // number too.
  ent->eclass->instances++;
  if (!ChainSatisfied(ent, row->chain)) return false;

  // The function may free the entity. The test below then returns true, so that the caller doesn't
  // free the slot a second time.
  row->spawn(ent);
  // A class that discards its entities (or any that frees one) is done with it.
  if (!ent->inuse) return true;
  ent->spawned = true;
  if (g_debugEntities.integer > 2)
    G_Printf("Debug: Successfully spawned entity ^5#%i^7 as ^3%i^7th instance of ^5%s\n", ent->s.number,
             ent->eclass->instances, row->name);

  if (row->versionState == VERSION_CURRENT) return true;
  // Each deprecated row in the table names a replacement, so this catches a row added without one.
  // Returning false makes the caller free the entity although its spawn function has run.
  if (!row->replacement) {
    if (Errors())
      G_Printf("^1ERROR: ^7Class %s has been marked deprecated but no replacement has been supplied\n", row->name);
    return false;
  }
  // From here on the entity carries the current name, so other code needs to compare with only
  // that one: trigger_win goes on as sensor_end.
  if (Zu_stricmp(ent->classname, row->replacement)) {
    if (Warnings(row->versionState))
      G_Printf("^3Warning: ^7Entity %s uses a deprecated classtype — use the class ^5%s^7 instead\n",
               G_EntityDebugName(ent), row->replacement);
    ent->classname = row->replacement;
  }
  return true;
}

// Moves the non-empty texts of the first count slots to the front, in order, and
// ends them with a null.
static void CompactTexts(const char **texts, int count) {
  // Kept can't run ahead of i, so a slot is overwritten only after it was read.
  int kept = 0;
  for (int i = 0; i < count; i++)
    if (texts[i] && texts[i][0]) texts[kept++] = texts[i];
  // Runs up to and including index count, so the array needs one slot more than count. With four
  // slots holding "", "a", null, "b" the result is "a", "b" and three nulls.
  for (int i = kept; i <= count; i++) texts[i] = nullptr;
}

// Turns the current block into an entity: fields first, then the tests that drop it, then names
// and calls in order, and the class's spawn function last, since that one relies on all of it.
void G_SpawnEntityFromSpawnVars(void) {
  gentity_t *ent = G_Spawn();
  ent->classname = nullptr;  // a block without one is reported as such
  for (int i = 0; i < level.numSpawnVars; i++) G_ParseField(level.spawnVars[i][0], level.spawnVars[i][1], ent);

  // Entities meant for other games, or switched off by the mapper.
  if (G_SpawnBoolean("nop", 0) || G_SpawnBoolean("notcdm", 0)) {
    // Happens before G_CallSpawn, so a switched-off entity isn't counted as an instance and runs
    // no spawn code.
    G_FreeEntity(ent);
    return;
  }
  // A classname alone, or an empty block, describes nothing to place. The message below copes with
  // both counts.
  if (level.numSpawnVars < 2) {
    if (Errors())
      G_Printf("^1ERROR: ^7encountered ghost-entity #%i with only one field: %s = %s\n", ent->s.number,
               level.numSpawnVars ? Text(level.spawnVars[0][0]) : "",
               level.numSpawnVars ? Text(level.spawnVars[0][1]) : "");
    G_FreeEntity(ent);
    return;
  }

  // The "origin" key fills only s.origin. The movement base and the current position are set from
  // it before the spawn function runs, so that function finds all three equal.
  VectorCopy(ent->s.origin, ent->s.pos.trBase);
  VectorCopy(ent->s.origin, ent->r.currentOrigin);
  // A map that uses "targetname" or "alias" fills a later slot and leaves the first one null.
  // After this the first slot holds a name whenever there is one.
  CompactTexts(ent->names, MAX_ENTITY_ALIASES);

  // Plain targets are called as the entity's calls only when it has no call keys.
  if (!ent->callTargetCount) {
    // G_ParseField fills the targets from the front, so i is also the next free call slot and the
    // count stays in step with it.
    for (int i = 0; i < MAX_ENTITY_TARGETS; i++) {
      if (!ent->targets[i]) continue;
      gentityCallDefinition_t *call = &ent->calltargets[i];
      call->eventKey = "target";
      call->eventType = ON_DEFAULT;
      // The call shares the target's string instead of copying it.
      call->name = ent->targets[i];
      call->actionName = nullptr;
      call->actionType = ECA_DEFAULT;
      ent->callTargetCount++;
    }
  }
  // Done after the loop above, which uses the same index for target and call. The calls keep their
  // own pointers, so moving the targets doesn't affect them.
  CompactTexts(ent->targets, MAX_ENTITY_TARGETS);

  // The one place that frees an entity refused by its class, its wiring or the layout.
  if (!G_CallSpawn(ent)) G_FreeEntity(ent);
}

static void SpawnMapEntities(void) {
  // The records belong to a single map; without this the instance numbers would go on counting
  // from the last one.
  memset(classStates, 0, sizeof(classStates));
  G_ResetZapChains();  // their entities went with the last level
  level.numSpawnVars = 0;
  if (!G_ParseSpawnVars()) G_Error("SpawnEntities: no entities");
  // Must stand between the first parse and the loop, since the next parse overwrites the world's
  // block.
  SP_worldspawn();
  while (G_ParseSpawnVars()) G_SpawnEntityFromSpawnVars();
}

// ---- Values of map entities ----

void G_ResetIntField(int *out, bool positiveOnly, int keyValue, int classDefault, int fallback) {
  // Zero means "not given", so a key of 0 can't override a class default. With positiveOnly a key
  // of -5, no class default and a fallback of 10 give 10; without it they give -5.
  if (keyValue && (!positiveOnly || keyValue > 0))
    *out = keyValue;
  else if (classDefault && (!positiveOnly || classDefault > 0))
    *out = classDefault;
  else
    *out = fallback;
}

// Takes the first usable value of key, class default and fallback, as G_ResetIntField does. The
// fallback is used as it is, even if it isn't positive.
void G_ResetFloatField(float *out, bool positiveOnly, float keyValue, float classDefault, float fallback) {
  if (keyValue != 0.0f && (!positiveOnly || keyValue > 0.0f))
    *out = keyValue;
  else if (classDefault != 0.0f && (!positiveOnly || classDefault > 0.0f))
    *out = classDefault;
  else
    *out = fallback;
}

void G_SetTimeVariance(variatingTime_t *result, variatingTime_t entity, variatingTime_t eclass,
                       variatingTime_t fallback) {
  // Time and variance move as a pair. A source whose time isn't positive is passed over together
  // with its variance, so an entity's variance without a time has no effect.
  if (entity.time > 0.0f)
    *result = entity;
  else if (eclass.time > 0.0f)
    *result = eclass;
  else
    *result = fallback;

  // Checked on the chosen pair, so class defaults and fallbacks are held to the same range as map
  // values: from 0 to just below the time.
  if (result->variance < 0.0f) {
    if (g_debugEntities.integer >= 0)
      G_Printf("^3Warning: ^7negative variance (%f); resetting to 0\n", result->variance);
    result->variance = 0.0f;
  } else if (result->variance > 0.0f && result->variance >= result->time) {
    if (g_debugEntities.integer > 0)
      G_Printf("^3Warning: ^7limitting variance (%f) to be smaller than time (%f)\n", result->variance,
               result->time);
    result->variance = VARIANCE_LIMIT * result->time;
  }
}

// SpawnMapEntities is static, so the rest of the game reaches it through this pointer.
void G_SpawnServices(gameServices_t *services) { services->SpawnEntities = SpawnMapEntities; }
