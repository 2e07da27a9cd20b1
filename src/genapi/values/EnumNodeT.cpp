// The value table of the typed enumeration reference. Its failures are the engine's access
// exceptions, translated like every other engine failure (-2006).
#include <kelvorane/KelvGenApi/EnumNodeT.h>

#include <cstdio>
#include <exception>

#include "gcengine/Exceptions.h"
#include "genapi/GCConversionUtil.h"
#include "genapi/values/ValueWrapper.h"

KELV_SOURCE_UNIT("GenApi/EnumNodeT");

// The handler of pure virtual slots, the library's own copy of the C++ runtime's: it says so and
// terminates. A typed enumeration wrapper's construction vtables hold some 200 pure slots per
// enumeration type, 40 000 in the library; pointing into the runtime, each would be a symbolic
// relocation of its own (1 MB of relocation records, processed at every load), while a local
// target makes them relative relocations, which the linker packs. It serves every vtable of the
// library, and is hidden: applications keep the runtime's.
extern "C" [[noreturn]] KELVORANE_LOCAL void __cxa_pure_virtual() {
  std::fputs("pure virtual method called\n", stderr);
  std::terminate();
}

namespace Kelvorane {
namespace GenApi {
namespace detail {
namespace {

gcengine::IEnumeration& RequireBoundEnumeration(const NodeHandle& handle) {
  if (handle->pEnumeration == nullptr) GCE_THROW(Access, "Feature not present (reference not valid)");
  return *handle->pEnumeration;
}

// Runs body(enumeration) inside the engine-exception translation, with the unbound report.
#define TABLE_CALL(function, ...)                                                         \
  LockedCall(m_pImpl.get(), [&]() -> decltype(auto) {                                     \
    return GuardEngineCall(kKelvSourceUnit, __LINE__, function, [&]() -> decltype(auto) { \
      gcengine::IEnumeration& node = RequireBoundEnumeration(m_pImpl);                    \
      __VA_ARGS__                                                                         \
    });                                                                                   \
  })

IEnumEntry* AsEntry(const INodeMap* nodeMap, gcengine::IEnumEntry* entry) {
  return dynamic_cast<IEnumEntry*>(WrapperOf(nodeMap, dynamic_cast<gcengine::INode*>(entry)));
}

}  // namespace

EnumReferenceTable::EnumReferenceTable() : m_pImpl(std::make_shared<Node::NodeImpl>()) {}

EnumReferenceTable::~EnumReferenceTable() = default;

// The table shares the record of the enumeration it is bound to, so it follows that record's rebinding.
void EnumReferenceTable::Bind(INode* reference) { BindEnumerationLevel(m_pImpl, reference, kKelvSourceUnit, __LINE__); }

void EnumReferenceTable::Bind(const std::shared_ptr<Node::NodeImpl>& handle) {
  // The node map's own typed reference follows the map's record (made by the map, no follower).
  const gcengine::CallDomain* calls = handle ? handle->calls.load() : nullptr;
  if (calls != nullptr && calls != UnboundCalls() && handle->source == nullptr) {
    Follow(m_pImpl, *handle);
    return;
  }
  Detach(*m_pImpl);
  m_pImpl->pEnumeration = (handle && handle->pNode) ? handle->pNode.As<gcengine::IEnumeration>() : nullptr;
}

void EnumReferenceTable::SetNumEnums(int Count) {
  const size_t rows = Count > 0 ? static_cast<size_t>(Count) : 0;  // a negative count gives none
  m_values.resize(rows, 0);
  m_present.assign(rows, false);
}

void EnumReferenceTable::SetEnumReference(int Index, const GenICam::gcstring& Name) {
  if (m_pImpl->pEnumeration == nullptr || Index < 0 || static_cast<size_t>(Index) >= m_present.size()) {
    return;
  }
  GuardEngineCall(kKelvSourceUnit, __LINE__, "SetEnumReference", [&] {
    gcengine::IEnumEntry* entry =
        m_pImpl->pEnumeration->GetEntryByName(GCConversionUtil::ConvertToGenICamGCString(Name));
    if (entry == nullptr) return;
    m_values[static_cast<size_t>(Index)] = entry->GetValue();
    m_present[static_cast<size_t>(Index)] = true;
  });
}

bool EnumReferenceTable::RowPresent(int64_t Row) const {
  return Row >= 0 && static_cast<uint64_t>(Row) < m_present.size() && m_present[static_cast<size_t>(Row)];
}

void EnumReferenceTable::SetValue(int64_t Row, bool Verify, const char* function) {
  TABLE_CALL(function, {
    if (!RowPresent(Row)) {
      GCE_THROW(Access, "EnumEntry %d not present", static_cast<int>(Row));
    }
    node.SetIntValue(m_values[static_cast<size_t>(Row)], Verify);
  });
}

int64_t EnumReferenceTable::GetValue(bool Verify, bool IgnoreCache, const char* function) {
  return TABLE_CALL(function, {
    const int64_t value = node.GetIntValue(Verify, IgnoreCache);
    for (size_t row = 0; row < m_present.size(); ++row) {
      if (m_present[row] && m_values[row] == value) return static_cast<int64_t>(row);
    }
    GCE_THROW(Access, "Unknown IntValue %ld", static_cast<long>(value));
  });
}

void EnumReferenceTable::SetSymbolic(const GenICam::gcstring& Name) {
  TABLE_CALL("operator=", { node = GCConversionUtil::ConvertToGenICamGCString(Name); });
}

IEnumEntry* EnumReferenceTable::GetEntryOfRow(int64_t Row, const INodeMap* nodeMap) {
  return TABLE_CALL("GetEntry", {
    if (!RowPresent(Row)) {
      return static_cast<IEnumEntry*>(nullptr);
    }
    return AsEntry(nodeMap, node.GetEntry(m_values[static_cast<size_t>(Row)]));
  });
}

IEnumEntry* EnumReferenceTable::GetEntry(int64_t IntValue, const INodeMap* nodeMap) {
  return TABLE_CALL("GetEntry", { return AsEntry(nodeMap, node.GetEntry(IntValue)); });
}

IEnumEntry* EnumReferenceTable::GetCurrentEntry(bool Verify, bool IgnoreCache, const INodeMap* nodeMap) {
  return TABLE_CALL("GetCurrentEntry", { return AsEntry(nodeMap, node.GetCurrentEntry(Verify, IgnoreCache)); });
}

}  // namespace detail
}  // namespace GenApi
}  // namespace Kelvorane
