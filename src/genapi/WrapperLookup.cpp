/*
 * Keeps one process-wide table from node map address to a shared lookup function, guarded by a
 * single mutex. SetWrapperLookup files, replaces or erases an entry; FindWrapper takes the entry
 * under the lock and calls it after the lock is released.
 */
#include "genapi/WrapperLookup.h"

#include <unordered_map>
#include "foundation/LockCheck.h"

namespace Kelvorane::GenApi::detail {
namespace {

struct LookupTable {
  Kelvorane::detail::LibraryMutex mutex{"WrapperLookup table mutex"};
  std::unordered_map<const INodeMap*, std::shared_ptr<const WrapperLookup>> lookups;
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
    table.lookups[nodeMap] = std::make_shared<const WrapperLookup>(std::move(lookup));
  } else {
    table.lookups.erase(nodeMap);
  }
}

INode* FindWrapper(const INodeMap* nodeMap, const GenICam::gcstring& name) {
  if (nodeMap == nullptr) return nullptr;
  std::shared_ptr<const WrapperLookup> lookup;
  {
    LookupTable& table = Table();
    Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(table.mutex);
    auto it = table.lookups.find(nodeMap);
    if (it == table.lookups.end()) return nullptr;
    // Copying the shared pointer keeps the function alive when another thread replaces or erases
    // the entry before the call below has finished.
    lookup = it->second;
  }
  return (*lookup)(name);  // outside the table's lock
}

}  // namespace Kelvorane::GenApi::detail
