// The ports an adapter made for the Port nodes of one node map. Shared by chunk and event adapters.
#pragma once

#include <memory>
#include <vector>

#include "gcengine/Exceptions.h"
#include "gcengine/Interfaces.h"
#include "gcengine/adapters/MapLock.h"

namespace gcengine::adapters {

template <class Port>
class CPortBinding {
 public:
  ~CPortBinding() { Detach(); }

  // Replaces the binding: makePort(node) returns a port for the nodes it wants (null otherwise); only ports
  // that bound to their node are kept. A null map raises InvalidArgumentException.
  template <class MakePort>
  void Attach(INodeMap* nodeMap, MakePort makePort) {
    if (!nodeMap) GCE_THROW(InvalidArgument, "AttachNodeMap: the node map is null");
    Detach();
    // One engine call: the features of every port fire their callbacks once.
    RunAsOneCall(nodeMap, [&] {
      NodeList_t nodes;
      nodeMap->GetNodes(nodes);
      for (INode* node : nodes) {
        std::unique_ptr<Port> port = makePort(node);
        if (port && port->IsBound()) m_ports.push_back(std::move(port));
      }
      m_map = nodeMap;
    });
  }

  void Detach() {
    if (!m_map) return;
    RunAsOneCall(m_map, [&] {
      m_ports.clear();
      m_map = nullptr;
    });
  }

  INodeMap* Map() const { return m_map; }
  const std::vector<std::unique_ptr<Port>>& Ports() const { return m_ports; }

 private:
  INodeMap* m_map = nullptr;
  std::vector<std::unique_ptr<Port>> m_ports;
};

}  // namespace gcengine::adapters
