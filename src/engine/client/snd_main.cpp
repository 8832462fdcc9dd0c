// The sound front end: the one record of backend operations, the mute gates in
// front of it, the sound cvars and the commands "play", "music", "s_list", "s_info"
// and "s_stop".
#include <cstring>

#include "client/snd_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/translate.h"

// Passes the engine's sound calls on to whichever backend filled in s_backend, and drops a call
// whose operation the record leaves null. S_Startup registers the cvars, has the OpenAL or the
// builtin backend fill the record, then adds the console commands; S_Shutdown empties the record
// again. Most calls that start a sound, a loop or music first pass a gate built on S_MuteValue,
// while stops, queries and raw samples go straight through. S_Update enforces the mute on what
// already loops or streams before it lets the backend update.
soundBackend_t s_backend;

cvar_t *s_volume;
cvar_t *s_musicVolume;
cvar_t *s_doppler;
cvar_t *s_mixahead;
cvar_t *s_mixPreStep;
cvar_t *s_show;
cvar_t *s_testsound;
static cvar_t *s_mute;
static cvar_t *s_muteWhenMinimized;
static cvar_t *s_muteWhenUnfocused;
static cvar_t *com_minimized;
static cvar_t *com_unfocused;

// S_Startup fills each pointer from this table and S_Shutdown nulls it again, so a new shared cvar
// needs only a row here. A null var registers the cvar without keeping a pointer to it.
static const struct {
  cvar_t **var;
  const char *name, *value;
  int flags;
} s_cvars[] = {
    {&s_volume, "s_volume", "0.8", CVAR_ARCHIVE},
    {&s_musicVolume, "s_musicvolume", "0.25", CVAR_ARCHIVE},
    {nullptr, "s_separation", "0.5", CVAR_ARCHIVE},
    {&s_doppler, "s_doppler", "1", CVAR_ARCHIVE},
    {&s_mixahead, "s_mixahead", "0.2", CVAR_ARCHIVE},
    {&s_mute, "s_mute", "0", CVAR_TEMP},
    {&s_muteWhenMinimized, "s_muteWhenMinimized", "1", CVAR_ARCHIVE},
    {&s_muteWhenUnfocused, "s_muteWhenUnfocused", "0", CVAR_ARCHIVE},
    {&s_mixPreStep, "s_mixPreStep", "0.05", CVAR_ARCHIVE},
    {&s_show, "s_show", "0", CVAR_CHEAT},
    {&s_testsound, "s_testsound", "0", CVAR_CHEAT},
    {&com_minimized, "com_minimized", "0", CVAR_ROM},
    {&com_unfocused, "com_unfocused", "0", CVAR_ROM},
};

// The first state that holds decides alone: minimized, then unfocused, then s_mute. 0 lets
// everything through, 2 only positioned sounds, 3 only local ones, and any other value blocks
// both. With the default settings a minimized window gives 1, so both gates close.
int S_MuteValue(void) {
  // Until S_Startup has filled the table, and after S_Shutdown, the pointers are null; this one
  // test stands for all those read below.
  if (!s_mute) {
    return 0;
  }
  if (com_minimized->integer) {
    return s_muteWhenMinimized->integer;
  }
  if (com_unfocused->integer) {
    return s_muteWhenUnfocused->integer;
  }
  return s_mute->integer;
}

static bool S_PositionedPass(void) {
  int m = S_MuteValue();
  return m == 0 || m == 2;
}

static bool S_LocalPass(void) {
  int m = S_MuteValue();
  return m == 0 || m == 3;
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

static const char *const s_commands[] = {"play", "music", "s_list", "s_info", "s_stop"};

void S_Startup(void) {
  Com_Printf("----- %s -----\n", Trans_Translate("Initializing Sound"));
  cvar_t *initSound = Cvar_Get("s_initsound", "1", 0);
  // Leaving here keeps the record empty and the cvar pointers null, so every wrapper does nothing
  // or returns 0.
  if (!initSound->integer) {
    Com_Printf("Sound Disabled\n");
    return;
  }
  S_CodecInit();
  // The cvars come before the backend because the builtin mixer reads s_volume, s_mixahead and
  // others through these pointers without a null test.
  for (const auto &c : s_cvars) {
    cvar_t *var = Cvar_Get(c.name, c.value, c.flags);
    if (c.var) {
      *c.var = var;
    }
  }
  cvar_t *useOpenAL = Cvar_Get("s_useOpenAL", "1", CVAR_ARCHIVE);
  bool started = false;
  if (useOpenAL->integer) {
    started = S_AL_Init(&s_backend);
    if (started) {
      Com_Printf("Using OpenAL sound backend\n");
    }
  }
  // Reached both when s_useOpenAL is 0 and when OpenAL was tried but did not start.
  if (!started) {
    Com_Printf("Using builtin sound backend\n");
    // A device that does not open leaves a record of operations that do nothing.
    S_Base_Init(&s_backend);
  }
  // Names added here must also stand in s_commands, the list S_Shutdown removes them by.
  Cmd_AddCommand("play", S_Play_f);
  Cmd_AddCommand("music", S_Music_f);
  Cmd_AddCommand("s_list", S_SoundList);
  Cmd_AddCommand("s_info", S_SoundInfo);
  Cmd_AddCommand("s_stop", S_StopAllSounds);
  Com_Printf("------------------------------------\n");
}

void S_Shutdown(void) {
  // The backend goes down first, while the codecs and cvar pointers it works with still exist.
  if (s_backend.Shutdown) {
    s_backend.Shutdown();
  }
  S_CodecShutdown();
  for (const char *name : s_commands) {
    Cmd_RemoveCommand(name);
  }
  // From here on late calls find null operations and are dropped instead of reaching a backend
  // that is gone.
  s_backend = {};
  for (const auto &c : s_cvars) {
    if (c.var) {
      *c.var = nullptr;
    }
  }
}

// ---------------------------------------------------------------------------
// Gated operations

void S_StartSound(const vec3_t origin, int entity, int entityChannel, sfxHandle_t sfx) {
  if (s_backend.StartSound && S_PositionedPass()) {
    s_backend.StartSound(origin, entity, entityChannel, sfx);
  }
}

void S_StartLocalSound(sfxHandle_t sfx, int channel) {
  if (s_backend.StartLocalSound && S_LocalPass()) {
    s_backend.StartLocalSound(sfx, channel);
  }
}

void S_StartBackgroundTrack(const char *intro, const char *loop) {
  // Music needs a mute value of exactly 0: 2 and 3, which let some sounds through, still block it.
  // A blocked request is not remembered.
  if (s_backend.StartBackgroundTrack && S_MuteValue() == 0) {
    s_backend.StartBackgroundTrack(intro, loop);
  }
}

void S_AddLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
  if (s_backend.AddLoopingSound && S_PositionedPass()) {
    s_backend.AddLoopingSound(entity, origin, velocity, sfx);
  }
}

void S_AddPersistentLoopingSound(int entity, const vec3_t origin, const vec3_t velocity, sfxHandle_t sfx) {
  if (s_backend.AddPersistentLoopingSound && S_MuteValue() == 0) {
    s_backend.AddPersistentLoopingSound(entity, origin, velocity, sfx);
  }
}

// While muted every frame drops the loops and stops the music, which stays stopped
// until it is started again.
void S_Update(void) {
  // Dropping loops and music before the backend's update keeps them out of what it mixes next.
  // One-shot sounds already playing are not stopped here.
  if (S_MuteValue() != 0) {
    S_ClearLoopingSounds(true);
    S_StopBackgroundTrack();
  }
  if (s_backend.Update) {
    s_backend.Update();
  }
}

// ---------------------------------------------------------------------------
// Operations without a gate

void S_StartSoundIgnoringMute(const vec3_t origin, int entity, int entityChannel, sfxHandle_t sfx) {
  if (s_backend.StartSoundIgnoringMute) {
    s_backend.StartSoundIgnoringMute(origin, entity, entityChannel, sfx);
  }
}

void S_StopBackgroundTrack(void) {
  if (s_backend.StopBackgroundTrack) {
    s_backend.StopBackgroundTrack();
  }
}

void S_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
                  int entity) {
  // No mute gate applies, so voice or cinematic samples reach the backend at any mute value.
  if (s_backend.RawSamples) {
    s_backend.RawSamples(stream, samples, rate, width, channels, data, volume, entity);
  }
}

void S_ClearLoopingSounds(bool killAll) {
  // With killAll false the builtin backend keeps persistent loops, except those whose sound has
  // length 0. It stops each loop by calling back into S_StopLoopingSound.
  if (s_backend.ClearLoopingSounds) {
    s_backend.ClearLoopingSounds(killAll);
  }
}

void S_StopLoopingSound(int entity) {
  if (s_backend.StopLoopingSound) {
    s_backend.StopLoopingSound(entity);
  }
}

void S_Respatialize(int entity, const vec3_t origin, const vec3_t axis[3], int inWater) {
  if (s_backend.Respatialize) {
    s_backend.Respatialize(entity, origin, axis, inWater);
  }
}

void S_UpdateEntityPosition(int entity, const vec3_t origin) {
  if (s_backend.UpdateEntityPosition) {
    s_backend.UpdateEntityPosition(entity, origin);
  }
}

void S_DisableSounds(void) {
  if (s_backend.DisableSounds) {
    s_backend.DisableSounds();
  }
}

void S_BeginRegistration(void) {
  if (s_backend.BeginRegistration) {
    s_backend.BeginRegistration();
  }
}

sfxHandle_t S_RegisterSound(const char *name, bool compressed) {
  // Handle 0 doubles as the answer when there is no backend, and S_Play_f skips it.
  return s_backend.RegisterSound ? s_backend.RegisterSound(name, compressed) : 0;
}

void S_ClearSoundBuffer(void) {
  if (s_backend.ClearSoundBuffer) {
    s_backend.ClearSoundBuffer();
  }
}

void S_StartCapture(void) {
  if (s_backend.StartCapture) {
    s_backend.StartCapture();
  }
}

int S_AvailableCaptureSamples(void) { return s_backend.AvailableCaptureSamples ? s_backend.AvailableCaptureSamples() : 0; }

void S_Capture(int samples, byte *data) {
  if (s_backend.Capture) {
    s_backend.Capture(samples, data);
  }
}

void S_StopCapture(void) {
  if (s_backend.StopCapture) {
    s_backend.StopCapture();
  }
}

void S_MasterGain(float gain) {
  if (s_backend.MasterGain) {
    s_backend.MasterGain(gain);
  }
}

int S_SoundDuration(sfxHandle_t sfx) { return s_backend.SoundDuration ? s_backend.SoundDuration(sfx) : 0; }

int S_UnusedSoundQuery(int value) { return s_backend.UnusedSoundQuery ? s_backend.UnusedSoundQuery(value) : 0; }

int S_SoundLength(sfxHandle_t sfx) { return s_backend.SoundLength ? s_backend.SoundLength(sfx) : 0; }

int S_SoundTime(void) { return s_backend.SoundTime ? s_backend.SoundTime() : 0; }

void S_SoundList(void) {
  if (s_backend.SoundList) {
    s_backend.SoundList();
  }
}

void S_SoundInfo(void) {
  if (s_backend.SoundInfo) {
    s_backend.SoundInfo();
  }
}

void S_StopAllSounds(void) {
  if (s_backend.StopAllSounds) {
    s_backend.StopAllSounds();
  }
}

// ---------------------------------------------------------------------------
// Commands

void S_Play_f(void) {
  for (int i = 1; i < Cmd_Argc(); i++) {
    char name[256];
    Zu_strncpyz(name, Cmd_Argv(i), sizeof(name));
    // A dot anywhere in the name counts as an extension: "play beep door.wav" registers beep.wav
    // and door.wav.
    if (!strchr(name, '.')) {
      Zu_strcat(name, sizeof(name), ".wav");
    }
    sfxHandle_t sfx = S_RegisterSound(name, false);
    // Only playing is gated; a muted "play" still registers the sound.
    if (sfx && S_LocalPass() && s_backend.StartLocalSound) {
      s_backend.StartLocalSound(sfx, LOCAL_SOUND_CHANNEL);
    }
  }
}

void S_Music_f(void) {
  // The count includes the command's own name, so "music a b" gives 3.
  int c = Cmd_Argc();
  if (c == 2) {
    S_StartBackgroundTrack(Cmd_Argv(1), "");
  } else if (c == 3) {
    S_StartBackgroundTrack(Cmd_Argv(1), Cmd_Argv(2));
  } else {
    Cmd_PrintUsage("<musicfile> [<loopfile>]", nullptr);
  }
}
