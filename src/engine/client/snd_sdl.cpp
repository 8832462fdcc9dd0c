// The software backend's output: an SDL 1.2 audio device whose callback plays the
// mixer's ring. The callback runs on SDL's audio thread; the main thread paints the
// ring only under SDL's audio lock and reads the play position without it.
#include <SDL.h>

#include <cstring>

#include "client/snd_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/memory.h"

// Opens an SDL audio device, sizes a ring buffer to suit it and lets the callback copy the ring
// out in a loop. S_Output_Init fills s_output and s_ringBytes while the device is still paused,
// then sets s_outputOpen and unpauses. From then on each callback advances s_outputPosition, which
// the painting side reads to see how far playback has come, and paints between
// S_Output_BeginPainting and S_Output_Submit. Shutdown closes the device before it frees the ring.
audioOutput_t s_output;
// Counted in samples across all channels, not in bytes or frames: in stereo, position 200 is frame
// 100.
std::atomic<int> s_outputPosition;
std::atomic<bool> s_outputOpen;
static int s_ringBytes;


int S_Output_RingBytes(void) { return s_ringBytes; }

int S_Output_GetPosition(void) { return s_outputPosition.load(); }

// Takes the lock that S_Output_Submit releases, so the two must be called in pairs. SDL does not
// run the callback in between, and holding the lock for long delays the device's next buffer.
void S_Output_BeginPainting(void) { SDL_LockAudio(); }

void S_Output_Submit(void) { SDL_UnlockAudio(); }

// Copies length bytes from the play position, wrapping at the end of the ring. With a 65536-byte
// ring of 16-bit samples and position 32500, pos is 65000; a 2048-byte request takes 536 bytes
// from the end and 1512 from the start, leaving the position at 756.
void S_Output_Callback(void *, byte *stream, int length) {
  int bytesPerSample = s_output.sampleBits / 8;
  if (!s_outputOpen.load() || !s_output.buffer || bytesPerSample <= 0) {
    // Unsigned 8-bit audio is silent at its midpoint 0x80, while signed 16-bit audio is silent at
    // 0.
    memset(stream, s_output.sampleBits == 8 ? 0x80 : 0, (size_t)length);
    return;
  }
  int pos = s_outputPosition.load() * bytesPerSample;
  if (pos >= s_ringBytes) {
    pos = 0;
  }
  int first = length < s_ringBytes - pos ? length : s_ringBytes - pos;
  memcpy(stream, s_output.buffer + pos, (size_t)first);
  int rest = length - first;
  int position;
  if (rest > 0) {
    // The ring holds at least two device buffers, so the rest fits.
    memcpy(stream + first, s_output.buffer, (size_t)rest);
    position = rest / bytesPerSample;
  } else {
    position = (pos + first) / bytesPerSample;
  }
  // A copy that ends exactly at the end of the ring leaves the position one past the last sample,
  // so it goes back to 0.
  if (position * bytesPerSample >= s_ringBytes) {
    position = 0;
  }
  s_outputPosition.store(position);
}

static void S_Output_PrintSpec(const char *title, const SDL_AudioSpec *audio) {
  static const struct {
    Uint16 format;
    const char *name;
  } formats[] = {{AUDIO_U8, "AUDIO_U8"},         {AUDIO_S8, "AUDIO_S8"},
                 {AUDIO_U16LSB, "AUDIO_U16LSB"}, {AUDIO_S16LSB, "AUDIO_S16LSB"},
                 {AUDIO_U16MSB, "AUDIO_U16MSB"}, {AUDIO_S16MSB, "AUDIO_S16MSB"}};
  Com_Printf("%s:\n", title);
  const char *name = nullptr;
  for (const auto &f : formats) {
    if (f.format == audio->format) {
      name = f.name;
    }
  }
  if (name) {
    Com_Printf("  Format:   %s\n", name);
  } else {
    Com_Printf("  Format:   ^1UNKNOWN\n");
  }
  Com_Printf("  Freq:     %d\n", (int)audio->freq);
  Com_Printf("  Samples:  %d\n", (int)audio->samples);
  Com_Printf("  Channels: %d\n", (int)audio->channels);
}

// SDL buffer samples for a rate, when s_sdlDevSamps leaves it open.
static int S_Output_DeviceSamples(int rate) {
  if (rate <= 11025) {
    return 256;
  }
  if (rate <= 22050) {
    return 512;
  }
  if (rate <= 44100) {
    return 1024;
  }
  return 2048;
}

// An exact power of two is returned unchanged, 10240 becomes 16384, and anything below 1 gives 1.
static int S_Output_RoundUpToPowerOfTwo(int n) {
  int p = 1;
  while (p < n) {
    p <<= 1;
  }
  return p;
}

static void S_Output_CloseDevice(void) {
  SDL_PauseAudio(1);
  SDL_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Returns true at once if the device is already open. Each failure after the subsystem has started
// shuts it down again before returning false.
bool S_Output_Init(void) {
  if (s_outputOpen.load()) {
    return true;
  }
  cvar_t *s_sdlBits = Cvar_Get("s_sdlBits", "16", CVAR_ARCHIVE);
  cvar_t *s_sdlSpeed = Cvar_Get("s_sdlSpeed", "0", CVAR_ARCHIVE);
  cvar_t *s_sdlChannels = Cvar_Get("s_sdlChannels", "2", CVAR_ARCHIVE);
  cvar_t *s_sdlDevSamps = Cvar_Get("s_sdlDevSamps", "0", CVAR_ARCHIVE);
  cvar_t *s_sdlMixSamps = Cvar_Get("s_sdlMixSamps", "0", CVAR_ARCHIVE);
  Com_Printf("SDL_Init( SDL_INIT_AUDIO )… ");
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_NOPARACHUTE) == -1) {
    Com_Printf("FAILED (%s)\n", SDL_GetError());
    return false;
  }
  Com_Printf("OK\n");
  char driver[128];
  if (!SDL_AudioDriverName(driver, sizeof(driver))) {
    Zu_strncpyz(driver, "(UNKNOWN)", sizeof(driver));
  }
  Com_Printf("SDL audio driver is \"%s\".\n", driver);

  int bits = (int)s_sdlBits->value;
  if (bits != 8 && bits != 16) {
    bits = 16;
  }
  int rate = s_sdlSpeed->integer > 0 ? s_sdlSpeed->integer : 22050;
  // The mixer writes mono or stereo only.
  int channels = s_sdlChannels->integer < 1 ? 1 : s_sdlChannels->integer > 2 ? 2 : s_sdlChannels->integer;
  int deviceSamples = s_sdlDevSamps->integer > 0 ? s_sdlDevSamps->integer : S_Output_DeviceSamples(rate);
  // The SDL field is 16 bits wide, so without the cap a setting of 65536 would wrap to 0 in the
  // cast.
  if (deviceSamples > 32768) {
    deviceSamples = 32768;
  }
  SDL_AudioSpec desired = {};
  SDL_AudioSpec obtained = {};
  desired.freq = rate;
  desired.format = bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
  desired.samples = (Uint16)deviceSamples;
  desired.channels = (Uint8)channels;
  desired.callback = S_Output_Callback;
  // Because an obtained spec is passed, SDL may open the device with other values than those
  // desired and does not convert. Everything below therefore uses obtained.
  if (SDL_OpenAudio(&desired, &obtained) == -1) {
    Com_Printf("SDL_OpenAudio() failed: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  S_Output_PrintSpec("SDL_AudioSpec", &obtained);
  // The ring is written as unsigned 8-bit or signed 16-bit little-endian, mono or
  // stereo; a device that wants anything else would play noise.
  if ((obtained.format != AUDIO_U8 && obtained.format != AUDIO_S16LSB) || obtained.channels < 1 ||
      obtained.channels > 2 || obtained.freq <= 0) {
    Com_Printf("SDL_OpenAudio() failed: the device wants a format the mixer does not write\n");
    S_Output_CloseDevice();
    return false;
  }

  // Counted in samples across channels. At 512 device samples in stereo the default is 512 * 2 *
  // 10 = 10240, which rounds up to 16384, or 32768 bytes at 16 bits.
  int ring = s_sdlMixSamps->integer > 0 ? s_sdlMixSamps->integer : obtained.samples * obtained.channels * 10;
  // The callback copies a whole device buffer from the ring at a time.
  int smallest = obtained.samples * obtained.channels * MIN_RING_DEVICE_BUFFERS;
  if (ring < smallest) {
    ring = smallest;
  }
  if (ring > MAX_RING_SAMPLES) {
    ring = MAX_RING_SAMPLES;
  }
  ring = S_Output_RoundUpToPowerOfTwo(ring);

  // The low byte of an SDL format is its sample size in bits: 8 for AUDIO_U8 and 16 for
  // AUDIO_S16LSB.
  s_output.sampleBits = obtained.format & 0xff;
  s_output.channels = obtained.channels;
  s_output.speed = obtained.freq;
  s_output.samples = ring;
  s_output.submissionChunk = 1;
  s_ringBytes = ring * (s_output.sampleBits / 8);
  s_output.buffer = (byte *)Z_Malloc(s_ringBytes);
  if (s_output.sampleBits == 8) {
    memset(s_output.buffer, 0x80, (size_t)s_ringBytes);  // 8-bit silence
  }
  s_outputPosition.store(0);

  Com_Printf("Starting SDL audio callback…\n");
  // Set once the ring and its sizes are complete and before unpausing, so the first callback
  // already finds a ring it can play.
  s_outputOpen.store(true);
  SDL_PauseAudio(0);
  Com_Printf("SDL audio initialized.\n");
  return true;
}

void S_Output_Shutdown(void) {
  Com_Printf("Closing SDL audio device…\n");
  // Closing comes first because SDL_CloseAudio ends the audio thread; freeing the ring earlier
  // could pull it away from a running callback.
  S_Output_CloseDevice();
  s_outputOpen.store(false);
  Z_Free(s_output.buffer);
  s_output.buffer = nullptr;
  s_ringBytes = 0;
  s_outputPosition.store(0);
  Com_Printf("SDL audio device shut down.\n");
}
