// The software sound backend: its table of sounds, the one-shot channels with their
// allocation and stealing rules, spatialization against the listener, start-up,
// shutdown, clearing and the information commands.
#include <cstring>

#include "client/snd_local.h"
#include "common/common.h"
#include "common/events.h"
#include "common/translate.h"

// Turns sound names into records of a fixed table, whose index is the handle callers hold, and
// plays those records on a fixed set of channels. S_Base_Init fills the backend's function table,
// opens the output and leaves sound muted until S_Base_BeginRegistration. After that,
// S_Base_StartSound claims a channel, S_Base_Respatialize sets its left and right volumes from the
// listener's place, and S_Base_ScanChannelStarts gives it a start sample and frees it once its
// length has been painted. s_soundStarted and s_soundMuted gate the starting and spatializing of
// sounds.
sfx_t s_knownSfx[MAX_SFX];
int s_numSfx;
// Heads of the chains of records with the same S_SfxHash, linked through hashNext.
static sfx_t *s_sfxHash[SFX_HASH_SIZE];

mixChannel_t s_channels[MAX_CHANNELS];
// Free channels, a stack: the top is handed out first.
static int s_freeChannels[MAX_CHANNELS];
// Entries 0 to s_numFreeChannels - 1 of the stack are valid; a channel with a sound must not be
// among them.
static int s_numFreeChannels;

int s_listenerEntity;
static vec3_t s_listenerOrigin;
static vec3_t s_listenerAxis[3];

bool s_soundStarted;
// Set by S_Base_Init and S_Base_DisableSounds, cleared by S_Base_BeginRegistration.
bool s_soundMuted;
const sfx_t *s_loadingSfx;
// The output rate the chunks in memory were made for.
static int s_samplesRate;

static soundClock_t s_clock;

void S_SetClock(soundClock_t clock) { s_clock = clock; }

int S_Milliseconds(void) { return s_clock ? s_clock() : Com_Milliseconds(); }

// ---------------------------------------------------------------------------
// The table of sounds

int S_SfxHash(const char *name) {
  // Case, slash direction and everything from the first dot on are ignored, so "a" and "A.wav"
  // share a bucket: 97 * 119 = 11543, and 11543 & 127 = 23. Sharing a bucket does not make two
  // names equal; S_FindName still compares them in full.
  int hash = 0;
  for (int i = 0; name[i] && name[i] != '.'; i++) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      c = (char)(c - 'A' + 'a');
    } else if (c == '\\') {
      c = '/';
    }
    // The cast keeps the sum the same on platforms where plain char is unsigned.
    hash += (signed char)c * (119 + i);
  }
  // The mask needs a power of two for SFX_HASH_SIZE; it also brings a negative sum into 0..127.
  return hash & (SFX_HASH_SIZE - 1);
}

// The record of a name, created when needed; null for an empty name or a full
// table, which the caller reports: a server's cgame must not end the program.
sfx_t *S_FindName(const char *name) {
  if (!name) {
    Com_Error(ERR_FATAL, "S_FindName: NULL");
  }
  if (!name[0]) {
    return nullptr;
  }
  // A longer name would be cut by the copy into sfx->name, and later lookups of the full name
  // would then miss the record.
  if (strlen(name) >= MAX_QPATH) {
    Com_Error(ERR_FATAL, "Sound name too long: %s", name);
  }
  int hash = S_SfxHash(name);
  for (sfx_t *sfx = s_sfxHash[hash]; sfx; sfx = sfx->hashNext) {
    if (!Zu_stricmp(sfx->name, name)) {
      return sfx;
    }
  }
  // A record with an empty name counts as unused and is taken before the table grows.
  int i = 0;
  while (i < s_numSfx && s_knownSfx[i].name[0]) {
    i++;
  }
  if (i == s_numSfx) {
    if (s_numSfx == MAX_SFX) {
      return nullptr;
    }
    s_numSfx++;
  }
  sfx_t *sfx = &s_knownSfx[i];
  *sfx = {};
  Zu_strncpyz(sfx->name, name, sizeof(sfx->name));
  // The record was just zeroed, so it starts with no chunks and loaded false; linking it at the
  // head of its chain makes the next lookup find it.
  sfx->hashNext = s_sfxHash[hash];
  s_sfxHash[hash] = sfx;
  return sfx;
}

void S_Base_LoadSoundIfNeeded(sfx_t *sfx) {
  if (sfx->loaded) {
    return;
  }
  sfx->usesDefault = !S_Mem_LoadSound(sfx);
  // Set after a failed load too, so a missing file is not read again at each start of the sound.
  sfx->loaded = true;
}

sfxHandle_t S_Base_RegisterSound(const char *name, bool compressed) {
  if (!s_soundStarted) {
    return 0;
  }
  // Checked here because S_FindName treats the same length as fatal, while a bad name at
  // registration should only cost the caller the sound.
  if (strlen(name) >= MAX_QPATH) {
    Com_Log(LOG_ERROR, Trans_Translate("Sound name exceeds MAX_QPATH"));
    return 0;
  }
  sfx_t *sfx = S_FindName(name);
  if (!sfx) {
    if (!name[0]) {
      Com_Log(LOG_WARN, Trans_Translate("a sound with an empty name — using default"));
    } else {
      Com_Logf(LOG_WARN, Com_TranslateFormat("no room for %s among %d sounds — using default"), name, MAX_SFX);
    }
    return 0;
  }
  // Without chunks the load is tried again, whether the samples were evicted or an earlier attempt
  // failed; clearing loaded is what lets S_Base_LoadSoundIfNeeded go on.
  if (!sfx->chunks) {
    sfx->loaded = false;
    S_Base_LoadSoundIfNeeded(sfx);
  }
  // A failed sound keeps its record, but the caller gets handle 0, the record that
  // S_Base_BeginRegistration gives to the default sound.
  if (sfx->usesDefault) {
    Com_Logf(LOG_WARN, Com_TranslateFormat("could not find %s — using default"), sfx->name);
    return 0;
  }
  return (sfxHandle_t)(sfx - s_knownSfx);
}

// Checks all three places that hold a sound pointer: one-shot channels, the loop channels in use,
// and the entities' loops, where the pointer counts only while the loop is active.
bool S_Base_SoundInUse(const sfx_t *sfx) {
  for (const mixChannel_t &ch : s_channels) {
    if (ch.sound == sfx) {
      return true;
    }
  }
  for (int i = 0; i < s_numLoopChannels; i++) {
    if (s_loopChannels[i].sound == sfx) {
      return true;
    }
  }
  for (const entityLoop_t &loop : s_loopSounds) {
    if (loop.active && loop.sound == sfx) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Channels

void S_Base_SetupChannels(void) {
  // Forgets playing sounds without freeing them one by one, so the free stack must be rebuilt in
  // full right after.
  memset(s_channels, 0, sizeof(s_channels));
  // Channel 95 is handed out first, channel 0 last.
  for (int i = 0; i < MAX_CHANNELS; i++) {
    s_freeChannels[i] = i;
  }
  s_numFreeChannels = MAX_CHANNELS;
  Com_DPrintf("Channel memory manager started\n");
}

// Call it once per playing channel: a second call would push the same index twice, and two sounds
// would then be handed one channel.
static void S_Base_FreeChannel(mixChannel_t *ch) {
  ch->sound = nullptr;
  s_freeChannels[s_numFreeChannels++] = (int)(ch - s_channels);
}

// The channel with the smallest allocation time before now that passes the test;
// ties keep the lowest index. Null when none does.
template <typename Test>
static mixChannel_t *S_Base_OldestChannel(int now, Test test) {
  mixChannel_t *oldest = nullptr;
  int oldestTime = now;
  for (mixChannel_t &ch : s_channels) {
    if (ch.allocTime < oldestTime && test(ch)) {
      oldest = &ch;
      oldestTime = ch.allocTime;
    }
  }
  return oldest;
}

// Finds a channel in order of preference: a free one, the entity's own oldest, the oldest of
// another entity than the listener, and last the oldest of all. The caller overwrites the rest of
// the record; a stolen channel is not on the free stack, so nothing needs popping.
static mixChannel_t *S_Base_TakeChannel(int entity, int now) {
  if (s_numFreeChannels > 0) {
    mixChannel_t *ch = &s_channels[s_freeChannels[--s_numFreeChannels]];
    ch->allocTime = S_Milliseconds();
    return ch;
  }
  mixChannel_t *ch = nullptr;
  // The listener's own sounds are not stolen at this step, so a new sound of the listener first
  // displaces someone else's.
  if (entity != s_listenerEntity) {
    ch = S_Base_OldestChannel(now, [entity](const mixChannel_t &c) {
      return c.entity == entity && c.entityChannel != CHANNEL_UNSTEALABLE;
    });
  }
  if (!ch) {
    ch = S_Base_OldestChannel(now, [](const mixChannel_t &c) {
      return c.entity != s_listenerEntity && c.entityChannel != CHANNEL_UNSTEALABLE;
    });
  }
  // The last resort, open only when channel 0 belongs to the listener; its test accepts
  // everything, CHANNEL_UNSTEALABLE included.
  if (!ch && s_channels[0].entity == s_listenerEntity) {
    ch = S_Base_OldestChannel(now, [](const mixChannel_t &) { return true; });
  }
  if (!ch) {
    Com_Printf("%s", Trans_Translate("dropping sound\n"));
    return nullptr;
  }
  ch->allocTime = now;
  return ch;
}

void S_Base_StartSound(const vec3_t origin, int entity, int entityChannel, sfxHandle_t handle) {
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  // Without an origin the sound follows its entity, and S_Base_Respatialize indexes s_loopSounds
  // with that number. With an origin the entity is never used as an index there, so its range is
  // not checked.
  if (!origin && (entity < 0 || entity >= MAX_GENTITIES)) {
    Com_Error(ERR_DROP, "S_StartSound: bad entitynum %i", entity);
  }
  if (handle < 0 || handle >= s_numSfx) {
    Com_Logf(LOG_ERROR, Com_TranslateFormat("handle %i out of range"), handle);
    return;
  }
  sfx_t *sfx = &s_knownSfx[handle];
  // The samples may have been evicted since registration, so a start can cause a load.
  S_Base_LoadSoundIfNeeded(sfx);
  if (s_show->integer == 1) {
    Com_Printf("%i : %s\n", s_paintedtime, sfx->name);
  }

  int now = S_Milliseconds();
  int copies = 0;
  for (const mixChannel_t &ch : s_channels) {
    if (ch.entity == entity && ch.sound == sfx) {
      // With a copy allocated at 1000 ms, a start at 1040 is ignored and one at 1050 goes on to
      // the copy count.
      if (now - ch.allocTime < SOUND_REPEAT_MSEC) {
        return;
      }
      copies++;
    }
  }
  // copies counts channels already playing this sound for this entity. An ordinary entity with 4
  // gets a fifth and is refused with 5; the listener is refused with 9.
  if (copies > (entity == s_listenerEntity ? SOUND_MAX_PER_LISTENER : SOUND_MAX_PER_ENTITY)) {
    return;
  }
  // Eviction picks the least recently used sound, so this stamp keeps a sound in steady use in
  // memory.
  sfx->lastUsed = now;

  mixChannel_t *ch = S_Base_TakeChannel(entity, now);
  if (!ch) {
    return;
  }
  if (origin) {
    VectorCopy(origin, ch->origin);
    ch->hasFixedOrigin = true;
  } else {
    ch->hasFixedOrigin = false;
  }
  ch->entityChannel = entityChannel;
  ch->sound = sfx;
  ch->entity = entity;
  ch->masterVolume = 127;
  // Full volume on both sides holds until the next S_Base_Respatialize works out the real values.
  ch->leftVolume = ch->rightVolume = 127;
  ch->startSample = START_SAMPLE_IMMEDIATE;
  ch->dopplerActive = false;
}

void S_Base_StartLocalSound(sfxHandle_t handle, int channel) {
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  if (handle < 0 || handle >= s_numSfx) {
    Com_Logf(LOG_ERROR, Com_TranslateFormat("handle %i out of range"), handle);
    return;
  }
  // A null origin and the listener's entity make S_Base_Respatialize play it at master volume on
  // both sides, with no distance or panning.
  S_Base_StartSound(nullptr, s_listenerEntity, channel, handle);
}

// Run against the current s_paintedtime; the result tells whether a waiting channel was given its
// start sample.
bool S_Base_ScanChannelStarts(void) {
  bool started = false;
  for (mixChannel_t &ch : s_channels) {
    if (!ch.sound) {
      continue;
    }
    // Must be tested before the end check: START_SAMPLE_IMMEDIATE is the largest int, and adding a
    // length to it would overflow.
    if (ch.startSample == START_SAMPLE_IMMEDIATE) {
      ch.startSample = s_paintedtime;
      started = true;
    } else if (s_paintedtime >= ch.startSample + ch.sound->length) {
      // A sound of 500 samples started at 1000 is freed once s_paintedtime reaches 1500.
      S_Base_FreeChannel(&ch);
    }
  }
  return started;
}

// ---------------------------------------------------------------------------
// Spatialization

// Volumes below 0, and NaN from a bad origin, become 0.
static int S_Base_Volume(float v) { return v > 0 ? (int)v : 0; }

// Volume falls linearly with distance and is then split by direction. At 580 units, (580 - 80) *
// 0.0008 = 0.4 is lost, so a master volume of 127 leaves 76 for a sound fully to the left and 0 on
// the right, or 38 on each side straight ahead. Silence is reached at 80 + 1250 = 1330 units.
void S_Base_SpatializeOrigin(const vec3_t origin, int masterVolume, int *leftVolume, int *rightVolume) {
  vec3_t v;
  VectorSubtract(origin, s_listenerOrigin, v);
  float dist = NormalizeVectorInPlace(v) - SOUND_FULLVOLUME;
  // Written as a negation so that NaN also ends up as 0, as does a sound within the full-volume
  // radius.
  if (!(dist > 0)) {
    dist = 0;
  }
  dist *= SOUND_ATTENUATE;
  vec3_t r;
  RotateVectorByAxis(v, s_listenerAxis, r);
  float rightScale = 1.0f, leftScale = 1.0f;
  // One output channel has no sides, so both scales stay at 1 and only distance counts.
  if (s_output.channels != 1) {
    float pan = -r[1];
    rightScale = 0.5f * (1.0f + pan);
    leftScale = 0.5f * (1.0f - pan);
    if (rightScale < 0) {
      rightScale = 0;
    }
    if (leftScale < 0) {
      leftScale = 0;
    }
  }
  *rightVolume = S_Base_Volume(masterVolume * (1.0f - dist) * rightScale);
  *leftVolume = S_Base_Volume(masterVolume * (1.0f - dist) * leftScale);
}

void S_Base_UpdateEntityPosition(int entity, const vec3_t origin) {
  if (entity < 0 || entity >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "S_UpdateEntityPosition: bad entitynum %i", entity);
  }
  // The loop record doubles as the entity's position, also for entities without a loop: one-shot
  // sounds without a fixed origin read it in S_Base_Respatialize.
  VectorCopy(origin, s_loopSounds[entity].origin);
}

void S_Base_Respatialize(int entity, const vec3_t origin, const vec3_t axis[3], int inWater) {
  if (!s_soundStarted || s_soundMuted) {
    return;
  }
  // The listener indexes the entity records (its loops, its sound origin).
  if (entity < 0 || entity >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "S_Respatialize: bad entitynum %i", entity);
  }
  // The listener is stored before the loop, since S_Base_SpatializeOrigin reads its origin and
  // axis from these variables.
  s_listenerEntity = entity;
  VectorCopy(origin, s_listenerOrigin);
  CopyAxis(axis, s_listenerAxis);
  for (mixChannel_t &ch : s_channels) {
    if (!ch.sound) {
      continue;
    }
    if (ch.entity == s_listenerEntity) {
      ch.leftVolume = ch.rightVolume = ch.masterVolume;
    } else {
      const float *from = ch.hasFixedOrigin ? ch.origin : s_loopSounds[ch.entity].origin;
      S_Base_SpatializeOrigin(from, ch.masterVolume, &ch.leftVolume, &ch.rightVolume);
    }
  }
  S_Base_AddLoopSounds();
}

// ---------------------------------------------------------------------------
// Clearing, stopping, registration

void S_Base_ClearSoundBuffer(void) {
  if (!s_soundStarted) {
    return;
  }
  S_Base_ClearLoops();
  S_Base_SetupChannels();
  s_rawend = 0;
  S_Output_BeginPainting();
  if (s_output.buffer) {
    // Silence is the middle of the range: 0x80 for unsigned 8-bit samples, 0 for signed 16-bit
    // ones.
    memset(s_output.buffer, s_output.sampleBits == 8 ? 0x80 : 0, S_Output_RingBytes());
  }
  S_Base_ClearCaptureRing();
  S_Output_Submit();
}

void S_Base_StopAllSounds(void) {
  if (!s_soundStarted) {
    return;
  }
  // The music stream is closed first; S_Base_ClearSoundBuffer alone would leave it open.
  S_Base_StopBackgroundTrack();
  S_Base_ClearSoundBuffer();
}

void S_Base_DisableSounds(void) {
  S_Base_StopAllSounds();
  s_soundMuted = true;
}

void S_Base_BeginRegistration(void) {
  s_soundMuted = false;
  // Only an empty table is set up. Later calls just lift the mute, so handles given out before
  // stay valid.
  if (s_numSfx == 0) {
    if (!S_Mem_Initialized()) {
      S_Mem_Init();
    }
    memset(s_knownSfx, 0, sizeof(s_knownSfx));
    memset(s_sfxHash, 0, sizeof(s_sfxHash));
    // Must be the first name registered: it gets record 0, the handle S_Base_RegisterSound returns
    // for each failure.
    S_Base_RegisterSound(DEFAULT_SOUND_NAME, false);
  }
}

// Sounds in memory were resampled for one output rate; after a restart at another
// they load again when next used.
static void S_Base_FreeSamplesOfOtherRate(void) {
  if (s_samplesRate == s_output.speed) {
    return;
  }
  // Names and table positions stay, so handles survive a change of rate; only the samples go.
  for (int i = 0; i < s_numSfx; i++) {
    S_Mem_FreeSamples(&s_knownSfx[i]);
    s_knownSfx[i].loaded = false;
  }
  s_samplesRate = s_output.speed;
}

bool S_Base_Init(soundBackend_t *si) {
  *si = {};
  // The table is filled before the output is opened, so it is complete even when this returns
  // false.
  si->Shutdown = S_Base_Shutdown;
  si->StartSound = S_Base_StartSound;
  si->StartSoundIgnoringMute = S_Base_StartSound;
  si->StartLocalSound = S_Base_StartLocalSound;
  si->StartBackgroundTrack = S_Base_StartBackgroundTrack;
  si->StopBackgroundTrack = S_Base_StopBackgroundTrack;
  si->RawSamples = S_Base_RawSamples;
  si->ClearLoopingSounds = S_Base_ClearLoopingSounds;
  si->AddLoopingSound = S_Base_AddLoopingSound;
  si->AddPersistentLoopingSound = S_Base_AddPersistentLoopingSound;
  si->StopLoopingSound = S_Base_StopLoopingSound;
  si->Respatialize = S_Base_Respatialize;
  si->UpdateEntityPosition = S_Base_UpdateEntityPosition;
  si->Update = S_Base_Update;
  si->DisableSounds = S_Base_DisableSounds;
  si->BeginRegistration = S_Base_BeginRegistration;
  si->RegisterSound = S_Base_RegisterSound;
  si->ClearSoundBuffer = S_Base_ClearSoundBuffer;
  // This backend records nothing; empty functions let the entries be called without a null test.
  si->StartCapture = [] {};
  si->AvailableCaptureSamples = [] { return 0; };
  si->Capture = [](int, byte *) {};
  si->StopCapture = [] {};
  si->MasterGain = [](float) {};
  si->SoundDuration = S_Base_SoundDuration;
  si->UnusedSoundQuery = [](int) { return 0; };
  si->SoundLength = S_Base_SoundLength;
  si->SoundTime = S_Base_SoundTime;
  si->SoundList = S_Base_SoundList;
  si->SoundInfo = S_Base_SoundInfo;
  si->StopAllSounds = S_Base_StopAllSounds;

  if (!S_Output_Init()) {
    return false;
  }
  // Set before the calls below, because S_Base_ClearSoundBuffer returns at once while it is false.
  s_soundStarted = true;
  s_soundMuted = true;
  // Needs s_output.speed, so it has to follow S_Output_Init.
  S_Base_FreeSamplesOfOtherRate();
  s_soundtime = 0;
  s_paintedtime = 0;
  S_Base_ResetMixer();
  S_Base_InitCaptureRing();
  S_Base_StopBackgroundTrack();
  S_Base_ClearSoundBuffer();
  S_Base_SoundInfo();
  return true;
}

// Closes the music and the device but keeps the table and the samples, which a later S_Base_Init
// at the same rate uses again.
void S_Base_Shutdown(void) {
  if (!s_soundStarted) {
    return;
  }
  S_Base_StopBackgroundTrack();
  S_Output_Shutdown();
  S_Base_InitCaptureRing();  // the ring went with the device
  s_soundStarted = false;
}

// ---------------------------------------------------------------------------
// Queries and information

int S_Base_SoundDuration(sfxHandle_t handle) {
  if (handle < 0 || handle >= s_numSfx) {
    Com_Printf("^3S_Base_SoundDuration: handle %i out of range\n", handle);
    return 0;
  }
  // Nothing measures a sound's duration apart from its length.
  return 0;
}

int S_Base_SoundLength(sfxHandle_t handle) {
  if (handle < 0 || handle >= s_numSfx) {
    Com_DPrintf("^1ERROR: ^7S_StartSound: handle %i out of range\n", handle);
    return -1;
  }
  if (s_output.speed <= 0) {
    return 0;
  }
  // Milliseconds: 33075 samples at 22050 per second give 1500. The product is taken in 64 bits
  // because length * 1000 passes the int range above 2147483 samples.
  return (int)((int64_t)s_knownSfx[handle].length * 1000 / s_output.speed);
}

// Counted in samples, not milliseconds: one second of output is added to s_soundtime.
int S_Base_SoundTime(void) { return s_soundtime + s_output.speed; }

void S_Base_SoundList(void) {
  int total = 0;
  for (int i = 0; i < s_numSfx; i++) {
    const sfx_t *sfx = &s_knownSfx[i];
    total += sfx->length;
    Com_Printf("%6i[%s] : %s[%s]\n", sfx->length, "16bit", sfx->name, sfx->loaded ? "resident" : "paged out");
  }
  Com_Printf("Total resident: %i\n", total);
  S_Mem_PrintInfo();
}

void S_Base_SoundInfo(void) {
  Com_Printf("----- %s -----\n", Trans_Translate("Sound Info"));
  if (!s_soundStarted) {
    Com_Printf("%s", Trans_Translate("the sound system is not started\n"));
  } else {
    // Prints 1 for two channels and 0 for one, a flag rather than a count.
    Com_TPrintf("%5d stereo\n", s_output.channels - 1);
    Com_TPrintf("%5d samples\n", s_output.samples);
    Com_TPrintf("%5d samplebits\n", s_output.sampleBits);
    Com_TPrintf("%5d submission_chunk\n", s_output.submissionChunk);
    Com_TPrintf("%5d speed\n", s_output.speed);
    Com_TPrintf("%p DMA buffer\n", (void *)s_output.buffer);
  }
  if (s_backgroundStream) {
    Com_TPrintf("Background stream: %s\n", s_backgroundLoop);
  } else {
    Com_Printf("%s", Trans_Translate("No background file.\n"));
  }
  Com_Printf("----------------------\n");
}
