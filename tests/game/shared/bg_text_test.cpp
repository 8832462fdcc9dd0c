/*
 * Checks folder scanning, quoting, slicing, pool copies and command-name comparison against exact
 * results. The scan tests put real files under the fake engine's root and compare both the
 * returned names and the collected text in engine.printed, so the wording and order of the
 * warnings matter too.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

class TextHelpersTest : public GameTest {};

TEST_F(TextHelpersTest, EmoticonsComeFromWellNamedReadableFiles) {
  // The name limit counts the extension: sixteen letters plus "_2x1.tga" make 24 characters and
  // pass, while seventeen make 25 and are refused. A zero width and an empty name are refused with
  // a warning; notes.txt is passed over silently.
  for (const char *name : {"smile_1x1.tga", "wink_9x1.tga", "smile_0x1.tga", "_1x1.tga", "abcdefghijklmnop_2x1.tga",
                           "abcdefghijklmnopq_1x1.tga", "notes.txt"})
    engine.WriteFile(std::string("emoticons/") + name, "TGA");
  // Listed, but it cannot be opened.
  ASSERT_EQ(symlink("nowhere", (engine.root + "/emoticons/ghost_1x1.tga").c_str()), 0);

  emoticonName_t names[MAX_EMOTICONS];
  int count = BG_ScanEmoticons(names, MAX_EMOTICONS);
  std::vector<std::string> got(names, names + count);
  EXPECT_EQ(got, (std::vector<std::string>{"abcdefghijklmnop", "smile", "wink"}));
  EXPECT_EQ(engine.printed,
            "^3skipping invalidly named emoticon \"_1x1.tga\"\n"
            "^3emoticon file name \"abcdefghijklmnopq_1x1.tga\" too long (>24)\n"
            "^3could not open \"emoticons/ghost_1x1.tga\"\n"
            "^3skipping invalidly named emoticon \"smile_0x1.tga\"\n");

  // The room is a limit.
  EXPECT_EQ(BG_ScanEmoticons(names, 2), 2);

  engine.printed.clear();
  EXPECT_EQ(BG_ScanEmoticons(names, 0), 0);
}

TEST_F(TextHelpersTest, NoEmoticonFolderGivesNone) {
  emoticonName_t names[MAX_EMOTICONS];
  EXPECT_EQ(BG_ScanEmoticons(names, MAX_EMOTICONS), 0);
  EXPECT_EQ(engine.printed, "");
}

TEST_F(TextHelpersTest, QuotedTextRotatesThroughFourBuffers) {
  const char *q[5];
  const char *texts[5] = {"one", "two words", "three", "four;", "five"};
  // The five results are taken before the first check, because they point into shared buffers and
  // q[0] changes under its holder. Quotes are added for a space or a semicolon, not for a plain
  // word.
  for (int i = 0; i < 5; i++) q[i] = G_QuoteString(texts[i]);
  EXPECT_STREQ(q[1], "\"two words\"");
  EXPECT_STREQ(q[2], "three");
  EXPECT_STREQ(q[3], "\"four;\"");
  EXPECT_EQ(q[4], q[0]);  // the fifth reuses the first buffer
  EXPECT_STREQ(q[0], "five");
}

TEST_F(TextHelpersTest, SlicesCopiesAndCommandNames) {
  // n counts the terminator, so n = 3 at offset 2 yields "cd" and n = 1 leaves room for no text.
  // Offsets outside the text give an empty string.
  struct {
    const char *text;
    int offset, n;
    const char *slice;
  } cases[] = {
      {"abcdef", 2, 3, "cd"}, {"abcdef", 4, 10, "ef"}, {"abcdef", 6, 3, ""},  {"abcdef", 9, 3, ""},
      {"abcdef", -1, 3, ""},  {"abcdef", 0, 1, ""},    {"abcdef", 0, 0, ""},
  };
  for (const auto &c : cases) EXPECT_STREQ(BG_SliceString(c.text, c.offset, c.n), c.slice) << c.offset << " " << c.n;
  std::string longText(3000, 'z');
  EXPECT_EQ(strlen(BG_SliceString(longText.c_str(), 0, 5000)), (size_t)SLICE_CHARS - 1);

  int before = BG_MemoryFree();
  char *copy = BG_CopyString("a copy");
  EXPECT_STREQ(copy, "a copy");
  // The text needs 7 bytes with its terminator, yet the free count drops by 32, so the pool's own
  // overhead and rounding are charged too.
  EXPECT_EQ(before - BG_MemoryFree(), 32);
  BG_Free(copy);

  // The comparison is handed the row's address and knows nothing of this local type, so name must
  // stay its first member.
  struct Row {
    const char *name;
  } row = {"Game_Memory"};
  EXPECT_EQ(G_CompareCommandName("game_memory", &row), 0);
  EXPECT_LT(G_CompareCommandName("alpha", &row), 0);
  EXPECT_GT(G_CompareCommandName("zulu", &row), 0);
  EXPECT_LT(G_CompareCommandName("zulu", nullptr), 0);
}

}  // namespace
