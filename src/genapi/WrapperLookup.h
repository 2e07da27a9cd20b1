#pragma once
// From engine nodes back to the library's wrappers (internal).
//
// A wrapper hands out nodes only as the wrappers its node map keeps, found by the node's name
// (not fully qualified). The node map files a lookup for itself here when it is populated and
// removes it before it goes; the navigation and category members ask FindWrapper. The node map
// decides where its wrappers live (its table kept by node name, detail::NamedWrappers) and what an unknown
// name gives.

#include <functional>
#include <memory>
#include <mutex>

#include <kelvorane/KelvGenApi/GCString.h>
#include <kelvorane/KelvGenApi/NodeInterfaces.h>
#include "foundation/Lockable.h"

namespace Kelvorane::GenApi::detail {

// The wrapper named `name` in a node map, or null when the map has none of that name.
using WrapperLookup = std::function<INode*(const GenICam::gcstring& name)>;

// Files the lookup of a node map (an empty lookup removes it).
void SetWrapperLookup(const INodeMap* nodeMap, WrapperLookup lookup);

// The wrapper of that name in the node map; null for a null node map or one without a lookup.
// What the lookup raises passes to the caller.
INode* FindWrapper(const INodeMap* nodeMap, const GenICam::gcstring& name);

// The node map's GenApi::CLock over its engine lock, made once even when the first callers race.
class NodeMapLockCell {
 public:
  GenApi::CLock& Get(Kelvorane::detail::ILockable& engineLock) {
    std::call_once(m_once, [&] { m_pLock = Kelvorane::detail::BorrowLock(engineLock); });
    return *m_pLock;
  }

 private:
  std::once_flag m_once;
  std::unique_ptr<GenApi::CLock> m_pLock;
};

}  // namespace Kelvorane::GenApi::detail
