// Arbitrary bytes as a map's entity text, handed out token by token as the server
// does, through the level's spawning. Every run ends in a spawned level or the
// game's own error: no fault, no entity beyond the array, and the location chain
// ends. Traces find nothing, so every buildable settles without a floor.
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
  GameFuzz_Catch([] { SpawnEntities(); });

  if (level.num_entities < MAX_CLIENTS || level.num_entities > ENTITYNUM_MAX_NORMAL) abort();
  for (int i = MAX_CLIENTS; i < level.num_entities; i++)
    if (g_entities[i].inuse && !g_entities[i].classname) abort();
  int locations = 0;
  for (gentity_t *loc = level.locationHead; loc; loc = loc->chainNext)
    if (++locations > MAX_GENTITIES || !loc->inuse) abort();
  return 0;
}
