// The software backend's looping sounds (one per entity, merged onto shared
// channels), the ring of raw samples that cinematics, voice and music write into,
// and background music streamed through the codec layer.
#include <cstring>

#include "client/snd_local.h"
#include "common/common.h"

entityLoop_t s_loopSounds[MAX_GENTITIES];
mixChannel_t s_loopChannels[MAX_CHANNELS];
int s_numLoopChannels;
static int s_loopFrame;

portableSamplePair_t s_rawSamples[MAX_RAW_SAMPLES];
int s_rawend;

soundStream_t *s_backgroundStream;
char s_backgroundLoop[MAX_QPATH];
static float s_musicSmoothed = 0.5f;

// ---------------------------------------------------------------------------
// Loops

void S_Base_ClearLoops(void) {
  memset(s_loopSounds, 0, sizeof(s_loopSounds));
  memset(s_loopChannels, 0, sizeof(s_loopChannels));
  s_numLoopChannels = 0;
}

// The loop's entity indexes the 1024 records.
static void S_Base_CheckLoopEntity(const char *operation, int entity) {
  if (entity < 0 || entity >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "%s: bad entitynum %i", operation, entity);
  }
}

// Steps shared by both kinds of loop: the entity's record set to loop the sound,
// without doppler; null when nothing is to loop.
static entityLoop_t *S_Base_SetLoop(const char *operation, int entity, const vec3_t origin, const vec3_t velocity,
                                    sfxHandle_t handle, bool perFrame) {
  if (!s_soundStarted || s_soundMuted) {
    return nullptr;
  }
  S_Base_CheckLoopEntity(operation, entity);
  if (handle < 0 || handle >= s_numSfx) {
    Com_Logf(LOG_ERROR, Com_TranslateFormat("handle %i out of range"), handle);
    return nullptr;
  }
  sfx_t *sfx = &s_knownSfx[handle];
  S_Base_LoadSoundIfNeeded(sfx);
  if (!sfx->length) {
    Com_Error(ERR_DROP, "%s has length 0", sfx->name);
  }
  entityLoop_t *loop = &s_loopSounds[entity];
  VectorCopy(origin, loop->origin);
  VectorCopy(velocity, loop->velocity);
  loop->sound = sfx;
  loop->active = true;
  loop->perFrame = perFrame;
  loop->dopplerActive = false;
  loop->dopplerScale = 1.0f;
  return loop;
}

void S_Base_AddLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t handle) {
  entityLoop_t *loop = S_Base_SetLoop("S_AddLoopingSound", entity, origin, velocity, handle, true);
  if (!loop || !s_doppler->integer || VectorMagnitudeSquared(velocity) <= 0) {
    return;
  }
  const float *listener = s_loopSounds[s_listenerEntity].origin;
  vec3_t moved;
  VectorAdd(origin, velocity, moved);
  float a = PointDistanceSquared(listener, origin);
  float b = PointDistanceSquared(listener, moved);
  // At the listener the ratio has no meaning (a = 0 gives an infinite rate), and
  // large rates near it overflow the mix: the rate stays within 1..4.
  if (a >= 1) {
    float scale = b / (a * 100);
    if (scale > 1) {
      loop->dopplerActive = true;
      loop->dopplerScale = scale < MAX_DOPPLER_SCALE ? scale : MAX_DOPPLER_SCALE;
    }
  }
}

void S_Base_AddPersistentLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t handle) {
  S_Base_SetLoop("S_AddPersistentLoopingSound", entity, origin, velocity, handle, false);
}

void S_Base_StopLoopingSound(int entity) {
  S_Base_CheckLoopEntity("S_StopLoopingSound", entity);
  s_loopSounds[entity].active = false;
  s_loopSounds[entity].perFrame = false;
}

void S_Base_ClearLoopingSounds(bool killAll) {
  for (int i = 0; i < MAX_GENTITIES; i++) {
    entityLoop_t *loop = &s_loopSounds[i];
    if (killAll || loop->perFrame || (loop->sound && loop->sound->length == 0)) {
      loop->perFrame = false;
      S_StopLoopingSound(i);
    }
  }
  s_numLoopChannels = 0;
}

void S_Base_AddLoopSounds(void) {
  s_numLoopChannels = 0;
  int now = S_Milliseconds();
  s_loopFrame++;
  for (int i = 0; i < MAX_GENTITIES; i++) {
    entityLoop_t *loop = &s_loopSounds[i];
    if (!loop->active || loop->mergeFrame == s_loopFrame) {
      continue;
    }
    int left, right;
    S_Base_SpatializeOrigin(loop->origin, loop->perFrame ? LOOP_VOLUME_PER_FRAME : LOOP_VOLUME_PERSISTENT, &left,
                            &right);
    loop->sound->lastUsed = now;
    // Every later loop of the same sound without doppler plays on this channel.
    for (int j = i + 1; j < MAX_GENTITIES; j++) {
      entityLoop_t *other = &s_loopSounds[j];
      if (!other->active || other->dopplerActive || other->sound != loop->sound) {
        continue;
      }
      other->mergeFrame = s_loopFrame;
      int l, r;
      S_Base_SpatializeOrigin(other->origin, other->perFrame ? LOOP_VOLUME_PER_FRAME : LOOP_VOLUME_PERSISTENT, &l,
                              &r);
      left += l;
      right += r;
      other->sound->lastUsed = now;
    }
    if (left == 0 && right == 0) {
      continue;
    }
    mixChannel_t *ch = &s_loopChannels[s_numLoopChannels];
    ch->dopplerActive = loop->dopplerActive;
    ch->dopplerScale = loop->dopplerScale;
    ch->masterVolume = 127;
    ch->leftVolume = left < 255 ? left : 255;
    ch->rightVolume = right < 255 ? right : 255;
    ch->sound = loop->sound;
    if (++s_numLoopChannels == MAX_CHANNELS) {
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Raw samples

// The largest raw volume factor (16x): beyond it the summed mix leaves the int range.
#define MAX_RAW_VOLUME 4096
// Seconds of silence a queue that ran dry starts behind the mixer's repaint point:
// a live stream's next packet has that long to arrive before the queue runs dry
// again.
#define RAW_RESTART_LEAD 0.1f

void S_Base_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                       int entity) {
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  // A rate of 0 would take source frame 0 for ever.
  if (rate <= 0 || samples <= 0) {
    return;
  }
  float scaled = volume * 256;
  int v = scaled > 0 ? (scaled < MAX_RAW_VOLUME ? (int)scaled : MAX_RAW_VOLUME) : 0;
  // A queue that ran dry starts again ahead of where the mixer paints next: from
  // the sound time up to there the frames are final and would swallow the start of
  // each burst of voice. What lies between is silence, not what the ring held.
  if (s_rawend < s_soundtime) {
    Com_DPrintf("S_RawSamples: resetting minimum: %i < %i\n", s_rawend, s_soundtime);
    int start = S_Base_RepaintTime() + (int)(RAW_RESTART_LEAD * s_output.speed);
    if (start - s_soundtime > MAX_RAW_SAMPLES) start = s_soundtime + MAX_RAW_SAMPLES;
    for (int t = s_soundtime; t < start; t++) s_rawSamples[t & (MAX_RAW_SAMPLES - 1)] = {0, 0};
    s_rawend = start;
  }
  float scale = (float)rate / s_output.speed;
  if (width == 2 && channels == 2) {
    const int16_t *in = (const int16_t *)data;
    for (int i = 0, src; (src = (int)(i * scale)) < samples; i++) {
      portableSamplePair_t *out = &s_rawSamples[s_rawend++ & (MAX_RAW_SAMPLES - 1)];
      out->left = in[src * 2] * v;
      out->right = in[src * 2 + 1] * v;
    }
  } else if (width == 2 && channels == 1) {
    const int16_t *in = (const int16_t *)data;
    for (int i = 0, src; (src = (int)(i * scale)) < samples; i++) {
      portableSamplePair_t *out = &s_rawSamples[s_rawend++ & (MAX_RAW_SAMPLES - 1)];
      out->left = out->right = in[src] * v;
    }
  } else if (width == 1 && channels == 2) {
    for (int i = 0, src; (src = (int)(i * scale)) < samples; i++) {
      portableSamplePair_t *out = &s_rawSamples[s_rawend++ & (MAX_RAW_SAMPLES - 1)];
      out->left = (data[src * 2] - 128) * v * 256;
      out->right = (data[src * 2 + 1] - 128) * v * 256;
    }
  } else if (width == 1 && channels == 1) {
    for (int i = 0, src; (src = (int)(i * scale)) < samples; i++) {
      portableSamplePair_t *out = &s_rawSamples[s_rawend++ & (MAX_RAW_SAMPLES - 1)];
      out->left = out->right = (data[src] - 128) * v * 256;
    }
  }
  if (s_rawend > s_soundtime + MAX_RAW_SAMPLES) {
    Com_DPrintf("S_RawSamples: overflowed %i > %i\n", s_rawend, s_soundtime);
  }
}

// ---------------------------------------------------------------------------
// Music

void S_Base_StopBackgroundTrack(void) {
  if (!s_backgroundStream) {
    return;
  }
  S_CodecCloseStream(s_backgroundStream);
  s_backgroundStream = nullptr;
  s_rawend = 0;
}

void S_Base_StartBackgroundTrack(const char *intro, const char *loop) {
  if (!intro) {
    intro = "";
  }
  if (!loop || !loop[0]) {
    loop = intro;
  }
  Com_DPrintf("S_StartBackgroundTrack( %s, %s )\n", intro, loop);
  if (!intro[0]) {
    return;
  }
  // The loop name may be the buffer itself (a loop reopening).
  char loopName[MAX_QPATH];
  Zu_strncpyz(loopName, loop, sizeof(loopName));
  char introName[MAX_QPATH * 4];
  Zu_strncpyz(introName, intro, sizeof(introName));
  Zu_strncpyz(s_backgroundLoop, loopName, sizeof(s_backgroundLoop));
  if (s_backgroundStream) {
    S_CodecCloseStream(s_backgroundStream);
    s_backgroundStream = nullptr;
  }
  s_backgroundStream = S_CodecOpenStream(introName);
  if (!s_backgroundStream) {
    Com_DPrintf("^3Warning: ^7couldn't open music file %s\n", introName);
    return;
  }
  if (s_backgroundStream->info.channels != 2 || s_backgroundStream->info.rate != 22050) {
    Com_DPrintf("^3Warning: ^7music file %s is not 22k stereo\n", introName);
  }
}

void S_Base_UpdateBackgroundTrack(void) {
  static byte raw[MUSIC_READ_BYTES];
  if (!s_backgroundStream) {
    return;
  }
  s_musicSmoothed = (s_musicSmoothed + 2 * s_musicVolume->value) * 0.25f;
  if (!(s_musicSmoothed > 0)) {
    return;
  }
  if (s_rawend < s_soundtime) {
    s_rawend = s_soundtime;
  }
  // A stream just opened at the end of the previous one must give something, or a
  // file without samples would reopen for ever.
  bool reopened = false;
  while (s_rawend < s_soundtime + MAX_RAW_SAMPLES) {
    const soundInfo_t *info = &s_backgroundStream->info;
    int frameBytes = info->width * info->channels;
    int room = MAX_RAW_SAMPLES - (s_rawend - s_soundtime);
    int fileSamples = (int)((int64_t)room * info->rate / s_output.speed);
    // Room worth less than one file sample reads nothing, which is not the file's end.
    if (fileSamples <= 0) {
      return;
    }
    int bytes = fileSamples * frameBytes;
    if (bytes > MUSIC_READ_BYTES) {
      bytes = MUSIC_READ_BYTES;
      fileSamples = MUSIC_READ_BYTES / frameBytes;
    }
    int got = S_CodecReadStream(s_backgroundStream, bytes, raw);
    if (got > 0) {
      reopened = false;
      if (got < bytes) {
        fileSamples = got / frameBytes;
      }
      S_Base_RawSamples(0, fileSamples, info->rate, info->width, info->channels, raw, s_musicVolume->value, -1);
      continue;
    }
    if (!s_backgroundLoop[0] || reopened) {
      S_Base_StopBackgroundTrack();
      return;
    }
    S_CodecCloseStream(s_backgroundStream);
    s_backgroundStream = nullptr;
    S_Base_StartBackgroundTrack(s_backgroundLoop, s_backgroundLoop);
    if (!s_backgroundStream) {
      return;
    }
    reopened = true;
  }
}
