/*
 * Checks small helpers at the edges of their input: client lists and their hexadecimal text, the
 * printed length of coloured UTF-8 text, Unicode lookups, parser messages and the check on command
 * text. Most cases are a table or a row of calls with fixed answers. The client list, the parse
 * position and the engine's printed text carry over from one step to the next, so the order of
 * those calls matters.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

#include "support/game_setup.h"

namespace {

class HelpersTest : public GameTest {};

TEST_F(HelpersTest, ClientListsKeepClientNAtBitN) {
  clientList_t list = {};
  G_ClientListAdd(&list, 0);
  G_ClientListAdd(&list, 63);
  G_ClientListAdd(&list, 64);   // ignored
  G_ClientListAdd(&list, -1);   // ignored
  G_ClientListAdd(nullptr, 5);  // ignored
  // The high word is written first, in 16 digits: client 63 is the top bit of hi, giving 80000000,
  // and client 0 the lowest bit of lo, giving 00000001.
  EXPECT_STREQ(G_ClientListToText(&list), "8000000000000001");
  EXPECT_TRUE(G_ClientListHas(&list, 63));
  EXPECT_FALSE(G_ClientListHas(&list, 64));
  EXPECT_FALSE(G_ClientListHas(nullptr, 0));
  G_ClientListRemove(&list, 63);
  EXPECT_STREQ(G_ClientListToText(&list), "0000000000000001");
  EXPECT_STREQ(G_ClientListToText(nullptr), "");

  struct {
    const char *text;
    uint32_t hi, lo;
  } reads[] = {
      {"8000000000000001", 0x80000000u, 1},
      {"00000001FFFFFFFF", 1, 0xffffffffu},   // client 32, and 0 to 31
      {"800000000000001", 0, 0},              // 15 digits: empty
      {"80000000000000011", 0, 0},            // 17 digits: empty
      {"0000000g00000001", 0, 0},             // not hexadecimal: empty
      {"", 0, 0},
  };
  for (const auto &r : reads) {
    // Filled with junk first, so that the rows expecting zeros show that a text which cannot be
    // read clears the list.
    clientList_t got = {0xdead, 0xbeef};
    G_ClientListFromText(&got, r.text);
    EXPECT_EQ(got.hi, r.hi) << r.text;
    EXPECT_EQ(got.lo, r.lo) << r.text;
  }
  G_ClientListFromText(&list, "0000000100000000");
  EXPECT_TRUE(G_ClientListHas(&list, 32));
}

TEST_F(HelpersTest, PrintableCountSkipsColourCodesAndCountsCharacters) {
  struct {
    const char *text;
    int count;
  } cases[] = {
      {"^1a^^b", 3},            // colour, a, one caret, b
      {"\xc3\xa9", 1},          // a two-byte character
      {"\xe2\x82\xac!", 2},     // three bytes, then one
      {"\xf0\x9f\x98\x80", 1},  // four bytes
      {"\xe2\x82", 1},          // cut short by the end: one character, no overrun
      {"^*^o^]^_x", 1},         // the edges of the colour range
      {"^^^1", 1},
      {"^~", 2},                // not a colour code
      {"^", 1},
      {"\xff\x80", 2},          // bytes that lead nothing count one each
      {"", 0},
  };
  // Codes are read in pairs from the left: in "^^^1" the first two carets print one caret, and the
  // remaining ^1 is a colour that prints nothing.
  for (const auto &c : cases) EXPECT_EQ(Zu_CountPrintable(c.text), c.count) << c.text;
  EXPECT_EQ(Zu_PrintableLength(nullptr), 0);
  EXPECT_EQ(Zu_PrintableLength("^2ok"), 2);
}

TEST_F(HelpersTest, UnicodeLookupsAgreeWithIcuOnEveryBmpCodePoint) {
  int mismatches = 0;
  // Stops after ten mismatches, so that a wrong table does not flood the output.
  for (int c = 0; c < 0x10000 && mismatches < 10; c++) {
    bool upper = u_charType(c) == U_UPPERCASE_LETTER;
    bool letter = (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
    bool alnum = letter || u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
    // A lower case form outside the 16-bit range cannot be returned by the lookup, so the
    // character itself is expected there.
    int lower = u_tolower(c) < 0x10000 ? u_tolower(c) : c;
    if (Zu_UnicodeIsUpper(c) != upper || Zu_UnicodeIsLetter(c) != letter || Zu_UnicodeIsAlnum(c) != alnum ||
        Zu_UnicodeToLower(c) != lower) {
      ADD_FAILURE() << std::hex << "U+" << c;
      mismatches++;
    }
  }
  EXPECT_TRUE(Zu_UnicodeIsAlnum(0xff19));  // fullwidth nine
  EXPECT_FALSE(Zu_UnicodeIsLetter(0x10000));
  EXPECT_FALSE(Zu_UnicodeIsAlnum(-1));
}

TEST_F(HelpersTest, ParseReportsNameTheFileAndTheLineTheTokeniserReached) {
  COM_BeginParseFile("configs/test.cfg");
  const char *text = "first\nsecond \"a\nb\" // note\n/* x\n */ third";
  const char *cursor = text;
  EXPECT_STREQ(COM_ParseSimple(&cursor), "first");
  EXPECT_STREQ(COM_ParseSimple(&cursor), "second");
  COM_ParseWarning("odd %s", "value");
  EXPECT_STREQ(COM_ParseSimple(&cursor), "a\nb");
  EXPECT_STREQ(COM_ParseSimple(&cursor), "third");
  COM_ParseError("bad %d", 7);
  EXPECT_EQ(engine.printed,
            "^3Warning: ^7configs/test.cfg, line 1: odd value\n"
            "^1ERROR: ^7configs/test.cfg, line 4: bad 7\n");

  // Beginning a new file replaces the name and sets the line back to 0.
  COM_BeginParseFile("next.cfg");
  engine.printed.clear();
  COM_ParseError("again");
  EXPECT_EQ(engine.printed, "^1ERROR: ^7next.cfg, line 0: again\n");
}

TEST_F(HelpersTest, SafeCommandTextHoldsNoQuoteOrSemicolon) {
  // Spaces are allowed; a quote could end a quoted argument early, and a semicolon starts another
  // command.
  EXPECT_TRUE(G_IsSafeCommandText("map plaza"));
  EXPECT_FALSE(G_IsSafeCommandText("map \"plaza"));
  EXPECT_FALSE(G_IsSafeCommandText("map plaza; quit"));
}

}  // namespace
