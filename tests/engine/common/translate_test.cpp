/*
 * Checks the translation of engine and game texts with gettext catalogues written into a sandbox.
 * The fixture clears the locale variables and writes one set of catalogues for the client and one
 * for the game; its start helper then brings up the sandbox, sets the language and returns what
 * translation printed on start-up. Tests look at translated texts, at the cvars and at the
 * messages for unknown languages and faulty catalogues. Translation is global state, so it is shut
 * down after each test and before a second start within one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/field.h"
#include "common/translate.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace {

// The plural rule picks form 0 for n = 1 and form 1 for other counts. The last entry is no
// sentence but the default value of cl_consoleKeys, translated into the keys for a German
// keyboard.
const char kGermanClient[] =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "\n"
    "msgid \"Set language to %s\\n\"\n"
    "msgstr \"Sprache ist jetzt %s\\n\"\n"
    "\n"
    "msgid \"Loaded %u language\\n\"\n"
    "msgid_plural \"Loaded %u languages\\n\"\n"
    "msgstr[0] \"%u Sprache geladen\\n\"\n"
    "msgstr[1] \"%u Sprachen geladen\\n\"\n"
    "\n"
    "msgid \"Couldn't read %s.\\n\"\n"
    "msgstr \"Konnte %s nicht lesen.\\n\"\n"
    "\n"
    "msgid \"~ ` 0x7e 0x60\"\n"
    "msgstr \"^ 0x5e\"\n";

// One entry and no header, enough to tell from the start-up line that this catalogue was chosen.
const char kPortugueseClient[] =
    "msgid \"Set language to %s\\n\"\nmsgstr \"Idioma: %s\\n\"\n";

// Aliens stands here twice, with the context team and without one, so a lookup has to treat the
// context as part of the key.
const char kGermanGame[] =
    "msgid \"\"\n"
    "msgstr \"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "msgctxt \"team\"\nmsgid \"Aliens\"\nmsgstr \"Außerirdische\"\n"
    "msgid \"Aliens\"\nmsgstr \"Fremde\"\n"
    "msgid \"%d kill\"\nmsgid_plural \"%d kills\"\nmsgstr[0] \"%d Abschuss\"\nmsgstr[1] \"%d Abschüsse\"\n";

class TranslateTest : public ::testing::Test {
 protected:
  // The locale of the machine running the tests could otherwise choose the language.
  void SetUp() override {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    WriteText(box.Base("main/translation/client/de.po"), kGermanClient);
    WriteText(box.Base("main/translation/client/pt_BR.po"), kPortugueseClient);
    // Must not count as a language: start-up is expected to report 2, de and pt_BR.
    WriteText(box.Base("main/translation/client/readme.txt"), "not a catalogue");
    WriteText(box.Base("main/translation/game/de.po"), kGermanGame);
  }
  void TearDown() override {
    Trans_Shutdown();
    box.Stop();
  }
  // Starts translation with the cvar language set (unless null); what it printed.
  std::string Start(const char *language) {
    box.Start();
    // Set before start-up, which picks its catalogue by it. With null the cvar is left alone, so
    // that the locale can decide.
    if (language) Cvar_Set("language", language);
    // Capturing begins after the sandbox has started, so the result holds just what translation
    // itself prints.
    PrintCapture capture;
    Trans_Startup();
    return capture.Text();
  }
  FsSandbox box;
};

// There is no catalogue for de_DE, so the one for de is taken, and the language is reported as de.
// The line with the count is translated as well: for 2 the rule n != 1 picks the plural form.
TEST_F(TranslateTest, StartupFindsCataloguesAndTranslatesEngineTexts) {
  EXPECT_EQ(Start("de_DE"), "Sprache ist jetzt German\n2 Sprachen geladen\n");
  EXPECT_STREQ(Trans_CurrentLanguage(), "de");
  std::string names = Cvar_VariableString("trans_languages");
  std::string codes = Cvar_VariableString("trans_encodings");
  // The order of the languages is left open, so the total length and the single names are checked
  // rather than the whole text.
  EXPECT_EQ(names.size(), strlen("\"German\" \"Portuguese (Brazil)\" "));
  EXPECT_NE(names.find("\"German\" "), std::string::npos);
  EXPECT_NE(names.find("\"Portuguese (Brazil)\" "), std::string::npos);
  EXPECT_EQ(codes.size(), strlen("\"de\" \"pt_BR\" "));
  EXPECT_NE(codes.find("\"pt_BR\" "), std::string::npos);
  EXPECT_TRUE(Cvar_GetFlags("trans_languages") & CVAR_ROM);
  EXPECT_TRUE(Cvar_GetFlags("language") & CVAR_ARCHIVE);

  // A text the engine prints itself comes out in German.
  PrintCapture capture;
  Com_LoadConsoleHistory();
  EXPECT_EQ(capture.Text(), "Konnte conhistory nicht lesen.\n");
  EXPECT_STREQ(Trans_Translate("No translation here"), "No translation here");
}

// A context that is not in the catalogue gives the text back as written and doesn't fall back to
// the entry without context. For plurals, 0 takes the same form as 2. Without an entry the English
// rule decides: the first text for 1, the second for 2.
TEST_F(TranslateTest, GameDomainHasContextsAndPlurals) {
  Start("de");
  EXPECT_STREQ(Trans_TranslateGameContext("team", "Aliens"), "Außerirdische");
  EXPECT_STREQ(Trans_TranslateGame("Aliens"), "Fremde");
  EXPECT_STREQ(Trans_TranslateGameContext("menu", "Aliens"), "Aliens");
  EXPECT_STREQ(Trans_TranslateGamePlural("%d kill", "%d kills", 1), "%d Abschuss");
  EXPECT_STREQ(Trans_TranslateGamePlural("%d kill", "%d kills", 2), "%d Abschüsse");
  EXPECT_STREQ(Trans_TranslateGamePlural("%d kill", "%d kills", 0), "%d Abschüsse");
  EXPECT_STREQ(Trans_TranslateGamePlural("%d death", "%d deaths", 1), "%d death");
  EXPECT_STREQ(Trans_TranslateGamePlural("%d death", "%d deaths", 2), "%d deaths");
  // The domains are apart: engine texts are not looked up in the game's catalogue.
  EXPECT_STREQ(Trans_Translate("Aliens"), "Aliens");
  EXPECT_STREQ(Trans_DictionaryTranslate(TRANS_CLIENT, "Couldn't read %s.\n"), "Konnte %s nicht lesen.\n");
  EXPECT_STREQ(Trans_DictionaryTranslate(7, "Aliens"), "Aliens");  // no such domain
}

// English has no catalogue here; its texts come back as written. The warning gives the name of the
// wanted language, or Unknown Language if the code has none, and the line after it is in the
// language chosen instead.
TEST_F(TranslateTest, UnknownLanguagesFallBackToEnglishWithAWarning) {
  EXPECT_EQ(Start("xx"),
            "^3Warning: ^7Language \"Unknown Language\" (xx) not found. Default to \"English\" (en)\n"
            "Set language to English\nLoaded 2 languages\n");
  PrintCapture capture;
  Trans_SetLanguage("fr_FR");
  EXPECT_EQ(capture.Text(),
            "^3Warning: ^7Language \"French (France)\" (fr_FR) not found. Default to \"English\" (en)\n"
            "Set language to English\n");
  EXPECT_STREQ(Trans_CurrentLanguage(), "en");
  EXPECT_STREQ(Trans_TranslateGame("Aliens"), "Aliens");

  // A near match is no fallback: pt_PT takes the Brazilian catalogue.
  capture.Clear();
  Trans_SetLanguage("pt_PT.UTF-8");
  EXPECT_EQ(capture.Text(), "Idioma: Portuguese (Brazil)\n");
}

TEST_F(TranslateTest, LanguageComesFromTheLocaleOnFirstStart) {
  struct Case {
    const char *lang;
    const char *language;
  };
  // Without a locale the default en_US stands in.
  const Case cases[] = {{"de_DE.UTF-8", "de_DE"}, {"de", "en"}, {"C.UTF-8", "en_US"}, {nullptr, "en_US"}};
  for (const Case &c : cases) {
    // The last argument lets the value replace the one from the row before.
    if (c.lang) setenv("LANG", c.lang, 1);
    else unsetenv("LANG");
    // A language already set wins over the locale, so each row needs a fresh start that doesn't
    // inherit the one before.
    Trans_Shutdown();
    Start(nullptr);
    EXPECT_STREQ(Cvar_VariableString("language"), c.language) << (c.lang ? c.lang : "<unset>");
  }
  unsetenv("LANG");
  // A language already set is kept.
  setenv("LANG", "de_DE.UTF-8", 1);
  Trans_Shutdown();
  Start("pt_BR");
  EXPECT_STREQ(Cvar_VariableString("language"), "pt_BR");
  unsetenv("LANG");
}

TEST_F(TranslateTest, UpdateLanguageFollowsTheCvarAndTheConsoleKeys) {
  Start("en");
  // In English the translated default is the text itself. The later command has to replace it with
  // the German one.
  Cvar_Get("cl_consoleKeys", Trans_Translate("~ ` 0x7e 0x60"), CVAR_ARCHIVE);
  Cvar_Set("language", "de");
  EXPECT_STREQ(Trans_Translate("~ ` 0x7e 0x60"), "~ ` 0x7e 0x60");  // the cvar alone changes nothing
  PrintCapture capture;
  // The command takes up the language now in the cvar, and its own message is already in German.
  // It also renews the default of cl_consoleKeys.
  Cmd_ExecuteString("updatelanguage");
  EXPECT_EQ(capture.Text(), "Sprache ist jetzt German\n");
  EXPECT_STREQ(Cvar_FindVar("cl_consoleKeys")->resetString, "^ 0x5e");
}

// Four buffers take turns: the first result outlives three more calls, and the fifth call
// overwrites it. A caller that needs a text for longer has to copy it.
TEST_F(TranslateTest, ResultsRotateAndAreCutSafely) {
  // Before start-up (and without catalogues) texts come back as written, copied.
  const char *text = "plain";
  const char *first = Trans_Translate(text);
  EXPECT_NE(first, text);
  EXPECT_STREQ(first, "plain");
  Trans_Translate("two");
  Trans_Translate("three");
  Trans_Translate("four");
  EXPECT_STREQ(first, "plain");
  const char *fifth = Trans_Translate("five");
  EXPECT_EQ(fifth, first);
  EXPECT_STREQ(first, "five");
  EXPECT_STREQ(Trans_Translate(nullptr), "");

  // One byte of the buffer is kept for the NUL.
  EXPECT_EQ(strlen(Trans_Translate(std::string(2000, 'x').c_str())), (size_t)TRANS_BUFFER_CHARS - 1);
  // A character or a conversion the cut would split goes whole.
  std::string pad(TRANS_BUFFER_CHARS - 2, 'a');
  // The padding leaves room for one byte, but this character needs two, so neither is kept.
  EXPECT_EQ(std::string(Trans_Translate((pad + "\xc3\xa9").c_str())), pad);
  EXPECT_EQ(std::string(Trans_Translate((pad + "%d").c_str())), pad);
  // Padding and conversion together are TRANS_BUFFER_CHARS long, one more than fits. Cutting just
  // the f would leave a broken conversion for printf.
  EXPECT_EQ(std::string(Trans_Translate((pad.substr(3) + "%5.2f").c_str())), pad.substr(3));
  EXPECT_EQ(std::string(Trans_Translate((pad + "%%").c_str())), pad);
  // Here the %% fits exactly and stays; just the x behind it is cut.
  EXPECT_EQ(std::string(Trans_Translate((pad.substr(1) + "%%x").c_str())), pad.substr(1) + "%%");
}

TEST_F(TranslateTest, CatalogueProblemsReachTheConsole) {
  // Replaces the fixture's German catalogue, so it has to come before the start. The entry swaps
  // %s for %d, and the bogus line is the third, the number the error must name.
  WriteText(box.Base("main/translation/client/de.po"),
            "msgid \"Set language to %s\\n\"\nmsgstr \"%d\\n\"\n"  // would read an int
            "bogus\n");
  std::string out = Start("de");
  EXPECT_NE(out.find("^1translation/client/de.po:3: syntax error\n^7"), std::string::npos) << out;
  EXPECT_EQ(out.find("dropped"), std::string::npos) << out;  // warnings wait for trans_debug
  EXPECT_NE(out.find("Set language to German\n"), std::string::npos) << out;

  Cvar_Set("trans_debug", "1");
  PrintCapture capture;
  // Setting the same language again reads the catalogue anew, so the dropped entry is met a second
  // time, now with trans_debug on.
  Trans_SetLanguage("de");
  EXPECT_NE(capture.Text().find("^3translation/client/de.po:1: message dropped: its printf conversions differ"),
            std::string::npos)
      << capture.Text();
}

}  // namespace
