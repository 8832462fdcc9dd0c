/*
 * Drives the script commands as a user would: console text goes into the command buffer, runs, and
 * the printed text, the cvars and the commands that ran are compared. The rec command is the
 * probe: scripts, aliases, delays and conditions call it, and it appends its arguments to g_ran.
 * Since commands, cvars and delays are global, the fixture cleans them up after each test. Tests
 * that depend on time step the buffer or the delay frame by hand.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/script_cmds.h"
#include "support/error_trap.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"

namespace {

std::vector<std::string> g_ran;

// "rec": records its arguments joined by '|', so tests see which lines ran.
void Rec_f(void) {
  std::string line;
  for (int i = 1; i < Cmd_Argc(); i++) {
    // The bar keeps argument borders visible: rec "x y" z gives x y|z, while rec x y z gives
    // x|y|z.
    line += (i > 1 ? "|" : "") + std::string(Cmd_Argv(i));
  }
  g_ran.push_back(line);
}

class ScriptCmdsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs_.Start();
    Cmd_AddCommand("rec", Rec_f);
    g_ran.clear();
  }
  void TearDown() override {
    // Delays are cancelled first, so that no pending command is left over for the next test.
    Cmd_UndelayAll_f();
    fs_.Stop();
    Cmd_Shutdown();
    Cvar_Shutdown();
  }

  // Runs console text to the end of the buffer; returns what it printed.
  static std::string Run(const std::string &text) {
    PrintCapture capture;
    // The newline ends the last command. A wait in the text would leave the rest queued when this
    // returns, so tests of wait call Cbuf_Execute themselves.
    Cbuf_AddText((text + "\n").c_str());
    Cbuf_Execute();
    return capture.Text();
  }

  FsSandbox fs_;
};

TEST_F(ScriptCmdsTest, ExecOptionsAndMessages) {
  WriteText(fs_.Base("main/myscript.cfg"), "rec ran // a comment\n/* block\n comment */ rec again\n");
  struct Case {
    const char *command;
    const char *printed;
    std::vector<std::string> ran;
  };
  // A missing file is still reported with -q and execq but not with -f or -s. A file that runs is
  // announced by plain exec, not by -s or execq. The .cfg ending is added where it is absent.
  const Case cases[] = {
      {"exec missing", "couldn't exec missing.cfg\n", {}},
      {"exec -q missing", "couldn't exec missing.cfg\n", {}},
      {"exec -f missing", "", {}},
      {"exec -s missing", "", {}},
      {"execq missing", "couldn't exec missing.cfg\n", {}},
      {"exec myscript", "execing myscript.cfg\n", {"ran", "again"}},
      {"exec -x myscript", "execing myscript.cfg\n", {"ran", "again"}},  // unknown option ignored
      {"exec -s myscript", "", {"ran", "again"}},
      {"execq myscript.cfg", "", {"ran", "again"}},
  };
  for (const Case &c : cases) {
    g_ran.clear();
    EXPECT_EQ(Run(c.command), c.printed) << c.command;
    EXPECT_EQ(g_ran, c.ran) << c.command;
  }
  EXPECT_NE(Run("exec").find("[-q|-f|-s] <filename>"), std::string::npos);
}

TEST_F(ScriptCmdsTest, ExecArgumentCvars) {
  WriteText(fs_.Base("main/args.cfg"), "rec $arg_count$ $arg_1$ $arg_2$\n");
  Run("exec -q args a \"b c\" d");
  // Three arguments were passed, so arg_count is 3. arg_2 holds b c without quotes and is pasted
  // as it is, so rec sees two words there.
  EXPECT_EQ(g_ran, std::vector<std::string>({"3|a|b|c"}));
  EXPECT_STREQ(Cvar_GetString("arg_all"), "a \"b c\" d");
  EXPECT_STREQ(Cvar_GetString("arg_2"), "b c");

  // A shorter call leaves the higher numbers of a longer one as they were.
  Run("exec args x");
  EXPECT_STREQ(Cvar_GetString("arg_count"), "1");
  EXPECT_STREQ(Cvar_GetString("arg_1"), "x");
  EXPECT_STREQ(Cvar_GetString("arg_3"), "d");
  EXPECT_STREQ(Cvar_GetString("arg_all"), "x");

  // Read only for the user.
  Run("set arg_1 changed");
  EXPECT_STREQ(Cvar_GetString("arg_1"), "x");
  EXPECT_EQ(Cvar_GetFlags("arg_1") & ARG_CVAR_FLAGS, ARG_CVAR_FLAGS);
}

TEST_F(ScriptCmdsTest, ExecSourcesAndPathCheck) {
  WriteText(fs_.Home("homeroot.cfg"), "rec homeroot\n");
  WriteText(fs_.Base("baseroot.cfg"), "rec baseroot\n");
  WriteText(fs_.Home("main/inhome.cfg"), "rec inhome\n");
  WriteText(fs_.Root() + "/escape.cfg", "rec escaped\n");
  // This file exists, so sub/../sub/escape is refused for its path and not because nothing is
  // there. It even stays inside main: the .. alone is enough.
  WriteText(fs_.Home("main/sub/escape.cfg"), "rec escaped\n");

  Run("exec homeroot; exec baseroot; exec inhome; exec /inhome");
  EXPECT_EQ(g_ran, std::vector<std::string>({"homeroot", "baseroot", "inhome", "inhome"}));

  g_ran.clear();
  EXPECT_EQ(Run("exec ../escape"), "couldn't exec ../escape.cfg\n");
  EXPECT_EQ(Run("exec sub/../sub/escape"), "couldn't exec sub/../sub/escape.cfg\n");
  EXPECT_EQ(Cmd_ExecFile("/../escape.cfg"), 0);
  EXPECT_TRUE(g_ran.empty());
}

TEST_F(ScriptCmdsTest, ExecInsertsInFrontOfQueuedText) {
  // No newline at the end: the inserted text must still be kept apart from rec after, or both
  // would run as one command.
  WriteText(fs_.Base("main/front.cfg"), "rec script");
  Run("exec -s front; rec after");
  EXPECT_EQ(g_ran, std::vector<std::string>({"script", "after"}));
}

TEST_F(ScriptCmdsTest, VstrEchoAndWait) {
  Run("set v \"rec a; rec b\"");
  Run("vstr v; vstr nothing_here; rec c");
  EXPECT_EQ(g_ran, std::vector<std::string>({"a", "b", "c"}));
  EXPECT_NE(Run("vstr").find("<variablename>"), std::string::npos);

  // Quotes keep the double space inside one argument, arguments are joined by single spaces, and
  // an escaped quote prints as a bare one.
  EXPECT_EQ(Run("echo \"a  b\" c \\\"q"), "a  b c \"q\n");

  // wait 2 holds the rest of the line back for two further calls of Cbuf_Execute.
  g_ran.clear();
  Cbuf_AddText("rec 1; wait 2; rec 2\n");
  Cbuf_Execute();
  EXPECT_EQ(g_ran.size(), 1u);
  Cbuf_Execute();
  EXPECT_EQ(g_ran.size(), 1u);
  Cbuf_Execute();
  EXPECT_EQ(g_ran.size(), 2u);

  // wait -3 waits one call; wait 0 not at all.
  g_ran.clear();
  Cbuf_AddText("wait -3; rec x; wait 0; rec y\n");
  Cbuf_Execute();
  EXPECT_TRUE(g_ran.empty());
  Cbuf_Execute();
  EXPECT_EQ(g_ran, std::vector<std::string>({"x", "y"}));
}

TEST_F(ScriptCmdsTest, ParseModifiers) {
  struct Case {
    const char *text;
    int down, up, count;
    const char *printed;
  };
  // Commas and spaces both separate names, and case is ignored. count adds both sets: cmd, !mode
  // ,super has two keys down and one up, so 3. A count of 0 stands for an empty list and for a bad
  // one; only the bad one prints.
  const Case cases[] = {
      {"shift,!alt", MODIFIER_SHIFT, MODIFIER_ALT, 2, ""},
      {"  Ctrl ALT", MODIFIER_CTRL | MODIFIER_ALT, 0, 2, ""},
      {"command", MODIFIER_COMMAND, 0, 1, ""},
      {"cmd, !mode ,super", MODIFIER_COMMAND | MODIFIER_SUPER, MODIFIER_MODE, 3, ""},
      {"", 0, 0, 0, ""},
      {"   ", 0, 0, 0, ""},
      {"shiftx", 0, 0, 0, "unknown modifier key name in \"shiftx\"\n"},
      {"shift;alt", 0, 0, 0, "unknown modifier key name in \"shift;alt\"\n"},
      {"!", 0, 0, 0, "unknown modifier key name in \"!\"\n"},
      {"shift,!shift", 0, 0, 0, "can't have shift both pressed and not pressed\n"},
  };
  for (const Case &c : cases) {
    PrintCapture capture;
    modifierSet_t m = Cmd_ParseModifiers(c.text);
    EXPECT_EQ(m.count, c.count) << c.text;
    if (c.count) {
      EXPECT_EQ(m.down, c.down) << c.text;
      EXPECT_EQ(m.up, c.up) << c.text;
    }
    EXPECT_EQ(capture.Text(), c.printed) << c.text;
  }
}

// Without a client no key is down: "!key" conditions hold and "key" ones do not.
TEST_F(ScriptCmdsTest, ModifierConditionsAndModcase) {
  Run("set then \"rec then\"; set else \"rec else\"; set a \"rec a\"; set b \"rec b\"; set c \"rec c\"");
  struct Case {
    const char *command;
    std::vector<std::string> ran;
  };
  // A bad list is not the same as a false one: shift,!shift runs neither branch. In modcase a lone
  // last word is the fallback, so c runs when no pair holds. !shift,!ctrl names two held
  // conditions against one for !shift, so b beats a.
  const Case cases[] = {
      {"if !shift then else", {"then"}},
      {"if shift,!alt then else", {"else"}},
      {"if shift then", {}},
      {"if shift,!shift then else", {}},
      {"if bogus then else", {}},
      {"modcase shift a shift,ctrl b c", {"c"}},
      {"modcase shift a shift,ctrl b", {}},
      {"modcase !shift a !shift,!ctrl b c", {"b"}},  // the higher score wins
      {"modcase !shift a !ctrl b", {"a"}},           // the first of equal scores
      {"modcase !shift a bogus b c", {}},            // any bad list runs nothing
  };
  for (const Case &c : cases) {
    g_ran.clear();
    Run(c.command);
    EXPECT_EQ(g_ran, c.ran) << c.command;
  }
  EXPECT_NE(Run("modcase x").find("<modifiers> <command>"), std::string::npos);
}

TEST_F(ScriptCmdsTest, IfRelations) {
  Run("set yes \"rec yes\"; set no \"rec no\"");
  struct Case {
    const char *command;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"if 3 < 10 \"/rec yes\" \"/rec no\"", {"yes"}},
      {"if 10 < 3 \"\\\\rec yes\" \"\\\\rec no\"", {"no"}},
      {"if abc in xABCx yes no", {"yes"}},
      {"if abc !in xabcx yes no", {"no"}},
      {"if Word eq wORD yes no", {"yes"}},
      {"if a ne b yes no", {"yes"}},
      {"if 1 = 2 yes", {}},
      {"if 2 \xe2\x89\xa5 2 yes no", {"yes"}},   // ≥
      {"if 2 \xe2\x89\xa0 2 yes no", {"no"}},    // ≠
      {"if 5 \xe2\x89\xa4 4 yes no", {"no"}},    // ≤
      {"if 5 >= 6 yes no", {"no"}},
      {"if 7 != 6 yes no", {"yes"}},
      {"if 10abc = 10 yes no", {"yes"}},  // numbers are read as atoi reads them
      {"if 1 = 1 \"/rec a; rec b\"", {"a", "b"}},
      {"if 1 = 1 \"\" no", {}},
  };
  for (const Case &c : cases) {
    g_ran.clear();
    Run(c.command);
    EXPECT_EQ(g_ran, c.ran) << c.command;
  }
}

TEST_F(ScriptCmdsTest, IfMessages) {
  EXPECT_EQ(Run("if 1 ~ 2 yes"),
            "invalid relation operator in if command. valid relation operators are = != \xe2\x89\xa0 < > "
            "\xe2\x89\xa5 >= \xe2\x89\xa4 <= eq ne in !in\n");
  std::string usage = Run("if 1");
  EXPECT_NE(usage.find("-- modifiers are shift, ctrl, alt, command/cmd, mode, super; ! negates; e.g. shift,!alt\n"),
            std::string::npos);
  EXPECT_NE(usage.find("-- commands are cvar names unless prefixed with / or \\\n"), std::string::npos);
}

// A bare word is a cvar name even when it holds separators: it never becomes a command.
TEST_F(ScriptCmdsTest, IfBareWordStaysOneCvarName) {
  // The whole word is looked up as one cvar. Pasted unquoted into a vstr command, it would split
  // at the semicolon and run rec injected.
  Run("if 1 = 1 \"x;rec injected\"");
  EXPECT_EQ(g_ran, std::vector<std::string>());
}

TEST_F(ScriptCmdsTest, CalcOutputs) {
  struct Case {
    const char *command;
    const char *printed;
  };
  // Operands are echoed as typed, while / and x are shown as the proper signs and the result has
  // six decimals. A missing second operand is echoed as nothing, which leaves two spaces, and
  // counts as 0.
  const Case cases[] = {
      {"calc 1 + 2", "1 + 2 = 3.000000\n"},
      {"calc 1.5 - 4", "1.5 - 4 = -2.500000\n"},
      {"calc 7 / 2", "7 \xc3\xb7 2 = 3.500000\n"},
      {"calc 7 \xc3\xb7 0", "^1Error: ^7Cannot divide by 0!\n"},
      {"calc 2 x 3", "2 \xc3\x97 3 = 6.000000\n"},
      {"calc 2 \xc3\x97 3", "2 \xc3\x97 3 = 6.000000\n"},
      {"calc 5 +", "5 +  = 5.000000\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(c.command), c.printed) << c.command;
  }
  EXPECT_NE(Run("calc 1 ^ 2").find("<number> <operator> <number>"), std::string::npos);
  EXPECT_NE(Run("calc 1").find("Accepted operators"), std::string::npos);
}

TEST_F(ScriptCmdsTest, MathResults) {
  struct Case {
    const char *command;
    float value;
  };
  const Case cases[] = {
      {"math n + 2", 7},     {"math n - 7", -2},   {"math n * 3", 15}, {"math n x 2", 10},
      {"math n / 2", 2.5f},  {"math n \xc3\xb7 5", 1}, {"math n ++", 6}, {"math n --", 4},
      {"math n = 10 / 4", 2.5f}, {"math n = 3 \xc3\x97 4", 12}, {"math n / 0", 5},
      {"math n = 1 / 0", 5},
  };
  for (const Case &c : cases) {
    // Each case changes n, so it starts again from 5; a division by zero must leave that 5 in
    // place.
    Run("set n 5");
    Run(c.command);
    EXPECT_FLOAT_EQ(Cvar_GetValue("n"), c.value) << c.command;
  }
  Run("set n 5");
  EXPECT_EQ(Run("math n / 0"), "^1Error: ^7Cannot divide by 0!\n");
  Run("math n = 2 + 3");
  EXPECT_STREQ(Cvar_GetString("n"), "5");

  std::string usage = Run("math n ^ 2");
  EXPECT_NE(usage.find("usage: math <variableToSet> = <number> <operator> <number>\n"), std::string::npos);
  EXPECT_NE(usage.find("valid operators: + - \xc3\x97 * \xc3\xb7 /\n"), std::string::npos);
  EXPECT_EQ(Run("math n"), usage);
  EXPECT_EQ(Run("math n **"), usage);

  // Not forced: protection applies.
  Cvar_Get("ro", "1", CVAR_ROM);
  Run("math ro + 1");
  EXPECT_STREQ(Cvar_GetString("ro"), "1");
}

TEST_F(ScriptCmdsTest, Concat) {
  Run("set a foo; set b \"bar baz\"");
  Run("concat c a b missing a");
  EXPECT_STREQ(Cvar_GetString("c"), "foobar bazfoo");

  Run(std::string("set long ") + std::string(200, 'x'));
  Run("concat c long long");
  EXPECT_EQ(std::string(Cvar_GetString("c")), std::string(CONCAT_MAX_CHARS, 'x'));

  Cvar_Get("ro", "keep", CVAR_ROM);
  Run("concat ro a");
  EXPECT_STREQ(Cvar_GetString("ro"), "keep");
  EXPECT_NE(Run("concat c").find("<variableToSet> <variable1>"), std::string::npos);
}

TEST_F(ScriptCmdsTest, RandomStaysInRange) {
  struct Case {
    const char *command;
    long long min, max;
  };
  // The last range covers all 2^32 int values, a count that does not fit in 32 bits, so a range
  // size worked out in int would overflow.
  const Case cases[] = {
      {"random r 0 10", 0, 10},
      {"random r -10 -5", -10, -5},
      {"random r 5 5", 5, 5},
      {"random r -2147483648 2147483647", -2147483648LL, 2147483647LL},
  };
  for (const Case &c : cases) {
    srand(1);
    bool sawMin = false;
    for (int i = 0; i < 500; i++) {
      Run(c.command);
      long long v = atoll(Cvar_GetString("r"));
      ASSERT_GE(v, c.min) << c.command;
      ASSERT_LE(v, c.max) << c.command;
      sawMin = sawMin || v == c.min;
    }
    // In the range 0 to 10, 500 even draws miss the lowest value with a chance of less than 1 in
    // 10^20, so the check does not fail by bad luck. Wider ranges could easily miss it.
    if (c.min >= 0 && c.max - c.min <= 10) {
      EXPECT_TRUE(sawMin) << c.command;  // the range is really used, not just its top
    }
  }
  EXPECT_NE(Run("random r 1").find("sets a variable to a random integer"), std::string::npos);
}

TEST_F(ScriptCmdsTest, AliasesRunWithArguments) {
  Run("alias both \"rec a; rec b\"");
  Run("alias one rec \"x y\"");
  Run("both; one z");
  // Arguments given to an alias are added after its text: one z runs rec "x y" z.
  EXPECT_EQ(g_ran, std::vector<std::string>({"a", "b", "x y|z"}));

  EXPECT_EQ(Run("alias both"), "both \xe2\x87\x92 rec a; rec b\n");
  EXPECT_EQ(Run("alias nothing"), "Alias nothing does not exist\n");

  // Redefining replaces the text; case does not matter.
  g_ran.clear();
  Run("alias BOTH \"rec c\"; both");
  EXPECT_EQ(g_ran, std::vector<std::string>({"c"}));

  EXPECT_EQ(Run("aliaslist b*"), "both \xe2\x87\x92 rec c\n1 aliases\n");
  // The alias made last is listed first. Redefining both as BOTH kept its place and its first
  // spelling.
  EXPECT_EQ(Run("aliaslist"), "one \xe2\x87\x92 rec \"x y\"\nboth \xe2\x87\x92 rec c\n2 aliases\n");
}

TEST_F(ScriptCmdsTest, AliasRefusals) {
  // +forward is a real command and not an alias, so both alias and unalias must leave it alone.
  Cmd_AddButtonCommand("forward", 1);
  struct Case {
    const char *command;
    const char *printed;
  };
  const Case cases[] = {
      {"alias foo foo", "Can't make an alias to itself\n"},
      {"alias foo FOO", "Can't make an alias to itself\n"},
      {"alias set x", "Can't override a builtin function with an alias\n"},
      {"alias +forward x", "Can't override a builtin function with an alias\n"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Run(c.command), c.printed) << c.command;
  }
  EXPECT_FALSE(Cmd_IsRegistered("foo"));
  Run("unalias +forward");
  EXPECT_TRUE(Cmd_IsRegistered("+forward"));
}

TEST_F(ScriptCmdsTest, UnaliasAndClear) {
  Run("alias Foo \"rec foo\"; alias bar \"rec bar\"");
  // Cleared after the aliases are made, so the archive bit checked below can only come from
  // unalias.
  cvar_modifiedFlags = 0;
  Run("unalias foo");
  EXPECT_FALSE(Cmd_IsRegistered("Foo"));
  EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE);

  Run("clearaliases");
  EXPECT_FALSE(Cmd_IsRegistered("bar"));
  EXPECT_EQ(Run("aliaslist"), "0 aliases\n");

  // A name may be used again, and Cmd_Init starts from no aliases at all.
  Run("alias foo \"rec again\"; foo");
  EXPECT_EQ(g_ran, std::vector<std::string>({"again"}));
  {
    PrintCapture quiet;  // the commands already defined say so
    Cmd_Init();
  }
  EXPECT_FALSE(Cmd_IsRegistered("foo"));
}

TEST_F(ScriptCmdsTest, DelayedCommandsFire) {
  // A number with f counts frames, a plain one counts time. A name may stand before the delay; the
  // two delays without one are not reported by Cmd_ForEachDelay.
  Run("delay 1f \"rec one; rec more\"; delay 3f rec three; delay named 2f \"rec two\"");
  std::vector<std::string> names;
  static std::vector<std::string> *sink;
  sink = &names;
  Cmd_ForEachDelay([](const char *name) { sink->push_back(name); });
  EXPECT_EQ(names, std::vector<std::string>({"named"}));

  Cmd_DelayFrame();
  EXPECT_EQ(g_ran, std::vector<std::string>({"one", "more"}));
  Cmd_DelayFrame();
  EXPECT_EQ(g_ran, std::vector<std::string>({"one", "more", "two"}));
  Cmd_DelayFrame();
  EXPECT_EQ(g_ran, std::vector<std::string>({"one", "more", "two", "three"}));
  Cmd_DelayFrame();
  EXPECT_EQ(g_ran.size(), 4u);

  // A time delay fires only once it has passed.
  g_ran.clear();
  Run("delay 1000000 rec late");
  Cmd_DelayFrame();
  EXPECT_TRUE(g_ran.empty());
}

TEST_F(ScriptCmdsTest, DelayLimitsAndUndelay) {
  EXPECT_EQ(Run("delay 0 rec x"), "delay: the delay must be a positive integer\n");
  EXPECT_EQ(Run("delay name -5f \"rec x\""), "delay: the delay must be a positive integer\n");
  EXPECT_NE(Run("delay 5").find("executes <command> after the delay"), std::string::npos);

  // Odd and even names alternate, so undelay odd frees half the slots, and exactly
  // MAX_DELAYED_COMMANDS / 2 refills fit before the limit is hit again. An empty print means the
  // delay was accepted.
  for (int i = 0; i < MAX_DELAYED_COMMANDS; i++) {
    ASSERT_EQ(Run(i % 2 ? "delay odd 100f \"rec odd\"" : "delay even 100f \"rec even\""), "");
  }
  EXPECT_EQ(Run("delay 1f rec over"), "^3Warning: ^7Maximum amount of delayed commands reached.\n");

  Run("undelay odd");
  for (int i = 0; i < MAX_DELAYED_COMMANDS / 2; i++) {
    ASSERT_EQ(Run("delay 1f rec refill"), "") << i;
  }
  EXPECT_NE(Run("delay 1f rec over"), "");

  // The refills were made without a name, so they are picked out by a word of their command. The
  // even delays still have about 100 frames to go, so nothing may run in the next one.
  Run("undelay \"\" refill");
  Cmd_DelayFrame();
  EXPECT_TRUE(g_ran.empty());
  Run("undelay");
  Run("delay 1f rec fresh");
  Cmd_DelayFrame();
  EXPECT_EQ(g_ran, std::vector<std::string>({"fresh"}));

  // A huge delay never wraps round into the past.
  g_ran.clear();
  // 2147483647 is the largest 32-bit int: added to the current time or frame number in that type,
  // it would turn negative and fire at once.
  Run("delay 2147483647 rec never; delay 2147483647f rec never");
  Cmd_DelayFrame();
  EXPECT_TRUE(g_ran.empty());
  Run("undelayAll");
}

}  // namespace
