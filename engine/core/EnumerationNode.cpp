// Enumerations and their entries.
#include "Loader.h"
#include "Nodes.h"
#include "NumberText.h"

namespace gcengine::detail {

// ---------------------------------------------------------------------------------------------------
// Enumeration entries

bool EnumEntryNode::ParseElement(const pugi::xml_node& e, Loader& L) {
  const char* elementName = e.name();
  const uint64_t elementKey = NameKey(elementName);
  if (GCE_ELEMENT_IS("Value"))
    m_value = L.Int(e);
  else if (GCE_ELEMENT_IS("NumericValue")) {
    m_numeric = L.Float(e);
    // Recorded separately because 0.0 is a legitimate numeric value and cannot stand for "not
    // given".
    m_numericGiven = true;
  } else if (GCE_ELEMENT_IS("Symbolic"))
    m_symbolic = L.Text(e);
  else if (GCE_ELEMENT_IS("IsSelfClearing"))
    m_selfClearing = L.YesNo(e);
  else
    return NodeBase::ParseElement(e, L);
  return true;
}

int64_t EnumEntryNode::GetValue() { return m_value; }

// An entry with value 3 and no NumericValue reports 3.0.
double EnumEntryNode::GetNumericValue() { return m_numericGiven ? m_numeric : double(m_value); }

bool EnumEntryNode::IsSelfClearing() { return m_selfClearing; }

void EnumEntryNode::FromText(const std::string&, bool) {
  GCE_THROW(Access, "Enumeration entry '%s' cannot be written.", m_name.c_str());
}

bool EnumEntryNode::IsAvailableEntry() const {
  // Only NI and NA hide an entry; every other access mode counts as available.
  EAccessMode mode = AccessMode();
  return mode != NI && mode != NA;
}

// ---------------------------------------------------------------------------------------------------
// Enumeration

bool EnumerationNode::ParseElement(const pugi::xml_node& e, Loader& L) {
  const char* elementName = e.name();
  const uint64_t elementKey = NameKey(elementName);
  // Returning true marks the element as handled and keeps it away from the base class.
  if (GCE_ELEMENT_IS("EnumEntry")) return true;  // entries are nodes of their own
  if (GCE_ELEMENT_IS("Value") || GCE_ELEMENT_IS("pValue"))
    m_value = L.Value<int64_t>(*this, e);
  else if (GCE_ELEMENT_IS("pValueCopy")) {
    m_copies.push_back(L.Ref(e));
    // The copy target is also linked as written by this node, matching what Write does.
    Links().writing.push_back(m_copies.back());
  } else
    return NodeBase::ParseElement(e, L);
  return true;
}

void EnumerationNode::Finish(Loader& L) {
  // Unlike a boolean, an enumeration has no default to fall back on, so a missing value is an
  // error.
  if (!m_value.present) L.Fail(ExceptionKind::Property, "Enumeration without Value or pValue", pugi::xml_node());
  // Registers the enumeration as a dependent of each entry, since its list of usable symbolics
  // follows the entries' access modes. The entries must already be in m_entries at this point.
  for (EnumEntryNode* entry : m_entries) entry->Links().dependents.push_back(this);
}

EAccessMode EnumerationNode::OwnAccessMode() const { return m_value.node ? m_value.node->AccessMode() : RW; }

EnumEntryNode* EnumerationNode::FindEntry(const std::string& symbolic) {
  // Matching is exact and case-sensitive; callers must handle null.
  for (EnumEntryNode* e : m_entries)
    if (e->Symbolic() == symbolic) return e;
  return nullptr;
}

EnumEntryNode* EnumerationNode::EntryOf(int64_t value) const {
  // If two entries share a value, the first in the list is returned.
  for (EnumEntryNode* e : m_entries)
    if (e->Value() == value) return e;
  return nullptr;
}

int64_t EnumerationNode::Read(bool verify, bool ignoreCache) {
  // Verification or a request to ignore the cache forces a real read even when the cached value is
  // valid.
  if (m_valueValid && !verify && !ignoreCache) return m_cache;
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, EvalValue);
  int64_t value = m_value.Get(verify, ignoreCache);
  // Checked before the value is remembered, so a reported error does not fill the cache.
  if (verify) CheckErrorNode();
  Remember(m_cache, value);
  return value;
}

void EnumerationNode::Write(int64_t value, bool verify) {
  NodeMapImpl::DepthGuard guard(m_map);
  EvaluationGuard evaluating(*this, EvalWrite);
  // Both entry checks run before the value is set, so a refused value never reaches the target.
  // Without verify, a number that matches no entry is written as it is.
  if (verify) {
    EnumEntryNode* entry = EntryOf(value);
    if (!entry)
      GCE_THROW(InvalidArgument, "Node '%s': %lld is not the value of any entry.", m_name.c_str(), (long long)value);
    if (!entry->IsAvailableEntry())
      GCE_THROW(Access, "Node '%s': entry '%s' is not available.", m_name.c_str(),
                std::string(entry->Symbolic()).c_str());
  }
  m_value.Set(value, verify);
  // Copies follow the main write and skip verification, so a failure of the main write leaves them
  // unchanged.
  for (NodeBase* copy : m_copies) copy->WriteInt(value, false);
  AfterWrite(m_cache, value);
}

std::string EnumerationNode::ToText(bool verify, bool ignoreCache) {
  // CurrentEntryOf throws instead of returning null, which makes the direct dereference valid.
  return std::string(CurrentEntryOf(Read(verify, ignoreCache))->Symbolic());
}

EnumEntryNode* EnumerationNode::CurrentEntryOf(int64_t value) const {
  // A value the description lists no entry for is the device's fault, not a missing node.
  EnumEntryNode* entry = EntryOf(value);
  if (!entry) GCE_THROW(Access, "Node '%s': current value %lld matches no entry.", m_name.c_str(), (long long)value);
  return entry;
}

void EnumerationNode::FromText(const std::string& text, bool verify) {
  // Surrounding blanks are ignored in the lookup, while the error messages quote the text as
  // given.
  EnumEntryNode* entry = FindEntry(std::string(Trim(text)));
  if (!entry) GCE_THROW(InvalidArgument, "Node '%s' has no entry '%s'.", m_name.c_str(), text.c_str());
  // Tested whether or not verify is set, so choosing by name is stricter than an unverified write
  // by number.
  if (!entry->IsAvailableEntry())
    GCE_THROW(Access, "Node '%s': entry '%s' is not available.", m_name.c_str(),
              std::string(entry->Symbolic()).c_str());
  Write(entry->Value(), verify);
}

void EnumerationNode::GetSymbolics(gcstring_vector& symbolics) {
  // Appends the available symbolics only, whereas GetEntries lists every entry regardless of its
  // access mode.
  m_map->Run([&] {
    for (EnumEntryNode* e : m_entries)
      if (e->IsAvailableEntry()) symbolics.emplace_back(e->Symbolic());
  });
}

void EnumerationNode::GetEntries(NodeList_t& entries) {
  m_map->Run([&] {
    for (EnumEntryNode* e : m_entries) entries.push_back(e);
  });
}

void EnumerationNode::SetIntValue(int64_t value, bool verify) {
  Writable([&] { Write(value, verify); });
}

int64_t EnumerationNode::GetIntValue(bool verify, bool ignoreCache) {
  return Readable([&] { return Read(verify, ignoreCache); });
}

IEnumEntry* EnumerationNode::GetEntryByName(const gcstring& symbolic) {
  // The explicit return type turns the node pointer into its interface; an unknown name gives
  // null, not an exception.
  return m_map->Run([&]() -> IEnumEntry* { return FindEntry(symbolic); });
}

IEnumEntry* EnumerationNode::GetEntry(int64_t value) {
  return m_map->Run([&]() -> IEnumEntry* { return EntryOf(value); });
}

IEnumEntry* EnumerationNode::GetCurrentEntry(bool verify, bool ignoreCache) {
  return m_map->Run([&]() -> IEnumEntry* {
    // Read makes no access check of its own, and this path uses Run instead of the Readable
    // wrapper that GetIntValue goes through.
    CheckReadable();
    // A value the description lists no entry for has no current entry: null, as GetEntry answers.
    return EntryOf(Read(verify, ignoreCache));
  });
}

}  // namespace gcengine::detail
