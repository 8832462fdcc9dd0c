/*
 * Checks how locale texts become language records and how those are printed, named and compared,
 * and how the user's locale is read from the environment. Code(), Name() and Match() each parse
 * their text with Lang_FromEnv first, so a parsing error shows up in all three. The Locale_
 * functions are separate: they fill a record of strings that may be null and that Locale_Free must
 * release.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/language.h"

namespace {

std::string Code(const char *text) {
  language_t lang;
  if (!Lang_FromEnv(text, &lang)) return "<invalid>";
  char code[LANG_CODE_TEXT_CHARS];
  Lang_Code(&lang, code, sizeof(code));
  return code;
}

std::string Name(const char *text) {
  language_t lang;
  // The parse result isn't checked, so for "xx" the name comes from whatever the failed parse left
  // in lang. The tests expect that to be empty, and Match() relies on the same state.
  Lang_FromEnv(text, &lang);
  char name[LANG_NAME_CHARS];
  Lang_Name(&lang, name, sizeof(name));
  return name;
}

int Match(const char *a, const char *b) {
  language_t x, y;
  Lang_FromEnv(a, &x);
  Lang_FromEnv(b, &y);
  return Lang_Match(&x, &y);
}

TEST(LanguageTest, ParsesLocaleTexts) {
  // Case is normalised for each part, the character set after the dot is dropped, and the part
  // after the at sign is kept. So "sr.UTF-8@Latin" becomes "sr@latin". A well-formed but unknown
  // language such as "xx" is refused.
  const std::pair<const char *, const char *> cases[] = {
      {"de", "de"},
      {"DE_de", "de_DE"},
      {"pt_BR.UTF-8", "pt_BR"},
      {"pt-br", "pt_BR"},
      {"sr_RS@latin", "sr_RS@latin"},
      {"sr.UTF-8@Latin", "sr@latin"},
      {"es_419", "es_419"},
      {"zh_Hans", "zh"},  // a script says nothing about the country
      {"kok_IN", "kok_IN"},
      {"xx", "<invalid>"},
      {"C", "<invalid>"},
      {"", "<invalid>"},
      {"english", "<invalid>"},
      {"d", "<invalid>"},
  };
  for (const auto &c : cases) EXPECT_EQ(Code(c.first), c.second) << c.first;

  language_t lang;
  // File names may have folders in front and an extension in either case, but unlike environment
  // texts they may not carry a character set.
  EXPECT_TRUE(Lang_FromFileName("pt_BR.po", &lang));
  EXPECT_STREQ(lang.country, "BR");
  EXPECT_TRUE(Lang_FromFileName("translation/client/de.PO", &lang));
  EXPECT_FALSE(Lang_FromFileName("de.pot", &lang));
  EXPECT_FALSE(Lang_FromFileName("de.UTF-8.po", &lang));
  EXPECT_FALSE(Lang_FromFileName(".po", &lang));
  EXPECT_FALSE(Lang_FromFileName("xx.po", &lang));
}

TEST(LanguageTest, NamesLanguages) {
  EXPECT_EQ(Name("de"), "German");
  EXPECT_EQ(Name("pt_BR"), "Portuguese (Brazil)");
  // A country without a known name is shown by its code.
  EXPECT_EQ(Name("en_XY"), "English (XY)");
  EXPECT_EQ(Name("sr@latin"), "Serbian (latin)");
  EXPECT_EQ(Name("sr_RS@latin"), "Serbian (Serbia, latin)");
  EXPECT_EQ(Name("xx"), "");
}

TEST(LanguageTest, MatchPrefersTheCloserLanguage) {
  EXPECT_EQ(Match("de_DE", "de_DE"), LANG_MATCH_BEST);
  // With the same language, an equal country ranks above a missing one, and a missing one above a
  // different one. Variants follow the same rule two lines below.
  EXPECT_GT(Match("de_DE", "de"), Match("de_DE", "de_AT"));
  EXPECT_GT(Match("de_DE", "de_AT"), 0);
  EXPECT_GT(Match("sr_RS@latin", "sr_RS"), Match("sr_RS@latin", "sr_RS@cyrillic"));
  EXPECT_EQ(Match("de", "fr"), 0);
  EXPECT_EQ(Match("xx", "xx"), 0);  // an unknown language matches nothing
}

TEST(LanguageTest, DetectsTheLocaleFromTheEnvironment) {
  struct Case {
    const char *text;
    int result;
    const char *language, *country, *variant;
  };
  // Here the text after the dot or the at sign is kept as the variant. The country is put in upper
  // case and two common mistakes are mapped, UK to GB and JA to JP. C, POSIX and an empty text
  // give the fixed default, while a text without a language fails and leaves all three strings
  // null.
  const Case cases[] = {
      {"de_DE.UTF-8", LOCALE_FOUND, "de", "DE", "UTF-8"},
      {"de", LOCALE_FOUND, "de", nullptr, nullptr},
      {"fr_ca@euro", LOCALE_FOUND, "fr", "CA", "euro"},
      {"en_UK", LOCALE_FOUND, "en", "GB", nullptr},
      {"ja_JA", LOCALE_FOUND, "ja", "JP", nullptr},
      {"C", LOCALE_DEFAULT, "en", "US", "ISO_8859-1"},
      {"C.UTF-8", LOCALE_DEFAULT, "en", "US", "ISO_8859-1"},
      {"POSIX", LOCALE_DEFAULT, "en", "US", "ISO_8859-1"},
      {"", LOCALE_DEFAULT, "en", "US", "ISO_8859-1"},
      {"_DE", LOCALE_FAILED, nullptr, nullptr, nullptr},
  };
  // Building a std::string from a null pointer is undefined, so null becomes a visible marker that
  // can be compared.
  auto str = [](const char *s) { return std::string(s ? s : "<null>"); };
  for (const Case &c : cases) {
    detectedLocale_t locale;
    EXPECT_EQ(Locale_DetectFrom(c.text, &locale), c.result) << c.text;
    EXPECT_EQ(str(locale.language), str(c.language)) << c.text;
    EXPECT_EQ(str(locale.country), str(c.country)) << c.text;
    EXPECT_EQ(str(locale.variant), str(c.variant)) << c.text;
    Locale_Free(&locale);
    EXPECT_EQ(locale.language, nullptr);
  }

  // LC_ALL before LC_MESSAGES before LANG; empty ones do not count.
  setenv("LC_ALL", "", 1);
  // LC_ALL is set but empty, so the search must go on to this one and stop before LANG.
  setenv("LC_MESSAGES", "pt_BR.UTF-8", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  detectedLocale_t locale;
  EXPECT_EQ(Locale_Detect(&locale), LOCALE_FOUND);
  EXPECT_EQ(str(locale.language) + "_" + str(locale.country), "pt_BR");
  Locale_Free(&locale);
  // "C" counts as a real setting: it ends the search with the default, although LC_MESSAGES still
  // names a language.
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(Locale_Detect(&locale), LOCALE_DEFAULT);
  Locale_Free(&locale);
  // The environment belongs to the whole process, so the variables are removed again, which also
  // sets up the last case with none of them set.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  EXPECT_EQ(Locale_Detect(&locale), LOCALE_DEFAULT);
  Locale_Free(&locale);
}

}  // namespace
