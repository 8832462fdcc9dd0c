// Sample memory of the software backend: one pool of fixed chunks, set up once from
// com_soundMegs, handed out through a free list, with the least recently used sound
// evicted when the pool runs dry; and loading a sound file into a chain of chunks at
// the output rate.
#include <climits>
#include <cstdlib>

#include "client/snd_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"
#include "common/translate.h"

// The printed figures of the largest pool must fit an int.
#define MAX_SOUND_MEGS 512

static sndChunk_t *s_chunkPool;
static sndChunk_t *s_freeChunks;
static bool s_memInitialized;
static int s_freeBytes;
static int s_usedBytes;

bool S_Mem_Initialized(void) { return s_memInitialized; }

int S_Mem_FreeBytes(void) { return s_freeBytes; }

int S_Mem_UsedBytes(void) { return s_usedBytes; }

void S_Mem_Init(void) {
  cvar_t *megs = Cvar_Get("com_soundMegs", "8", CVAR_ARCHIVE | CVAR_LATCH);
  int count = megs->integer;
  if (count < 0) {
    count = 0;
  } else if (count > MAX_SOUND_MEGS) {
    count = MAX_SOUND_MEGS;
  }
  count *= SND_CHUNKS_PER_MEG;
  s_chunkPool = count ? (sndChunk_t *)calloc((size_t)count, sizeof(sndChunk_t)) : nullptr;
  if (!s_chunkPool) {
    count = 0;
  }
  // The chunk at the end of the pool is handed out first.
  s_freeChunks = nullptr;
  for (int i = 0; i < count; i++) {
    s_chunkPool[i].next = s_freeChunks;
    s_freeChunks = &s_chunkPool[i];
  }
  s_freeBytes = count * SND_CHUNK_BYTES;
  s_usedBytes = 0;
  s_memInitialized = true;
  Com_Printf("%s", Trans_Translate("Sound memory manager started\n"));
}

void S_Mem_Shutdown(void) {
  for (int i = 0; i < s_numSfx; i++) {
    s_knownSfx[i].chunks = nullptr;
    s_knownSfx[i].loaded = false;
  }
  free(s_chunkPool);
  s_chunkPool = s_freeChunks = nullptr;
  s_freeBytes = s_usedBytes = 0;
  s_memInitialized = false;
}

void S_Mem_FreeChunk(sndChunk_t *chunk) {
  chunk->next = s_freeChunks;
  s_freeChunks = chunk;
  s_freeBytes += SND_CHUNK_BYTES;
}

void S_Mem_FreeSamples(sfx_t *sfx) {
  for (sndChunk_t *chunk = sfx->chunks; chunk;) {
    sndChunk_t *next = chunk->next;
    S_Mem_FreeChunk(chunk);
    chunk = next;
  }
  sfx->chunks = nullptr;
}

// A sound that plays, or the one being loaded, is never a candidate: the painter
// would walk a chain that is no longer there.
static bool S_Mem_CanEvict(const sfx_t *sfx) {
  return sfx->loaded && sfx->chunks && sfx != s_loadingSfx && !S_Base_SoundInUse(sfx);
}

bool S_FreeOldestSound(void) {
  sfx_t *oldest = nullptr;
  for (int i = 1; i < s_numSfx; i++) {
    sfx_t *sfx = &s_knownSfx[i];
    if (S_Mem_CanEvict(sfx) && (!oldest || sfx->lastUsed < oldest->lastUsed)) {
      oldest = sfx;
    }
  }
  if (!oldest && s_numSfx > 0 && S_Mem_CanEvict(&s_knownSfx[0])) {
    oldest = &s_knownSfx[0];
  }
  if (!oldest) {
    return false;
  }
  Com_DPrintf("S_FreeOldestSound: freeing sound %s\n", oldest->name);
  S_Mem_FreeSamples(oldest);
  oldest->loaded = false;
  return true;
}

sndChunk_t *S_Mem_AllocChunk(void) {
  while (!s_freeChunks) {
    if (!S_FreeOldestSound()) {
      return nullptr;
    }
  }
  sndChunk_t *chunk = s_freeChunks;
  s_freeChunks = chunk->next;
  s_freeBytes -= SND_CHUNK_BYTES;
  // The figure only grows; a long session holds it at the largest int.
  s_usedBytes = s_usedBytes > INT_MAX - SND_CHUNK_BYTES ? INT_MAX : s_usedBytes + SND_CHUNK_BYTES;
  chunk->next = nullptr;
  return chunk;
}

void S_Mem_PrintInfo(void) {
  Com_Printf("%d bytes free sound buffer memory, %d total used\n", s_freeBytes, s_usedBytes);
}

// One source frame as a 16-bit sample; a stereo frame gives the mean of its sides.
template <int width, int channels>
static inline int S_Mem_SourceSample(const byte *data, int64_t frame) {
  if (width == 2) {
    const int16_t *s = (const int16_t *)data + frame * channels;
    return channels == 2 ? (s[0] + s[1]) >> 1 : s[0];
  }
  const byte *b = data + frame * channels;
  return channels == 2 ? (b[0] + b[1] - 256) * 128 : (b[0] - 128) * 256;
}

template <int width, int channels>
static bool S_Mem_Resample(sfx_t *sfx, int outLength, int increment, const byte *data) {
  sndChunk_t *chunk = nullptr;
  sndChunk_t **link = &sfx->chunks;
  int64_t fraction = 0;
  for (int i = 0; i < outLength;) {
    chunk = S_Mem_AllocChunk();
    if (!chunk) {
      return false;
    }
    *link = chunk;
    link = &chunk->next;
    int n = outLength - i < SND_CHUNK_SIZE ? outLength - i : SND_CHUNK_SIZE;
    for (int j = 0; j < n; j++) {
      chunk->samples[j] = (int16_t)S_Mem_SourceSample<width, channels>(data, fraction >> 8);
      fraction += increment;
    }
    i += n;
    // Doppler reads run past the end of a loop into the rest of its last chunk.
    for (int j = n; j < SND_CHUNK_SIZE; j++) {
      chunk->samples[j] = 0;
    }
  }
  return true;
}

bool S_Mem_ResampleSfx(sfx_t *sfx, int rate, int width, int channels, const byte *data) {
  int sourceFrames = sfx->length;
  float step = (float)rate / (float)s_output.speed;
  int outLength = (int)(sourceFrames / step);
  sfx->length = outLength > 0 ? outLength : 0;
  if (outLength <= 0) {
    return true;
  }
  int increment = (int)(step * 256);
  // The truncated length and increment keep every source index inside the file;
  // float rounding could put the last one a frame past it.
  while (outLength > 0 && ((int64_t)(outLength - 1) * increment >> 8) >= sourceFrames) {
    outLength--;
  }
  sfx->length = outLength;
  bool ok;
  if (width == 2) {
    ok = channels == 2 ? S_Mem_Resample<2, 2>(sfx, outLength, increment, data)
                       : S_Mem_Resample<2, 1>(sfx, outLength, increment, data);
  } else {
    ok = channels == 2 ? S_Mem_Resample<1, 2>(sfx, outLength, increment, data)
                       : S_Mem_Resample<1, 1>(sfx, outLength, increment, data);
  }
  if (!ok) {
    S_Mem_FreeSamples(sfx);
    sfx->length = 0;
  }
  return ok;
}

bool S_Mem_LoadSound(sfx_t *sfx) {
  if (sfx->name[0] == '*') {
    return false;
  }
  soundInfo_t info;
  byte *data = (byte *)S_CodecLoad(sfx->name, &info);
  if (!data) {
    // A chain freed by eviction is gone: the old length must not be painted.
    sfx->length = 0;
    return false;
  }
  if (info.width == 1) {
    Com_DPrintf("^3Warning: ^7%s is an 8-bit audio file\n", sfx->name);
  }
  if (info.rate != 22050) {
    Com_DPrintf("^3Warning: ^7%s is not a 22kHz audio file\n", sfx->name);
  }
  sfx->lastUsed = S_Milliseconds() + 1;
  S_Mem_FreeSamples(sfx);
  sfx->length = info.samples;
  s_loadingSfx = sfx;
  bool ok = S_Mem_ResampleSfx(sfx, info.rate, info.width, info.channels, data + info.dataOffset);
  s_loadingSfx = nullptr;
  Hunk_FreeTempMemory(data);
  if (!ok) {
    Com_Logf(LOG_WARN, Com_TranslateFormat("no sound memory left for %s"), sfx->name);
  }
  return ok;
}
