// The OpenAL sound backend's internals: the library's entry points bound at run
// time, the table of sounds in OpenAL buffers, the pool of sources shared out by
// priority, the per-entity loops, the raw streams, the music and the devices.
#ifndef CLIENT_SND_OPENAL_LOCAL_H
#define CLIENT_SND_OPENAL_LOCAL_H

// The interface's types, enums and prototypes only: the engine never links the
// library, it binds each function by name when the backend starts.
#include <AL/al.h>
#include <AL/alc.h>

#include "client/snd_local.h"

// ---------------------------------------------------------------------------
// The library

#define S_AL_DEFAULT_DRIVER "libopenal.so.1"

// Every function the backends may call, in the order they are looked up.
#define S_AL_ENTRY_POINTS(X)                                                                                 \
  X(alEnable) X(alDisable) X(alIsEnabled) X(alGetString) X(alGetBooleanv) X(alGetIntegerv) X(alGetFloatv)    \
  X(alGetDoublev) X(alGetBoolean) X(alGetInteger) X(alGetFloat) X(alGetDouble) X(alGetError)                 \
  X(alIsExtensionPresent) X(alGetProcAddress) X(alGetEnumValue) X(alListenerf) X(alListener3f)               \
  X(alListenerfv) X(alListeneri) X(alGetListenerf) X(alGetListener3f) X(alGetListenerfv) X(alGetListeneri)   \
  X(alGenSources) X(alDeleteSources) X(alIsSource) X(alSourcef) X(alSource3f) X(alSourcefv) X(alSourcei)     \
  X(alGetSourcef) X(alGetSource3f) X(alGetSourcefv) X(alGetSourcei) X(alSourcePlayv) X(alSourceStopv)        \
  X(alSourceRewindv) X(alSourcePausev) X(alSourcePlay) X(alSourceStop) X(alSourceRewind) X(alSourcePause)    \
  X(alSourceQueueBuffers) X(alSourceUnqueueBuffers) X(alGenBuffers) X(alDeleteBuffers) X(alIsBuffer)         \
  X(alBufferData) X(alGetBufferf) X(alGetBufferi) X(alDopplerFactor) X(alDopplerVelocity)                    \
  X(alDistanceModel) X(alcCreateContext) X(alcMakeContextCurrent) X(alcProcessContext)                       \
  X(alcSuspendContext) X(alcDestroyContext) X(alcGetCurrentContext) X(alcGetContextsDevice)                  \
  X(alcOpenDevice) X(alcCloseDevice) X(alcGetError) X(alcIsExtensionPresent) X(alcGetProcAddress)            \
  X(alcGetEnumValue) X(alcGetString) X(alcGetIntegerv) X(alcCaptureOpenDevice) X(alcCaptureCloseDevice)      \
  X(alcCaptureStart) X(alcCaptureStop) X(alcCaptureSamples)

#define S_AL_ENTRY_POINT_COUNT 74

// One pointer per function, each null while no library is loaded. The members
// carry the functions' own names: oal.alSourcePlay(source).
typedef struct {
#define S_AL_ENTRY_MEMBER(name) decltype(&::name) name;
  S_AL_ENTRY_POINTS(S_AL_ENTRY_MEMBER)
#undef S_AL_ENTRY_MEMBER
} alEntryPoints_t;
static_assert(sizeof(alEntryPoints_t) == S_AL_ENTRY_POINT_COUNT * sizeof(void (*)(void)),
              "one pointer per entry point");

extern alEntryPoints_t oal;

// Loads the library by its bare file name (dlopen searches the system's library
// path) and binds all 74 entry points; false, with every entry empty, when the
// library or any function is missing. A second load while one is loaded succeeds
// at once.
bool S_AL_LoadLibrary(const char *name);
void S_AL_UnloadLibrary(void);
bool S_AL_LibraryLoaded(void);

// ---------------------------------------------------------------------------
// Sounds: one OpenAL buffer each

#define MAX_AL_SOUNDS 4096

typedef struct {
  char name[MAX_QPATH];
  ALuint buffer;
  soundInfo_t info;
  bool usesDefault;       // plays the default sound's buffer
  bool checked;           // the file was loaded once and found readable
  bool loaded;            // the buffer holds the data
  int lastUsed;
  int loopCount;          // sources that loop this sound
  int loopActiveCount;    // of those, the ones that play
  int masterLoopSource;   // whose position the other loops follow; -1 for none
} alSound_t;

extern alSound_t s_alSounds[MAX_AL_SOUNDS];
extern int s_alNumSounds;
extern bool s_alSoundsInitialised;

ALenum S_AL_Format(int width, int channels);
const char *S_AL_ErrorName(ALenum error);

void S_AL_BufferInit(void);
void S_AL_BufferShutdown(void);
// Loads the sound's file into its buffer (cache) or only checks it can be read.
void S_AL_BufferLoad(sfxHandle_t sfx, bool cache);
// Fills a buffer with whole sample frames of the data, or one silent frame when it
// holds none; the OpenAL error.
ALenum S_AL_BufferFill(ALuint buffer, ALenum format, const byte *data, int bytes, int rate);
// The length of the audio a buffer holds, as OpenAL reports it; 0 for none.
double S_AL_BufferSeconds(ALuint buffer);

sfxHandle_t S_AL_RegisterSound(const char *name, bool compressed);
void S_AL_BeginRegistration(void);
int S_AL_SoundLength(sfxHandle_t sfx);

// ---------------------------------------------------------------------------
// Sources

#define MIN_AL_SOURCES 16
#define MAX_AL_SOURCES 128
// The player's own sounds within 48 units play at the listener.
#define AL_LOCAL_DISTANCE_SQUARED (48.0f * 48.0f)

typedef enum {
  ALPRI_AMBIENT,  // persistent loops
  ALPRI_ENTITY,   // per-frame loops, streams that follow an entity
  ALPRI_ONESHOT,  // sounds at a place or on an entity
  ALPRI_LOCAL,    // local sounds
  ALPRI_STREAM    // streams without an entity, music
} alSrcPriority_t;

typedef struct {
  ALuint source;
  int sound;       // -1 for none
  int lastUsed;
  int priority;
  int entity;      // -1 for none
  int channel;     // -1 for none
  bool active;
  bool playing;    // told to play
  bool locked;     // held by a stream or the music; never taken by allocation
  bool looping;    // plays an entity's loop
  bool tracking;   // follows its entity's origin
  bool stream;     // plays an entity stream
  float gain;         // s_volume x s_alGain
  float scaledGain;   // the gain last given to OpenAL after the distance fade
  float loopPosition;      // seconds; -1 when unknown
  int loopPositionTime;
  vec3_t loopOrigin;
  bool local;      // relative to the listener, without rolloff
} alSrc_t;

typedef struct {
  vec3_t origin;
  bool hasSource;
  int sourceIndex;  // -1 for none
  bool loopAddedThisFrame;
  int loopPriority;
  int loopSound;
  bool startLoop;   // the loop's source must be set up again
} alEntity_t;

extern alSrc_t s_alSrc[MAX_AL_SOURCES];
extern int s_alNumSrc;
extern int s_alActiveSrc;
extern alEntity_t s_alEntities[MAX_GENTITIES];
extern vec3_t s_alListenerOrigin;

void S_AL_SrcInit(void);
void S_AL_SrcShutdown(void);
// A source index at the priority, or -1 when none can be had.
int S_AL_SrcAlloc(int priority);
void S_AL_SrcSetup(int src, int sound, int priority, int entity, int channel, bool local);
void S_AL_SrcKill(int src);
void S_AL_SrcShutup(void);
// Fades the source's gain out over the grace distance beyond s_alMaxDistance.
void S_AL_ScaleGain(alSrc_t *src, const vec3_t origin);
// A handle outside the table prints its message and gives false.
bool S_AL_CheckSound(sfxHandle_t sfx);
// An entity outside the 1024 records is a drop error.
void S_AL_CheckEntity(int entity);
// The entity's record, or null for a number outside the table.
alEntity_t *S_AL_EntityRecord(int entity);
// True for the local player's entity within 48 units of the listener.
bool S_AL_IsLocalEntity(int entity);
// A vector with a NaN component is zeroed, with a developer message naming the
// place of the check.
#define S_AL_SanitizeVector(v) S_AL_SanitizeVectorAt((v), __FILE__, __LINE__)
void S_AL_SanitizeVectorAt(vec3_t v, const char *file, int line);

void S_AL_StartSound(const vec3_t origin, int entity, int channel, sfxHandle_t sfx);
void S_AL_StartLocalSound(sfxHandle_t sfx, int channel);
void S_AL_Respatialize(int entity, const vec3_t origin, const vec3_t axis[3], int inWater);
void S_AL_UpdateEntityPosition(int entity, const vec3_t origin);

// ---------------------------------------------------------------------------
// Loops and the source update

void S_AL_ClearLoopingSounds(bool killAll);
void S_AL_AddLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_AL_AddPersistentLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_AL_StopLoopingSound(int entity);
// Hands the loop position of a source that stops (killed: leaves its sound) to
// another loop of the same sound.
void S_AL_NewLoopMaster(alSrc_t *src, bool killed);
void S_AL_SrcUpdate(void);

// ---------------------------------------------------------------------------
// Streams, music, devices

#define MAX_AL_STREAMS 129
// A raw stream holds at most this much audio: a peer that sends voice faster than
// it plays would otherwise grow the queue without bound.
#define AL_STREAM_MAX_QUEUED_SECONDS 2.0
#define AL_MUSIC_BUFFERS 4
#define AL_MUSIC_READ_BYTES 4096
#define AL_CAPTURE_RATE 8000
#define AL_CAPTURE_BUFFER_SAMPLES 4096
#define AL_DEVICE_LIST_CHARS 16384

typedef struct {
  int srcIndex;    // -1 for none
  ALuint source;
  bool playing;
  double queuedSeconds;  // of the buffers not yet played out
} alStream_t;

extern alStream_t s_alStreams[MAX_AL_STREAMS];
extern int s_alMusicSourceIndex;
extern bool s_alMusicPlaying;
extern ALCdevice *s_alOutputDevice;
extern ALCdevice *s_alCaptureDevice;

extern cvar_t *s_alPrecache;
extern cvar_t *s_alGain;
extern cvar_t *s_alSources;
extern cvar_t *s_alDopplerFactor;
extern cvar_t *s_alDopplerSpeed;
extern cvar_t *s_alMinDistance;
extern cvar_t *s_alMaxDistance;
extern cvar_t *s_alRolloff;
extern cvar_t *s_alGraceDistance;
extern cvar_t *s_alDriver;

void S_AL_Shutdown(void);
void S_AL_Update(void);
// A stream whose source is taken for another sound lets its buffers go and asks
// for a new source with its next samples.
void S_AL_StreamLoseSource(int srcIndex);
void S_AL_StopAllSounds(void);
void S_AL_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                     int entity);
void S_AL_StartBackgroundTrack(const char *intro, const char *loop);
void S_AL_StopBackgroundTrack(void);

#endif
