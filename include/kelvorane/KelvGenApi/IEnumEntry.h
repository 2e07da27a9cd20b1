#pragma once
// Kelvorane::GenApi::IEnumEntry: one entry of an enumeration feature.

#include <cstdint>

#include "GCString.h"
#include "NodeInterfaces.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IEnumEntry : virtual public IValue {
  virtual int64_t GetValue() = 0;
  virtual GenICam::gcstring GetSymbolic() const = 0;
  virtual double GetNumericValue() = 0;
  virtual bool IsSelfClearing() = 0;

 protected:
  ~IEnumEntry() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
