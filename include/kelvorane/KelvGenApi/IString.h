#pragma once
// Kelvorane::GenApi::IString: a text feature. Texts cross to the node up to their first zero byte.

#include <cstdint>

#include "GCString.h"
#include "NodeInterfaces.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IString : virtual public IValue {
  virtual void SetValue(const GenICam::gcstring& Value, bool Verify = true) = 0;
  virtual IString& operator=(const GenICam::gcstring& Value) = 0;
  virtual GenICam::gcstring GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  // Both read with Verify and IgnoreCache false.
  virtual GenICam::gcstring operator()() = 0;
  virtual GenICam::gcstring operator*() = 0;
  virtual int64_t GetMaxLength() = 0;

 protected:
  ~IString() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
