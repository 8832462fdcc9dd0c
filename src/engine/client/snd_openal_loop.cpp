// The OpenAL backend's looping sounds, one per entity on a source that stays with
// the entity from frame to frame, kept in step: a loop that starts takes up the
// position of its sound's master loop. And the per-frame update of every source.
#include <cmath>

#include "client/snd_openal_local.h"
#include "common/common.h"
#include "platform/sys.h"

// Adding a loop gives an entity a source and records the wanted sound, priority and place;
// S_AL_SrcUpdate does the starting, muting, swapping and stopping later. Sources looping one sound
// share its loop counts and master index, from which S_AL_StartLoop aligns ambient loops, while
// entity loops resume from an offset of their own. S_AL_NewLoopMaster has to run before a source's
// playing flag is cleared or its sound replaced, since it reads both. Loops not added again after
// S_AL_ClearLoopingSounds end or pause at the next update.
static void S_AL_SetupLoopingSource(int priority, sfxHandle_t sfx, const vec3_t origin, const vec3_t velocity,
                                    int entity) {
  S_AL_CheckEntity(entity);
  if (!S_AL_CheckSound(sfx)) {
    return;
  }
  alEntity_t *ent = &s_alEntities[entity];
  int index;
  if (!ent->hasSource) {
    index = S_AL_SrcAlloc(priority);
    if (index < 0) {
      Com_DPrintf("^3Warning: ^7Failed to allocate source for loop sfx %d on entity %d\n", sfx, entity);
      return;
    }
    ent->startLoop = true;
    // A position of -1 means none is known, so S_AL_LoopOffset answers -1 and the loop starts
    // without a seek.
    s_alSrc[index].loopPosition = -1;
    s_alSrc[index].loopPositionTime = Sys_Milliseconds();
  } else {
    index = ent->sourceIndex;
  }
  alSrc_t *src = &s_alSrc[index];
  ent->hasSource = true;
  ent->sourceIndex = index;
  ent->loopPriority = priority;
  // The source may still be playing another sound. S_AL_UpdateLoop compares the two and takes the
  // source off the old sound's counts before it switches.
  ent->loopSound = sfx;
  ent->loopAddedThisFrame = true;
  src->entity = entity;
  src->looping = true;

  if (S_AL_IsLocalEntity(entity)) {
    src->local = true;
    oal.alSource3f(src->source, AL_POSITION, 0, 0, 0);
    oal.alSource3f(src->source, AL_VELOCITY, 0, 0, 0);
    return;
  }
  src->local = false;
  // The place is kept in loopOrigin as well as given to OpenAL, because the update needs it again
  // for the gain and after a new set-up.
  VectorCopy(origin ? origin : ent->origin, src->loopOrigin);
  S_AL_SanitizeVector(src->loopOrigin);
  vec3_t moving = {0, 0, 0};
  if (velocity) {
    VectorCopy(velocity, moving);
    S_AL_SanitizeVector(moving);
  }
  oal.alSourcefv(src->source, AL_POSITION, src->loopOrigin);
  oal.alSourcefv(src->source, AL_VELOCITY, moving);
}

void S_AL_AddLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
  S_AL_SetupLoopingSource(ALPRI_ENTITY, sfx, origin, velocity, entity);
}

void S_AL_AddPersistentLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
  S_AL_SetupLoopingSource(ALPRI_AMBIENT, sfx, origin, velocity, entity);
}

void S_AL_StopLoopingSound(int entity) {
  S_AL_CheckEntity(entity);
  if (s_alEntities[entity].hasSource) {
    S_AL_SrcKill(s_alEntities[entity].sourceIndex);
  }
}

// Only takes back the marks and stops nothing, so a loop added again before the next update plays
// on without a break. The argument is ignored.
void S_AL_ClearLoopingSounds(bool) {
  for (int i = 0; i < s_alNumSrc; i++) {
    const alSrc_t *src = &s_alSrc[i];
    if (src->looping) {
      if (alEntity_t *ent = S_AL_EntityRecord(src->entity)) {
        ent->loopAddedThisFrame = false;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Keeping loops in step

static void S_AL_SaveLoopPos(alSrc_t *dest, ALuint source) {
  // Clears any earlier error, so that the one read after the query belongs to the query.
  oal.alGetError();
  oal.alGetSourcef(source, AL_SEC_OFFSET, &dest->loopPosition);
  ALenum error = oal.alGetError();
  if (error != AL_NO_ERROR) {
    if (error != AL_INVALID_ENUM) {
      Com_Printf("^3Warning: ^7Could not get time offset for alSource %d: %s\n", (int)source, S_AL_ErrorName(error));
    }
    dest->loopPosition = -1;
  } else {
    dest->loopPositionTime = Sys_Milliseconds();
  }
}

// Takes a loop out of the counts, for a pause or for good when killed, and finds a new master if
// it was the ambient one. The caller clears src->playing afterwards: the active count and the
// source of the saved offset depend on it.
void S_AL_NewLoopMaster(alSrc_t *src, bool killed) {
  int self = (int)(src - s_alSrc);
  alSound_t *sound = &s_alSounds[src->sound];
  if (src->playing) {
    sound->loopActiveCount--;
  }
  if (killed) {
    sound->loopCount--;
  }
  if (sound->loopCount <= 0) {
    sound->masterLoopSource = -1;
    return;
  }
  // An entity loop resumes from its own offset, so it saves that when it pauses and leaves the
  // choice of master alone.
  if (src->priority == ALPRI_ENTITY) {
    if (!killed && src->playing) {
      S_AL_SaveLoopPos(src, src->source);
    }
    return;
  }
  if (sound->masterLoopSource != self) {
    return;
  }
  int firstPaused = -1;
  if (killed || sound->loopActiveCount > 0) {
    for (int i = 0; i < s_alNumSrc; i++) {
      const alSrc_t *other = &s_alSrc[i];
      if (i == self || !other->active || !other->looping || other->priority != ALPRI_AMBIENT ||
          other->sound != src->sound) {
        continue;
      }
      if (other->playing) {
        sound->masterLoopSource = i;
        break;
      }
      if (firstPaused < 0) {
        firstPaused = i;
      }
    }
  }
  // The sound is still playing somewhere, and a starting loop can read the live offset from there,
  // so none is saved.
  if (sound->loopActiveCount > 0) {
    return;
  }
  // Nothing plays the sound now, so its offset must outlive this source. If playing master 3 is
  // killed while source 5 is paused, the counts go from 2 and 1 to 1 and 0, and 5 takes the offset
  // and becomes master.
  int heir = firstPaused;
  if (heir < 0) {
    if (killed) {
      sound->masterLoopSource = -1;
      return;
    }
    heir = self;
  }
  if (src->playing) {
    S_AL_SaveLoopPos(&s_alSrc[heir], src->source);
  } else {
    s_alSrc[heir].loopPosition = src->loopPosition;
    s_alSrc[heir].loopPositionTime = src->loopPositionTime;
  }
  // The loop that next starts reads the position from the master: the heir holds
  // it, and a killed master no longer loops the sound at all.
  sound->masterLoopSource = heir;
}

// The position reached after the time since it was taken, within the sound's
// length; -1 when unknown or the sound has no length to wrap at.
static float S_AL_LoopOffset(const alSrc_t *from, const alSound_t *sound) {
  if (from->loopPosition < 0 || sound->info.samples <= 0 || sound->info.rate <= 0) {
    return -1;
  }
  // The position runs on while the loop is silent. Saved at 1.5 s and read 2300 ms later in a
  // sound of 44100 samples at 22050 Hz, it is 3.8 s, which wraps at 2 s to 1.8 s.
  float seconds = from->loopPosition + (Sys_Milliseconds() - from->loopPositionTime) / 1000.0f;
  return fmodf(seconds, (float)sound->info.samples / sound->info.rate);
}

static void S_AL_StartLoop(int index) {
  alSrc_t *src = &s_alSrc[index];
  alSound_t *sound = &s_alSounds[src->sound];
  if (src->priority == ALPRI_AMBIENT) {
    // With the sound already playing, the master's live sample offset is copied; otherwise the
    // offset is worked out from the saved one and this source becomes master.
    if (sound->loopActiveCount > 0 && sound->masterLoopSource >= 0) {
      oal.alGetError();
      ALint offset = 0;
      oal.alGetSourcei(s_alSrc[sound->masterLoopSource].source, AL_SAMPLE_OFFSET, &offset);
      ALenum error = oal.alGetError();
      if (error == AL_NO_ERROR) {
        oal.alSourcei(src->source, AL_SAMPLE_OFFSET, offset);
      } else if (error != AL_INVALID_ENUM) {
        Com_Printf("^3Warning: ^7Cannot get sample offset from source %d: %s\n", index, S_AL_ErrorName(error));
      }
    } else if (sound->loopCount > 0 && sound->masterLoopSource >= 0) {
      float offset = S_AL_LoopOffset(&s_alSrc[sound->masterLoopSource], sound);
      if (offset >= 0) {
        oal.alSourcef(src->source, AL_SEC_OFFSET, offset);
      }
      sound->masterLoopSource = index;
    } else {
      sound->masterLoopSource = index;
    }
  } else {
    float offset = S_AL_LoopOffset(src, sound);
    if (offset >= 0) {
      oal.alSourcef(src->source, AL_SEC_OFFSET, offset);
    }
  }
  sound->loopActiveCount++;
  oal.alSourcei(src->source, AL_LOOPING, AL_TRUE);
  src->playing = true;
  oal.alSourcePlay(src->source);
}

static void S_AL_UpdateLoop(int index, alEntity_t *ent) {
  alSrc_t *src = &s_alSrc[index];
  // The old sound's counts are settled while src->sound still names it, and only then is the
  // buffer taken off.
  if (!ent->startLoop && ent->loopSound != src->sound) {
    S_AL_NewLoopMaster(src, true);
    src->playing = false;
    oal.alSourceStop(src->source);
    oal.alSourcei(src->source, AL_BUFFER, 0);
    ent->startLoop = true;
  }
  if (ent->startLoop) {
    S_AL_SrcSetup(index, ent->loopSound, ent->loopPriority, src->entity, -1, src->local);
    src->looping = true;
    // Raised once for each set-up and lowered only on a kill, so a paused loop still counts here
    // though not in loopActiveCount.
    s_alSounds[src->sound].loopCount++;
    ent->startLoop = false;
    // The set-up put the source at the origin; the loop sounds where it was added.
    if (!src->local) {
      oal.alSourcefv(src->source, AL_POSITION, src->loopOrigin);
    }
  }
  S_AL_ScaleGain(src, src->loopOrigin);
  // A loop too faint to hear is stopped but keeps its source, and starts again in step once its
  // gain rises.
  if (src->scaledGain == 0) {
    alSound_t *sound = &s_alSounds[src->sound];
    if (src->playing) {
      S_AL_NewLoopMaster(src, false);
      oal.alSourceStop(src->source);
      src->playing = false;
    } else if (!sound->loopActiveCount && sound->masterLoopSource < 0) {
      sound->masterLoopSource = index;
    }
    return;
  }
  if (!src->playing) {
    S_AL_StartLoop(index);
  }
  oal.alSourcei(src->source, AL_SOURCE_RELATIVE, src->local ? AL_TRUE : AL_FALSE);
  oal.alSourcef(src->source, AL_ROLLOFF_FACTOR, src->local ? 0.0f : s_alRolloff->value);
}

void S_AL_SrcUpdate(void) {
  for (int i = 0; i < s_alNumSrc; i++) {
    alSrc_t *src = &s_alSrc[i];
    // Locked sources belong to the music or to a stream without an entity, which set their own
    // gain and position.
    if (!src->active || src->locked) {
      continue;
    }
    if (s_alGain->modified || s_volume->modified) {
      src->gain = s_volume->value * s_alGain->value;
    }
    if (s_alRolloff->modified && !src->local) {
      oal.alSourcef(src->source, AL_ROLLOFF_FACTOR, s_alRolloff->value);
    }
    if (s_alMinDistance->modified) {
      oal.alSourcef(src->source, AL_REFERENCE_DISTANCE, s_alMinDistance->value);
    }

    alEntity_t *ent = S_AL_EntityRecord(src->entity);
    if (src->looping && ent) {
      if (ent->loopAddedThisFrame) {
        S_AL_UpdateLoop(i, ent);
      } else if (src->priority != ALPRI_AMBIENT) {
        S_AL_SrcKill(i);
      } else if (src->playing) {
        // A persistent loop pauses with its entity and resumes in step when added again.
        S_AL_NewLoopMaster(src, false);
        oal.alSourceStop(src->source);
        src->playing = false;
      }
      // Loops must not reach the test below: a paused one is in the stopped state and would be
      // killed.
      continue;
    }
    ALint state = AL_STOPPED;
    // A stream may run dry between deliveries, so a stopped one is left for S_AL_StreamUpdate to
    // restart or free.
    if (!src->stream) {
      oal.alGetSourcei(src->source, AL_SOURCE_STATE, &state);
    }
    if (!src->stream && state == AL_STOPPED) {
      src->playing = false;
      S_AL_SrcKill(i);
    } else if (src->tracking && !src->local && ent) {
      oal.alSourcefv(src->source, AL_POSITION, ent->origin);
      S_AL_ScaleGain(src, ent->origin);
    }
  }
}
