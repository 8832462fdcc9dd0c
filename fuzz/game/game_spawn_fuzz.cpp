// Arbitrary bytes as a map's entity text, handed out token by token as the server
// does, through the level's spawning, and what spawned run for a second (movers,
// sensors, timers, relays). Every run ends in a spawned level or the game's own
// error: no fault, no entity beyond the array, and the location chain ends. Traces
// find nothing, so every buildable settles without a floor.
#include <cstring>
#include <string>

#include "game_fuzz_support.h"
#include "support/entity_tokens.h"

static std::string text;
static size_t cursor;

static intptr_t FuzzSystemCall(intptr_t number, ...) {
  va_list ap;
  va_start(ap, number);
  intptr_t result = 0;
  switch (number) {
    case G_ERROR:
      va_end(ap);
      GameFuzz_Error();
    case G_GET_ENTITY_TOKEN: {
      char *buffer = va_arg(ap, char *);
      int size = va_arg(ap, int);
      std::string token;
      result = NextEntityToken(text, &cursor, &token);
      Zu_strncpyz(buffer, token.c_str(), size);
      break;
    }
    case G_TRACE: {
      trace_t *tr = va_arg(ap, trace_t *);
      va_arg(ap, const float *);
      va_arg(ap, const float *);
      va_arg(ap, const float *);
      const float *end = va_arg(ap, const float *);
      memset(tr, 0, sizeof(*tr));
      tr->fraction = 1.0f;
      VectorCopy(end, tr->endpos);
      tr->entityNum = ENTITYNUM_NONE;
      break;
    }
    case G_SET_CONFIGSTRING:
    case G_GET_CONFIGSTRING: {
      int index = va_arg(ap, int);
      if (index < 0 || index >= MAX_CONFIGSTRINGS) abort();
      if (number == G_GET_CONFIGSTRING) {
        char *buffer = va_arg(ap, char *);
        if (va_arg(ap, int) > 0) buffer[0] = '\0';
      }
      break;
    }
    default:
      break;
  }
  va_end(ap);
  return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  GameFuzz_Start(FuzzSystemCall);
  BG_InitMemoryPool();
  text.assign(reinterpret_cast<const char *>(data), size);
  cursor = 0;
  memset(&level, 0, sizeof(level));
  level.maxclients = MAX_CLIENTS;
  G_InitEntityArrays();
  level.spawning = true;
  bool failed = GameFuzz_Catch([] { SpawnEntities(); });

  if (level.num_entities < MAX_CLIENTS || level.num_entities > ENTITYNUM_MAX_NORMAL) abort();
  // A level that ended in its error may leave the block it failed in half made.
  for (int i = MAX_CLIENTS; i < level.num_entities && !failed; i++)
    if (g_entities[i].inuse && !g_entities[i].classname) abort();
  // What spawned then runs for a second as the level runs it: the reset pass, then
  // movers, sensors, timers and relays in 100 ms frames.
  if (!failed) {
    GameFuzz_Catch([] {
      for (int i = MAX_CLIENTS; i < level.num_entities; i++)
        if (g_entities[i].inuse && g_entities[i].reset) g_entities[i].reset(&g_entities[i]);
      level.spawning = false;
      for (int frame = 0; frame < 10; frame++) {
        level.previousTime = level.levelTime;
        level.levelTime += 100;
        for (int i = MAX_CLIENTS; i < level.num_entities; i++) {
          gentity_t *ent = &g_entities[i];
          if (!ent->inuse || ent->s.eType == ENT_BUILDABLE) continue;
          if (ent->s.eType == ENT_MOVER) {
            G_AdvanceMover(ent);
          } else {
            G_RunThink(ent);
            G_CheckDelayedAct(ent);
          }
        }
      }
    });
  }
  int locations = 0;
  for (gentity_t *loc = level.locationHead; loc; loc = loc->chainNext)
    if (++locations > MAX_GENTITIES || !loc->inuse) abort();
  return 0;
}
