#pragma once
// Kelvorane::GenApi::RegisterNode: the wrapper of a register feature (raw bytes moved through the
// caller's buffer).

#include "IRegister.h"
#include "ValueWrapperFrame.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API RegisterNode : public virtual IRegister, public virtual ValueNode {
 public:
  void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override;
  void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override;
  int64_t GetLength() override;
  int64_t GetAddress() override;

  KELV_VALUE_WRAPPER_FRAME(RegisterNode)
};

}  // namespace GenApi
}  // namespace Kelvorane
