// Languages: parsing locale texts such as "pt_BR.UTF-8@euro", scoring how well two
// languages match, their English names, and the user's locale from the environment.
#ifndef COMMON_LANGUAGE_H
#define COMMON_LANGUAGE_H

#include "zu_shared.h"

// Limits.
#define LANG_CODE_CHARS 8       // a language or country code, with its NUL
#define LANG_MODIFIER_CHARS 32  // a modifier such as "latin", with its NUL
#define LANG_NAME_CHARS 96      // a name such as "Portuguese (Brazil)", with its NUL
#define LANG_CODE_TEXT_CHARS (LANG_CODE_CHARS * 2 + LANG_MODIFIER_CHARS)  // "ll_CC@mod"

// A language. An empty language code marks a text that named no known language.
typedef struct {
  char language[LANG_CODE_CHARS];   // lower case: "de", "kok"
  char country[LANG_CODE_CHARS];    // upper case, or "": "DE", "419"
  char modifier[LANG_MODIFIER_CHARS];  // or ""
} language_t;

// Parses "ll[_CC][.charset][@modifier]" ('-' may stand for '_'). False, with an
// empty record, when the language code is not one of the table's.
bool Lang_FromEnv(const char *text, language_t *out);
// Parses a catalogue file name: "de.po", "pt_BR.po". False for anything else.
bool Lang_FromFileName(const char *fileName, language_t *out);
bool Lang_IsValid(const language_t *lang);

// How well b serves a user who wants a: 0 for another language (or an invalid
// one), then higher as country and modifier agree; a missing country or modifier
// on either side counts as a partial match.
int Lang_Match(const language_t *a, const language_t *b);
#define LANG_MATCH_BEST 9

// "German", "Portuguese (Brazil)", "Serbian (latin)"; "" for an invalid language.
void Lang_Name(const language_t *lang, char *buffer, int size);
// "de", "pt_BR", "sr@latin".
void Lang_Code(const language_t *lang, char *buffer, int size);
bool Lang_Equal(const language_t *a, const language_t *b);

// The English name of a language or country code, or null when not in the tables.
const char *Lang_LanguageName(const char *code);
const char *Lang_CountryName(const char *code);

// ---------------------------------------------------------------------------
// The user's locale

// Three heap strings (main zone); each may be null.
typedef struct {
  char *language;  // lower case
  char *country;   // upper case
  char *variant;
} detectedLocale_t;

#define LOCALE_FOUND 2    // the environment named a locale
#define LOCALE_DEFAULT 1  // none set: the default "en_US.ISO_8859-1"
#define LOCALE_FAILED 0

// The default when the environment names no locale.
#define LOCALE_DEFAULT_TEXT "en_US.ISO_8859-1"

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides;
// "C" and "POSIX" (with any charset) mean no locale.
int Locale_Detect(detectedLocale_t *locale);
// The same from a given text (null or empty, "C" and "POSIX" mean none).
int Locale_DetectFrom(const char *text, detectedLocale_t *locale);
void Locale_Free(detectedLocale_t *locale);

#endif
