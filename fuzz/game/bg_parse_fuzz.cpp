// Arbitrary bytes as each kind of game data file: the first byte picks the reader
// (the six attribute and model files, a voice file, whose tokens come from the
// tests' tokenizer as the engine's script calls would hand them, or a file of body
// regions), the rest is the file. Every run ends in a filled record or the game's own error: no fault, no
// script source left open, and what the readers bound stays bound.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "game_fuzz_support.h"
#include "g_local.h"
#include "shared/bg_parse.h"
#include "support/script_tokens.h"

#define FUZZ_FILE "fuzz.cfg"
#define FUZZ_VOICE_FILE "voice/fuzz.voice"
#define FUZZ_FILE_HANDLE 1
#define FUZZ_SOURCE_HANDLE 1

static std::string fileText;
static size_t fileRead;
static ScriptTokens *source;  // the voice file while the game holds it

// The file calls over the input, the script calls over the tokenizer; prints are
// dropped. Track sounds under "sound/" exist, others do not.
static intptr_t FuzzSystemCall(intptr_t number, ...) {
  va_list ap;
  va_start(ap, number);
  intptr_t result = 0;
  switch (number) {
    case G_ERROR:
      va_end(ap);
      GameFuzz_Error();
    case G_FS_FOPEN_FILE: {
      const char *path = va_arg(ap, const char *);
      fileHandle_t *f = va_arg(ap, fileHandle_t *);
      bool input = !strcmp(path, FUZZ_FILE);
      if (f) *f = input || !strncmp(path, "sound/", 6) ? FUZZ_FILE_HANDLE : 0;
      fileRead = 0;
      result = input ? (intptr_t)fileText.size() : !strncmp(path, "sound/", 6) ? 4 : -1;
      break;
    }
    case G_FS_READ: {
      char *buffer = va_arg(ap, char *);
      int length = va_arg(ap, int);
      size_t n = std::min((size_t)length, fileText.size() - fileRead);
      memcpy(buffer, fileText.data() + fileRead, n);
      fileRead += n;
      result = (intptr_t)n;
      break;
    }
    case G_PARSE_LOAD_SOURCE:
      if (!source && !strcmp(va_arg(ap, const char *), FUZZ_VOICE_FILE)) {
        source = new ScriptTokens(FUZZ_VOICE_FILE, fileText);
        result = FUZZ_SOURCE_HANDLE;
      }
      break;
    case G_PARSE_FREE_SOURCE:
      if (va_arg(ap, int) == FUZZ_SOURCE_HANDLE && source) {
        delete source;
        source = nullptr;
        result = 1;
      }
      break;
    case G_PARSE_READ_TOKEN: {
      int handle = va_arg(ap, int);
      sourceToken_t *token = va_arg(ap, sourceToken_t *);
      if (handle == FUZZ_SOURCE_HANDLE && source) result = source->Next(token);
      break;
    }
    case G_PARSE_SOURCE_FILE_AND_LINE: {
      int handle = va_arg(ap, int);
      char *name = va_arg(ap, char *);
      int *line = va_arg(ap, int *);
      if (handle == FUZZ_SOURCE_HANDLE && source) {
        Zu_strncpyz(name, source->Name().c_str(), MAX_QPATH);
        *line = source->Line();
        result = 1;
      }
      break;
    }
    default:
      break;
  }
  va_end(ap);
  return result;
}

static bool Terminated(const char *field) { return memchr(field, '\0', MAX_QPATH) != nullptr; }
static bool Scale(float scale) { return !(scale < 0.0f); }

static void CheckVoice(const voiceCommand_t *commands) {
  for (const voiceCommand_t *c = commands; c; c = c->next) {
    if (strlen(c->command) >= MAX_VOICE_CMD_LEN) abort();
    for (const voiceTrack_t *t = c->tracks; t; t = t->next)
      if (!t->text || strlen(t->text) >= MAX_SAY_TEXT) abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  GameFuzz_Start(FuzzSystemCall);
  BG_InitMemoryPool();
  fileText.assign(reinterpret_cast<const char *>(data) + 1, size - 1);

  static buildableAttr_t buildable;
  static buildableModel_t buildableModel;
  static classAttr_t classAttr;
  static classModel_t classModel;
  static weaponAttr_t weapon;
  static upgradeAttr_t upgrade;
  memset(&buildable, 0, sizeof(buildable));
  memset(&buildableModel, 0, sizeof(buildableModel));
  memset(&classAttr, 0, sizeof(classAttr));
  memset(&classModel, 0, sizeof(classModel));
  memset(&weapon, 0, sizeof(weapon));
  memset(&upgrade, 0, sizeof(upgrade));

  static damageRegionTable_t regions;
  int kind = data[0] % 8;
  GameFuzz_Catch([&] {
    switch (kind) {
      case 0:
        BG_ParseBuildableAttrFile(FUZZ_FILE, &buildable);
        break;
      case 1:
        BG_ParseBuildableModelFile(FUZZ_FILE, &buildableModel);
        for (const char *model : buildableModel.models)
          if (!Terminated(model)) abort();
        if (!Scale(buildableModel.modelScale)) abort();
        break;
      case 2:
        BG_ParseClassAttrFile(FUZZ_FILE, &classAttr);
        break;
      case 3:
        BG_ParseClassModelFile(FUZZ_FILE, &classModel);
        if (!Terminated(classModel.model) || !Terminated(classModel.skin) || !Terminated(classModel.hud)) abort();
        if (!Scale(classModel.modelScale) || !Scale(classModel.shadowScale)) abort();
        break;
      case 4:
        BG_ParseWeaponAttrFile(FUZZ_FILE, &weapon);
        break;
      case 5:
        BG_ParseUpgradeAttrFile(FUZZ_FILE, &upgrade);
        break;
      case 6:
        CheckVoice(BG_VoiceParse("fuzz"));
        break;
      default:
        G_ReadDamageRegions(FUZZ_FILE, &regions, true);
        if (regions.count < 0 || regions.count > MAX_DAMAGE_REGIONS) abort();
        for (int i = 0; i < regions.count; i++)
          if (!memchr(regions.regions[i].name, '\0', MAX_DAMAGE_REGION_NAME)) abort();
        break;
    }
  });
  if (source) abort();  // the voice reader frees its source on every path
  return 0;
}
