/*
 * Sends the library's own messages to the logging service as source 1; the first message logged
 * builds the service, and lower priority numbers are more severe.
 */
#include "foundation/LoggerWrapper.h"

#include "foundation/Logger.h"

namespace Kelvorane {

void LoggerWrapper::LoggingError(std::string text) { CPPLogger::GetLogger(1).LogMessage(300, 1, text); }
void LoggerWrapper::LoggingWarning(std::string text) { CPPLogger::GetLogger(1).LogMessage(400, 1, text); }
void LoggerWrapper::LoggingInfo(std::string text) { CPPLogger::GetLogger(1).LogMessage(600, 1, text); }
void LoggerWrapper::LoggingDebug(std::string text) { CPPLogger::GetLogger(1).LogMessage(700, 1, text); }

}  // namespace Kelvorane
