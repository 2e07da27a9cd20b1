// Integer and float nodes: literal, pointer, indexed, formula (SwissKnife), converter and register values.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Loader.h"
#include "Nodes.h"
#include "NumberText.h"

namespace gcengine::detail {

// ---------------------------------------------------------------------------------------------------
// FormulaSet

int64_t FormulaSet::VarInt(int index) {
  // The formula evaluator calls back here with an index that Resolve handed out at compile time. A
  // nested expression is evaluated afresh at each use, and the recursion ends because
  // CheckExpressionCycles has already rejected circles.
  const Var& v = vars[size_t(index)];
  switch (v.kind) {
    case Var::Value:
      return v.node->ReadInt(false, ignoreCache);
    case Var::Min:
      return v.node->MinInt();
    case Var::Max:
      return v.node->MaxInt();
    case Var::Inc:
      return v.node->IncInt();
    case Var::Constant:
      return v.i;
    case Var::Argument:
      // EvalIntNode sets argInt before it starts an integer evaluation, so the formula's argument
      // is whatever that call passed in.
      return argInt;
    case Var::Expression:
      return expressions[size_t(v.expression)].EvalInt(*this);
    case Var::Entry:
      return static_cast<EnumEntryNode*>(v.node)->Value();
  }
  return 0;
}

double FormulaSet::VarFloat(int index) {
  // Same dispatch as VarInt for floating-point evaluation. An integer node also lands here when
  // its FormulaSet is fractional, since EvalIntNode then evaluates in double.
  const Var& v = vars[size_t(index)];
  switch (v.kind) {
    case Var::Value:
      return v.node->ReadFloat(false, ignoreCache);
    case Var::Min:
      return v.node->MinFloat();
    case Var::Max:
      return v.node->MaxFloat();
    case Var::Inc:
      return v.node->IncFloat();
    case Var::Constant:
      return v.d;
    case Var::Argument:
      // Set by the caller just before evaluation: EvalIntNode does it for fractional integer sets,
      // while Compute, Store and ConverterRange do it for float nodes.
      return argFloat;
    case Var::Expression:
      return expressions[size_t(v.expression)].EvalFloat(*this);
    case Var::Entry:
      return double(static_cast<EnumEntryNode*>(v.node)->Value());
  }
  return 0;
}

int FormulaSet::Resolve(const std::string& name) {
  // Runs only while Compile is active, because it reads the scratch inputs through in. Exact names
  // come first, so a name already registered never reaches the dotted-suffix handling below.
  for (const auto& n : in->names)
    if (n.first == name) return n.second;
  // The split is at the first dot: "Gain.Entry.High" gives the base "Gain" and the suffix
  // "Entry.High", from which the entry name "High" is cut further down.
  size_t dot = name.find('.');
  if (dot == std::string::npos) return -1;
  std::string_view base = std::string_view(name).substr(0, dot);
  std::string suffix = name.substr(dot + 1);
  NodeBase* node = nullptr;
  for (const auto& v : in->variables)
    if (v.first == base) node = v.second;
  if (!node) return -1;
  Var var{Var::Value};
  var.node = node;
  if (suffix == "Value")
    var.kind = Var::Value;
  else if (suffix == "Min")
    var.kind = Var::Min;
  else if (suffix == "Max")
    var.kind = Var::Max;
  else if (suffix == "Inc")
    var.kind = Var::Inc;
  else if (suffix.compare(0, 6, "Entry.") == 0) {
    EnumEntryNode* entry = node->FindEntry(suffix.substr(6));
    if (!entry) return -1;  // like any unknown name: fails when a read reaches it
    var.kind = Var::Entry;  // the entry's value is read when evaluating (it may not be parsed yet)
    var.node = entry;
  } else {
    return -1;
  }
  // The dotted name becomes a variable of its own and is registered under its full text, so a
  // second use of "Gain.Max" finds the same index. The text is stored in suffixNames because name
  // belongs to the caller.
  vars.push_back(var);
  in->names.emplace_back(in->suffixNames.emplace_back(name), int(vars.size() - 1));
  return int(vars.size() - 1);
}

void FormulaSet::Compile(NodeBase& node, Loader& L, bool converter) {
  // From here until the reset at the end, in points at the loader's scratch inputs. Resolve and
  // VisitExpression read through it, so neither may run outside Compile.
  owner = &node;
  in = &L.FormulaScratch();
  const FormulaInputs& input = *in;
  auto& names = in->names;
  // Resolve can append still more entries while the formulas compile, so formulas and names refer
  // to variables by index, never by address.
  vars.reserve(input.variables.size() + input.constants.size() + input.expressionTexts.size() + 3);
  for (const auto& v : input.variables) {
    Var var{Var::Value};
    var.node = v.second;
    vars.push_back(var);
    names.emplace_back(v.first, int(vars.size() - 1));
  }
  for (const auto& c : input.constants) {
    // Both forms are filled in because integer and float evaluation read different fields. "3"
    // gives i = 3 and d = 3.0; "2.5" fails the integer parse and gives d = 2.5 and i = 2, and it
    // makes the whole set fractional further down.
    Var var{Var::Constant};
    if (ParseInt64(c.second, var.i))
      var.d = double(var.i);
    else if (ParseDouble(c.second, var.d))
      var.i = ClampToInt64(std::trunc(var.d));
    else
      GCE_THROW(Runtime, "bad Constant '%s' in node '%s'", std::string(c.second).c_str(), node.Name().c_str());
    vars.push_back(var);
    names.emplace_back(c.first, int(vars.size() - 1));
  }
  if (converter) {
    // TO and FROM are two names for one argument slot. Only one direction is evaluated at a time,
    // so the slot holds the raw value when from runs and the user's value when to runs.
    Var var{Var::Argument};
    vars.push_back(var);
    names.emplace_back("TO", int(vars.size() - 1));
    names.emplace_back("FROM", int(vars.size() - 1));
  }
  Formula::Resolver resolve = [this](const std::string& name) { return Resolve(name); };
  // Expressions may use the variables, the constants and each other, in any order, but not in a circle.
  expressions.resize(input.expressionTexts.size());
  // Expressions take consecutive indexes from here on. Suffix variables that Resolve adds later
  // come after them, so an index at or above this one is not necessarily an expression.
  const int firstExpression = int(vars.size());
  // All expression names are registered before the first expression is compiled; otherwise an
  // expression could not refer to one that is listed after it.
  for (size_t i = 0; i < input.expressionTexts.size(); ++i) {
    Var var{Var::Expression};
    var.expression = int(i);
    vars.push_back(var);
    names.emplace_back(input.expressionTexts[i].first, int(vars.size() - 1));
  }
  for (size_t i = 0; i < input.expressionTexts.size(); ++i)
    expressions[i].Compile(input.expressionTexts[i].second, resolve);
  // Has to come after all expressions are compiled, since it walks their variable lists, and
  // before in is reset, since its error message takes the name from the scratch inputs.
  CheckExpressionCycles(node, firstExpression);
  pugi::xml_node none;
  if (converter) {
    if (input.toText.empty() || input.fromText.empty())
      L.Fail(ExceptionKind::Property, "converter needs FormulaTo and FormulaFrom", none);
    to.Compile(input.toText, resolve);
    from.Compile(input.fromText, resolve);
  } else {
    if (input.formulaText.empty()) L.Fail(ExceptionKind::Property, "SwissKnife without Formula", none);
    formula.Compile(input.formulaText, resolve);
  }
  // One fractional constant or literal anywhere in the set switches every integer evaluation of
  // this node to double. Without it, a factor such as 0.5 would be cut to 0 in integer arithmetic.
  for (const Var& v : vars)
    if (v.kind == Var::Constant && v.d != std::trunc(v.d)) fractional = true;
  for (const Formula* f : {&formula, &to, &from}) fractional = fractional || f->HasFractionalLiteral();
  for (const Formula& f : expressions) fractional = fractional || f.HasFractionalLiteral();
  in = nullptr;
}

void FormulaSet::CheckExpressionCycles(NodeBase& node, int firstExpression) {
  if (expressions.empty()) return;
  // Depth-first over expression -> expression uses (0 unvisited, 1 on the path, 2 done); a node has
  // few expressions.
  std::vector<uint8_t> state(expressions.size(), 0);
  // Every expression is tried as a start, because one that no other expression uses would not be
  // reached from elsewhere. Those already done are skipped.
  for (size_t e = 0; e < expressions.size(); ++e)
    if (state[e] == 0) VisitExpression(node, firstExpression, e, state);
}

void FormulaSet::VisitExpression(NodeBase& node, int firstExpression, size_t e, std::vector<uint8_t>& state) {
  // Marked before its uses are followed, so an expression that uses itself is caught too. With A
  // using B and B using A, A and then B get state 1; B then meets A in state 1 and the error names
  // A.
  state[e] = 1;
  for (int v : expressions[e].Variables()) {
    // The index test drops plain variables, constants and the converter argument; the kind test
    // drops suffix variables, which sit behind the expressions.
    if (v < firstExpression || vars[size_t(v)].kind != Var::Expression) continue;
    const size_t next = size_t(vars[size_t(v)].expression);
    if (state[next] == 1)
      GCE_THROW(Property, "expressions of node '%s' use each other in a circle (at '%s')", node.Name().c_str(),
                std::string(in->expressionTexts[next].first).c_str());
    if (state[next] == 0) VisitExpression(node, firstExpression, next, state);
  }
  // Done means that nothing reachable from here leads back to the current path, so an expression
  // shared by several others is walked once.
  state[e] = 2;
}

namespace {
// A floating-point result of an integer formula: within rounding noise of an integer it is that
// integer (0.29 * 100 gives 29), otherwise it is truncated toward zero like integer division.
int64_t FractionalResultToInt(double v) {
  // Written as a negated range test so that NaN, which fails both comparisons, throws as well. The
  // upper bound is exclusive because 2^63 itself is one more than the largest int64_t.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
    GCE_THROW(Runtime, "formula value %g does not fit a 64-bit integer", v);
  // The tolerance is 1e-9 for magnitudes up to 1 and grows with the value above that. For -2.7 the
  // nearest integer is -3, which is 0.3 away, so the result is truncated to -2.
  const double nearest = std::nearbyint(v);
  if (std::fabs(v - nearest) <= 1e-9 * std::max(1.0, std::fabs(v))) return int64_t(nearest);
  return int64_t(std::trunc(v));
}
}  // namespace

int64_t FormulaSet::EvalIntNode(const Formula& f, int64_t arg) {
  // The argument is stored in the set because the evaluator's callbacks receive only a variable
  // index. The stored value stays in place until the next evaluation overwrites it.
  argInt = arg;
  if (!fractional) return f.EvalInt(*this);
  argFloat = double(arg);
  return FractionalResultToInt(f.EvalFloat(*this));
}

// ---------------------------------------------------------------------------------------------------
// NumberNode

namespace {
// Selects the integer or float branch at compile time throughout NumberNode, so each instantiation
// contains just the calls that fit its T.
template <class T>
constexpr bool IsInt = std::is_same<T, int64_t>::value;

// Goes through ClampToInt64 for integer nodes, since a plain cast of a double outside the int64_t
// range is undefined behaviour.
template <class T>
T FromFloat(double v) {
  if constexpr (IsInt<T>)
    return ClampToInt64(v);
  else
    return v;
}
// The call follows the type of the writing node, not that of the target. A float target reached
// through WriteInt converts the value itself.
template <class T>
void WriteAs(NodeBase* node, T value, bool verify) {
  if constexpr (IsInt<T>)
    node->WriteInt(value, verify);
  else
    node->WriteFloat(value, verify);
}
template <class T>
T MinOf(NodeBase* node) {
  if constexpr (IsInt<T>)
    return node->MinInt();
  else
    return node->MinFloat();
}
template <class T>
T MaxOf(NodeBase* node) {
  if constexpr (IsInt<T>)
    return node->MaxInt();
  else
    return node->MaxFloat();
}
// 17 significant digits are enough for a double to survive the trip through text, so error
// messages show the exact value that was refused.
template <class T>
std::string Text(T v) {
  if constexpr (IsInt<T>)
    return std::to_string(v);
  else
    return FormatFloat(v, fnAutomatic, 17);
}
}  // namespace

template <class T, class I>
NumberNode<T, I>::NumberNode(NodeMapImpl* map, std::string name, const char* kindName, ValueKind kind)
    : ValueNode(map, std::move(name)), m_kindName(kindName), m_kind(kind) {
  // These two members exist only for the kinds that need them. ParseElement tests them to decide
  // whether formula or register elements apply to this node.
  if (kind == ValueKind::Formula || kind == ValueKind::Converter) m_formulas = std::make_unique<FormulaSet>();
  if (kind == ValueKind::Register) m_register.emplace();
}

template <class T, class I>
EInterfaceType NumberNode<T, I>::GetPrincipalInterfaceType() const {
  return IsInt<T> ? intfIInteger : intfIFloat;
}

template <class T, class I>
bool NumberNode<T, I>::ParseElement(const pugi::xml_node& e, Loader& L) {
  const char* elementName = e.name();
  const uint64_t elementKey = NameKey(elementName);
  // The register sees each element first; one that it accepts does not reach the branches below.
  if (m_register && m_register->Parse(*this, e, L)) return true;
  if (GCE_ELEMENT_IS("Value") || GCE_ELEMENT_IS("pValue")) {
    // The last of Value and pValue wins, and the kind follows it (a literal after a pointer is a literal).
    m_value = L.Value<T>(*this, e);
    if (m_kind == ValueKind::Literal || m_kind == ValueKind::Pointer)
      m_kind = m_value.node ? ValueKind::Pointer : ValueKind::Literal;
  } else if (GCE_ELEMENT_IS("pValueCopy")) {
    // A copy target is kept twice: in m_copies for Write, and in the writing links so that the
    // node's connections include it.
    m_copies.push_back(L.Ref(e));
    Links().writing.push_back(m_copies.back());
  } else if (GCE_ELEMENT_IS("pIndex")) {
    // Only remembers the selector. Finish turns the node into an indexed one, because the
    // remaining elements may still follow in any order.
    m_index = L.Input(*this, e);
  } else if (GCE_ELEMENT_IS("ValueIndexed") || GCE_ELEMENT_IS("pValueIndexed")) {
    int64_t index;
    if (!ParseInt64(e.attribute("Index").value(), index))
      L.Fail(ExceptionKind::Runtime, std::string("bad Index '") + e.attribute("Index").value() + "'", e);
    // Entries keep document order, and SelectIndexed takes the first match, so a repeated Index
    // does not replace the earlier entry.
    m_indexed.emplace_back(index, L.Value<T>(*this, e));
  } else if (GCE_ELEMENT_IS("ValueDefault") || GCE_ELEMENT_IS("pValueDefault")) {
    m_default = L.Value<T>(*this, e);
  } else if (GCE_ELEMENT_IS("Min") || GCE_ELEMENT_IS("pMin")) {
    m_min = L.Value<T>(*this, e, false);
  } else if (GCE_ELEMENT_IS("Max") || GCE_ELEMENT_IS("pMax")) {
    m_max = L.Value<T>(*this, e, false);
  } else if (GCE_ELEMENT_IS("Inc") || GCE_ELEMENT_IS("pInc")) {
    m_inc = L.Value<T>(*this, e, false);
  } else if (GCE_ELEMENT_IS("ValidValueSet")) {
    std::string text = ElementText(e);
    size_t start = 0;
    // The bound includes text.size() so that the last item is handled when no semicolon follows
    // it. "1;2;" yields "1", "2" and an empty item, which is skipped.
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      std::string item(Trim(std::string_view(text).substr(start, end - start)));
      if (!item.empty()) {
        T value;
        bool ok;
        if constexpr (IsInt<T>)
          ok = ParseInt64(item, value);
        else
          ok = ParseDouble(item, value);
        if (!ok) L.Fail(ExceptionKind::Runtime, "bad ValidValueSet item '" + item + "'", e);
        m_validSet.push_back(value);
      }
      start = end + 1;
    }
  } else if (GCE_ELEMENT_IS("Unit")) {
    m_unit = L.Text(e);
  } else if (GCE_ELEMENT_IS("Representation")) {
    // The result of Choice is cast straight to the enum, so the order of these names is tied to
    // the values of the enumerators. The same holds for DisplayNotation and Slope.
    m_representation = ERepresentation(
        L.Choice(e, {"Linear", "Logarithmic", "Boolean", "PureNumber", "HexNumber", "IPV4Address", "MACAddress"}));
  } else if (GCE_ELEMENT_IS("DisplayNotation")) {
    m_notation = EDisplayNotation(L.Choice(e, {"Automatic", "Fixed", "Scientific"}));
  } else if (GCE_ELEMENT_IS("DisplayPrecision")) {
    m_precision = L.Int(e);
  } else if (GCE_ELEMENT_IS("Slope")) {
    m_slope = ESlope(L.Choice(e, {"Increasing", "Decreasing", "Varying", "Automatic"}));
  } else if (m_formulas && GCE_ELEMENT_IS("pVariable")) {
    // Formula parts are only collected in the loader's scratch area. They are compiled in Finish,
    // once all variables, constants and expressions of the node are known.
    L.FormulaScratch().variables.emplace_back(e.attribute("Name").value(), L.Input(*this, e));
  } else if (m_formulas && GCE_ELEMENT_IS("Constant")) {
    L.FormulaScratch().constants.emplace_back(e.attribute("Name").value(), L.Text(e));
  } else if (m_formulas && GCE_ELEMENT_IS("Expression")) {
    L.FormulaScratch().expressionTexts.emplace_back(e.attribute("Name").value(), L.Text(e));
  } else if (m_formulas && GCE_ELEMENT_IS("Formula")) {
    L.FormulaScratch().formulaText = L.Text(e);
  } else if (m_formulas && GCE_ELEMENT_IS("FormulaTo")) {
    L.FormulaScratch().toText = L.Text(e);
  } else if (m_formulas && GCE_ELEMENT_IS("FormulaFrom")) {
    L.FormulaScratch().fromText = L.Text(e);
  } else if (GCE_ELEMENT_IS("IsLinear")) {
    // Informational only.
  } else {
    return NodeBase::ParseElement(e, L);
  }
  return true;
}

template <class T, class I>
void NumberNode<T, I>::Finish(Loader& L) {
  pugi::xml_node none;
  // A register keeps its kind even with a pIndex. For other nodes the plain Value serves as the
  // fallback for unlisted indexes, unless a ValueDefault was given.
  if (m_index && m_kind != ValueKind::Register) {
    m_kind = ValueKind::Indexed;
    if (!m_default.present && m_value.present) m_default = m_value;
  }
  if (m_formulas) m_formulas->Compile(*this, L, m_kind == ValueKind::Converter);
  // Access mode, reading, writing and range of a converter all dereference m_value.node without a
  // test, so a missing pValue has to stop the load here.
  if (m_kind == ValueKind::Converter && !m_value.node)
    L.Fail(ExceptionKind::Property, "converter without pValue", none);
  if (m_register) {
    m_register->Finish(*this, L, 8);  // integer and float registers hold at most 8 bytes
    // Only a constant length can be judged while loading. A length that comes from a node is
    // checked at each read and write in Compute and Store.
    if (!IsInt<T> && !m_register->length_.node && m_register->length_.constant != 4 &&
        m_register->length_.constant != 8)
      L.Fail(ExceptionKind::Property, "FloatReg Length must be 4 or 8", none);
  }
}

template <class T, class I>
EAccessMode NumberNode<T, I>::OwnAccessMode() const {
  // A pointer or converter is as accessible as its target, while a formula can only be read, which
  // matches the Access error in Store.
  switch (m_kind) {
    case ValueKind::Literal:
      return RW;
    case ValueKind::Pointer:
    case ValueKind::Converter:
      return m_value.node->AccessMode();
    case ValueKind::Formula:
      return RO;
    case ValueKind::Register:
      return m_register->AccessMode();
    case ValueKind::Indexed: {
      // Choosing the entry reads the index node, which can throw. A failed index read is reported
      // as not available, so querying the access mode does not raise an error of its own.
      try {
        const Source<T>* s = const_cast<NumberNode*>(this)->SelectIndexed();
        return s && s->node ? s->node->AccessMode() : RW;
      } catch (const GenericException&) {
        return NA;
      }
    }
  }
  return RO;
}

template <class T, class I>
ECachingMode NumberNode<T, I>::OwnCaching() const {
  return m_caching;
}

template <class T, class I>
const Source<T>* NumberNode<T, I>::SelectIndexed() {
  // The index is read without verification and may come from the cache, even when the caller asked
  // to bypass the cache for the value. A null result means neither a matching entry nor a default;
  // Compute and Store turn that into an error.
  int64_t index = m_index->ReadInt(false, false);
  for (auto& entry : m_indexed)
    if (entry.first == index) return &entry.second;
  return m_default.present ? &m_default : nullptr;
}

template <class T, class I>
T NumberNode<T, I>::Compute(bool verify, bool ignoreCache) {
  // Produces the value from its source and leaves this node's cache alone; Read decides when to
  // call it and stores the result.
  switch (m_kind) {
    case ValueKind::Literal:
      return m_value.constant;
    case ValueKind::Pointer:
      return m_value.Get(verify, ignoreCache);
    case ValueKind::Indexed: {
      const Source<T>* s = SelectIndexed();
      if (!s) GCE_THROW(Runtime, "node '%s' has no value for the current index", m_name.c_str());
      return s->Get(verify, ignoreCache);
    }
    case ValueKind::Formula:
      // Kept in the set because VarInt and VarFloat read the variables from inside the evaluator,
      // where the flag cannot be passed along.
      m_formulas->ignoreCache = ignoreCache;
      if constexpr (IsInt<T>)
        return m_formulas->EvalIntNode(m_formulas->formula);
      else
        return m_formulas->formula.EvalFloat(*m_formulas);
    case ValueKind::Converter:
      m_formulas->ignoreCache = ignoreCache;
      if constexpr (IsInt<T>) {
        // The target is read before EvalIntNode stores the argument, so from works on the raw
        // value just obtained.
        return m_formulas->EvalIntNode(m_formulas->from, m_value.node->ReadInt(verify, ignoreCache));
      } else {
        m_formulas->argFloat = m_value.node->ReadFloat(verify, ignoreCache);
        return m_formulas->from.EvalFloat(*m_formulas);
      }
    case ValueKind::Register:
      if constexpr (IsInt<T>) {
        return m_register->ReadInt();
      } else {
        // The length may come from a node and change between accesses. It is checked before
        // ReadBytes so that the 8-byte buffer cannot be overrun.
        int64_t length = m_register->Length();
        uint8_t bytes[8];
        if (length != 4 && length != 8)
          GCE_THROW(OutOfRange, "FloatReg '%s' length %lld is not 4 or 8", m_name.c_str(), (long long)length);
        m_register->ReadBytes(bytes, length);
        uint64_t raw = m_register->BytesToUnsigned(bytes, length);
        // The bits are reinterpreted, not converted: raw 0x3F800000 becomes 1.0. memcpy does this
        // without breaking the aliasing rules.
        if (length == 4) {
          uint32_t r32 = uint32_t(raw);
          float f;
          std::memcpy(&f, &r32, 4);
          return double(f);
        }
        double d;
        std::memcpy(&d, &raw, 8);
        return d;
      }
  }
  return T();
}

template <class T, class I>
void NumberNode<T, I>::Store(T value, bool verify) {
  // The reverse of Compute. A literal changes its own constant; the other writable kinds pass the
  // value on to their target or register.
  switch (m_kind) {
    case ValueKind::Literal:
      m_value.constant = value;
      break;
    case ValueKind::Pointer:
      m_value.Set(value, verify);
      break;
    case ValueKind::Indexed: {
      auto* s = const_cast<Source<T>*>(SelectIndexed());
      if (!s) GCE_THROW(Runtime, "node '%s' has no value for the current index", m_name.c_str());
      s->Set(value, verify);
      break;
    }
    case ValueKind::Formula:
      GCE_THROW(Access, "Node '%s' is not writable (formula).", m_name.c_str());
    case ValueKind::Converter:
      if constexpr (IsInt<T>) {
        // to is evaluated completely before the target is written, so a formula error leaves the
        // target unchanged.
        m_value.node->WriteInt(m_formulas->EvalIntNode(m_formulas->to, value), verify);
      } else {
        m_formulas->argFloat = value;
        double raw = m_formulas->to.EvalFloat(*m_formulas);
        // A formula that divides by zero, for example, can give an infinity or NaN; it is stopped
        // before it reaches the target.
        if (!std::isfinite(raw)) GCE_THROW(Runtime, "converter '%s' computes a non-finite raw value", m_name.c_str());
        m_value.node->WriteFloat(raw, verify);
      }
      break;
    case ValueKind::Register:
      if constexpr (IsInt<T>) {
        m_register->WriteInt(value);
      } else {
        int64_t length = m_register->Length();
        if (length != 4 && length != 8)
          GCE_THROW(OutOfRange, "FloatReg '%s' length %lld is not 4 or 8", m_name.c_str(), (long long)length);
        uint64_t raw;
        if (length == 4) {
          // A 4-byte register holds single precision, so the value is rounded here: 0.1 is stored
          // as about 0.100000001.
          float f = float(value);
          uint32_t r32;
          std::memcpy(&r32, &f, 4);
          raw = r32;
        } else {
          std::memcpy(&raw, &value, 8);
        }
        uint8_t bytes[8];
        m_register->UnsignedToBytes(raw, bytes, length);
        m_register->WriteBytes(bytes, length);
      }
      break;
  }
}

template <class T, class I>
T NumberNode<T, I>::Read(bool verify, bool ignoreCache) {
  // A verifying read never takes this shortcut, because the source has to be read and checked
  // again.
  if (m_valueValid && !verify && !ignoreCache) return m_cache;
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, EvalValue);
  T value = Compute(verify, ignoreCache);
  // Checks come before Remember, so a value that fails verification is thrown out without entering
  // the cache.
  if (verify) {
    VerifyValue(value);
    CheckErrorNode();
  }
  Remember(m_cache, value);
  return value;
}

template <class T, class I>
void NumberNode<T, I>::Write(T value, bool verify) {
  // Both guards stay alive for the whole write, since Store and the copies can lead into other
  // nodes.
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, EvalWrite);
  Store(value, verify);
  // Copies follow the main store, so they are not touched if it throws. They receive the user's
  // value, not the raw one, and are written without verification.
  for (NodeBase* copy : m_copies) WriteAs<T>(copy, value, false);
  // An unchecked value outside the node's range is not kept: the register holds only what it could
  // store of it (truncated, sign-changed), so the next read asks the device.
  const bool keep = verify || WithinRange(value);
  AfterWrite(m_cache, value);
  // Comes after AfterWrite so that the cleared flag is what remains.
  if (!keep) m_valueValid = false;
}

template <class T, class I>
bool NumberNode<T, I>::WithinRange(T value) {
  // If a limit cannot be evaluated, the value counts as outside. The write itself still succeeds;
  // the only effect is that the next read goes to the source.
  try {
    return value >= Min() && value <= Max();
  } catch (const GenericException&) {
    return false;
  }
}

template <class T, class I>
void NumberNode<T, I>::VerifyValue(T value) {
  if constexpr (!IsInt<T>) {
    // NaN compares false with every bound and an infinity may meet an infinite one: neither is a value.
    if (!std::isfinite(value))
      GCE_THROW(OutOfRange, "Value %s of node '%s' is not a finite number.", Text(value).c_str(), m_name.c_str());
  }
  // Limits are evaluated once and reused for the messages and the increment test, as each call may
  // read other nodes.
  T low = Min(), high = Max();
  if (value < low)
    GCE_THROW(OutOfRange, "Value %s of node '%s' must be greater than or equal to the minimum %s.", Text(value).c_str(),
              m_name.c_str(), Text(low).c_str());
  if (value > high)
    GCE_THROW(OutOfRange, "Value %s of node '%s' must be smaller than or equal to the maximum %s.", Text(value).c_str(),
              m_name.c_str(), Text(high).c_str());
  // A valid set replaces the increment rule: a listed value need not lie on the Min + k * Inc
  // grid, but it must still be within the range checked above.
  if (!m_validSet.empty()) {
    if (std::find(m_validSet.begin(), m_validSet.end(), value) == m_validSet.end())
      GCE_THROW(OutOfRange, "Value %s of node '%s' is not in its set of valid values.", Text(value).c_str(),
                m_name.c_str());
    return;
  }
  if constexpr (IsInt<T>) {
    // With Min 3 and Inc 4, 11 passes (8 % 4 is 0) and 12 fails (9 % 4 is 1). The subtraction is
    // unsigned because value minus low can exceed int64_t, for instance with the full range. An
    // Inc of 1 or less skips the test, which also avoids division by zero.
    int64_t inc = Inc();
    if (inc > 1 && (uint64_t(value) - uint64_t(low)) % uint64_t(inc) != 0)
      GCE_THROW(OutOfRange, "Value %lld of node '%s' is not Min + k * Inc (Min %lld, Inc %lld).", (long long)value,
                m_name.c_str(), (long long)low, (long long)inc);
  }
}

template <class T, class I>
void NumberNode<T, I>::ConverterRange(T& low, T& high) {
  T a, b;
  if constexpr (IsInt<T>) {
    a = m_formulas->EvalIntNode(m_formulas->from, m_value.node->MinInt());
    b = m_formulas->EvalIntNode(m_formulas->from, m_value.node->MaxInt());
  } else {
    // Each argument must be set right before its own evaluation, as both share argFloat.
    m_formulas->argFloat = m_value.node->MinFloat();
    a = m_formulas->from.EvalFloat(*m_formulas);
    m_formulas->argFloat = m_value.node->MaxFloat();
    b = m_formulas->from.EvalFloat(*m_formulas);
  }
  // Example: a raw range of 0 to 10 with a from formula of TO * -2 gives a = 0 and b = -20.
  // Decreasing swaps them to -20..0. Without a declared direction, the two results are simply
  // ordered.
  if (m_slope == Increasing) {
    low = a, high = b;
  } else if (m_slope == Decreasing) {
    low = b, high = a;
  } else {
    low = std::min(a, b), high = std::max(a, b);
  }
}

template <class T, class I>
T NumberNode<T, I>::Limit(bool upper) {
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, upper ? EvalMax : EvalMin);
  const Source<T>& given = upper ? m_max : m_min;
  // lowest() is needed because numeric_limits<double>::min() is the smallest positive value, not
  // the most negative one. This full range stands if no branch below applies, as for a literal
  // without Min or Max.
  T value = upper ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
  // An explicit limit wins over one derived from the pointer target, the converter or the
  // register. Float registers have no derived limit and keep the full range.
  if (given.present) {
    value = given.Get();
  } else if (m_kind == ValueKind::Pointer) {
    value = upper ? MaxOf<T>(m_value.node) : MinOf<T>(m_value.node);
  } else if (m_kind == ValueKind::Converter) {
    T low, high;
    ConverterRange(low, high);
    value = upper ? high : low;
  } else if (m_kind == ValueKind::Register) {
    if constexpr (IsInt<T>) value = upper ? m_register->MaxInt() : m_register->MinInt();
  }
  // An imposed limit can only narrow the range: with Max 100, an imposed 80 gives 80, while an
  // imposed 120 still gives 100.
  return upper ? std::min(value, m_imposedMax) : std::max(value, m_imposedMin);
}

template <class T, class I>
T NumberNode<T, I>::Min() {
  return Limit(false);
}
template <class T, class I>
T NumberNode<T, I>::Max() {
  return Limit(true);
}

template <class T, class I>
bool NumberNode<T, I>::HasIncrement() const {
  // Integers always have a step, 1 if nothing else is given; floats have one only when the node
  // declares it.
  return IsInt<T> || m_inc.present;
}

template <class T, class I>
T NumberNode<T, I>::Inc() {
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, EvalInc);
  // An explicit Inc comes first, then that of an integer pointer's target. A float node without
  // Inc returns 0, meaning no step, and does not ask its target.
  if (m_inc.present) return m_inc.Get();
  if constexpr (IsInt<T>) {
    if (m_kind == ValueKind::Pointer) return m_value.node->IncInt();
    return 1;
  } else {
    return 0;
  }
}

template <class T, class I>
void NumberNode<T, I>::SetValue(T value, bool verify) {
  // The order matters: access and value are checked before anything is stored, so a refused value
  // changes nothing. The error node is consulted afterwards, when it can reflect the outcome of
  // the write.
  m_map->Run([&] {
    CheckWritable();
    if (verify) VerifyValue(value);
    Write(value, verify);
    if (verify) CheckErrorNode();
  });
}

template <class T, class I>
T NumberNode<T, I>::GetValue(bool verify, bool ignoreCache) {
  return Readable([&] { return Read(verify, ignoreCache); });
}

template <class T, class I>
T NumberNode<T, I>::GetMin() {
  // The public getters add the availability check and go through Run; nodes and formulas use Min,
  // Max and Inc directly from within an operation already under way.
  return m_map->Run([&] {
    CheckAvailable();
    return Min();
  });
}

template <class T, class I>
T NumberNode<T, I>::GetMax() {
  return m_map->Run([&] {
    CheckAvailable();
    return Max();
  });
}

template <class T, class I>
T NumberNode<T, I>::GetInc() {
  return m_map->Run([&] {
    CheckAvailable();
    // Reached by float nodes without Inc. The internal Inc would return 0 there, which a caller
    // could mistake for a real step.
    if (!HasIncrement()) GCE_THROW(Runtime, "node '%s' does not have an increment.", m_name.c_str());
    return Inc();
  });
}

template <class T, class I>
EIncMode NumberNode<T, I>::GetIncMode() {
  return m_map->Run([&] {
    // Same precedence as in VerifyValue: a valid set hides the increment.
    if (!m_validSet.empty()) return listIncrement;
    return HasIncrement() ? fixedIncrement : noIncrement;
  });
}

template <class T, class I>
std::vector<T> NumberNode<T, I>::GetListOfValidValues(bool bounded) {
  return m_map->Run([&] {
    // With the set 1, 5, 10 and a range of 2 to 10, the bounded list is 5, 10. Limits are not
    // evaluated when there is nothing to filter.
    if (!bounded || m_validSet.empty()) return m_validSet;
    T low = Min(), high = Max();
    std::vector<T> out;
    for (T v : m_validSet)
      if (v >= low && v <= high) out.push_back(v);
    return out;
  });
}

template <class T, class I>
ERepresentation NumberNode<T, I>::GetRepresentation() {
  return m_representation == _UndefinedRepresentation ? PureNumber : m_representation;
}

template <class T, class I>
gcstring NumberNode<T, I>::GetUnit() const {
  return gcstring(m_unit);
}

template <class T, class I>
void NumberNode<T, I>::ImposeMin(T value) {
  // Changed is called after the assignment, so whatever reacts to it already sees the new limit.
  // Limit combines it with the node's own minimum.
  m_map->Run([&] {
    m_imposedMin = value;
    Changed();
  });
}

template <class T, class I>
void NumberNode<T, I>::ImposeMax(T value) {
  m_map->Run([&] {
    m_imposedMax = value;
    Changed();
  });
}

template <class T, class I>
int64_t NumberNode<T, I>::ReadInt(bool verify, bool ignoreCache) {
  if constexpr (IsInt<T>)
    return Read(verify, ignoreCache);
  else
    return ClampToInt64(Read(verify, ignoreCache));
}

template <class T, class I>
double NumberNode<T, I>::ReadFloat(bool verify, bool ignoreCache) {
  return double(Read(verify, ignoreCache));
}

template <class T, class I>
void NumberNode<T, I>::WriteInt(int64_t value, bool verify) {
  // On a float node the conversion to double is exact up to 2^53 in magnitude; larger integers may
  // be rounded.
  Write(T(value), verify);
}

template <class T, class I>
void NumberNode<T, I>::WriteFloat(double value, bool verify) {
  Write(FromFloat<T>(value), verify);
}

template <class T, class I>
int64_t NumberNode<T, I>::MinInt() {
  // A float node without limits reports the extremes of double, far outside int64_t, so the
  // conversion has to go through ClampToInt64.
  if constexpr (IsInt<T>)
    return Min();
  else
    return ClampToInt64(Min());
}
template <class T, class I>
int64_t NumberNode<T, I>::MaxInt() {
  if constexpr (IsInt<T>)
    return Max();
  else
    return ClampToInt64(Max());
}
template <class T, class I>
int64_t NumberNode<T, I>::IncInt() {
  // Integer users need a usable step, so a float node without an increment answers 1 here, whereas
  // IncFloat returns 0.
  if constexpr (IsInt<T>)
    return Inc();
  else
    return HasIncrement() ? ClampToInt64(Inc()) : 1;
}
template <class T, class I>
double NumberNode<T, I>::MinFloat() {
  return double(Min());
}
template <class T, class I>
double NumberNode<T, I>::MaxFloat() {
  return double(Max());
}
template <class T, class I>
double NumberNode<T, I>::IncFloat() {
  return double(Inc());
}

template <class T, class I>
std::string NumberNode<T, I>::ToText(bool verify, bool ignoreCache) {
  T value = Read(verify, ignoreCache);
  if constexpr (IsInt<T>) {
    return FormatInt(value, GetRepresentation());
  } else {
    std::string text = FormatFloat(value, m_notation, m_precision);
    // Rounding must not push the text outside the range, or FromString(ToString()) would fail.
    double back;
    // Example: with value and maximum both 9.99, a low precision may print "10", which FromText
    // would refuse, so the text is redone with 17 digits. A value already outside the range keeps
    // its rounded text, and limits are evaluated only if rounding changed the value.
    if (ParseDouble(text, back) && (back < value || back > value)) {
      T low = Min(), high = Max();
      if ((back < low && value >= low) || (back > high && value <= high)) text = FormatFloat(value, fnAutomatic, 17);
    }
    return text;
  }
}

template <class T, class I>
void NumberNode<T, I>::FromText(const std::string& text, bool verify) {
  T value;
  bool ok;
  // Integer text is read under the same representation that ToText writes, so the two stay inverse
  // to each other.
  if constexpr (IsInt<T>)
    ok = ParseIntByRepresentation(text, GetRepresentation(), value);
  else
    ok = ParseDouble(text, value);
  if (!ok)
    GCE_THROW(InvalidArgument, "Node '%s': '%s' is not a valid %s value.", m_name.c_str(), text.c_str(),
              IsInt<T> ? "integer" : "float");
  // Checked before Write, so text that parses but is out of range leaves the node untouched.
  if (verify) VerifyValue(value);
  Write(value, verify);
}

// The member templates are defined in this source file, so other translation units link against
// these two instantiations. Another value type would need its own line here.
template class NumberNode<int64_t, IInteger>;
template class NumberNode<double, IFloat>;

bool FloatNode::HasInc() {
  return m_map->Run([&] { return HasIncrement(); });
}

}  // namespace gcengine::detail
