// The OpenAL backend's table of sounds: one OpenAL buffer per sound, loaded through
// the codec layer at registration (or only checked, and loaded at first play), the
// default sound shared by every file that cannot be loaded, and eviction of the
// least recently used buffer when OpenAL runs out of memory.
#include <cstring>

#include "client/snd_openal_local.h"
#include "common/common.h"
#include "common/events.h"
#include "common/memory.h"
#include "common/translate.h"
#include "platform/sys.h"

alSound_t s_alSounds[MAX_AL_SOUNDS];
int s_alNumSounds;
bool s_alSoundsInitialised;
static int s_alDefaultSound;

ALenum S_AL_Format(int width, int channels) {
  if (width == 1) {
    return channels == 2 ? AL_FORMAT_STEREO8 : channels == 1 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
  }
  return width == 2 && channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

static int S_AL_FrameBytes(ALenum format) {
  switch (format) {
    case AL_FORMAT_MONO8:
      return 1;
    case AL_FORMAT_STEREO16:
      return 4;
    default:
      return 2;
  }
}

const char *S_AL_ErrorName(ALenum error) {
  switch (error) {
    case AL_NO_ERROR:
      return "No error";
    case AL_INVALID_NAME:
      return "Invalid name";
    case AL_INVALID_ENUM:
      return "Invalid enumerator";
    case AL_INVALID_VALUE:
      return "Invalid value";
    case AL_INVALID_OPERATION:
      return "Invalid operation";
    case AL_OUT_OF_MEMORY:
      return "Out of memory";
    default:
      return "Unknown error";
  }
}

// OpenAL refuses a size that is not a whole number of frames, which would stop the
// music or turn a truncated file into the default sound: a partial last frame is
// dropped. With no frame at all the buffer gets one silent one.
ALenum S_AL_BufferFill(ALuint buffer, ALenum format, const byte *data, int bytes, int rate) {
  bytes -= bytes % S_AL_FrameBytes(format);
  oal.alGetError();
  if (bytes <= 0) {
    static const int16_t silence = 0;
    oal.alBufferData(buffer, AL_FORMAT_MONO16, &silence, sizeof(silence), 22050);
  } else {
    oal.alBufferData(buffer, format, data, bytes, rate);
  }
  return oal.alGetError();
}

double S_AL_BufferSeconds(ALuint buffer) {
  ALint size = 0, bits = 0, channels = 0, frequency = 0;
  oal.alGetBufferi(buffer, AL_SIZE, &size);
  oal.alGetBufferi(buffer, AL_BITS, &bits);
  oal.alGetBufferi(buffer, AL_CHANNELS, &channels);
  oal.alGetBufferi(buffer, AL_FREQUENCY, &frequency);
  double bytesPerSecond = bits / 8.0 * channels * frequency;
  return bytesPerSecond > 0 ? size / bytesPerSecond : 0;
}

// ---------------------------------------------------------------------------

static int S_AL_BufferFindFree(const char *name) {
  if (strlen(name) >= MAX_QPATH) {
    Com_Log(LOG_ERROR, Trans_Translate("Sound name exceeds MAX_QPATH"));
    return s_alDefaultSound;
  }
  for (int i = 0; i < s_alNumSounds; i++) {
    if (!Zu_stricmp(s_alSounds[i].name, name)) {
      return i;
    }
  }
  int i = 0;
  while (i < MAX_AL_SOUNDS && s_alSounds[i].name[0]) {
    i++;
  }
  // A server's cgame registering too many sounds must not end the program.
  if (i == MAX_AL_SOUNDS) {
    Com_Logf(LOG_WARN, Com_TranslateFormat("no room for %s among %d sounds — using default"), name, MAX_AL_SOUNDS);
    return s_alDefaultSound;
  }
  if (i >= s_alNumSounds) {
    s_alNumSounds = i + 1;
  }
  alSound_t *sound = &s_alSounds[i];
  *sound = {};
  sound->masterLoopSource = -1;
  Zu_strncpyz(sound->name, name, sizeof(sound->name));
  return i;
}

static void S_AL_BufferUseDefault(int index) {
  alSound_t *sound = &s_alSounds[index];
  if (index == s_alDefaultSound) {
    Com_Error(ERR_FATAL, "Can't load default sound effect %s", sound->name);
  }
  Com_Printf("^3Warning: ^7Using default sound for %s\n", sound->name);
  sound->usesDefault = true;
  sound->buffer = s_alSounds[s_alDefaultSound].buffer;
}

// The least recently used loaded buffer goes. Never the default sound's: every
// sound that could not be loaded plays that buffer.
static bool S_AL_BufferEvict(void) {
  int oldest = -1;
  int oldestTime = Sys_Milliseconds();
  for (int i = 0; i < s_alNumSounds; i++) {
    const alSound_t *sound = &s_alSounds[i];
    if (i != s_alDefaultSound && sound->name[0] && sound->loaded && sound->lastUsed < oldestTime) {
      oldest = i;
      oldestTime = sound->lastUsed;
    }
  }
  if (oldest < 0) {
    return false;
  }
  alSound_t *sound = &s_alSounds[oldest];
  oal.alGetError();
  oal.alDeleteBuffers(1, &sound->buffer);
  if (oal.alGetError() != AL_NO_ERROR) {
    Com_Printf("^1ERROR: ^7Can't delete sound buffer for %s\n", sound->name);
  }
  sound->loaded = false;
  return true;
}

// A buffer made for a file that then failed to fill goes before the sound takes
// the default's.
static void S_AL_BufferFail(int index, void *data) {
  alSound_t *sound = &s_alSounds[index];
  Hunk_FreeTempMemory(data);
  if (sound->buffer) {
    oal.alDeleteBuffers(1, &sound->buffer);
    sound->buffer = 0;
  }
  S_AL_BufferUseDefault(index);
}

void S_AL_BufferLoad(sfxHandle_t index, bool cache) {
  alSound_t *sound = &s_alSounds[index];
  if (!sound->name[0] || sound->name[0] == '*' || sound->loaded || sound->usesDefault ||
      (!cache && sound->checked)) {
    return;
  }
  soundInfo_t info;
  byte *data = (byte *)S_CodecLoad(sound->name, &info);
  if (!data) {
    S_AL_BufferUseDefault(index);
    return;
  }
  sound->checked = true;
  if (!cache) {
    Hunk_FreeTempMemory(data);
    return;
  }
  oal.alGetError();
  oal.alGenBuffers(1, &sound->buffer);
  ALenum error = oal.alGetError();
  if (error != AL_NO_ERROR) {
    sound->buffer = 0;
    S_AL_BufferFail(index, data);
    Com_Printf("^1ERROR: ^7Can't create a sound buffer for %s - %s\n", sound->name, S_AL_ErrorName(error));
    return;
  }
  ALenum format = S_AL_Format(info.width, info.channels);
  const byte *pcm = data + info.dataOffset;
  while ((error = S_AL_BufferFill(sound->buffer, format, pcm, info.size, info.rate)) == AL_OUT_OF_MEMORY) {
    if (!S_AL_BufferEvict()) {
      S_AL_BufferFail(index, data);
      Com_Printf("^1ERROR: ^7Out of memory loading %s\n", sound->name);
      return;
    }
  }
  if (error != AL_NO_ERROR) {
    S_AL_BufferFail(index, data);
    Com_Printf("^1ERROR: ^7Can't fill sound buffer for %s - %s\n", sound->name, S_AL_ErrorName(error));
    return;
  }
  sound->info = info;
  Hunk_FreeTempMemory(data);
  sound->loaded = true;
}

void S_AL_BufferInit(void) {
  if (s_alSoundsInitialised) {
    return;
  }
  memset(s_alSounds, 0, sizeof(s_alSounds));
  s_alNumSounds = 0;
  s_alDefaultSound = 0;
  s_alDefaultSound = S_AL_BufferFindFree(DEFAULT_SOUND_NAME);
  S_AL_BufferLoad(s_alDefaultSound, true);
  s_alSounds[s_alDefaultSound].lastUsed = Sys_Milliseconds();
  s_alSoundsInitialised = true;
}

// The table is emptied with its flag: the next start sets it up again, with the
// default sound at handle 0 and no records left over from this run.
void S_AL_BufferShutdown(void) {
  for (int i = 0; i < s_alNumSounds; i++) {
    alSound_t *sound = &s_alSounds[i];
    if (sound->name[0] && sound->loaded) {
      oal.alGetError();
      oal.alDeleteBuffers(1, &sound->buffer);
      if (oal.alGetError() != AL_NO_ERROR) {
        Com_Printf("^1ERROR: ^7Can't delete sound buffer for %s\n", sound->name);
      }
      sound->loaded = false;
    }
  }
  memset(s_alSounds, 0, sizeof(s_alSounds));
  s_alNumSounds = 0;
  s_alSoundsInitialised = false;
}

sfxHandle_t S_AL_RegisterSound(const char *name, bool) {
  // Before the table exists a registration would take the default sound's place.
  if (!s_alSoundsInitialised) {
    return 0;
  }
  int index = S_AL_BufferFindFree(name);
  alSound_t *sound = &s_alSounds[index];
  if (!sound->loaded && !sound->usesDefault) {
    S_AL_BufferLoad(index, s_alPrecache->integer != 0);
  }
  sound->lastUsed = Com_Milliseconds();
  return sound->usesDefault ? 0 : index;
}

void S_AL_BeginRegistration(void) {
  if (!s_alNumSounds) {
    S_AL_BufferInit();
  }
}

int S_AL_SoundLength(sfxHandle_t sfx) {
  if (!S_AL_CheckSound(sfx)) {
    return 1;
  }
  // A sound only checked at registration has no buffer to measure yet.
  S_AL_BufferLoad(sfx, true);
  return (int)S_AL_BufferSeconds(s_alSounds[sfx].buffer);
}
