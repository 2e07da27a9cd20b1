#pragma once
// Helpers shared by the image suites.

#include <functional>
#include <string>

#include "Exception.h"

namespace imagetest {

// The library error that f raises (KELVORANE_ERR_SUCCESS when none), and its message.
inline Kelvorane::Error CodeOf(const std::function<void()>& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const Kelvorane::Exception& e) {
    if (message != nullptr) *message = e.GetErrorMessage();
    return e.GetError();
  }
  return Kelvorane::KELVORANE_ERR_SUCCESS;
}

}  // namespace imagetest
