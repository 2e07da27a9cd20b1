#pragma once
// What a call raised as a library exception: the exception itself, or its error code and text. Shared by
// the suites that check the library's refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <kelvorane/Exception.h>

namespace kvsupport {

// The Kelvorane::Exception that body raised (a test failure when it raised none).
inline Kelvorane::Exception Raised(const std::function<void()>& body) {
  try {
    body();
  } catch (const Kelvorane::Exception& e) {
    return e;
  }
  ADD_FAILURE() << "no Kelvorane::Exception";
  return Kelvorane::Exception();
}

// The library error code that body raised (0 when it raised none); with message, the error text too.
inline int ErrorOf(const std::function<void()>& body, std::string* message = nullptr) {
  try {
    body();
  } catch (const Kelvorane::Exception& e) {
    if (message != nullptr) *message = e.GetErrorMessage();
    return static_cast<int>(e.GetError());
  }
  return 0;
}

}  // namespace kvsupport
