#pragma once
// The network-adapter hint appended to failure texts of GigE Vision devices (internal).
//
// Written over the node interfaces so that it does not depend on them here; the node-map code
// provides the library's entry point with its own types:
//   std::string AppendNetworkAdapterHint(const std::string& m, GenApi::INodeMap* map) {
//     return detail::AppendNetworkAdapterHintT<GenApi::IEnumeration>(m, map);
//   }

#include <string>

#include "foundation/MessageCatalogue.h"

namespace Kelvorane::detail {

// message + the translated hint (no separator) when the map's "DeviceType" is a readable
// enumeration whose value is 0 (GigE Vision); otherwise message unchanged. Exceptions of the
// node calls pass through.
template <typename Enumeration, typename NodeMap>
std::string AppendNetworkAdapterHintT(const std::string& message, NodeMap* nodeMap) {
  if (nodeMap == nullptr) return message;
  auto* node = nodeMap->GetNode("DeviceType");
  if (node == nullptr) return message;
  auto* enumeration = dynamic_cast<Enumeration*>(node);
  if (enumeration == nullptr) return message;
  const int mode = static_cast<int>(enumeration->GetAccessMode());
  constexpr int kRO = 3, kRW = 4;
  if ((mode == kRO || mode == kRW) && enumeration->GetIntValue(false, false) == 0) {
    return message + TranslateText("Please ensure your network adapter is configured properly.");
  }
  return message;
}

}  // namespace Kelvorane::detail
