/*
 * Wraps one entry of an engine enumeration and reads its number, symbolic name, numeric value and
 * self-clearing flag through the guarded call.
 */
#include <kelvorane/KelvGenApi/EnumEntryNode.h>

#include "genapi/GCConversionUtil.h"
#include "genapi/values/ValueWrapper.h"

KELV_SOURCE_UNIT("GenApi/EnumEntryNode");

namespace Kelvorane {
namespace GenApi {
namespace {
constexpr char kTypeName[] = "EnumEntry";
// Fixes the interface, record and type name, so each member passes only its own name and a body in
// which node is the engine entry.
#define ENTRY_CALL(function, ...) KELV_KIND_CALL(gcengine::IEnumEntry, m_pImpl, kTypeName, function, __VA_ARGS__)
}  // namespace

KELV_DEFINE_WRAPPER_FRAME(EnumEntryNode, gcengine::IEnumEntry)

int64_t EnumEntryNode::GetValue() {
  return ENTRY_CALL("GetValue", { return node.GetValue(); });
}

GenICam::gcstring EnumEntryNode::GetSymbolic() const {
  // The engine has its own string class, so the name is converted before it leaves the guarded
  // call.
  return ENTRY_CALL("GetSymbolic", { return GCConversionUtil::ConvertToKelvGCString(node.GetSymbolic()); });
}

double EnumEntryNode::GetNumericValue() {
  return ENTRY_CALL("GetNumericValue", { return node.GetNumericValue(); });
}

bool EnumEntryNode::IsSelfClearing() {
  return ENTRY_CALL("IsSelfClearing", { return node.IsSelfClearing(); });
}

}  // namespace GenApi
}  // namespace Kelvorane
