// Spawning the map: its entity text read block by block into the spawn variables,
// the world's block, and the entities the game logic looks up. Values of map
// entities, resolved from the entity's own keys, its class's defaults and a
// fallback.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "g_local.h"

#define VARIANCE_LIMIT 0.99f  // of the time: the largest variance kept
#define ENTITY_TOKEN_CHARS 1024

// ---- Spawn variables ----

static void AddSpawnVarToken(const char *token, char **out) {
  int length = (int)strlen(token) + 1;
  if (level.numSpawnVarChars + length > MAX_SPAWN_VARS_CHARS) G_Error("G_AddSpawnVarToken: MAX_SPAWN_VARS_CHARS");
  *out = level.spawnVarChars + level.numSpawnVarChars;
  memcpy(*out, token, (size_t)length);
  level.numSpawnVarChars += length;
}

bool G_ParseSpawnVars(void) {
  char key[ENTITY_TOKEN_CHARS], value[ENTITY_TOKEN_CHARS];
  level.numSpawnVars = 0;
  level.numSpawnVarChars = 0;

  if (!trap_GetEntityToken(key, sizeof(key))) return false;
  if (key[0] != '{') G_Error("G_ParseSpawnVars: found %s when expecting {", key);
  for (;;) {
    if (!trap_GetEntityToken(key, sizeof(key))) G_Error("G_ParseSpawnVars: EOF without closing brace");
    if (key[0] == '}') return true;
    if (!trap_GetEntityToken(value, sizeof(value))) G_Error("G_ParseSpawnVars: EOF without closing brace");
    if (value[0] == '}') G_Error("G_ParseSpawnVars: closing brace without data");
    if (level.numSpawnVars == MAX_SPAWN_VARS) G_Error("G_ParseSpawnVars: MAX_SPAWN_VARS");
    AddSpawnVarToken(key, &level.spawnVars[level.numSpawnVars][0]);
    AddSpawnVarToken(value, &level.spawnVars[level.numSpawnVars][1]);
    level.numSpawnVars++;
  }
}

bool G_SpawnString(const char *key, const char *defaultText, const char **out) {
  if (level.spawning) {
    for (int i = 0; i < level.numSpawnVars; i++) {
      if (!Zu_stricmp(key, level.spawnVars[i][0])) {
        *out = level.spawnVars[i][1];
        return true;
      }
    }
  }
  *out = defaultText;
  return false;
}

bool G_SpawnFloat(const char *key, const char *defaultText, float *out) {
  const char *text;
  bool present = G_SpawnString(key, defaultText, &text);
  *out = (float)atof(text);
  return present;
}

bool G_SpawnInt(const char *key, const char *defaultText, int *out) {
  const char *text;
  bool present = G_SpawnString(key, defaultText, &text);
  *out = atoi(text);
  return present;
}

bool G_SpawnVector(const char *key, const char *defaultText, vec3_t out) {
  const char *text;
  bool present = G_SpawnString(key, defaultText, &text);
  VectorClear(out);
  sscanf(text, "%f %f %f", &out[0], &out[1], &out[2]);
  return present;
}

// ---- The world ----

// The map-wide settings the world's block may override, by key.
static const struct {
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

void SP_worldspawn(void) {
  const char *text;
  G_SpawnString("classname", "", &text);
  if (Zu_stricmp(text, "worldspawn"))
    G_Error("SP_worldspawn: The first entry in the spawn string isn't of expected type 'worldspawn'");

  trap_SetConfigstring(CONFIGSTRING_GAME_NAME, GAME_NAME);
  trap_SetConfigstring(CONFIGSTRING_LEVEL_START_TIME, va("%i", level.startTime));
  G_SpawnString("music", "", &text);
  trap_SetConfigstring(CONFIGSTRING_MUSIC, text);
  G_SpawnString("message", "", &text);
  trap_SetConfigstring(CONFIGSTRING_MESSAGE, text);
  if (G_SpawnString("gradingTexture", "", &text))
    trap_SetConfigstring(CONFIGSTRING_GRADING_TEXTURES, va("%i %f %s", 0, 0.0, text));
  trap_SetConfigstring(CONFIGSTRING_MOTD, g_motd.string);

  for (const auto &row : worldCvars)
    if (G_SpawnString(row.key, "", &text)) trap_SetCvar(row.cvar, text);

  gentity_t *world = &g_entities[ENTITYNUM_WORLD];
  world->s.number = ENTITYNUM_WORLD;
  world->r.ownerNum = ENTITYNUM_NONE;
  world->classname = "worldspawn";
  gentity_t *nothing = &g_entities[ENTITYNUM_NONE];
  nothing->s.number = ENTITYNUM_NONE;
  nothing->r.ownerNum = ENTITYNUM_NONE;
  nothing->classname = "nothing";

  trap_SetConfigstring(CONFIGSTRING_WARMUP, "-1");
  if (g_doWarmup.integer) {
    level.warmupTime = G_ClampToInt((int64_t)g_warmup.integer * 1000 + level.levelTime - level.startTime);
    trap_SetConfigstring(CONFIGSTRING_WARMUP, va("%i", level.warmupTime));
    G_LogPrintf("Warmup: %i\n", g_warmup.integer);
  }
  level.timeLimit = g_timelimit.integer;
}

// ---- The entities the game logic looks up ----

static void SP_pos_player_spawn(gentity_t *ent) {
  int value;
  G_SpawnInt("nobots", "0", &value);
  if (value) ent->flags |= FL_NO_BOTS;
  G_SpawnInt("nohumans", "0", &value);
  if (value) ent->flags |= FL_NO_HUMANS;
}

static void SP_pos_intermission(gentity_t *ent) {}

static void SP_pos_location(gentity_t *ent) {
  ent->s.eType = ENT_LOCATION;
  ent->r.svFlags = SVF_BROADCAST;
  trap_LinkEntity(ent);
  const char *text = ent->message;
  int color;
  if (G_SpawnInt("count", "0", &color)) {
    color = color < 0 ? 0 : color > 7 ? 7 : color;
    text = va("%c%c%s^7", COLOR_ESCAPE, '0' + color, ent->message ? ent->message : "");
  }
  ent->s.generic1 = G_LocationIndex(text);
  ent->chainNext = level.locationHead;
  level.locationHead = ent;
  G_SetOrigin(ent, ent->s.origin);
}

static const struct {
  const char *classname;
  void (*spawn)(gentity_t *ent);
} spawnedClasses[] = {
    {"pos_alien_intermission", SP_pos_intermission},
    {"pos_human_intermission", SP_pos_intermission},
    {"pos_location", SP_pos_location},
    {"pos_player_intermission", SP_pos_intermission},
    {"pos_player_spawn", SP_pos_player_spawn},
};

// The keys every spawned entity takes: names, targets, place and text.
static void ApplyCommonKeys(gentity_t *ent) {
  static const char *const nameKeys[] = {"name", "targetname", "alias"};
  static const char *const targetKeys[] = {"target", "target2", "target3", "target4"};
  const char *text;
  int n = 0;
  for (const char *key : nameKeys)
    if (G_SpawnString(key, "", &text) && *text) ent->names[n++] = G_CopyString(text);
  n = 0;
  for (const char *key : targetKeys)
    if (G_SpawnString(key, "", &text) && *text) ent->targets[n++] = G_CopyString(text);
  if (G_SpawnString("message", "", &text)) ent->message = G_CopyString(text);
  G_SpawnInt("spawnflags", "0", &ent->spawnflags);

  G_SpawnVector("origin", "0 0 0", ent->s.origin);
  float yaw;
  if (!G_SpawnVector("angles", "0 0 0", ent->s.angles) &&
      (G_SpawnFloat("yaw", "0", &yaw) || G_SpawnFloat("angle", "0", &yaw)))
    VectorSet(ent->s.angles, 0.0f, yaw, 0.0f);
  VectorCopy(ent->s.origin, ent->s.pos.trBase);
  VectorCopy(ent->s.origin, ent->r.currentOrigin);
}

// One block after the world's: spawned when the game logic looks its class up,
// else left out without a word.
static void SpawnFromSpawnVars(void) {
  const char *classname;
  G_SpawnString("classname", "", &classname);
  const buildableAttr_t *buildable = BG_BuildableAttrsByClassname(classname);
  void (*spawn)(gentity_t *) = nullptr;
  for (const auto &row : spawnedClasses)
    if (!Zu_stricmp(classname, row.classname)) {
      classname = row.classname;
      spawn = row.spawn;
    }
  if (!spawn && !buildable->number) return;

  gentity_t *ent = G_Spawn();
  ApplyCommonKeys(ent);
  if (buildable->number) {
    G_SpawnMapBuildable(ent, buildable->number);
    return;
  }
  ent->classname = classname;
  spawn(ent);
  ent->spawned = true;
}

static void LeastSpawnEntities(void) {
  level.numSpawnVars = 0;
  if (!G_ParseSpawnVars()) G_Error("SpawnEntities: no entities");
  SP_worldspawn();
  while (G_ParseSpawnVars()) SpawnFromSpawnVars();
  G_PowerMapBuildables();
}

// ---- Values of map entities ----

void G_SetTimeVariance(variatingTime_t *result, variatingTime_t entity, variatingTime_t eclass,
                       variatingTime_t fallback) {
  if (entity.time > 0.0f)
    *result = entity;
  else if (eclass.time > 0.0f)
    *result = eclass;
  else
    *result = fallback;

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

void G_SpawnServices(gameServices_t *services) { services->SpawnEntities = LeastSpawnEntities; }
