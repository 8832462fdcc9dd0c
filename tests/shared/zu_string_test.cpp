/*
 * Checks the shared string functions: bounded copying and formatting, comparing, number parsing,
 * the two tokenisers, and the handling of colour codes, file names, wildcards and UTF-8. Most
 * tests run a table of inputs through one function. Buffers are often filled with a marker
 * character beforehand, so that a write past the given size shows. Errors are caught with
 * CatchError and printed warnings with PrintCapture. Several functions return shared buffers or
 * edit their argument in place, so the order of calls and checks matters in those tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zu_shared.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

TEST(ZuStringCopy, StrncpyzTruncatesFillsAndTerminates) {
  char buf[8];
  memset(buf, 'x', sizeof(buf));
  // Size counts the terminator, so 4 leaves room for three characters.
  Zu_strncpyz(buf, "abcdef", 4);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'x');  // nothing written past size

  memset(buf, 'x', sizeof(buf));
  Zu_strncpyz(buf, "ab", 6);
  EXPECT_STREQ(buf, "ab");
  // The rest of the given size is filled with zeros, not just one terminator: bytes 2 to 5 here,
  // while byte 6 keeps its marker.
  for (int i = 2; i < 6; i++) EXPECT_EQ(buf[i], '\0') << i;
  EXPECT_EQ(buf[6], 'x');
}

TEST(ZuStringCopy, StrncpyzRefusals) {
  char buf[4];
  // The two forms make the same three checks but differ in the error level and in the wording of
  // the message.
  struct Case {
    bool fatalForm;
    char *dest;
    const char *src;
    int size;
    int code;
    const char *text;
  } cases[] = {
      {false, nullptr, "a", 4, ERR_DROP, "Zu_strncpyz: NULL dest"},
      {false, buf, nullptr, 4, ERR_DROP, "Zu_strncpyz: NULL src"},
      {false, buf, "a", 0, ERR_DROP, "Zu_strncpyz: destsize < 1"},
      {true, nullptr, "a", 4, ERR_FATAL, "Zu_strncpyz: NULL dst"},
      {true, buf, nullptr, 4, ERR_FATAL, "Zu_strncpyz: NULL src"},
      {true, buf, "a", 0, ERR_FATAL, "Zu_strncpyz: dstSize < 1"},
  };
  for (const Case &c : cases) {
    CaughtError e = CatchError([&] {
      if (c.fatalForm)
        Zu_strncpyzFatal(c.dest, c.src, c.size);
      else
        Zu_strncpyz(c.dest, c.src, c.size);
    });
    EXPECT_TRUE(e.raised) << c.text;
    EXPECT_EQ(e.code, c.code) << c.text;
    EXPECT_EQ(e.text, c.text);
  }
}

TEST(ZuStringCopy, StrcatBoundsAndOverflow) {
  char buf[8] = "abc";
  // Cut without a word to the seven characters that fit beside the terminator.
  Zu_strcat(buf, sizeof(buf), "defghij");
  EXPECT_STREQ(buf, "abcdefg");

  // Exactly size - 1 characters already: nothing appended, no error.
  CaughtError e = CatchError([&] { Zu_strcat(buf, sizeof(buf), "x"); });
  EXPECT_FALSE(e.raised);
  EXPECT_STREQ(buf, "abcdefg");

  // No terminator within size: caught without reading past the buffer.
  char full[4] = {'a', 'b', 'c', 'd'};
  e = CatchError([&] { Zu_strcat(full, sizeof(full), "x"); });
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "Zu_strcat: already overflowed");
}

TEST(ZuStringCompare, Table) {
  // Results are exactly -1, 0 or 1. Null sorts before a string and equals another null. A limit of
  // 2 stops before "abc" and "abd" differ.
  struct Case {
    const char *a, *b;
    int n;
    int cmp, icmp;
  } cases[] = {
      {"abc", "abc", 99, 0, 0},
      {"abc", "abd", 99, -1, -1},
      {"abd", "abc", 99, 1, 1},
      {"abc", "ABC", 99, 1, 0},
      {"abc", "abd", 2, 0, 0},
      {"ab", "abc", 99, -1, -1},
      {nullptr, "a", 99, -1, -1},
      {"a", nullptr, 99, 1, 1},
      {nullptr, nullptr, 99, 0, 0},
      {"\x80", "a", 99, -1, -1},  // bytes compare signed
      {"[", "a", 99, -1, 1},      // '[' sits between 'Z' and 'a'
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Zu_strncmp(c.a, c.b, c.n), c.cmp) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
    // Case is folded upward: '[' (91) is below 'a' (97) but above 'A' (65), so the sign flips
    // between the two functions.
    EXPECT_EQ(Zu_strnicmp(c.a, c.b, c.n), c.icmp) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
  }
  EXPECT_EQ(Zu_stricmp("Name", "nAME"), 0);
}

TEST(ZuStringSearch, Searches) {
  char s[] = "Hello World";
  EXPECT_EQ(Zu_strrchr(s, 'o'), s + 7);
  // Searching for the terminator finds the end of the string, as the standard strrchr does.
  EXPECT_EQ(Zu_strrchr(s, '\0'), s + 11);
  EXPECT_EQ(Zu_strrchr(s, 'z'), nullptr);
  EXPECT_EQ(Zu_stristr(s, "WORLD"), s + 6);
  // An empty search text matches at the start.
  EXPECT_EQ(Zu_stristr(s, ""), s);
  EXPECT_EQ(Zu_stristr(s, "worlds"), nullptr);
  EXPECT_EQ(Com_FindSubstring(s, "world", true), nullptr);
  EXPECT_EQ(Com_FindSubstring(s, "world", false), s + 6);
  EXPECT_EQ(Com_CountChar(s, 'l'), 3);
  // Comes last because it changes the string in place, and the searches above rely on its
  // capitals.
  EXPECT_STREQ(Zu_strlwr(s), "hello world");
}

TEST(ZuStringReplace, Table) {
  // The first match alone is replaced, and the result tells whether there was one. With size 8,
  // "aXYZWcdef" is cut to its first seven characters.
  struct Case {
    const char *text;
    int size;
    const char *find, *replace;
    int result;
    const char *expected;
  } cases[] = {
      {"hello $name$!", 32, "$name$", "Bob", 1, "hello Bob!"},
      {"a-b-c", 32, "-", "+++", 1, "a+++b-c"},
      {"abc", 32, "x", "y", 0, "abc"},
      {"abcdef", 8, "b", "XYZW", 1, "aXYZWcd"},   // cut at size - 1
      {"abcdef", 8, "e", "1234567", 1, "abcd123"},
      {"abcdef", 8, "abcdef", "", 1, ""},
  };
  for (const Case &c : cases) {
    char buf[64];
    // The marker fill reaches beyond the size handed over, so the byte at that size must still be
    // '#' afterwards.
    memset(buf, '#', sizeof(buf));
    strcpy(buf, c.text);
    EXPECT_EQ(Zu_strreplace(buf, c.size, c.find, c.replace), c.result) << c.text;
    EXPECT_STREQ(buf, c.expected) << c.text;
    EXPECT_EQ(buf[c.size], '#') << "wrote past size for " << c.text;
  }

  char full[4] = {'a', 'b', 'c', 'd'};
  CaughtError e = CatchError([&] { Zu_strreplace(full, sizeof(full), "a", "b"); });
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "Zu_strreplace: already overflowed");
}

TEST(ZuStringNumbers, ParseInt) {
  // The text is read as a floating-point number and then cut toward zero, so "2.9" gives 2 and
  // "1e3" gives 1000. Values beyond the int range are held at its ends. "12x" is reported as bad,
  // yet the 12 is still stored.
  struct Case {
    const char *text;
    bool ok;
    int value;
  } cases[] = {
      {"12", true, 12},          {"2.9", true, 2},
      {"-2.9", true, -2},        {"1e3", true, 1000},
      {"1e10", true, INT32_MAX}, {"-1e10", true, INT32_MIN},
      {"12x", false, 12},        {" 7", true, 7},
  };
  for (const Case &c : cases) {
    // A preset no row expects, so that a value left unwritten would show.
    int v = -999;
    EXPECT_EQ(Zu_ParseInt(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  int v = 0;
  EXPECT_FALSE(Zu_ParseInt("", &v));
  EXPECT_FALSE(Zu_ParseInt(nullptr, &v));
}

TEST(ZuStringNumbers, HexToInt) {
  // The prefix must be "0x" with a small x. A bad digit or a missing prefix gives -1, while the
  // bare prefix gives 0.
  struct Case {
    const char *text;
    int value;
  } cases[] = {{"0x1F", 31}, {"0x1f", 31}, {"0X1F", -1}, {"0x", 0},
               {"1F", -1},   {"0x1G", -1}, {"0x7fffffff", INT32_MAX}};
  for (const Case &c : cases) EXPECT_EQ(Com_HexToInt(c.text), c.value) << c.text;
  EXPECT_EQ(Com_HexToInt(nullptr), -1);
}

TEST(ZuStringFormat, SprintfOverflowTexts) {
  char buf[8];
  {
    PrintCapture cap;
    EXPECT_EQ(Com_sprintf(buf, 5, "%s", "abc"), 3);
    EXPECT_EQ(cap.Text(), "");
  }
  {
    PrintCapture cap;
    // Five characters need six bytes with the terminator. The text is cut, but the return value is
    // still the full length of 5.
    EXPECT_EQ(Com_sprintf(buf, 5, "%s", "abcde"), 5);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(cap.Text(), "Com_sprintf: Output length 5 too short, 6 bytes required.\n");
  }
  {
    PrintCapture cap;
    // Past the size by more than the terminator, the return value is -1 and the message differs;
    // the buffer is cut in the same way.
    EXPECT_EQ(Com_sprintf(buf, 5, "%s", "abcdefg"), -1);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(cap.Text(), "Com_sprintf: overflow of 5 bytes buffer\n");
  }
}

TEST(ZuStringFormat, VaPoolRotation) {
  // With the leading letter a result has 500 characters, and the terminator makes it 501 bytes.
  std::string chunk(499, 'x');
  std::vector<const char *> results;
  for (int i = 0; i < 100; i++) results.push_back(va("%c%s", 'A' + i % 26, chunk.c_str()));

  // Each result takes 501 bytes of the 32000-byte pool: 63 fit, the 64th wraps to
  // the start and overwrites the first.
  EXPECT_EQ(results[63], results[0]);
  // 63 x 501 = 31563 bytes are used before the 64th call, and 501 more would pass 32000. The old
  // first pointer therefore now shows the 64th call's letter, 'L'.
  EXPECT_EQ(results[0][0], 'A' + 63 % 26);
  for (int i = 1; i < 63; i++) EXPECT_NE(results[i], results[0]) << i;
  EXPECT_EQ(strlen(results[99]), 500u);

  // As many characters as the whole pool leave no room for the terminator, and wrapping cannot
  // help, so the call raises an error.
  std::string huge(VA_POOL_CHARS, 'y');
  CaughtError e = CatchError([&] { va("%s", huge.c_str()); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "Attempted to overrun string in call to va()");
}

// Every token the tokeniser returns for the text, "" included, until the cursor
// becomes null (bounded, for a tokeniser that failed to advance).
std::vector<std::string> Tokens(char *(*parse)(const char **, bool), const char *text,
                                bool lineBreaks) {
  std::vector<std::string> out;
  const char *cursor = text;
  for (int i = 0; i < 64; i++) {
    std::string tok = parse(&cursor, lineBreaks);
    // A null cursor marks the end of the text. The call that sets it may still have returned a
    // word, which must not be lost.
    if (!cursor) {
      if (!tok.empty()) out.push_back(tok);
      break;
    }
    out.push_back(tok);
  }
  return out;
}

// The text is a bare pointer, so strings built at run time have to be declared before the table
// and outlive it.
struct TokenCase {
  const char *text;
  bool lineBreaks;
  std::vector<std::string> tokens;
};

TEST(ZuStringParse, ParseExtTable) {
  // Longer than a token may be: the word is cut to MAX_TOKEN_CHARS - 1 characters and its rest is
  // swallowed, not returned as a second token.
  std::string longWord(1500, 'w');
  std::string longCut(MAX_TOKEN_CHARS - 1, 'w');
  const TokenCase cases[] = {
      {"x+=1", true, {"x", "+=", "1"}},
      {"-.5e-3", true, {"-.5e-3"}},
      {"1.2.3e+5x 4E7", true, {"1.2.3e+5", "x", "4E7"}},
      {"a // comment\nb", false, {"a", "", "b"}},
      {"a // comment\nb", true, {"a", "b"}},
      {"/path/to", true, {"/path/to"}},
      {"a//c", true, {"a//c"}},
      {"\"a\\\"b\" c", true, {"a\\b", "c"}},
      {"/* x\ny */ w /* open", true, {"w"}},
      {"a&&b!=c !d -e", true, {"a", "&&", "b", "!=", "c", "!", "d", "-", "e"}},
      {"$cvar$ *star @at", true, {"$cvar$", "*star", "@", "at"}},
      {"\"open quote", true, {"open quote"}},
      {"", true, {}},
      {"  \n ", true, {}},
      {longWord.c_str(), true, {longCut}},
  };
  // This tokeniser splits off operators such as "+=" and "&&". A minus sign belongs to a number
  // when one follows, so "-.5e-3" is one token but "-e" is two. A comment counts at the start of a
  // token alone, so "a//c" stays whole. Inside quotes, an escaped quote loses the quote mark but
  // keeps its backslash.
  for (const TokenCase &c : cases)
    EXPECT_EQ(Tokens(COM_ParseExt, c.text, c.lineBreaks), c.tokens) << c.text;

  // A line break stops the token and leaves the cursor on the next one.
  const char *text = "a // comment\nb";
  const char *cursor = text;
  COM_ParseExt(&cursor, false);
  // The empty token reports the line break. The comment's text is skipped on the way, and position
  // 13 is the "b" after the break.
  EXPECT_STREQ(COM_ParseExt(&cursor, false), "");
  EXPECT_EQ(cursor, text + 13);

  CaughtError e = CatchError([] { COM_ParseExt(nullptr, true); });
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "COM_ParseExt: NULL data_p");
}

TEST(ZuStringParse, ParseSimpleExtTable) {
  std::string word1023(MAX_TOKEN_CHARS - 1, 'w');
  // One character over the limit. A bare word of this length comes back empty and parsing goes on
  // with the next one, whereas long quoted text is cut.
  std::string word1024 = std::string(MAX_TOKEN_CHARS, 'w') + " after";
  std::string quoted = "\"" + std::string(1500, 'q') + "\"";
  const TokenCase cases[] = {
      {"\"say \\\"hi\\\" now\" next", true, {"say \"hi\" now", "next"}},
      {"\"say \\\"a \" b\\\" c\"", true, {"say \"a \" b\" c"}},
      {"a b\nc", false, {"a", "b", "", "c"}},
      {"x+=1 /* c */ y", true, {"x+=1", "y"}},
      {"// only\n word", true, {"word"}},
      {word1023.c_str(), true, {word1023}},
      {word1024.c_str(), true, {"", "after"}},  // an over-long word is dropped
      {quoted.c_str(), true, {std::string(MAX_TOKEN_CHARS - 1, 'q')}},
  };
  // Words end at white space, so "x+=1" stays one token. An escaped quote becomes a plain quote in
  // the result. Between a pair of escaped quotes, an unescaped one is ordinary text and does not
  // end the string, which is why the second row gives a single token.
  for (const TokenCase &c : cases)
    EXPECT_EQ(Tokens(COM_ParseSimpleExt, c.text, c.lineBreaks), c.tokens) << c.text;

  // The closing NUL of an unterminated quote is where the cursor stops.
  const char *text = "\"abc";
  const char *cursor = text;
  EXPECT_STREQ(COM_ParseSimple(&cursor), "abc");
  EXPECT_EQ(cursor, text + 4);
  // The cursor itself is null here, not the pointer to it. That gives an empty token and no error.
  const char *none = nullptr;
  EXPECT_STREQ(COM_ParseSimple(&none), "");
  EXPECT_EQ(none, nullptr);
}

TEST(ZuStringText, StripCommentsAndColours) {
  // Quotes do not shield comment marks: the "//" after the quote mark removes the rest of the
  // line. The line break after the first comment is kept, and the result is the new length.
  char text[] = "a//x\nb/*y*/c\"//q\"/* open";
  int len = Com_StripComments(text);
  EXPECT_STREQ(text, "a\nbc\"");
  EXPECT_EQ(len, 5);

  // Colour codes and control characters go, including 0x7f. A doubled '^' is no colour code, so
  // both stay, as do the '^' at the end and the two bytes of the UTF-8 letter.
  char coloured[] = "^1red^^x^*d\x01\x7f\xc3\xa9 ^";
  Zu_StripColorCodes(coloured);
  EXPECT_STREQ(coloured, "red^^xd\xc3\xa9 ^");

  EXPECT_TRUE(Zu_IsColorCode("^0"));
  EXPECT_TRUE(Zu_IsColorCode("^o"));
  EXPECT_TRUE(Zu_IsColorCode("^*"));
  EXPECT_FALSE(Zu_IsColorCode("^^"));
  EXPECT_FALSE(Zu_IsColorCode("^p"));
  EXPECT_FALSE(Zu_IsColorCode("^"));
  EXPECT_EQ(ColorIndex('7'), 7);
  // The index is the distance from '0' modulo 32: 'o' is 63 away and gives 31, 'P' is 32 away and
  // wraps to 0.
  EXPECT_EQ(ColorIndex('o'), 31);
  EXPECT_EQ(ColorIndex('P'), 0);
  EXPECT_FLOAT_EQ(colorTable[17][1], 0.6f);
  EXPECT_FLOAT_EQ(colorTable[31][3], 1.0f);
}

TEST(ZuStringText, CleanUTF8Table) {
  // Some literals are split in two because a hex escape takes in all the hex digits that follow:
  // "\xffb" would be read as one escape.
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"plain", "plain"},
      {"\xc2\x80", ""},                 // U+0080, a C1 control
      {"\xc3\xa9", "\xc3\xa9"},         // e acute
      {"\xe0\x80\x80", ""},             // overlong
      {"a\xff" "b", "ab"},
      {"\xef\xbb\xbf" "x", "x"},        // U+FEFF
      {"\xef\xbf\xbe", ""},             // U+FFFE
      {"\xed\xa0\x80", ""},             // surrogate
      {"\xf4\x90\x80\x80", ""},         // above U+10FFFF
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"\xc3" "A", "A"},                // lead byte without a continuation byte
      {"x\xe4\xb8", "x"},               // sequence cut off by the end
  };
  // A bad sequence is dropped without harming the plain characters around it, so "A" survives
  // after a lone lead byte.
  for (const Case &c : cases) EXPECT_STREQ(Zu_CleanUTF8(c.in), c.out) << c.in;
}

TEST(ZuStringNames, FileNames) {
  // The last dot of the last path part counts. A dot in a directory name does not, and neither
  // does one that starts the name.
  struct ExtCase {
    const char *path, *ext;
  } exts[] = {{"maps/a.b/c", ""}, {"x.cfg", "cfg"}, {".cfg", ""}, {"a", ""},
              {"a.", ""},         {"dir/f.tar.gz", "gz"}, {"", ""}};
  for (const ExtCase &c : exts) EXPECT_STREQ(Com_FileExtension(c.path), c.ext) << c.path;

  // The output size limits the result even when no extension is found. In the last row, 5 leaves
  // four characters and a terminator.
  struct RemoveCase {
    const char *in;
    int size;
    const char *out;
  } removes[] = {{"maps/x.bsp", 64, "maps/x"}, {"a.b/c", 64, "a.b/c"},
                 {".cfg", 64, ".cfg"},        {"long.name", 5, "long"}};
  for (const RemoveCase &c : removes) {
    char out[64];
    Com_RemoveExtension(c.in, out, c.size);
    EXPECT_STREQ(out, c.out) << c.in;
  }

  char path[128] = "maps/x";
  Com_AppendDefaultExtension(path, sizeof(path), ".bsp");
  EXPECT_STREQ(path, "maps/x.bsp");
  // A second call changes nothing, since the path has an extension by now.
  Com_AppendDefaultExtension(path, sizeof(path), ".bsp");
  EXPECT_STREQ(path, "maps/x.bsp");
  strcpy(path, "a.d/cfg");
  Com_AppendDefaultExtension(path, sizeof(path), ".cfg");
  EXPECT_STREQ(path, "a.d/cfg.cfg");
  std::string longPath(100, 'p');
  strcpy(path, longPath.c_str());
  Com_AppendDefaultExtension(path, sizeof(path), ".cfg");
  // The path is cut to 63 characters before the extension is added, although the buffer has room
  // for more.
  EXPECT_EQ(std::string(path), std::string(63, 'p') + ".cfg");

  char unsafe[] = "..a;b&c(d)e|f<g>h*i?j[k]l~m+n@o!p\\q/r s't\"u.v";
  // Separators, spaces and shell characters are removed. The two dots in front go, while the one
  // before the final letter stays.
  EXPECT_STREQ(Com_CleanFileName(unsafe), "abcdefghijklmnopqrstu.v");
}

TEST(ZuStringFields, SkipDelimitersAndFields) {
  const char *s = "say  hello there";
  EXPECT_STREQ(Com_SkipDelimiters("  ,x", " ,"), "x");
  EXPECT_STREQ(Com_SkipDelimiters("", " "), "");
  // A run of delimiters counts as one, so the first field ends at the "h" at index 5. When there
  // are too few fields the start is returned, just as for 0 fields.
  EXPECT_EQ(Com_SkipFields(s, 1, " "), s + 5);
  EXPECT_EQ(Com_SkipFields(s, 2, " "), s + 11);
  EXPECT_EQ(Com_SkipFields(s, 3, " "), s);  // fewer fields than asked
  EXPECT_EQ(Com_SkipFields(s, 0, " "), s);
}

TEST(ZuStringHash, StringHashIsStableAcrossPeers) {
  // Values both ends of a connection compute; the long ones wrap the 32-bit sum.
  std::string high(10000, '\x7f'), low(10000, '\x80');
  struct Case {
    const char *text;
    int n;
    int hash;
  } cases[] = {{"a", 99, 11548},           {"\xff", 99, -119},
               {"hello", 99, 64439},       {"hello", 0, 0},
               {high.c_str(), 10000, -2090169404}, {low.c_str(), 10000, 2036536516}};
  for (const Case &c : cases) EXPECT_EQ(Com_StringHash(c.text, c.n), c.hash) << c.n;
  // The second argument limits how many characters count, so text beyond it has no influence.
  EXPECT_EQ(Com_StringHash("hello world", 5), Com_StringHash("hello", 99));
  EXPECT_EQ(Com_SwapShort(0x1234), 0x3412);
  // The casts keep both sides signed 16-bit values; without them, 0xFF00 would be the int 65280.
  EXPECT_EQ(Com_SwapShort(static_cast<int16_t>(0x00FF)), static_cast<int16_t>(0xFF00));
}

TEST(ZuStringWildcard, Table) {
  // A filter that ends early matches any name that begins with it, so "abc" matches "abcdef". '*'
  // may stand for nothing, but '?' needs a character. "[[" means a literal bracket, and a '[' that
  // is never closed does not stop "a[b" from matching "ab".
  struct Case {
    const char *filter, *name;
    bool caseSensitive, match;
  } cases[] = {
      {"ab*", "abc", true, true},          {"a?c", "abc", true, true},
      {"[a-c]x", "bx", true, true},        {"abc", "abcdef", true, true},
      {"[a-c]x", "dx", true, false},       {"*.bsp", "maps/x.bsp", true, true},
      {"*.bsp", "maps/x.cfg", true, false}, {"a*b*c", "aXbYc", true, true},
      {"a*", "a", true, true},             {"abc?", "abc", true, false},
      {"[[x", "[x", true, true},           {"[[x", "ax", true, false},
      {"ABC", "abc", false, true},         {"ABC", "abc", true, false},
      {"[A-C]", "b", false, true},         {"[xyz]1", "y1", true, true},
      {"a[b", "ab", true, true},           {"*X*", "aaa", true, false},
      {"abcd", "abc", true, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Com_WildcardMatch(c.filter, c.name, c.caseSensitive), c.match)
        << c.filter << " vs " << c.name;
}

TEST(ZuStringUTF8, Routines) {
  const char *a = Zu_UTF8EncodeChar(0x1F600);
  const char *b = Zu_UTF8EncodeChar(0xE9);
  EXPECT_STREQ(a, "\xf0\x9f\x98\x80");  // two buffers: the first survives one more call
  EXPECT_STREQ(b, "\xc3\xa9");
  // The third call reuses the first buffer, so the pointer from the first call now reads "A". The
  // earlier checks have to run before it.
  EXPECT_STREQ(Zu_UTF8EncodeChar('A'), "A");
  EXPECT_STREQ(a, "A");
  // A code point above 0x10FFFF encodes to nothing, in line with the length of 0 in the table
  // below.
  EXPECT_STREQ(Zu_UTF8EncodeChar(0x110000), "");
  EXPECT_STREQ(Zu_UTF8EncodeChar(0x20AC), "\xe2\x82\xac");

  struct LenCase {
    int cp, len;
  } lens[] = {{0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3},
              {0x10000, 4}, {0x10FFFF, 4}, {0x110000, 0}, {-1, 0}};
  for (const LenCase &c : lens) EXPECT_EQ(Zu_UTF8EncodedLength(c.cp), c.len) << c.cp;

  EXPECT_EQ(Zu_UTF8SequenceLength("\xf0\x9f\x98\x80"), 4);
  EXPECT_EQ(Zu_UTF8SequenceLength("\xf0\x9f"), 2);  // stops at the NUL
  // 0xC1 could only start an overlong form, so it counts as a single byte.
  EXPECT_EQ(Zu_UTF8SequenceLength("\xc1\x80"), 1);
  EXPECT_EQ(Zu_UTF8SequenceLength(nullptr), 0);
  EXPECT_EQ(Zu_UTF8CharCount("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 4);
  EXPECT_EQ(Zu_UTF8DecodeChar("\xe2\x82\xac"), 0x20AC);
  EXPECT_EQ(Zu_UTF8DecodeChar("\xf0\x9f\x98\x80"), 0x1F600);
  // The first byte lands in the lowest place: 0xC3 + (0xA9 << 8) = 0xA9C3. The "x" lies outside
  // the sequence and is left out. A sequence cut short packs just the bytes it has.
  EXPECT_EQ(Zu_UTF8PackToInt("\xc3\xa9x"), 0xA9C3);
  EXPECT_EQ(Zu_UTF8PackToInt("\xe2\x82"), 0x82E2);
  EXPECT_EQ(Zu_UTF8PackToInt("a"), 'a');
}

}  // namespace
