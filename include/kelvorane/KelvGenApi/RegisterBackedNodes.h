#pragma once
// Kelvorane::GenApi::IntRegNode, FloatRegNode and StringRegNode: the wrappers of integer, float and
// string features stored as registers. One object offers the value interface and IRegister; each
// half tests and binds its own record, so the halves can differ after SetReference.

#include <memory>

#include "FloatNode.h"
#include "IntegerNode.h"
#include "RegisterNode.h"
#include "StringNode.h"

namespace Kelvorane {
namespace GenApi {

#define KELV_DECLARE_REGISTER_BACKED_NODE(ClassName, ValueClass)                           \
  class KELVORANE_API ClassName : public virtual ValueClass, public virtual RegisterNode { \
   public:                                                                                 \
    ClassName();                                                                           \
    explicit ClassName(std::shared_ptr<Node::NodeImpl> handle);                            \
    /* Binds the value half, then the register half. */                                    \
    void SetReference(INode* reference) override;                                          \
    using Node::SetReference;                                                              \
    virtual ~ClassName();                                                                  \
  };

KELV_DECLARE_REGISTER_BACKED_NODE(IntRegNode, IntegerNode)
KELV_DECLARE_REGISTER_BACKED_NODE(FloatRegNode, FloatNode)
KELV_DECLARE_REGISTER_BACKED_NODE(StringRegNode, StringNode)

#undef KELV_DECLARE_REGISTER_BACKED_NODE

}  // namespace GenApi
}  // namespace Kelvorane
