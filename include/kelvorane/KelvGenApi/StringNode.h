#pragma once
// Kelvorane::GenApi::StringNode: the wrapper of a text feature.

#include "IString.h"
#include "ValueWrapperFrame.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API StringNode : public virtual IString, public virtual ValueNode {
 public:
  void SetValue(const GenICam::gcstring& Value, bool Verify = true) override;
  IString& operator=(const GenICam::gcstring& Value) override;
  GenICam::gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
  GenICam::gcstring operator()() override;
  GenICam::gcstring operator*() override;
  int64_t GetMaxLength() override;

  KELV_VALUE_WRAPPER_FRAME(StringNode)
};

}  // namespace GenApi
}  // namespace Kelvorane
