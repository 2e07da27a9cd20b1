#pragma once
// Kelvorane::GenApi::EnumEntryNode: the wrapper of one entry of an enumeration feature.

#include "IEnumEntry.h"
#include "ValueWrapperFrame.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API EnumEntryNode : public virtual IEnumEntry, public virtual ValueNode {
 public:
  int64_t GetValue() override;
  GenICam::gcstring GetSymbolic() const override;
  double GetNumericValue() override;
  bool IsSelfClearing() override;

  KELV_VALUE_WRAPPER_FRAME(EnumEntryNode)
};

}  // namespace GenApi
}  // namespace Kelvorane
