/*
 * Checks the console command layer end to end: tokenizing, cvar substitution, the command buffer,
 * quoting, and the command registry. The state under test is global to the engine, so the fixture
 * tears it down and rebuilds it around each test, then registers a "rec" command whose handler
 * appends its first argument to a shared list. Buffer tests queue text, call Cbuf_Execute and
 * compare that list, while tokenizer tests read the current arguments back directly. Console
 * messages and raised errors are caught by helper objects and compared as exact text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "support/error_trap.h"
#include "support/print_capture.h"
#include "zu_string.h"

namespace {

// Command handlers take no parameters, so results leave Rec_f through this global. SetUp empties
// it; a test that loops over cases must also clear it between them.
std::vector<std::string> g_record;

// "rec": records its first argument, so tests can see which lines ran.
void Rec_f(void) { g_record.push_back(Cmd_Argv(1)); }

// Copies the current tokens into owned strings, so the result stays valid when a later call
// tokenizes something else.
std::vector<std::string> Args() {
  std::vector<std::string> args;
  for (int i = 0; i < Cmd_Argc(); i++) {
    args.push_back(Cmd_Argv(i));
  }
  return args;
}

class CmdTest : public ::testing::Test {
 protected:
  // Shutting down first drops whatever ran earlier in the same process. "rec" is added after
  // Cmd_Init so that it joins the fresh registry.
  void SetUp() override {
    Cmd_Shutdown();
    Cvar_Shutdown();
    Cbuf_Init();
    Cvar_Init();
    Cmd_Init();
    Cmd_AddCommand("rec", Rec_f);
    g_record.clear();
  }
  void TearDown() override {
    Cmd_Shutdown();
    Cvar_Shutdown();
  }
};

// Quotes may open in the middle of a word: a"b c"d is one argument, ab cd. An empty pair of quotes
// still yields an empty argument, and a backslash with nothing after it is dropped.
TEST_F(CmdTest, TokenizerQuotingEscapesAndComments) {
  struct Case {
    const char *text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a\"b c\"d", {"ab cd"}},
      {"set x // comment", {"set", "x"}},
      {"set x /* comment */ y", {"set", "x", "y"}},
      {"set x /* unterminated", {"set", "x"}},
      {"say \"a\\\"b\"", {"say", "a\"b"}},
      {"a\\ b", {"a b"}},
      {"\"\" x", {"", "x"}},
      {"abc\\", {"abc"}},
      {"\"ab\\\ncd\"", {"abcd"}},  // an escaped control byte closes the quoted part
      {"\"open", {"open"}},
      {"\t  lead  trail  ", {"lead", "trail"}},
      {"caf\xc3\xa9 \xa0x", {"caf\xc3\xa9", "\xa0x"}},  // high bytes are never blanks
  };
  for (const Case &c : cases) {
    Cmd_TokenizeString(c.text);
    EXPECT_EQ(Args(), c.args) << c.text;
  }
}

// Words past the limit are discarded, not merged into the last one: with w0 as argument 0, the
// last kept is w255. An index outside the range on either side reads as an empty string, not null.
TEST_F(CmdTest, TokenizerStopsAtTheArgumentLimit) {
  std::string line;
  for (int i = 0; i < CMD_MAX_ARGS + 40; i++) {
    line += "w" + std::to_string(i) + " ";
  }
  Cmd_TokenizeString(line.c_str());
  ASSERT_EQ(Cmd_Argc(), CMD_MAX_ARGS);
  EXPECT_STREQ(Cmd_Argv(CMD_MAX_ARGS - 1), "w255");
  EXPECT_STREQ(Cmd_Argv(CMD_MAX_ARGS), "");
  EXPECT_STREQ(Cmd_Argv(-1), "");
}

// An unknown cvar expands to nothing, so x$nosuchcvar$y becomes xy, while a dollar without a
// partner stays literal. Blanks inside a value do separate arguments, which is why "a b;quit"
// gives two.
TEST_F(CmdTest, CvarSubstitution) {
  Cvar_Get("fs_game", "base", 0);
  Cvar_Get("evil", "a b;quit", 0);
  Cvar_Get("quoted", "\"hi\" $fs_game$ //x", 0);
  struct Case {
    const char *text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"echo $fs_game$", {"echo", "base"}},
      {"echo x$nosuchcvar$y", {"echo", "xy"}},
      {"echo cost $5", {"echo", "cost", "$5"}},
      {"echo $evil$", {"echo", "a", "b;quit"}},
      {"echo \\$fs_game\\$", {"echo", "$fs_game$"}},
      // Quotes, dollars and comment starts of a value stay plain characters.
      {"echo $quoted$", {"echo", "\"hi\"", "$fs_game$", "//x"}},
  };
  for (const Case &c : cases) {
    Cmd_TokenizeStringEx(c.text, true);
    EXPECT_EQ(Args(), c.args) << c.text;
  }
  // The plain tokenizer does not substitute; expansion has to be requested through the flag of
  // Cmd_TokenizeStringEx.
  Cmd_TokenizeString("echo $fs_game$");
  EXPECT_STREQ(Cmd_Argv(1), "$fs_game$");
}

// If the semicolon in the value could split the line, "injected" would be recorded as a second
// entry. Instead rec runs once with the arguments a, b;rec and injected, and records the first.
TEST_F(CmdTest, SubstitutedSemicolonRunsNoSecondCommand) {
  Cvar_Get("evil", "a b;rec injected", 0);
  Cbuf_AddText("rec $evil$\n");
  Cbuf_Execute();
  EXPECT_EQ(g_record, std::vector<std::string>{"a"});
}

// In the case with a newline inside quotes, the lines are rec "a and rec b", whose unbalanced
// quotes are tolerated, giving a and b. The last line of a text runs even without a newline.
TEST_F(CmdTest, BufferSplitsLines) {
  struct Case {
    const char *text;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"rec a;rec b", {"a", "b"}},
      {"rec \"a;b\"", {"a;b"}},
      {"rec a\\;b", {"a;b"}},
      {"rec \"a\nrec b\"", {"a", "b"}},  // a newline ends the line even inside quotes
      {"  \n\t rec a\r\nrec b\n", {"a", "b"}},
  };
  for (const Case &c : cases) {
    g_record.clear();
    Cbuf_AddText(c.text);
    Cbuf_Execute();
    EXPECT_EQ(g_record, c.ran) << c.text;
    EXPECT_EQ(Cbuf_Size(), 0);
  }
}

// The inserted text has no newline of its own, so the insert must supply a separator; otherwise
// the line would read "rec xrec y" and record xrec.
TEST_F(CmdTest, InsertedTextRunsFirst) {
  Cbuf_AddText("rec y\n");
  Cbuf_InsertText("rec x");
  Cbuf_Execute();
  EXPECT_EQ(g_record, (std::vector<std::string>{"x", "y"}));
}

// One byte less than CBUF_MAX_SIZE is the fullest the buffer gets. A text that does not fit is
// refused with a message and leaves the size unchanged, whether appended or inserted.
TEST_F(CmdTest, OverflowDropsTheWholeText) {
  std::string big(CBUF_MAX_SIZE - 1, 'x');
  Cbuf_AddText(big.c_str());
  ASSERT_EQ(Cbuf_Size(), CBUF_MAX_SIZE - 1);
  {
    PrintCapture capture;
    Cbuf_AddText("y");
    EXPECT_EQ(capture.Text(), "Cbuf_AddText: overflow\n");
  }
  {
    PrintCapture capture;
    Cbuf_InsertText("y");
    EXPECT_EQ(capture.Text(), "Cbuf_InsertText overflowed\n");
  }
  EXPECT_EQ(Cbuf_Size(), CBUF_MAX_SIZE - 1);
}

TEST_F(CmdTest, LongLineIsCutAndTheRestRunsNext) {
  std::string line = "rec " + std::string(1500, 'x') + "\n";
  Cbuf_AddText(line.c_str());
  PrintCapture capture;
  Cbuf_Execute();
  ASSERT_EQ(g_record.size(), 1u);
  // A line holds CBUF_MAX_LINE - 1 characters, and "rec " takes 4 of them.
  EXPECT_EQ(g_record[0], std::string(CBUF_MAX_LINE - 1 - 4, 'x'));
  // The byte at the cut is dropped; the rest arrives as a line of its own.
  EXPECT_EQ(capture.Text(),
            "Unknown command \"" + std::string(1500 - (CBUF_MAX_LINE - 4), 'x') + "\"\n");
}

// The byte after a backslash is normally skipped when looking for the end of a line. Here there is
// none, so the scan must stop at the buffer's end.
TEST_F(CmdTest, BackslashAtTheEndOfTheBufferStaysInside) {
  Cbuf_AddText("rec a\\");
  Cbuf_Execute();
  EXPECT_EQ(g_record, std::vector<std::string>{"a"});
  EXPECT_EQ(Cbuf_Size(), 0);
}

// With a wait of 2, the first two calls run nothing and the third runs the queued line.
TEST_F(CmdTest, WaitHoldsTheBufferForThatManyCalls) {
  Cbuf_AddText("rec a\n");
  Cbuf_Wait(2);
  Cbuf_Execute();
  Cbuf_Execute();
  EXPECT_TRUE(g_record.empty());
  Cbuf_Execute();
  EXPECT_EQ(g_record, std::vector<std::string>{"a"});
}

// EXEC_NOW with text runs it at once and leaves the queue alone; with null it drains the queue.
// Inserted text goes ahead of "queued", appended text behind it.
TEST_F(CmdTest, ExecuteTextModes) {
  Cbuf_AddText("rec queued\n");
  Cbuf_ExecuteText(EXEC_NOW, "rec now");
  EXPECT_EQ(g_record, std::vector<std::string>{"now"});
  Cbuf_ExecuteText(EXEC_INSERT, "rec inserted");
  Cbuf_ExecuteText(EXEC_APPEND, "rec appended\n");
  Cbuf_ExecuteText(EXEC_NOW, nullptr);
  EXPECT_EQ(g_record, (std::vector<std::string>{"now", "inserted", "queued", "appended"}));

  CaughtError e = CatchError([] { Cbuf_ExecuteText(7, "rec x"); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "Cbuf_ExecuteText: bad exec_when");
}

// Blanks, semicolons, quotes and an empty text lead to surrounding quotes. Dollars, backslashes
// and comment characters get a backslash instead, so a$b\c needs no quotes.
TEST_F(CmdTest, QuoteString) {
  struct Case {
    const char *text;
    const char *quoted;
  };
  const Case cases[] = {
      {"hello", "hello"},
      {"two words", "\"two words\""},
      {"", "\"\""},
      {"a;b", "\"a;b\""},
      {"a$b\\c", "a\\$b\\\\c"},
      {"x//y/*z", "x\\/\\/y\\/\\*z"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(Cmd_QuoteString(c.text), c.quoted) << c.text;
  }
  // Without surrounding quotes the semicolon has to be escaped, while the blank is left bare and
  // would separate arguments.
  EXPECT_STREQ(Cmd_QuoteStringEx("a b;c", false), "a b\\;c");
}

// The quoted text goes straight to the tokenizer, not through the buffer, because the buffer would
// end the line at the newline in "new\nline" despite the quotes.
TEST_F(CmdTest, QuotedTextTokenisesBackUnchanged) {
  const std::string texts[] = {"plain",     "two words", "",          "a\"b",    "\\",
                               "semi;colon", "/*x*/",    "//",        "$x$",     "tab\there",
                               "new\nline", "end\\",     "\xc3\xa9\x7f", " lead", "a\\\"b"};
  for (const std::string &t : texts) {
    Cmd_TokenizeString(Cmd_QuoteString(t.c_str()));
    ASSERT_EQ(Cmd_Argc(), 1) << t;
    EXPECT_EQ(std::string(Cmd_Argv(0)), t);
  }
}

// Each quote or slash doubles in size when escaped, so 6000 of them need 12000 characters. The cut
// must not fall between a backslash and its character, or the backslash would swallow the closing
// quote.
TEST_F(CmdTest, QuotingLongTextIsCutWhole) {
  const std::string texts[] = {std::string(6000, '"'), " " + std::string(6000, '"'),
                               std::string(6000, '/'), std::string(9000, 'a') + " b"};
  for (const std::string &t : texts) {
    EXPECT_LT(strlen(Cmd_QuoteStringEx(t.c_str(), false)), (size_t)CMD_QUOTE_CHARS);
    // A cut result still reads back as a single argument: a prefix of the text.
    Cmd_TokenizeString(Cmd_QuoteString(t.c_str()));
    ASSERT_EQ(Cmd_Argc(), 1);
    std::string back = Cmd_Argv(0);
    // An empty result would also pass the prefix check below, so this demands that a substantial
    // part survived.
    EXPECT_GT(back.size(), 3000u);
    EXPECT_EQ(t.compare(0, back.size(), back), 0);
  }
}

// Arguments are joined by single blanks, with quotes, escapes and the comment gone.
TEST_F(CmdTest, UnquoteString) {
  EXPECT_STREQ(Cmd_UnquoteString("\"a b\"   c\\;d // tail"), "a b c;d");
  EXPECT_STREQ(Cmd_UnquoteString(""), "");
  // Longer than a quote buffer: cut, never overrun.
  std::string big(3 * CMD_QUOTE_CHARS, 'z');
  EXPECT_EQ(strlen(Cmd_UnquoteString(big.c_str())), (size_t)CMD_QUOTE_CHARS - 1);
}

TEST_F(CmdTest, RawAndQuotedArguments) {
  Cmd_TokenizeString("cmd  \"a b\"  c\\ d\te");
  EXPECT_STREQ(Cmd_RawArgsFrom(0), "cmd  \"a b\"  c\\ d\te");
  EXPECT_STREQ(Cmd_RawArgsFrom(1), "\"a b\"  c\\ d\te");
  EXPECT_STREQ(Cmd_RawArgsFrom(2), "c\\ d\te");  // tabs do not separate here
  EXPECT_STREQ(Cmd_RawArgsFrom(9), "");
  EXPECT_STREQ(Cmd_Args(), "\"a b\" \"c d\" e");
  EXPECT_STREQ(Cmd_QuotedArgsFrom(-3), "cmd \"a b\" \"c d\" e");
  EXPECT_STREQ(Cmd_QuotedArgsFrom(4), "");
}

TEST_F(CmdTest, SavedContextComesBack) {
  Cmd_TokenizeString("outer one two");
  Cmd_SaveCmdContext();
  Cmd_TokenizeString("inner");
  Cmd_RestoreCmdContext();
  EXPECT_EQ(Args(), (std::vector<std::string>{"outer", "one", "two"}));
  EXPECT_STREQ(Cmd_Line(), "outer one two");
}

int g_fooCalls;
void Foo_f(void) { g_fooCalls++; }

// Running a command ignores case, but adding and removing compare names exactly, so Foo and foo
// can coexist. Adding a taken name again with a null handler is silent; with a handler it prints
// the message.
TEST_F(CmdTest, RegistryNamesAndChain) {
  g_fooCalls = 0;
  Cmd_AddCommand("Foo", Foo_f);
  Cmd_ExecuteString("foo");
  EXPECT_EQ(g_fooCalls, 1);

  {
    PrintCapture capture;
    Cmd_AddCommand("Foo", Foo_f);
    Cmd_AddCommand("Foo", nullptr);
    EXPECT_EQ(capture.Text(), "Cmd_AddCommand: Foo already defined\n");
  }
  Cmd_AddCommand("foo", Foo_f);  // a different name when registering
  int named = 0;
  // A lambda without captures can be passed as a plain function pointer, and it can still reach a
  // static variable, so the count goes through one.
  static int *counter;
  counter = &named;
  Cmd_ForEachCommand([](const char *name) {
    if (!Zu_stricmp(name, "foo")) (*counter)++;
  });
  EXPECT_EQ(named, 2);

  Cmd_RemoveCommand("FOO");  // removal is exact: nothing goes
  EXPECT_TRUE(Cmd_IsRegistered("Foo"));
  Cmd_RemoveCommand("Foo");
  Cmd_RemoveCommand("foo");
  EXPECT_FALSE(Cmd_IsRegistered("foo"));

  // A module's command (no handler) goes on down the chain.
  Cmd_AddCommand("modcmd", nullptr);
  PrintCapture capture;
  Cmd_ExecuteString("modcmd arg");
  // An unknown name starting with a minus prints nothing, so the captured text holds just the
  // modcmd message.
  Cmd_ExecuteString("-release");
  EXPECT_EQ(capture.Text(), "Unknown command \"modcmd\"\n");
}

// One call registers the press and release pair and returns 1. A name already taken returns 0 with
// a single message for the pair.
TEST_F(CmdTest, ButtonCommandsCarryTheirNumber) {
  EXPECT_EQ(Cmd_AddButtonCommand("attack", 3), 1);
  EXPECT_TRUE(Cmd_IsRegistered("+attack"));
  EXPECT_TRUE(Cmd_IsRegistered("-attack"));
  PrintCapture capture;
  EXPECT_EQ(Cmd_AddButtonCommand("attack", 4), 0);
  EXPECT_EQ(capture.Text(), "Cmd_AddButtonCommand: +/-attack already defined\n");
}

TEST_F(CmdTest, CompletionAndListing) {
  static int completions;
  // The static keeps its value if the test is repeated in one process, so it is reset here.
  completions = 0;
  Cmd_AddCommand("Listme", Foo_f);
  Cmd_SetCompletion("listME", [](char *, int) { completions++; });
  char text[] = "listme x";
  Cmd_RunCompletion("LISTME", text, 2);
  EXPECT_EQ(completions, 1);

  PrintCapture capture;
  // The filter ignores case too: list* matches Listme, but not cmdlist itself, hence the count of
  // 1.
  Cmd_ExecuteString("cmdlist list*");
  EXPECT_EQ(capture.Text(), "Listme\n1 commands\n");
}

// The command name in the usage line comes from argument 0, so something must be tokenized first.
// A null description also drops the dash.
TEST_F(CmdTest, PrintUsage) {
  Cmd_TokenizeString("thing");
  PrintCapture capture;
  Cmd_PrintUsage("<a>", "does it");
  Cmd_PrintUsage("<a>", nullptr);
  EXPECT_EQ(capture.Text(), "usage: thing <a> — does it\nusage: thing <a>\n");
}

}  // namespace
