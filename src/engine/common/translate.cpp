// Translation domains: the catalogues found in each domain's folder, the language
// both domains use, and the lookups with their rotating result buffers.
#include "common/translate.h"

#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/language.h"
#include "common/memory.h"
#include "common/po.h"
#include "zu_string.h"

#define TRANS_READ_CHUNK 8192  // bytes asked of the file system per read

typedef struct {
  const char *folder;
  int numLanguages;
  language_t languages[TRANS_MAX_LANGUAGES];
  char files[TRANS_MAX_LANGUAGES][MAX_QPATH];  // file names inside the folder
  poCatalogue_t *catalogue;                    // of the language set, or null
} transDomainState_t;

// Static, so both domains exist (empty) before common initialisation: texts
// looked up that early come back as written.
static transDomainState_t trans_domains[TRANS_NUM_DOMAINS] = {
    {TRANS_CLIENT_FOLDER, 0, {}, {}, nullptr},
    {TRANS_GAME_FOLDER, 0, {}, {}, nullptr},
};
static language_t trans_current;

static cvar_t *trans_language;
static cvar_t *trans_debug;

static char trans_buffers[TRANS_BUFFERS][TRANS_BUFFER_CHARS];
static int trans_nextBuffer;

// ---------------------------------------------------------------------------
// Results

// Copies text into the next result buffer. A text that does not fit is cut at a
// character boundary, and a conversion the cut split is dropped whole, so the
// result is still a sound format.
static const char *Trans_Result(const char *text) {
  char *out = trans_buffers[trans_nextBuffer];
  trans_nextBuffer = (trans_nextBuffer + 1) % TRANS_BUFFERS;
  if (!text) {
    out[0] = '\0';
    return out;
  }
  size_t len = strlen(text);
  if (len < TRANS_BUFFER_CHARS) {
    memcpy(out, text, len + 1);
    return out;
  }
  len = TRANS_BUFFER_CHARS - 1;
  while (len > 0 && ((unsigned char)text[len] & 0xc0) == 0x80) {
    len--;  // text[len] is the first byte left out: keep its character whole
  }
  memcpy(out, text, len);
  out[len] = '\0';

  const char *cursor = out, *conv = nullptr, *last = nullptr;
  int lastLength = 0, n;
  while ((n = Po_NextConversion(&cursor, &conv)) != 0) {
    last = conv;
    lastLength = n;
  }
  // A conversion that runs into the end lost its type letter (a lone '%' too: the
  // first half of a cut "%%" reads as one).
  if (last && !strchr("diouxXeEfFgGaAcspn", last[lastLength - 1])) {
    out[last - out] = '\0';
  }
  return out;
}

static const poCatalogue_t *Trans_Catalogue(int domain) {
  if (domain < 0 || domain >= TRANS_NUM_DOMAINS) {
    return nullptr;
  }
  return trans_domains[domain].catalogue;
}

const char *Trans_DictionaryTranslate(int domain, const char *text) {
  const char *t = text ? Po_Translate(Trans_Catalogue(domain), nullptr, text) : nullptr;
  return Trans_Result(t ? t : text);
}

const char *Trans_DictionaryTranslateContext(int domain, const char *context, const char *text) {
  const char *t = text ? Po_Translate(Trans_Catalogue(domain), context ? context : "", text) : nullptr;
  return Trans_Result(t ? t : text);
}

const char *Trans_DictionaryTranslatePlural(int domain, const char *singular, const char *plural, int count) {
  const char *t = singular ? Po_TranslatePlural(Trans_Catalogue(domain), nullptr, singular,
                                                (unsigned long)(long)count)
                           : nullptr;
  if (!t) {
    t = count == 1 ? singular : plural;
  }
  return Trans_Result(t);
}

const char *Trans_Translate(const char *text) { return Trans_DictionaryTranslate(TRANS_CLIENT, text); }

const char *Trans_TranslateGame(const char *text) { return Trans_DictionaryTranslate(TRANS_GAME, text); }

const char *Trans_TranslateGameContext(const char *context, const char *text) {
  return Trans_DictionaryTranslateContext(TRANS_GAME, context, text);
}

const char *Trans_TranslateGamePlural(const char *singular, const char *plural, int count) {
  return Trans_DictionaryTranslatePlural(TRANS_GAME, singular, plural, count);
}

// ---------------------------------------------------------------------------
// Catalogues

// The reader's problems: errors always, warnings and notes while trans_debug is on.
static void Trans_Report(int level, const char *text) {
  if (level == PO_ERROR) {
    Com_Printf("^1%s^7", text);
  } else if (trans_debug && trans_debug->integer) {
    Com_Printf(level == PO_WARNING ? "^3%s^7" : "%s", text);
  }
}

// Reads a whole catalogue through the file system into the C heap; null when it
// cannot be opened (reported), length through *length.
static char *Trans_ReadFile(const char *path, int *length) {
  *length = 0;
  fileHandle_t f = 0;
  int size = FS_FOpenFileRead(path, &f, false);
  if (size < 0 || !f) {
    Trans_Report(PO_ERROR, va("%s: cannot be opened\n", path));
    return nullptr;
  }
  if (size > PO_MAX_FILE_SIZE) {
    FS_FCloseFile(f);
    Trans_Report(PO_ERROR, va("%s: larger than %d bytes\n", path, PO_MAX_FILE_SIZE));
    return nullptr;
  }
  char *data = (char *)malloc((size_t)size + 1);
  if (!data) {
    FS_FCloseFile(f);
    return nullptr;
  }
  int got = 0;
  while (got < size) {
    int want = size - got < TRANS_READ_CHUNK ? size - got : TRANS_READ_CHUNK;
    int n = FS_Read(data + got, want, f);
    if (n <= 0) {
      break;
    }
    got += n;
  }
  FS_FCloseFile(f);
  data[got] = '\0';
  *length = got;
  return data;
}

// Lists the catalogues of a domain's folder: one per language, the first name
// found for each.
static void Trans_FindCatalogues(transDomainState_t *d) {
  d->numLanguages = 0;
  if (!FS_Initialized()) {
    return;
  }
  int n = 0;
  char **list = FS_ListFiles(d->folder, ".po", &n);
  for (int i = 0; i < n; i++) {
    language_t lang;
    if (strchr(list[i], '/') || strlen(list[i]) >= MAX_QPATH || !Lang_FromFileName(list[i], &lang)) {
      continue;
    }
    bool known = false;
    for (int k = 0; k < d->numLanguages && !known; k++) {
      known = Lang_Equal(&d->languages[k], &lang);
    }
    if (known) {
      continue;
    }
    if (d->numLanguages >= TRANS_MAX_LANGUAGES) {
      Com_Printf("^3Warning: ^7more than %d catalogues in %s; the rest are ignored\n", TRANS_MAX_LANGUAGES,
                 d->folder);
      break;
    }
    d->languages[d->numLanguages] = lang;
    Zu_strncpyz(d->files[d->numLanguages], list[i], MAX_QPATH);
    d->numLanguages++;
  }
  FS_FreeFileList(list);
}

// Loads the domain's catalogue that best matches the language, or none.
static void Trans_LoadDomain(transDomainState_t *d, const language_t *lang) {
  Po_Free(d->catalogue);
  d->catalogue = nullptr;
  int best = -1, bestScore = 0;
  for (int i = 0; i < d->numLanguages; i++) {
    int score = Lang_Match(lang, &d->languages[i]);
    if (score > bestScore) {
      best = i;
      bestScore = score;
    }
  }
  if (best < 0 || !FS_Initialized()) {
    return;
  }
  char path[MAX_QPATH * 2];
  Com_sprintf(path, sizeof(path), "%s/%s", d->folder, d->files[best]);
  int length = 0;
  char *data = Trans_ReadFile(path, &length);
  d->catalogue = Po_Load(data, length, path, Trans_Report);
  free(data);
}

// ---------------------------------------------------------------------------
// Language

void Trans_SetLanguage(const char *text) {
  if (!text) {
    text = "";
  }
  language_t wanted, english;
  Lang_FromEnv(text, &wanted);
  Lang_FromEnv(TRANS_FALLBACK_LANGUAGE, &english);

  // English unless an available language matches better; the first of equal
  // scores stays.
  language_t best = english;
  int bestScore = Lang_Match(&wanted, &english);
  const transDomainState_t *client = &trans_domains[TRANS_CLIENT];
  for (int i = 0; i < client->numLanguages; i++) {
    int score = Lang_Match(&wanted, &client->languages[i]);
    if (score > bestScore) {
      best = client->languages[i];
      bestScore = score;
    }
  }

  char name[LANG_NAME_CHARS];
  if (!bestScore) {
    Lang_Name(&wanted, name, sizeof(name));
    Com_Printf("^3Warning: ^7Language \"%s\" (%s) not found. Default to \"English\" (en)\n",
               name[0] ? name : "Unknown Language", text);
    best = english;
  }

  trans_current = best;
  for (transDomainState_t &d : trans_domains) {
    Trans_LoadDomain(&d, &best);
  }
  Lang_Name(&best, name, sizeof(name));
  Com_Printf(Trans_Translate("Set language to %s\n"), name);
}

const char *Trans_CurrentLanguage(void) {
  static char code[LANG_CODE_TEXT_CHARS];
  Lang_Code(&trans_current, code, sizeof(code));
  return code;
}

void Trans_UpdateLanguage_f(void) {
  Trans_SetLanguage(trans_language ? trans_language->string : Cvar_VariableString("language"));

  // The keys that open the console follow the language: a keyboard layout's
  // console key is named by its catalogue.
  cvar_t *keys = Cvar_FindVar("cl_consoleKeys");
  if (keys) {
    const char *fresh = Trans_Translate("~ ` 0x7e 0x60");
    if (strcmp(keys->resetString, fresh)) {
      Z_Free(keys->resetString);
      keys->resetString = Z_CopyString(fresh);
    }
  }
}

// Appends one item to a cvar list when it fits whole.
static void Trans_AppendItem(char *list, const char *item) {
  if (strlen(list) + strlen(item) < TRANS_LIST_CHARS) {
    Zu_strcat(list, TRANS_LIST_CHARS, item);
  }
}

void Trans_Startup(void) {
  Cmd_AddCommand("updatelanguage", Trans_UpdateLanguage_f);
  trans_language = Cvar_Get("language", "", CVAR_ARCHIVE);
  trans_debug = Cvar_Get("trans_debug", "0", CVAR_ARCHIVE);
  Cvar_Get("trans_languages", "", CVAR_ROM);
  Cvar_Get("trans_encodings", "", CVAR_ROM);

  for (transDomainState_t &d : trans_domains) {
    Trans_FindCatalogues(&d);
  }

  const transDomainState_t *client = &trans_domains[TRANS_CLIENT];
  char languages[TRANS_LIST_CHARS] = "", encodings[TRANS_LIST_CHARS] = "";
  for (int i = 0; i < client->numLanguages; i++) {
    const language_t *lang = &client->languages[i];
    char name[LANG_NAME_CHARS];
    Lang_Name(lang, name, sizeof(name));
    Trans_AppendItem(languages, va("\"%s\" ", name));
    Trans_AppendItem(encodings, va("\"%s%s%s\" ", lang->language, lang->country[0] ? "_" : "", lang->country));
  }
  Cvar_Set("trans_languages", languages);
  Cvar_Set("trans_encodings", encodings);

  if (!trans_language->string[0]) {
    detectedLocale_t locale;
    Locale_Detect(&locale);
    if (locale.language && locale.country) {
      Cvar_Set("language", va("%s_%s", locale.language, locale.country));
    } else {
      Cvar_Set("language", TRANS_FALLBACK_LANGUAGE);
    }
    Locale_Free(&locale);
  }

  Trans_SetLanguage(trans_language->string);
  unsigned count = (unsigned)client->numLanguages;
  Com_Printf(Trans_DictionaryTranslatePlural(TRANS_CLIENT, "Loaded %u language\n", "Loaded %u languages\n",
                                             (int)count),
             count);
}

void Trans_Shutdown(void) {
  for (transDomainState_t &d : trans_domains) {
    Po_Free(d.catalogue);
    d.catalogue = nullptr;
    d.numLanguages = 0;
  }
  memset(&trans_current, 0, sizeof(trans_current));
  trans_language = nullptr;
  trans_debug = nullptr;
}
