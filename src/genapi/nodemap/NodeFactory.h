#pragma once
// The node wrapper factory (internal): wrappers of the library class of an engine node's principal
// interface type, made one at a time (CreateWrapperNode) or for a whole node map, kept by node name
// (NamedWrappers).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <kelvorane/KelvGenApi/Node.h>
#include <kelvorane/KelvGenApi/NodeInterfaces.h>
#include "gcengine/CallDomain.h"
#include "gcengine/Interfaces.h"

namespace Kelvorane::GenApi {

// A new wrapper over its own new handle record; empty for a null node and for the kinds without
// a wrapper class (IBase and unknown types). Engine exceptions pass to the caller.
std::shared_ptr<INode> CreateWrapperNode(gcengine::INode* node);

class Node;
// The same, with the wrapper also seen as its Node (null with an empty result), which the node
// map needs to give the wrapper its node map without a cast.
std::shared_ptr<INode> CreateWrapperNode(gcengine::INode* node, Node*& asNode);

namespace detail {

struct WrapperKind;  // how one wrapper class is made and destroyed

// A node map's own wrappers for the map's whole life, kept by node name across the engine maps it
// loads one after another (a camera's at every Init): each name has one record, made when the name
// is first seen, and one wrapper per wrapper class its nodes have had, made when first needed. Bind
// points every record at the node of its name in a new engine map (or at nothing when the map has no
// such node), so that a wrapper, and every wrapper bound to it by SetReference (which shares its
// record), answers for the node of its name in the engine map bound last. The heap grows only with
// names, or classes of a name, never seen before. Bind and Unbind run as one call of the map's call
// domain, which the records name, so that no wrapper call meets a half rebound record. A wrapper's
// own record bound to one of these (Node::NodeImpl::source) is pointed at the same node each time.
class NamedWrappers {
 public:
  NamedWrappers() = default;
  NamedWrappers(const NamedWrappers&) = delete;
  NamedWrappers& operator=(const NamedWrappers&) = delete;
  ~NamedWrappers() { Clear(); }

  // Binds every record to the nodes of the list (the nodes of one engine map), owner being the
  // wrappers' node map and calls its call domain. Engine exceptions pass to the caller.
  void Bind(const gcengine::NodeList_t& nodes, INodeMap* owner, const gcengine::CallDomain* calls);
  // Every record names nothing (the engine map goes).
  void Unbind() noexcept;
  // Unbinds every record, takes the call domain from it and destroys the wrappers (a record a wrapper
  // handed out stays, unbound).
  void Clear() noexcept;

  // The wrapper of a node of the list bound last, null for a node without a wrapper class;
  // std::out_of_range for any other node.
  INode* At(const gcengine::INode* node) const;

 private:
  // Points a record, and every wrapper's record that follows it, at a node (or none).
  static void Point(Node::NodeImpl& record, gcengine::INode* node, gcengine::IEnumeration* enumeration) noexcept;
  struct Made {
    const WrapperKind* kind;
    std::shared_ptr<INode> wrapper;
  };
  struct Entry {
    std::shared_ptr<Node::NodeImpl> record;
    std::vector<Made> wrappers;  // one per class the name's nodes have had
  };
  std::unordered_map<std::string, Entry> m_byName;
  std::unordered_map<const gcengine::INode*, INode*> m_byNode;  // the engine map bound last
};

}  // namespace detail
}  // namespace Kelvorane::GenApi
