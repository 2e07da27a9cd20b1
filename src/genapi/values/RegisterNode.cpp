#include <kelvorane/KelvGenApi/RegisterNode.h>

#include "genapi/values/ValueWrapper.h"

KELV_SOURCE_UNIT("GenApi/RegisterNode");

namespace Kelvorane {
namespace GenApi {
namespace {
constexpr char kTypeName[] = "RegisterNode";
#define REGISTER_CALL(function, ...) KELV_KIND_CALL(gcengine::IRegister, m_pImpl, kTypeName, function, __VA_ARGS__)
}  // namespace

KELV_DEFINE_WRAPPER_FRAME(RegisterNode, gcengine::IRegister)

// The buffer and length go to the engine unchanged; the engine refuses a length outside
// [0, GetLength()] and a null buffer, so no transfer reaches past the register.
void RegisterNode::Set(const uint8_t* pBuffer, int64_t Length, bool Verify) {
  REGISTER_CALL("Set", { node.Set(pBuffer, Length, Verify); });
}

void RegisterNode::Get(uint8_t* pBuffer, int64_t Length, bool Verify, bool IgnoreCache) {
  REGISTER_CALL("Get", { node.Get(pBuffer, Length, Verify, IgnoreCache); });
}

int64_t RegisterNode::GetLength() {
  return REGISTER_CALL("GetLength", { return node.GetLength(); });
}

int64_t RegisterNode::GetAddress() {
  return REGISTER_CALL("GetAddress", { return node.GetAddress(); });
}

}  // namespace GenApi
}  // namespace Kelvorane
