// Formulas of SwissKnife, IntSwissKnife, Converter and IntConverter nodes. A formula is compiled once,
// when the description is loaded, into a flat expression tree; evaluation neither parses nor allocates.
//
// Precedence, lowest first: ?: (right), ||, &&, |, ^, &, = <>, < > <= >=, << >>, + -, * / %,
// ** (right), unary - + ~ !, function calls. Unary operators bind tighter than **, so -2**2 is 4.
// Integer evaluation uses int64 with + - * ** wrapping modulo 2^64; division and modulo by zero,
// INT64_MIN / -1 and shifts outside [0, 63] raise RuntimeException. Float evaluation uses double.
// A name that is neither a variable nor PI/E compiles; evaluating it raises PropertyException naming
// it, so one stray name fails only the reads that reach it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gcengine::detail {

// Supplies variable values during evaluation.
class FormulaContext {
 public:
  virtual int64_t VarInt(int index) = 0;
  virtual double VarFloat(int index) = 0;

 protected:
  ~FormulaContext() = default;
};

class Formula {
 public:
  // Maps a variable name (as written, suffixes included) to an index >= 0, or -1 when unknown.
  using Resolver = std::function<int(const std::string& name)>;

  // Syntax errors raise RuntimeException; unknown names fail when they are evaluated.
  void Compile(std::string_view text, const Resolver& resolve);
  int64_t EvalInt(FormulaContext& context) const;
  double EvalFloat(FormulaContext& context) const;
  bool IsEmpty() const { return m_root < 0; }
  const std::string& Text() const { return m_text; }
  // Indexes of every variable the formula uses.
  std::vector<int> Variables() const;
  // True when a literal of the formula has a fraction (0.1, 1e-3, PI, E): an integer node then
  // evaluates it in floating point (see FormulaSet).
  bool HasFractionalLiteral() const;
  // The names the formula uses that resolved to nothing (each fails when evaluated).
  const std::vector<std::string>& UnknownNames() const { return m_unknown; }

  enum class Kind : uint8_t { Const, Var, Unary, Binary, Ternary, Func, Unknown };

  struct Op {
    Kind kind;
    uint8_t code;  // operator or function code
    bool isFloat;  // literal written with a fraction or exponent
    int32_t a = -1, b = -1, c = -1;
    int64_t i = 0;
    double d = 0;
  };

 private:
  template <class T>
  T Eval(int32_t index, FormulaContext& context) const;

  std::vector<Op> m_ops;
  int32_t m_root = -1;
  std::string m_text;
  std::vector<std::string> m_unknown;  // Kind::Unknown ops index this
  friend class FormulaParser;
};

}  // namespace gcengine::detail
