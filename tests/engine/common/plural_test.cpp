/*
 * Checks the parser and evaluator for the Plural-Forms rules of gettext catalogues. Plural_Parse
 * turns the header text into a pluralForms_t, and Plural_Evaluate then maps a count to a form
 * index, or to -1 when the rule gives no usable one. A failed parse still leaves a working
 * two-form default in the struct, so callers can evaluate it either way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/plural.h"

namespace {

// EXPECT is used because gtest's ASSERT macros need a function that returns void. After a failed
// parse the caller goes on with the default rule.
pluralForms_t Parse(const std::string &text) {
  pluralForms_t forms;
  char error[128];
  EXPECT_TRUE(Plural_Parse(text.c_str(), &forms, error, sizeof(error))) << text << ": " << error;
  return forms;
}

struct RuleCase {
  const char *header;
  std::vector<std::pair<unsigned long, int>> forms;  // count -> form
};

// Rules as real catalogues write them, checked at the counts where they turn.
TEST(PluralTest, RealRulesSelectTheirForms) {
  // Worked cases: Russian 11 ends in 1 but fails n%100!=11, so it takes form 2. Arabic 102 leaves
  // 2 after n%100, below both ranges, so it takes form 5. The arithmetic rule at 4 is 4 - 2 + 1 -
  // 0 = 3. In the last rule n=0 gives 1 only if && binds tighter than ||.
  const RuleCase cases[] = {
      {"nplurals=2; plural=(n != 1);", {{0, 1}, {1, 0}, {2, 1}, {101, 1}}},
      {"nplurals=2; plural=(n > 1);", {{0, 0}, {1, 0}, {2, 1}}},
      {"nplurals=1; plural=0;", {{0, 0}, {1, 0}, {7, 0}}},
      // Russian
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
       {{1, 0}, {2, 1}, {4, 1}, {5, 2}, {11, 2}, {12, 2}, {21, 0}, {22, 1}, {111, 2}, {0, 2}}},
      // Polish
      {"nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
       {{1, 0}, {2, 1}, {5, 2}, {12, 2}, {22, 1}, {25, 2}}},
      // Arabic: six forms
      {"nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;",
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {10, 3}, {11, 4}, {99, 4}, {100, 5}, {102, 5}, {103, 3}}},
      // Arithmetic, precedence and spacing
      {" nplurals = 4 ;plural = n - 1 * 2 + 3 / 3 - !n ;", {{1, 0}, {2, 1}, {4, 3}}},
      {"nplurals=3; plural=((n)) <= 1 || n >= 10 && 0;", {{0, 1}, {1, 1}, {2, 0}, {10, 0}}},
  };
  for (const RuleCase &c : cases) {
    pluralForms_t forms = Parse(c.header);
    for (const auto &f : c.forms) {
      EXPECT_EQ(Plural_Evaluate(&forms, f.first), f.second) << c.header << " n=" << f.first;
    }
  }
}

TEST(PluralTest, UnusableResultsAreRefused) {
  // A division or modulo by zero, and forms that are not below nplurals.
  pluralForms_t forms = Parse("nplurals=2; plural=n/(n-1);");
  EXPECT_EQ(Plural_Evaluate(&forms, 1), -1);
  EXPECT_EQ(Plural_Evaluate(&forms, 2), -1);  // 2/1 = 2: out of range
  EXPECT_EQ(Plural_Evaluate(&forms, 3), 1);

  forms = Parse("nplurals=2; plural=n % 0;");
  // A constant zero divisor passes the parser and is caught only on evaluation.
  EXPECT_EQ(Plural_Evaluate(&forms, 5), -1);

  forms = Parse("nplurals=3; plural=n;");
  EXPECT_EQ(Plural_Evaluate(&forms, 2), 2);
  EXPECT_EQ(Plural_Evaluate(&forms, 3), -1);
  // The largest count has to be refused as out of range, not narrowed to a small int first.
  EXPECT_EQ(Plural_Evaluate(&forms, (unsigned long)-1), -1);

  // The guarded side of && and ?: is never evaluated.
  forms = Parse("nplurals=2; plural=n != 0 && 10 / n > 2;");
  EXPECT_EQ(Plural_Evaluate(&forms, 0), 0);
  // 10 / 2 = 5 is above 2, so the right side does decide the result once the guard holds.
  EXPECT_EQ(Plural_Evaluate(&forms, 2), 1);
  forms = Parse("nplurals=2; plural=n == 0 ? 0 : 1 / n;");
  EXPECT_EQ(Plural_Evaluate(&forms, 0), 0);
  EXPECT_EQ(Plural_Evaluate(&forms, 1), 1);
}

TEST(PluralTest, MalformedRulesFailAndLeaveTheDefault) {
  const char *bad[] = {
      "",
      "plural=(n != 1);",
      "nplurals=0; plural=0;",
      "nplurals=17; plural=0;",
      "nplurals=x; plural=0;",
      "nplurals=2;",
      "nplurals=2; plural=;",
      "nplurals=2; plural=(n != 1;",
      "nplurals=2; plural=n != 1);",
      "nplurals=2; plural=n ? 1;",
      "nplurals=2; plural=n & 1;",
      "nplurals=2; plural=-n;",
      "nplurals=2; plural=nn;",
      "nplurals=2; plural=99999999999;",
      "nplurals=2; plural=n = 1;",
  };
  for (const char *text : bad) {
    pluralForms_t forms;
    // Starting empty makes the check below prove that the parser wrote a message.
    char error[128] = "";
    EXPECT_FALSE(Plural_Parse(text, &forms, error, sizeof(error))) << text;
    EXPECT_NE(error[0], '\0') << text;
    EXPECT_EQ(forms.numForms, 2) << text;
    // Counts 1 and 2 giving 0 and 1 fit the default rule, in which one is singular.
    EXPECT_EQ(Plural_Evaluate(&forms, 1), 0) << text;
    EXPECT_EQ(Plural_Evaluate(&forms, 2), 1) << text;
  }
  pluralForms_t forms;
  // Null text counts as a failed parse, and the error buffer may be null when its size is 0.
  EXPECT_FALSE(Plural_Parse(nullptr, &forms, nullptr, 0));
}

TEST(PluralTest, DeepAndLongExpressionsHitTheLimits) {
  std::string deep = "nplurals=2; plural=" + std::string(PLURAL_MAX_DEPTH + 1, '(') + "n" +
                     std::string(PLURAL_MAX_DEPTH + 1, ')') + ";";
  pluralForms_t forms;
  EXPECT_FALSE(Plural_Parse(deep.c_str(), &forms, nullptr, 0));
  // A run of ! nests without any parentheses, so it has to be limited as well.
  std::string nots = "nplurals=2; plural=" + std::string(200, '!') + "n;";
  EXPECT_FALSE(Plural_Parse(nots.c_str(), &forms, nullptr, 0));

  std::string chain = "nplurals=2; plural=n";
  // The chain has one operand more than PLURAL_MAX_NODES, so it overruns the node limit without
  // using parentheses.
  for (int i = 0; i < PLURAL_MAX_NODES; i++) chain += "+n";
  EXPECT_FALSE(Plural_Parse((chain + ";").c_str(), &forms, nullptr, 0));

  // Just inside the limits still works.
  std::string ok = "nplurals=2; plural=" + std::string(PLURAL_MAX_DEPTH - 2, '(') + "n!=1" +
                   std::string(PLURAL_MAX_DEPTH - 2, ')') + ";";
  forms = Parse(ok);
  EXPECT_EQ(Plural_Evaluate(&forms, 1), 0);
  EXPECT_EQ(Plural_Evaluate(&forms, 3), 1);
}

}  // namespace
