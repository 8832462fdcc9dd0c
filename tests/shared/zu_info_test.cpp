/*
 * Checks the functions that read and edit info strings, which are flat lists of the form
 * \key\value. Lookups hand out shared buffers, while the set and remove functions edit the
 * caller's buffer in place. Refusals come in two kinds: bad characters or a lack of room print a
 * message, caught by PrintCapture, and a string that is already too long raises an error, caught
 * by CatchError.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zu_shared.h"
#include "support/error_trap.h"
#include "support/print_capture.h"

namespace {

TEST(InfoValueForKey, Lookups) {
  // The leading backslash may be missing. An absent key and an empty value both give "", so a
  // caller cannot tell them apart.
  struct Case {
    const char *info, *key, *value;
  } cases[] = {
      {"\\name\\A\\Name\\B", "NAME", "A"},  // first match, any case
      {"name\\A\\rate\\25000", "rate", "25000"},
      {"\\name\\A", "rate", ""},
      {"\\name\\", "name", ""},
      {"\\name", "name", ""},  // a key without a value
      {"", "name", ""},
  };
  for (const Case &c : cases) EXPECT_STREQ(Info_ValueForKey(c.info, c.key), c.value) << c.info;
  EXPECT_STREQ(Info_ValueForKey(nullptr, "a"), "");
  EXPECT_STREQ(Info_ValueForKey("\\a\\b", nullptr), "");
}

TEST(InfoValueForKey, ResultsRotateThroughTwoBuffers) {
  const char *info = "\\a\\1\\b\\2\\c\\3";
  const char *first = Info_ValueForKey(info, "a");
  const char *second = Info_ValueForKey(info, "b");
  EXPECT_STREQ(first, "1");
  EXPECT_STREQ(second, "2");
  // The third result lands in the first buffer, so the old pointer now reads "3". A caller can
  // hold two results at once and has to copy them to keep more.
  Info_ValueForKey(info, "c");
  EXPECT_STREQ(first, "3");
  EXPECT_STREQ(second, "2");
}

TEST(InfoValueForKey, OversizeIsDropError) {
  std::string big = "\\k\\" + std::string(BIG_INFO_STRING, 'v');
  CaughtError e = CatchError([&] { Info_ValueForKey(big.c_str(), "k"); });
  EXPECT_EQ(e.code, ERR_DROP);
  // Finding the text at position 0 tests how the message begins without spelling out the whole
  // string.
  EXPECT_EQ(e.text.rfind("Info_ValueForKey: oversize infostring [\\k\\vvv", 0), 0u);

  // "\k\" takes three characters, so the whole string is exactly INFO_MAX_READ_CHARS long, which
  // is still accepted.
  std::string justFits = "\\k\\" + std::string(INFO_MAX_READ_CHARS - 3, 'v');
  EXPECT_EQ(strlen(Info_ValueForKey(justFits.c_str(), "k")), size_t(INFO_MAX_READ_CHARS - 3));
}

TEST(InfoSetValueForKey, ChangesMoveToTheEndAndEmptyRemoves) {
  char info[MAX_INFO_STRING] = "\\name\\A\\rate\\25000";
  // Setting removes the old pair and appends the new one, so the order of pairs is not kept. The
  // key is matched in any case, and null acts like an empty value.
  Info_SetValueForKey(info, "name", "B", false);
  EXPECT_STREQ(info, "\\rate\\25000\\name\\B");
  Info_SetValueForKey(info, "RATE", "", false);
  EXPECT_STREQ(info, "\\name\\B");
  Info_SetValueForKey(info, "name", nullptr, false);
  EXPECT_STREQ(info, "");
  Info_SetValueForKey(info, "k", "v", false);
  EXPECT_STREQ(info, "\\k\\v");
}

TEST(InfoSetValueForKey, ForbiddenCharactersAreRefused) {
  struct Case {
    const char *key, *value, *message;
  } cases[] = {
      {"name", "a;b", "Can't use keys or values with a semicolon\n"},
      {"na;me", "a", "Can't use keys or values with a semicolon\n"},
      {"name", "a\\b", "Can't use keys or values with a \\\n"},
      {"name", "a\"b", "Can't use keys or values with a \"\n"},
      {"na\"me", "a;b", "Can't use keys or values with a semicolon\n"},  // checked in order
  };
  for (const Case &c : cases) {
    char info[MAX_INFO_STRING] = "\\name\\A";
    PrintCapture cap;
    Info_SetValueForKey(info, c.key, c.value, false);
    EXPECT_EQ(cap.Text(), c.message) << c.key << " " << c.value;
    // The characters are checked before the old pair is removed, so a refusal leaves the string as
    // it was.
    EXPECT_STREQ(info, "\\name\\A");
  }
}

TEST(InfoSetValueForKey, LengthLimitLosesTheOldPair) {
  // 1000 characters besides the pair that is about to be replaced.
  std::string base = "\\key\\old\\fill\\" + std::string(1000 - 6, 'f');
  ASSERT_EQ(base.size(), 1008u);
  std::string value(25, 'v');  // "\key\" + 25 = 30 characters

  char info[MAX_INFO_STRING];
  strcpy(info, base.c_str());
  {
    PrintCapture cap;
    Info_SetValueForKey(info, "key", value.c_str(), false);
    EXPECT_EQ(cap.Text(), "Info string length exceeded\n");
  }
  // The old pair is removed before the length is checked, so a failed change loses the key
  // altogether.
  EXPECT_STREQ(Info_ValueForKey(info, "key"), "");
  EXPECT_EQ(strlen(info), 1000u);

  char big[BIG_INFO_STRING];
  strcpy(big, base.c_str());
  // The last argument selects the larger limit, under which the same change succeeds.
  Info_SetValueForKey(big, "key", value.c_str(), true);
  EXPECT_EQ(Info_ValueForKey(big, "key"), value);

  // A pair longer than the whole limit is refused, not stored cut short.
  char empty[MAX_INFO_STRING] = "";
  std::string huge(MAX_INFO_STRING + 10, 'h');
  PrintCapture cap;
  Info_SetValueForKey(empty, "k", huge.c_str(), false);
  EXPECT_EQ(cap.Text(), "Info string length exceeded\n");
  EXPECT_STREQ(empty, "");
}

TEST(InfoSetValueForKey, OversizeStringsAreDropErrors) {
  // Exactly MAX_INFO_STRING characters is already too long, as the terminator would no longer fit.
  std::string full(MAX_INFO_STRING, 'x');
  char info[BIG_INFO_STRING];
  strcpy(info, full.c_str());
  CaughtError e = CatchError([&] { Info_SetValueForKey(info, "k", "v", false); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "Info_SetValueForKey: oversize infostring [" + full + "] [k] [v]");

  e = CatchError([&] { Info_RemoveKey(info, "k", false); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text, "Info_RemoveKey: oversize infostring [" + full + "] [k]");

  // The same length is fine for a big string.
  e = CatchError([&] { Info_SetValueForKey(info, "k", "v", true); });
  EXPECT_FALSE(e.raised);
}

TEST(InfoRemoveKey, RemovesOnlyTheFirstMatch) {
  char info[MAX_INFO_STRING] = "\\a\\1\\B\\2\\b\\3";
  // The search ignores case, so "b" takes out "\B\2", and the later "\b\3" survives.
  Info_RemoveKey(info, "b", false);
  EXPECT_STREQ(info, "\\a\\1\\b\\3");
  Info_RemoveKey(info, "a\\1", false);  // a key with a backslash matches nothing
  EXPECT_STREQ(info, "\\a\\1\\b\\3");
  Info_RemoveKey(info, "missing", false);
  EXPECT_STREQ(info, "\\a\\1\\b\\3");

  // The first pair goes even without its leading backslash, and the rest keeps its own.
  char bare[MAX_INFO_STRING] = "a\\1\\b\\2";
  Info_RemoveKey(bare, "a", false);
  EXPECT_STREQ(bare, "\\b\\2");
}

TEST(InfoReadNextPair, WalksPairs) {
  const char *cursor = "\\name\\Bob\\empty\\\\last";
  char key[64], value[64];
  // The cursor moves past one pair and rests on the next backslash, or on the terminator at the
  // end, which is the sign to stop. A key with nothing after it gives an empty value.
  Info_ReadNextPair(&cursor, key, value);
  EXPECT_STREQ(key, "name");
  EXPECT_STREQ(value, "Bob");
  EXPECT_EQ(*cursor, '\\');
  Info_ReadNextPair(&cursor, key, value);
  EXPECT_STREQ(key, "empty");
  EXPECT_STREQ(value, "");
  Info_ReadNextPair(&cursor, key, value);
  EXPECT_STREQ(key, "last");
  EXPECT_STREQ(value, "");
  EXPECT_EQ(*cursor, '\0');
}

}  // namespace
