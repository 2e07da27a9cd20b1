#include <kelvorane/KelvGenApi/IntegerNode.h>

#include "genapi/GCConversionUtil.h"
#include "genapi/values/NumberNodeMembers.h"

KELV_SOURCE_UNIT("GenApi/IntegerNode");

namespace Kelvorane {
namespace GenApi {
namespace {
constexpr char kTypeName[] = "IntegerNode";
}  // namespace

KELV_DEFINE_WRAPPER_FRAME(IntegerNode, gcengine::IInteger)

KELV_DEFINE_NUMBER_NODE_MEMBERS(IntegerNode, IInteger, gcengine::IInteger, int64_t, int64_autovector_t)

GenICam::gcstring IntegerNode::GetUnit() {
  return KELV_KIND_CALL(gcengine::IInteger, m_pImpl, kTypeName, "GetUnit",
                        { return GCConversionUtil::ConvertToKelvGCString(node.GetUnit()); });
}

IFloat* IntegerNode::GetFloatAlias() { return dynamic_cast<IFloat*>(GetCastAlias()); }

}  // namespace GenApi
}  // namespace Kelvorane
