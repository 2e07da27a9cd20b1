/*
 * Turns a failure into one line of trace text, logs it and, for RaiseError, throws the matching
 * Exception. The reporting functions share FormatTraceText, which looks up the code's name in a
 * fixed table, and differ in the log level they pick. A per-thread counter, raised by
 * FailuresLoggedAtDebug objects, moves ReportError's output down to debug level without changing
 * what is thrown.
 */
#include "foundation/ThrowPath.h"

#include <cstdarg>
#include <cstdio>

#include <kelvorane/Exception.h>
#include "foundation/LoggerWrapper.h"

namespace Kelvorane::detail {

namespace {
struct CodeName {
  Error code;
  const char* name;
};

// Stringizing the enumerator keeps value and printed name from drifting apart.
#define KELV_CODE(c) \
  { c, #c }
constexpr CodeName kCodeNames[] = {
    KELV_CODE(KELVORANE_ERR_SUCCESS),
    KELV_CODE(KELVORANE_ERR_ERROR),
    KELV_CODE(KELVORANE_ERR_NOT_INITIALIZED),
    KELV_CODE(KELVORANE_ERR_NOT_IMPLEMENTED),
    KELV_CODE(KELVORANE_ERR_RESOURCE_IN_USE),
    KELV_CODE(KELVORANE_ERR_ACCESS_DENIED),
    KELV_CODE(KELVORANE_ERR_INVALID_HANDLE),
    KELV_CODE(KELVORANE_ERR_INVALID_ID),
    KELV_CODE(KELVORANE_ERR_NO_DATA),
    KELV_CODE(KELVORANE_ERR_INVALID_PARAMETER),
    KELV_CODE(KELVORANE_ERR_IO),
    KELV_CODE(KELVORANE_ERR_TIMEOUT),
    KELV_CODE(KELVORANE_ERR_ABORT),
    KELV_CODE(KELVORANE_ERR_INVALID_BUFFER),
    KELV_CODE(KELVORANE_ERR_NOT_AVAILABLE),
    KELV_CODE(KELVORANE_ERR_INVALID_ADDRESS),
    KELV_CODE(KELVORANE_ERR_BUFFER_TOO_SMALL),
    KELV_CODE(KELVORANE_ERR_INVALID_INDEX),
    KELV_CODE(KELVORANE_ERR_PARSING_CHUNK_DATA),
    KELV_CODE(KELVORANE_ERR_INVALID_VALUE),
    KELV_CODE(KELVORANE_ERR_RESOURCE_EXHAUSTED),
    KELV_CODE(KELVORANE_ERR_OUT_OF_MEMORY),
    KELV_CODE(KELVORANE_ERR_BUSY),
    KELV_CODE(GENICAM_ERR_INVALID_ARGUMENT),
    KELV_CODE(GENICAM_ERR_OUT_OF_RANGE),
    KELV_CODE(GENICAM_ERR_PROPERTY),
    KELV_CODE(GENICAM_ERR_RUN_TIME),
    KELV_CODE(GENICAM_ERR_LOGICAL),
    KELV_CODE(GENICAM_ERR_ACCESS),
    KELV_CODE(GENICAM_ERR_TIMEOUT),
    KELV_CODE(GENICAM_ERR_DYNAMIC_CAST),
    KELV_CODE(GENICAM_ERR_GENERIC),
    KELV_CODE(GENICAM_ERR_BAD_ALLOCATION),
    KELV_CODE(KELVORANE_ERR_IM_CONVERT),
    KELV_CODE(KELVORANE_ERR_IM_COPY),
    KELV_CODE(KELVORANE_ERR_IM_MALLOC),
    KELV_CODE(KELVORANE_ERR_IM_NOT_SUPPORTED),
    KELV_CODE(KELVORANE_ERR_IM_HISTOGRAM_RANGE),
    KELV_CODE(KELVORANE_ERR_IM_HISTOGRAM_MEAN),
    KELV_CODE(KELVORANE_ERR_IM_MIN_MAX),
    KELV_CODE(KELVORANE_ERR_IM_COLOR_CONVERSION),
    KELV_CODE(KELVORANE_ERR_IM_DECOMPRESSION),
};
#undef KELV_CODE
// Adding or removing a table entry stops the build until this count is changed too.
static_assert(sizeof(kCodeNames) / sizeof(kCodeNames[0]) == 42);
}  // namespace

// Linear search where the first match wins. A code outside the table yields the fallback text,
// never null, so callers can append the result directly.
const char* GetErrorCodeName(Error code) {
  for (const auto& entry : kCodeNames) {
    if (entry.code == code) return entry.name;
  }
  return "Error code not found";
}

std::string FormatTraceText(const char* unit, int line, const char* function, const char* message, Error code) {
  std::string text = "Kelv Trace: ";
  text += unit ? unit : "";
  text += ", line " + FormatLocaleNumber(line) + ", ";
  text += function ? function : "";
  text += ": Message = ";
  text += message ? message : "";
  text += " Error Code = ";
  text += GetErrorCodeName(code);
  text += " (" + FormatLocaleNumber(static_cast<int>(code)) + ")";
  return text;
}

// The result holds at most 511 characters, as vsnprintf keeps one byte of the buffer for the
// terminator: a 600-character text comes back as its first 511. A null format or a formatting
// error gives an empty string.
std::string FormatMessageText(const char* format, ...) {
  if (!format) return std::string();
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(buffer);
}

// Logging comes first, so the record is handed over before unwinding starts and exists even if a
// caller swallows the exception.
void RaiseError(const char* unit, int line, const char* function, const std::string& message, Error code) {
  ReportError(unit, line, function, message, code);
  throw Exception(line, unit, function, message.c_str(), code);
}

namespace {
// A count rather than a flag, so scopes can nest: with two open, closing the inner one leaves 1
// and errors still go to debug.
thread_local int tFailuresLoggedAtDebug = 0;  // FailuresLoggedAtDebug scopes open on this thread
}  // namespace

// The counter belongs to the current thread, so a scope must be destroyed on the thread that
// created it.
FailuresLoggedAtDebug::FailuresLoggedAtDebug() noexcept { ++tFailuresLoggedAtDebug; }
FailuresLoggedAtDebug::~FailuresLoggedAtDebug() { --tFailuresLoggedAtDebug; }

// Only this function consults the counter; warnings and debug reports keep their level inside such
// a scope.
void ReportError(const char* unit, int line, const char* function, const std::string& message, Error code) {
  std::string text = FormatTraceText(unit, line, function, message.c_str(), code);
  if (tFailuresLoggedAtDebug > 0) {
    LoggerWrapper::LoggingDebug(std::move(text));
  } else {
    LoggerWrapper::LoggingError(std::move(text));
  }
}

void ReportWarning(const char* unit, int line, const char* function, const std::string& message, Error code) {
  LoggerWrapper::LoggingWarning(FormatTraceText(unit, line, function, message.c_str(), code));
}

void ReportDebug(const char* unit, int line, const char* function, const std::string& message, Error code) {
  LoggerWrapper::LoggingDebug(FormatTraceText(unit, line, function, message.c_str(), code));
}

}  // namespace Kelvorane::detail
