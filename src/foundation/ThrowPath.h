#pragma once
// The throw path of the library: every failure is raised the same way.
//
//   1. build the message (catalogue builder, TranslateText of a literal, or FormatMessageText),
//   2. build the trace text  "Kelv Trace: <unit>, line <n>, <function>: Message = ... (code)",
//   3. log the trace at error priority (LoggerWrapper::LoggingError),
//   4. throw Kelvorane::Exception(line, unit, function, message, code) by value.
//
// Usage, once per source file (or per namespace, where one file raises for two classes). The unit is
// the name traces and exceptions give the raising class, not a path of this repository: the class
// name ("InterfaceImpl", "ImageFiler"), with "GenApi/" before the node-access classes ("GenApi/Node",
// "GenApi/IntegerNode") and "Public/" before the public facades ("Public/System", "Public/Image").
// Where two files implement one class they name the same unit.
//
//   #include "foundation/ThrowPath.h"
//   KELV_SOURCE_UNIT("GenApi/Node");
//   ...
//   KELV_THROW(GENICAM_ERR_RUN_TIME, "Lock", message);          // never returns
//   KELV_REPORT_WARNING(KELVORANE_ERR_ERROR, "Stop", message);  // logs the trace at 400
//   KELV_REPORT_DEBUG(KELVORANE_ERR_ERROR, "Stop", message);    // logs the trace at 700
//   KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, "~Stream", message); // logs at 300, no throw
//
// The code is an Error (an enumerator inside namespace Kelvorane, or any expression such as a
// GenTL result); the function name is the bare name of the raising function as a literal
// ("operator==", "~Stream"); the line is that of the macro.

#include <string>

#include <kelvorane/Error.h>
#include "foundation/NumberText.h"

namespace Kelvorane::detail {

// Name of a code ("GENICAM_ERR_RUN_TIME"), "Error code not found" for unnamed values.
const char* GetErrorCodeName(Error code);

// "Kelv Trace: " + unit + ", line " + line + ", " + function + ": Message = " + message +
// " Error Code = " + name + " (" + code + ")".
std::string FormatTraceText(const char* unit, int line, const char* function, const char* message, Error code);

// printf-style formatting into at most 511 characters (a longer result is cut).
std::string FormatMessageText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Steps 2-4 of the throw path.
[[noreturn]] void RaiseError(const char* unit, int line, const char* function, const std::string& message, Error code);
// Steps 2-3 at error (300), warning (400) or debug (700) priority, for failures that are only
// reported (destructors, worker threads).
void ReportError(const char* unit, int line, const char* function, const std::string& message, Error code);
void ReportWarning(const char* unit, int line, const char* function, const std::string& message, Error code);
void ReportDebug(const char* unit, int line, const char* function, const std::string& message, Error code);

// The failures of the calling thread are logged at debug priority while one lives: the traces that
// steps 3 and ReportError log there at error priority are logged at 700 instead. It serves the
// library's own work on a device it knows has been removed (the stop and the release of a removed camera), whose failed
// accesses of the gone device no call of the application made. The exceptions are the same; scopes nest. The
// application's own calls run outside any such scope and keep their error records.
class FailuresLoggedAtDebug {
 public:
  FailuresLoggedAtDebug() noexcept;
  ~FailuresLoggedAtDebug();
  FailuresLoggedAtDebug(const FailuresLoggedAtDebug&) = delete;
  FailuresLoggedAtDebug& operator=(const FailuresLoggedAtDebug&) = delete;
};

}  // namespace Kelvorane::detail

#define KELV_SOURCE_UNIT(name)                                    \
  namespace {                                                     \
  [[maybe_unused]] constexpr const char kKelvSourceUnit[] = name; \
  }                                                               \
  static_assert(true, "")

#define KELV_THROW(code, function, message) \
  ::Kelvorane::detail::RaiseError(kKelvSourceUnit, __LINE__, function, message, static_cast<::Kelvorane::Error>(code))
#define KELV_REPORT_ERROR(code, function, message) \
  ::Kelvorane::detail::ReportError(kKelvSourceUnit, __LINE__, function, message, static_cast<::Kelvorane::Error>(code))
#define KELV_REPORT_WARNING(code, function, message)                               \
  ::Kelvorane::detail::ReportWarning(kKelvSourceUnit, __LINE__, function, message, \
                                     static_cast<::Kelvorane::Error>(code))
#define KELV_REPORT_DEBUG(code, function, message) \
  ::Kelvorane::detail::ReportDebug(kKelvSourceUnit, __LINE__, function, message, static_cast<::Kelvorane::Error>(code))
