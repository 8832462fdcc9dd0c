// The software mixer: the clock read from the output's play position, the update
// that streams music and mixes ahead of that position, and the painter that adds
// the one-shot channels, the loop channels and the raw samples into a paint buffer
// and converts it into the output ring's format.
#include <cmath>
#include <cstring>

#include "client/cl_local.h"
#include "client/snd_local.h"
#include "common/common.h"
#include "common/memory.h"

int s_soundtime;
int s_paintedtime;
portableSamplePair_t s_paintBuffer[PAINTBUFFER_SIZE];
int s_effectVolume;

static int s_lastSoundtimeMixed = -1;
static double s_lastMixTime;
static int s_wrapCount;
static int s_oldPosition;

// What was painted, as 16-bit stereo frames at the output ring's frame positions:
// the output ring itself when that is its format, else a ring of its own. Frames
// before s_finalTime have been handed to the hook.
static int16_t *s_captureRing;
static bool s_captureRingOwned;
static int s_captureFrames;
static int s_finalTime;
static soundFramesHook_t s_framesHook;

// A painted time this far on restarts the clock before the int counts wrap.
#define PAINTED_TIME_LIMIT 0x40000000
// The shortest frame the mix-ahead is reckoned for, in milliseconds.
#define MIX_MIN_FRAME_MSEC 11

void S_SetFinalFramesHook(soundFramesHook_t hook) { s_framesHook = hook; }

void S_Base_InitCaptureRing(void) {
  if (s_captureRingOwned) {
    Z_Free(s_captureRing);
  }
  s_captureRing = nullptr;
  s_captureRingOwned = false;
  s_captureFrames = s_output.channels > 0 ? s_output.samples / s_output.channels : 0;
  if (!s_output.buffer || !s_captureFrames) {
    return;
  }
  if (s_output.sampleBits == 16 && s_output.channels == 2) {
    s_captureRing = (int16_t *)s_output.buffer;
  } else {
    s_captureRing = (int16_t *)Z_Malloc(s_captureFrames * 2 * (int)sizeof(int16_t));
    s_captureRingOwned = true;
  }
}

void S_Base_ClearCaptureRing(void) {
  if (s_captureRingOwned) {
    memset(s_captureRing, 0, (size_t)s_captureFrames * 2 * sizeof(int16_t));
  }
}

void S_Base_ResetMixer(void) {
  s_lastSoundtimeMixed = -1;
  s_lastMixTime = 0;
  s_wrapCount = 0;
  s_oldPosition = 0;
  s_finalTime = 0;
}

// Hands the hook every frame before the painted time: no later update paints it.
static void S_Base_HandFinalFrames(void) {
  int finalEnd = s_paintedtime;
  if (!s_framesHook || !s_captureRing) {
    s_finalTime = finalEnd;
    return;
  }
  if (finalEnd < s_finalTime) {
    s_finalTime = finalEnd;  // the clock restarted
  }
  if (finalEnd - s_finalTime > s_captureFrames) {
    s_finalTime = finalEnd - s_captureFrames;  // the ring holds no more than this
  }
  while (s_finalTime < finalEnd) {
    int pos = s_finalTime & (s_captureFrames - 1);
    int n = finalEnd - s_finalTime;
    if (n > s_captureFrames - pos) {
      n = s_captureFrames - pos;
    }
    s_framesHook(s_captureRing + pos * 2, n);
    s_finalTime += n;
  }
}

void S_Base_GetSoundtime(void) {
  int frames = s_output.samples / s_output.channels;
  if (CL_VideoRecording()) {
    // The frame rate kept from the recording's start: the cvar may be 0 by now.
    int rate = CL_VideoFrameRate();
    if (rate > 0) {
      s_soundtime += (s_output.speed + rate - 1) / rate;
    }
    return;
  }
  int position = S_Output_GetPosition();
  if (position < s_oldPosition) {
    s_wrapCount++;
    if (s_paintedtime > PAINTED_TIME_LIMIT) {
      s_wrapCount = 0;
      s_paintedtime = frames;
      S_Base_StopAllSounds();
    }
  }
  s_oldPosition = position;
  s_soundtime = s_wrapCount * frames + position / s_output.channels;
  s_paintedtime = S_Base_RepaintTime();
}

int S_Base_RepaintTime(void) {
  if (CL_VideoRecording()) {
    return s_paintedtime;  // a recording's clock paints on from where it stopped
  }
  if (s_output.submissionChunk >= 256) {
    return s_soundtime + s_output.submissionChunk;
  }
  return s_soundtime + (int)(s_mixPreStep->value * s_output.speed);
}

void S_Base_Mix(void) {
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  double now = S_Milliseconds();
  S_Base_GetSoundtime();
  if (s_soundtime == s_lastSoundtimeMixed) {
    return;
  }
  s_lastSoundtimeMixed = s_soundtime;
  S_Base_HandFinalFrames();
  S_Base_ScanChannelStarts();

  double sane = now - s_lastMixTime;
  if (sane < MIX_MIN_FRAME_MSEC) {
    sane = MIX_MIN_FRAME_MSEC;
  }
  double ahead = s_mixahead->value * s_output.speed;
  double perFrame = s_mixPreStep->value + sane * s_output.speed * 0.01;
  if (perFrame < ahead) {
    ahead = perFrame;
  }
  if (!(ahead > 0)) {
    ahead = 0;
  }
  int frames = s_output.samples >> (s_output.channels - 1);
  if (ahead > frames) {
    ahead = frames;
  }
  int chunk = s_output.submissionChunk;
  int end = (int)(s_soundtime + ahead);
  end = (end + chunk - 1) / chunk * chunk;
  if (end - s_soundtime > frames) {
    end = s_soundtime + frames;
  }
  S_Output_BeginPainting();
  S_Base_PaintChannels(end);
  S_Output_Submit();
  s_lastMixTime = now;
}

void S_Base_Update(void) {
  if (!s_soundStarted || s_soundMuted) {
    Com_DPrintf("not started or muted\n");
    return;
  }
  if (s_show->integer == 2) {
    int total = 0;
    for (const mixChannel_t &ch : s_channels) {
      if (ch.sound && (ch.leftVolume || ch.rightVolume)) {
        Com_Printf("%i %i %s\n", ch.leftVolume, ch.rightVolume, ch.sound->name);
        total++;
      }
    }
    Com_Printf("----(%i)---- painted: %i\n", total, s_paintedtime);
  }
  S_Base_UpdateBackgroundTrack();
  S_Base_Mix();
}

// ---------------------------------------------------------------------------
// Painting

static inline const sndChunk_t *S_Base_NextChunk(const sndChunk_t *chunk, const sfx_t *sfx) {
  return chunk->next ? chunk->next : sfx->chunks;
}

// Adds count samples of the chunk run into the paint buffer at both volumes. Kept
// apart so that the compiler sees one plain loop over arrays.
static void S_Base_PaintRun(portableSamplePair_t *__restrict out, const int16_t *__restrict in, int count,
                            int leftFactor, int rightFactor) {
  for (int i = 0; i < count; i++) {
    int s = in[i];
    out[i].left += (s * leftFactor) >> 8;
    out[i].right += (s * rightFactor) >> 8;
  }
}

void S_Base_PaintChannelFrom16(const mixChannel_t *ch, const sfx_t *sfx, int count, int sampleOffset,
                               int bufferOffset) {
  const sndChunk_t *chunk = sfx->chunks;
  for (int skip = sampleOffset / SND_CHUNK_SIZE; skip > 0; skip--) {
    chunk = S_Base_NextChunk(chunk, sfx);
  }
  int offset = sampleOffset % SND_CHUNK_SIZE;
  int leftFactor = ch->leftVolume * s_effectVolume;
  int rightFactor = ch->rightVolume * s_effectVolume;
  portableSamplePair_t *out = s_paintBuffer + bufferOffset;

  if (!ch->dopplerActive || ch->dopplerScale == 1.0f) {
    while (count > 0) {
      int n = SND_CHUNK_SIZE - offset;
      if (n > count) {
        n = count;
      }
      S_Base_PaintRun(out, chunk->samples + offset, n, leftFactor, rightFactor);
      out += n;
      count -= n;
      offset = 0;
      chunk = S_Base_NextChunk(chunk, sfx);
    }
    return;
  }

  // Doppler: the sound plays faster by the scale, each output frame the mean of the
  // source samples it passes over.
  float position = (float)offset;
  for (int i = 0; i < count; i++) {
    int a = (int)position;
    position += ch->dopplerScale;
    int n = (int)position - a;
    int64_t sum = 0;
    for (int k = 0; k < n; k++) {
      if (a + k >= SND_CHUNK_SIZE) {
        chunk = S_Base_NextChunk(chunk, sfx);
        a -= SND_CHUNK_SIZE;
        position -= SND_CHUNK_SIZE;
      }
      sum += chunk->samples[a + k];
    }
    if (position >= SND_CHUNK_SIZE) {
      chunk = S_Base_NextChunk(chunk, sfx);
      position -= SND_CHUNK_SIZE;
    }
    if (n > 0) {
      out[i].left += (int)(sum * leftFactor / (n * 256));
      out[i].right += (int)(sum * rightFactor / (n * 256));
    }
  }
}

static inline int16_t S_Base_Clamp16(int value) {
  value >>= 8;
  return (int16_t)(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

void S_Base_TransferPaintBuffer(int endTime) {
  int count = endTime - s_paintedtime;
  if (s_testsound->integer) {
    for (int i = 0; i < count; i++) {
      int v = (int)(sin((s_paintedtime + i) * 0.1) * 20000 * 256);
      s_paintBuffer[i].left = s_paintBuffer[i].right = v;
    }
  }
  if (!s_captureRing) {
    return;
  }
  int mask = s_captureFrames - 1;
  for (int i = 0; i < count; i++) {
    int pos = (s_paintedtime + i) & mask;
    s_captureRing[pos * 2] = S_Base_Clamp16(s_paintBuffer[i].left);
    s_captureRing[pos * 2 + 1] = S_Base_Clamp16(s_paintBuffer[i].right);
  }
  if (!s_captureRingOwned) {
    return;  // the ring is 16-bit stereo: written above
  }
  // Mono takes the left side; 8-bit output is the 16-bit value's high byte, unsigned.
  int channels = s_output.channels;
  for (int i = 0; i < count; i++) {
    int frame = (s_paintedtime + i) & mask;
    const int16_t *in = s_captureRing + frame * 2;
    for (int c = 0; c < channels; c++) {
      int index = frame * channels + c;
      if (s_output.sampleBits == 16) {
        ((int16_t *)s_output.buffer)[index] = in[c];
      } else {
        s_output.buffer[index] = (byte)((in[c] >> 8) + 128);
      }
    }
  }
}

void S_Base_PaintChannels(int endTime) {
  float volume = s_volume->value * 255;
  // Above full volume the summed channels leave the int range.
  s_effectVolume = volume > 0 ? (volume < 255 ? (int)volume : 255) : 0;
  while (s_paintedtime < endTime) {
    int stop = endTime < s_paintedtime + PAINTBUFFER_SIZE ? endTime : s_paintedtime + PAINTBUFFER_SIZE;
    int count = stop - s_paintedtime;

    // Raw samples carry their own volume.
    int rawStop = s_rawend < stop ? s_rawend : stop;
    int copied = 0;
    for (int t = s_paintedtime; t < rawStop; t++, copied++) {
      s_paintBuffer[copied] = s_rawSamples[t & (MAX_RAW_SAMPLES - 1)];
    }
    memset(s_paintBuffer + copied, 0, (size_t)(count - copied) * sizeof(portableSamplePair_t));

    for (const mixChannel_t &ch : s_channels) {
      const sfx_t *sfx = ch.sound;
      if (!sfx || !sfx->chunks || (!ch.leftVolume && !ch.rightVolume)) {
        continue;
      }
      int offset = s_paintedtime - ch.startSample;
      int bufferOffset = 0;
      int n = count;
      if (offset < 0) {
        // Starts inside this stretch (the clock went back under it).
        bufferOffset = -offset;
        n -= bufferOffset;
        offset = 0;
      }
      if (offset + n > sfx->length) {
        n = sfx->length - offset;
      }
      if (n > 0) {
        S_Base_PaintChannelFrom16(&ch, sfx, n, offset, bufferOffset);
      }
    }

    for (int i = 0; i < s_numLoopChannels; i++) {
      const mixChannel_t *ch = &s_loopChannels[i];
      const sfx_t *sfx = ch->sound;
      if (!sfx || !sfx->chunks || sfx->length <= 0 || (!ch->leftVolume && !ch->rightVolume)) {
        continue;
      }
      for (int t = s_paintedtime; t < stop;) {
        int offset = t % sfx->length;
        int n = stop - t < sfx->length - offset ? stop - t : sfx->length - offset;
        S_Base_PaintChannelFrom16(ch, sfx, n, offset, t - s_paintedtime);
        t += n;
      }
    }

    S_Base_TransferPaintBuffer(stop);
    s_paintedtime = stop;
  }
}
