/* Stand-ins for the OpenAL library that lack some of its entry points, for the
   loader's tests. Only the names matter: the loader gives up before calling any. */
#define ENTRY(name) void name(void) {}

ENTRY(alEnable) ENTRY(alDisable) ENTRY(alIsEnabled) ENTRY(alGetString) ENTRY(alGetBooleanv)
ENTRY(alGetIntegerv) ENTRY(alGetFloatv) ENTRY(alGetBoolean) ENTRY(alGetInteger)
ENTRY(alGetFloat) ENTRY(alGetDouble) ENTRY(alGetError) ENTRY(alIsExtensionPresent) ENTRY(alGetProcAddress)
ENTRY(alGetEnumValue) ENTRY(alListenerf) ENTRY(alListener3f) ENTRY(alListenerfv) ENTRY(alListeneri)
ENTRY(alGetListenerf) ENTRY(alGetListener3f) ENTRY(alGetListenerfv) ENTRY(alGetListeneri) ENTRY(alGenSources)
ENTRY(alDeleteSources) ENTRY(alIsSource) ENTRY(alSourcef) ENTRY(alSource3f) ENTRY(alSourcefv) ENTRY(alSourcei)
ENTRY(alGetSourcef) ENTRY(alGetSource3f) ENTRY(alGetSourcefv) ENTRY(alGetSourcei) ENTRY(alSourcePlayv)
ENTRY(alSourceStopv) ENTRY(alSourceRewindv) ENTRY(alSourcePlay) ENTRY(alSourceStop)
ENTRY(alSourceRewind) ENTRY(alSourcePause) ENTRY(alSourceQueueBuffers) ENTRY(alSourceUnqueueBuffers)
ENTRY(alGenBuffers) ENTRY(alDeleteBuffers) ENTRY(alIsBuffer) ENTRY(alBufferData) ENTRY(alGetBufferf)
ENTRY(alGetBufferi) ENTRY(alDopplerFactor) ENTRY(alDopplerVelocity) ENTRY(alDistanceModel)
ENTRY(alcCreateContext) ENTRY(alcMakeContextCurrent) ENTRY(alcSuspendContext)
ENTRY(alcDestroyContext) ENTRY(alcGetCurrentContext) ENTRY(alcGetContextsDevice) ENTRY(alcOpenDevice)
ENTRY(alcCloseDevice) ENTRY(alcGetError) ENTRY(alcIsExtensionPresent) ENTRY(alcGetProcAddress)
ENTRY(alcGetEnumValue) ENTRY(alcGetString) ENTRY(alcGetIntegerv) ENTRY(alcCaptureOpenDevice)
ENTRY(alcCaptureCloseDevice) ENTRY(alcCaptureStart) ENTRY(alcCaptureStop)

/* The one lacking only alcCaptureSamples has every other entry. */
#ifndef LACKS_SEVERAL
ENTRY(alGetDoublev) ENTRY(alSourcePausev) ENTRY(alcProcessContext)
#endif
