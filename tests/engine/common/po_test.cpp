/*
 * Checks the loader for gettext PO catalogues, from text to lookup. Each test feeds a catalogue
 * through the Catalogue wrapper, which loads it with Po_Load, gathers the loader's messages in the
 * shared reports list and frees the result at the end of the scope. Tests then compare
 * translations, found by context and msgid or by count, and the messages. Loading another
 * catalogue clears reports, so messages have to be checked before the next one is built. The last
 * test compares the loaded entries with those in a file compiled by msgfmt.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/po.h"

namespace {

// Shared at file level because the callback receives only a level and a text, with no pointer
// through which a test could pass its own list.
std::vector<std::string> reports;

// The one-letter prefix lets a test check the level and the text in one string search.
void Collect(int level, const char *text) {
  reports.push_back(std::string(level == PO_ERROR ? "E " : level == PO_WARNING ? "W " : "N ") + text);
}

// Owns cat and frees it in the destructor, so an object must not be copied. The text is often a
// temporary that is gone after construction, so lookups rely on the catalogue keeping its own
// strings.
struct Catalogue {
  explicit Catalogue(const std::string &text) {
    reports.clear();
    cat = Po_Load(text.data(), (int)text.size(), "test.po", Collect);
  }
  ~Catalogue() { Po_Free(cat); }
  std::string T(const char *id, const char *context = nullptr) const {
    const char *t = Po_Translate(cat, context, id);
    // std::string cannot be built from a null pointer, so a miss becomes a visible marker that can
    // be compared like any other result.
    return t ? t : "<none>";
  }
  std::string P(const char *id, unsigned long n) const {
    const char *t = Po_TranslatePlural(cat, nullptr, id, n);
    return t ? t : "<none>";
  }
  poCatalogue_t *cat;
};

std::string Reports() {
  std::string all;
  for (const std::string &r : reports) all += r;
  return all;
}

// The doubled backslash leaves \n as an escape for the PO reader to decode, while the single one
// ends the source line. The rule sends 1 and 21 to form 0, 3 to form 1 and 11 to form 2.
const char kHeader[] =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
    "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n";

// Also covers entries that follow each other without a blank line: a new msgid after a finished
// msgstr begins the next entry.
TEST(PoTest, ReadsEntriesContextsPluralsAndContinuations) {
  Catalogue c(std::string(kHeader) +
              "# translator comment\n"
              "#: src/file.cpp:12\n"
              "#, c-format\n"
              "msgid \"Loaded %u file\\n\"\n"
              "msgid_plural \"Loaded %u files\\n\"\n"
              "msgstr[0] \"Загружен %u файл\\n\"\n"
              "msgstr[1] \"Загружено %u файла\\n\"\n"
              "msgstr[2] \"Загружено %u файлов\\n\"\n"
              "\n"
              "msgctxt \"menu\"\n"
              "msgid \"Open\"\n"
              "msgstr \"Открыть\"\n"
              "\n"
              "msgid \"Open\"\n"
              "msgstr \"Открой\"\n"
              "\n"
              "msgid \"\"\n"
              "\"Two \"\n"
              "  \"parts\"\n"
              "msgstr \"Две \"\n"
              "\"части\"\n"
              "msgid \"tab\\there \\\"q\\\" \\\\ \\101\\x42\\n\"\n"
              "msgstr \"ok\"\n");
  EXPECT_EQ(Reports(), "");
  // The plural entry, Open with and without a context, "Two parts" and the escape entry; the
  // header is not counted.
  EXPECT_EQ(c.cat->numEntries, 5);
  EXPECT_EQ(c.P("Loaded %u file\n", 1), "Загружен %u файл\n");
  EXPECT_EQ(c.P("Loaded %u file\n", 3), "Загружено %u файла\n");
  EXPECT_EQ(c.P("Loaded %u file\n", 11), "Загружено %u файлов\n");
  EXPECT_EQ(c.P("Loaded %u file\n", 21), "Загружен %u файл\n");
  EXPECT_EQ(c.T("Loaded %u file\n"), "Загружен %u файл\n");  // a plural entry's first form
  EXPECT_EQ(c.T("Open", "menu"), "Открыть");
  EXPECT_EQ(c.T("Open"), "Открой");
  EXPECT_EQ(c.T("Open", "other"), "<none>");
  EXPECT_EQ(c.T("Open", ""), "<none>");  // an empty context is a context
  EXPECT_EQ(c.T("Two parts"), "Две части");
  // Octal 101 is A and hexadecimal 42 is B, so the key holds decoded characters, not the escapes
  // as written.
  EXPECT_EQ(c.T("tab\there \"q\" \\ AB\n"), "ok");
  EXPECT_EQ(c.T("missing"), "<none>");
  EXPECT_EQ(c.T(""), "<none>");  // the header is no message
  EXPECT_EQ(c.P("Open", 5), "<none>");  // one form only: not for every count
}

// None of these entries is an error, so all are passed over without a report. The flag line after
// "kept" belongs to the entry below it; applying it to the one just finished would lose a good
// translation.
TEST(PoTest, SkipsWhatIsNoTranslation) {
  Catalogue c(std::string(kHeader) +
              "#, fuzzy\n"
              "msgid \"fuzzy\"\n"
              "msgstr \"unsure\"\n"
              "\n"
              "msgid \"empty\"\n"
              "msgstr \"\"\n"
              "\n"
              "#~ msgid \"old\"\n"
              "#~ msgstr \"obsolete\"\n"
              "\n"
              "msgid \"first form missing\"\n"
              "msgid_plural \"forms\"\n"
              "msgstr[0] \"\"\n"
              "msgstr[1] \"b\"\n"
              "msgstr[2] \"c\"\n"
              "\n"
              "msgid \"kept\"\n"
              "msgstr \"yes\"\n"
              "#, fuzzy, c-format\n"
              "msgid \"fuzzy too\"\n"
              "msgstr \"no\"\n"
              "msgid \"empty form\"\n"
              "msgid_plural \"empty forms\"\n"
              "msgstr[0] \"one\"\n"
              "msgstr[1] \"\"\n");
  EXPECT_EQ(Reports(), "");
  EXPECT_EQ(c.T("fuzzy"), "<none>");
  EXPECT_EQ(c.T("empty"), "<none>");
  EXPECT_EQ(c.T("old"), "<none>");
  EXPECT_EQ(c.T("first form missing"), "<none>");
  EXPECT_EQ(c.T("kept"), "yes");
  EXPECT_EQ(c.T("fuzzy too"), "<none>");
  // Count 1 selects the filled form 0, count 2 the empty form 1, and count 5 form 2, which the
  // entry does not have. A gap in one form does not cost the others.
  EXPECT_EQ(c.P("empty form", 1), "one");
  EXPECT_EQ(c.P("empty form", 2), "<none>");  // a form nobody wrote
  EXPECT_EQ(c.P("empty form", 5), "<none>");  // a form the entry lacks
}

// A translated format with other conversions would make printf read its arguments with the wrong
// types, so the order and kind have to match the original. A literal %% takes no argument and may
// move, as in "%5.2f %%". There is no header here, so plurals use the default rule with two forms.
TEST(PoTest, DropsEntriesThatChangeTheirConversions) {
  Catalogue c(
      "msgid \"Hello %s\"\nmsgstr \"Hallo %s\"\n"
      "msgid \"Got %d of %s\"\nmsgstr \"%s hat %d\"\n"           // reordered
      "msgid \"%s joined\"\nmsgstr \"%s%n ist da\"\n"           // one added
      "msgid \"100%% sure\"\nmsgstr \"%s sicher\"\n"            // literal turned into one
      "msgid \"No conversions\"\nmsgstr \"Keine %x\"\n"
      "msgid \"%5.2f%%\"\nmsgstr \"%5.2f %%\"\n"
      "msgid \"%d item\"\nmsgid_plural \"%d items\"\nmsgstr[0] \"%d Ding\"\nmsgstr[1] \"%s Dinge\"\n"
      "msgid \"one item\"\nmsgid_plural \"%d items\"\nmsgstr[0] \"%d Ding\"\nmsgstr[1] \"%d Dinge\"\n");
  EXPECT_EQ(c.T("Hello %s"), "Hallo %s");
  EXPECT_EQ(c.T("Got %d of %s"), "<none>");
  EXPECT_EQ(c.T("%s joined"), "<none>");
  EXPECT_EQ(c.T("100%% sure"), "<none>");
  EXPECT_EQ(c.T("No conversions"), "<none>");
  EXPECT_EQ(c.T("%5.2f%%"), "%5.2f %%");
  EXPECT_EQ(c.P("%d item", 2), "<none>");
  // Forms are checked against msgid_plural.
  EXPECT_EQ(c.P("one item", 1), "%d Ding");
  EXPECT_EQ(reports.size(), 5u) << Reports();
  EXPECT_NE(Reports().find("W test.po:3: message dropped: its printf conversions differ"), std::string::npos)
      << Reports();
}

TEST(PoTest, ConvertsTheHeadersCharset) {
  // The final e is written as \x65 because a plain e straight after \xdf would be read as one more
  // hex digit.
  std::string latin =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n"
      "msgid \"Gr\xfc\xdf\"\nmsgstr \"Gr\xfc\xdf\x65\"\n";
  Catalogue c(latin);
  EXPECT_EQ(Reports(), "");
  // The source literals are UTF-8, so the lookup works only if the msgid was converted along with
  // the msgstr.
  EXPECT_EQ(c.T("Grüß"), "Grüße");
  EXPECT_STREQ(c.cat->charset, "ISO-8859-1");

  // Bytes that are no UTF-8 in a UTF-8 catalogue cost their entry only.
  Catalogue u(
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "msgid \"bad\"\nmsgstr \"\xff\xfe\"\n"
      "msgid \"overlong\"\nmsgstr \"\xc0\xaf\"\n"
      "msgid \"good\"\nmsgstr \"gut\"\n");
  EXPECT_EQ(u.T("bad"), "<none>");
  // C0 AF spells a slash in two bytes where one is enough, which UTF-8 forbids.
  EXPECT_EQ(u.T("overlong"), "<none>");
  EXPECT_EQ(u.T("good"), "gut");
  EXPECT_EQ(reports.size(), 2u) << Reports();

  Catalogue unknown("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=NO-SUCH-SET\\n\"\n"
                    "msgid \"a\"\nmsgstr \"b\"\n");
  // With an unknown charset no text can be converted, so no entry loads, yet the catalogue itself
  // is still returned.
  EXPECT_EQ(unknown.cat->numEntries, 0);
  EXPECT_NE(Reports().find("E test.po: unsupported charset \"NO-SUCH-SET\""), std::string::npos) << Reports();

  // The template placeholder and a missing charset both read as UTF-8.
  Catalogue tmpl("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=CHARSET\\n\"\n"
                 "msgid \"a\"\nmsgstr \"\xc3\xa4\"\n");
  EXPECT_EQ(tmpl.T("a"), "ä");
}

TEST(PoTest, ReportsMalformedEntriesAndKeepsTheRest) {
  // A broken entry and the message expected for it, with the line where the loader has to place
  // it.
  struct Case {
    const char *text;
    const char *report;
  };
  // A missing msgstr is placed at the msgid that lacks it, since the gap shows only when the next
  // entry or the end arrives. Most other faults are placed at the line that holds them. An escaped
  // NUL is refused because stored strings end at the first NUL.
  const Case cases[] = {
      {"msgid \"a\nmsgstr \"b\"\n", "test.po:1: unterminated string"},
      {"msgid \"a\\q\"\nmsgstr \"b\"\n", "test.po:1: invalid escape sequence"},
      {"msgid \"a\\0\"\nmsgstr \"b\"\n", "test.po:1: NUL in string"},
      {"msgid \"a\"\nmsgstr \"b\" junk\n", "test.po:2: unexpected text after the string"},
      {"msgid \"a\"\n", "test.po:1: missing msgstr"},
      {"msgstr \"b\"\n", "test.po:1: misplaced msgstr"},
      {"msgid \"a\"\nmsgid \"b\"\nmsgstr \"c\"\n", "test.po:1: missing msgstr"},
      {"msgid \"a\"\nmsgstr[0] \"b\"\n", "test.po:2: msgstr[n] without msgid_plural"},
      {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"b\"\n", "test.po:3: a plural entry needs msgstr[n]"},
      {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[1] \"b\"\n", "test.po:3: msgstr[n] out of order"},
      {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[x] \"b\"\n", "test.po:3: malformed msgstr[n]"},
      {"\"floating\"\n", "test.po:1: string without a keyword"},
      {"msgid a\nmsgstr \"b\"\n", "test.po:1: expected a quoted string"},
      {"bogus \"a\"\n", "test.po:1: syntax error"},
      {"msgctxt \"c\"\nmsgctxt \"d\"\nmsgid \"a\"\nmsgstr \"b\"\n", "test.po:2: msgctxt after msgctxt"},
  };
  for (const Case &k : cases) {
    // The broken entry goes; the one after it still loads.
    Catalogue c(std::string(k.text) + "\nmsgid \"next\"\nmsgstr \"ok\"\n");
    // A substring search, because each report carries a level prefix and one broken entry may
    // cause further reports.
    EXPECT_NE(Reports().find(k.report), std::string::npos) << k.text << "\n" << Reports();
    EXPECT_EQ(c.T("next"), "ok") << k.text;
    EXPECT_EQ(c.T("a"), "<none>") << k.text;
  }

  // A complete entry survives a bad line after it.
  Catalogue after("msgid \"a\"\nmsgstr \"b\"\nbogus\n");
  // The entry was finished before the bad line, so the error must not take it along.
  EXPECT_EQ(after.T("a"), "b");

  // A context whose entry broke must not leave its msgid loaded without it.
  Catalogue ctx("msgctxt \"c\" x\nmsgid \"a\"\nmsgstr \"b\"\n");
  // The text after the context string spoils that line. Loading the msgid anyway would file the
  // translation under no context, where T("a") would find it.
  EXPECT_EQ(ctx.T("a"), "<none>");

  // Duplicates: the first definition wins.
  Catalogue dup("msgid \"a\"\nmsgstr \"first\"\n\nmsgid \"a\"\nmsgstr \"second\"\n");
  EXPECT_EQ(dup.T("a"), "first");
  EXPECT_NE(Reports().find("duplicate message \"a\""), std::string::npos);

  // Empty input, a lone header, CRLF lines and a byte-order mark.
  Catalogue empty("");
  EXPECT_EQ(empty.cat->numEntries, 0);
  Catalogue crlf("\xef\xbb\xbfmsgid \"a\"\r\nmsgstr \"b\"\r\n");
  EXPECT_EQ(crlf.T("a"), "b");
  // Covers the CRLF catalogue only, since building it cleared the earlier reports.
  EXPECT_EQ(Reports(), "");
}

TEST(PoTest, InvalidPluralFormsLeavePluralsUntranslated) {
  // Dividing by zero is valid syntax, so this rule is accepted and fails on each lookup. The
  // second rule below does not parse, which clears pluralValid; plural lookups then find nothing,
  // while a plain lookup still returns the first form.
  Catalogue c("msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=n/0;\\n\"\n"
              "msgid \"%d apple\"\nmsgid_plural \"%d apples\"\nmsgstr[0] \"%d Apfel\"\nmsgstr[1] \"%d Äpfel\"\n");
  EXPECT_EQ(c.P("%d apple", 1), "<none>");  // evaluation divides by zero
  Catalogue broken("msgid \"\"\nmsgstr \"Plural-Forms: nplurals=2; plural=n +;\\n\"\n"
                   "msgid \"%d apple\"\nmsgid_plural \"%d apples\"\nmsgstr[0] \"%d Apfel\"\nmsgstr[1] \"%d Äpfel\"\n");
  EXPECT_FALSE(broken.cat->pluralValid);
  EXPECT_EQ(broken.P("%d apple", 2), "<none>");
  EXPECT_EQ(broken.T("%d apple"), "%d Apfel");
  EXPECT_NE(Reports().find("invalid Plural-Forms"), std::string::npos);
}

// ---------------------------------------------------------------------------
// msgfmt as the oracle: a catalogue it accepts loads here with the same entries.

uint32_t Word(const std::string &mo, size_t at) {
  uint32_t v;
  memcpy(&v, mo.data() + at, 4);
  return v;
}

// Each table row is a length and an offset, 8 bytes together, so row 2 starts at table + 16.
// Cutting by length keeps the NULs inside plural entries.
std::string MoString(const std::string &mo, size_t table, uint32_t i) {
  uint32_t len = Word(mo, table + 8 * i), off = Word(mo, table + 8 * i + 4);
  return mo.substr(off, len);
}

TEST(PoTest, LoadsWhatMsgfmtCompiles) {
  // system returns 0 only when the command ran and succeeded, so a machine without msgfmt skips
  // the test instead of failing it.
  if (system("msgfmt --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "msgfmt is not installed";
  const std::string po =
      std::string("# A catalogue as translators write them.\n"
      "msgid \"\"\nmsgstr \"\"\n"
      "\"Project-Id-Version: cindermarrow 0.16.0\\n\"\n"
      "\"PO-Revision-Date: 2024-01-01 00:00+0000\\n\"\n"
      "\"Last-Translator: Nobody <nobody@example.invalid>\\n\"\n"
      "\"Language-Team: Russian\\n\"\n"
      "\"Language: ru\\n\"\n"
      "\"MIME-Version: 1.0\\n\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Content-Transfer-Encoding: 8bit\\n\"\n"
      "\"Plural-Forms: nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && "
      "(n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n\n") +
      "#: a.cpp:1\n#, c-format\nmsgid \"Set language to %s\\n\"\nmsgstr \"Язык: %s\\n\"\n\n"
      "#, c-format\nmsgid \"%d player\"\nmsgid_plural \"%d players\"\n"
      "msgstr[0] \"%d игрок\"\nmsgstr[1] \"%d игрока\"\nmsgstr[2] \"%d игроков\"\n\n"
      "msgctxt \"team\"\nmsgid \"Aliens\"\nmsgstr \"Чужие\"\n\n"
      "msgctxt \"verb\"\nmsgid \"Build\"\nmsgstr \"Строить\"\n\n"
      "msgid \"Build\"\nmsgstr \"Постройка\"\n\n"
      "msgid \"\"\n\"long \"\n\"text\\tand \\\"quotes\\\"\"\nmsgstr \"\"\n\"длинный \"\n\"текст\"\n\n"
      "#, fuzzy\nmsgid \"Unsure\"\nmsgstr \"Неуверенно\"\n\n"
      "msgid \"Untranslated\"\nmsgstr \"\"\n\n"
      "#~ msgid \"Gone\"\n#~ msgstr \"Ушло\"\n";
  const std::string dir = "po_oracle";
  // The result is ignored because the folder may remain from an earlier run.
  mkdir(dir.c_str(), 0755);
  // The temporary stream is destroyed at the end of this statement, which writes out and closes
  // the file before msgfmt opens it.
  std::ofstream(dir + "/ru.po", std::ios::binary) << po;
  ASSERT_EQ(system(("msgfmt -c -o " + dir + "/ru.mo " + dir + "/ru.po").c_str()), 0);
  std::ifstream in(dir + "/ru.mo", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string mo = bytes.str();
  // Seven 32-bit words make up the MO header, so the reads at offsets 0 to 16 below stay inside
  // the file.
  ASSERT_GE(mo.size(), 28u);
  // The magic number reads this way only if the file has the host's byte order, which Word depends
  // on.
  ASSERT_EQ(Word(mo, 0), 0x950412deu);

  // msgfmt's table: key (context, msgid) -> the forms joined by NULs.
  std::map<std::string, std::string> expected;
  // The word at 8 is the number of strings; 12 and 16 hold the offsets of the original and
  // translation tables, where the same row belongs to the same message.
  for (uint32_t i = 0; i < Word(mo, 8); i++) {
    std::string key = MoString(mo, Word(mo, 12), i);
    if (key.empty()) continue;  // the header
    // If there is no NUL, find returns npos and substr keeps the whole key. A context stays in
    // front, so the loader has to join context and msgid as msgfmt does for the maps to match.
    key = key.substr(0, key.find('\0'));  // without msgid_plural
    expected[key] = MoString(mo, Word(mo, 16), i);
  }

  Catalogue c(po);
  EXPECT_EQ(Reports(), "");
  std::map<std::string, std::string> loaded;
  for (int i = 0; i < c.cat->numEntries; i++) {
    const poEntry_t &e = c.cat->entries[i];
    std::string forms;
    // An entry's forms lie back to back in text, each ended by a NUL, so stepping over strlen + 1
    // reaches the next one. They are joined as in the MO file, with a NUL between forms and none
    // at the end.
    const char *s = c.cat->text + e.strings;
    for (int k = 0; k < e.numStrings; k++) {
      if (k) forms += '\0';
      forms += s;
      s += strlen(s) + 1;
    }
    loaded[c.cat->text + e.key] = forms;
  }
  EXPECT_EQ(loaded, expected);
  // Rules out two empty maps comparing equal. Six remain because msgfmt leaves out the fuzzy,
  // untranslated and obsolete entries.
  EXPECT_EQ(expected.size(), 6u);
}

}  // namespace
