/*
 * Feeds text, commands and keys to the client's console and checks the cells, the scroll position
 * and the input field that result. con.text is a ring of rows addressed by growing line numbers;
 * con.current is the line being written, so after a final newline the last text sits at
 * con.current - 1, and con.display equals con.current when the view is at the bottom. The layout
 * follows the screen's width, so a test that wants ten columns calls Narrow before it prints. Run
 * keeps a command's output off the console, while RunShown lets it in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cl_console_fixture.h"
#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/cvar.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace {

class ConsoleTest : public KeyConsoleTest {
 protected:
  // A screen ten sheet characters wide.
  void Narrow() { UseScreen(80, 480); }
  static uint32_t Cell(int line, int column) { return con.text[(line % con.totallines) * con.linewidth + column]; }
  // The console's key handling of one key, as the console catches it.
  static void Key(int key) {
    cls.keyCatchers |= KEYCATCH_CONSOLE;
    Press(key);
  }
  static void Enter(const char *line) {
    Field_Set(&g_consoleField, line);
    Key(K_ENTER);
  }
};

TEST_F(ConsoleTest, WordsWrapAtTheLineEnd) {
  Narrow();
  CL_ConsolePrint("hello world again\nabcdefghijklmn\n");
  EXPECT_EQ(con.linewidth, 10);
  // Ten columns: "hello world" needs 11, so the break falls after the space, which stays on the
  // first line. The word of 14 letters is longer than a line and is cut at 10.
  EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"hello ", "world ", "again", "abcdefghij", "klmn"}));
  // A carriage return writes over the line.
  CL_ConsolePrint("12345\r9");
  EXPECT_EQ(ConsoleLines().back(), "92345");
}

TEST_F(ConsoleTest, ColourCodesAndCarets) {
  Narrow();
  CL_ConsolePrint("^1re^2d ^^1^*x\n");
  const int line = con.current - 1;
  const struct {
    int ch, color;
  } cells[] = {{'r', 1}, {'e', 1}, {'d', 2}, {' ', 2}, {'^', 2}, {'1', 2}, {'x', 7}};
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(CON_CELL_CHAR(Cell(line, i)), cells[i].ch) << i;
    EXPECT_EQ(CON_CELL_COLOR(Cell(line, i)), cells[i].color) << i;
  }
  EXPECT_EQ(CON_CELL_CHAR(Cell(line, 7)), 0);
  // A colour code inside a word takes no column: the word still fits.
  CL_ConsolePrint("abcd ^3fg^4hi\n");
  EXPECT_EQ(ConsoleLines().back(), "abcd fghi");
  // Multi-byte characters are one cell each.
  CL_ConsolePrint("\xc3\xa4\xe2\x82\xac\n");
  EXPECT_EQ(ConsoleLines().back(), "\xc3\xa4\xe2\x82\xac");
  EXPECT_EQ(CON_CELL_CHAR(Cell(con.current - 1, 1)), 0x20AC);
}

TEST_F(ConsoleTest, ScrollLock) {
  con_scrollLock = Cvar_Get("con_scrollLock", "2", 0);
  // Lock 0 follows every print, 1 holds the view if it is scrolled back, 2 also holds it on Enter,
  // and 3 holds it even at the bottom.
  const struct {
    const char *lock;
    bool followsScrolledBack, followsAtBottom, bottomOnEnter;
  } cases[] = {
      {"0", true, true, true},
      {"1", false, true, true},
      {"2", false, true, false},
      {"3", false, false, false},
  };
  for (const auto &c : cases) {
    Cvar_Set("con_scrollLock", c.lock);
    for (int i = 0; i < 20; i++) CL_ConsolePrint("line\n");
    con.display = con.current - 5;
    CL_ConsolePrint("more\n");
    EXPECT_EQ(con.display == con.current, c.followsScrolledBack) << c.lock;
    con.display = con.current;
    CL_ConsolePrint("more\n");
    EXPECT_EQ(con.display == con.current, c.followsAtBottom) << c.lock;
    con.display = con.current - 5;
    Enter("");
    EXPECT_EQ(con.display == con.current, c.bottomOnEnter) << c.lock;
  }
}

TEST_F(ConsoleTest, TheCGameHearsTextWhileTheConsoleIsClosed) {
  InstallFakeCGame();
  CL_ConsolePrint("first words\n");
  CL_ConsolePrint("[skipnotify]quiet words\n");
  CL_ConsolePrint("EXCL: excluded\n");
  cls.keyCatchers = KEYCATCH_CONSOLE;
  CL_ConsolePrint("seen in the console\n");
  // Three of the four prints stay away from the cgame: one by its [skipnotify] mark, which the
  // console strips, one by its EXCL: start, and one because the console has the keys. The fake
  // keeps just the first word of the text it gets.
  EXPECT_EQ(g_ran, (std::vector<std::string>{"cgame|first"}));
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{"first words", "quiet words", "EXCL: excluded", "seen in the console"}));

  // A command printing while it runs keeps its arguments.
  cls.keyCatchers = 0;
  Cmd_TokenizeString("after one two");
  CL_ConsolePrint("noise\n");
  EXPECT_STREQ(Cmd_Argv(2), "two");
}

TEST_F(ConsoleTest, ResizeKeepsTheNewestLines) {
  Narrow();
  for (int i = 0; i < 1000; i++) CL_ConsolePrint(va("L%d abcdefg\n", i));
  // The buffer has a fixed number of cells, so more columns mean fewer lines: 6553 lines of 10,
  // then 655 of 100.
  EXPECT_EQ(con.totallines, 6553);
  cls.glconfig.vidWidth = 800;  // 100 columns: 655 lines
  EXPECT_TRUE(Con_CheckResize());
  EXPECT_EQ(con.totallines, 655);
  std::vector<std::string> lines = ConsoleLines();
  ASSERT_EQ(lines.size(), 654u);  // and the empty current line
  // From L10 on each print wraps into two lines, since "L10 abcdefg" has 11 characters. The 654
  // lines with text are thus 327 prints, L673 to L999.
  EXPECT_EQ(lines.front(), "L673 ");
  EXPECT_EQ(lines.back(), "abcdefg");
  EXPECT_EQ(lines[lines.size() - 2], "L999 ");
  EXPECT_EQ(con.usedLines, 654);  // the current line is still empty

  cls.glconfig.vidWidth = 40;  // five columns: each line is cut
  Con_CheckResize();
  EXPECT_EQ(ConsoleLines().back(), "abcde");

  // Without a screen the text keeps a default layout, and the next screen gets it.
  cls.glconfig.vidWidth = 0;
  EXPECT_FALSE(Con_CheckResize());
  EXPECT_EQ(con.linewidth, CON_DEFAULT_LINEWIDTH);
  cls.glconfig.vidWidth = 640;
  EXPECT_TRUE(Con_CheckResize());
  EXPECT_EQ(ConsoleLines().back(), "abcde");
}

TEST_F(ConsoleTest, EarlyTextSurvivesUntilTheScreenExists) {
  cls.glconfig.vidWidth = 0;
  CL_ConsolePrint("before the window\n");
  CL_ConsolePrint("still before\n");
  EXPECT_FALSE(con.initialized);
  cls.glconfig.vidWidth = 640;
  CL_ConsolePrint("after\n");
  EXPECT_TRUE(con.initialized);
  EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{"before the window", "still before", "after"}));
}

TEST_F(ConsoleTest, SearchAndSearchDown) {
  for (const char *word : {"alpha", "beta", "gamma", "delta", "beta two"}) CL_ConsolePrint(va("%s\n", word));
  // Five lines precede the empty current one. A hit sets con.display one line below the match:
  // finding alpha gives alpha + 1.
  const int alpha = con.current - 5;
  Run("search ALPHA");
  EXPECT_EQ(con.display, alpha + 1);
  // One word found is enough; the other need not occur. Searches start from the line shown, so
  // each step here depends on the one before.
  Run("searchDown nothing beta");
  EXPECT_EQ(con.display, alpha + 2);
  Run("searchDown beta");  // below the line shown
  EXPECT_EQ(con.display, alpha + 5);
  Run("search gamma");  // above it
  EXPECT_EQ(con.display, alpha + 3);
  Run("search nothing");
  EXPECT_EQ(con.display, alpha + 3);
  Run("searchDown two");
  EXPECT_EQ(con.display, alpha + 5);
  EXPECT_NE(Run("search").find("<string>"), std::string::npos);
}

TEST_F(ConsoleTest, GrepPrintsMatchingLinesAsTheyLooked) {
  // Text with % signs must come through unchanged, both when printed and when grep prints it
  // again; used as a format, %n would write to memory.
  CL_ConsolePrint("a %s %n b\n");
  CL_ConsolePrint("^1red ^2and^7 white ^^1\n");
  CL_ConsolePrint("other\n");
  RunShown("grep %s");
  RunShown("grep AND");
  std::vector<std::string> lines = ConsoleLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "a %s %n b");
  EXPECT_EQ(lines.back(), "red and white ^1");
  const int line = con.current - 1;
  EXPECT_EQ(CON_CELL_COLOR(Cell(line, 0)), 1);
  EXPECT_EQ(CON_CELL_COLOR(Cell(line, 4)), 2);
  EXPECT_EQ(CON_CELL_COLOR(Cell(line, 8)), 7);
  EXPECT_NE(Run("grep a b").find("<string>"), std::string::npos);

  // Output longer than one print keeps every character and colour.
  Cmd_ExecuteString("clear");
  std::string line64 = "^3";
  for (int i = 0; i < 30; i++) line64 += "\xc3\xa4";  // multi-byte, so pieces could cut one
  // Each line is close to 70 bytes, so 200 of them make more than 13000 and grep's output has to
  // be split; a piece could then end inside a two-byte character or a colour code.
  for (int i = 0; i < 200; i++) CL_ConsolePrint((line64 + "^5x" + std::to_string(i) + "\n").c_str());
  const int before = (int)ConsoleLines().size();
  RunShown("grep x");
  lines = ConsoleLines();
  ASSERT_EQ((int)lines.size(), before + 200);
  for (int i = 0; i < 200; i++) {
    const std::string want = std::string(lines[i]);
    EXPECT_EQ(lines[before + i], want) << i;
  }
  for (int l = con.current - 200; l < con.current; l++) {
    EXPECT_EQ(CON_CELL_COLOR(Cell(l, 0)), 3) << l;
    EXPECT_EQ(CON_CELL_COLOR(Cell(l, 30)), 5) << l;
  }
}

TEST_F(ConsoleTest, DumpWritesPlainLinesWithCRLF) {
  CL_ConsolePrint("one\n^1two ^^\n");
  RunShown("condump t.txt");
  // The note about the dump is in the file as well, so it is printed before the lines are written;
  // the empty current line adds the last bare CRLF.
  EXPECT_EQ(FsSandbox::Read("condump/t.txt"), "one\r\ntwo ^\r\nDumped console text to condump/t.txt.\r\n\r\n");
  EXPECT_NE(Run("condump a b").find("[<filename>]"), std::string::npos);
  RunShown("clear");
  EXPECT_TRUE(ConsoleLines().empty());
  EXPECT_EQ(con.usedLines, 0);
}

TEST_F(ConsoleTest, EnterRunsCommandsOrSendsChat) {
  AddRecordingCommand("say");
  AddRecordingCommand("cmd");
  Enter("cmd one");  // disconnected: a command
  Cbuf_Execute();
  cls.state = CONN_ACTIVE;
  Enter("/cmd two");
  Enter("hi; cmd three $x // four");  // chat, as typed
  Enter("");
  Cbuf_Execute();
  EXPECT_EQ(g_ran, (std::vector<std::string>{"cmd|one", "cmd|two", "say|hi; cmd three $x // four"}));
  EXPECT_EQ(g_consoleField.buffer[0], '\0');
  std::vector<std::string> lines = ConsoleLines();
  EXPECT_EQ(lines[0], "]\\cmd one");
  EXPECT_EQ(lines[1], "]/cmd two");

  // Without a chat command every line is a command.
  Cvar_Set("cl_consoleCommand", "");
  Enter("cmd five");
  Cbuf_Execute();
  EXPECT_EQ(g_ran.back(), "cmd|five");

  // The history holds the lines as typed.
  Key(K_UPARROW);
  EXPECT_STREQ(g_consoleField.buffer, "cmd five");
  Key(K_UPARROW);
  EXPECT_STREQ(g_consoleField.buffer, "hi; cmd three $x // four");
  Key(K_DOWNARROW);
  Key(K_DOWNARROW);
  EXPECT_STREQ(g_consoleField.buffer, "");

  // A full line still gets its backslash, outside the field.
  std::string full(MAX_EDIT_LINE - 5, 'x');
  // The four characters of "cmd " and MAX_EDIT_LINE - 5 more fill the field to the last place
  // before its terminator, so a backslash put into it would cost the final x.
  full = "cmd " + full;
  ASSERT_EQ(full.size(), (size_t)MAX_EDIT_LINE - 1);
  Enter(full.c_str());
  Cbuf_Execute();
  EXPECT_EQ(g_ran.back(), "cmd|" + std::string(MAX_EDIT_LINE - 5, 'x'));
}

TEST_F(ConsoleTest, PageKeysScroll) {
  for (int i = 0; i < 200; i++) CL_ConsolePrint(va("line %d\n", i));
  Con_CheckLayout();
  const int n = con.visibleLines, bottom = con.current;
  ASSERT_GT(n, 4);
  Key(K_PGUP);
  EXPECT_EQ(con.display, bottom - n / 2);
  // Sent directly, as Press would release Ctrl at once and the keys that follow need it held.
  CL_KeyEvent(K_CTRL, 1, 0);
  Key(K_MWHEELUP);
  EXPECT_EQ(con.display, bottom - n / 2 - (n / 2 + n));
  Key(K_HOME);
  EXPECT_EQ(con.display, Con_OldestPageLine());
  Key(K_MWHEELUP);
  EXPECT_EQ(con.display, Con_OldestPageLine());  // never past the oldest page
  Key(K_END);
  EXPECT_EQ(con.display, bottom);
  CL_KeyEvent(K_CTRL, 0, 0);
  Key(K_PGDN);
  EXPECT_EQ(con.display, bottom);

  // The first jump to the top goes to where the console was closed.
  con.closedAt = bottom - 100;
  CL_KeyEvent(K_CTRL, 1, 0);
  Key(K_HOME);
  EXPECT_EQ(con.display, n + bottom - 100);
  Key(K_HOME);
  EXPECT_EQ(con.display, Con_OldestPageLine());
  CL_KeyEvent(K_CTRL, 0, 0);
}

TEST_F(ConsoleTest, UnusableFontsAndPromptsLeaveAUsableConsole) {
  UseTestConsoleFont(8, 16, 4);
  // Glyphs advance 8 pixels, so these leave -12, 0 and 0.5 pixels per character, too little to lay
  // out, and the default width takes over.
  for (const char *kerning : {"-20", "-8", "-7.5"}) {
    Cvar_Set("cl_consoleFontKerning", kerning);
    EXPECT_FALSE(Con_CheckResize()) << kerning;
    EXPECT_EQ(con.linewidth, CON_DEFAULT_LINEWIDTH);
    CL_ConsolePrint("text at the default width\n");
    cls.keyCatchers = KEYCATCH_CONSOLE;
    con.openFraction = 1;
    Con_DrawConsole();
  }
  Cvar_Set("cl_consoleFontKerning", "0");
  // 640 pixels hold 80 such glyphs, so the prompt leaves no room and the field falls back to one
  // visible character. The width limits what is shown, not what the buffer holds.
  Cvar_Set("con_prompt", std::string(300, 'p').c_str());
  EXPECT_TRUE(Con_CheckResize());
  EXPECT_EQ(g_consoleField.widthInChars, 1);
  Type("typing into a one-character line");
  Con_DrawConsole();
  EXPECT_STREQ(g_consoleField.buffer, "typing into a one-character line");

  // A font without a line height: the layout divides by one pixel at least.
  UseTestConsoleFont(8, 0, 0);
  Con_DrawConsole();
  EXPECT_GT(con.visibleLines, 0);
  EXPECT_LT(con.visibleLines, cls.glconfig.vidHeight);  // no more lines than pixels
}

}  // namespace
