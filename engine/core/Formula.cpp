/*
 * Compiles formula text into a flat list of operations and evaluates it as 64-bit integer or as
 * double. Compile runs a recursive-descent parser that appends an operation after its operands and
 * links them by index; m_root is the index of the whole formula. EvalInt and EvalFloat walk the
 * same list from m_root and ask the context for variable values. A formula has to be compiled
 * successfully before it is evaluated. Names that neither the resolver nor the built-in constants
 * cover are kept in a separate list and fail only when evaluation reaches them.
 */
#include "Formula.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

#include "gcengine/Exceptions.h"
#include "NumberText.h"

namespace gcengine::detail {

namespace {

// Operators and functions share one numbering, which Formula::Op stores next to its kind. Eval
// handles OpLogNot, OpPow, FnAtan (integer) and FnRound (floating) in default branches, so a new
// code needs a case of its own or it computes one of these.
enum Code : uint8_t {
  // binary
  OpOr,
  OpAnd,
  OpBitOr,
  OpBitXor,
  OpBitAnd,
  OpEq,
  OpNe,
  OpLt,
  OpGt,
  OpLe,
  OpGe,
  OpShl,
  OpShr,
  OpAdd,
  OpSub,
  OpMul,
  OpDiv,
  OpMod,
  OpPow,
  // unary
  OpNeg,
  OpPlus,
  OpNot,
  OpLogNot,
  // functions
  FnSgn,
  FnNeg,
  FnAbs,
  FnSqrt,
  FnExp,
  FnLn,
  FnLg,
  FnSin,
  FnCos,
  FnTan,
  FnAsin,
  FnAcos,
  FnAtan,
  FnTrunc,
  FnFloor,
  FnCeil,
  FnRound
};

struct FunctionName {
  const char* name;
  Code code;
};
const FunctionName kFunctions[] = {
    {"SGN", FnSgn},   {"NEG", FnNeg},     {"ABS", FnAbs},     {"SQRT", FnSqrt}, {"EXP", FnExp},     {"LN", FnLn},
    {"LG", FnLg},     {"SIN", FnSin},     {"COS", FnCos},     {"TAN", FnTan},   {"ASIN", FnAsin},   {"ACOS", FnAcos},
    {"ATAN", FnAtan}, {"TRUNC", FnTrunc}, {"FLOOR", FnFloor}, {"CEIL", FnCeil}, {"ROUND", FnRound},
};

// Binary operators by precedence level, lowest first.
struct BinaryOp {
  const char* text;
  Code code;
  int level;
};
// A higher level binds tighter. The order of entries is free, since Match looks for the longest
// operator. Equality is a single "=".
const BinaryOp kBinary[] = {
    {"||", OpOr, 1},  {"&&", OpAnd, 2}, {"|", OpBitOr, 3}, {"^", OpBitXor, 4}, {"&", OpBitAnd, 5},
    {"=", OpEq, 6},   {"<>", OpNe, 6},  {"<=", OpLe, 7},   {">=", OpGe, 7},    {"<", OpLt, 7},
    {">", OpGt, 7},   {"<<", OpShl, 8}, {">>", OpShr, 8},  {"+", OpAdd, 9},    {"-", OpSub, 9},
    {"*", OpMul, 10}, {"/", OpDiv, 10}, {"%", OpMod, 10},  {"**", OpPow, 11},
};
constexpr int kPowLevel = 11;
constexpr int kMaxDepth = 1200;
constexpr size_t kMaxOps = 1u << 16;

// Cuts towards zero, -2.7 to -2. The condition is a negated range so that NaN, which fails each
// comparison, is refused too. The upper bound is exclusive because 2^63 is a double but no
// int64_t.
int64_t ToInt(double v) {
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
    GCE_THROW(Runtime, "formula value %g does not fit a 64-bit integer", v);
  return int64_t(v);
}

// Arithmetic goes through uint64_t because signed overflow is undefined; the result wraps, so
// INT64_MAX + 1 gives INT64_MIN.
int64_t Wrap(uint64_t v) { return int64_t(v); }

// Squares b for each bit of the exponent and multiplies it in where the bit is set: 3 to the 5th
// (binary 101) takes 3 and 81, giving 243. Overflow wraps. With a negative exponent the fraction
// is cut, so 2 to the -1 is 0.
int64_t IntPow(int64_t base, int64_t exponent) {
  if (exponent < 0) {
    if (base == 1) return 1;
    if (base == -1) return (exponent & 1) ? -1 : 1;
    if (base == 0) GCE_THROW(Runtime, "formula raises 0 to a negative power");
    return 0;
  }
  uint64_t result = 1, b = uint64_t(base);
  while (exponent) {
    if (exponent & 1) result *= b;
    b *= b;
    exponent >>= 1;
  }
  return Wrap(result);
}

void CheckShift(int64_t count) {
  if (count < 0 || count > 63) GCE_THROW(Runtime, "formula shifts by %lld bits (allowed 0 to 63)", (long long)count);
}

}  // namespace

class FormulaParser {
 public:
  FormulaParser(Formula& f, const Formula::Resolver& resolve, std::vector<Formula::Op>& ops)
      : m_resolve(resolve), m_s(f.m_text), m_ops(ops), m_unknown(f.m_unknown) {}

  int32_t Parse() {
    int32_t root = Ternary(0);
    Skip();
    // Text left over is an error: "1 2" stops after 1 and fails at offset 2.
    if (m_pos != m_s.size()) Fail("unexpected text");
    return root;
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    GCE_THROW(Runtime, "formula syntax error (%s at offset %zu) in \"%s\"", what, m_pos, m_s.c_str());
  }
  void Skip() {
    while (m_pos < m_s.size() && (m_s[m_pos] == ' ' || m_s[m_pos] == '\t' || m_s[m_pos] == '\r' || m_s[m_pos] == '\n'))
      ++m_pos;
  }
  bool Accept(char token) {
    Skip();
    if (m_pos >= m_s.size() || m_s[m_pos] != token) return false;
    ++m_pos;
    return true;
  }
  // Returns an index because it stays valid while the vector grows, which a pointer to the
  // operation would not.
  int32_t Add(Formula::Op op, int depth) {
    if (m_ops.size() >= kMaxOps) Fail("formula too long");
    (void)depth;
    m_ops.push_back(op);
    return int32_t(m_ops.size() - 1);
  }
  void Enter(int depth) {
    if (depth > kMaxDepth) Fail("nested too deeply");
  }

  int32_t Ternary(int depth) {
    Enter(depth);
    int32_t cond = Binary(1, depth + 1);
    if (!Accept('?')) return cond;
    int32_t yes = Ternary(depth + 1);
    if (!Accept(':')) Fail("missing ':'");
    // Both branches may hold another conditional, so "a ? b : c ? d : e" is read as a ? b : (c ? d
    // : e).
    int32_t no = Ternary(depth + 1);
    Formula::Op op{Formula::Kind::Ternary, 0, false};
    op.a = cond, op.b = yes, op.c = no;
    return Add(op, depth);
  }

  // Precedence climbing: one loop per operand level instead of one function per precedence level. Each
  // further operand of a chain counts as one level deeper, so the tree depth (and the evaluation's
  // stack use) stays bounded.
  int32_t Binary(int minLevel, int depth) {
    Enter(depth);
    int32_t left = Unary(depth + 1);
    for (int chain = 0;; ++chain) {
      size_t save = m_pos;
      const BinaryOp* found = Match();
      // In "2+3*4" the operand after + is parsed with minLevel 10, so it takes 3*4 and the result
      // is 14. In "8-4-2" the inner call meets a minus of level 9, puts it back by resetting
      // m_pos, and the loop here forms (8-4)-2.
      if (!found || found->level < minLevel) {
        m_pos = save;
        return left;
      }
      int next = found->level == kPowLevel ? found->level : found->level + 1;  // ** is right-associative
      int32_t right = Binary(next, depth + 1);
      Formula::Op op{Formula::Kind::Binary, found->code, false};
      op.a = left, op.b = right;
      left = Add(op, depth);
      // In an outermost chain, where depth is 1, the 1201st operator fails with chain at 1200.
      Enter(depth + chain);
    }
  }

  // The binary operator at the current position (the longest one), consumed; null if none.
  const BinaryOp* Match() {
    Skip();
    if (m_pos >= m_s.size()) return nullptr;
    char first = m_s[m_pos];
    switch (first) {
      case '|':
      case '&':
      case '^':
      case '=':
      case '<':
      case '>':
      case '+':
      case '-':
      case '*':
      case '/':
      case '%':
        break;
      default:
        return nullptr;
    }
    const char second = m_pos + 1 < m_s.size() ? m_s[m_pos + 1] : '\0';
    const BinaryOp* best = nullptr;
    size_t bestLength = 0;
    for (const BinaryOp& b : kBinary) {
      if (b.text[0] != first) continue;
      size_t n = b.text[1] ? 2 : 1;
      // For "<<" the entry "<" is a match of length 1 and "<<" one of length 2, which wins
      // wherever it stands in the table.
      if (n > bestLength && (n == 1 || b.text[1] == second)) {
        best = &b;
        bestLength = n;
      }
    }
    m_pos += bestLength;
    return best;
  }

  // A sign binds tighter than the binary operators, ** included: "-2**2" is (-2)**2, 4. Since
  // Binary starts its operands here, "2**-1" needs no brackets.
  int32_t Unary(int depth) {
    Enter(depth);
    Skip();
    if (m_pos < m_s.size()) {
      char c = m_s[m_pos];
      Code code;
      bool unary = true;
      switch (c) {
        case '-':
          code = OpNeg;
          break;
        case '+':
          code = OpPlus;
          break;
        case '~':
          code = OpNot;
          break;
        case '!':
          code = OpLogNot;
          break;
        default:
          unary = false;
          code = OpNeg;
          break;
      }
      if (unary) {
        ++m_pos;
        int32_t operand = Unary(depth + 1);
        Formula::Op op{Formula::Kind::Unary, code, false};
        op.a = operand;
        return Add(op, depth);
      }
    }
    return Primary(depth + 1);
  }

  int32_t Primary(int depth) {
    Enter(depth);
    Skip();
    if (m_pos >= m_s.size()) Fail("unexpected end");
    char c = m_s[m_pos];
    if (c == '(') {
      ++m_pos;
      int32_t inner = Ternary(depth + 1);
      if (!Accept(')')) Fail("missing ')'");
      return inner;
    }
    if ((c >= '0' && c <= '9') || c == '.') return Number(depth);
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return Name(depth);
    Fail("unexpected character");
  }

  int32_t Number(int depth) {
    size_t start = m_pos;
    Formula::Op op{Formula::Kind::Const, 0, false};
    if (m_pos + 1 < m_s.size() && m_s[m_pos] == '0' && (m_s[m_pos + 1] == 'x' || m_s[m_pos + 1] == 'X')) {
      m_pos += 2;
      while (m_pos < m_s.size() && std::isxdigit(static_cast<unsigned char>(m_s[m_pos]))) ++m_pos;
    } else {
      while (m_pos < m_s.size() && (std::isdigit(static_cast<unsigned char>(m_s[m_pos])) || m_s[m_pos] == '.')) ++m_pos;
      if (m_pos < m_s.size() && (m_s[m_pos] == 'e' || m_s[m_pos] == 'E')) {
        // An e without digits after it is not part of the number: save points at the e, and in
        // "2e" the number ends before it.
        size_t save = m_pos++;
        if (m_pos < m_s.size() && (m_s[m_pos] == '+' || m_s[m_pos] == '-')) ++m_pos;
        if (m_pos < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_pos]))) {
          while (m_pos < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_pos]))) ++m_pos;
        } else {
          m_pos = save;
        }
      }
    }
    std::string_view text = std::string_view(m_s).substr(start, m_pos - start);
    int64_t i;
    double d;
    // Tried first so that whole numbers keep all 64 bits; a double holds each integer exactly only
    // up to 2^53. Both i and d are filled, since the same operation serves EvalInt and EvalFloat:
    // 2.7 gives i 2 and d 2.7.
    if (ParseInt64(text, i)) {
      op.i = i;
      op.d = double(i);
    } else if (ParseDouble(text, d)) {
      op.isFloat = true;
      op.d = d;
      // The cast is undefined outside the int64_t range, so a literal beyond these bounds gets 0
      // as its integer value.
      op.i = (d >= -9.2e18 && d <= 9.2e18) ? int64_t(d) : 0;
    } else {
      m_pos = start;
      Fail("bad number");
    }
    return Add(op, depth);
  }

  int32_t Name(int depth) {
    size_t start = m_pos;
    while (m_pos < m_s.size() &&
           (std::isalnum(static_cast<unsigned char>(m_s[m_pos])) || m_s[m_pos] == '_' || m_s[m_pos] == '.'))
      ++m_pos;
    std::string name = m_s.substr(start, m_pos - start);
    size_t save = m_pos;
    Skip();
    // Only a "(" makes a name a function, so a variable may be called SIN. Function names are
    // compared without regard to case, unlike PI and E below.
    if (m_pos < m_s.size() && m_s[m_pos] == '(') {
      for (const FunctionName& fn : kFunctions) {
        if (strcasecmp(fn.name, name.c_str()) != 0) continue;
        ++m_pos;
        Formula::Op op{Formula::Kind::Func, uint8_t(fn.code), false};
        op.a = Ternary(depth + 1);
        if (Accept(',')) {
          if (fn.code != FnRound) Fail("only ROUND takes a second argument");
          op.b = Ternary(depth + 1);
        }
        if (!Accept(')')) Fail("missing ')' after function argument");
        return Add(op, depth);
      }
    }
    m_pos = save;
    // The resolver comes before the constants, so a variable named E or PI hides the constant. The
    // index is what the context later gets in VarInt and VarFloat.
    int index = m_resolve ? m_resolve(name) : -1;
    Formula::Op op{Formula::Kind::Var, 0, false};
    if (index >= 0) {
      op.i = index;
      return Add(op, depth);
    }
    op.kind = Formula::Kind::Const;
    if (name == "PI") {
      op.isFloat = true;
      op.d = 3.14159265358979323846;
      op.i = 3;
    } else if (name == "E") {
      op.isFloat = true;
      op.d = 2.71828182845904523536;
      op.i = 2;
    } else {
      // Left to the evaluation: only the reads that reach this name fail.
      op.kind = Formula::Kind::Unknown;
      op.i = int64_t(m_unknown.size());
      m_unknown.push_back(name);
    }
    return Add(op, depth);
  }

  const Formula::Resolver& m_resolve;
  const std::string& m_s;
  std::vector<Formula::Op>& m_ops;
  std::vector<std::string>& m_unknown;
  size_t m_pos = 0;
};

void Formula::Compile(std::string_view text, const Resolver& resolve) {
  // Operations are collected in a scratch list and copied once, at their final size (a list of the
  // call's own: the engine keeps no thread-local object with a destructor, whose first use on a
  // thread would take the loader's lock).
  std::vector<Op> scratch;
  scratch.reserve(64);
  m_ops.clear();
  m_unknown.clear();
  // If the parser throws, m_root stays -1 and EvalInt and EvalFloat report an empty formula
  // instead of running a partial one.
  m_root = -1;
  m_text = text;
  FormulaParser parser(*this, resolve, scratch);
  int32_t root = parser.Parse();
  m_ops.assign(scratch.begin(), scratch.end());
  m_root = root;
}

// Gives an index per occurrence, so "A+A" lists A twice, and includes variables in branches that
// evaluation may skip.
std::vector<int> Formula::Variables() const {
  std::vector<int> out;
  for (const Op& op : m_ops)
    if (op.kind == Kind::Var) out.push_back(int(op.i));
  return out;
}

// True for 2.5 but not for 2.0, which is written as a float yet has no fraction. PI and E count as
// well where they stand for the constants.
bool Formula::HasFractionalLiteral() const {
  for (const Op& op : m_ops)
    if (op.kind == Kind::Const && op.isFloat && op.d != std::trunc(op.d)) return true;
  return false;
}

// T holds at each step, not just for the result: "7/2*2" is 6 as int64_t (3*2) and 7 as double
// (3.5*2). The recursion is bounded by the depth checks of the parser.
template <class T>
T Formula::Eval(int32_t index, FormulaContext& ctx) const {
  constexpr bool isInt = std::is_same<T, int64_t>::value;
  const Op& op = m_ops[size_t(index)];
  switch (op.kind) {
    case Kind::Const:
      if constexpr (isInt)
        return op.i;
      else
        return op.d;
    case Kind::Var:
      if constexpr (isInt)
        return ctx.VarInt(int(op.i));
      else
        return ctx.VarFloat(int(op.i));
    case Kind::Unknown:
      GCE_THROW(Property, "formula \"%s\" uses undeclared variable '%s'", m_text.c_str(),
                m_unknown[size_t(op.i)].c_str());
    case Kind::Ternary:
      // Only the chosen branch is evaluated, so the other may hold an unknown name or a division
      // by zero.
      return Eval<T>(op.a, ctx) != 0 ? Eval<T>(op.b, ctx) : Eval<T>(op.c, ctx);
    case Kind::Unary: {
      T v = Eval<T>(op.a, ctx);
      switch (op.code) {
        case OpNeg:
          if constexpr (isInt)
            return Wrap(0 - uint64_t(v));
          else
            return -v;
        case OpPlus:
          return v;
        case OpNot:
          // As double, the value is cut to an integer first: ~2.9 is ~2, which is -3.
          if constexpr (isInt)
            return ~v;
          else
            return T(~ToInt(v));
        default:
          return v == 0 ? 1 : 0;
      }
    }
    case Kind::Binary: {
      // || and && must come before x and y are computed, so that the right side is skipped when
      // the left decides: "A<>0 && 10/A>1" gives 0 for A = 0 without dividing.
      if (op.code == OpOr) return (Eval<T>(op.a, ctx) != 0 || Eval<T>(op.b, ctx) != 0) ? 1 : 0;
      if (op.code == OpAnd) return (Eval<T>(op.a, ctx) != 0 && Eval<T>(op.b, ctx) != 0) ? 1 : 0;
      T x = Eval<T>(op.a, ctx);
      T y = Eval<T>(op.b, ctx);
      switch (op.code) {
        case OpEq:
          return x == y ? 1 : 0;
        case OpNe:
          return x != y ? 1 : 0;
        case OpLt:
          return x < y ? 1 : 0;
        case OpGt:
          return x > y ? 1 : 0;
        case OpLe:
          return x <= y ? 1 : 0;
        case OpGe:
          return x >= y ? 1 : 0;
        default:
          break;
      }
      if constexpr (isInt) {
        switch (op.code) {
          case OpBitOr:
            return x | y;
          case OpBitXor:
            return x ^ y;
          case OpBitAnd:
            return x & y;
          case OpShl:
            CheckShift(y);
            return Wrap(uint64_t(x) << y);
          case OpShr:
            CheckShift(y);
            return x >> y;
          case OpAdd:
            return Wrap(uint64_t(x) + uint64_t(y));
          case OpSub:
            return Wrap(uint64_t(x) - uint64_t(y));
          case OpMul:
            return Wrap(uint64_t(x) * uint64_t(y));
          case OpDiv:
          case OpMod:
            if (y == 0) GCE_THROW(Runtime, "division by zero in formula \"%s\"", m_text.c_str());
            // This quotient, 2^63, does not fit, and % is undefined for the same pair.
            if (x == std::numeric_limits<int64_t>::min() && y == -1)
              GCE_THROW(Runtime, "integer overflow (INT64_MIN / -1) in formula \"%s\"", m_text.c_str());
            // Cuts towards zero: -7/2 is -3 and -7%2 is -1.
            return op.code == OpDiv ? x / y : x % y;
          default:
            return IntPow(x, y);
        }
      } else {
        switch (op.code) {
          case OpBitOr:
            return T(ToInt(x) | ToInt(y));
          case OpBitXor:
            return T(ToInt(x) ^ ToInt(y));
          case OpBitAnd:
            return T(ToInt(x) & ToInt(y));
          case OpShl: {
            int64_t n = ToInt(y);
            CheckShift(n);
            return T(Wrap(uint64_t(ToInt(x)) << n));
          }
          case OpShr: {
            int64_t n = ToInt(y);
            CheckShift(n);
            return T(ToInt(x) >> n);
          }
          case OpAdd:
            return x + y;
          case OpSub:
            return x - y;
          case OpMul:
            return x * y;
          case OpDiv:
          case OpMod:
            // Refused in floating point too, where the division itself would give infinity or NaN.
            if (y == 0) GCE_THROW(Runtime, "division by zero in formula \"%s\"", m_text.c_str());
            return op.code == OpDiv ? x / y : std::fmod(x, y);
          default:
            return std::pow(x, y);
        }
      }
    }
    case Kind::Func: {
      T v = Eval<T>(op.a, ctx);
      if constexpr (isInt) {
        switch (op.code) {
          case FnSgn:
            return v > 0 ? 1 : v < 0 ? -1 : 0;
          case FnNeg:
            return Wrap(0 - uint64_t(v));
          case FnAbs:
            return v < 0 ? Wrap(0 - uint64_t(v)) : v;
          case FnTrunc:
          case FnFloor:
          case FnCeil:
          case FnRound:
            // Has no effect on the value, but an unknown name or another error in the second
            // argument still shows.
            if (op.b >= 0) (void)Eval<T>(op.b, ctx);
            return v;
          default:
            break;
        }
        // The remaining functions are computed in double and truncated back.
        double d = double(v);
        switch (op.code) {
          case FnSqrt:
            d = std::sqrt(d);
            break;
          case FnExp:
            d = std::exp(d);
            break;
          case FnLn:
            d = std::log(d);
            break;
          case FnLg:
            d = std::log10(d);
            break;
          case FnSin:
            d = std::sin(d);
            break;
          case FnCos:
            d = std::cos(d);
            break;
          case FnTan:
            d = std::tan(d);
            break;
          case FnAsin:
            d = std::asin(d);
            break;
          case FnAcos:
            d = std::acos(d);
            break;
          default:
            d = std::atan(d);
            break;
        }
        // SQRT(2) gives 1. NaN or infinity, as from SQRT(-1) or LN(0), makes ToInt throw.
        return ToInt(d);
      } else {
        switch (op.code) {
          case FnSgn:
            return v > 0 ? 1 : v < 0 ? -1 : 0;
          case FnNeg:
            return -v;
          case FnAbs:
            return std::fabs(v);
          case FnSqrt:
            return std::sqrt(v);
          case FnExp:
            return std::exp(v);
          case FnLn:
            return std::log(v);
          case FnLg:
            return std::log10(v);
          case FnSin:
            return std::sin(v);
          case FnCos:
            return std::cos(v);
          case FnTan:
            return std::tan(v);
          case FnAsin:
            return std::asin(v);
          case FnAcos:
            return std::acos(v);
          case FnAtan:
            return std::atan(v);
          case FnTrunc:
            return std::trunc(v);
          case FnFloor:
            return std::floor(v);
          case FnCeil:
            return std::ceil(v);
          default: {
            // A negative b means that ROUND had one argument. Halves go away from zero: 2.5 to 3,
            // -2.5 to -3.
            if (op.b < 0) return std::round(v);
            double digits = Eval<T>(op.b, ctx);
            // digits may be negative: ROUND(1234, -2) has scale 0.01, rounds 12.34 to 12 and gives
            // 1200. A fraction in digits is cut off.
            double scale = std::pow(10.0, std::trunc(digits));
            return std::round(v * scale) / scale;
          }
        }
      }
    }
  }
  return 0;
}

int64_t Formula::EvalInt(FormulaContext& context) const {
  if (m_root < 0) GCE_THROW(LogicalError, "empty formula evaluated");
  return Eval<int64_t>(m_root, context);
}

double Formula::EvalFloat(FormulaContext& context) const {
  if (m_root < 0) GCE_THROW(LogicalError, "empty formula evaluated");
  return Eval<double>(m_root, context);
}

}  // namespace gcengine::detail
