#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cl_console_fixture.h"
#include "client/cl_local.h"
#include "common/memory.h"
#include "platform/sys.h"

namespace {

class FieldTest : public KeyConsoleTest {
 protected:
  void SetUp() override {
    KeyConsoleTest::SetUp();
    memset(&f, 0, sizeof(f));
    f.widthInChars = 20;
    field_getClipboard = TestClipboard;
  }
  void TearDown() override {
    field_getClipboard = Sys_GetClipboardData;
    KeyConsoleTest::TearDown();
  }
  void Chars(const char *text) {
    for (const char *p = text; *p; p += Zu_UTF8SequenceLength(p)) {
      char one[8] = {};
      memcpy(one, p, (size_t)Zu_UTF8SequenceLength(p));
      Field_HandleChar(&f, one);
    }
  }
  void Ctrl(int key) {
    CL_KeyEvent(K_CTRL, 1, 0);
    Field_HandleKey(&f, key);
    CL_KeyEvent(K_CTRL, 0, 0);
  }
  std::string Text() const { return f.buffer; }

  static char *TestClipboard(void) {
    if (clipboard.empty()) return nullptr;
    char *copy = (char *)Z_Malloc((int)clipboard.size() + 1);
    memcpy(copy, clipboard.c_str(), clipboard.size() + 1);
    // The platform's reader stops at the first line break.
    copy[strcspn(copy, "\n\r\b")] = '\0';
    return copy;
  }

  field_t f;
  static std::string clipboard;
};
std::string FieldTest::clipboard;

TEST_F(FieldTest, CharactersAndControlCharacters) {
  Chars("a\xc3\xa9\xe2\x82\xac" "b");
  EXPECT_EQ(f.cursor, 4);  // one step per character
  Field_HandleKey(&f, K_LEFTARROW);
  Chars("\b");
  EXPECT_EQ(Text(), "a\xc3\xa9" "b");
  EXPECT_EQ(f.cursor, 2);
  Chars("\x01");  // Ctrl-A
  EXPECT_EQ(f.cursor, 0);
  Chars("\b");  // nothing before the cursor
  EXPECT_EQ(Text(), "a\xc3\xa9" "b");
  Chars("\x04");  // Ctrl-D
  EXPECT_EQ(Text(), "\xc3\xa9" "b");
  Chars("\x05");  // Ctrl-E
  EXPECT_EQ(f.cursor, 2);
  Field_HandleKey(&f, K_DEL);  // nothing at the end
  EXPECT_EQ(Text(), "\xc3\xa9" "b");
  Chars("\x0b");  // Ctrl-K at the end cuts nothing
  f.cursor = 1;
  Chars("\x0b");
  EXPECT_EQ(Text(), "\xc3\xa9");
  Chars("\x1b\x7f\xef\x9c\x80");  // Escape, DEL and a private-use character do not type
  EXPECT_EQ(Text(), "\xc3\xa9");
  Chars("\x15");  // Ctrl-U
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(f.cursor, 0);
}

TEST_F(FieldTest, AFullLineTakesNothingMore) {
  Field_Set(&f, std::string(MAX_EDIT_LINE - 1, 'x').c_str());
  Chars("y");
  EXPECT_EQ(Text(), std::string(MAX_EDIT_LINE - 1, 'x'));
  Key_SetOverstrike(true);
  f.cursor = 0;
  Chars("z");  // the same length replaces
  EXPECT_EQ(Text(), "z" + std::string(MAX_EDIT_LINE - 2, 'x'));
  EXPECT_EQ(f.cursor, 1);
  Chars("\xc3\xa9");  // a longer one would not fit
  EXPECT_EQ(Text(), "z" + std::string(MAX_EDIT_LINE - 2, 'x'));
  Field_HandleKey(&f, K_INS);
  EXPECT_FALSE(Key_GetOverstrike());
}

TEST_F(FieldTest, EditingKeys) {
  Field_Set(&f, "abc");
  Ctrl('t');  // at the end: the last two swap
  EXPECT_EQ(Text(), "acb");
  EXPECT_EQ(f.cursor, 3);
  f.cursor = 0;
  Ctrl('t');  // at the start: nothing
  EXPECT_EQ(Text(), "acb");
  Field_Set(&f, "a\xe2\x82\xac");
  Ctrl('T');
  EXPECT_EQ(Text(), "\xe2\x82\xac" "a");

  Field_Set(&f, "one two  three");
  const int left[] = {8, 3, 0, 0};
  for (int want : left) {
    Ctrl(K_LEFTARROW);
    EXPECT_EQ(f.cursor, want);
  }
  const int right[] = {3, 7, 14, 14};
  for (int want : right) {
    Ctrl(K_RIGHTARROW);
    EXPECT_EQ(f.cursor, want);
  }
  Ctrl('a');
  EXPECT_EQ(f.cursor, 0);
  Field_HandleKey(&f, K_END);
  EXPECT_EQ(f.cursor, 14);
  Field_HandleKey(&f, K_HOME);
  Ctrl('e');
  EXPECT_EQ(f.cursor, 14);
  Field_HandleKey(&f, K_RIGHTARROW);
  EXPECT_EQ(f.cursor, 14);

  // The view keeps a few characters either side of the cursor.
  Field_Set(&f, std::string(60, 'x').c_str());
  Field_HandleKey(&f, K_HOME);
  EXPECT_EQ(f.scroll, 0);
  Field_HandleKey(&f, K_END);
  EXPECT_EQ(f.scroll, 60 - 20 + 5 + 1);
}

TEST_F(FieldTest, PasteTypesTheFirstLine) {
  clipboard = "a b\nc";
  Chars("\x16");  // Ctrl-V
  EXPECT_EQ(Text(), "a b");
  // Shift-Insert; control characters in the clipboard do not edit (Ctrl-V in it
  // would paste again, for ever).
  clipboard = "x\x16y\x15z";
  CL_KeyEvent(K_SHIFT, 1, 0);
  Field_HandleKey(&f, K_INS);
  CL_KeyEvent(K_SHIFT, 0, 0);
  EXPECT_EQ(Text(), "a bxyz");
  // What does not fit is skipped; what comes after still goes in.
  Field_Set(&f, std::string(MAX_EDIT_LINE - 3, 'x').c_str());
  clipboard = "\xe2\x82\xac" "ab";
  Field_Paste(&f);
  EXPECT_EQ(Text(), std::string(MAX_EDIT_LINE - 3, 'x') + "ab");
  // Invalid UTF-8 is dropped; no clipboard, no change.
  Field_Clear(&f);
  clipboard = "\xff" "ok\xc3";
  Field_Paste(&f);
  EXPECT_EQ(Text(), "ok");
  clipboard = "";
  Field_Paste(&f);
  EXPECT_EQ(Text(), "ok");
}

}  // namespace
