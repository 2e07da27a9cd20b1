#pragma once
// Kelvorane::GenApi::IInteger: an integer feature.

#include <cstdint>

#include "AutoVector.h"
#include "GCString.h"
#include "GenApiEnums.h"
#include "NodeInterfaces.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IInteger : virtual public IValue {
  // Writes the value. With Verify a value below GetMin, above GetMax, off the increment (GetMin plus a
  // multiple of GetInc) or missing from the node's list of valid values throws -2002
  // (GENICAM_ERR_OUT_OF_RANGE) and nothing is written; without it the value goes to the device as it
  // is. A node that is not writable now throws -2006 (GENICAM_ERR_ACCESS).
  virtual void SetValue(int64_t Value, bool Verify = true) = 0;
  // Writes with Verify true.
  virtual IInteger& operator=(int64_t Value) = 0;
  // With Verify, a value the device holds outside the node's range throws -2002.
  virtual int64_t GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  // Both read with Verify and IgnoreCache false.
  virtual int64_t operator()() = 0;
  virtual int64_t operator*() = 0;
  virtual int64_t GetMin() = 0;
  virtual int64_t GetMax() = 0;
  virtual _EIncMode GetIncMode() = 0;
  virtual int64_t GetInc() = 0;
  virtual int64_autovector_t GetListOfValidValues(bool bounded = true) = 0;
  virtual _ERepresentation GetRepresentation() = 0;
  virtual GenICam::gcstring GetUnit() = 0;
  virtual void ImposeMin(int64_t Value) = 0;
  virtual void ImposeMax(int64_t Value) = 0;

 protected:
  ~IInteger() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
