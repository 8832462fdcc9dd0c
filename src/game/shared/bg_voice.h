// Voices: the recorded lines players call by command. Each "voice/NAME.voice" file
// is one voice, a list of commands, each with tracks (sound files) carrying their
// chat text and the teams, classes and enthusiasm they suit. The level start loads
// them into the game pool through the engine's script parser; the pool reset of the
// next level discards them.
//
// Grammar: a command is a name, "{", tracks, "}"; a track is its sound file, "{",
// attributes, "}"; the attributes are "text" and one token (required), "enthusiasm"
// and a number, "team" and "class" each with one or more numbers 0..31.
#ifndef GAME_BG_VOICE_H
#define GAME_BG_VOICE_H

#define MAX_VOICES 8
#define MAX_VOICE_NAME_LEN 16  // with the NUL
#define MAX_VOICE_CMD_LEN 16   // with the NUL
#define MAX_SAY_TEXT 400       // a track's text, with its NUL
#define VOICE_LIST_CHARS 192   // the listing of the "voice" folder
#define VOICE_MASK_BITS 32     // team and class numbers a mask can hold

typedef struct voiceTrack_s {
  char *text;      // pool
  int enthusiasm;
  int teamMask;    // bit 1 << team; -1 any team
  int classMask;   // bit 1 << class; -1 any class
  int weaponMask;  // -1 any weapon: no file sets it
  struct voiceTrack_s *next;
} voiceTrack_t;

typedef struct voiceCommand_s {
  char command[MAX_VOICE_CMD_LEN];
  voiceTrack_t *tracks;
  struct voiceCommand_s *next;
} voiceCommand_t;

typedef struct voice_s {
  char name[MAX_VOICE_NAME_LEN];
  voiceCommand_t *commands;
  struct voice_s *next;
} voice_t;

// Every listed voice with its commands; the first is always "default". Null when
// voices are disabled ("voice/default.voice" missing). Structural errors in a file
// end the level.
voice_t *BG_LoadVoices(void);
// The voices listed in the folder, without commands.
voice_t *BG_VoiceList(void);
// The commands of "voice/NAME.voice"; null when it cannot be opened.
voiceCommand_t *BG_VoiceParse(const char *name);
// Reads a track's attributes up to its "}"; false when the tokens run out first.
bool BG_VoiceParseTrack(int handle, voiceTrack_t *track);

// The listing for g_debugVoices: 1 names voices and commands, 2 adds the texts,
// 3 every field.
void BG_DumpVoices(const voice_t *voices, int debugLevel);

// Names compare without regard to case; positions count from 1.
voice_t *BG_FindVoice(voice_t *voices, const char *name);
voiceCommand_t *BG_FindVoiceCommand(const voice_t *voice, const char *command, int *commandNum);
// One of the fitting tracks of the highest enthusiasm not above the one asked for,
// drawn evenly; null when none fits. trackNum counts over all of the command's
// tracks.
voiceTrack_t *BG_PickVoiceTrack(voiceTrack_t *tracks, int enthusiasm, int team, int pclass, int *trackNum);

#endif
