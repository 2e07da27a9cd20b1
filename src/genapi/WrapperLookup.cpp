#include "genapi/WrapperLookup.h"

#include <unordered_map>
#include "foundation/LockCheck.h"

namespace Kelvorane::GenApi::detail {
namespace {

// What is filed for a node map: its lookup while it is loaded, and the owner it is shared by.
struct Filed {
  std::shared_ptr<const WrapperLookup> lookup;
  std::weak_ptr<INodeMap> owner;
};

struct LookupTable {
  Kelvorane::detail::LibraryMutex mutex{"WrapperLookup table mutex"};
  std::unordered_map<const INodeMap*, Filed> lookups;
};

LookupTable& Table() {
  static LookupTable* table = new LookupTable;  // used until the process ends
  return *table;
}

}  // namespace

void SetWrapperLookup(const INodeMap* nodeMap, WrapperLookup lookup) {
  LookupTable& table = Table();
  Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(table.mutex);
  if (lookup) {
    table.lookups[nodeMap].lookup = std::make_shared<const WrapperLookup>(std::move(lookup));
    return;
  }
  auto it = table.lookups.find(nodeMap);
  if (it == table.lookups.end()) return;
  it->second.lookup.reset();
  // A shared map that is emptied but lives on stays shared; one that goes (its owners are gone) leaves.
  if (it->second.owner.expired()) table.lookups.erase(it);
}

void ShareNodeMap(const std::shared_ptr<INodeMap>& nodeMap) {
  if (!nodeMap) return;
  LookupTable& table = Table();
  Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(table.mutex);
  table.lookups[nodeMap.get()].owner = nodeMap;
}

std::shared_ptr<const void> KeepNodeMap(const INodeMap* nodeMap) {
  if (nodeMap == nullptr) return nullptr;
  LookupTable& table = Table();
  Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(table.mutex);
  auto it = table.lookups.find(nodeMap);
  return it == table.lookups.end() ? nullptr : it->second.owner.lock();
}

INode* FindWrapper(const INodeMap* nodeMap, const GenICam::gcstring& name) {
  if (nodeMap == nullptr) return nullptr;
  std::shared_ptr<const WrapperLookup> lookup;
  {
    LookupTable& table = Table();
    Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(table.mutex);
    auto it = table.lookups.find(nodeMap);
    if (it == table.lookups.end()) return nullptr;
    lookup = it->second.lookup;
    if (!lookup) return nullptr;
  }
  return (*lookup)(name);  // outside the table's lock
}

}  // namespace Kelvorane::GenApi::detail
