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

}  // namespace Kelvorane::GenApi
