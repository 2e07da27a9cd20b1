// The node classes of the engine. One class per family; each implements exactly the interfaces its
// kind exposes, so that dynamic_cast answers like the description's kind:
//   Integer, IntSwissKnife, IntConverter -> IInteger      IntReg, MaskedIntReg, StructEntry -> + IRegister
//   Float, SwissKnife, Converter         -> IFloat        FloatReg                         -> + IRegister
//   String -> IString   StringReg -> IString + IRegister  Register -> IRegister
//   Boolean, Command, Category, Enumeration, EnumEntry -> their interface
//   Port -> IPort family      Node and the 1.0 relics -> INode only
// Every public call takes the node map's lock (NodeMapImpl::Run); the internal members assume it is held.
#pragma once

#include <cstring>
#include <list>
#include <limits>
#include <type_traits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Arena.h"
#include "Formula.h"
#include "NodeMapImpl.h"
#include "gcengine/Exceptions.h"
#include "gcengine/Interfaces.h"

#include <pugixml.hpp>

namespace gcengine::detail {

class Loader;
class NodeBase;

// A quick key of an element name: its first eight bytes, packed (a shorter name keeps its terminating
// zero in the key). ParseElement dispatches with one integer comparison per candidate; equal keys mean
// equal names up to seven characters, and only the bytes after the eighth remain to compare otherwise.
constexpr uint64_t NameKey(const char* s) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8 && s[i]; ++i) key |= uint64_t(uint8_t(s[i])) << (8 * i);
  return key;
}
#define GCE_ELEMENT_IS(literal)                                               \
  (elementKey == std::integral_constant<uint64_t, NameKey(literal)>::value && \
   (sizeof(literal) <= 8 || std::strcmp(elementName + 8, (literal) + 8) == 0))

// Text of an element: its character data and CDATA sections, concatenated and trimmed.
std::string ElementText(const pugi::xml_node& element);
// The same without copying when the element holds one text (scratch holds the text otherwise).
std::string_view ElementTextView(const pugi::xml_node& element, std::string& scratch);

// A node's references to other nodes (kept in the node map's arena).
using EdgeList = std::vector<NodeBase*, ArenaAllocator<NodeBase*>>;

// A node's place in the node map's graph: its edges, and the marks of the walks over them. The loader
// builds it, the node map walks it (invalidation, parents), the node itself only reads it.
struct NodeLinks {
  explicit NodeLinks(const ArenaAllocator<NodeBase*>& allocator)
      : reading(allocator),
        writing(allocator),
        valueChildren(allocator),
        invalidators(allocator),
        dependents(allocator),
        selected(allocator),
        selecting(allocator) {}
  EdgeList reading;        // read to compute value, range or access mode
  EdgeList writing;        // written when this node is written
  EdgeList valueChildren;  // inputs of the value
  EdgeList invalidators;   // pInvalidator targets
  EdgeList dependents;     // invalidated when this node changes
  EdgeList selected, selecting;
  uint32_t epoch = 0;   // invalidation walk
  bool queued = false;  // callbacks pending in the node map
  uint8_t mark = 0;     // load-time graph walk
};

// push_back that starts a list with room for a few items (one allocation for the usual short lists).
template <class T, class A>
void Append(std::vector<T, A>& list, T item) {
  if (list.capacity() == 0) list.reserve(4);
  list.push_back(std::move(item));
}

// A numeric element given either as a constant or as a pointer to another node.
template <class T>
struct Source {
  T constant{};
  NodeBase* node = nullptr;
  bool present = false;
  T Get(bool verify = false, bool ignoreCache = false) const;
  void Set(T value, bool verify);
};

EAccessMode Meet(EAccessMode a, EAccessMode b);
// Rounds to the nearest integer, saturating; NaN raises RuntimeException.
int64_t ClampToInt64(double value);
const char* AccessModeName(EAccessMode mode);

class NodeBase : public virtual INode {
 public:
  NodeBase(NodeMapImpl* map, std::string name);
  ~NodeBase() override;

  // IBase
  EAccessMode GetAccessMode() const override;
  // INode
  gcstring GetName(bool fullQualified = false) const override;
  ENameSpace GetNameSpace() const override { return m_nameSpace; }
  EVisibility GetVisibility() const override;
  void InvalidateNode() override;
  bool IsCachable() const override { return EffectiveCaching() != NoCache; }
  EYesNo IsAccessModeCacheable() const override { return m_amCacheable ? Yes : No; }
  ECachingMode GetCachingMode() const override { return EffectiveCaching(); }
  int64_t GetPollingTime() const override { return m_pollingTime; }
  gcstring GetToolTip() const override { return DescriptionText("ToolTip"); }
  gcstring GetDescription() const override { return DescriptionText("Description"); }
  gcstring GetDisplayName() const override;
  gcstring GetDeviceName() const override;
  gcstring GetEventID() const override { return gcstring(m_eventID); }
  gcstring GetDocuURL() const override { return DescriptionText("DocuURL"); }
  bool IsDeprecated() const override { return m_deprecated; }
  bool IsStreamable() const override { return m_streamable; }
  bool IsFeature() const override { return m_isFeature; }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIBase; }
  void GetChildren(NodeList_t& children, ELinkType linkType) const override;
  void GetParents(NodeList_t& parents) const override;
  CallbackHandleType RegisterCallback(CNodeCallback* callback) override;
  bool DeregisterCallback(CallbackHandleType handle) override;
  INodeMap* GetNodeMap() const override { return m_map; }
  void GetPropertyNames(gcstring_vector& names) const override;
  bool GetProperty(const gcstring& name, gcstring& value, gcstring& attribute) const override;
  void ImposeAccessMode(EAccessMode mode) override;
  void ImposeVisibility(EVisibility visibility) override;
  INode* GetAlias() const override { return m_pAlias; }
  INode* GetCastAlias() const override { return m_pCastAlias; }

  // ---- internals (lock held) ----
  virtual const char* KindName() const = 0;
  // Handles one child element of the node's description; false when the element is not the node's.
  virtual bool ParseElement(const pugi::xml_node& element, Loader& loader);
  // Called once every node has been parsed: compiles formulas and checks mandatory elements.
  virtual void Finish(Loader& loader) {}
  virtual EAccessMode OwnAccessMode() const { return RO; }
  // Value as seen by pointers and formulas, without access checks.
  virtual int64_t ReadInt(bool verify, bool ignoreCache);
  virtual double ReadFloat(bool verify, bool ignoreCache) { return double(ReadInt(verify, ignoreCache)); }
  virtual void WriteInt(int64_t value, bool verify);
  virtual void WriteFloat(double value, bool verify);
  virtual int64_t MinInt() { return std::numeric_limits<int64_t>::min(); }
  virtual int64_t MaxInt() { return std::numeric_limits<int64_t>::max(); }
  virtual int64_t IncInt() { return 1; }
  virtual double MinFloat() { return double(MinInt()); }
  virtual double MaxFloat() { return double(MaxInt()); }
  virtual double IncFloat() { return double(IncInt()); }
  virtual class EnumEntryNode* FindEntry(const std::string& symbolic) { return nullptr; }
  // Cheap kind tests for the loader (dynamic_cast through the virtual bases is slow).
  virtual class PortNode* AsPort() { return nullptr; }
  virtual class CategoryNode* AsCategory() { return nullptr; }
  virtual void DropCaches() {
    m_valueValid = false;
    m_amValid = false;
  }
  // The natural caching of the node's own value, before its inputs are considered.
  virtual ECachingMode OwnCaching() const { return m_caching; }

  EAccessMode AccessMode() const;
  // Runs f under the node map's lock once the node is known to be readable (writable).
  template <class F>
  auto Readable(F&& f) const {
    return m_map->Run([&] {
      CheckReadable();
      return f();
    });
  }
  template <class F>
  auto Writable(F&& f) const {
    return m_map->Run([&] {
      CheckWritable();
      return f();
    });
  }
  void CheckReadable() const;
  void CheckWritable() const;
  void CheckAvailable() const;
  // Reads an access flag (pIsImplemented, ...): onError when it cannot be read (AccessException);
  // other failures (a bad formula, a reference cycle) are the caller's.
  bool Flag(NodeBase* node, bool onError) const;
  // One kind of evaluation of this node in progress. Entering the same kind again before it has
  // finished can only recurse for ever, so it is refused as a reference cycle.
  enum Evaluating : uint8_t { EvalValue = 1, EvalAccess = 2, EvalMin = 4, EvalMax = 8, EvalInc = 16, EvalWrite = 32 };
  class EvaluationGuard {
   public:
    EvaluationGuard(const NodeBase& node, Evaluating what);
    ~EvaluationGuard() { m_node.m_evaluating &= uint8_t(~m_what); }
    EvaluationGuard(const EvaluationGuard&) = delete;
    EvaluationGuard& operator=(const EvaluationGuard&) = delete;

   private:
    const NodeBase& m_node;
    uint8_t m_what;
  };
  // The nodes one evaluation of this node may read: value inputs and the access flags. pMin, pMax
  // and pInc are left out: reading a value never follows them.
  // The i-th of them, null past the last.
  NodeBase* EvaluationInput(size_t i) const {
    if (i < m_links.valueChildren.size()) return m_links.valueChildren[i];
    i -= m_links.valueChildren.size();
    for (NodeBase* flag : {m_pIsImplemented, m_pIsAvailable, m_pIsLocked})
      if (flag && i-- == 0) return flag;
    return nullptr;
  }
  // Invalidates this node and everything depending on it after a change.
  void Changed() { m_map->InvalidateFrom(this); }
  // Keeps a value just read as the cached value, if the node may cache.
  template <class V>
  void Remember(V& cache, const V& value) {
    if (MayCache()) {
      cache = value;
      m_valueValid = true;
    }
  }
  // After a write: invalidates the dependents, then keeps the written value when writing through.
  template <class V>
  void AfterWrite(V& cache, const V& value) {
    Changed();
    if (EffectiveCaching() == WriteThrough) {
      cache = value;
      m_valueValid = true;
    }
  }
  ECachingMode EffectiveCaching() const { return m_effectiveCaching; }
  // The text of the node's element of that name (its own before a surrounding StructReg's); the
  // descriptive texts are read from the kept description when asked for, not while loading.
  std::string DescriptionText(const char* element) const;
  // Calls f(name, value, attribute) for each element of the node's description, in order.
  template <class F>
  void ForEachProperty(F&& f) const;
  bool MayCache() const { return m_effectiveCaching != NoCache; }
  const std::string& Name() const { return m_name; }
  NodeMapImpl* Map() const { return m_map; }

  // ---- what the loader and the node map use ----
  // The node's description element (kept by the node map) and the StructReg around a StructEntry.
  void SetDescription(const pugi::xml_node& element, const pugi::xml_node& outer) {
    m_element = element;
    m_outerElement = outer;
  }
  void SetNameSpace(ENameSpace nameSpace) { m_nameSpace = nameSpace; }
  void MarkAsFeature() { m_isFeature = true; }
  NodeLinks& Links() { return m_links; }
  const NodeLinks& Links() const { return m_links; }
  // The references a node map's parents index lists (reading, writing, invalidating).
  template <class F>
  void ForEachReference(F&& f) const {
    for (const EdgeList* list : {&m_links.reading, &m_links.writing, &m_links.invalidators})
      for (NodeBase* n : *list) f(n);
  }
  // Files this node as a dependent of the nodes it reads or is invalidated by, and links the
  // selection both ways (loading); a polled node is added to polled.
  void FileEdges(std::vector<NodeBase*>& polled);
  // Fixes the effective caching and whether the access mode may be cached, once every evaluation
  // input is settled (loading: post-order of the graph walk).
  void SettleCaching();
  bool HasCallbacks() const { return !m_callbacks.empty(); }
  const std::vector<CNodeCallback*>& Callbacks() const { return m_callbacks; }
  // Adds the elapsed time unless pBlockPolling reads non-zero; true when the node is due (and the
  // sum restarts).
  bool PollDue(int64_t elapsedTimeMs);

 protected:
  NodeMapImpl* m_map;
  std::string m_name;
  ECachingMode m_caching = WriteThrough;
  NodeBase* m_pError = nullptr;
  bool m_valueValid = false;

 private:
  ENameSpace m_nameSpace = Custom;
  EVisibility m_visibility = Beginner;
  EVisibility m_imposedVisibility = _UndefinedVisibility;
  // A view into the description the node map keeps (or into its text pool).
  std::string_view m_eventID;
  bool m_deprecated = false, m_streamable = false, m_isFeature = false;
  int64_t m_pollingTime = -1;
  int64_t m_pollElapsed = 0;
  ECachingMode m_effectiveCaching = WriteThrough;
  EAccessMode m_imposed = RW;
  NodeBase* m_pIsImplemented = nullptr;
  NodeBase* m_pIsAvailable = nullptr;
  NodeBase* m_pIsLocked = nullptr;
  NodeBase* m_pAlias = nullptr;
  NodeBase* m_pCastAlias = nullptr;
  NodeBase* m_pBlockPolling = nullptr;
  NodeLinks m_links;
  pugi::xml_node m_element;       // the node's description element (kept by the node map)
  pugi::xml_node m_outerElement;  // the StructReg around a StructEntry
  std::vector<CNodeCallback*> m_callbacks;
  bool m_amCacheable = true;
  mutable bool m_amValid = false;
  mutable EAccessMode m_amCache = NI;
  mutable uint8_t m_evaluating = 0;  // Evaluating bits
};

// A node with a value: IValue and ISelector on top of INode.
class ValueNode : public NodeBase, public virtual IValue, public ISelector {
 public:
  using NodeBase::NodeBase;
  INode* GetNode() override { return this; }
  gcstring ToString(bool verify = false, bool ignoreCache = false) override;
  void FromString(const gcstring& value, bool verify = true) override;
  bool IsValueCacheValid() const override;
  bool IsSelector() const override { return !Links().selected.empty(); }
  void GetSelectedFeatures(FeatureList_t& features) const override;
  void GetSelectingFeatures(FeatureList_t& features) const override;

  virtual std::string ToText(bool verify, bool ignoreCache) = 0;
  virtual void FromText(const std::string& text, bool verify) = 0;
  // Raises Access with the error enumeration's current entry when pError reports one.
  void CheckErrorNode();
};

// Shared register description: address terms, length, port, endianness, sign and bit field.
struct RegisterPart {
  std::vector<Source<int64_t>> addresses;  // Address, pAddress and inline IntSwissKnife terms, summed
  struct IndexTerm {
    NodeBase* index;
    Source<int64_t> offset;
  };
  std::vector<IndexTerm> indexes;
  Source<int64_t> length_;
  class PortNode* port = nullptr;
  EAccessMode mode = RO;
  EEndianess endian = LittleEndian;
  ESign sign = Unsigned;
  int lsb = -1, msb = -1;  // bit field, little-endian bit numbers after Finish
  bool masked = false;
  bool bitGiven = false;

  EAccessMode AccessMode() const;
  bool Parse(NodeBase& owner, const pugi::xml_node& element, Loader& loader);
  void Finish(NodeBase& owner, Loader& loader, int64_t maxLength);

  int64_t Address() const;
  int64_t Length() const;
  void ReadBytes(uint8_t* buffer, int64_t length) const;
  void WriteBytes(const uint8_t* buffer, int64_t length) const;
  uint64_t BytesToUnsigned(const uint8_t* bytes, int64_t length) const;
  void UnsignedToBytes(uint64_t value, uint8_t* bytes, int64_t length) const;
  int64_t ReadInt() const;
  void WriteInt(int64_t value) const;
  int FieldBits() const;
  int64_t MinInt() const;
  int64_t MaxInt() const;
};

constexpr int64_t MaxRegisterLength = int64_t(1) << 24;

enum class ValueKind : uint8_t { Literal, Pointer, Indexed, Formula, Converter, Register };

// What a formula node's description says, gathered while the node is parsed and used when it is
// finished right after; the loader owns one and reuses it for every node (views into the description).
struct FormulaInputs {
  std::vector<std::pair<std::string_view, NodeBase*>> variables;
  std::vector<std::pair<std::string_view, std::string_view>> constants;
  std::vector<std::pair<std::string_view, std::string_view>> expressionTexts;
  std::string_view formulaText, toText, fromText;
  std::vector<std::pair<std::string_view, int>> names;  // resolved names and their variables
  std::list<std::string> suffixNames;                   // "X.Max" and the like (stable addresses)
  void Clear() {
    variables.clear();
    constants.clear();
    expressionTexts.clear();
    formulaText = toText = fromText = std::string_view();
    names.clear();
    suffixNames.clear();
  }
};

// Variables, constants and expressions of a formula node, and the compiled formulas.
class FormulaSet final : public FormulaContext {
 public:
  struct Var {
    enum Kind : uint8_t { Value, Min, Max, Inc, Constant, Argument, Expression, Entry } kind;
    NodeBase* node = nullptr;
    int64_t i = 0;
    double d = 0;
    int expression = -1;
  };
  int64_t VarInt(int index) override;
  double VarFloat(int index) override;
  void Compile(NodeBase& owner, Loader& loader, bool converter);
  int Resolve(const std::string& name);
  // An integer node's formula with argument arg (TO/FROM of a converter): evaluated in integers, or,
  // when a literal or constant of the node has a fraction, in floating point and then converted.
  int64_t EvalIntNode(const Formula& f, int64_t arg = 0);
  // Refuses expressions that use each other in a circle (their evaluation would never end).
  void CheckExpressionCycles(NodeBase& owner, int firstExpression);
  void VisitExpression(NodeBase& owner, int firstExpression, size_t expression, std::vector<uint8_t>& state);

  std::vector<Var> vars;
  FormulaInputs* in = nullptr;  // only while compiling
  std::vector<Formula> expressions;
  Formula formula, to, from;
  int64_t argInt = 0;
  double argFloat = 0;
  bool ignoreCache = false;  // of the read being evaluated
  bool fractional = false;   // a literal or constant has a fraction: integer nodes evaluate in double
  NodeBase* owner = nullptr;
  Loader* loader = nullptr;  // only while compiling
};

// Integer and float nodes of every flavour, sharing one body.
template <class T, class I>
class NumberNode : public ValueNode, public I {
 public:
  // kindName is the description's element name; formula and converter kinds get their formulas,
  // register kinds their register part.
  NumberNode(NodeMapImpl* map, std::string name, const char* kindName, ValueKind kind);
  // A MaskedIntReg or StructEntry: the register holds a bit field.
  void UseBitField() { m_register->masked = true; }

  void SetValue(T value, bool verify = true) override;
  T GetValue(bool verify = false, bool ignoreCache = false) override;
  T GetMin() override;
  T GetMax() override;
  EIncMode GetIncMode() override;
  T GetInc() override;
  std::vector<T> GetListOfValidValues(bool bounded = true) override;
  ERepresentation GetRepresentation() override;
  gcstring GetUnit() const override;
  void ImposeMin(T value) override;
  void ImposeMax(T value) override;
  EInterfaceType GetPrincipalInterfaceType() const override;

  const char* KindName() const override { return m_kindName; }
  bool ParseElement(const pugi::xml_node& element, Loader& loader) override;
  void Finish(Loader& loader) override;
  EAccessMode OwnAccessMode() const override;
  ECachingMode OwnCaching() const override;
  int64_t ReadInt(bool verify, bool ignoreCache) override;
  double ReadFloat(bool verify, bool ignoreCache) override;
  void WriteInt(int64_t value, bool verify) override;
  void WriteFloat(double value, bool verify) override;
  int64_t MinInt() override;
  int64_t MaxInt() override;
  int64_t IncInt() override;
  double MinFloat() override;
  double MaxFloat() override;
  double IncFloat() override;
  std::string ToText(bool verify, bool ignoreCache) override;
  void FromText(const std::string& text, bool verify) override;

  bool HasIncrement() const;

 protected:
  std::optional<RegisterPart> m_register;  // register kinds only
  EDisplayNotation m_notation = fnAutomatic;
  int64_t m_precision = 6;

 private:
  T Read(bool verify, bool ignoreCache);
  void Write(T value, bool verify);
  void VerifyValue(T value);
  bool WithinRange(T value);
  T Limit(bool upper);
  T Min();
  T Max();
  T Inc();
  T Compute(bool verify, bool ignoreCache);
  void Store(T value, bool verify);
  const Source<T>* SelectIndexed();
  void ConverterRange(T& low, T& high);

  const char* m_kindName;
  ValueKind m_kind = ValueKind::Literal;
  Source<T> m_value;
  std::vector<NodeBase*> m_copies;
  NodeBase* m_index = nullptr;
  std::vector<std::pair<int64_t, Source<T>>> m_indexed;
  Source<T> m_default;
  Source<T> m_min, m_max, m_inc;
  std::vector<T> m_validSet;
  T m_imposedMin = std::numeric_limits<T>::lowest();
  T m_imposedMax = std::numeric_limits<T>::max();
  std::string_view m_unit;
  ERepresentation m_representation = _UndefinedRepresentation;
  ESlope m_slope = Automatic;
  std::unique_ptr<FormulaSet> m_formulas;
  T m_cache{};
};

using IntegerBase = NumberNode<int64_t, IInteger>;
using FloatBase = NumberNode<double, IFloat>;

class IntegerNode : public IntegerBase {
 public:
  using IntegerBase::IntegerBase;
};

class FloatNode : public FloatBase {
 public:
  using FloatBase::FloatBase;
  bool HasInc() override;
  EDisplayNotation GetDisplayNotation() const override { return m_notation; }
  int64_t GetDisplayPrecision() const override { return m_precision; }
};

class StringNode : public ValueNode, public IString {
 public:
  // A StringReg when isRegister.
  StringNode(NodeMapImpl* map, std::string name, bool isRegister = false);
  void SetValue(const gcstring& value, bool verify = true) override;
  gcstring GetValue(bool verify = false, bool ignoreCache = false) override;
  int64_t GetMaxLength() override;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIString; }
  const char* KindName() const override { return m_register ? "StringReg" : "String"; }
  bool ParseElement(const pugi::xml_node& element, Loader& loader) override;
  void Finish(Loader& loader) override;
  EAccessMode OwnAccessMode() const override;
  std::string ToText(bool verify, bool ignoreCache) override { return Read(verify, ignoreCache); }
  void FromText(const std::string& text, bool verify) override;

 protected:
  std::optional<RegisterPart> m_register;  // register kinds only

 private:
  std::string Read(bool verify, bool ignoreCache);

  std::string m_value;
  StringNode* m_pointer = nullptr;  // pValue: the string node that holds the text
  std::string m_cache;
};

// Raw byte register.
class BytesNode : public ValueNode {
 public:
  BytesNode(NodeMapImpl* map, std::string name) : ValueNode(map, std::move(name)) { m_register.emplace(); }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIRegister; }
  const char* KindName() const override { return "Register"; }
  bool ParseElement(const pugi::xml_node& element, Loader& loader) override;
  void Finish(Loader& loader) override;
  EAccessMode OwnAccessMode() const override;
  std::string ToText(bool verify, bool ignoreCache) override;
  void FromText(const std::string& text, bool verify) override;

 protected:
  std::optional<RegisterPart> m_register;

 private:
  std::vector<uint8_t> m_cache;
};

// IRegister on top of a node family that owns a RegisterPart.
template <class Base>
class RegisterNode : public Base, public IRegister {
 public:
  using Base::Base;
  void Set(const uint8_t* buffer, int64_t length, bool verify = true) override;
  void Get(uint8_t* buffer, int64_t length, bool verify = false, bool ignoreCache = false) override;
  int64_t GetLength() override;
  int64_t GetAddress() override;
};

using IntRegNode = RegisterNode<IntegerNode>;
using FloatRegNode = RegisterNode<FloatNode>;
using StringRegNode = RegisterNode<StringNode>;
using RawRegisterNode = RegisterNode<BytesNode>;

class BooleanNode : public ValueNode, public IBoolean {
 public:
  using ValueNode::ValueNode;
  void SetValue(bool value, bool verify = true) override;
  bool GetValue(bool verify = false, bool ignoreCache = false) const override;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIBoolean; }
  const char* KindName() const override { return "Boolean"; }
  bool ParseElement(const pugi::xml_node& element, Loader& loader) override;
  void Finish(Loader& loader) override;
  EAccessMode OwnAccessMode() const override;
  int64_t ReadInt(bool verify, bool ignoreCache) override { return Read(verify, ignoreCache) ? 1 : 0; }
  void WriteInt(int64_t value, bool verify) override { Write(value != 0, verify); }
  std::string ToText(bool verify, bool ignoreCache) override { return Read(verify, ignoreCache) ? "1" : "0"; }
  void FromText(const std::string& text, bool verify) override;

 private:
  bool Read(bool verify, bool ignoreCache);
  void Write(bool value, bool verify);

  Source<int64_t> m_value;
  std::vector<NodeBase*> m_copies;
  int64_t m_on = 1, m_off = 0;
  bool m_cache = false;
};

class CommandNode : public ValueNode, public ICommand {
 public:
  using ValueNode::ValueNode;
  void Execute(bool verify = true) override;
  bool IsDone(bool verify = true) override;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfICommand; }
  const char* KindName() const override { return "Command"; }
  bool ParseElement(const pugi::xml_node& element, Loader& loader) override;
  void Finish(Loader& loader) override;
  EAccessMode OwnAccessMode() const override;
  ECachingMode OwnCaching() const override { return NoCache; }
  int64_t ReadInt(bool verify, bool ignoreCache) override;
  void WriteInt(int64_t value, bool verify) override;
  std::string ToText(bool verify, bool ignoreCache) override;
  void FromText(const std::string& text, bool verify) override;

 private:
  Source<int64_t> m_value;
  Source<int64_t> m_commandValue;
  bool m_pending = false;  // executed and not yet seen done
};

class EnumerationNode;

class EnumEntryNode : public ValueNode, public IEnumEntry {
 public:
  // symbolic is a view into the description, which outlives the node.
  EnumEntryNode(NodeMapImpl* map, std::string name, std::string_view symbolic)
      : ValueNode(map, std::move(name)), m_symbolic(symbolic) {}
  int64_t GetValue() override;
  gcstring GetSymbolic() const override { return gcstring(m_symbolic); }
  double GetNumericValue() override;
  bool IsSelfClearing() override;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumEntry; }
  const char* KindName() const override { return "EnumEntry"; }
  bool ParseElement(const pugi::xml_node& element, Loader& loader) override;
  EAccessMode OwnAccessMode() const override { return RO; }
  int64_t ReadInt(bool, bool) override { return m_value; }
  std::string ToText(bool, bool) override { return std::string(m_symbolic); }
  void FromText(const std::string& text, bool verify) override;
  bool IsAvailableEntry() const;
  int64_t Value() const { return m_value; }
  std::string_view Symbolic() const { return m_symbolic; }

 private:
  int64_t m_value = 0;
  double m_numeric = 0;
  bool m_numericGiven = false;
  bool m_selfClearing = false;
  std::string_view m_symbolic;  // in the kept description
};

class EnumerationNode : public ValueNode, public IEnumeration {
 public:
  using ValueNode::ValueNode;
  void GetSymbolics(gcstring_vector& symbolics) override;
  void GetEntries(NodeList_t& entries) override;
  void SetIntValue(int64_t value, bool verify = true) override;
  int64_t GetIntValue(bool verify = false, bool ignoreCache = false) override;
  IEnumEntry* GetEntryByName(const gcstring& symbolic) override;
  IEnumEntry* GetEntry(int64_t value) override;
  IEnumEntry* GetCurrentEntry(bool verify = false, bool ignoreCache = false) override;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIEnumeration; }
  const char* KindName() const override { return "Enumeration"; }
  bool ParseElement(const pugi::xml_node& element, Loader& loader) override;
  void Finish(Loader& loader) override;
  EAccessMode OwnAccessMode() const override;
  int64_t ReadInt(bool verify, bool ignoreCache) override { return Read(verify, ignoreCache); }
  void WriteInt(int64_t value, bool verify) override { Write(value, verify); }
  EnumEntryNode* FindEntry(const std::string& symbolic) override;
  std::string ToText(bool verify, bool ignoreCache) override;
  void FromText(const std::string& text, bool verify) override;
  void AddEntry(EnumEntryNode* entry) { m_entries.push_back(entry); }
  EnumEntryNode* EntryOf(int64_t value) const;
  // The entry of a value read from the device; AccessException naming the value when there is none.
  EnumEntryNode* CurrentEntryOf(int64_t value) const;

 private:
  int64_t Read(bool verify, bool ignoreCache);
  void Write(int64_t value, bool verify);

  std::vector<EnumEntryNode*> m_entries;
  Source<int64_t> m_value;
  std::vector<NodeBase*> m_copies;
  int64_t m_cache = 0;
};

class CategoryNode : public ValueNode, public ICategory {
 public:
  using ValueNode::ValueNode;
  void GetFeatures(FeatureList_t& features) const override;
  CategoryNode* AsCategory() override { return this; }
  EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }
  const char* KindName() const override { return "Category"; }
  bool ParseElement(const pugi::xml_node& element, Loader& loader) override;
  EAccessMode OwnAccessMode() const override { return RO; }
  std::string ToText(bool, bool) override { return std::string(); }
  void FromText(const std::string&, bool) override;
  const std::vector<NodeBase*>& Features() const { return m_features; }

 private:
  std::vector<NodeBase*> m_features;
};

class PortNode : public NodeBase, public IPortConstruct, public IChunkPort, public IPortRecorder, public IPortReplay {
 public:
  using NodeBase::NodeBase;
  ~PortNode() override;
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;
  void SetPortImpl(IPort* port) override;
  IPort* GetPortImpl() const override;
  void ReleasePortImpl(IPort* port) override;
  PortNode* AsPort() override { return this; }
  EYesNo GetSwapEndianess() override { return m_swapEndianess ? Yes : No; }
  gcstring GetChunkID() const override { return gcstring(m_chunkID); }
  bool CacheChunkData() const override { return m_cacheChunkData; }
  void StartRecording(IPortWriteList* list) override;
  void StopRecording() override;
  void Replay(IPortWriteList* list, bool invalidate = true) override;
  EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }
  const char* KindName() const override { return "Port"; }
  bool ParseElement(const pugi::xml_node& element, Loader& loader) override;
  EAccessMode OwnAccessMode() const override;

  void DoRead(void* buffer, int64_t address, int64_t length);
  void DoWrite(const void* buffer, int64_t address, int64_t length);
  // Replaces every implementation with port (INodeMap::Connect; lock held).
  void Connect(IPort* port);

 private:
  IPort* m_impl = nullptr;          // the current implementation: m_installed.back()
  std::vector<IPort*> m_installed;  // in the order installed
  std::shared_ptr<RecordingLink> m_recording;
  std::string_view m_chunkID;
  bool m_swapEndianess = false;
  bool m_cacheChunkData = false;
};

// A port node's recording into a write list. Both sides hold it: the port writes through it, and the
// list, when it goes, clears it, so that neither outlives the other's knowledge of it.
struct RecordingLink {
  std::mutex mutex;
  IPortWriteList* list = nullptr;  // null once the list or the port ended the recording
};

// Node, and the schema 1.0 relics (ConfRom, TextDesc, IntKey, AdvFeatureLock, SmartFeature).
class PlainNode : public NodeBase {
 public:
  PlainNode(NodeMapImpl* map, std::string name, const char* kind) : NodeBase(map, std::move(name)), m_kind(kind) {}
  const char* KindName() const override { return m_kind; }
  bool ParseElement(const pugi::xml_node& element, Loader& loader) override;

 private:
  const char* m_kind;
};

template <class F>
void NodeBase::ForEachProperty(F&& f) const {
  f("Name", m_name.c_str(), "");
  for (const pugi::xml_node& e : {m_outerElement, m_element}) {
    if (pugi::xml_attribute ns = e.attribute("NameSpace")) f("NameSpace", ns.value(), "");
  }
  for (const pugi::xml_node& parent : {m_outerElement, m_element}) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
      if (child.type() != pugi::node_element) continue;
      const char* name = child.name();
      if (std::strcmp(name, "Extension") == 0 || (parent == m_outerElement && std::strcmp(name, "StructEntry") == 0))
        continue;
      std::string value = std::strcmp(name, "EnumEntry") == 0 ? child.attribute("Name").value() : ElementText(child);
      std::string attribute;
      if (pugi::xml_attribute a = child.first_attribute()) attribute = std::string(a.name()) + "=" + a.value();
      f(name, value.c_str(), attribute.c_str());
    }
  }
}

}  // namespace gcengine::detail
