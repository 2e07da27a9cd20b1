#pragma once
// Kelvorane::GenApi::IRegister: a block of raw bytes in the device's register space, moved
// through the caller's buffer.

#include <cstdint>

#include "NodeInterfaces.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IRegister : virtual public IValue {
  // Writes the first Length bytes of the register; 0 <= Length <= GetLength().
  virtual void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) = 0;
  // Reads the first Length bytes of the register into pBuffer; 0 <= Length <= GetLength().
  virtual void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) = 0;
  virtual int64_t GetLength() = 0;
  virtual int64_t GetAddress() = 0;

 protected:
  ~IRegister() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
