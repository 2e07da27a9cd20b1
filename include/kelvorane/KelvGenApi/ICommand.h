#pragma once
// Kelvorane::GenApi::ICommand: a feature that makes the device do something.

#include "NodeInterfaces.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API ICommand : virtual public IValue {
  virtual void Execute(bool Verify = true) = 0;
  // Executes with Verify true.
  virtual void operator()() = 0;
  // True once the device reports the command as done.
  virtual bool IsDone(bool Verify = true) = 0;

 protected:
  ~ICommand() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
