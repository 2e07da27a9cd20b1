#include <kelvorane/KelvGenApi/FloatNode.h>

#include "genapi/GCConversionUtil.h"
#include "genapi/values/NumberNodeMembers.h"

KELV_SOURCE_UNIT("GenApi/FloatNode");

namespace Kelvorane {
namespace GenApi {
namespace {
constexpr char kTypeName[] = "Float";
#define FLOAT_CALL(function, ...) KELV_KIND_CALL(gcengine::IFloat, m_pImpl, kTypeName, function, __VA_ARGS__)
}  // namespace

KELV_DEFINE_WRAPPER_FRAME(FloatNode, gcengine::IFloat)

KELV_DEFINE_NUMBER_NODE_MEMBERS(FloatNode, IFloat, gcengine::IFloat, double, double_autovector_t)

bool FloatNode::HasInc() {
  return FLOAT_CALL("HasInc", { return node.HasInc(); });
}

GenICam::gcstring FloatNode::GetUnit() const {
  return FLOAT_CALL("GetUnit", { return GCConversionUtil::ConvertToKelvGCString(node.GetUnit()); });
}

_EDisplayNotation FloatNode::GetDisplayNotation() const {
  return FLOAT_CALL("GetDisplayNotation", { return static_cast<_EDisplayNotation>(node.GetDisplayNotation()); });
}

int64_t FloatNode::GetDisplayPrecision() const {
  return FLOAT_CALL("GetDisplayPrecision", { return node.GetDisplayPrecision(); });
}

IInteger* FloatNode::GetIntAlias() { return dynamic_cast<IInteger*>(GetCastAlias()); }

IEnumeration* FloatNode::GetEnumAlias() { return dynamic_cast<IEnumeration*>(GetCastAlias()); }

}  // namespace GenApi
}  // namespace Kelvorane
