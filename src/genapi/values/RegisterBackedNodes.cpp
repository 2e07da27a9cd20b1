#include <kelvorane/KelvGenApi/RegisterBackedNodes.h>

namespace Kelvorane {
namespace GenApi {

// Every part gets its own copy of the node map's handle, or a fresh record when unbound.
#define KELV_DEFINE_REGISTER_BACKED_NODE(ClassName, ValueClass)                      \
  ClassName::ClassName() = default;                                                  \
  ClassName::ClassName(std::shared_ptr<Node::NodeImpl> handle)                       \
      : Node(handle), ValueNode(handle), ValueClass(handle), RegisterNode(handle) {} \
  void ClassName::SetReference(INode* reference) {                                   \
    ValueClass::SetReference(reference);                                             \
    RegisterNode::SetReference(reference);                                           \
  }                                                                                  \
  ClassName::~ClassName() = default;

KELV_DEFINE_REGISTER_BACKED_NODE(IntRegNode, IntegerNode)
KELV_DEFINE_REGISTER_BACKED_NODE(FloatRegNode, FloatNode)
KELV_DEFINE_REGISTER_BACKED_NODE(StringRegNode, StringNode)

#undef KELV_DEFINE_REGISTER_BACKED_NODE

}  // namespace GenApi
}  // namespace Kelvorane
