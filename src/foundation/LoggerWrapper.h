#pragma once
// Front end through which the library logs its own messages (source 1 of the logging service).
#include <string>

namespace Kelvorane {

class LoggerWrapper {
 public:
  LoggerWrapper() = default;
  virtual ~LoggerWrapper() = default;

  static void LoggingError(std::string text);    // priority 300
  static void LoggingWarning(std::string text);  // priority 400
  static void LoggingInfo(std::string text);     // priority 600
  static void LoggingDebug(std::string text);    // priority 700
};

}  // namespace Kelvorane
