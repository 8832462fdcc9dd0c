#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/cvar.h"
#include "common/field.h"
#include "common/files.h"
#include "common/translate.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace {

// ---------------------------------------------------------------------------
// Fields

TEST(FieldTest, SetPlacesCursorAndScroll) {
  field_t f;
  f.widthInChars = 10;
  Field_Set(&f, "abcdefghijklmnopqrstuvwxy");
  EXPECT_EQ(f.cursor, 25);
  EXPECT_EQ(f.scroll, 16);
  f.widthInChars = 30;
  Field_Set(&f, "short");
  EXPECT_EQ(f.cursor, 5);
  EXPECT_EQ(f.scroll, 0);

  // Characters, not bytes: "ä" and "€" are 2 and 3 bytes.
  Field_Set(&f, "\xc3\xa4" "b\xe2\x82\xac" "d");
  EXPECT_EQ(f.cursor, 4);
  f.cursor = 3;
  f.scroll = 1;
  EXPECT_EQ(Field_CursorToOffset(&f), 6);
  EXPECT_EQ(Field_ScrollToOffset(&f), 2);
  EXPECT_EQ(Field_OffsetToCursor(&f, 0), 0);
  EXPECT_EQ(Field_OffsetToCursor(&f, 1), 1);  // inside "ä": it starts before
  EXPECT_EQ(Field_OffsetToCursor(&f, 3), 2);
  EXPECT_EQ(Field_OffsetToCursor(&f, 1000), 4);
  f.cursor = 99;
  EXPECT_EQ(Field_CursorToOffset(&f), 7);  // never past the text

  // Too long: cut to the buffer, never inside a character.
  Field_Set(&f, std::string(300, 'x').c_str());
  EXPECT_EQ(strlen(f.buffer), (size_t)MAX_EDIT_LINE - 1);
  std::string edge = std::string(MAX_EDIT_LINE - 2, 'x') + "\xc3\xa4";
  Field_Set(&f, edge.c_str());
  EXPECT_EQ(std::string(f.buffer), std::string(MAX_EDIT_LINE - 2, 'x'));

  Field_Clear(&f);
  EXPECT_EQ(f.buffer[0], '\0');
  EXPECT_EQ(f.cursor, 0);
}

// ---------------------------------------------------------------------------
// Completion

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(box.Base("main/autoexec.cfg"), "");
    WriteText(box.Base("main/autogen.cfg"), "");
    WriteText(box.Home("main/other.cfg"), "");
    WriteText(box.Base("main/auto.txt"), "");
    box.Start();
    Cmd_SetCompletion("exec", Cmd_CompleteCfgName);
    Cmd_SetCompletion("unalias", Cmd_CompleteAliasName);
    Cmd_SetCompletion("concat", Cmd_CompleteConcat);
    Cmd_SetCompletion("if", Cmd_CompleteIf);
    Cmd_SetCompletion("delay", Cmd_CompleteDelay);
    Cvar_Get("zz_alpha", "1", 0);
    Cvar_Get("zz_alpine", "two", 0);
  }
  void TearDown() override { box.Stop(); }

  // Completes text in a field; the field's text afterwards, the printed lines in out.
  std::string Complete(const std::string &text, std::string *out = nullptr) {
    field_t f;
    f.widthInChars = 80;
    Field_Set(&f, text.c_str());
    PrintCapture capture;
    Field_AutoComplete(&f, "]");
    if (out) *out = capture.Text();
    EXPECT_EQ(f.cursor, (int)strlen(f.buffer)) << text;
    return f.buffer;
  }
  FsSandbox box;
};

TEST_F(CompletionTest, CompletesCommandAndCvarNames) {
  std::string out;
  EXPECT_EQ(Complete("cvarl", &out), "\\cvarlist ");
  EXPECT_EQ(out, "");
  EXPECT_EQ(Complete("/CVARL"), "\\cvarlist ");
  EXPECT_EQ(Complete("\\cvarl"), "\\cvarlist ");

  // Several: the common prefix stays, the prompt line and the matches are listed.
  Cmd_AddCommand("sectorlist", nullptr);
  EXPECT_EQ(Complete("se", &out), "\\se");
  EXPECT_EQ(out.rfind("]^7\\se\n", 0), 0u) << out;
  for (const char *name : {"set", "seta", "sets", "setu"}) {
    EXPECT_NE(out.find(std::string("    ") + name + "\n"), std::string::npos) << name;
  }
  EXPECT_EQ(Complete("zz_al", &out), "\\zz_alp");
  EXPECT_NE(out.find(" zz_alpha = \"1\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" zz_alpine = \"two\"\n"), std::string::npos) << out;

  EXPECT_EQ(Complete("nothing_like_this", &out), "\\nothing_like_this");
  EXPECT_EQ(out, "");
  EXPECT_EQ(Complete(""), "");
  EXPECT_EQ(Complete("  \""), "\\  \"");
}

TEST_F(CompletionTest, CompletesArgumentsThroughTheCommandsCompleters) {
  std::string out;
  EXPECT_EQ(Complete("set zz_alph"), "\\set zz_alpha ");
  EXPECT_EQ(Complete("set zz_alpha 1"), "\\set zz_alpha 1");  // argument 3 has no completer
  EXPECT_EQ(Complete("exec autoe", &out), "\\exec autoexec.cfg ");
  EXPECT_EQ(out, "");
  EXPECT_EQ(Complete("exec aut", &out), "\\exec auto");
  EXPECT_EQ(out, "]^7\\exec auto\n    autoexec.cfg\n    autogen.cfg\n");
  EXPECT_EQ(Complete("exec oth"), "\\exec other.cfg ");

  Cmd_ExecuteString("alias foo echo");
  Cmd_ExecuteString("alias bar echo");
  EXPECT_EQ(Complete("unalias f"), "\\unalias foo ");
  EXPECT_EQ(Complete("concat zz_alpha zz_alpi"), "\\concat zz_alpha zz_alpine ");
  EXPECT_EQ(Complete("if 1 = 1 zz_alpi"), "\\if 1 = 1 zz_alpine ");
  EXPECT_EQ(Complete("if 1 = zz_alpi"), "\\if 1 = zz_alpi");
  EXPECT_EQ(Complete("delay 100 cvarl"), "\\delay 100 cvarlist ");

  // After a ';' the next command is completed in its own right.
  EXPECT_EQ(Complete("echo a; cvarl"), "\\echo a; cvarlist ");
  Cmd_AddCommand("sectorlist", nullptr);
  EXPECT_EQ(Complete("echo a; se", &out), "\\echo a; se");
  EXPECT_NE(out.find("    setu\n"), std::string::npos) << out;
  EXPECT_EQ(Complete("echo \"a; cvarl\""), "\\echo \"a; cvarl\"");
}

// A completer that runs the core on its own line again must not loop for ever.
void SelfCompleter(char *args, int) { Field_CompleteCommand(args, true, true); }
void TeamCompleter(char *, int argNum) {
  if (argNum == 2) Field_CompleteTeamName(6);
  if (argNum == 3) Field_CompleteKeyName(1);
}

TEST_F(CompletionTest, NameListsAndLimits) {
  Cmd_AddCommand("selfish", nullptr);
  Cmd_SetCompletion("selfish", SelfCompleter);
  EXPECT_EQ(Complete("selfish x"), "\\selfish x");

  Cmd_AddCommand("team", nullptr);
  Cmd_SetCompletion("team", TeamCompleter);
  std::string out;
  EXPECT_EQ(Complete("team sp"), "\\team spectators ");
  EXPECT_EQ(Complete("team d"), "\\team default ");
  EXPECT_EQ(Complete("team ", &out), "\\team ");
  EXPECT_EQ(out, "]^7\\team \n    spectators\n    default\n    humans\n    aliens\n");
  EXPECT_EQ(Complete("team x hu"), "\\team x humans ");  // "h" starts key names too

  // No room for the leading backslash: the field stays as it is.
  std::string full(MAX_EDIT_LINE - 1, 'c');
  EXPECT_EQ(Complete(full), full);
}

// ---------------------------------------------------------------------------
// History

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.Start();
    Com_HistoryClear();
  }
  void TearDown() override {
    Com_HistoryClear();
    box.Stop();
  }
  std::string File() { return ReadBytes(box.Home("conhistory")); }
  FsSandbox box;
};

TEST_F(HistoryTest, StoresDistinctLinesAndBrowses) {
  for (const char *line : {"\\quit", "/quit", "", "/", "\\", "echo a", "echo a", "echo b"}) {
    Com_HistoryAdd(line);
  }
  EXPECT_EQ(File(), "\\quit\necho a\necho b\n");
  struct stat st;
  ASSERT_EQ(stat(box.Home("conhistory").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_STREQ(Com_HistoryPrev(), "echo b");
  EXPECT_STREQ(Com_HistoryPrev(), "echo a");
  EXPECT_STREQ(Com_HistoryPrev(), "\\quit");
  EXPECT_STREQ(Com_HistoryPrev(), "\\quit");  // the oldest stays
  EXPECT_STREQ(Com_HistoryNext(), "echo a");
  EXPECT_STREQ(Com_HistoryNext(), "echo b");
  EXPECT_EQ(Com_HistoryNext(), nullptr);
  EXPECT_EQ(Com_HistoryNext(), nullptr);
  Com_HistoryPrev();
  Com_HistoryAdd("echo b");  // a repeat: not stored, but browsing starts over
  EXPECT_STREQ(Com_HistoryPrev(), "echo b");
}

TEST_F(HistoryTest, TheFileKeepsTheNewestLines) {
  // A file the owner made readable by all is closed again by the next write.
  WriteText(box.Home("conhistory"), "old\n");
  chmod(box.Home("conhistory").c_str(), 0644);
  for (int i = 0; i < 70; i++) Com_HistoryAdd(("line " + std::to_string(i)).c_str());
  std::string expected;
  for (int i = 7; i < 70; i++) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(File(), expected);
  struct stat st;
  ASSERT_EQ(stat(box.Home("conhistory").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Browsing reaches back 63 lines, never into the slot being written next.
  const char *oldest = nullptr;
  for (int i = 0; i < 80; i++) oldest = Com_HistoryPrev();
  EXPECT_STREQ(oldest, "line 7");

  // Loaded again, it browses the same.
  Com_LoadConsoleHistory();
  EXPECT_STREQ(Com_HistoryPrev(), "line 69");
  Com_HistoryAdd("new");
  EXPECT_EQ(File(), expected.substr(strlen("line 7\n")) + "new\n");
}

TEST_F(HistoryTest, LoadCutsLinesAndReportsProblems) {
  std::string text = std::string(300, 'x') + "\r\nsecond\n";
  WriteText(box.Home("conhistory"), text);
  Com_LoadConsoleHistory();
  EXPECT_STREQ(Com_HistoryPrev(), "second");
  EXPECT_EQ(std::string(Com_HistoryPrev()), std::string(MAX_EDIT_LINE - 1, 'x'));

  // More lines than the ring: the first ones fill it.
  std::string many;
  for (int i = 0; i < 100; i++) many += std::to_string(i) + "\n";
  WriteText(box.Home("conhistory"), many);
  Com_LoadConsoleHistory();
  EXPECT_STREQ(Com_HistoryPrev(), "63");

  // An empty file is one empty line: nothing to browse.
  WriteText(box.Home("conhistory"), "");
  Com_LoadConsoleHistory();
  EXPECT_STREQ(Com_HistoryPrev(), "");
  EXPECT_EQ(Com_HistoryNext(), nullptr);

  remove(box.Home("conhistory").c_str());
  PrintCapture capture;
  Com_LoadConsoleHistory();
  EXPECT_EQ(capture.Text(), "Couldn't read conhistory.\n");

  // Unwritable: the history goes on in memory.
  mkdir(box.Home("conhistory").c_str(), 0755);
  capture.Clear();
  Com_HistoryAdd("kept in memory");
  EXPECT_EQ(capture.Text(), "Couldn't write conhistory.\n");
  EXPECT_STREQ(Com_HistoryPrev(), "kept in memory");
  rmdir(box.Home("conhistory").c_str());
}

}  // namespace
