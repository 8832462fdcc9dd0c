// Values of map entities, resolved from the entity's own keys, its class's defaults
// and a fallback.
#include "g_local.h"

#define VARIANCE_LIMIT 0.99f  // of the time: the largest variance kept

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
