// The OpenAL backend's sources: a fixed pool created once and shared out by
// priority, so that a playing sound is only cut off for a more important one; the
// one-shot and local sounds, the distance fade beyond s_alMaxDistance, the entity
// origins and the listener.
#include <cstring>

#include "client/cl_local.h"
#include "client/snd_openal_local.h"
#include "common/common.h"
#include "platform/sys.h"

// Plays sounds by claiming a slot of s_alSrc, configuring it and starting it. S_AL_SrcAlloc picks
// the slot and empties it through S_AL_SrcKill, S_AL_SrcSetup then resets its fields and OpenAL
// state, and the caller sets the position, scales the gain and plays. That order matters, because
// setup clears the flags and the position a caller adds afterwards. Entity origins and the
// listener origin are stored as they are reported and read when a sound starts or its gain is
// scaled. s_alActiveSrc follows each slot's active flag.
alSrc_t s_alSrc[MAX_AL_SOURCES];
int s_alNumSrc;
int s_alActiveSrc;
static bool s_alSrcInitialised;
alEntity_t s_alEntities[MAX_GENTITIES];
vec3_t s_alListenerOrigin;

// ---------------------------------------------------------------------------
// Input checks

bool S_AL_CheckSound(sfxHandle_t sfx) {
  if (sfx < 0 || sfx >= s_alNumSounds) {
    Com_Printf("^1ERROR: ^7S_AL_CheckInput: handle %i out of range\n", sfx);
    return false;
  }
  return true;
}

// A bad entity number raises a drop error, whereas a bad sound handle in S_AL_CheckSound only
// prints and skips the sound.
void S_AL_CheckEntity(int entity) {
  if (entity < 0 || entity >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "ERROR: S_AL_CheckInput: bad entitynum %i", entity);
  }
}

// Gives null for -1, which local sounds and killed slots carry, and for an out-of-range number
// that came in with an explicit origin.
alEntity_t *S_AL_EntityRecord(int entity) {
  return entity >= 0 && entity < MAX_GENTITIES ? &s_alEntities[entity] : nullptr;
}

// One NaN component clears the whole vector, so (1, NaN, 3) becomes (0, 0, 0). The caller's vector
// is changed in place, which is why callers holding const input copy it first.
void S_AL_SanitizeVectorAt(vec3_t v, const char *file, int line) {
  if (!FloatIsNaN(v[0]) && !FloatIsNaN(v[1]) && !FloatIsNaN(v[2])) {
    return;
  }
  const char *slash = strrchr(file, '/');
  Com_DPrintf("^3Warning: ^7vector with one or more NaN components being passed to OpenAL at %s:%d -- zeroing\n",
              slash ? slash + 1 : file, line);
  VectorClear(v);
}

// The client's own entity counts as local only while its last reported origin is near the
// listener; with the listener farther away its sounds are positioned like those of other entities.
// The array is read only after the number has matched clc.clientNum.
bool S_AL_IsLocalEntity(int entity) {
  return entity == clc.clientNum &&
         PointDistanceSquared(s_alEntities[entity].origin, s_alListenerOrigin) <= AL_LOCAL_DISTANCE_SQUARED;
}

// ---------------------------------------------------------------------------
// The pool

void S_AL_SrcInit(void) {
  memset(s_alSrc, 0, sizeof(s_alSrc));
  s_alNumSrc = 0;
  s_alActiveSrc = 0;
  // No entity keeps a source of an earlier start.
  memset(s_alEntities, 0, sizeof(s_alEntities));
  // Zero is a valid slot index, so the cleared records need -1 to mean that they have no source.
  for (alEntity_t &ent : s_alEntities) {
    ent.sourceIndex = -1;
  }
  int limit = s_alSources->integer;
  limit = limit < MIN_AL_SOURCES ? MIN_AL_SOURCES : limit > MAX_AL_SOURCES ? MAX_AL_SOURCES : limit;
  // Drops an error left by earlier calls, which the loop would otherwise take for a failed first
  // allocation.
  oal.alGetError();
  while (s_alNumSrc < limit) {
    oal.alGenSources(1, &s_alSrc[s_alNumSrc].source);
    // The device may offer fewer sources than asked for. The first failure ends the loop, and
    // s_alNumSrc then counts just the usable slots at the front of the array.
    if (oal.alGetError() != AL_NO_ERROR) {
      break;
    }
    s_alNumSrc++;
  }
  Com_Printf("Allocated %d sources.\n", s_alNumSrc);
  s_alSrcInitialised = true;
}

void S_AL_SrcShutdown(void) {
  if (!s_alSrcInitialised) {
    return;
  }
  for (int i = 0; i < s_alNumSrc; i++) {
    alSrc_t *src = &s_alSrc[i];
    if (src->locked) {
      Com_DPrintf("^3Warning: ^7Source %d is locked\n", i);
    }
    // A one-shot with an origin may carry any entity number.
    if (alEntity_t *ent = S_AL_EntityRecord(src->entity)) {
      ent->hasSource = false;
    }
    // Sources are deleted directly and not through S_AL_SrcKill, which would leave locked ones
    // alone.
    oal.alSourceStop(src->source);
    oal.alDeleteSources(1, &src->source);
  }
  memset(s_alSrc, 0, sizeof(s_alSrc));
  s_alNumSrc = 0;
  s_alActiveSrc = 0;
  s_alSrcInitialised = false;
}

// Expects a slot fresh from S_AL_SrcAlloc. The playing, locked, looping, tracking and stream flags
// all end up false, so a caller must set the ones it needs after this call. A negative sound
// attaches no buffer.
void S_AL_SrcSetup(int index, int sound, int priority, int entity, int channel, bool local) {
  alSrc_t *src = &s_alSrc[index];
  src->lastUsed = Sys_Milliseconds();
  src->sound = sound;
  src->priority = priority;
  src->entity = entity;
  src->channel = channel;
  src->local = local;
  src->playing = src->locked = src->looping = src->tracking = src->stream = false;
  // Both gains start equal and match the AL_GAIN set below, because S_AL_ScaleGain calls OpenAL
  // only when its result differs from scaledGain.
  src->gain = src->scaledGain = s_volume->value * s_alGain->value;
  if (sound >= 0) {
    alSound_t *record = &s_alSounds[sound];
    if (record->name[0]) {
      S_AL_BufferLoad(sound, true);
      record->lastUsed = Sys_Milliseconds();
    }
    oal.alSourcei(src->source, AL_BUFFER, (ALint)record->buffer);
  }
  oal.alSourcef(src->source, AL_PITCH, 1.0f);
  oal.alSourcef(src->source, AL_GAIN, src->gain);
  oal.alSource3f(src->source, AL_POSITION, 0, 0, 0);
  oal.alSource3f(src->source, AL_VELOCITY, 0, 0, 0);
  oal.alSourcei(src->source, AL_LOOPING, AL_FALSE);
  oal.alSourcef(src->source, AL_REFERENCE_DISTANCE, s_alMinDistance->value);
  // A local source is placed relative to the listener at (0, 0, 0) with no rolloff, so it plays at
  // the same level wherever the listener goes. Other sources stay at the world origin until the
  // caller sets a position.
  oal.alSourcei(src->source, AL_SOURCE_RELATIVE, local ? AL_TRUE : AL_FALSE);
  oal.alSourcef(src->source, AL_ROLLOFF_FACTOR, local ? 0.0f : s_alRolloff->value);
}

// Returns a slot to the pool: loop bookkeeping first, then the stream, then the OpenAL source,
// then the fields. A locked source is left untouched, so its owner must unlock it before it can be
// freed.
void S_AL_SrcKill(int index) {
  alSrc_t *src = &s_alSrc[index];
  if (src->locked) {
    return;
  }
  if (src->looping) {
    src->looping = false;
    // A loop whose source was never set up was never counted on its sound.
    bool counted = true;
    if (alEntity_t *ent = S_AL_EntityRecord(src->entity)) {
      counted = !ent->startLoop;
      ent->hasSource = false;
      ent->loopAddedThisFrame = false;
      ent->startLoop = false;
      ent->sourceIndex = -1;
    }
    if (counted) {
      // Runs while src->sound and src->entity still describe the loop; both are reset further
      // down.
      S_AL_NewLoopMaster(src, true);
    }
  }
  if (src->stream) {
    S_AL_StreamLoseSource(index);
  }
  // The stop has to come before the buffer is detached, since OpenAL refuses to change the buffer
  // of a playing source.
  if (src->playing) {
    oal.alSourceStop(src->source);
    src->playing = false;
  }
  oal.alSourcei(src->source, AL_BUFFER, 0);
  src->sound = 0;
  src->lastUsed = 0;
  src->priority = 0;
  src->entity = -1;
  src->channel = -1;
  // The count drops only for a slot that was active, so killing a free slot again does not push it
  // below the true number.
  if (src->active) {
    src->active = false;
    s_alActiveSrc--;
  }
  src->tracking = false;
  src->local = false;
  src->stream = false;
}

// Returns the index of an emptied slot marked active, or -1 when every source is locked or playing
// at a priority the request does not exceed. An inactive slot ends the search at once. Otherwise
// idle and playing candidates are compared by priority and last use, with loop count also weighed
// for idle ones and gain for playing ones that don't loop.
int S_AL_SrcAlloc(int priority) {
  int now = Sys_Milliseconds();
  int weakest = -1;
  int weakestTime = now, weakestPriority = 999, weakestLoops = 0;
  float weakestGain = 1000.0f;
  bool onlyPlayingSeen = true;
  for (int i = 0; i < s_alNumSrc; i++) {
    const alSrc_t *src = &s_alSrc[i];
    if (src->locked) {
      continue;
    }
    if (!src->active) {
      weakest = i;
      break;
    }
    if (!src->playing) {
      // From here on playing sources are passed over, since an idle one can be had without cutting
      // off a sound.
      onlyPlayingSeen = false;
      int loops = src->sound >= 0 ? s_alSounds[src->sound].loopCount : 0;
      if (weakest < 0 || loops > weakestLoops || src->priority < weakestPriority || src->lastUsed < weakestTime) {
        weakest = i;
        weakestLoops = loops;
        weakestPriority = src->priority;
        weakestTime = src->lastUsed;
      }
    } else if (onlyPlayingSeen && src->priority < priority) {
      // A playing sound is only cut off for a request that matters more.
      if (src->priority < weakestPriority ||
          (!src->looping && (src->scaledGain < weakestGain || src->lastUsed < weakestTime))) {
        weakest = i;
        weakestGain = src->scaledGain;
        weakestPriority = src->priority;
        weakestTime = src->lastUsed;
      }
    }
  }
  if (weakest < 0) {
    return -1;
  }
  // The kill lowers s_alActiveSrc if the slot was active, so the increment below keeps the count
  // right for both free and taken-over slots.
  S_AL_SrcKill(weakest);
  s_alSrc[weakest].active = true;
  s_alActiveSrc++;
  return weakest;
}

// Fades linearly to silence across s_alGraceDistance once past s_alMaxDistance. With gain 0.8,
// maximum 1000 and grace 500, a source 1250 away is 250 beyond, so its gain becomes 0.8 * (1 -
// 0.5) = 0.4. Local sources keep their full gain.
void S_AL_ScaleGain(alSrc_t *src, const vec3_t origin) {
  float target = src->gain;
  if (!src->local) {
    float beyond = PointDistance(origin, s_alListenerOrigin) - s_alMaxDistance->value;
    if (beyond > 0) {
      float grace = s_alGraceDistance->value;
      // A grace distance of zero takes the first branch, because beyond is already positive, so
      // the division never sees zero.
      target = beyond >= grace ? 0.0f : src->gain * (1.0f - beyond / grace);
    }
  }
  if (target != src->scaledGain) {
    src->scaledGain = target;
    oal.alSourcef(src->source, AL_GAIN, target);
  }
}

// Locked sources survive this, because S_AL_SrcKill skips them.
void S_AL_SrcShutup(void) {
  for (int i = 0; i < s_alNumSrc; i++) {
    S_AL_SrcKill(i);
  }
}

// ---------------------------------------------------------------------------
// One-shots, entities and the listener

void S_AL_StartLocalSound(sfxHandle_t sfx, int channel) {
  if (!S_AL_CheckSound(sfx)) {
    return;
  }
  int index = S_AL_SrcAlloc(ALPRI_LOCAL);
  if (index < 0) {
    return;
  }
  S_AL_SrcSetup(index, sfx, ALPRI_LOCAL, -1, channel, true);
  s_alSrc[index].playing = true;
  oal.alSourcePlay(s_alSrc[index].source);
}

// With an origin the sound stays at that point and the entity number is not checked. Without one
// the number must be valid, since it indexes s_alEntities, and the source is marked as tracking
// the entity.
void S_AL_StartSound(const vec3_t origin, int entity, int channel, sfxHandle_t sfx) {
  vec3_t at;
  if (origin) {
    if (!S_AL_CheckSound(sfx)) {
      return;
    }
    VectorCopy(origin, at);
  } else {
    S_AL_CheckEntity(entity);
    if (!S_AL_CheckSound(sfx)) {
      return;
    }
    if (S_AL_IsLocalEntity(entity)) {
      S_AL_StartLocalSound(sfx, channel);
      return;
    }
    VectorCopy(s_alEntities[entity].origin, at);
  }
  S_AL_SanitizeVector(at);
  int index = S_AL_SrcAlloc(ALPRI_ONESHOT);
  if (index < 0) {
    return;
  }
  S_AL_SrcSetup(index, sfx, ALPRI_ONESHOT, entity, channel, false);
  alSrc_t *src = &s_alSrc[index];
  if (!origin) {
    src->tracking = true;
  }
  oal.alSourcefv(src->source, AL_POSITION, at);
  // The distance fade is applied before playing, so a far sound does not start at full gain.
  S_AL_ScaleGain(src, at);
  src->playing = true;
  oal.alSourcePlay(src->source);
}

void S_AL_UpdateEntityPosition(int entity, const vec3_t origin) {
  vec3_t at;
  VectorCopy(origin, at);
  S_AL_SanitizeVector(at);
  if (entity < 0 || entity >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "S_UpdateEntityPosition: bad entitynum %i", entity);
  }
  VectorCopy(at, s_alEntities[entity].origin);
}

void S_AL_Respatialize(int, const vec3_t origin, const vec3_t axis[3], int) {
  vec3_t at, forward, right, up;
  VectorCopy(origin, at);
  VectorCopy(axis[0], forward);
  VectorCopy(axis[1], right);
  VectorCopy(axis[2], up);
  S_AL_SanitizeVector(at);
  S_AL_SanitizeVector(forward);
  S_AL_SanitizeVector(right);
  S_AL_SanitizeVector(up);
  VectorCopy(at, s_alListenerOrigin);
  // OpenAL takes the forward vector followed by the up vector; the right vector has no place in
  // it.
  const ALfloat orientation[6] = {forward[0], forward[1], forward[2], up[0], up[1], up[2]};
  oal.alListenerfv(AL_POSITION, at);
  oal.alListener3f(AL_VELOCITY, 0, 0, 0);
  oal.alListenerfv(AL_ORIENTATION, orientation);
}
