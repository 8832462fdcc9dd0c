/*
 * Feeds expressions to the #if/#elif evaluator and checks the return code, the integer and
 * floating point results and the messages. Evaluate does the whole round: it stores the text as a
 * script file, loads it, lets the defines take effect, evaluates one line and frees the source.
 * The tables run through it row by row, in integer or float mode. One capture spans a whole test,
 * so a test that ties a message to a row has to clear it first.
 */
#include "common/script_eval.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "support/print_capture.h"
#include "support/script_files.h"

namespace {

class ScriptEval : public ::testing::Test {
 protected:
  // Evaluates one line; defines come first, on lines of their own.
  int Evaluate(const std::string &expression, int *intValue, double *floatValue, bool integerMode,
               const std::string &defines = "") {
    files_.Add("expr.txt", defines + expression);
    scriptSource_t *source = Source_LoadSource("expr.txt");
    EXPECT_NE(source, nullptr);
    scriptToken_t t;
    // Let the defines run: read (and give back) the first token of the expression.
    if (!defines.empty() && Source_ReadToken(source, &t)) {
      // The evaluator stops at the end of its line, and this token was the first on a new one. Set
      // to 0, it counts as part of the current line; otherwise the expression would look empty.
      t.linesCrossed = 0;
      Source_UnreadSourceToken(source, &t);
    }
    int result = Source_Evaluate(source, intValue, floatValue, integerMode);
    Source_FreeSource(source);
    return result;
  }

  ScriptFiles files_;
  PrintCapture capture_;
};

TEST_F(ScriptEval, IntegerPrioritiesAndResults) {
  // Some rows by hand: 1 | 2 ^ 3 & 1 takes & first (1), then ^ (2 ^ 1 = 3), then | (3). A shift by
  // 33 acts as a shift by 1, 0x10 + 010 is 16 + 8, and division rounds towards zero, so -7 / 2 is
  // -3.
  struct {
    const char *expression;
    int value;
  } cases[] = {
      {"1 + 2 * 3", 7},
      {"( 1 + 2 ) * 3", 9},
      {"7 - 2 - 1", 4},
      {"- 5 + 2", -3},
      {"2 - - 3", 5},
      {"! 0 && 2", 1},
      {"~ 0", -1},
      {"! ~ 0", 0},  // unary operators in a row apply innermost first
      {"~ ! 0", -2},
      {"! ( 1 + 1 )", 0},
      {"0 ? 4 : 5", 5},
      {"1 ? 4 : 5", 4},
      {"1 ? ( 0 ? 3 : 4 ) : 5", 4},
      {"1 << 33", 2},
      {"-8 >> 1", -4},
      {"7 / 2", 3},
      {"-7 / 2", -3},
      {"-7 % 3", -1},
      {"6 & 3 | 8 ^ 1", 11},
      {"1 | 2 ^ 3 & 1", 3},
      {"3 > 2 == 1", 1},
      {"2 >= 3 || 2 <= 3 && 1 != 2", 1},
      {"1 + 2 < 4", 1},
      {"2147483647 + 1", INT_MIN},
      {"65536 * 65536", 0},
      // No quotient of INT_MIN by -1 fits: it wraps, and the remainder is 0.
      {"-2147483648 / -1", INT_MIN},
      {"-2147483648 % -1", 0},
      {"0x10 + 010", 24},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expression);
    int i = 12345;
    double f = 0;
    ASSERT_EQ(Evaluate(c.expression, &i, &f, true), 1) << capture_.Text();
    EXPECT_EQ(i, c.value);
  }
  EXPECT_EQ(capture_.Text(), "");
}

TEST_F(ScriptEval, FloatResults) {
  struct {
    const char *expression;
    double value;
  } cases[] = {
      {"1 / 0.5", 2},
      {"1.5 * 2 + 0.25", 3.25},
      {"0 ? 1.5 : 2.5", 2.5},
      {"0.5 ? 1.5 : 2.5", 1.5},  // the float decides in float mode
      {"- 1.5 + 1", -0.5},
      {"2.5 > 2", 1},
      {"! 0.5", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expression);
    int i = 0;
    // No row expects -99, so a result that was never written is caught.
    double f = -99;
    ASSERT_EQ(Evaluate(c.expression, &i, &f, false), 1) << capture_.Text();
    EXPECT_DOUBLE_EQ(f, c.value);
  }
}

TEST_F(ScriptEval, Defined) {
  const std::string defines = "#define X 3\n";
  // After defined, X must stay a name and not expand to 3. An undefined Y gives 0 here, while Y on
  // its own is an error.
  struct {
    const char *expression;
    int value;
  } cases[] = {
      {"defined X", 1}, {"defined ( X )", 1}, {"defined Y", 0}, {"defined ( Y )", 0},
      {"X * 2", 6},     {"! defined Y && X", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expression);
    int i = -1;
    double f = -1;
    ASSERT_EQ(Evaluate(c.expression, &i, &f, true, defines), 1) << capture_.Text();
    EXPECT_EQ(i, c.value);
    // The float result is filled in integer mode too and holds the same value.
    EXPECT_EQ(f, (double)c.value);
  }
}

TEST_F(ScriptEval, Errors) {
  // The leading 1 and MAX_EVAL_VALUES more terms make one value too many.
  std::string manyValues = "1";
  for (int i = 0; i < MAX_EVAL_VALUES; i++) {
    manyValues += " + 1";
  }
  // Each term adds two operators but one value, so the operators run out before the values do.
  std::string manyOperators = "1";
  for (int i = 0; i < MAX_EVAL_OPERATORS; i++) {
    manyOperators += " + ~ 0";
  }
  struct {
    std::string expression;
    bool integerMode;
    const char *message;
  } cases[] = {
      {"1 / 0", true, "divide by zero in #if/#elif"},
      {"1 % 0", true, "divide by zero in #if/#elif"},
      {"1 / 0.5", true, "divide by zero in #if/#elif"},  // its integer divisor is 0
      {"1 / 0", false, "divide by zero in #if/#elif"},
      {"~ 0", false, "illegal operator ~ on floating point operands"},
      {"3 % 2", false, "illegal operator % on floating point operands"},
      {"- ( 1 )", true, "misplaced minus sign in #if/#elif"},
      {"Y", true, "can't evaluate Y, not defined"},
      {"\"text\"", true, "can't evaluate \"text\""},
      {manyValues, true, "out of value space"},
      {manyOperators, true, "out of operator space"},
      {"1 2", true, "syntax error in #if/#elif"},
      {"1 defined X", true, "syntax error in #if/#elif"},
      {"1 +", true, "trailing operator in #if/#elif"},
      {"-", true, "trailing operator in #if/#elif"},
      {"( 1", true, "too many ( in #if/#elif"},
      {"1 )", true, "too many ) in #if/#elsif"},
      {"1 = 1", true, "invalid operator = in #if/#elif"},
      {"1 , 1", true, "invalid operator , in #if/#elif"},
      {"1 ++ 1", true, "++ or -- used in #if/#elif"},
      {"1 !", true, "! or ~ after value in #if/#elif"},
      {"1 * * 2", true, "operator * after operator in #if/#elif"},
      {"1 : 2", true, ": without ? in #if/#elif"},
      {"1 ? 2 ? 3 : 4 : 5", true, "? after ? in #if/#elif"},
      {"defined", true, "defined without name in #if/#elif"},
      {"defined ( 1 )", true, "defined without name in #if/#elif"},
      {"defined ( X", true, "defined without ) in #if/#elif"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expression);
    capture_.Clear();
    // Both start at 7 to show that a failure sets the results to 0 and does not just leave them
    // alone.
    int i = 7;
    double f = 7;
    EXPECT_EQ(Evaluate(c.expression, &i, &f, c.integerMode, "#define X 1\n"), 0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(f, 0);
    EXPECT_NE(capture_.Text().find(c.message), std::string::npos) << capture_.Text();
  }
}

TEST_F(ScriptEval, EmptyLine) {
  // The line ends at once, so next belongs to the following line and must not be taken as a value.
  files_.Add("expr.txt", "\nnext");
  scriptSource_t *source = Source_LoadSource("expr.txt");
  int i;
  double f;
  EXPECT_EQ(Source_Evaluate(source, &i, &f, true), 0);
  Source_FreeSource(source);
  EXPECT_NE(capture_.Text().find("no value after #if/#elif"), std::string::npos);
}

}  // namespace
