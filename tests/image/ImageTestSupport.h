#pragma once
// Helpers shared by the image suites.

#include <functional>
#include <string>

#include <kelvorane/Exception.h>
#include "support/Raised.h"

namespace imagetest {

// The library error that f raises (KELVORANE_ERR_SUCCESS when none), and its message.
inline Kelvorane::Error CodeOf(const std::function<void()>& f, std::string* message = nullptr) {
  return static_cast<Kelvorane::Error>(kvsupport::ErrorOf(f, message));
}

}  // namespace imagetest
