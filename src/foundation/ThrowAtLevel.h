#pragma once
// The throw path at a lower log level: a few failures are logged at warning or debug priority before
// they are thrown (producer loading and opening, event registration, a stream's wait). Same trace text
// and the same Exception as KELV_THROW; only the level of the log line differs.
#include <string>

#include <kelvorane/Exception.h>
#include "foundation/ThrowPath.h"

namespace Kelvorane::detail {

using ReportFunction = void (*)(const char*, int, const char*, const std::string&, Error);

[[noreturn]] inline void RaiseAt(ReportFunction report, const char* unit, int line, const char* function,
                                 const std::string& message, Error code) {
  report(unit, line, function, message, code);
  throw Exception(line, unit, function, message.c_str(), code);
}

}  // namespace Kelvorane::detail

#define KELV_THROW_WARNING(code, function, message)                                                               \
  ::Kelvorane::detail::RaiseAt(&::Kelvorane::detail::ReportWarning, kKelvSourceUnit, __LINE__, function, message, \
                               static_cast<::Kelvorane::Error>(code))
#define KELV_THROW_DEBUG(code, function, message)                                                               \
  ::Kelvorane::detail::RaiseAt(&::Kelvorane::detail::ReportDebug, kKelvSourceUnit, __LINE__, function, message, \
                               static_cast<::Kelvorane::Error>(code))
