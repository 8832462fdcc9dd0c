// The OpenAL backend's start-up with its device choice and fallbacks, the raw PCM
// streams of cinematics and voice on queued buffers, music streamed through four
// rotating buffers, voice capture, the per-frame update, "s_info" and shutdown.
#include <cstring>
#include <initializer_list>

#include "client/snd_openal_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "platform/sys.h"

// Brings up OpenAL and fills the table of functions through which the rest of the client plays
// sound, then feeds streams and music from frame to frame. S_AL_Init needs the library, the device
// and a current context, in that order, before buffers and sources can be made. Streams and music
// borrow sources from the pool that the sound effects use and play through queued buffers, which
// are taken back once played. S_AL_Update lets sources, streams and music see the changed cvars
// before it clears their modified flags. S_AL_Shutdown releases streams and music first and the
// library last.
cvar_t *s_alPrecache;
cvar_t *s_alGain;
cvar_t *s_alSources;
cvar_t *s_alDopplerFactor;
cvar_t *s_alDopplerSpeed;
cvar_t *s_alMinDistance;
cvar_t *s_alMaxDistance;
cvar_t *s_alRolloff;
cvar_t *s_alGraceDistance;
cvar_t *s_alDriver;
static cvar_t *s_alInputDevice;
static cvar_t *s_alDevice;
static cvar_t *s_alCapture;
static cvar_t *s_alAvailableDevices;
static cvar_t *s_alAvailableInputDevices;

// Each row holds the address of the pointer to fill, so S_AL_Init registers them all in one loop.
// The capture switch and the device lists are registered where they are used.
static const struct {
  cvar_t **var;
  const char *name, *value;
  int flags;
} s_alCvars[] = {
    {&s_alPrecache, "s_alPrecache", "1", CVAR_ARCHIVE},
    {&s_alGain, "s_alGain", "1.0", CVAR_ARCHIVE},
    {&s_alSources, "s_alSources", "96", CVAR_ARCHIVE},
    {&s_alDopplerFactor, "s_alDopplerFactor", "1.0", CVAR_ARCHIVE},
    {&s_alDopplerSpeed, "s_alDopplerSpeed", "2200", CVAR_ARCHIVE},
    {&s_alMinDistance, "s_alMinDistance", "120", CVAR_CHEAT},
    {&s_alMaxDistance, "s_alMaxDistance", "1024", CVAR_CHEAT},
    {&s_alRolloff, "s_alRolloff", "2", CVAR_CHEAT},
    {&s_alGraceDistance, "s_alGraceDistance", "512", CVAR_CHEAT},
    {&s_alDriver, "s_alDriver", S_AL_DEFAULT_DRIVER, CVAR_ARCHIVE | CVAR_LATCH},
    {&s_alInputDevice, "s_alInputDevice", "", CVAR_ARCHIVE | CVAR_LATCH},
    {&s_alDevice, "s_alDevice", "", CVAR_ARCHIVE | CVAR_LATCH},
};

// A srcIndex of -1 marks a stream without a source, and most stream functions test it before
// touching OpenAL.
alStream_t s_alStreams[MAX_AL_STREAMS];

int s_alMusicSourceIndex = -1;
static ALuint s_alMusicSource;
// Null once the intro has played out, or when there is none apart from the loop; S_AL_MusicProcess
// then reads the loop stream.
static soundStream_t *s_alIntroStream;
static soundStream_t *s_alLoopStream;
// A copy of the name, because the file is opened again each time it runs out, long after the call
// that started it.
static char s_alLoopName[MAX_QPATH];
static ALuint s_alMusicBuffers[AL_MUSIC_BUFFERS];
// Tells S_AL_StopBackgroundTrack whether there are buffers to delete, as it may be called before
// any were made.
static bool s_alMusicBuffersMade;
static byte s_alDecodeBuffer[AL_MUSIC_READ_BYTES];
bool s_alMusicPlaying;

ALCdevice *s_alOutputDevice;
static ALCcontext *s_alContext;
ALCdevice *s_alCaptureDevice;
static bool s_alEnumerateAll;
static bool s_alEnumeration;
static bool s_alCaptureExtension;

// ---------------------------------------------------------------------------
// Raw streams

static void S_AL_StreamReset(alStream_t *stream) { *stream = {-1, 0, false, 0}; }

// Unqueues and deletes the buffers the source has played.
static void S_AL_StreamDrain(alStream_t *stream) {
  ALint processed = 0;
  oal.alGetSourcei(stream->source, AL_BUFFERS_PROCESSED, &processed);
  while (processed-- > 0) {
    ALuint buffer = 0;
    oal.alSourceUnqueueBuffers(stream->source, 1, &buffer);
    // The length is read before the buffer is deleted, while its properties can still be asked
    // for.
    stream->queuedSeconds -= S_AL_BufferSeconds(buffer);
    oal.alDeleteBuffers(1, &buffer);
  }
  // A total below zero would let more than the limit be queued later.
  if (stream->queuedSeconds < 0) {
    stream->queuedSeconds = 0;
  }
}

// With an entity the stream gets a source placed in the world; with a negative one it gets a
// locked source heard evenly everywhere. When no source is free srcIndex stays -1, which is how
// S_AL_RawSamples learns of it.
static void S_AL_AllocateStreamChannel(int streamNum, int entity) {
  if (streamNum < 0 || streamNum >= MAX_AL_STREAMS) {
    return;
  }
  int index;
  if (entity >= 0) {
    index = S_AL_SrcAlloc(ALPRI_ENTITY);
    if (index < 0) {
      return;
    }
    S_AL_SrcSetup(index, -1, ALPRI_ENTITY, entity, 0, false);
    // Tracking lets S_AL_SrcUpdate move the source with its entity, and the stream flag keeps it
    // from being killed there whenever it stops.
    s_alSrc[index].tracking = true;
    s_alSrc[index].stream = true;
  } else {
    index = S_AL_SrcAlloc(ALPRI_STREAM);
    if (index < 0) {
      return;
    }
    alSrc_t *src = &s_alSrc[index];
    src->locked = true;
    src->scaledGain = 0;
    oal.alSourcei(src->source, AL_BUFFER, 0);
    oal.alSourcei(src->source, AL_LOOPING, AL_FALSE);
    oal.alSource3f(src->source, AL_POSITION, 0, 0, 0);
    oal.alSource3f(src->source, AL_VELOCITY, 0, 0, 0);
    oal.alSource3f(src->source, AL_DIRECTION, 0, 0, 0);
    // No rolloff and a position of zero relative to the listener keep the volume the same wherever
    // the listener goes.
    oal.alSourcef(src->source, AL_ROLLOFF_FACTOR, 0);
    oal.alSourcei(src->source, AL_SOURCE_RELATIVE, AL_TRUE);
  }
  s_alStreams[streamNum].srcIndex = index;
  s_alStreams[streamNum].source = s_alSrc[index].source;
}

static void S_AL_FreeStreamChannel(int streamNum) {
  if (streamNum < 0 || streamNum >= MAX_AL_STREAMS) {
    return;
  }
  alStream_t *stream = &s_alStreams[streamNum];
  int index = stream->srcIndex;
  if (index < 0) {
    return;
  }
  // The stream is reset before the kill, so S_AL_StreamLoseSource no longer finds it under this
  // index. That is why the index was saved above.
  S_AL_StreamReset(stream);
  s_alSrc[index].locked = false;
  S_AL_SrcKill(index);
}

// Lets go of a source that a stream is about to lose. Stopping it first turns its queued buffers
// into played ones, which the drain can then delete. A source that no stream uses is ignored.
void S_AL_StreamLoseSource(int srcIndex) {
  for (alStream_t &stream : s_alStreams) {
    if (stream.srcIndex == srcIndex) {
      oal.alSourceStop(stream.source);
      S_AL_StreamDrain(&stream);
      S_AL_StreamReset(&stream);
    }
  }
}

// Queues one block of samples on the stream, getting a source for it at need. It doesn't start
// playback; the next S_AL_StreamUpdate does that once it finds something queued.
void S_AL_RawSamples(int streamNum, int samples, int rate, int width, int channels, const byte *data, float volume,
                     int entity) {
  if (streamNum < 0 || streamNum >= MAX_AL_STREAMS || samples <= 0 || rate <= 0 || !data) {
    return;
  }
  alStream_t *stream = &s_alStreams[streamNum];
  if (stream->srcIndex < 0) {
    S_AL_AllocateStreamChannel(streamNum, entity);
  }
  if (stream->srcIndex < 0) {
    Com_Printf("^1ERROR: ^7Can't allocate streaming streamSource\n");
    return;
  }
  // A stopped source counts every buffer queued on it as played, and the next
  // update would delete these samples unheard: after an underrun, or on a source
  // an earlier stream left stopped. What it holds has played; it starts afresh.
  ALint state = AL_INITIAL;
  oal.alGetSourcei(stream->source, AL_SOURCE_STATE, &state);
  if (state == AL_STOPPED) {
    S_AL_StreamDrain(stream);
    oal.alSourceRewind(stream->source);
    stream->playing = false;
  }
  double seconds = (double)samples / rate;
  // A block that would take the queue past the limit is dropped whole, which keeps the delay
  // bounded when data comes faster than it plays.
  if (stream->queuedSeconds + seconds > AL_STREAM_MAX_QUEUED_SECONDS) {
    return;
  }
  ALuint buffer = 0;
  oal.alGenBuffers(1, &buffer);
  // The sample count is per channel: 1024 samples of 2 bytes in stereo make 4096 bytes.
  S_AL_BufferFill(buffer, S_AL_Format(width, channels), data, samples * width * channels, rate);
  oal.alSourceQueueBuffers(stream->source, 1, &buffer);
  stream->queuedSeconds += seconds;
  // Only a stream without an entity takes its gain from here; S_AL_SrcUpdate scales the others by
  // distance.
  if (entity < 0) {
    oal.alSourcef(stream->source, AL_GAIN, volume * s_volume->value * s_alGain->value);
  }
}

static void S_AL_StreamUpdate(int streamNum) {
  alStream_t *stream = &s_alStreams[streamNum];
  if (stream->srcIndex < 0) {
    return;
  }
  // Played buffers go first, so that the queued count below covers only what is still to be heard.
  S_AL_StreamDrain(stream);
  ALint queued = 0, state = AL_STOPPED;
  oal.alGetSourcei(stream->source, AL_BUFFERS_QUEUED, &queued);
  oal.alGetSourcei(stream->source, AL_SOURCE_STATE, &state);
  // A source that stopped with nothing left gives its channel back. With buffers still waiting,
  // clearing the flag makes the code below start it again.
  if (state == AL_STOPPED) {
    stream->playing = false;
    if (!queued) {
      S_AL_FreeStreamChannel(streamNum);
      return;
    }
  }
  if (!stream->playing && queued) {
    oal.alSourcePlay(stream->source);
    stream->playing = true;
  }
}

// Ends a stream at once. The stop marks the remaining buffers as played, the drain deletes them,
// and only then is the source given up.
static void S_AL_StreamDie(int streamNum) {
  alStream_t *stream = &s_alStreams[streamNum];
  if (stream->srcIndex < 0) {
    return;
  }
  stream->playing = false;
  oal.alSourceStop(stream->source);
  S_AL_StreamDrain(stream);
  S_AL_FreeStreamChannel(streamNum);
}

// ---------------------------------------------------------------------------
// Music

static bool S_AL_MusicSourceGet(void) {
  s_alMusicSourceIndex = S_AL_SrcAlloc(ALPRI_STREAM);
  if (s_alMusicSourceIndex < 0) {
    return false;
  }
  alSrc_t *src = &s_alSrc[s_alMusicSourceIndex];
  src->locked = true;
  src->scaledGain = 0;
  s_alMusicSource = src->source;
  oal.alSource3f(s_alMusicSource, AL_POSITION, 0, 0, 0);
  oal.alSource3f(s_alMusicSource, AL_VELOCITY, 0, 0, 0);
  oal.alSource3f(s_alMusicSource, AL_DIRECTION, 0, 0, 0);
  oal.alSourcef(s_alMusicSource, AL_ROLLOFF_FACTOR, 0);
  oal.alSourcei(s_alMusicSource, AL_SOURCE_RELATIVE, AL_TRUE);
  return true;
}

// The next update kills the source once it has stopped.
static void S_AL_MusicSourceFree(void) {
  if (s_alMusicSourceIndex >= 0) {
    s_alSrc[s_alMusicSourceIndex].locked = false;
  }
  s_alMusicSourceIndex = -1;
  s_alMusicSource = 0;
}

// The pointers are cleared as the files close, so a second call does nothing.
static void S_AL_CloseMusicFiles(void) {
  if (s_alIntroStream) {
    S_CodecCloseStream(s_alIntroStream);
    s_alIntroStream = nullptr;
  }
  if (s_alLoopStream) {
    S_CodecCloseStream(s_alLoopStream);
    s_alLoopStream = nullptr;
  }
}

// Releases whatever the music holds, also part way through its start.
void S_AL_StopBackgroundTrack(void) {
  if (s_alMusicSourceIndex >= 0) {
    // Stopping a playing source turns its queued buffers into processed ones, which can be
    // unqueued. OpenAL refuses to delete a buffer that is still attached to a source.
    oal.alSourceStop(s_alMusicSource);
    ALint processed = 0;
    oal.alGetSourcei(s_alMusicSource, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
      ALuint buffer;
      oal.alSourceUnqueueBuffers(s_alMusicSource, 1, &buffer);
    }
  }
  if (s_alMusicBuffersMade) {
    oal.alDeleteBuffers(AL_MUSIC_BUFFERS, s_alMusicBuffers);
    s_alMusicBuffersMade = false;
  }
  S_AL_MusicSourceFree();
  S_AL_CloseMusicFiles();
  s_alMusicPlaying = false;
}

// Refills a buffer from the intro, then the loop file reopened at each end; false
// when the music stopped.
static bool S_AL_MusicProcess(ALuint buffer) {
  oal.alGetError();
  soundStream_t *current = s_alIntroStream ? s_alIntroStream : s_alLoopStream;
  if (!current) {
    return false;
  }
  int got = S_CodecReadStream(current, sizeof(s_alDecodeBuffer), s_alDecodeBuffer);
  // At the end of the intro the loop file, already open at its start, takes over; at the end of
  // the loop it is opened anew. Either way the buffer is then filled from there, so no gap is
  // queued.
  if (got <= 0) {
    S_CodecCloseStream(current);
    if (current == s_alIntroStream) {
      s_alIntroStream = nullptr;
    } else {
      s_alLoopStream = S_CodecOpenStream(s_alLoopName);
    }
    current = s_alLoopStream;
    // Stopping the track deletes the music buffers, including the one being filled, so callers
    // must return on false without queueing it.
    if (!current) {
      S_AL_StopBackgroundTrack();
      return false;
    }
    got = S_CodecReadStream(current, sizeof(s_alDecodeBuffer), s_alDecodeBuffer);
  }
  ALenum error = S_AL_BufferFill(buffer, S_AL_Format(current->info.width, current->info.channels), s_alDecodeBuffer,
                                 got, current->info.rate);
  if (error != AL_NO_ERROR) {
    S_AL_StopBackgroundTrack();
    Com_Printf("^1ERROR: ^7while buffering data for music stream - %s\n", S_AL_ErrorName(error));
    return false;
  }
  return true;
}

// Any earlier track is stopped first, which frees the source and buffers this one is about to
// take. The four buffers are filled before playback starts.
void S_AL_StartBackgroundTrack(const char *intro, const char *loop) {
  S_AL_StopBackgroundTrack();
  bool hasIntro = intro && intro[0], hasLoop = loop && loop[0];
  if (!hasIntro && !hasLoop) {
    return;
  }
  if (!S_AL_MusicSourceGet()) {
    return;
  }
  // With intro "a" and no loop, "a" itself repeats and no intro is opened. With "a" and "b", "a"
  // plays once and "b" repeats. With no intro and "b", only "b" is opened.
  bool same = !hasLoop || !strcmp(intro ? intro : "", loop);
  Zu_strncpyz(s_alLoopName, hasLoop ? loop : intro, sizeof(s_alLoopName));
  if (!same && hasIntro) {
    s_alIntroStream = S_CodecOpenStream(intro);
  }
  s_alLoopStream = S_CodecOpenStream(s_alLoopName);
  // Without a loop file nothing plays, even if the intro could be opened.
  if (!s_alLoopStream) {
    S_AL_CloseMusicFiles();
    S_AL_MusicSourceFree();
    return;
  }
  oal.alGenBuffers(AL_MUSIC_BUFFERS, s_alMusicBuffers);
  s_alMusicBuffersMade = true;
  for (ALuint buffer : s_alMusicBuffers) {
    // On failure S_AL_MusicProcess has already released the source, buffers and files, so there is
    // nothing to undo here.
    if (!S_AL_MusicProcess(buffer)) {
      return;
    }
    oal.alSourceQueueBuffers(s_alMusicSource, 1, &buffer);
  }
  oal.alSourcef(s_alMusicSource, AL_GAIN, s_musicVolume->value * s_alGain->value);
  oal.alSourcePlay(s_alMusicSource);
  s_alMusicPlaying = true;
}

static void S_AL_MusicUpdate(void) {
  if (!s_alMusicPlaying) {
    return;
  }
  ALint processed = 0;
  oal.alGetSourcei(s_alMusicSource, AL_BUFFERS_PROCESSED, &processed);
  // Each played buffer is refilled and goes to the back of the queue, so the same four go round
  // for as long as the track lasts.
  while (processed-- > 0) {
    ALuint buffer = 0;
    oal.alSourceUnqueueBuffers(s_alMusicSource, 1, &buffer);
    if (!S_AL_MusicProcess(buffer)) {
      return;
    }
    oal.alSourceQueueBuffers(s_alMusicSource, 1, &buffer);
  }
  ALint state = AL_STOPPED, queued = 0;
  oal.alGetSourcei(s_alMusicSource, AL_SOURCE_STATE, &state);
  oal.alGetSourcei(s_alMusicSource, AL_BUFFERS_QUEUED, &queued);
  // If frames came too slowly, all the buffers played out and the source stopped. It has fresh
  // ones now but doesn't resume by itself.
  if (state == AL_STOPPED && queued) {
    Com_DPrintf("^3Restarted OpenAL music\n");
    oal.alSourcePlay(s_alMusicSource);
  }
  oal.alSourcef(s_alMusicSource, AL_GAIN, s_musicVolume->value * s_alGain->value);
}

// ---------------------------------------------------------------------------
// Stopping, the update, capture, information

// The music's source is unlocked first so that it goes with the others.
void S_AL_StopAllSounds(void) {
  S_AL_StopBackgroundTrack();
  S_AL_SrcShutup();
  for (int i = 0; i < MAX_AL_STREAMS; i++) {
    S_AL_StreamDie(i);
  }
}

void S_AL_Update(void) {
  S_AL_SrcUpdate();
  for (int i = 0; i < MAX_AL_STREAMS; i++) {
    S_AL_StreamUpdate(i);
  }
  S_AL_MusicUpdate();

  // Switching s_doppler also changes the effective factor, so it is passed on as a change of
  // s_alDopplerFactor; when off, the factor sent is 0.
  if (s_doppler->modified) {
    s_alDopplerFactor->modified = true;
  }
  if (s_alDopplerFactor->modified) {
    oal.alDopplerFactor(s_doppler->integer ? s_alDopplerFactor->value : 0.0f);
  }
  if (s_alDopplerSpeed->modified) {
    oal.alDopplerVelocity(s_alDopplerSpeed->value);
  }
  // Cleared only at the end, since S_AL_SrcUpdate above looks at these flags for each source in
  // turn.
  for (cvar_t *var : {s_doppler, s_alDopplerFactor, s_alDopplerSpeed, s_alGain, s_volume, s_musicVolume,
                      s_alMinDistance, s_alRolloff}) {
    var->modified = false;
  }
}

static void S_AL_StartCapture(void) {
  if (s_alCaptureDevice) {
    oal.alcCaptureStart(s_alCaptureDevice);
  }
}

static void S_AL_StopCapture(void) {
  if (s_alCaptureDevice) {
    oal.alcCaptureStop(s_alCaptureDevice);
  }
}

// Without an open capture device the answer is 0, so a caller that polls finds nothing to fetch.
static int S_AL_AvailableCaptureSamples(void) {
  ALCint samples = 0;
  if (s_alCaptureDevice) {
    oal.alcGetIntegerv(s_alCaptureDevice, ALC_CAPTURE_SAMPLES, 1, &samples);
  }
  return samples;
}

// OpenAL reports an error when asked for more samples than it holds, so the count should come from
// S_AL_AvailableCaptureSamples. The device records 16-bit mono, so data needs 2 bytes for each
// sample.
static void S_AL_Capture(int samples, byte *data) {
  if (s_alCaptureDevice) {
    oal.alcCaptureSamples(s_alCaptureDevice, data, samples);
  }
}

// The listener's gain scales everything heard, on top of the gain of each source.
static void S_AL_MasterGain(float gain) { oal.alListenerf(AL_GAIN, gain); }

// OpenAL returns null for a string it can't give, which must not reach a "%s".
static const char *S_AL_Text(const char *text) { return text ? text : ""; }

static void S_AL_SoundInfo(void) {
  Com_Printf("OpenAL info:\n");
  Com_Printf("  Vendor:         %s\n", S_AL_Text(oal.alGetString(AL_VENDOR)));
  Com_Printf("  Version:        %s\n", S_AL_Text(oal.alGetString(AL_VERSION)));
  Com_Printf("  Renderer:       %s\n", S_AL_Text(oal.alGetString(AL_RENDERER)));
  Com_Printf("  AL Extensions:  %s\n", S_AL_Text(oal.alGetString(AL_EXTENSIONS)));
  Com_Printf("  ALC Extensions: %s\n", S_AL_Text(oal.alcGetString(s_alOutputDevice, ALC_EXTENSIONS)));
  if (s_alEnumerateAll) {
    Com_Printf("  Device:         %s\n", S_AL_Text(oal.alcGetString(s_alOutputDevice, ALC_ALL_DEVICES_SPECIFIER)));
  } else if (s_alEnumeration) {
    Com_Printf("  Device:         %s\n", S_AL_Text(oal.alcGetString(s_alOutputDevice, ALC_DEVICE_SPECIFIER)));
  }
  if (s_alEnumerateAll || s_alEnumeration) {
    Com_Printf("  Available Devices:\n%s", s_alAvailableDevices->string);
  }
  if (s_alCaptureExtension) {
    Com_Printf("  Input Device:   %s\n",
               S_AL_Text(oal.alcGetString(s_alCaptureDevice, ALC_CAPTURE_DEVICE_SPECIFIER)));
    Com_Printf("  Available Input Devices:\n%s", s_alAvailableInputDevices->string);
  }
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

// The names of a list of strings ended by an empty one, each followed by "\n".
static void S_AL_DeviceList(const char *list, char (&out)[AL_DEVICE_LIST_CHARS]) {
  out[0] = '\0';
  // The step of strlen + 1 passes the name and its terminator: "A\0B\0\0" becomes "A\nB\n". A null
  // list gives an empty text.
  for (const char *name = list; name && name[0]; name += strlen(name) + 1) {
    Zu_strcat(out, sizeof(out), name);
    Zu_strcat(out, sizeof(out), "\n");
  }
}

static cvar_t *S_AL_SetDeviceListCvar(const char *name, const char *list) {
  static char text[AL_DEVICE_LIST_CHARS];
  S_AL_DeviceList(list, text);
  cvar_t *var = Cvar_Get(name, text, CVAR_ROM | CVAR_NORESTART);
  // Cvar_Get alone would leave the old list in place if the cvar exists from an earlier start.
  Cvar_Set(name, text);
  return var;
}

// Capture is optional: each failure here leaves s_alCaptureDevice null, and the capture functions
// then do nothing while playback goes on.
static void S_AL_InitCapture(void) {
  s_alCapture = Cvar_Get("s_alCapture", "1", CVAR_ARCHIVE | CVAR_LATCH);
  if (!s_alCapture->integer) {
    Com_Printf("OpenAL capture support disabled by user ('+set s_alCapture 1' to enable)\n");
    return;
  }
  if (Cvar_VariableIntegerValue("cl_useMumble")) {
    Com_Printf("OpenAL capture support disabled for Mumble support\n");
    return;
  }
  if (!oal.alcIsExtensionPresent(s_alOutputDevice, "ALC_EXT_capture")) {
    Com_Printf("No ALC_EXT_capture support, can't record audio.\n");
    return;
  }
  // Set before the device is opened, so "s_info" lists the input devices even when opening fails.
  s_alCaptureExtension = true;
  s_alAvailableInputDevices =
      S_AL_SetDeviceListCvar("s_alAvailableInputDevices", oal.alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER));
  Com_Printf("OpenAL default capture device is '%s'\n",
             S_AL_Text(oal.alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER)));
  // An empty cvar becomes null, which asks OpenAL for its default device. The second attempt below
  // is made only if a name was given, as otherwise it would repeat the first.
  const char *name = s_alInputDevice->string[0] ? s_alInputDevice->string : nullptr;
  s_alCaptureDevice = oal.alcCaptureOpenDevice(name, AL_CAPTURE_RATE, AL_FORMAT_MONO16, AL_CAPTURE_BUFFER_SAMPLES);
  if (!s_alCaptureDevice && name) {
    Com_Printf("Failed to open OpenAL Input device '%s', trying default.\n", name);
    s_alCaptureDevice =
        oal.alcCaptureOpenDevice(nullptr, AL_CAPTURE_RATE, AL_FORMAT_MONO16, AL_CAPTURE_BUFFER_SAMPLES);
  }
  Com_Printf("OpenAL capture device %s.\n", s_alCaptureDevice ? "opened" : "failed to open");
}

static void S_AL_ResetStreams(void) {
  for (alStream_t &stream : s_alStreams) {
    S_AL_StreamReset(&stream);
  }
}

// Fills table slots for which this backend has no work, so that they can still be called.
static void S_AL_DoNothing(void) {}

// Returns false when the library, device or context can't be had, after undoing the steps that did
// succeed. The table is written only at the end, so a failed start leaves the caller's *si as it
// was.
bool S_AL_Init(soundBackend_t *si) {
  if (!si) {
    return false;
  }
  // Zeroed static memory would give each stream source index 0, which is a valid source, so they
  // are set to -1 before anything looks at them.
  S_AL_ResetStreams();
  for (const auto &c : s_alCvars) {
    *c.var = Cvar_Get(c.name, c.value, c.flags);
  }
  if (!S_AL_LoadLibrary(s_alDriver->string)) {
    Com_Printf("Failed to load library: \"%s\".\n", s_alDriver->string);
    return false;
  }

  const char *device = s_alDevice->string[0] ? s_alDevice->string : nullptr;
  // Asked with a null device because none is open yet. The fuller list is preferred, and
  // s_alEnumeration is set only when the plain one is used instead.
  s_alEnumerateAll = oal.alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT");
  s_alEnumeration = false;
  s_alCaptureExtension = false;
  if (s_alEnumerateAll || oal.alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT")) {
    const char *list, *defaultName;
    if (s_alEnumerateAll) {
      list = oal.alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
      defaultName = oal.alcGetString(nullptr, ALC_DEFAULT_ALL_DEVICES_SPECIFIER);
    } else {
      list = oal.alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
      defaultName = oal.alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
      s_alEnumeration = true;
    }
    // Replaces this default only when s_alDevice is empty; a device the user named is tried as it
    // stands.
    if (!device && defaultName && !strcmp(defaultName, "Generic Hardware")) {
      device = "Generic Software";
    }
    s_alAvailableDevices = S_AL_SetDeviceListCvar("s_alAvailableDevices", list);
  }

  s_alOutputDevice = oal.alcOpenDevice(device);
  if (!s_alOutputDevice && device) {
    Com_Printf("Failed to open OpenAL device '%s', trying default.\n", device);
    s_alOutputDevice = oal.alcOpenDevice(nullptr);
  }
  if (!s_alOutputDevice) {
    S_AL_UnloadLibrary();
    Com_Printf("Failed to open OpenAL device.\n");
    return false;
  }
  s_alContext = oal.alcCreateContext(s_alOutputDevice, nullptr);
  if (!s_alContext) {
    oal.alcCloseDevice(s_alOutputDevice);
    s_alOutputDevice = nullptr;
    S_AL_UnloadLibrary();
    Com_Printf("Failed to create OpenAL context.\n");
    return false;
  }
  // Buffers and sources are made in the current context, so this comes before both set-ups below.
  oal.alcMakeContextCurrent(s_alContext);

  S_AL_BufferInit();
  S_AL_SrcInit();
  oal.alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  oal.alDopplerFactor(s_alDopplerFactor->value);
  oal.alDopplerVelocity(s_alDopplerSpeed->value);
  // Needs the output device open, as the capture extension is looked up on it.
  S_AL_InitCapture();

  *si = {};
  si->Shutdown = S_AL_Shutdown;
  si->StartSound = S_AL_StartSound;
  // Slot 2 stays empty: sounds that ignore the mute are not played here.
  si->StartLocalSound = S_AL_StartLocalSound;
  si->StartBackgroundTrack = S_AL_StartBackgroundTrack;
  si->StopBackgroundTrack = S_AL_StopBackgroundTrack;
  si->RawSamples = S_AL_RawSamples;
  si->ClearLoopingSounds = S_AL_ClearLoopingSounds;
  si->AddLoopingSound = S_AL_AddLoopingSound;
  si->AddPersistentLoopingSound = S_AL_AddPersistentLoopingSound;
  si->StopLoopingSound = S_AL_StopLoopingSound;
  si->Respatialize = S_AL_Respatialize;
  si->UpdateEntityPosition = S_AL_UpdateEntityPosition;
  si->Update = S_AL_Update;
  si->DisableSounds = S_AL_StopAllSounds;
  si->BeginRegistration = S_AL_BeginRegistration;
  si->RegisterSound = S_AL_RegisterSound;
  si->ClearSoundBuffer = S_AL_DoNothing;
  si->StartCapture = S_AL_StartCapture;
  si->AvailableCaptureSamples = S_AL_AvailableCaptureSamples;
  si->Capture = S_AL_Capture;
  si->StopCapture = S_AL_StopCapture;
  si->MasterGain = S_AL_MasterGain;
  // This backend gives no durations here and answers 0 for each sound.
  si->SoundDuration = [](sfxHandle_t) { return 0; };
  si->UnusedSoundQuery = [](int) { return 0; };
  si->SoundLength = S_AL_SoundLength;
  si->SoundTime = Sys_Milliseconds;
  si->SoundList = S_AL_DoNothing;
  si->SoundInfo = S_AL_SoundInfo;
  si->StopAllSounds = S_AL_StopAllSounds;
  return true;
}

void S_AL_Shutdown(void) {
  // Streams and music hold buffers queued on sources, so they let go while the sources and the
  // context still exist.
  for (int i = 0; i < MAX_AL_STREAMS; i++) {
    S_AL_StreamDie(i);
  }
  S_AL_StopBackgroundTrack();
  S_AL_SrcShutdown();
  S_AL_BufferShutdown();
  if (oal.alcDestroyContext && s_alContext) {
    // OpenAL doesn't allow a current context to be destroyed, and the device can be closed only
    // after its context is gone.
    oal.alcMakeContextCurrent(nullptr);
    oal.alcDestroyContext(s_alContext);
    oal.alcCloseDevice(s_alOutputDevice);
  }
  s_alContext = nullptr;
  s_alOutputDevice = nullptr;
  if (s_alCaptureDevice) {
    oal.alcCaptureStop(s_alCaptureDevice);
    oal.alcCaptureCloseDevice(s_alCaptureDevice);
    s_alCaptureDevice = nullptr;
    Com_Printf("OpenAL capture device closed.\n");
  }
  S_AL_ResetStreams();
  // Comes last because the calls above go through function pointers taken from the library.
  S_AL_UnloadLibrary();
}
