// Translation of engine and module texts through gettext catalogues.
//
// Two domains share one language: the client domain ("translation/client") holds
// the engine's own texts, the game domain ("translation/game") those of the game,
// cgame and ui modules. A catalogue is "<language>.po" in the domain's folder of
// the virtual file system, such as "de.po" or "pt_BR.po".
//
// Results are copied into TRANS_BUFFERS rotating buffers shared by every lookup of
// both domains: a result stays valid until that many more lookups have been made.
// A result may be used as a printf format in place of its original: a catalogue
// entry whose conversions differ from its original's is never loaded, and a cut
// never leaves half a conversion behind.
#ifndef COMMON_TRANSLATE_H
#define COMMON_TRANSLATE_H

#include "zu_shared.h"

// Limits.
#define TRANS_BUFFERS 4            // rotating result buffers
#define TRANS_BUFFER_CHARS 1024    // one result, with its NUL; longer texts are cut
#define TRANS_MAX_LANGUAGES 256    // catalogues taken from one domain's folder
#define TRANS_LIST_CHARS 1024      // trans_languages and trans_encodings, with the NUL

#define TRANS_CLIENT_FOLDER "translation/client"
#define TRANS_GAME_FOLDER "translation/game"
#define TRANS_FALLBACK_LANGUAGE "en"

typedef enum { TRANS_CLIENT = 0, TRANS_GAME = 1, TRANS_NUM_DOMAINS = 2 } transDomain_t;

// Lets the compiler check a call's arguments against the original format.
#define TRANS_FORMAT_ARG(n) ZU_FORMAT_ARG(n)

// Start-up: "updatelanguage", the cvars language, trans_debug, trans_languages and
// trans_encodings, the catalogues found, the language chosen. Needs the file system.
void Trans_Startup(void);
// Drops both domains' catalogues and languages (process end, tests).
void Trans_Shutdown(void);

// Client domain: the translation of text, or text itself when there is none.
const char *Trans_Translate(const char *text) TRANS_FORMAT_ARG(1);

// Game domain.
const char *Trans_TranslateGame(const char *text) TRANS_FORMAT_ARG(1);
const char *Trans_TranslateGameContext(const char *context, const char *text) TRANS_FORMAT_ARG(2);
// The form for count; without a translation, singular for 1 and plural otherwise.
const char *Trans_TranslateGamePlural(const char *singular, const char *plural, int count)
    TRANS_FORMAT_ARG(1) TRANS_FORMAT_ARG(2);

// The same lookups in a given domain (transDomain_t).
const char *Trans_DictionaryTranslate(int domain, const char *text) TRANS_FORMAT_ARG(2);
const char *Trans_DictionaryTranslateContext(int domain, const char *context, const char *text)
    TRANS_FORMAT_ARG(3);
const char *Trans_DictionaryTranslatePlural(int domain, const char *singular, const char *plural, int count)
    TRANS_FORMAT_ARG(2) TRANS_FORMAT_ARG(3);

// Chooses the available language that best matches text ("de", "pt_BR.UTF-8"),
// English when none does, and loads it into both domains.
void Trans_SetLanguage(const char *text);
// "updatelanguage": Trans_SetLanguage with the cvar language, then a fresh default
// for cl_consoleKeys in that language.
void Trans_UpdateLanguage_f(void);

// The code of the language in use ("de", "pt_BR"); "" before one was set.
const char *Trans_CurrentLanguage(void);

#endif
