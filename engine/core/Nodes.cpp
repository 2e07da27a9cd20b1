// NodeBase and ValueNode: what every node kind shares.
#include "Nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Loader.h"
#include "NumberText.h"

namespace gcengine::detail {

// Combines two access limits into the stricter one; RW is neutral, and NI outranks NA. AccessMode
// uses it to apply the lock and the imposed mode: a locked RW node meets RO and becomes RO, while
// a locked WO node has nothing left and becomes NA.
EAccessMode Meet(EAccessMode a, EAccessMode b) {
  if (a == NI || b == NI) return NI;
  if (a == NA || b == NA) return NA;
  if (a == RW) return b;
  if (b == RW || a == b) return a;
  return NA;  // RO with WO
}

// The table is indexed by the enum's numeric value, so its order must follow EAccessMode from NI
// to RW.
const char* AccessModeName(EAccessMode mode) {
  static const char* const names[] = {"NI", "NA", "WO", "RO", "RW"};
  return mode >= NI && mode <= RW ? names[mode] : "undefined";
}

// A set node takes precedence over the constant. The read goes through the other node's ReadInt,
// which makes no access check of its own at this level.
template <>
int64_t Source<int64_t>::Get(bool verify, bool ignoreCache) const {
  return node ? node->ReadInt(verify, ignoreCache) : constant;
}
template <>
double Source<double>::Get(bool verify, bool ignoreCache) const {
  return node ? node->ReadFloat(verify, ignoreCache) : constant;
}
template <>
void Source<int64_t>::Set(int64_t value, bool verify) {
  if (node)
    node->WriteInt(value, verify);
  else
    constant = value;
}
template <>
void Source<double>::Set(double value, bool verify) {
  if (node)
    node->WriteFloat(value, verify);
  else
    constant = value;
}

// ---------------------------------------------------------------------------------------------------
// NodeBase

NodeBase::NodeBase(NodeMapImpl* map, std::string name)
    : m_map(map), m_name(std::move(name)), m_links(map->EdgeAllocator()) {}

// Callbacks still registered belong to the node and are destroyed with it. DeregisterCallback
// erases its entry before retiring it, so a retired callback is not destroyed here again.
NodeBase::~NodeBase() {
  for (CNodeCallback* cb : m_callbacks) cb->Destroy();
}

EAccessMode NodeBase::GetAccessMode() const {
  return m_map->Run([&] { return AccessMode(); });
}

gcstring NodeBase::GetName(bool fullQualified) const {
  if (!fullQualified) return m_name;
  return (m_nameSpace == Standard ? "Std::" : "Cust::") + m_name;
}

EVisibility NodeBase::GetVisibility() const {
  return m_map->Run([&] {
    // The undefined marker has to be tested before the comparison, which is purely numeric. An
    // imposed visibility can only hide a node further: Beginner imposed on a Guru node leaves it
    // Guru.
    if (m_imposedVisibility == _UndefinedVisibility) return m_visibility;
    return m_imposedVisibility > m_visibility ? m_imposedVisibility : m_visibility;
  });
}

void NodeBase::InvalidateNode() {
  m_map->Run([&] { Changed(); });
}

gcstring NodeBase::GetDeviceName() const { return m_map->GetDeviceName(); }

// The first matching child decides, even if its text is empty; the outer element is consulted only
// when the node's own element has no such child.
std::string NodeBase::DescriptionText(const char* element) const {
  for (const pugi::xml_node& e : {m_element, m_outerElement})
    if (pugi::xml_node child = e.child(element)) return ElementText(child);
  return std::string();
}

gcstring NodeBase::GetDisplayName() const {
  std::string text = DescriptionText("DisplayName");
  return text.empty() ? m_name : text;
}

namespace {
void CopyNodes(const EdgeList& from, NodeList_t& to) {
  for (NodeBase* n : from) to.push_back(n);
}
}  // namespace

// Results are appended to the caller's list, which is not cleared first.
void NodeBase::GetChildren(NodeList_t& children, ELinkType linkType) const {
  m_map->Run([&] {
    switch (linkType) {
      case ctParentNodes:
        m_map->ParentsOf(this, children);
        break;
      case ctReadingChildren:
        CopyNodes(m_links.reading, children);
        break;
      case ctWritingChildren:
        CopyNodes(m_links.writing, children);
        break;
      case ctInvalidatingChildren:
        CopyNodes(m_links.invalidators, children);
        break;
      case ctValueChildren:
        CopyNodes(m_links.valueChildren, children);
        break;
      case ctDependingNodes:
      case ctTerminalNodes: {
        // Breadth-first over dependents (depending) or value children (terminal), each node once.
        bool terminal = linkType == ctTerminalNodes;
        // The start node counts as seen from the beginning, so a cycle leading back to it neither
        // lists it nor loops.
        std::vector<const NodeBase*> seen{this};
        std::vector<const NodeBase*> queue{this};
        for (size_t i = 0; i < queue.size(); ++i) {
          const NodeBase* n = queue[i];
          // A terminal walk stops at a register or at a node without value children, and passes
          // through everything else. If A takes its value from B and B from register R, only R is
          // reported. The start node is exempt, so that a register's own inputs are still
          // followed.
          if (terminal && n != this && (dynamic_cast<const IRegister*>(n) || n->Links().valueChildren.empty())) {
            children.push_back(const_cast<NodeBase*>(n));
            continue;
          }
          for (NodeBase* next : terminal ? n->Links().valueChildren : n->Links().dependents) {
            if (std::find(seen.begin(), seen.end(), next) != seen.end()) continue;
            seen.push_back(next);
            queue.push_back(next);
            // Dependents are reported as soon as they are discovered; terminal nodes must wait
            // until they are taken from the queue and tested.
            if (!terminal) children.push_back(next);
          }
        }
        // A register from which no other terminal was reached is its own terminal node.
        if (terminal && children.empty() && dynamic_cast<const IRegister*>(this))
          children.push_back(const_cast<NodeBase*>(this));
        break;
      }
    }
  });
}

void NodeBase::GetParents(NodeList_t& parents) const {
  m_map->Run([&] { m_map->ParentsOf(this, parents); });
}

// The handle is the callback's address as a number, and from here on the node owns the callback.
// Null is refused before the list is touched.
CallbackHandleType NodeBase::RegisterCallback(CNodeCallback* callback) {
  if (!callback) GCE_THROW(InvalidArgument, "null callback registered on node '%s'", m_name.c_str());
  m_map->Run([&] { m_callbacks.push_back(callback); });
  return reinterpret_cast<CallbackHandleType>(callback);
}

bool NodeBase::DeregisterCallback(CallbackHandleType handle) {
  CNodeCallback* found = m_map->Run([&]() -> CNodeCallback* {
    for (auto it = m_callbacks.begin(); it != m_callbacks.end(); ++it) {
      // The handle is only compared, never dereferenced, so an unknown one simply yields false.
      if (reinterpret_cast<CallbackHandleType>(*it) == handle) {
        CNodeCallback* cb = *it;
        m_callbacks.erase(it);
        return cb;
      }
    }
    return nullptr;
  });
  // The callback has left the list under the lock before it is retired, so a later pass over
  // Callbacks() cannot meet a destroyed entry.
  if (found) m_map->Retire(found);
  return found != nullptr;
}

void NodeBase::GetPropertyNames(gcstring_vector& names) const {
  ForEachProperty([&](const char* name, const char*, const char*) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  });
}

bool NodeBase::GetProperty(const gcstring& name, gcstring& value, gcstring& attribute) const {
  bool found = false;
  value.clear();
  attribute.clear();
  ForEachProperty([&](const char* n, const char* v, const char* a) {
    if (name != n) return;
    // Repeated elements (pFeature, pInvalidator, ...) are joined with tabs.
    if (found) {
      // The separator depends on found, not on the text being non-empty, so an empty first value
      // keeps its place. Value and attribute get the same number of tabs: three elements A, B, C
      // without attributes give "A\tB\tC" and "\t\t", and positions correspond.
      value += '\t';
      attribute += '\t';
    }
    value += v;
    attribute += a;
    found = true;
  });
  return found;
}

// The imposed mode feeds into the cached access mode, hence the invalidation. Imposing RW lifts an
// earlier restriction, as RW is neutral in Meet.
void NodeBase::ImposeAccessMode(EAccessMode mode) {
  m_map->Run([&] {
    m_imposed = mode;
    Changed();
  });
}

void NodeBase::ImposeVisibility(EVisibility visibility) {
  // No invalidation is needed: GetVisibility works from the fields on every call.
  m_map->Run([&] { m_imposedVisibility = visibility; });
}

bool NodeBase::ParseElement(const pugi::xml_node& e, Loader& L) {
  // GCE_ELEMENT_IS refers to elementName and elementKey by these exact names. For "pIsAvailable"
  // the key covers "pIsAvail" and strcmp checks "able"; "pAlias" is settled by the key alone.
  const char* elementName = e.name();
  const uint64_t elementKey = NameKey(elementName);
  // The results of Choice are cast straight to the enums, so the order of each word list must
  // match the enum's values.
  if (GCE_ELEMENT_IS("EventID"))
    m_eventID = L.Text(e);
  else if (GCE_ELEMENT_IS("Visibility"))
    m_visibility = EVisibility(L.Choice(e, {"Beginner", "Expert", "Guru", "Invisible"}));
  else if (GCE_ELEMENT_IS("IsDeprecated"))
    m_deprecated = L.YesNo(e);
  else if (GCE_ELEMENT_IS("Streamable"))
    m_streamable = L.YesNo(e);
  else if (GCE_ELEMENT_IS("ImposedAccessMode"))
    m_imposed = L.AccessModeOf(e);
  else if (GCE_ELEMENT_IS("Cachable"))
    m_caching = ECachingMode(L.Choice(e, {"NoCache", "WriteThrough", "WriteAround"}));
  else if (GCE_ELEMENT_IS("PollingTime"))
    m_pollingTime = L.Int(e);
  else if (GCE_ELEMENT_IS("pIsImplemented"))
    m_pIsImplemented = L.Reading(*this, e);
  else if (GCE_ELEMENT_IS("pIsAvailable"))
    m_pIsAvailable = L.Reading(*this, e);
  else if (GCE_ELEMENT_IS("pIsLocked"))
    m_pIsLocked = L.Reading(*this, e);
  else if (GCE_ELEMENT_IS("pBlockPolling"))
    m_pBlockPolling = L.Ref(e);
  else if (GCE_ELEMENT_IS("pError"))
    m_pError = L.Ref(e);
  else if (GCE_ELEMENT_IS("pAlias"))
    m_pAlias = L.Ref(e);
  else if (GCE_ELEMENT_IS("pCastAlias"))
    m_pCastAlias = L.Ref(e);
  else if (GCE_ELEMENT_IS("pInvalidator"))
    Append(m_links.invalidators, L.Ref(e));
  else if (GCE_ELEMENT_IS("pSelected"))
    Append(m_links.selected, L.Ref(e));
  else
    return false;
  return true;
}

// ReadFloat falls back on this by default, so a kind that overrides neither raises this error for
// both.
int64_t NodeBase::ReadInt(bool, bool) {
  GCE_THROW(LogicalError, "node '%s' (%s) has no integer value", m_name.c_str(), KindName());
}

void NodeBase::WriteInt(int64_t, bool) {
  GCE_THROW(LogicalError, "node '%s' (%s) cannot be written as an integer", m_name.c_str(), KindName());
}

// By default a float is rounded and saturated before the integer write; a NaN raises before
// anything is written.
void NodeBase::WriteFloat(double value, bool verify) { WriteInt(ClampToInt64(value), verify); }

int64_t ClampToInt64(double value) {
  // NaN has to be caught first, because both range tests below are false for it.
  if (!(value == value)) GCE_THROW(Runtime, "not-a-number where an integer is needed");
  // As a double this literal is 2^63, one beyond the largest int64_t, so >= also stops the first
  // value llround could not represent. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return std::llround(value);
}

// Turns the references gathered by parsing into reverse edges, which the invalidation walk
// follows. Must run once per node, one node after another, since the duplicate test looks only at
// the last entry.
void NodeBase::FileEdges(std::vector<NodeBase*>& polled) {
  // A node's own edges are filed together, so a repeat is always the last one filed.
  auto file = [](EdgeList& list, NodeBase* node) {
    if (list.empty() || list.back() != node) Append(list, node);
  };
  for (NodeBase* r : m_links.reading) file(r->m_links.dependents, this);
  for (NodeBase* i : m_links.invalidators) file(i->m_links.dependents, this);
  for (NodeBase* s : m_links.selected) {
    file(s->m_links.selecting, this);
    // A selected node depends on its selector: when the selector changes, the values it selects
    // are stale too.
    file(m_links.dependents, s);
  }
  // The default of -1, like zero, means the node is not polled.
  if (m_pollingTime > 0) polled.push_back(this);
}

// Inputs must be settled before this node, because their effective caching is read here. A
// WriteThrough node with one WriteAround and one NoCache input ends up NoCache.
void NodeBase::SettleCaching() {
  // The weakest caching among the node and its inputs: NoCache < WriteAround < WriteThrough.
  auto rank = [](ECachingMode m) { return m == NoCache ? 0 : m == WriteAround ? 1 : 2; };
  ECachingMode caching = OwnCaching();
  for (NodeBase* c : m_links.valueChildren)
    if (rank(c->m_effectiveCaching) < rank(caching)) caching = c->m_effectiveCaching;
  m_effectiveCaching = caching;
  bool amCacheable = true;
  // A flag whose value is not cached could change without any invalidation, which would leave a
  // remembered access mode stale. A flag or value input with an uncacheable access mode passes
  // that on.
  for (NodeBase* flag : {m_pIsImplemented, m_pIsAvailable, m_pIsLocked})
    if (flag && (flag->m_effectiveCaching == NoCache || !flag->m_amCacheable)) amCacheable = false;
  for (NodeBase* c : m_links.valueChildren)
    if (!c->m_amCacheable) amCacheable = false;
  m_amCacheable = amCacheable;
}

bool NodeBase::PollDue(int64_t elapsedTimeMs) {
  if (m_pBlockPolling) {
    try {
      // Returning before the addition means time spent blocked does not count towards the next
      // poll.
      if (m_pBlockPolling->ReadInt(false, false) != 0) return false;
    } catch (const GenericException&) {
      // a block flag that cannot be read does not block
    }
  }
  m_pollElapsed += elapsedTimeMs;
  if (m_pollElapsed < m_pollingTime) return false;
  // The surplus is dropped, not carried over. With a polling time of 1000 and steps of 400, the
  // third call reaches 1200, reports due and restarts from 0.
  m_pollElapsed = 0;
  return true;
}

EAccessMode NodeBase::AccessMode() const {
  if (m_amValid) return m_amCache;
  NodeMapImpl::DepthGuard guard(m_map);
  // Catches a flag that leads back to this node's own access mode. A cached mode has already been
  // returned above, without needing either guard.
  EvaluationGuard evaluating(*this, EvalAccess);
  EAccessMode mode;
  // The flags are asked in order of severity, and later ones are not read once an earlier one
  // decides. An unreadable flag counts as the restrictive answer: not implemented, not available
  // or, for the lock, locked.
  if (m_pIsImplemented && !Flag(m_pIsImplemented, false))
    mode = NI;
  else if (m_pIsAvailable && !Flag(m_pIsAvailable, false))
    mode = NA;
  else {
    mode = OwnAccessMode();
    if (m_pIsLocked && Flag(m_pIsLocked, true)) mode = Meet(mode, RO);
  }
  // The imposed mode can only narrow the result; it cannot revive a node that is NI or NA.
  mode = Meet(mode, m_imposed);
  // An exception above leaves the cache untouched. DropCaches clears the valid mark again.
  if (m_amCacheable) {
    m_amCache = mode;
    m_amValid = true;
  }
  return mode;
}

bool NodeBase::Flag(NodeBase* node, bool onError) const {
  try {
    return node->ReadInt(false, false) != 0;
  } catch (const AccessException&) {
    return onError;
  }
}

NodeBase::EvaluationGuard::EvaluationGuard(const NodeBase& node, Evaluating what) : m_node(node), m_what(what) {
  // The throw comes before the bit is set, and a constructor that throws runs no destructor. The
  // outer evaluation's bit therefore stays set until its own guard ends.
  if (node.m_evaluating & what) {
    static const char* const kinds[] = {"value", "access mode", "minimum", "maximum", "increment", "write"};
    // Turns the single bit into a table index: EvalMax is 8, so bit becomes 3 and selects
    // "maximum". The table must keep the order of the enum.
    int bit = 0;
    while ((1 << bit) != what) ++bit;
    GCE_THROW(Property, "reference cycle: evaluating the %s of node '%s' needs that %s again", kinds[bit],
              node.Name().c_str(), kinds[bit]);
  }
  node.m_evaluating |= what;
}

void NodeBase::CheckReadable() const {
  EAccessMode mode = AccessMode();
  if (mode != RO && mode != RW)
    GCE_THROW(Access, "Node '%s' is not readable (access mode %s).", m_name.c_str(), AccessModeName(mode));
}

void NodeBase::CheckWritable() const {
  EAccessMode mode = AccessMode();
  if (mode != WO && mode != RW)
    GCE_THROW(Access, "Node '%s' is not writable (access mode %s).", m_name.c_str(), AccessModeName(mode));
}

// Weaker than the two checks above: RO, WO and RW all pass.
void NodeBase::CheckAvailable() const {
  EAccessMode mode = AccessMode();
  if (mode == NI) GCE_THROW(Access, "Node '%s' is not implemented.", m_name.c_str());
  if (mode == NA) GCE_THROW(Access, "Node '%s' is not available.", m_name.c_str());
}

// ---------------------------------------------------------------------------------------------------
// ValueNode

gcstring ValueNode::ToString(bool verify, bool ignoreCache) {
  // The access check and the read happen under one hold of the lock, so the mode cannot change
  // between them.
  return Readable([&] { return ToText(verify, ignoreCache); });
}

void ValueNode::FromString(const gcstring& value, bool verify) {
  Writable([&] { FromText(value, verify); });
}

bool ValueNode::IsValueCacheValid() const {
  return m_map->Run([&] { return m_valueValid; });
}

void ValueNode::GetSelectedFeatures(FeatureList_t& features) const {
  m_map->Run([&] {
    // Selected nodes without an IValue interface are left out.
    for (NodeBase* n : Links().selected)
      if (auto* v = dynamic_cast<IValue*>(n)) features.push_back(v);
  });
}

void ValueNode::GetSelectingFeatures(FeatureList_t& features) const {
  m_map->Run([&] {
    for (NodeBase* n : Links().selecting)
      if (auto* v = dynamic_cast<IValue*>(n)) features.push_back(v);
  });
}

void ValueNode::CheckErrorNode() {
  if (!m_pError) return;
  // The cache is bypassed so that the code reflects the present state; zero means no error.
  int64_t code = m_pError->ReadInt(false, true);
  if (code == 0) return;
  std::string text = std::to_string(code);
  // The number stands in the message unless pError is an enumeration with an entry for that code,
  // whose symbolic name then replaces it.
  if (auto* e = dynamic_cast<EnumerationNode*>(m_pError))
    if (EnumEntryNode* entry = e->EntryOf(code)) text = std::string(entry->Symbolic());
  GCE_THROW(Access, "Node '%s' reports error '%s' (from '%s')", m_name.c_str(), text.c_str(), m_pError->Name().c_str());
}

}  // namespace gcengine::detail
