#pragma once
// Kelvorane::GenApi::IntegerNode: the wrapper of an integer feature.

#include "IFloat.h"
#include "IInteger.h"
#include "ValueWrapperFrame.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API IntegerNode : public virtual IInteger, public virtual ValueNode {
 public:
  void SetValue(int64_t Value, bool Verify = true) override;
  IInteger& operator=(int64_t Value) override;
  int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override;
  int64_t operator()() override;
  int64_t operator*() override;
  int64_t GetMin() override;
  int64_t GetMax() override;
  _EIncMode GetIncMode() override;
  int64_t GetInc() override;
  int64_autovector_t GetListOfValidValues(bool bounded = true) override;
  _ERepresentation GetRepresentation() override;
  GenICam::gcstring GetUnit() override;
  void ImposeMin(int64_t Value) override;
  void ImposeMax(int64_t Value) override;

  // The node map's float wrapper of this node's cast alias, or null.
  virtual IFloat* GetFloatAlias();

  KELV_VALUE_WRAPPER_FRAME(IntegerNode)
};

}  // namespace GenApi
}  // namespace Kelvorane
