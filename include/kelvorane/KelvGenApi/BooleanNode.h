#pragma once
// Kelvorane::GenApi::BooleanNode: the wrapper of an on/off feature.

#include "IBoolean.h"
#include "ValueWrapperFrame.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API BooleanNode : public virtual IBoolean, public virtual ValueNode {
 public:
  void SetValue(bool Value, bool Verify = true) override;
  void operator=(bool Value) override;  // SetValue(Value, true)
  bool GetValue(bool Verify = false, bool IgnoreCache = false) const override;

  KELV_VALUE_WRAPPER_FRAME(BooleanNode)
};

}  // namespace GenApi
}  // namespace Kelvorane
