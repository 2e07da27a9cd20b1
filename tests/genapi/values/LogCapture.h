#pragma once
// Collects the library's log records at error priority and checks raised exceptions.
#include <gtest/gtest.h>
#include <log4cpp/LoggingEvent.hh>

#include <functional>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include "foundation/Logger.h"

namespace valuestest {

inline std::vector<std::string>& ErrorLog() {
  static std::vector<std::string> log;
  return log;
}

inline void CaptureErrors(const log4cpp::LoggingEvent& e) {
  if (static_cast<int>(e.priority) == 300) ErrorLog().push_back(e.message);
}

// Starts capturing on first use; each test clears the log first.
inline void ClearErrorLog() {
  static const bool registered = (CPPLogger::GetLogger(1).RegisterLogCallback(CaptureErrors), true);
  (void)registered;
  ErrorLog().clear();
}

struct Raised {
  int code = 0;
  std::string function;
  std::string file;
  std::string message;
};

// Runs body and returns the Kelvorane::Exception it raised (code 0 when none).
inline Raised Catch(const std::function<void()>& body) {
  try {
    body();
  } catch (const Kelvorane::Exception& e) {
    return Raised{static_cast<int>(e.GetError()), e.GetFunctionName(), e.GetFileName(), e.GetErrorMessage()};
  }
  return Raised{};
}

}  // namespace valuestest
