#pragma once
// The node wrapper factory (internal): one new wrapper for one engine node, of the library class
// of the node's principal interface type.

#include <memory>

#include "NodeInterfaces.h"
#include "gcengine/Interfaces.h"

namespace Kelvorane::GenApi {

// A new wrapper over its own new handle record; empty for a null node and for the kinds without
// a wrapper class (IBase and unknown types). Engine exceptions pass to the caller.
std::shared_ptr<INode> CreateWrapperNode(gcengine::INode* node);

class Node;
// The same, with the wrapper also seen as its Node (null with an empty result), which the node
// map needs to give the wrapper its node map without a cast.
std::shared_ptr<INode> CreateWrapperNode(gcengine::INode* node, Node*& asNode);

}  // namespace Kelvorane::GenApi
