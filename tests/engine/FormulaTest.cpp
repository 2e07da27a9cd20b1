// The formula table: every operator and function, the precedence choices, and integer versus float
// evaluation of the same text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "Formula.h"
#include "gcengine/Exceptions.h"

namespace {

using gcengine::detail::Formula;
using gcengine::detail::FormulaContext;

// Variables: A = 7, B = -3, F = 2.5 (F reads as 2 in integer formulas), M = INT64_MIN.
class Vars final : public FormulaContext {
 public:
  // The indexes are those Resolve hands out, and the last branch stands for M. A new variable
  // needs a change in Resolve, here and in VarFloat.
  int64_t VarInt(int i) override { return i == 0 ? 7 : i == 1 ? -3 : i == 2 ? 2 : std::numeric_limits<int64_t>::min(); }
  double VarFloat(int i) override { return i == 0 ? 7.0 : i == 1 ? -3.0 : i == 2 ? 2.5 : -9.2233720368547758e18; }
  // -1 reports an unknown name. Compile accepts it, and the failure comes when an evaluation
  // reaches the name.
  static int Resolve(const std::string& n) { return n == "A" ? 0 : n == "B" ? 1 : n == "F" ? 2 : n == "M" ? 3 : -1; }
};

// NaN compares unequal even to itself, so the test must look for this mark with std::isnan and not
// with ==.
constexpr double kErr = std::numeric_limits<double>::quiet_NaN();
// A mark, not a result: no row may expect this value from a formula, or the test would wait for an
// exception instead.
constexpr int64_t kIntErr = std::numeric_limits<int64_t>::max() - 1234;

struct Row {
  const char* text;
  int64_t asInt;   // kIntErr: RuntimeException expected
  double asFloat;  // NaN: RuntimeException expected
};

// Integer evaluation truncates operands first: FLOOR(-2.5) is -2 there and -3 in floats. "2 ** 3
// ** 2" groups from the right, 2 ** 9 = 512. "6 & 3 = 3" is 6 & 1 = 0. "1 | 2 ^ 3" is 1 | 1 = 1,
// where the other grouping would give 0. "B >> 1" rounds down to -2 while "B / 2" truncates to -1.
const Row kTable[] = {
    // literals and variables
    {"42", 42, 42},
    {"0x1F", 31, 31},
    {"0XfF", 255, 255},
    {"1.5e1", 15, 15},
    {".5", 0, 0.5},
    {"A", 7, 7},
    {"F", 2, 2.5},
    {"PI", 3, M_PI},
    {"E", 2, M_E},
    // arithmetic
    {"A + B", 4, 4},
    {"A - B", 10, 10},
    {"A * B", -21, -21},
    {"A / 2", 3, 3.5},
    {"B / 2", -1, -1.5},
    {"A % 4", 3, 3},
    {"B % 2", -1, -1},
    {"2 ** 10", 1024, 1024},
    {"2 ** 3 ** 2", 512, 512},
    // precedence choices: unary binds tighter than **; * before +; shifts below +; & below =.
    {"-2 ** 2", 4, 4},
    {"2 ** -1", 0, 0.5},
    {"1 + 2 * 3", 7, 7},
    {"(1 + 2) * 3", 9, 9},
    {"1 << 2 + 1", 8, 8},
    {"6 & 3 = 3", 0, 0},
    {"(6 & 3) = 2", 1, 1},
    {"1 | 2 ^ 3", 1, 1},
    {"1 || 0 && 0", 1, 1},
    {"A > 5 ? 1 : 2", 1, 1},
    {"0 ? 1 : 0 ? 2 : 3", 3, 3},
    {"10 - 4 - 3", 3, 3},
    {"64 / 4 / 2", 8, 8},
    // comparison and logic
    {"A = 7", 1, 1},
    {"A <> 7", 0, 0},
    {"A < 8", 1, 1},
    {"A > 8", 0, 0},
    {"A <= 7", 1, 1},
    {"A >= 8", 0, 0},
    {"A && B", 1, 1},
    {"0 || B", 1, 1},
    {"!A", 0, 0},
    {"!0", 1, 1},
    // bitwise and shifts
    {"A & 3", 3, 3},
    {"A | 8", 15, 15},
    {"A ^ 5", 2, 2},
    {"~0", -1, -1},
    {"1 << 63 >> 63", -1, -1},
    {"0x80 >> 4", 8, 8},
    {"B >> 1", -2, -2},
    // unary
    {"-A", -7, -7},
    {"+A", 7, 7},
    {"--A", 7, 7},
    {"-(A + 1)", -8, -8},
    // functions
    {"SGN(B)", -1, -1},
    {"SGN(0)", 0, 0},
    {"NEG(A)", -7, -7},
    {"ABS(B)", 3, 3},
    {"abs(B)", 3, 3},
    {"SQRT(16)", 4, 4},
    {"EXP(0)", 1, 1},
    {"LN(1)", 0, 0},
    {"LG(1000)", 3, 3},
    {"SIN(0)", 0, 0},
    {"COS(0)", 1, 1},
    {"TAN(0)", 0, 0},
    {"ASIN(1)", 1, M_PI / 2},
    {"ACOS(1)", 0, 0},
    {"ATAN(1)", 0, M_PI / 4},
    {"TRUNC(F)", 2, 2},
    {"TRUNC(-2.5)", -2, -2},
    {"FLOOR(-2.5)", -2, -3},
    {"CEIL(F)", 2, 3},
    {"ROUND(F)", 2, 3},
    {"ROUND(3.14159, 2)", 3, 3.14},
    {"ABS(A - 10) * 2", 6, 6},
    // defined errors
    {"A / 0", kIntErr, kErr},
    {"A % 0", kIntErr, kErr},
    {"M / -1", kIntErr, 9.2233720368547758e18},
    {"1 << 64", kIntErr, kErr},
    {"1 >> -1", kIntErr, kErr},
    {"1 << 63", std::numeric_limits<int64_t>::min(), -9.2233720368547758e18},
    // integer wrap-around (not an error)
    {"0x7FFFFFFFFFFFFFFF + 1", std::numeric_limits<int64_t>::min(), 9.2233720368547758e18},
};

TEST(EngineFormula, TableOfOperatorsFunctionsAndPrecedence) {
  Vars vars;
  for (const Row& row : kTable) {
    SCOPED_TRACE(row.text);
    Formula f;
    // Compiled once and evaluated both ways, so the choice between integer and float belongs to
    // the evaluation and not to the compiled formula.
    f.Compile(row.text, Vars::Resolve);
    if (row.asInt == kIntErr)
      EXPECT_THROW(f.EvalInt(vars), gcengine::RuntimeException);
    else
      EXPECT_EQ(f.EvalInt(vars), row.asInt);
    // The tolerance in the last branch grows with the expected size: 1e-9 for results up to 1,
    // about 5.1e-7 for 512. The lower limit of 1 keeps it from shrinking to nothing when zero is
    // expected.
    if (std::isnan(row.asFloat))
      EXPECT_THROW(f.EvalFloat(vars), gcengine::RuntimeException);
    else
      EXPECT_NEAR(f.EvalFloat(vars), row.asFloat, 1e-9 * std::max(1.0, std::fabs(row.asFloat)));
  }
}

TEST(EngineFormula, SyntaxErrorsAreRefusedAtCompileTimeUnknownNamesWhenEvaluated) {
  for (const char* bad : {"", "1 +", "(1", "1)", "A B", "SQRT(1, 2)", "1 ? 2", "#", "0x", "ABS()", "1 ** ** 2"}) {
    SCOPED_TRACE(bad);
    Formula f;
    EXPECT_THROW(f.Compile(bad, Vars::Resolve), gcengine::RuntimeException);
  }
  // An unknown name fails only the evaluations that reach it, and the failure names it.
  Formula f;
  // A is 7, so the left side is true and || never evaluates Nope.
  f.Compile("A > 5 || Nope", Vars::Resolve);
  Vars vars;
  EXPECT_EQ(f.EvalInt(vars), 1);
  // The same object is compiled again. Now the left side is false and Nope is reached. One
  // expected name also shows that the two compilations do not add up their unknown names.
  f.Compile("A < 5 || Nope", Vars::Resolve);
  EXPECT_EQ(f.UnknownNames(), std::vector<std::string>{"Nope"});
  try {
    f.EvalFloat(vars);
    ADD_FAILURE() << "no exception";
  } catch (const gcengine::PropertyException& e) {
    // The quotes are part of the search, so the message must carry the name in single quotes.
    EXPECT_NE(std::string(e.GetDescription()).find("'Nope'"), std::string::npos) << e.GetDescription();
  }
}

TEST(EngineFormula, DeepNestingIsRefusedNotOverflowingTheStack) {
  Formula f;
  EXPECT_THROW(f.Compile(std::string(100000, '(') + "1" + std::string(100000, ')'), Vars::Resolve),
               gcengine::RuntimeException);
  std::string chain = "1";
  // A flat chain has no parentheses, so a limit on bracket depth alone would not refuse it.
  for (int i = 0; i < 100000; ++i) chain += "+1";
  EXPECT_THROW(f.Compile(chain, Vars::Resolve), gcengine::RuntimeException);
  std::string unary(100000, '-');
  EXPECT_THROW(f.Compile(unary + "1", Vars::Resolve), gcengine::RuntimeException);
  // Realistic lengths are fine.
  std::string moderate = "1";
  // One plus 500 additions gives 501, which shows that the limits leave room for long but ordinary
  // formulas.
  for (int i = 0; i < 500; ++i) moderate += "+1";
  f.Compile(moderate, Vars::Resolve);
  Vars vars;
  EXPECT_EQ(f.EvalInt(vars), 501);
}

}  // namespace
