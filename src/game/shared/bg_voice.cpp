// Voices: the folder listing, the voice files read through the engine's script
// parser, the console listing and the track choice.
#include <climits>
#include <cstdio>
#include <cstring>

#include "g_local.h"

#define VOICE_EXTENSION ".voice"
#define VOICE_EXTENSION_LEN 6
// Longer file names are skipped: they would be cut past recognition.
#define MAX_VOICE_FILE_NAME_LEN (MAX_VOICE_NAME_LEN + 8)

// An empty file counts as existing: the length may be 0, but the handle must be set.
static bool FileExists(const char *path) {
  fileHandle_t f = 0;
  int length = trap_OpenFile(path, &f, FS_READ);
  if (f) trap_CloseFile(f);
  return length >= 0 && f;
}

static voice_t *NewVoice(const char *name) {
  voice_t *voice = (voice_t *)BG_Alloc(sizeof(voice_t));
  Zu_strncpyz(voice->name, name, sizeof(voice->name));
  return voice;
}

// The list starts with "default", whose file must exist, and the others follow in listing order.
// Just the names are filled here; BG_LoadVoices adds the commands.
voice_t *BG_VoiceList(void) {
  char list[VOICE_LIST_CHARS];
  int count = trap_ListFiles("voice", VOICE_EXTENSION, list, sizeof(list));
  list[sizeof(list) - 1] = '\0';
  if (count < 1) return nullptr;
  if (!FileExists("voice/default.voice")) {
    G_Printf("voice/default.voice missing, voice system disabled.\n");
    return nullptr;
  }

  voice_t *voices = NewVoice("default"), *last = voices;
  int numVoices = 1;
  const char *file = list;
  // The listing is a run of NUL-ended names. The step past each NUL sits in the loop header so
  // that a continue takes it too, and the bound stops the walk at the buffer's end.
  for (int i = 0; i < count && file < list + sizeof(list); i++, file += strlen(file) + 1) {
    if (!Zu_stricmp(file, "default" VOICE_EXTENSION)) continue;
    size_t length = strlen(file);
    if (length > MAX_VOICE_FILE_NAME_LEN) {
      G_Printf("^3Warning: ^7MAX_VOICE_NAME_LEN is %d. skipping \"%s\", filename too long\n", MAX_VOICE_NAME_LEN,
               file);
      continue;
    }
    char path[MAX_QPATH];
    Com_sprintf(path, sizeof(path), "voice/%s", file);
    // A listed name that does not open ends the scan rather than being skipped; the voices found
    // before it are kept.
    if (!FileExists(path)) {
      G_Printf("^3Warning: ^7BG_VoiceList(): detected an invalid .voice file \"%s\" in directory listing.  You "
               "have probably named one or more .voice files with outrageously long names.\n",
               file);
      break;
    }
    if (numVoices >= MAX_VOICES) {
      G_Printf("^3Warning: ^7.voice file overflow.  %d of %d .voice files loaded.  MAX_VOICES is %d\n", numVoices,
               count, MAX_VOICES);
      break;
    }
    char name[MAX_QPATH];
    Zu_strncpyz(name, file, sizeof(name));
    if (length >= VOICE_EXTENSION_LEN) name[length - VOICE_EXTENSION_LEN] = '\0';
    last->next = NewVoice(name);  // cut to MAX_VOICE_NAME_LEN - 1 characters
    last = last->next;
    numVoices++;
  }
  return voices;
}

// ---- Voice files ----

static bool ReadToken(int handle, sourceToken_t *token) {
  token->string[0] = '\0';
  bool read = trap_ReadScriptToken(handle, token) != 0;
  token->string[sizeof(token->string) - 1] = '\0';
  return read;
}

static bool IsToken(const sourceToken_t *token, const char *text) { return !strcmp(token->string, text); }

// A structural error: the handle is freed and the level ends, naming the line.
static ZU_NORETURN void VoiceError(int handle, const char *fmt, ...) ZU_PRINTF(2, 3);

static void VoiceError(int handle, const char *fmt, ...) {
  char message[MAX_STRING_CHARS];
  va_list args;
  va_start(args, fmt);
  vsnprintf(message, sizeof(message), fmt, args);
  va_end(args);
  char file[MAX_QPATH] = "";
  int line = 0;
  // The line is asked for while the handle is still open; the free must come before the drop,
  // which does not return.
  trap_GetScriptSourceLine(handle, file, &line);
  file[sizeof(file) - 1] = '\0';
  trap_FreeScriptSource(handle);
  G_ComError(ERR_DROP, "%s on line %d of %s", message, line, file);
}

// A "team" or "class" attribute: its numbers, up to the first token that is not one,
// which is left in token for the caller. False when the tokens ran out.
static bool ReadMask(int handle, sourceToken_t *token, int *mask, const char *what) {
  // The mask starts at -1, which fits everyone; the first number empties it and each sets its bit,
  // so "team 1 2" gives 2 | 4 = 6. A second attribute of the same kind adds to the bits already
  // there.
  bool found = false, more;
  while ((more = ReadToken(handle, token)) && token->type == TOKEN_NUMBER) {
    int n = token->intvalue;
    if (n < 0 || n >= VOICE_MASK_BITS)
      VoiceError(handle, "BG_VoiceParseTrack(): \"%s\" value %d is out of range", what, n);
    if (*mask == -1) *mask = 0;
    *mask = (int)((unsigned)*mask | 1u << n);
    found = true;
  }
  if (!found) VoiceError(handle, "BG_VoiceParseTrack(): missing \"%s\" value", what);
  return more;
}

// Expects the "{" to be read already. True means a whole track, closed and with its text; false
// means the tokens ran out first, and what was stored so far is left for the caller to free.
bool BG_VoiceParseTrack(int handle, voiceTrack_t *track) {
  bool foundText = false;
  sourceToken_t token;
  bool more = ReadToken(handle, &token);
  while (more) {
    if (IsToken(&token, "}")) {
      if (!foundText) VoiceError(handle, "BG_VoiceParseTrack(): missing text attribute for track");
      return true;
    }
    if (!Zu_stricmp(token.string, "team")) {
      // ReadMask has already read the token after the numbers, so the continue skips the read at
      // the loop's end, which would lose it.
      more = ReadMask(handle, &token, &track->teamMask, "team");
      continue;
    }
    if (!Zu_stricmp(token.string, "class")) {
      more = ReadMask(handle, &token, &track->classMask, "class");
      continue;
    }
    if (!Zu_stricmp(token.string, "text")) {
      if (foundText) VoiceError(handle, "BG_VoiceParseTrack(): duplicate \"text\" definition for track");
      if (!ReadToken(handle, &token)) VoiceError(handle, "BG_VoiceParseTrack(): missing \"text\" value");
      if (strlen(token.string) >= MAX_SAY_TEXT)
        VoiceError(handle, "BG_VoiceParseTrack(): \"text\" value \"%s\" exceeds MAX_SAY_TEXT length", token.string);
      track->text = BG_CopyString(token.string);
      foundText = true;
    } else if (!Zu_stricmp(token.string, "enthusiasm")) {
      if (!ReadToken(handle, &token) || token.type != TOKEN_NUMBER)
        VoiceError(handle, "BG_VoiceParseTrack(): missing \"enthusiasm\" value");
      track->enthusiasm = token.intvalue;
    } else {
      VoiceError(handle, "BG_VoiceParseTrack(): unknown token \"%s\"", token.string);
    }
    more = ReadToken(handle, &token);
  }
  return false;
}

static void FreeTracks(voiceTrack_t *track) {
  while (track) {
    voiceTrack_t *next = track->next;
    BG_Free(track->text);
    BG_Free(track);
    track = next;
  }
}

// The tracks of a command, after its "{"; null when the tokens end inside it.
static voiceTrack_t *BG_VoiceParseCommand(int handle) {
  // link points at the pointer the next track goes into, first the list head and then the last
  // track's next, so tracks keep the file's order.
  voiceTrack_t *tracks = nullptr, **link = &tracks;
  sourceToken_t token;
  while (ReadToken(handle, &token)) {
    if (IsToken(&token, "}")) return tracks;
    voiceTrack_t *track = (voiceTrack_t *)BG_Alloc(sizeof(voiceTrack_t));
    // -1 fits every team and class until the track names some. The track is linked before it is
    // parsed, so FreeTracks also reaches one that was cut short.
    track->teamMask = track->classMask = track->weaponMask = -1;
    *link = track;
    link = &track->next;
    if (!FileExists(token.string)) {
      char file[MAX_QPATH] = "";
      int line = 0;
      trap_GetScriptSourceLine(handle, file, &line);
      file[sizeof(file) - 1] = '\0';
      G_Printf("^3Warning: ^7BG_VoiceParseCommand(): track \"%s\" referenced on line %d of %s does not exist\n",
               token.string, line, file);
    }
    if (!ReadToken(handle, &token) || !IsToken(&token, "{"))
      VoiceError(handle, "BG_VoiceParseCommand(): parse error at \"%s\"", token.string);
    if (!BG_VoiceParseTrack(handle, track)) break;
  }
  FreeTracks(tracks);
  return nullptr;
}

// Each command name is followed by a braced block that BG_VoiceParseCommand reads through the same
// handle, leaving it just after the closing brace. The handle is freed here on a normal end and by
// VoiceError on a structural error.
voiceCommand_t *BG_VoiceParse(const char *name) {
  char path[MAX_QPATH];
  Com_sprintf(path, sizeof(path), "voice/%s" VOICE_EXTENSION, name);
  int handle = trap_LoadScriptSource(path);
  if (!handle) return nullptr;

  voiceCommand_t *commands = nullptr, **link = &commands;
  sourceToken_t token;
  while (ReadToken(handle, &token)) {
    if (strlen(token.string) >= MAX_VOICE_CMD_LEN)
      VoiceError(handle, "BG_VoiceParse(): command \"%s\" exceeds MAX_VOICE_CMD_LEN (%d)", token.string,
                 MAX_VOICE_CMD_LEN);
    voiceCommand_t *command = (voiceCommand_t *)BG_Alloc(sizeof(voiceCommand_t));
    Zu_strncpyz(command->command, token.string, sizeof(command->command));
    *link = command;
    link = &command->next;
    if (!ReadToken(handle, &token)) break;
    if (!IsToken(&token, "{")) VoiceError(handle, "BG_VoiceParse(): parse error");
    command->tracks = BG_VoiceParseCommand(handle);
  }
  trap_FreeScriptSource(handle);
  return commands;
}

// A voice whose file fails to load stays in the list with null commands, which the lookups treat
// as having none.
voice_t *BG_LoadVoices(void) {
  voice_t *voices = BG_VoiceList();
  for (voice_t *voice = voices; voice; voice = voice->next) voice->commands = BG_VoiceParse(voice->name);
  return voices;
}

// ---- Listing and lookups ----

void BG_DumpVoices(const voice_t *voices, int debugLevel) {
  if (!voices) {
    G_Printf("voice list is empty\n");
    return;
  }
  for (const voice_t *voice = voices; voice; voice = voice->next) {
    if (debugLevel > 0) G_Printf("voice %s\n", G_QuoteString(voice->name));
    // Counted in the loop headers, so the totals do not depend on the level. Above 0 the names are
    // printed, above 1 the track texts and above 2 the masks and enthusiasm too.
    int numCommands = 0, numTracks = 0;
    for (const voiceCommand_t *command = voice->commands; command; command = command->next, numCommands++) {
      if (debugLevel > 0) G_Printf("  %s\n", command->command);
      for (const voiceTrack_t *track = command->tracks; track; track = track->next, numTracks++) {
        if (debugLevel > 1) G_Printf("    text -> %s\n", track->text);
        if (debugLevel > 2) {
          G_Printf("    team -> %d\n", track->teamMask);
          G_Printf("    class -> %d\n", track->classMask);
          G_Printf("    weapon -> %d\n", track->weaponMask);
          G_Printf("    enthusiasm -> %d\n", track->enthusiasm);
        }
        if (debugLevel > 1) G_Printf("\n");
      }
    }
    if (debugLevel) G_Printf("voice \"%s\": %d commands, %d tracks\n", voice->name, numCommands, numTracks);
  }
}

voice_t *BG_FindVoice(voice_t *voices, const char *name) {
  for (voice_t *voice = voices; voice; voice = voice->next)
    if (!Zu_stricmp(voice->name, name)) return voice;
  return nullptr;
}

// commandNum gets the 1-based place of the match and is left alone when nothing matches; a null
// voice matches nothing.
voiceCommand_t *BG_FindVoiceCommand(const voice_t *voice, const char *command, int *commandNum) {
  int position = 0;
  for (voiceCommand_t *c = voice ? voice->commands : nullptr; c; c = c->next) {
    position++;
    if (!Zu_stricmp(c->command, command)) {
      if (commandNum) *commandNum = position;
      return c;
    }
  }
  return nullptr;
}

// -1 holds any number, even one out of range; otherwise the range test keeps the shift valid and n
// must be a set bit. Mask 6 holds 1 and 2 but not 0.
static bool MaskHolds(int mask, int n) {
  return mask == -1 || (n >= 0 && n < VOICE_MASK_BITS && ((unsigned)mask >> n & 1u));
}

static bool TrackFits(const voiceTrack_t *track, int team, int pclass) {
  return MaskHolds(track->teamMask, team) && MaskHolds(track->classMask, pclass);
}

// Picks at random among the fitting tracks with the highest enthusiasm not above the one asked
// for: enthusiasms 0, 5, 5 and 9 with 6 asked give best 5 and count 2. The second pass walks to
// the chosen one.
voiceTrack_t *BG_PickVoiceTrack(voiceTrack_t *tracks, int enthusiasm, int team, int pclass, int *trackNum) {
  int best = INT_MIN, count = 0;
  for (const voiceTrack_t *track = tracks; track; track = track->next) {
    if (!TrackFits(track, team, pclass) || track->enthusiasm > enthusiasm) continue;
    if (track->enthusiasm > best) {
      best = track->enthusiasm;
      count = 0;
    }
    if (track->enthusiasm == best) count++;
  }
  // Leaves before the division by count, and before BG_Rand, so a failed pick does not advance the
  // shared generator.
  if (!count) return nullptr;

  // Splits the generator's range into count parts; the + 1 keeps pick below count. With a maximum
  // of 32767 and 3 tracks the divisor is 10923, so the top value gives 2.
  int pick = BG_Rand() / (BG_RAND_MAX / count + 1);
  int position = 0;
  for (voiceTrack_t *track = tracks; track; track = track->next) {
    position++;
    // pick counts down only on tracks that qualify, while position counts every track passed, so
    // trackNum is the 1-based place in the whole list.
    if (TrackFits(track, team, pclass) && track->enthusiasm == best && pick-- == 0) {
      if (trackNum) *trackNum = position;
      return track;
    }
  }
  return nullptr;
}
