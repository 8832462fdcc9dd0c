// Sound: the front end every caller goes through (client, cgame and ui calls, the
// game module's sound calls, voice chat, cinematics), the record of operations a
// backend fills, the codec layer both backends read files through, and the few
// values of the software mixer that the captures and the cinematics read.
#ifndef CLIENT_SND_PUBLIC_H
#define CLIENT_SND_PUBLIC_H

#include "zu_shared.h"

// An index into the active backend's table of sounds; 0 is its default sound.
typedef int sfxHandle_t;

#define DEFAULT_SOUND_NAME "sound/feedback/hit.wav"

// ---------------------------------------------------------------------------
// The backend record: 30 operation slots, filled by exactly one backend at each
// start-up and emptied at shutdown. An empty slot does nothing (and gives 0).

typedef struct {
  void (*Shutdown)(void);                                                            // 0
  void (*StartSound)(const vec3_t origin, int entity, int entityChannel, sfxHandle_t sfx);  // 1
  void (*StartSoundIgnoringMute)(const vec3_t origin, int entity, int entityChannel, sfxHandle_t sfx);  // 2
  void (*StartLocalSound)(sfxHandle_t sfx, int channel);                             // 3
  void (*StartBackgroundTrack)(const char *intro, const char *loop);                 // 4
  void (*StopBackgroundTrack)(void);                                                 // 5
  void (*RawSamples)(int stream, int samples, int rate, int width, int channels, const byte *data,
                     float volume, int entity);                                      // 6
  void (*ClearLoopingSounds)(bool killAll);                                          // 7
  void (*AddLoopingSound)(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);  // 8
  void (*AddPersistentLoopingSound)(int entity, const vec3_t origin, const vec3_t velocity,
                                    sfxHandle_t sfx);                                // 9
  void (*StopLoopingSound)(int entity);                                              // 10
  void (*Respatialize)(int entity, const vec3_t origin, const vec3_t axis[3], int inWater);  // 11
  void (*UpdateEntityPosition)(int entity, const vec3_t origin);                     // 12
  void (*Update)(void);                                                              // 13
  void (*DisableSounds)(void);                                                       // 14
  void (*BeginRegistration)(void);                                                   // 15
  sfxHandle_t (*RegisterSound)(const char *name, bool compressed);                   // 16
  void (*ClearSoundBuffer)(void);                                                    // 17
  void (*StartCapture)(void);                                                        // 18
  int (*AvailableCaptureSamples)(void);                                              // 19
  void (*Capture)(int samples, byte *data);                                          // 20
  void (*StopCapture)(void);                                                         // 21
  void (*MasterGain)(float gain);                                                    // 22
  int (*SoundDuration)(sfxHandle_t sfx);                                             // 23
  int (*UnusedSoundQuery)(int value);                                                // 24
  int (*SoundLength)(sfxHandle_t sfx);                                               // 25
  int (*SoundTime)(void);                                                            // 26
  void (*SoundList)(void);                                                           // 27
  void (*SoundInfo)(void);                                                           // 28
  void (*StopAllSounds)(void);                                                       // 29
} soundBackend_t;

#define SOUND_BACKEND_SLOTS 30
static_assert(sizeof(soundBackend_t) == SOUND_BACKEND_SLOTS * sizeof(void (*)(void)),
              "one pointer per operation slot");

// A backend's start-up: fills the record and says whether its output opened.
typedef bool (*soundBackendInit_t)(soundBackend_t *backend);

// The OpenAL backend's start-up, tried first while s_useOpenAL is set.
bool S_AL_Init(soundBackend_t *backend);
// The software backend's start-up.
bool S_Base_Init(soundBackend_t *backend);

// ---------------------------------------------------------------------------
// The front end. Operations that start or keep sounds pass the mute gates; the
// others go straight to the slot.

void S_Startup(void);   // start-up and "snd_restart"
void S_Shutdown(void);  // client shutdown and "snd_restart"

void S_StartSound(const vec3_t origin, int entity, int entityChannel, sfxHandle_t sfx);
void S_StartSoundIgnoringMute(const vec3_t origin, int entity, int entityChannel, sfxHandle_t sfx);
void S_StartLocalSound(sfxHandle_t sfx, int channel);
void S_StartBackgroundTrack(const char *intro, const char *loop);
void S_StopBackgroundTrack(void);
void S_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                  int entity);
void S_ClearLoopingSounds(bool killAll);
void S_AddLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_AddPersistentLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx);
void S_StopLoopingSound(int entity);
void S_Respatialize(int entity, const vec3_t origin, const vec3_t axis[3], int inWater);
void S_UpdateEntityPosition(int entity, const vec3_t origin);
void S_Update(void);
void S_DisableSounds(void);
void S_BeginRegistration(void);
sfxHandle_t S_RegisterSound(const char *name, bool compressed);
void S_ClearSoundBuffer(void);
void S_StartCapture(void);
int S_AvailableCaptureSamples(void);
void S_Capture(int samples, byte *data);
void S_StopCapture(void);
void S_MasterGain(float gain);
int S_SoundDuration(sfxHandle_t sfx);
int S_UnusedSoundQuery(int value);
int S_SoundLength(sfxHandle_t sfx);
int S_SoundTime(void);
void S_SoundList(void);
void S_SoundInfo(void);
void S_StopAllSounds(void);

// The effective mute value: 0 nothing muted, 2 only positioned sounds and
// per-frame loops pass, 3 only local sounds pass, anything else silences them all.
int S_MuteValue(void);

void S_Play_f(void);   // "play"
void S_Music_f(void);  // "music"

// ---------------------------------------------------------------------------
// Codecs: WAV and Ogg Vorbis, chosen by extension, or by probing for files when
// the name has none (Ogg first).

typedef struct {
  int rate;        // samples per second
  int width;       // bytes per sample: 1 (unsigned) or 2 (signed little-endian)
  int channels;    // 1 or 2
  int samples;     // per channel
  int size;        // bytes of PCM
  int dataOffset;  // where the PCM starts in a loaded buffer
} soundInfo_t;

struct soundCodec_t;
struct OggVorbis_File;

typedef struct {
  const soundCodec_t *codec;
  fileHandle_t file;
  soundInfo_t info;
  int position;              // PCM bytes read so far (WAV)
  OggVorbis_File *decoder;   // Ogg
  int fileLength;            // bytes
} soundStream_t;

void S_CodecInit(void);
void S_CodecShutdown(void);
// The last '.' of the name, or null.
const char *S_FileExtension(const char *name);
// The whole file as PCM in temporary hunk memory, which the caller frees; null on
// failure (with the reason printed).
void *S_CodecLoad(const char *name, soundInfo_t *info);
soundStream_t *S_CodecOpenStream(const char *name);
int S_CodecReadStream(soundStream_t *stream, int bytes, void *buffer);  // 0 at the end
void S_CodecCloseStream(soundStream_t *stream);

// ---------------------------------------------------------------------------
// The software mixer's output, read by the captures (the WAV header takes its
// rate; the AVI writer its rate, channels and bits).

typedef struct {
  int channels;         // 1 or 2
  int samples;          // ring length in samples (frames x channels), a power of two
  int submissionChunk;  // 1
  int sampleBits;       // 8 or 16
  int speed;            // Hz
  byte *buffer;         // the ring
} audioOutput_t;

extern audioOutput_t s_output;

// Sound time (frames handed to the device) and the end of the raw-sample queue;
// the cinematic players set the raw end to the sound time before their first
// samples.
extern int s_soundtime;
extern int s_rawend;

// The software mixer hands every stretch of frames to this hook once it is final
// (no later update paints it again): 16-bit stereo, interleaved, at s_output.speed,
// whatever the ring's format, in sound-time order. Null removes the hook.
typedef void (*soundFramesHook_t)(const int16_t *frames, int count);
void S_SetFinalFramesHook(soundFramesHook_t hook);

#endif
