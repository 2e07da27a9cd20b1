#pragma once
// Kelvorane::GenApi::FloatNode: the wrapper of a floating-point feature.

#include "IEnumeration.h"
#include "IFloat.h"
#include "IInteger.h"
#include "ValueWrapperFrame.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API FloatNode : public virtual IFloat, public virtual ValueNode {
 public:
  void SetValue(double Value, bool Verify = true) override;
  IFloat& operator=(double Value) override;
  double GetValue(bool Verify = false, bool IgnoreCache = false) override;
  double operator()() override;
  double operator*() override;
  double GetMin() override;
  double GetMax() override;
  bool HasInc() override;
  _EIncMode GetIncMode() override;
  double GetInc() override;
  double_autovector_t GetListOfValidValues(bool bounded = true) override;
  _ERepresentation GetRepresentation() override;
  GenICam::gcstring GetUnit() const override;
  _EDisplayNotation GetDisplayNotation() const override;
  int64_t GetDisplayPrecision() const override;
  void ImposeMin(double Value) override;
  void ImposeMax(double Value) override;

  // The node map's wrapper of this node's cast alias when it is an integer / an enumeration.
  IInteger* GetIntAlias();
  IEnumeration* GetEnumAlias();

  KELV_VALUE_WRAPPER_FRAME(FloatNode)
};

}  // namespace GenApi
}  // namespace Kelvorane
