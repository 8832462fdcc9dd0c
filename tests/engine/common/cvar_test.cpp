/*
 * Drives the cvar system through its C functions and through console text, then checks values,
 * flags, messages and archive lines. Run executes one command and returns what it printed, while
 * CatchError turns raised engine errors into values to compare. The way a value is set matters:
 * the set command obeys the protection flags, whereas Cvar_Set from code passes them. The cvar
 * table and cvar_modifiedFlags are global, so SetUp rebuilds the table, and tests zero the flags
 * just before the step whose effect they measure.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "support/error_trap.h"
#include "support/print_capture.h"
#include "zu_string.h"

namespace {

class CvarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shuts down first because some tests call SetUp again midway, with a filled table still in
    // place.
    Cmd_Shutdown();
    Cvar_Shutdown();
    Cbuf_Init();
    Cvar_Init();
    Cmd_Init();
  }
  void TearDown() override {
    Cmd_Shutdown();
    Cvar_Shutdown();
  }

  // Runs console text and returns what it printed.
  static std::string Run(const std::string &text) {
    PrintCapture capture;
    // Executes at once without going through the command buffer, so one call handles one command
    // line.
    Cmd_ExecuteString(text.c_str());
    return capture.Text();
  }
};

// The context is the pointer handed to Cvar_WriteArchivedLines, here the string to append to. The
// lines bring their own line ends, so none is added.
void CollectLine(void *context, const char *line) {
  *static_cast<std::string *>(context) += line;
}

std::string ArchivedLines() {
  std::string text;
  Cvar_WriteArchivedLines(CollectLine, &text);
  return text;
}

TEST_F(CvarTest, ProtectionOrder) {
  struct Case {
    int flags;
    bool cheats;
    bool crashed;
    std::string printed;
    const char *after;
  };
  // Rows with several flags fix which refusal is reported: unsafe after a crash comes before read
  // only, then write protected, then cheat protected. A latched cvar keeps its old value for now,
  // while a shader cvar changes at once and only announces the recompile.
  const Case cases[] = {
      {CVAR_TEMP, false, false, "", "new"},
      {CVAR_ROM, false, false, "x is read only.\n", "old"},
      {CVAR_INIT, false, false, "x is write protected.\n", "old"},
      {CVAR_CHEAT, false, false, "x is cheat protected.\n", "old"},
      {CVAR_CHEAT, true, false, "", "new"},
      {CVAR_ROM | CVAR_INIT | CVAR_CHEAT, false, false, "x is read only.\n", "old"},
      {CVAR_INIT | CVAR_CHEAT, false, false, "x is write protected.\n", "old"},
      {CVAR_UNSAFE | CVAR_ROM, false, true, "x is unsafe. Check com_crashed.\n", "old"},
      {CVAR_UNSAFE, false, false, "", "new"},
      {CVAR_LATCH, false, false, "x will be changed upon restarting.\n", "old"},
      {CVAR_SHADER, false, false, "x will be changed upon recompiling shaders.\n", "new"},
  };
  for (const Case &c : cases) {
    SetUp();
    Cvar_Set("sv_cheats", c.cheats ? "1" : "0");
    Cvar_Get("com_crashed", c.crashed ? "1" : "0", 0);
    Cvar_Get("x", "old", c.flags);
    // Zeroed after the cvars are created, so the check below sees only what the set command adds.
    cvar_modifiedFlags = 0;
    EXPECT_EQ(Run("set x new"), c.printed) << c.flags;
    EXPECT_STREQ(Cvar_GetString("x"), c.after) << c.flags;
    // Refused or not, the attempt reaches the accumulator.
    EXPECT_EQ(cvar_modifiedFlags & c.flags, c.flags) << c.flags;
  }
  // Depends on the last row of the table, the CVAR_SHADER one, whose state is still in place
  // because SetUp has not run since. A row added after it would break this check.
  EXPECT_EQ(Cvar_GetInteger("r_recompileShaders"), 1);

  // A forced set passes every protection.
  Cvar_Get("locked", "0", CVAR_ROM | CVAR_INIT | CVAR_CHEAT | CVAR_LATCH);
  Cvar_Set("locked", "5");
  EXPECT_EQ(Cvar_GetInteger("locked"), 5);
}

TEST_F(CvarTest, LatchedValueWaitsForTheRestart) {
  cvar_t *dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH | CVAR_ARCHIVE);
  int count = dedicated->modificationCount;
  EXPECT_EQ(Run("set dedicated 1"), "dedicated will be changed upon restarting.\n");
  EXPECT_EQ(dedicated->integer, 0);
  EXPECT_STREQ(dedicated->latchedString, "1");
  // The count rises although the current value is still 0, so code watching the count also learns
  // of a pending value.
  EXPECT_EQ(dedicated->modificationCount, count + 1);
  EXPECT_EQ(Run("dedicated"),
            "\"dedicated\" is \"0^7\" default: \"0^7\"\nlatched: \"1\"\n");
  // The totals cover the whole table, not just the matches: dedicated itself and sv_cheats, which
  // exists right after SetUp.
  EXPECT_EQ(Run("cvarlist ded*"),
            std::string("     AL   ") + " dedicated \"0\"\n\n2 total cvars\n2 cvar indexes\n");
  // The file gets the value the next start will use.
  EXPECT_EQ(ArchivedLines(), "seta dedicated 1\n");
  char latched[8];
  Cvar_GetLatchedStringBuffer("dedicated", latched, sizeof(latched));
  EXPECT_STREQ(latched, "1");

  // The same latched value again: nothing new. Back to the current: cancelled.
  EXPECT_EQ(Run("set dedicated 1"), "");
  EXPECT_EQ(Run("set dedicated 0"), "");
  EXPECT_EQ(dedicated->latchedString, nullptr);

  // The subsystem's restart applies a pending value.
  Run("set dedicated 2");
  // Cvar_Get on an existing cvar takes over its latched string as the value and clears the latch.
  Cvar_Get("dedicated", "0", 0);
  EXPECT_EQ(dedicated->integer, 2);
  EXPECT_EQ(dedicated->latchedString, nullptr);
}

TEST_F(CvarTest, ShowPrintsValueAndDefault) {
  Cvar_Get("name", "Player", 0);
  Run("set name ^1Red");
  // The name is printed as it was created, not as it was typed. A ^7 after each value keeps a
  // colour such as ^1 from running on into the rest of the line.
  EXPECT_EQ(Run("NAME"), "\"name\" is \"^1Red^7\" default: \"Player^7\"\n");
  // The value is all arguments, unquoted and joined.
  Run("name \"a  b\" c");
  EXPECT_STREQ(Cvar_GetString("name"), "a  b c");
}

TEST_F(CvarTest, TableFullIsFatal) {
  Cvar_Get("com_errorMessage", "", CVAR_ROM);  // the error path sets it
  CaughtError e = CatchError([] {
    // The loop asks for one cvar more than the table holds, so it fails even if the table started
    // out empty. The error leaves the lambda and ends the loop.
    for (int i = 0; i <= MAX_CVARS; i++) {
      Cvar_Get(va("v%d", i), "", 0);
    }
  });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "MAX_CVARS (2048) hit: too many cvars!");
}

TEST_F(CvarTest, ArchiveWriterLines) {
  Cvar_Get("plain", "1", CVAR_ARCHIVE);
  Cvar_Get("untouched", "7", CVAR_ARCHIVE);  // transient: still at its creation value
  Cvar_Get("notarchived", "1", 0);
  Cvar_Get("danger", "0", CVAR_ARCHIVE | CVAR_UNSAFE);
  Cvar_Get("spaced", "", CVAR_ARCHIVE);
  Cvar_Get("odd name", "", CVAR_ARCHIVE);
  Cvar_Get("toolong", "", CVAR_ARCHIVE);
  Cvar_Get("broken", "", CVAR_ARCHIVE);
  Run("set plain 2");
  Run("set notarchived 2");
  Run("set danger 1");
  Cvar_Set("spaced", "a b;c $x$ //d");
  Cvar_Set("odd name", "v");
  // The value alone is as long as CVAR_ARCHIVE_LINE, so nothing is left for "seta" and the name.
  Cvar_Set("toolong", std::string(CVAR_ARCHIVE_LINE, 'h').c_str());
  Cvar_Set("broken", "x\nquit");

  std::string lines;
  {
    PrintCapture capture;
    lines = ArchivedLines();
    EXPECT_EQ(capture.Text(),
              "^3Warning: ^7broken holds a line break and cannot be archived\n"
              "^3Warning: ^7toolong is too long to be archived\n");
  }
  // The newest cvar comes first, so the lines run in reverse order of creation. Dollars and
  // slashes are escaped so that reading the line back neither expands $x$ nor starts a comment at
  // //. The trailing "unsafe" lets a start after a crash refuse that one line.
  EXPECT_EQ(lines,
            "seta \"odd name\" v\n"
            "seta spaced \"a b;c \\$x\\$ \\/\\/d\"\n"
            "seta danger 1 unsafe\n"
            "seta plain 2\n");

  // Read back, the lines give the same values.
  SetUp();
  Cbuf_AddText(lines.c_str());
  Cbuf_Execute();
  EXPECT_STREQ(Cvar_GetString("spaced"), "a b;c $x$ //d");
  EXPECT_STREQ(Cvar_GetString("odd name"), "v");
  EXPECT_STREQ(Cvar_GetString("danger"), "1");
  EXPECT_STREQ(Cvar_GetString("plain"), "2");
}

TEST_F(CvarTest, SetaMarksTheArchiveEvenForANewCvar) {
  cvar_modifiedFlags = 0;
  Run("seta brandnew hello");
  EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE);
  EXPECT_EQ(ArchivedLines(), "seta brandnew hello\n");

  // Adding the flag to an existing cvar with an unchanged value marks it too.
  Cvar_Get("existing", "v", 0);
  Run("set existing w");
  cvar_modifiedFlags = 0;
  // The value is the same as before, so only the newly added archive flag can set the mark.
  Run("seta existing w");
  EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE);
  // sets and setu add their flag whether or not the set was accepted.
  Cvar_Get("ro", "1", CVAR_ROM);
  Run("sets ro 2");
  Run("setu ro 2");
  EXPECT_EQ(Cvar_GetFlags("ro"), CVAR_ROM | CVAR_SERVERINFO | CVAR_USERINFO);
}

TEST_F(CvarTest, ResetMakesAnArchivedCvarTransient) {
  Cvar_Get("arch", "def", CVAR_ARCHIVE);
  Run("set arch mine");
  EXPECT_EQ(ArchivedLines(), "seta arch mine\n");
  cvar_modifiedFlags = 0;
  Run("reset arch");
  EXPECT_STREQ(Cvar_GetString("arch"), "def");
  // The mark is needed although the cvar no longer produces a line: the file must be rewritten for
  // the old line to disappear.
  EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE);
  EXPECT_EQ(ArchivedLines(), "");
}

TEST_F(CvarTest, SetUsageAndUnsafeWord) {
  EXPECT_EQ(Run("set x"), "usage: set <variable> <value> [unsafe]\n");
  // The arguments are joined with one space each, whatever the gaps between them, and a closing
  // "unsafe" is not part of the value.
  Run("set x  \"a b\"  c   unsafe");
  EXPECT_STREQ(Cvar_GetString("x"), "a b c");
  // The word guards this one command and leaves no flag on the cvar.
  EXPECT_FALSE(Cvar_GetFlags("x") & CVAR_UNSAFE);
  Cvar_Get("com_crashed", "1", 0);
  EXPECT_EQ(Run("set x y unsafe"), "x is unsafe. Check com_crashed.\n");
  EXPECT_STREQ(Cvar_GetString("x"), "a b c");
}

TEST_F(CvarTest, ToggleAndCycle) {
  struct Case {
    const char *initial;
    const char *command;
    const char *result;
  };
  // Without a list, toggle turns any non-zero value into 0, and 0.5 counts as non-zero. With a
  // list it moves to the entry after the current one; the last entry and an unlisted value both
  // lead to the first. For cycle, the order of start and end sets the direction, not the sign of
  // the step: 3.9 is cut to 3, and step -2 from 0 towards 9 gives 5. Going down from 5 to 1, 2 - 2
  // is 0, which is past the end, so it returns to 5.
  const Case cases[] = {
      {"0", "toggle t", "1"},
      {"0.5", "toggle t", "0"},
      {"b", "toggle t a b c", "c"},
      {"c", "toggle t a b c", "a"},
      {"x", "toggle t a b c", "a"},
      {"2", "cycle t 1 5", "3"},
      {"5", "cycle t 1 5 2", "2"},
      {"2", "cycle t 5 1 2", "5"},  // wraps below the end
      {"3", "cycle t 5 1 2", "1"},
      {"1", "cycle t 1 2 7", "2"},  // step wider than the range counts as 1
      {"3.9", "cycle t 0 9 -2", "5"},
  };
  for (const Case &c : cases) {
    Cvar_Set("t", c.initial);
    Run(c.command);
    EXPECT_STREQ(Cvar_GetString("t"), c.result) << c.command << " on " << c.initial;
  }
  EXPECT_EQ(Run("cycle t 1"), "usage: cycle <variable> <start> <end> [<step>]\n");
  EXPECT_EQ(Run("toggle"), "usage: toggle <variable> [<value> …]\n");
}

TEST_F(CvarTest, NameChecks) {
  PrintCapture capture;
  // An invalid name still gives a usable cvar under a replacement name, so the caller gets no
  // null. The lookup by "badname" below works because names are compared without regard to case.
  cvar_t *bad = Cvar_Get("a;b", "1", 0);
  EXPECT_STREQ(bad->name, "BADNAME");
  EXPECT_EQ(capture.Text(), "invalid cvar name string: a;b\n");
  EXPECT_EQ(Cvar_FindVar("a;b"), nullptr);
  EXPECT_EQ(Cvar_FindVar("badname"), bad);
}

TEST_F(CvarTest, SecondDefaultWarnsOnlyForDevelopers) {
  Cvar_Get("d", "one", 0);
  {
    PrintCapture capture;
    Cvar_Get("d", "two", 0);
    EXPECT_EQ(capture.Text(), "");
  }
  Cvar_Get("developer", "1", 0);
  PrintCapture capture;
  Cvar_Get("d", "two", 0);
  EXPECT_EQ(capture.Text(), "Warning: cvar \"d\" given initial values: \"one\" and \"two\"\n");
  // The second default is reported but not adopted.
  EXPECT_STREQ(Cvar_FindVar("d")->resetString, "one");
}

TEST_F(CvarTest, CodeClaimsAUserCreatedCvar) {
  Run("set g_thing 5");
  EXPECT_TRUE(Cvar_GetFlags("g_thing") & CVAR_USER_CREATED);
  // Unlike a second default from code, the first one does replace the default of a cvar that the
  // user created.
  cvar_t *var = Cvar_Get("g_thing", "1", CVAR_ARCHIVE);
  EXPECT_FALSE(var->flags & CVAR_USER_CREATED);
  EXPECT_STREQ(var->resetString, "1");
  EXPECT_STREQ(var->string, "5");  // the user's value stays
  // A read-only claim takes the code's value.
  Run("set g_ro 5");
  EXPECT_STREQ(Cvar_Get("g_ro", "1", CVAR_ROM)->string, "1");
}

TEST_F(CvarTest, UserinfoValuesAreCleaned) {
  Cvar_Get("name", "", CVAR_USERINFO);
  // The three bytes outside ASCII are dropped and the rest is joined up. In the source, a hex
  // escape runs on through any hex digit, so a letter from a to f directly after one would become
  // part of it.
  EXPECT_EQ(Run("set name \xc2\x80Pl\xffyer"),
            "Only printable ASCII characters are allowed in userinfo variables.\n"
            "Using Plyer instead of \xc2\x80Pl\xffyer\n");
  EXPECT_STREQ(Cvar_GetString("name"), "Plyer");
}

TEST_F(CvarTest, ModuleMirrors) {
  // A mirror is a module's own copy of a cvar. It changes only when Cvar_Update is called, so the
  // Cvar_Set below is not visible in it before that.
  vmCvar_t mirror;
  Cvar_Register(&mirror, "g_speed", "320", 0);
  EXPECT_EQ(mirror.integer, 320);
  EXPECT_STREQ(mirror.string, "320");
  int count = mirror.modificationCount;
  Cvar_Set("g_speed", "1.5");
  Cvar_Update(&mirror);
  EXPECT_FLOAT_EQ(mirror.value, 1.5f);
  // The integer form cuts 1.5 to 1 instead of rounding it.
  EXPECT_EQ(mirror.integer, 1);
  EXPECT_EQ(mirror.modificationCount, count + 1);

  // 256 characters leave no room for the terminator in the mirror's string, so the update raises
  // an error instead of cutting the value.
  Cvar_Set("g_speed", std::string(MAX_CVAR_VALUE_STRING, 'l').c_str());
  CaughtError e = CatchError([&] { Cvar_Update(&mirror); });
  EXPECT_EQ(e.code, ERR_DROP);
  EXPECT_EQ(e.text.rfind("Cvar_Update: src l", 0), 0u);
  EXPECT_NE(e.text.find("length 256 exceeds MAX_CVAR_VALUE_STRING(256)"), std::string::npos);

  // One handle lies below the range and the other, 1048576, far above it.
  for (int handle : {-1, 1 << 20}) {
    vmCvar_t bad = {};
    bad.handle = handle;
    e = CatchError([&] { Cvar_Update(&bad); });
    EXPECT_EQ(e.code, ERR_DROP);
    EXPECT_EQ(e.text, "Cvar_Update: handle " + std::to_string(handle) + " out of range");
  }
}

// Total cvars and indexes used, from cvarlist's closing lines.
std::pair<int, int> ListCounts() {
  PrintCapture capture;
  // The pattern matches no cvar, so only the closing lines are printed, after the line break that
  // the format below expects.
  Cmd_ExecuteString("cvarlist nothing-matches-this");
  // Both stay -1 if the output cannot be parsed. RestartAndClean then fails, since it expects the
  // total to drop by one.
  int total = -1, indexes = -1;
  sscanf(capture.Text().c_str(), "\n%d total cvars\n%d cvar indexes", &total, &indexes);
  return {total, indexes};
}

TEST_F(CvarTest, RestartAndClean) {
  Cvar_Get("keep_rom", "r", CVAR_ROM);
  Cvar_Get("keep_norestart", "n", CVAR_NORESTART);
  Cvar_Get("arch", "a", CVAR_ARCHIVE);
  Cvar_Get("plain", "p", 0);
  Cvar_Set("keep_norestart", "N");
  Run("set arch A");
  Run("set plain P");
  Run("set mine 1");
  // Counted while "mine" still exists, so it is the state the feature marker should restore.
  const std::pair<int, int> before = ListCounts();

  // A clean removes the user-created cvar and returns "plain" to its default.
  Run("cvar_clean");
  EXPECT_EQ(Cvar_FindVar("mine"), nullptr);
  EXPECT_STREQ(Cvar_GetString("arch"), "A");  // a changed archived cvar survives a clean
  EXPECT_STREQ(Cvar_GetString("plain"), "p");
  EXPECT_STREQ(Cvar_GetString("keep_norestart"), "N");

  Run("cvar_restart");
  // A restart goes further than a clean and resets a changed archived cvar too.
  EXPECT_STREQ(Cvar_GetString("arch"), "a");
  EXPECT_STREQ(Cvar_GetString("keep_rom"), "r");

  // The removed cvar's index stays used; a new cvar takes a fresh one, and only a
  // feature marker fills the hole.
  EXPECT_EQ(ListCounts(), std::make_pair(before.first - 1, before.second));
  Cvar_SetIFlag("\\IS_FEATURE");
  EXPECT_EQ(ListCounts(), before);
  Cvar_SetIFlag("\\IS_FEATURE");  // set again: the same record
  EXPECT_EQ(ListCounts(), before);
  cvar_t *marker = Cvar_FindVar("\\IS_FEATURE");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->flags, CVAR_INIT);
  // Still 1 after two calls, so setting a marker again does not count as a modification.
  EXPECT_EQ(marker->modificationCount, 1);

  // No command can reach a marker: its backslash fails the name check.
  EXPECT_EQ(Run("set \"\\\\IS_FEATURE\" 0"), "invalid cvar name string: \\IS_FEATURE\n");
  EXPECT_STREQ(marker->string, "1");
}

TEST_F(CvarTest, FeatureMarkerErrors) {
  // The leading backslash is required because it is what keeps commands from reaching a marker.
  CaughtError e = CatchError([] { Cvar_SetIFlag("NOSLASH"); });
  EXPECT_EQ(e.code, ERR_FATAL);
  EXPECT_EQ(e.text, "Cvar_SetIFlag: var_name must begin with a '\\'");
  e = CatchError([] { Cvar_SetIFlag(nullptr); });
  EXPECT_EQ(e.text, "Cvar_SetIFlag: NULL parameter");
  e = CatchError([] { Cvar_Get(nullptr, "", 0); });
  EXPECT_EQ(e.text, "Cvar_Get: NULL parameter");
}

TEST_F(CvarTest, InfoStringsNewestFirst) {
  Cvar_Get("sv_hostname", "host", CVAR_SERVERINFO);
  Cvar_Get("g_private", "x", 0);
  Cvar_Get("mapname", "atcs", CVAR_SERVERINFO | CVAR_ROM);
  // g_private carries no matching flag and is left out.
  EXPECT_STREQ(Cvar_InfoString(CVAR_SERVERINFO, false), "\\mapname\\atcs\\sv_hostname\\host");
  // Twelve bytes hold 11 characters and the terminator, so the text is cut in the middle of the
  // value "atcs".
  char small[12];
  Cvar_InfoStringBuffer(CVAR_SERVERINFO, small, sizeof(small));
  EXPECT_STREQ(small, "\\mapname\\at");
  EXPECT_STREQ(Cvar_InfoString(CVAR_SYSTEMINFO, true), "\\sv_cheats\\1");
}

TEST_F(CvarTest, RangeClampsSets) {
  cvar_t *var = Cvar_Get("dedicated", "7", 0);
  {
    PrintCapture capture;
    // Setting the range checks the current value at once, so 7 becomes 2 without another set.
    Cvar_SetRange(var, 0, 2, true);
    EXPECT_EQ(capture.Text(), "^3Warning: ^7dedicated must be between 0 and 2, using 2\n");
  }
  EXPECT_EQ(var->integer, 2);
  // The final argument of Cvar_SetRange asks for whole numbers, so 1.7 becomes 1. -3 is raised to
  // the minimum, and text that is not a number also ends up as 0.
  const std::pair<const char *, const char *> cases[] = {
      {"1", "1"}, {"1.7", "1"}, {"-3", "0"}, {"abc", "0"}};
  for (const auto &c : cases) {
    PrintCapture capture;
    Cvar_Set("dedicated", c.first);
    EXPECT_STREQ(var->string, c.second) << c.first;
  }
}

}  // namespace
