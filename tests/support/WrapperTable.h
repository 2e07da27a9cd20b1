#pragma once
// An engine node map from an inline description with one library wrapper per node, filed for the
// wrappers' name lookup the way the node map files its table: the common ground of the node-wrapper and
// value-wrapper fixtures. Each fixture chooses the wrapper class of a node.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <kelvorane/KelvGenApi/Node.h>
#include "gcengine/GCEngine.h"
#include "genapi/NodeImpl.h"
#include "genapi/WrapperLookup.h"

namespace kvsupport {

class WrapperTable {
 public:
  using Handle = std::shared_ptr<Kelvorane::GenApi::Node::NodeImpl>;
  using Wrapper = std::shared_ptr<Kelvorane::GenApi::Node>;
  using MakeWrapper = Wrapper (*)(gcengine::INode* node, const Handle& handle);

  // Loads xml, connects port (when given) as "Device" and wraps every node with make.
  WrapperTable(const char* xml, MakeWrapper make, gcengine::IPort* port = nullptr) {
    gcengine::CNodeMapFactory factory(gcengine::ContentType_Xml, xml, std::strlen(xml));
    engine.reset(factory.CreateNodeMap("Device"));
    if (port != nullptr) {
      EXPECT_TRUE(engine->Connect(port, "Device"));
    }
    gcengine::NodeList_t nodes;
    engine->GetNodes(nodes);
    for (gcengine::INode* node : nodes) {
      auto handle = std::make_shared<Kelvorane::GenApi::Node::NodeImpl>();
      handle->pNode = node;
      handles[node->GetName(false)] = handle;
      Wrapper wrapper = make(node, handle);
      wrapper->SetNodeMap(Id());
      wrappers[node->GetName(false)] = wrapper;
    }
    Kelvorane::GenApi::detail::SetWrapperLookup(
        Id(), [this](const Kelvorane::GenICam::gcstring& name) -> Kelvorane::GenApi::INode* {
          auto it = wrappers.find(name.c_str());
          return it == wrappers.end() ? nullptr : it->second.get();
        });
  }
  ~WrapperTable() { Kelvorane::GenApi::detail::SetWrapperLookup(Id(), {}); }
  WrapperTable(const WrapperTable&) = delete;
  WrapperTable& operator=(const WrapperTable&) = delete;

  // The map's identity as the wrappers see it (never dereferenced by them).
  Kelvorane::GenApi::INodeMap* Id() { return reinterpret_cast<Kelvorane::GenApi::INodeMap*>(this); }

  std::unique_ptr<gcengine::INodeMap> engine;
  std::map<std::string, Handle> handles;
  std::map<std::string, Wrapper> wrappers;
};

}  // namespace kvsupport
