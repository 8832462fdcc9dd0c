/*
 * Feeds short texts to the script tokenizer and compares the tokens that come back: text, type,
 * subtype, values and line numbers. Most tests load a text from memory into an owning pointer and
 * read token by token; many need just the list of texts and go through one helper. Tests of
 * messages set up a PrintCapture before reading and compare the whole printed text, so a changed
 * wording or one extra line fails them. The length limits are probed from both sides, in one test
 * with inputs that must fail and in another with the longest that must pass.
 */
#include "common/script_lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/print_capture.h"
#include "support/script_files.h"

namespace {

// Releases a script through Script_Free, so a test that leaves early on a failed ASSERT still
// gives it back.
struct ScriptDeleter {
  void operator()(scriptFile_t *s) const { Script_Free(s); }
};
using ScriptPtr = std::unique_ptr<scriptFile_t, ScriptDeleter>;

// The size is passed explicitly, so a text with an embedded NUL is handed over whole. Callers
// often pass a temporary string that is gone before the first read, so the tests rely on the
// script keeping its own copy. The name mem.txt reappears in the expected messages.
ScriptPtr Load(const std::string &text) {
  return ScriptPtr(Script_LoadMemory(text.data(), (int)text.size(), "mem.txt"));
}

// Every token's text until the reading stops.
std::vector<std::string> Texts(const std::string &text) {
  ScriptPtr s = Load(text);
  std::vector<std::string> out;
  scriptToken_t t;
  // A zero return means the end of the text or an error, so the list alone can't tell the two
  // apart.
  while (Script_ReadToken(s.get(), &t)) {
    out.push_back(t.text);
  }
  return out;
}

// One number and what its token must hold. The expected text is apart from the input because
// suffixes are cut off, and the two values are apart because they can differ: 12.75 gives 12 and
// 12.75.
struct NumberCase {
  const char *input;
  const char *text;
  int subtype;
  uint32_t intValue;
  double floatValue;
};

TEST(ScriptLexer, NumberFormsAndValues) {
  const int I = NUMBER_INTEGER;
  const NumberCase cases[] = {
      {"0x1F", "0x1F", NUMBER_HEX | I, 31, 31},
      {"0X1f", "0X1f", NUMBER_HEX | I, 31, 31},
      {"017", "017", NUMBER_OCTAL | I, 15, 15},
      {"0", "0", NUMBER_OCTAL | I, 0, 0},
      {"018", "018", NUMBER_DECIMAL | I, 18, 18},
      {"0.5", "0.5", NUMBER_OCTAL | NUMBER_FLOAT, 0, 0.5},
      {"5.", "5.", NUMBER_DECIMAL | NUMBER_FLOAT, 5, 5},
      {".25", ".25", NUMBER_DECIMAL | NUMBER_FLOAT, 0, 0.25},
      {"12.75", "12.75", NUMBER_DECIMAL | NUMBER_FLOAT, 12, 12.75},
      {"1.5.7", "1.5.7", NUMBER_DECIMAL | NUMBER_FLOAT, 0, 1.5},  // second point stops
      {"10ul", "10", NUMBER_DECIMAL | I | NUMBER_UNSIGNED | NUMBER_LONG, 10, 10},
      {"10LU", "10", NUMBER_DECIMAL | I | NUMBER_UNSIGNED | NUMBER_LONG, 10, 10},
      {"7l", "7", NUMBER_DECIMAL | I | NUMBER_LONG, 7, 7},
      {"4294967295", "4294967295", NUMBER_DECIMAL | I, 4294967295u, 4294967295.0},
      // Accumulation saturates instead of wrapping.
      {"4294967296", "4294967296", NUMBER_DECIMAL | I, 4294967295u, 4294967295.0},
      {"0x123456789", "0x123456789", NUMBER_HEX | I, 4294967295u, 4294967295.0},
      {"077777777777", "077777777777", NUMBER_OCTAL | I, 4294967295u, 4294967295.0},
      {"5e9.0", "5", NUMBER_DECIMAL | I, 5, 5},
      {"99999999999.5", "99999999999.5", NUMBER_DECIMAL | NUMBER_FLOAT, 4294967295u, 99999999999.5},
  };
  for (const NumberCase &c : cases) {
    SCOPED_TRACE(c.input);
    ScriptPtr s = Load(c.input);
    scriptToken_t t;
    // A failed read must stop the test here, or the checks below would look at a token that was
    // not filled.
    ASSERT_EQ(Script_ReadToken(s.get(), &t), 1);
    EXPECT_EQ(t.type, TOKEN_NUMBER);
    EXPECT_STREQ(t.text, c.text);
    EXPECT_EQ(t.subtype, c.subtype);
    EXPECT_EQ(t.intValue, c.intValue);
    EXPECT_DOUBLE_EQ(t.floatValue, c.floatValue);
  }
}

// After a fraction an l is swallowed but a u is not: 1.5u gives 1.5 and u, and 2.5lu gives 2.5 and
// u.
TEST(ScriptLexer, FloatSuffixUStartsTheNextToken) {
  EXPECT_EQ(Texts("1.5u 2.5lu"), (std::vector<std::string>{"1.5", "u", "2.5", "u"}));
}

// What subtype means depends on the type. For names, literals and strings it is the length of the
// text, quotes included, so 'c' has 3 and "str" has 5; for punctuation it is the id from the
// table.
TEST(ScriptLexer, TypesAndSubtypesOfOtherTokens) {
  ScriptPtr s = Load("name_1 'c' \"str\" ;");
  scriptToken_t t;
  ASSERT_TRUE(Script_ReadToken(s.get(), &t));
  EXPECT_EQ(t.type, TOKEN_NAME);
  EXPECT_EQ(t.subtype, 6);
  ASSERT_TRUE(Script_ReadToken(s.get(), &t));
  EXPECT_EQ(t.type, TOKEN_LITERAL);
  EXPECT_STREQ(t.text, "'c'");
  EXPECT_EQ(t.subtype, 3);
  ASSERT_TRUE(Script_ReadToken(s.get(), &t));
  EXPECT_EQ(t.type, TOKEN_STRING);
  EXPECT_STREQ(t.text, "\"str\"");
  EXPECT_EQ(t.subtype, 5);
  ASSERT_TRUE(Script_ReadToken(s.get(), &t));
  EXPECT_EQ(t.type, TOKEN_PUNCTUATION);
  EXPECT_EQ(t.subtype, P_SEMICOLON);
  EXPECT_FALSE(Script_ReadToken(s.get(), &t));
}

// Each entry of the table reads back as itself, whatever follows it, so the
// chains really are longest first.
TEST(ScriptLexer, PunctuationTableReadsLongestFirst) {
  // Ids run from 1 to NUM_PUNCTUATIONS inclusive. The ids just outside, 0 and NUM_PUNCTUATIONS +
  // 1, must give null, as checked after the loop.
  for (int id = 1; id <= NUM_PUNCTUATIONS; id++) {
    const char *text = Script_PunctuationText(id);
    // Building a std::string from a null pointer below would be undefined, so the test stops here.
    ASSERT_NE(text, nullptr);
    SCOPED_TRACE(text);
    ScriptPtr s = Load(std::string(text) + " x");
    scriptToken_t t;
    ASSERT_TRUE(Script_ReadToken(s.get(), &t));
    EXPECT_EQ(t.type, TOKEN_PUNCTUATION);
    EXPECT_EQ(t.subtype, id);
    EXPECT_STREQ(t.text, text);
  }
  EXPECT_EQ(Script_PunctuationText(0), nullptr);
  EXPECT_EQ(Script_PunctuationText(NUM_PUNCTUATIONS + 1), nullptr);
  EXPECT_STREQ(Script_PunctuationText(P_BACKSLASH), "\\");
}

// The longest punctuation wins, so a>>=b holds one >>= and not >> and =. The literal with \xC3 is
// written in two pieces because a hexadecimal escape in C++ would take the c and d after it as
// digits too. The text with a NUL needs its length of 3 spelled out, or the string would end at
// the a.
TEST(ScriptLexer, SplitsTextIntoTokens) {
  EXPECT_EQ(Texts("a>>=b"), (std::vector<std::string>{"a", ">>=", "b"}));
  EXPECT_EQ(Texts("a->b"), (std::vector<std::string>{"a", "->", "b"}));
  EXPECT_EQ(Texts("a>>b>c"), (std::vector<std::string>{"a", ">>", "b", ">", "c"}));
  // Bytes 128-255 are blanks.
  EXPECT_EQ(Texts("ab\xC3" "cd"), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_EQ(Texts("x.y .5"), (std::vector<std::string>{"x", ".", "y", ".5"}));
  EXPECT_EQ(Texts("a // c\nb /* c\n */ c"), (std::vector<std::string>{"a", "b", "c"}));
  // Reading stops at an embedded NUL as at the end.
  EXPECT_EQ(Texts(std::string("a\0b", 3)), (std::vector<std::string>{"a"}));
}

// The open comment swallows the b on the next line too, yet the token before it is still returned.
// One capture spans both reads, so the last check covers both.
TEST(ScriptLexer, UnterminatedCommentEndsTheTextSilently) {
  PrintCapture capture;
  EXPECT_EQ(Texts("a /* never closed\n b"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(Texts("a // to the end"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(capture.Text(), "");
}

// Blanks, line breaks and comments between two quoted texts don't keep them apart. The joined
// token has one pair of quotes.
TEST(ScriptLexer, AdjacentQuotedTextsJoin) {
  EXPECT_EQ(Texts("\"a\"\n// comment\n\"b\" c"), (std::vector<std::string>{"\"ab\"", "c"}));
  EXPECT_EQ(Texts("'a''b'"), (std::vector<std::string>{"'ab'"}));
  // Different quotes do not join.
  EXPECT_EQ(Texts("\"a\" 'b'"), (std::vector<std::string>{"\"a\"", "'b'"}));
}

TEST(ScriptLexer, LinesAndLinesCrossed) {
  ScriptPtr s = Load("a\n\nb /* \n */ c \"x\"\n\n\"y\" d");
  scriptToken_t t;
  const int lines[] = {1, 3, 4, 4, 6};
  const int crossed[] = {0, 2, 1, 0, 0};  // d follows the string that ends on line 6
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(Script_ReadToken(s.get(), &t));
    EXPECT_EQ(t.line, lines[i]) << t.text;
    EXPECT_EQ(t.linesCrossed, crossed[i]) << t.text;
  }
}

// A backslash with digits is decimal, so \65 is A, just as \x41 is 4 * 16 + 1 = 65. Values above
// 255 become 255 with a message: \300 is 300 and \x1ff is 511. An unknown escape prints a message
// and leaves a NUL followed by the letter itself. The read succeeds in all these rows.
TEST(ScriptLexer, EscapeSequences) {
  PrintCapture capture;
  struct {
    const char *input;
    std::string text;
    const char *message;
  } cases[] = {
      {"\"\\x41\"", "\"A\"", nullptr},
      {"\"\\n\\t\\\\\\\"\\'\\?\"", "\"\n\t\\\"'?\"", nullptr},
      {"\"\\65\"", "\"A\"", nullptr},
      {"\"\\300\"", "\"\xff\"", "too large value in escape character"},
      {"\"\\x1ff\"", "\"\xff\"", "too large value in escape character"},
      // Only hexadecimal digits belong to \x.
      {"\"\\x4G\"", "\"\x04G\"", nullptr},
      {"\"\\q\"", std::string("\"\0q\"", 4), "unknown escape char"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    // The check below compares the whole output, so messages of the row before must go first.
    capture.Clear();
    ScriptPtr s = Load(c.input);
    scriptToken_t t;
    ASSERT_TRUE(Script_ReadToken(s.get(), &t));
    // The length comes from subtype because the \q row has a NUL inside its text, where a C string
    // comparison would stop.
    EXPECT_EQ(std::string(t.text, (size_t)t.subtype), c.text);
    if (c.message) {
      EXPECT_EQ(capture.Text(), std::string("file mem.txt, line 1: ") + c.message + "\n");
    } else {
      EXPECT_EQ(capture.Text(), "");
    }
  }
}

// The limits count quotes and prefixes. 1021 letters and two quotes make 1023, one too many for a
// string, and 0x with 1022 digits makes 1024. Two parts of 600 letters would each fit but are
// refused when joined.
TEST(ScriptLexer, ErrorsStopTheRead) {
  PrintCapture capture;
  const std::string q = "\"";
  struct {
    std::string input;
    const char *message;
  } cases[] = {
      {std::string(1024, 'n'), "name longer than MAX_TOKEN_CHARS = 1024"},
      {"@", "can't read token"},
      {"\"abc", "missing trailing quote"},
      {"\"ab\ncd\"", "newline inside string \"ab"},
      {q + std::string(1021, 's') + q, "string longer than MAX_TOKEN_CHARS = 1024"},
      // The limit holds across joined parts.
      {q + std::string(600, 's') + q + " " + q + std::string(600, 's') + q,
       "string longer than MAX_TOKEN_CHARS = 1024"},
      {"0x" + std::string(1022, 'f'), "hexadecimal number longer than MAX_TOKEN_CHARS = 1024"},
      {std::string(1023, '1'), "number longer than MAX_TOKEN_CHARS = 1024"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    capture.Clear();
    ScriptPtr s = Load(c.input);
    scriptToken_t t;
    EXPECT_EQ(Script_ReadToken(s.get(), &t), 0);
    EXPECT_EQ(capture.Text(), std::string("file mem.txt, line 1: ") + c.message + "\n");
  }
}

// Each input is one character shorter than a failing one in the test above: 1023 for a name, 1022
// for a string with its quotes, 1023 for a hexadecimal number with its 0x and 1022 for a decimal
// one. A changed limit moves both tests.
TEST(ScriptLexer, LongestTokensThatFit) {
  const std::string q = "\"";
  const std::string inputs[] = {
      std::string(1023, 'n'),
      q + std::string(1020, 's') + q,
      "0x" + std::string(1021, 'f'),
      std::string(1022, '1'),
  };
  for (const std::string &input : inputs) {
    ScriptPtr s = Load(input);
    scriptToken_t t;
    ASSERT_TRUE(Script_ReadToken(s.get(), &t));
    EXPECT_EQ(std::string(t.text), input);
  }
}

TEST(ScriptLexer, LoadFileThroughTheReader) {
  ScriptFiles files;
  files.Add("scripts/a.txt", "hello");
  ScriptPtr s(Script_LoadFile("scripts/a.txt"));
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->fileName, "scripts/a.txt");
  EXPECT_EQ(s->length, 5);
  scriptToken_t t;
  ASSERT_TRUE(Script_ReadToken(s.get(), &t));
  EXPECT_STREQ(t.text, "hello");
  EXPECT_FALSE(Script_ReadToken(s.get(), &t));
  EXPECT_TRUE(Script_EndOfScript(s.get()));

  EXPECT_EQ(Script_LoadFile("scripts/missing.txt"), nullptr);
  EXPECT_EQ(Script_LoadFile(""), nullptr);
  // The log of requested names has no entry for the empty name, so that one is refused before the
  // reader is asked.
  EXPECT_EQ(files.Requests(), "scripts/a.txt;scripts/missing.txt;");
}

// The quotes at the two ends are removed independently of each other, so a text with just one of
// them loses that one, and a lone quote becomes empty.
TEST(ScriptLexer, StripDoubleQuotes) {
  const char *cases[][2] = {{"\"ab\"", "ab"}, {"\"ab", "ab"}, {"ab\"", "ab"}, {"ab", "ab"},
                            {"\"", ""},       {"", ""}};
  for (auto &c : cases) {
    char buffer[16];
    // The quotes are stripped in place, so the literal is first copied to memory that may be
    // written. The longest case needs 5 bytes with its NUL.
    strcpy(buffer, c[0]);
    Script_StripDoubleQuotes(buffer);
    EXPECT_STREQ(buffer, c[1]) << c[0];
  }
}

}  // namespace
