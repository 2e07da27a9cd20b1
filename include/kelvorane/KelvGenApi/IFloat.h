#pragma once
// Kelvorane::GenApi::IFloat: a floating-point feature.

#include <cstdint>

#include "AutoVector.h"
#include "GCString.h"
#include "GenApiEnums.h"
#include "NodeInterfaces.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IFloat : virtual public IValue {
  // Writes the value. With Verify a value below GetMin or above GetMax, one that is not a finite
  // number (NaN, an infinity) or one missing from the node's list of valid values throws -2002
  // (GENICAM_ERR_OUT_OF_RANGE) and nothing is written; without it the value goes to the device as it
  // is. A node that is not writable now throws -2006 (GENICAM_ERR_ACCESS).
  virtual void SetValue(double Value, bool Verify = true) = 0;
  // Writes with Verify true.
  virtual IFloat& operator=(double Value) = 0;
  // With Verify, a value the device holds outside the node's range throws -2002.
  virtual double GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  // Both read with Verify and IgnoreCache false.
  virtual double operator()() = 0;
  virtual double operator*() = 0;
  virtual double GetMin() = 0;
  virtual double GetMax() = 0;
  virtual bool HasInc() = 0;
  virtual _EIncMode GetIncMode() = 0;
  virtual double GetInc() = 0;
  virtual double_autovector_t GetListOfValidValues(bool bounded = true) = 0;
  virtual _ERepresentation GetRepresentation() = 0;
  virtual GenICam::gcstring GetUnit() const = 0;
  virtual _EDisplayNotation GetDisplayNotation() const = 0;
  virtual int64_t GetDisplayPrecision() const = 0;
  virtual void ImposeMin(double Value) = 0;
  virtual void ImposeMax(double Value) = 0;

 protected:
  ~IFloat() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
