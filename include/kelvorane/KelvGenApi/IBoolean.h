#pragma once
// Kelvorane::GenApi::IBoolean: an on/off feature. The operators go through the virtual
// SetValue and GetValue, so their failures name those operations.

#include "NodeInterfaces.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IBoolean : virtual public IValue {
  virtual void SetValue(bool Value, bool Verify = true) = 0;
  virtual void operator=(bool Value) { SetValue(Value, true); }
  virtual bool GetValue(bool Verify = false, bool IgnoreCache = false) const = 0;
  virtual bool operator()() const { return GetValue(false, false); }

 protected:
  ~IBoolean() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
