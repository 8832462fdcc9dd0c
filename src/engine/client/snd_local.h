// Sound internals: the front end's record, the codec records, and the software
// backend (sound records, sample memory, channels, loops, raw samples, music, the
// mixer and the SDL output).
#ifndef CLIENT_SND_LOCAL_H
#define CLIENT_SND_LOCAL_H

#include <atomic>

#include "client/snd_public.h"
#include "common/cvar.h"

// The front end's record. Tests fill it with a backend of their own.
extern soundBackend_t s_backend;

// The sound cvars, registered by S_Startup (null until then).
extern cvar_t *s_volume;
extern cvar_t *s_musicVolume;
extern cvar_t *s_doppler;
extern cvar_t *s_mixahead;
extern cvar_t *s_mixPreStep;
extern cvar_t *s_show;
extern cvar_t *s_testsound;

// The clock the software backend reads (allocation times, last use, the mix-ahead);
// Com_Milliseconds unless a test sets its own. Null restores it.
typedef int (*soundClock_t)(void);
void S_SetClock(soundClock_t clock);
int S_Milliseconds(void);

// ---------------------------------------------------------------------------
// Codecs

struct soundCodec_t {
  const char *extension;  // with its dot
  void *(*load)(const char *name, soundInfo_t *info);
  soundStream_t *(*open)(const char *name);
  int (*read)(soundStream_t *stream, int bytes, void *buffer);
  void (*close)(soundStream_t *stream);
};

extern const soundCodec_t s_wavCodec;
extern const soundCodec_t s_oggCodec;

// Opens the file (unique handle) into a new stream record; null when it cannot.
soundStream_t *S_CodecUtilOpen(const char *name, const soundCodec_t *codec);
void S_CodecUtilClose(soundStream_t **stream);

// Ogg sizes are counted in 64 bits and a loaded file is cut here: a forged granule
// position would otherwise ask for any size.
#define MAX_OGG_LOAD_BYTES (64 << 20)

// ---------------------------------------------------------------------------
// Sample memory

#define SND_CHUNK_SIZE 1024      // samples per chunk
#define SND_CHUNK_BYTES 2060     // what a chunk counts for in the printed figures
#define SND_CHUNKS_PER_MEG 1536  // chunks per com_soundMegs

typedef struct sndChunk_s {
  int16_t samples[SND_CHUNK_SIZE];
  struct sndChunk_s *next;  // next chunk of the same sound, or of the free list
} sndChunk_t;

typedef struct sfx_s {
  sndChunk_t *chunks;   // null while the samples are not in memory
  bool usesDefault;     // the file could not be loaded
  bool loaded;          // a load was attempted since the samples were last freed
  int length;           // samples at the output rate
  char name[MAX_QPATH];
  int lastUsed;         // S_Milliseconds of the last start or loop use
  struct sfx_s *hashNext;
} sfx_t;

void S_Mem_Init(void);
bool S_Mem_Initialized(void);
// Releases the pool and every sound's samples; tests start from an empty pool.
void S_Mem_Shutdown(void);
// A free chunk with no successor; evicts sounds when none is free. Null when no
// sound can be evicted (every loaded one plays, or is the one being loaded).
sndChunk_t *S_Mem_AllocChunk(void);
void S_Mem_FreeChunk(sndChunk_t *chunk);
// Gives the sound's chunks back to the pool.
void S_Mem_FreeSamples(sfx_t *sfx);
// Evicts the least recently used sound that nothing plays; false when none can go.
bool S_FreeOldestSound(void);
bool S_Mem_LoadSound(sfx_t *sfx);
// Resamples the PCM (rate, width, channels; sfx->length source frames) to the output
// rate into the sound's chunks; false when the pool could not hold it.
bool S_Mem_ResampleSfx(sfx_t *sfx, int rate, int width, int channels, const byte *data);
void S_Mem_PrintInfo(void);
int S_Mem_FreeBytes(void);
int S_Mem_UsedBytes(void);

// ---------------------------------------------------------------------------
// The software backend: sounds, channels, listener

#define MAX_SFX 4096
#define SFX_HASH_SIZE 128
#define MAX_CHANNELS 96
#define START_SAMPLE_IMMEDIATE 0x7fffffff
#define LOCAL_SOUND_CHANNEL 6     // the channel "play" uses
#define CHANNEL_UNSTEALABLE 7     // an entity channel that stealing passes over
#define SOUND_REPEAT_MSEC 50      // the same sound on the same entity, once per this
#define SOUND_MAX_PER_ENTITY 4
#define SOUND_MAX_PER_LISTENER 8
#define SOUND_FULLVOLUME 80       // units within which a sound is at full volume
#define SOUND_ATTENUATE 0.0008f   // volume lost per unit beyond that

typedef struct {
  int allocTime;
  int startSample;  // START_SAMPLE_IMMEDIATE: starts at the next mix
  int entity;
  int entityChannel;
  int leftVolume, rightVolume;  // 0..255
  int masterVolume;
  float dopplerScale;
  vec3_t origin;
  bool hasFixedOrigin;
  sfx_t *sound;  // null while the channel is free
  bool dopplerActive;
} mixChannel_t;

extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;
extern mixChannel_t s_channels[MAX_CHANNELS];
extern int s_listenerEntity;
extern bool s_soundStarted;
extern bool s_soundMuted;
extern int s_paintedtime;

sfx_t *S_FindName(const char *name);
int S_SfxHash(const char *name);
// Loads the record's samples when no load was attempted since they were freed.
void S_Base_LoadSoundIfNeeded(sfx_t *sfx);
// True while a channel, a loop channel or an active loop plays the sound.
bool S_Base_SoundInUse(const sfx_t *sfx);
void S_Base_SpatializeOrigin(const vec3_t origin, int masterVolume, int *leftVolume, int *rightVolume);
bool S_Base_ScanChannelStarts(void);
void S_Base_SetupChannels(void);
// The sound being loaded: eviction never frees it.
extern const sfx_t *s_loadingSfx;

void S_Base_Shutdown(void);
void S_Base_StartSound(const vec3_t origin, int entity, int entityChannel, sfxHandle_t sfx);
void S_Base_StartLocalSound(sfxHandle_t sfx, int channel);
void S_Base_UpdateEntityPosition(int entity, const vec3_t origin);
void S_Base_Respatialize(int entity, const vec3_t origin, const vec3_t axis[3], int inWater);
void S_Base_DisableSounds(void);
void S_Base_BeginRegistration(void);
sfxHandle_t S_Base_RegisterSound(const char *name, bool compressed);
void S_Base_ClearSoundBuffer(void);
void S_Base_StopAllSounds(void);
int S_Base_SoundDuration(sfxHandle_t sfx);
int S_Base_SoundLength(sfxHandle_t sfx);
int S_Base_SoundTime(void);
void S_Base_SoundList(void);
void S_Base_SoundInfo(void);

// ---------------------------------------------------------------------------
// Loops, raw samples and music

#define MAX_RAW_SAMPLES 16384  // frames in the raw-sample ring
#define MAX_DOPPLER_SCALE 4.0f
#define LOOP_VOLUME_PER_FRAME 127
#define LOOP_VOLUME_PERSISTENT 90
#define MUSIC_READ_BYTES 30000

typedef struct {
  vec3_t origin;
  vec3_t velocity;
  sfx_t *sound;
  int mergeFrame;
  bool active;
  bool perFrame;
  bool dopplerActive;
  float dopplerScale;
} entityLoop_t;

typedef struct {
  int left, right;
} portableSamplePair_t;

extern entityLoop_t s_loopSounds[MAX_GENTITIES];
extern mixChannel_t s_loopChannels[MAX_CHANNELS];
extern int s_numLoopChannels;
extern portableSamplePair_t s_rawSamples[MAX_RAW_SAMPLES];
extern soundStream_t *s_backgroundStream;
extern char s_backgroundLoop[MAX_QPATH];

void S_Base_AddLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_Base_AddPersistentLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_Base_StopLoopingSound(int entity);
void S_Base_ClearLoopingSounds(bool killAll);
void S_Base_AddLoopSounds(void);
void S_Base_ClearLoops(void);
void S_Base_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                       int entity);
void S_Base_StartBackgroundTrack(const char *intro, const char *loop);
void S_Base_StopBackgroundTrack(void);
void S_Base_UpdateBackgroundTrack(void);

// ---------------------------------------------------------------------------
// The mixer

#define PAINTBUFFER_SIZE 4096

extern portableSamplePair_t s_paintBuffer[PAINTBUFFER_SIZE];
extern int s_effectVolume;

void S_Base_Update(void);
void S_Base_GetSoundtime(void);
// Where the next update starts painting: the frames before it are final.
int S_Base_RepaintTime(void);
void S_Base_Mix(void);
void S_Base_PaintChannels(int endTime);
void S_Base_PaintChannelFrom16(const mixChannel_t *ch, const sfx_t *sfx, int count, int sampleOffset,
                               int bufferOffset);
void S_Base_TransferPaintBuffer(int endTime);
// The ring of final frames behind the output (16-bit stereo), and its clearing.
void S_Base_InitCaptureRing(void);
void S_Base_ClearCaptureRing(void);
void S_Base_ResetMixer(void);

// ---------------------------------------------------------------------------
// SDL output

#define MIN_RING_DEVICE_BUFFERS 2   // the callback reads a device buffer at a time
#define MAX_RING_SAMPLES (1 << 20)

extern std::atomic<int> s_outputPosition;  // play position in samples (audio thread)
extern std::atomic<bool> s_outputOpen;

bool S_Output_Init(void);
void S_Output_Shutdown(void);
int S_Output_GetPosition(void);
void S_Output_BeginPainting(void);
void S_Output_Submit(void);
void S_Output_Callback(void *userdata, byte *stream, int length);
int S_Output_RingBytes(void);

#endif
