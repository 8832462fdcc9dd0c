// Language codes, their English names and the user's locale.
#include "common/language.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "zu_string.h"

// One row of either table. Codes are matched with their exact case, so language rows stay in lower
// case and country rows in upper case, as Lang_FromEnv produces them.
typedef struct {
  const char *code;
  const char *name;
} langName_t;

// ISO 639-1, and the few three-letter codes that have catalogues of their own.
static const langName_t lang_languages[] = {
    {"aa", "Afar"}, {"ab", "Abkhazian"}, {"ae", "Avestan"}, {"af", "Afrikaans"}, {"ak", "Akan"},
    {"am", "Amharic"}, {"an", "Aragonese"}, {"ar", "Arabic"}, {"as", "Assamese"}, {"ast", "Asturian"},
    {"av", "Avaric"}, {"ay", "Aymara"}, {"az", "Azerbaijani"}, {"ba", "Bashkir"}, {"be", "Belarusian"},
    {"bg", "Bulgarian"}, {"bh", "Bihari"}, {"bi", "Bislama"}, {"bm", "Bambara"}, {"bn", "Bengali"},
    {"bo", "Tibetan"}, {"br", "Breton"}, {"bs", "Bosnian"}, {"ca", "Catalan"}, {"ce", "Chechen"},
    {"ch", "Chamorro"}, {"ckb", "Central Kurdish"}, {"co", "Corsican"}, {"cr", "Cree"}, {"cs", "Czech"},
    {"cu", "Church Slavic"}, {"cv", "Chuvash"}, {"cy", "Welsh"}, {"da", "Danish"}, {"de", "German"},
    {"dv", "Divehi"}, {"dz", "Dzongkha"}, {"ee", "Ewe"}, {"el", "Greek"}, {"en", "English"},
    {"eo", "Esperanto"}, {"es", "Spanish"}, {"et", "Estonian"}, {"eu", "Basque"}, {"fa", "Persian"},
    {"ff", "Fulah"}, {"fi", "Finnish"}, {"fil", "Filipino"}, {"fj", "Fijian"}, {"fo", "Faroese"},
    {"fr", "French"}, {"fur", "Friulian"}, {"fy", "Western Frisian"}, {"ga", "Irish"}, {"gd", "Scottish Gaelic"},
    {"gl", "Galician"}, {"gn", "Guarani"}, {"gu", "Gujarati"}, {"gv", "Manx"}, {"ha", "Hausa"},
    {"haw", "Hawaiian"}, {"he", "Hebrew"}, {"hi", "Hindi"}, {"ho", "Hiri Motu"}, {"hr", "Croatian"},
    {"ht", "Haitian"}, {"hu", "Hungarian"}, {"hy", "Armenian"}, {"hz", "Herero"}, {"ia", "Interlingua"},
    {"id", "Indonesian"}, {"ie", "Interlingue"}, {"ig", "Igbo"}, {"ii", "Sichuan Yi"}, {"ik", "Inupiaq"},
    {"io", "Ido"}, {"is", "Icelandic"}, {"it", "Italian"}, {"iu", "Inuktitut"}, {"ja", "Japanese"},
    {"jbo", "Lojban"}, {"jv", "Javanese"}, {"ka", "Georgian"}, {"kg", "Kongo"}, {"ki", "Kikuyu"},
    {"kj", "Kuanyama"}, {"kk", "Kazakh"}, {"kl", "Kalaallisut"}, {"km", "Khmer"}, {"kn", "Kannada"},
    {"ko", "Korean"}, {"kok", "Konkani"}, {"kr", "Kanuri"}, {"ks", "Kashmiri"}, {"ku", "Kurdish"},
    {"kv", "Komi"}, {"kw", "Cornish"}, {"ky", "Kirghiz"}, {"la", "Latin"}, {"lb", "Luxembourgish"},
    {"lg", "Ganda"}, {"li", "Limburgish"}, {"ln", "Lingala"}, {"lo", "Lao"}, {"lt", "Lithuanian"},
    {"lu", "Luba-Katanga"}, {"lv", "Latvian"}, {"mg", "Malagasy"}, {"mh", "Marshallese"}, {"mi", "Maori"},
    {"mk", "Macedonian"}, {"ml", "Malayalam"}, {"mn", "Mongolian"}, {"mr", "Marathi"}, {"ms", "Malay"},
    {"mt", "Maltese"}, {"my", "Burmese"}, {"na", "Nauru"}, {"nb", "Norwegian Bokmål"}, {"nd", "North Ndebele"},
    {"nds", "Low German"}, {"ne", "Nepali"}, {"ng", "Ndonga"}, {"nl", "Dutch"}, {"nn", "Norwegian Nynorsk"},
    {"no", "Norwegian"}, {"nr", "South Ndebele"}, {"nv", "Navajo"}, {"ny", "Chichewa"}, {"oc", "Occitan"},
    {"oj", "Ojibwa"}, {"om", "Oromo"}, {"or", "Oriya"}, {"os", "Ossetian"}, {"pa", "Punjabi"},
    {"pi", "Pali"}, {"pl", "Polish"}, {"ps", "Pashto"}, {"pt", "Portuguese"}, {"qu", "Quechua"},
    {"rm", "Romansh"}, {"rn", "Rundi"}, {"ro", "Romanian"}, {"ru", "Russian"}, {"rw", "Kinyarwanda"},
    {"sa", "Sanskrit"}, {"sc", "Sardinian"}, {"sd", "Sindhi"}, {"se", "Northern Sami"}, {"sg", "Sango"},
    {"si", "Sinhala"}, {"sk", "Slovak"}, {"sl", "Slovenian"}, {"sm", "Samoan"}, {"sn", "Shona"},
    {"so", "Somali"}, {"sq", "Albanian"}, {"sr", "Serbian"}, {"ss", "Swati"}, {"st", "Southern Sotho"},
    {"su", "Sundanese"}, {"sv", "Swedish"}, {"sw", "Swahili"}, {"ta", "Tamil"}, {"te", "Telugu"},
    {"tg", "Tajik"}, {"th", "Thai"}, {"ti", "Tigrinya"}, {"tk", "Turkmen"}, {"tl", "Tagalog"},
    {"tn", "Tswana"}, {"to", "Tonga"}, {"tr", "Turkish"}, {"ts", "Tsonga"}, {"tt", "Tatar"},
    {"tw", "Twi"}, {"ty", "Tahitian"}, {"ug", "Uighur"}, {"uk", "Ukrainian"}, {"ur", "Urdu"},
    {"uz", "Uzbek"}, {"ve", "Venda"}, {"vi", "Vietnamese"}, {"vo", "Volapük"}, {"wa", "Walloon"},
    {"wo", "Wolof"}, {"xh", "Xhosa"}, {"yi", "Yiddish"}, {"yo", "Yoruba"}, {"za", "Zhuang"},
    {"zh", "Chinese"}, {"zu", "Zulu"},
};

// ISO 3166-1 alpha-2, and the region codes catalogues use in their place.
static const langName_t lang_countries[] = {
    {"419", "Latin America"}, {"AD", "Andorra"}, {"AE", "United Arab Emirates"}, {"AF", "Afghanistan"},
    {"AL", "Albania"}, {"AM", "Armenia"}, {"AO", "Angola"}, {"AR", "Argentina"}, {"AT", "Austria"},
    {"AU", "Australia"}, {"AZ", "Azerbaijan"}, {"BA", "Bosnia and Herzegovina"}, {"BD", "Bangladesh"},
    {"BE", "Belgium"}, {"BG", "Bulgaria"}, {"BH", "Bahrain"}, {"BN", "Brunei"}, {"BO", "Bolivia"},
    {"BR", "Brazil"}, {"BY", "Belarus"}, {"BZ", "Belize"}, {"CA", "Canada"}, {"CH", "Switzerland"},
    {"CL", "Chile"}, {"CM", "Cameroon"}, {"CN", "China"}, {"CO", "Colombia"}, {"CR", "Costa Rica"},
    {"CU", "Cuba"}, {"CY", "Cyprus"}, {"CZ", "Czechia"}, {"DE", "Germany"}, {"DK", "Denmark"},
    {"DO", "Dominican Republic"}, {"DZ", "Algeria"}, {"EC", "Ecuador"}, {"EE", "Estonia"}, {"EG", "Egypt"},
    {"ES", "Spain"}, {"ET", "Ethiopia"}, {"FI", "Finland"}, {"FO", "Faroe Islands"}, {"FR", "France"},
    {"GB", "United Kingdom"}, {"GE", "Georgia"}, {"GH", "Ghana"}, {"GR", "Greece"}, {"GT", "Guatemala"},
    {"HK", "Hong Kong"}, {"HN", "Honduras"}, {"HR", "Croatia"}, {"HU", "Hungary"}, {"ID", "Indonesia"},
    {"IE", "Ireland"}, {"IL", "Israel"}, {"IN", "India"}, {"IQ", "Iraq"}, {"IR", "Iran"}, {"IS", "Iceland"},
    {"IT", "Italy"}, {"JM", "Jamaica"}, {"JO", "Jordan"}, {"JP", "Japan"}, {"KE", "Kenya"},
    {"KR", "South Korea"}, {"KW", "Kuwait"}, {"KZ", "Kazakhstan"}, {"LB", "Lebanon"}, {"LI", "Liechtenstein"},
    {"LK", "Sri Lanka"}, {"LT", "Lithuania"}, {"LU", "Luxembourg"}, {"LV", "Latvia"}, {"LY", "Libya"},
    {"MA", "Morocco"}, {"MC", "Monaco"}, {"MD", "Moldova"}, {"ME", "Montenegro"}, {"MK", "North Macedonia"},
    {"MO", "Macao"}, {"MT", "Malta"}, {"MX", "Mexico"}, {"MY", "Malaysia"}, {"NG", "Nigeria"},
    {"NI", "Nicaragua"}, {"NL", "Netherlands"}, {"NO", "Norway"}, {"NP", "Nepal"}, {"NZ", "New Zealand"},
    {"OM", "Oman"}, {"PA", "Panama"}, {"PE", "Peru"}, {"PH", "Philippines"}, {"PK", "Pakistan"},
    {"PL", "Poland"}, {"PR", "Puerto Rico"}, {"PT", "Portugal"}, {"PY", "Paraguay"}, {"QA", "Qatar"},
    {"RO", "Romania"}, {"RS", "Serbia"}, {"RU", "Russia"}, {"SA", "Saudi Arabia"}, {"SE", "Sweden"},
    {"SG", "Singapore"}, {"SI", "Slovenia"}, {"SK", "Slovakia"}, {"SN", "Senegal"}, {"SV", "El Salvador"},
    {"SY", "Syria"}, {"TH", "Thailand"}, {"TN", "Tunisia"}, {"TR", "Turkey"}, {"TT", "Trinidad and Tobago"},
    {"TW", "Taiwan"}, {"TZ", "Tanzania"}, {"UA", "Ukraine"}, {"UG", "Uganda"}, {"US", "United States"},
    {"UY", "Uruguay"}, {"UZ", "Uzbekistan"}, {"VE", "Venezuela"}, {"VN", "Vietnam"}, {"YE", "Yemen"},
    {"ZA", "South Africa"}, {"ZW", "Zimbabwe"},
};

// Scans from the start and compares codes byte for byte, so "DE" is not found among the languages.
// The returned name belongs to the static table and must not be freed. A null or empty code gives
// null.
static const char *Lang_FindName(const langName_t *table, size_t count, const char *code) {
  if (!code || !code[0]) {
    return nullptr;
  }
  for (size_t i = 0; i < count; i++) {
    if (!strcmp(table[i].code, code)) {
      return table[i].name;
    }
  }
  return nullptr;
}

const char *Lang_LanguageName(const char *code) {
  return Lang_FindName(lang_languages, sizeof(lang_languages) / sizeof(lang_languages[0]), code);
}

const char *Lang_CountryName(const char *code) {
  return Lang_FindName(lang_countries, sizeof(lang_countries) / sizeof(lang_countries[0]), code);
}

// Tests only that a code is present, not that the table knows it; Lang_FromEnv has already checked
// that for the records it fills.
bool Lang_IsValid(const language_t *lang) { return lang && lang->language[0]; }

// Reads left to right with one cursor into a local record and copies that to out only at the very
// end, so a failure at any step leaves out empty. "pt-br.UTF-8@Euro" gives language "pt", country
// "BR" and modifier "euro".
bool Lang_FromEnv(const char *text, language_t *out) {
  memset(out, 0, sizeof(*out));
  if (!text) {
    return false;
  }
  const char *p = text;

  language_t lang;
  memset(&lang, 0, sizeof(lang));
  int n = 0;
  // The record was zeroed, so the at most three letters stored here stay terminated; "english"
  // fails at its fourth. The casts keep a negative char out of the ctype functions, which do not
  // accept one.
  while (isalpha((unsigned char)*p)) {
    if (n >= 3) {
      return false;  // longer than any language code
    }
    lang.language[n++] = (char)tolower((unsigned char)*p++);
  }
  // Rejects empty text and one-letter codes, the "C" locale among them; "POSIX" has already failed
  // on its length.
  if (n < 2) {
    return false;
  }

  // The cursor passes the whole run of letters and digits even when it is no country, so a charset
  // or modifier behind it is still found. "sr_Latn@x" yields no country but modifier "x"; in
  // "zh_Hans_CN" the second '_' ends the parse and "CN" is ignored.
  if (*p == '_' || *p == '-') {
    const char *start = ++p;
    while (isalnum((unsigned char)*p)) {
      p++;
    }
    int len = (int)(p - start);
    // Two letters or three digits are the forms the country table uses: "br" and "419" pass, "1a"
    // does not. Either fits LANG_CODE_CHARS with its NUL.
    bool letters = len == 2 && isalpha((unsigned char)start[0]) && isalpha((unsigned char)start[1]);
    bool region = len == 3 && isdigit((unsigned char)start[0]) && isdigit((unsigned char)start[1]) &&
                  isdigit((unsigned char)start[2]);
    // Anything else (a script such as "Hans") says nothing about the country.
    if (letters || region) {
      for (int i = 0; i < len; i++) {
        lang.country[i] = (char)toupper((unsigned char)start[i]);
      }
    }
  }
  if (*p == '.') {  // the charset: catalogues are converted anyway
    while (*p && *p != '@') {
      p++;
    }
  }
  if (*p == '@') {
    p++;
    int m = 0;
    // Stops at the first other character or after 31 characters, which leaves the last zero byte
    // as terminator. Whatever follows is ignored, not an error.
    while ((isalnum((unsigned char)*p) || *p == '_' || *p == '-') && m < LANG_MODIFIER_CHARS - 1) {
      lang.modifier[m++] = (char)tolower((unsigned char)*p++);
    }
  }
  // Only the language is looked up: "de_XX" is accepted, while an unlisted "xx" fails however well
  // formed the rest is.
  if (!Lang_LanguageName(lang.language)) {
    return false;
  }
  *out = lang;
  return true;
}

// Drops any directory and the ".po" suffix and lets Lang_FromEnv parse the rest, so "po/pt_BR.po"
// is read as "pt_BR".
bool Lang_FromFileName(const char *fileName, language_t *out) {
  memset(out, 0, sizeof(*out));
  if (!fileName) {
    return false;
  }
  const char *slash = strrchr(fileName, '/');
  const char *base = slash ? slash + 1 : fileName;
  size_t len = strlen(base);
  // The length is tested first because base + len - 3 would point before a name shorter than the
  // suffix. The upper limit keeps the stem to 47 characters, which fit in code with their NUL.
  if (len <= 3 || len >= LANG_CODE_TEXT_CHARS + 3 || Zu_stricmp(base + len - 3, ".po")) {
    return false;
  }
  char code[LANG_CODE_TEXT_CHARS + 3];
  Zu_strncpyz(code, base, (int)(len - 3 + 1));
  // Lang_FromEnv would take a further dot as the start of a charset, and "de.old.po" would pass as
  // plain German.
  if (strchr(code, '.')) {
    return false;
  }
  return Lang_FromEnv(code, out);
}

int Lang_Match(const language_t *a, const language_t *b) {
  if (!Lang_IsValid(a) || !Lang_IsValid(b) || strcmp(a->language, b->language)) {
    return 0;
  }
  // Rows: country equal, either missing, different; columns the same for the
  // modifier. A missing part beats a different one.
  static const int scores[3][3] = {{9, 8, 5}, {7, 6, 3}, {4, 2, 1}};
  // Equality is tested first, so two empty parts count as equal, not as missing. For a wanted
  // "pt_BR", an offered "pt_BR" gets scores[0][0] = 9, plain "pt" scores[1][0] = 7 and "pt_PT"
  // scores[2][0] = 4.
  int c = !strcmp(a->country, b->country) ? 0 : (!a->country[0] || !b->country[0]) ? 1 : 2;
  int m = !strcmp(a->modifier, b->modifier) ? 0 : (!a->modifier[0] || !b->modifier[0]) ? 1 : 2;
  return scores[c][m];
}

// Unlike Lang_Match this needs two non-null records and does not ask whether they are valid: two
// empty ones are equal.
bool Lang_Equal(const language_t *a, const language_t *b) {
  return !strcmp(a->language, b->language) && !strcmp(a->country, b->country) &&
         !strcmp(a->modifier, b->modifier);
}

void Lang_Name(const language_t *lang, char *buffer, int size) {
  const char *name = Lang_IsValid(lang) ? Lang_LanguageName(lang->language) : nullptr;
  if (!name) {
    Zu_strncpyz(buffer, "", size);
    return;
  }
  const char *country = lang->country[0] ? Lang_CountryName(lang->country) : nullptr;
  // An unlisted country is shown by its code, so "de_XX" becomes "German (XX)" and stays distinct
  // from plain German.
  if (lang->country[0] && !country) {
    country = lang->country;
  }
  if (country && lang->modifier[0]) {
    Com_sprintf(buffer, size, "%s (%s, %s)", name, country, lang->modifier);
  } else if (country) {
    Com_sprintf(buffer, size, "%s (%s)", name, country);
  } else if (lang->modifier[0]) {
    Com_sprintf(buffer, size, "%s (%s)", name, lang->modifier);
  } else {
    Zu_strncpyz(buffer, name, size);
  }
}

// Writes a form Lang_FromEnv can read back, without the charset. A buffer of LANG_CODE_TEXT_CHARS
// holds the longest result: 7 + 1 + 7 + 1 + 31 characters and the NUL make 48.
void Lang_Code(const language_t *lang, char *buffer, int size) {
  Com_sprintf(buffer, size, "%s%s%s%s%s", lang->language, lang->country[0] ? "_" : "", lang->country,
              lang->modifier[0] ? "@" : "", lang->modifier);
}

// ---------------------------------------------------------------------------
// Locale

// A zone copy of [start, end) with its case changed by caseChange (-1 lower, 1
// upper, 0 as written); null when empty.
static char *Locale_Copy(const char *start, const char *end, int caseChange) {
  // An absent part becomes null instead of "", so callers can test it by its pointer alone.
  if (end <= start) {
    return nullptr;
  }
  int len = (int)(end - start);
  char *s = (char *)Z_Malloc(len + 1);
  for (int i = 0; i < len; i++) {
    int c = (unsigned char)start[i];
    s[i] = (char)(caseChange < 0 ? tolower(c) : caseChange > 0 ? toupper(c) : c);
  }
  s[len] = '\0';
  return s;
}

static bool Locale_IsNone(const char *text) {
  if (!text || !text[0]) {
    return true;
  }
  // Measures the name in front of a charset or modifier: "C.UTF-8" gives 1. Case matters, so "c"
  // counts as a locale name.
  size_t len = strcspn(text, ".@");
  return (len == 1 && text[0] == 'C') || (len == 5 && !strncmp(text, "POSIX", 5));
}

// Cuts the text into three parts without consulting the tables: the default text gives "en", "US"
// and "ISO_8859-1". The record is zeroed without freeing, so strings of an earlier detection must
// go through Locale_Free first.
int Locale_DetectFrom(const char *text, detectedLocale_t *locale) {
  memset(locale, 0, sizeof(*locale));
  int result = LOCALE_FOUND;
  if (Locale_IsNone(text)) {
    text = LOCALE_DEFAULT_TEXT;
    result = LOCALE_DEFAULT;
  }

  const char *p = text;
  const char *start = p;
  while (isalnum((unsigned char)*p)) p++;
  locale->language = Locale_Copy(start, p, -1);
  // Skips one separator of whatever kind, but not the ':' that ends the first entry of a list. For
  // "de:en" the cursor stays on the colon, the other two parts come out null and "en" is not read.
  if (*p && *p != ':') p++;
  start = p;
  while (isalnum((unsigned char)*p)) p++;
  locale->country = Locale_Copy(start, p, 1);
  if (*p && *p != ':') p++;
  start = p;
  while (*p && *p != ':') p++;
  locale->variant = Locale_Copy(start, p, 0);

  // Runs after the case changes, so "EN_uk" is corrected as well. The new codes are as long as
  // those they overwrite, so they fit the strings allocated above.
  if (locale->language && locale->country) {
    if (!strcmp(locale->language, "en") && !strcmp(locale->country, "UK")) {
      strcpy(locale->country, "GB");
    } else if (!strcmp(locale->language, "ja") && !strcmp(locale->country, "JA")) {
      strcpy(locale->country, "JP");
    }
  }
  // Text such as "_US" has a country but no language; the strings already copied are released,
  // leaving an all-null record.
  if (!locale->language) {
    Locale_Free(locale);
    return LOCALE_FAILED;
  }
  return result;
}

int Locale_Detect(detectedLocale_t *locale) {
  static const char *const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  const char *text = nullptr;
  // An empty variable counts as unset and the next is tried, but one that says "C" ends the
  // search: LC_ALL=C with LANG=de_DE gives LOCALE_DEFAULT. If none is set, text stays null, which
  // also selects the default.
  for (const char *name : names) {
    const char *value = getenv(name);
    if (value && value[0]) {
      text = value;
      break;
    }
  }
  return Locale_DetectFrom(text, locale);
}

// Null parts are skipped because Z_Free treats a null pointer as an error. Clearing each pointer
// makes a second call do nothing.
void Locale_Free(detectedLocale_t *locale) {
  if (!locale) {
    return;
  }
  char **parts[] = {&locale->language, &locale->country, &locale->variant};
  for (char **part : parts) {
    if (*part) {
      Z_Free(*part);
      *part = nullptr;
    }
  }
}
