/*
 * Wraps an engine boolean node: reads and writes go through the guarded call, which is given the
 * member's name for its reports, and assignment is a write with Verify on.
 */
#include <kelvorane/KelvGenApi/BooleanNode.h>

#include "genapi/values/ValueWrapper.h"

KELV_SOURCE_UNIT("GenApi/BooleanNode");

namespace Kelvorane {
namespace GenApi {
namespace {
// The type name handed to the guarded calls below.
constexpr char kTypeName[] = "BooleanNode";
}  // namespace

KELV_DEFINE_WRAPPER_FRAME(BooleanNode, gcengine::IBoolean)

void BooleanNode::SetValue(bool Value, bool Verify) {
  KELV_KIND_CALL(gcengine::IBoolean, m_pImpl, kTypeName, "SetValue", { node.SetValue(Value, Verify); });
}

// Through the virtual SetValue, so a failure names "SetValue".
void BooleanNode::operator=(bool Value) { SetValue(Value, true); }

bool BooleanNode::GetValue(bool Verify, bool IgnoreCache) const {
  return KELV_KIND_CALL(gcengine::IBoolean, m_pImpl, kTypeName, "GetValue",
                        { return node.GetValue(Verify, IgnoreCache); });
}

}  // namespace GenApi
}  // namespace Kelvorane
