/*
 * Runs small scripts through the preprocessor and compares the tokens that come out and the
 * messages printed. The fixture serves files from memory, captures the output and checks after
 * each test that the zone holds as many bytes as before, so a leaked source, token or define fails
 * the test. Most tests are tables of a text with its expected tokens or message, passed to a
 * helper that serves the text as main.txt, reads until 0 and frees the source. Later tests use
 * integer handles and global defines, and the last one leaves the fixture to read through the file
 * system.
 */
#include "common/script_pc.h"

#include <gtest/gtest.h>

#include <string>

#include "common/memory.h"
#include "support/fs_sandbox.h"
#include "support/print_capture.h"
#include "support/script_files.h"

namespace {

// The files and the capture last for a whole test. Output therefore piles up over several reads,
// and a test that wants the messages of one read clears the capture before it.
class ScriptPc : public ::testing::Test {
 protected:
  // The count is taken after the members are built, so their own memory is not held against the
  // test.
  void SetUp() override { bytes_ = Z_TagBytes(TAG_GENERAL, nullptr); }
  // Every script, token, define and indent record goes back to the zone.
  void TearDown() override {
    // Global defines outlive the sources that use them, so they must go before the bytes are
    // compared.
    Source_RemoveAllGlobalDefines();
    EXPECT_EQ(Z_TagBytes(TAG_GENERAL, nullptr), bytes_);
  }

  // The texts of the tokens of a source, joined by blanks, up to the first read
  // that returns 0.
  static std::string ReadAll(scriptSource_t *source) {
    // An error and the end of the text both stop the loop, so an error shows up as a shorter
    // result. Tests that care look at the printed text too.
    std::string out;
    scriptToken_t t;
    while (Source_ReadToken(source, &t)) {
      out += out.empty() ? "" : " ";
      out += t.text;
    }
    return out;
  }

  std::string Read(const std::string &text) {
    files_.Add("main.txt", text);
    scriptSource_t *source = Source_LoadSource("main.txt");
    // ASSERT can't be used in a function that returns a value, so a null source is reported here
    // and then handled by hand.
    EXPECT_NE(source, nullptr);
    if (!source) {
      return "";
    }
    std::string out = ReadAll(source);
    // Freed before the result is returned, as TearDown would count a source still open as a leak.
    Source_FreeSource(source);
    return out;
  }

  std::string Printed() { return capture_.Text(); }

  ScriptFiles files_;
  PrintCapture capture_;
  // Bytes in use under TAG_GENERAL when the test began.
  int bytes_ = 0;
};

// Commas within inner parentheses don't split arguments, so SUM(f(1,2), 3) has two. # glues the
// argument's tokens without blanks, and ## turns two strings into one with a single pair of
// quotes. F(z) becomes G(z z), which is read again and becomes [ z z ]. A define whose parameter
// list is empty takes no parentheses when used, so NOARGS() leaves ( ) behind.
TEST_F(ScriptPc, MacroExpansion) {
  struct {
    const char *text;
    const char *tokens;
  } cases[] = {
      {"#define SQUARE(x) ( ( x ) * ( x ) )\nSQUARE ( a + 1 )", "( ( a + 1 ) * ( a + 1 ) )"},
      // Parameters only when the parenthesis touches the name.
      {"#define SQUARE (x) ( ( x ) * ( x ) )\nSQUARE ( a + 1 )",
       "( x ) ( ( x ) * ( x ) ) ( a + 1 )"},
      {"#define SQUARE(x) ( ( x ) * ( x ) )\nSQUARE ( ( a ) )", "( ( ( a ) ) * ( ( a ) ) )"},
      {"#define SUM(a,b) a + b\nSUM(f(1,2), 3)", "f ( 1 , 2 ) + 3"},
      {"#define STR(x) #x\nSTR(a + b)", "\"a+b\""},
      {"#define CAT(p,q) p ## q\nCAT(ab, cd) CAT(v, 2)", "abcd v2"},
      {"#define JOIN(p,q) p ## q\nJOIN(\"ab\", \"cd\")", "\"abcd\""},
      // Expansions are read again, so defines inside them expand in turn.
      {"#define A B + B\n#define B 1\nA", "1 + 1"},
      {"#define F(x) G(x x)\n#define G(y) [y]\nF(z)", "[ z z ]"},
      {"#define E()\n#define V 1\nV", "1"},
      {"#undef NOTHING\n#define X 1\n#undef X\nX", "X"},
      {"#define NOARGS() q\nNOARGS() r", "q ( ) r"},
      // A backslash continues a define's line.
      {"#define LONG a \\\n b\nLONG c", "a b c"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Read(c.text), c.tokens);
  }
  // The capture is not cleared between rows, so this one check covers the whole table.
  EXPECT_EQ(Printed(), "");
}

// These problems print a message but reading goes on. The later of two defines wins; a define's
// own name is taken out of its body, so R gives a b; a # before something that is no parameter is
// dropped. An empty or absent argument expands to nothing: T(1,,3) gives 1 3 and U(1) gives 1.
TEST_F(ScriptPc, MacroWarningsKeepReading) {
  struct {
    const char *text;
    const char *tokens;
    const char *message;
  } cases[] = {
      {"#define X 1\n#define X 2\nX", "2", "redefinition of X"},
      {"#define R a R b\nR", "a b", "recursive define (removed recursion)"},
      {"#define S(x) # y x\nS(1)", "y 1", "stringizing operator without define parameter"},
      {"#define T(a,b,c) a b c\nT(1,,3)", "1 3", "too many comma's"},
      {"#define U(a,b) a b\nU(1)", "1", "too few define parms"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    capture_.Clear();
    EXPECT_EQ(Read(c.text), c.tokens);
    // Looks for a part of the output, since the printed line also names the file and the line.
    EXPECT_NE(Printed().find(c.message), std::string::npos) << Printed();
  }
}

// Covers a wrong use of a define with parameters, a merge of tokens that can't be joined, and
// malformed #define lines.
TEST_F(ScriptPc, MacroErrorsEndTheRead) {
  struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"#define F(x) x\nF + 1", "define F missing parms"},
      {"#define F(x) x\nF(1", "define F incomplete"},
      {"#define F(x) x\nF(1, 2)", "define F has too many parms"},
      {"#define M(a,b) a ## b\nM(+, -)", "can't merge + with -"},
      {"#define\n", "#define without name"},
      {"#define 5 x\n", "expected name after #define, found 5"},
      {"#define F(\n", "expected define parameter"},
      {"#define F(1) x\n", "invalid define parameter"},
      {"#define F(a,a) x\n", "two the same define parameters"},
      {"#define F(a\n", "define parameters not terminated"},
      {"#define F(a b) x\n", "define not terminated"},
      {"#define F ## x\n", "define with misplaced ##"},
      {"#define F x ##\n", "define with misplaced ##"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    capture_.Clear();
    // The word after follows on a line of its own and must not come out: an error ends the reading
    // of the source, not just of the line.
    EXPECT_EQ(Read(std::string(c.text) + "\nafter"), "");
    EXPECT_NE(Printed().find(c.message), std::string::npos) << Printed();
  }
}

// Using a define without a body ends the read, so b is lost. For #ifdef it is enough that the name
// exists.
TEST_F(ScriptPc, EmptyDefineEndsTheReadButSelectsBlocks) {
  EXPECT_EQ(Read("#define EMPTY\na EMPTY b"), "a");
  EXPECT_EQ(Read("#define EMPTY\n#ifdef EMPTY\nyes\n#else\nno\n#endif"), "yes");
}

// A gives B and B gives A again without end, until the limit on nesting stops it. The x was read
// before that and comes out; the y behind it doesn't.
TEST_F(ScriptPc, DefinesReferringToEachOtherStop) {
  EXPECT_EQ(Read("#define A B\n#define B A\nx A y"), "x");
  EXPECT_NE(Printed().find("nested deeper than 64 levels"), std::string::npos) << Printed();
}

TEST_F(ScriptPc, GrowingDefinesRunOutOfBudget) {
  // Each level doubles; one string read would join 2^24 empty strings.
  std::string text = "#define S0 \"\"\n";
  // S24 stands for 2^24 = 16777216 strings, sixteen times the budget of 1048576. The nesting is 24
  // levels, below the limit of 64, so it is the budget that ends the read and not the depth.
  for (int i = 1; i <= 24; i++) {
    text += "#define S" + std::to_string(i) + " S" + std::to_string(i - 1) + " S" +
            std::to_string(i - 1) + "\n";
  }
  // The string read so far comes out; the error ends the reading.
  EXPECT_EQ(Read(text + "S24"), "\"\"");
  EXPECT_NE(Printed().find("defines expanded to more than 1048576 tokens"), std::string::npos)
      << Printed();

  // One wide expansion that would be held at once.
  capture_.Clear();
  std::string wide = "#define BIG";
  // The body is longer than the limit by itself, without any nesting. The count follows the
  // constant while the message below spells out 16384, so the two must change together.
  for (int i = 0; i < MAX_SOURCE_TOKENS + 10; i++) {
    wide += " x";
  }
  EXPECT_EQ(Read(wide + "\nBIG"), "");
  EXPECT_NE(Printed().find("define expansion exceeds 16384 tokens"), std::string::npos)
      << Printed();
}

// Joining works across line breaks and through defines: S "y" "z" S is one string, xyzx. The
// length limit holds there too, as two expansions of 600 letters each are refused.
TEST_F(ScriptPc, StringsJoin) {
  EXPECT_EQ(Read("\"a\"\n\n\"b\" c"), "\"ab\" c");
  EXPECT_EQ(Read("#define S \"x\"\nS \"y\" \"z\" S"), "\"xyzx\"");
  capture_.Clear();
  std::string part = "\"" + std::string(600, 'a') + "\"";
  EXPECT_EQ(Read("#define P " + part + "\nP P"), "");
  EXPECT_NE(Printed().find("string longer than MAX_TOKEN_CHARS 1024"), std::string::npos);
}

// The rows show which blocks are kept. Directives in a skipped block are followed just far enough
// to pair #if with #endif; an #include there is not carried out, or the absent none.h would end
// the read before z.
TEST_F(ScriptPc, Conditionals) {
  struct {
    const char *text;
    const char *tokens;
  } cases[] = {
      {"#if 0\na\n#else\nb\n#endif", "b"},
      {"#if 1\na\n#else\nb\n#endif", "a"},
      // #elif looks at its own condition alone.
      {"#if 1\na\n#elif 1\nb\n#endif", "a b"},
      {"#if 0\na\n#elif 0\nb\n#else\nc\n#endif", "c"},
      {"#define X\n#ifdef X\na\n#endif\n#ifndef X\nb\n#endif", "a"},
      {"#ifdef X\na\n#endif\n#ifndef X\nb\n#endif", "b"},
      // Inside a skipped block nothing is selected, however nested.
      {"#if 0\n#if 1\na\n#else\nb\n#endif\n#endif\nc", "c"},
      {"#ifdef NO\n#ifndef NO\na\n#endif\n#else\nb\n#endif", "b"},
      // Skipped defines do nothing, even with a "#" in them.
      {"#if 0\n#define STR(x) #x\n#define Y 1\n#endif\nY", "Y"},
      {"#if 0\n#include \"none.h\"\n#undef Z\n#endif\nz", "z"},
      // A skipped string does not join the one after the block.
      {"#if 0\n\"a\"\n#endif\n\"b\"", "\"b\""},
      {"#if 1 + 1 == 2\nyes\n#endif", "yes"},
      {"#pragma once\nx", "x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Read(c.text), c.tokens);
  }
}

// An error in a directive ends the read with no token at all, not even the x on the line after. A
// block takes one #else, and no #elif may come after it.
TEST_F(ScriptPc, DirectiveErrors) {
  struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"#else\n", "misplaced #else"},
      {"#endif\n", "misplaced #endif"},
      {"#elif 1\n", "misplaced #elif"},
      {"#if 1\n#else\n#else\n#endif\n", "#else after #else"},
      {"#if 1\n#else\n#elif 1\n#endif\n", "misplaced #elif"},
      {"#ifdef\n", "#ifdef without name"},
      {"#ifndef 3\n", "expected name after #ifndef, found 3"},
      {"#undef\n", "undef without name"},
      {"#undef 1\n", "expected name, found 1"},
      {"#\nx", "found # at end of line"},
      {"#", "found # without name"},
      {"#frobnicate\n", "unknown precompiler directive frobnicate"},
      {"#line 4\n", "#line directive not supported"},
      {"#error stop here\n", "#error directive: stop"},
      // Directives are read in skipped blocks too.
      {"#if 0\n#error skipped\n#endif\n", "#error directive: skipped"},
      {"$\nx", "found $ at end of line"},
      {"$evalnothing(1)", "unknown precompiler directive evalnothing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    capture_.Clear();
    EXPECT_EQ(Read(c.text), "");
    EXPECT_NE(Printed().find(c.message), std::string::npos) << Printed();
  }
}

// Pins the complete message, with the file name and the line of the directive, where other tables
// look for just a part. The tokens of the two lines before it are still delivered.
TEST_F(ScriptPc, MessagesNameFileAndLine) {
  EXPECT_EQ(Read("a\nb\n#bad\n"), "a b");
  EXPECT_EQ(Printed(), "file main.txt, line 3: unknown precompiler directive bad\n");
}

// What an included file defines stays in force after it ends, so VALUE is 42 in the including
// file. The backslash row takes two steps of escaping: four backslashes here are two in the
// script, and the script's own escape makes them one in the path.
TEST_F(ScriptPc, Include) {
  files_.Add("inc/defs.h", "#define VALUE 42\ninner");
  files_.Add("inc/open.h", "#if 1\nopen");
  files_.Add("inc/ends.h", "#define TAIL t");
  EXPECT_EQ(Read("#include \"inc/defs.h\"\nVALUE"), "inner 42");
  // Backslashes and doubled separators lead to the same file.
  EXPECT_EQ(Read("#include \"inc\\\\defs.h\"\nVALUE"), "inner 42");
  EXPECT_EQ(Read("#include \"inc//defs.h\"\nVALUE"), "inner 42");
  EXPECT_EQ(Read("#include <inc/defs.h>\nVALUE"), "inner 42");
  // A define on the last line of an included file stops at its end.
  EXPECT_EQ(Read("#include \"inc/ends.h\"\nnext TAIL"), "next t");
  EXPECT_EQ(Printed(), "");

  // An #if still open when its file ends is reported under that file's name and line. The block
  // doesn't reach into the including file, which is read on to its end.
  EXPECT_EQ(Read("#include \"inc/open.h\"\nafter"), "open after");
  EXPECT_EQ(Printed(), "file inc/open.h, line 2: missing #endif\n");

  capture_.Clear();
  // A missing > prints a message, but the name up to the end of the line is still used.
  EXPECT_EQ(Read("#include <inc/defs.h\nVALUE"), "inner 42");
  EXPECT_NE(Printed().find("#include missing trailing >"), std::string::npos);
}

// An include that names no file, or one that can't be found, ends the read. This differs from a
// missing > or a recursive include, after which reading goes on. The name must be on the same
// line, so the x on the next line is not taken for it.
TEST_F(ScriptPc, IncludeErrors) {
  struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"#include \"nothere.h\"\n", "file nothere.h not found"},
      {"#include\nx", "#include without file name"},
      {"#include 5\n", "#include without file name"},
      {"#include <>\n", "#include without file name between < >"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    capture_.Clear();
    EXPECT_EQ(Read(c.text), "");
    EXPECT_NE(Printed().find(c.message), std::string::npos) << Printed();
  }
}

TEST_F(ScriptPc, RecursiveIncludeIsRefusedAndReadingGoesOn) {
  files_.Add("MAIN.TXT", "not read: the name matches the open script");
  // Names are compared without regard to case. The refused include is passed over, so a and b both
  // come out and the text served as MAIN.TXT doesn't.
  EXPECT_EQ(Read("a\n#include \"MAIN.TXT\"\nb"), "a b");
  EXPECT_EQ(Printed(), "file main.txt, line 2: MAIN.TXT recursively included\n");

  // An unclosed <...> at the very end of a file still finds the file on the stack.
  capture_.Clear();
  files_.Add("self.h", "s\n#include <self.h");
  EXPECT_EQ(Read("#include \"self.h\"\nafter"), "s after");
  EXPECT_NE(Printed().find("self.h recursively included"), std::string::npos) << Printed();

  // A chain that never comes back to a name on the stack ends at the depth limit.
  capture_.Clear();
  files_.Add("l0.h", "x\n#include \"l1.h\"\n");
  // Files l1.h to l39.h each include the next one. The names differ, so the check for recursion
  // finds nothing, and the limit of 32 is reached well before l40.h, which is not served.
  for (int i = 1; i < 40; i++) {
    files_.Add("l" + std::to_string(i) + ".h", "#include \"l" + std::to_string(i + 1) + ".h\"\n");
  }
  EXPECT_EQ(Read("#include \"l0.h\""), "x");
  EXPECT_NE(Printed().find("#include nested deeper than 32 files"), std::string::npos);
}

// #eval takes the rest of its line, $evalint what stands in its parentheses, even over several
// lines. A negative result comes back as two tokens, so 2 - 7 gives - and 5. Floats are written
// with two decimals: 1.5 * 3 is 4.50. Defines in the expression are expanded first, so N * N is
// 25.
TEST_F(ScriptPc, EvalDirectives) {
  struct {
    const char *text;
    const char *tokens;
  } cases[] = {
      {"#eval 1 + 2\n", "3"},
      {"#eval 2 - 7\n", "- 5"},
      {"#evalfloat 1 / 4\n", "0.25"},
      {"#evalfloat 0 - 1.5\n", "- 1.50"},
      {"$evalint(2 * (3 + 1)) x", "8 x"},
      {"$evalfloat(1.5\n * 3)", "4.50"},
      {"#define N 5\n$evalint(N * N)", "25"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Read(c.text), c.tokens);
  }

  // Read token by token because the joined texts hide the values. After the minus token comes a
  // number whose text has no sign, while its intValue and floatValue are already -3.
  files_.Add("main.txt", "$evalint(0 - 3)");
  scriptSource_t *source = Source_LoadSource("main.txt");
  ASSERT_NE(source, nullptr);
  scriptToken_t t;
  ASSERT_TRUE(Source_ReadToken(source, &t));
  EXPECT_EQ(t.subtype, P_SUB);
  ASSERT_TRUE(Source_ReadToken(source, &t));
  EXPECT_EQ(t.type, TOKEN_NUMBER);
  EXPECT_EQ(t.subtype, NUMBER_DECIMAL | NUMBER_INTEGER | NUMBER_LONG);
  EXPECT_EQ((int32_t)t.intValue, -3);
  EXPECT_EQ(t.floatValue, -3.0);
  Source_FreeSource(source);

  EXPECT_EQ(Read("$evalint"), "");
  EXPECT_NE(Printed().find("no leading ( after $evalint/$evalfloat"), std::string::npos);
  EXPECT_EQ(Read("$evalint("), "");
  EXPECT_NE(Printed().find("nothing to evaluate"), std::string::npos);
}

// Each enumerator becomes a define for its value. Without a value it takes the one before plus 1,
// starting at 0, so A is 0, B is 5 and C is 6. The semicolon after the closing brace is consumed
// with the enum. The keyword is found without regard to case.
TEST_F(ScriptPc, Enum) {
  EXPECT_EQ(Read("enum { A, B = 5, C, D = -2 };\n"
                 "$evalint(A) $evalint(B) $evalint(C) $evalint(D) end"),
            "0 5 6 - 2 end");
  EXPECT_EQ(Read("ENUM { E }\nE"), "0");
  EXPECT_EQ(Printed(), "");

  // A sign together with the unsigned suffix prints a message, but the value stays -1 and reading
  // goes on.
  EXPECT_EQ(Read("enum { U = -1u }\nU"), "- 1");
  EXPECT_NE(Printed().find("Value in enumeration is negative and unsigned"), std::string::npos);

  // A malformed enum ends the read, and the message names the token found and what was expected
  // there.
  struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"enum A", "Found A when expecting {"},
      {"enum { 1 }", "Found 1 when expecting identifier"},
      {"enum { A = x }", "Found x when expecting integer"},
      {"enum { A = 1.5 }", "Found 1.5 when expecting integer"},
      {"enum { A ; }", "Found ; when expecting , or }"},
      {"enum { A B }", "Found B when expecting , or = or }"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    capture_.Clear();
    EXPECT_EQ(Read(c.text), "");
    EXPECT_NE(Printed().find(c.message), std::string::npos) << Printed();
  }
}

// 0 is the answer for failure, so handles start at 1 and at most MAX_SOURCE_HANDLES - 1 are open
// at a time.
TEST_F(ScriptPc, HandlesAreReusedAndLimited) {
  files_.Add("h.txt", "x");
  int handles[MAX_SOURCE_HANDLES];
  for (int i = 1; i < MAX_SOURCE_HANDLES; i++) {
    handles[i] = Source_OpenHandle("h.txt");
    EXPECT_EQ(handles[i], i);
  }
  EXPECT_EQ(Source_OpenHandle("h.txt"), 0);
  EXPECT_EQ(Source_CloseHandle(5), 1);
  // A second close finds nothing open under that number and returns 0. The number is then free and
  // is the one given out next.
  EXPECT_EQ(Source_CloseHandle(5), 0);
  EXPECT_EQ(Source_OpenHandle("h.txt"), 5);
  for (int i = 1; i < MAX_SOURCE_HANDLES; i++) {
    EXPECT_EQ(Source_CloseHandle(i), 1);
  }
  EXPECT_EQ(Source_OpenHandle("missing.txt"), 0);
  // 1 is within the range but closed by now; the others can't be handles at all. Each call must
  // refuse them by returning 0.
  for (int bad : {-1, 0, 1, MAX_SOURCE_HANDLES}) {
    sourceToken_t token;
    char name[MAX_QPATH];
    int line;
    EXPECT_EQ(Source_CloseHandle(bad), 0);
    EXPECT_EQ(Source_HandleReadToken(bad, &token), 0);
    EXPECT_EQ(Source_HandleFileAndLine(bad, name, sizeof(name), &line), 0);
  }
}

// Tokens read through a handle differ from those of the source itself: a string comes without its
// quotes. Numbers carry both an int and a float value, so 0x10 is 16 and 16.0.
TEST_F(ScriptPc, HandleTokensForModules) {
  files_.Add("ui/menu.txt", "\"title\" 0x10\n\n2.5 name");
  int h = Source_OpenHandle("ui/menu.txt");
  ASSERT_GT(h, 0);
  sourceToken_t token;
  char name[MAX_QPATH];
  int line = -1;
  ASSERT_EQ(Source_HandleReadToken(h, &token), 1);
  EXPECT_EQ(token.type, TOKEN_STRING);
  EXPECT_STREQ(token.string, "title");
  ASSERT_EQ(Source_HandleReadToken(h, &token), 1);
  EXPECT_EQ(token.type, TOKEN_NUMBER);
  EXPECT_EQ(token.subtype, NUMBER_HEX | NUMBER_INTEGER);
  EXPECT_EQ(token.intvalue, 16);
  EXPECT_EQ(token.floatvalue, 16.0f);
  ASSERT_EQ(Source_HandleReadToken(h, &token), 1);
  EXPECT_EQ(token.floatvalue, 2.5f);
  EXPECT_EQ(Source_HandleFileAndLine(h, name, sizeof(name), &line), 1);
  EXPECT_STREQ(name, "ui/menu.txt");
  // The line is that of the token last read: 2.5 stands after two line breaks.
  EXPECT_EQ(line, 3);
  // A small buffer gets a cut name.
  char small[4];
  // Four bytes hold three characters and the NUL, so ui/menu.txt becomes ui/ and the call still
  // succeeds.
  EXPECT_EQ(Source_HandleFileAndLine(h, small, sizeof(small), &line), 1);
  EXPECT_STREQ(small, "ui/");
  ASSERT_EQ(Source_HandleReadToken(h, &token), 1);
  EXPECT_EQ(Source_HandleReadToken(h, &token), 0);
  EXPECT_EQ(Source_CloseHandle(h), 1);
}

// A source works with the global defines as they stood when it was opened. The handle opened
// before the second G still reads first, the one opened after it reads second.
TEST_F(ScriptPc, GlobalDefines) {
  files_.Add("g.txt", "G H");
  EXPECT_EQ(Source_AddGlobalDefine("G first"), 1);
  EXPECT_EQ(Source_AddGlobalDefine("H(x) x"), 1);
  int before = Source_OpenHandle("g.txt");
  EXPECT_EQ(Source_AddGlobalDefine("G second"), 1);
  int after = Source_OpenHandle("g.txt");
  // A define must start with a name, so this text is refused with 0.
  EXPECT_EQ(Source_AddGlobalDefine("5 bad"), 0);

  sourceToken_t token;
  ASSERT_EQ(Source_HandleReadToken(before, &token), 1);
  EXPECT_STREQ(token.string, "first");
  ASSERT_EQ(Source_HandleReadToken(after, &token), 1);
  EXPECT_STREQ(token.string, "second");
  // The function-like global still wants its arguments.
  EXPECT_EQ(Source_HandleReadToken(after, &token), 0);
  EXPECT_NE(Printed().find("define H missing parms"), std::string::npos);
  Source_CloseHandle(before);
  Source_CloseHandle(after);

  // The define made from a string belongs to the caller, who has to free it.
  scriptDefine_t *define = Source_DefineFromString("NAME(a, b) a b");
  ASSERT_NE(define, nullptr);
  EXPECT_STREQ(define->name, "NAME");
  EXPECT_EQ(define->numParms, 2);
  Source_FreeDefine(define);
}

// Without a reader installed, sources come from the file system: a folder file
// that includes a pk3 member by a backslash path.
TEST(ScriptPcFiles, SourcesReadThroughTheFileSystem) {
  // Not part of the fixture, whose ScriptFiles member would serve the reads in place of the file
  // system.
  FsSandbox fs;
  WriteText(fs.Base("main/scripts/main.txt"), "#include \"scripts\\\\defs.h\"\nVALUE");
  WritePk3(fs.Base("main/z.pk3"), {{"scripts/defs.h", "#define VALUE 7\n"}});
  fs.Start();
  int h = Source_OpenHandle("scripts/main.txt");
  ASSERT_GT(h, 0);
  sourceToken_t token;
  ASSERT_EQ(Source_HandleReadToken(h, &token), 1);
  EXPECT_STREQ(token.string, "7");
  EXPECT_EQ(Source_HandleReadToken(h, &token), 0);
  Source_CloseHandle(h);
  // A file that is not found gives handle 0, the same as with a reader installed.
  EXPECT_EQ(Source_OpenHandle("scripts/none.txt"), 0);
}

}  // namespace
