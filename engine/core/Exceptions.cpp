/*
 * Builds and throws the engine's exceptions. ThrowException formats a printf-style message, picks
 * the class that belongs to the given kind and throws it through the Raise template.
 * GenericException's constructor joins message, file and line into the text kept in m_what.
 */
#include "gcengine/Exceptions.h"

#include <cstdarg>
#include <cstdio>

namespace gcengine {

// A null file becomes an empty string. "bad value", "a.cpp" and 12 give "bad value : a.cpp@12".
GenericException::GenericException(std::string description, const char* sourceFile, unsigned sourceLine)
    : m_description(std::move(description)), m_file(sourceFile ? sourceFile : ""), m_line(sourceLine) {
  m_what = m_description + " : " + m_file + "@" + std::to_string(m_line);
}

namespace {
template <class E>
[[noreturn]] void Raise(std::string text, const char* file, unsigned line) {
  throw E(std::move(text), file, line);
}
}  // namespace

void ThrowException(ExceptionKind kind, const char* file, unsigned line, const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Cuts the message at 1023 characters plus the terminating zero.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text(buffer);
  // Raise is noreturn, so no case runs on into the next.
  switch (kind) {
    case ExceptionKind::BadAlloc:
      Raise<BadAllocException>(std::move(text), file, line);
    case ExceptionKind::InvalidArgument:
      Raise<InvalidArgumentException>(std::move(text), file, line);
    case ExceptionKind::OutOfRange:
      Raise<OutOfRangeException>(std::move(text), file, line);
    case ExceptionKind::Property:
      Raise<PropertyException>(std::move(text), file, line);
    case ExceptionKind::Runtime:
      Raise<RuntimeException>(std::move(text), file, line);
    case ExceptionKind::LogicalError:
      Raise<LogicalErrorException>(std::move(text), file, line);
    case ExceptionKind::Access:
      Raise<AccessException>(std::move(text), file, line);
    case ExceptionKind::Timeout:
      Raise<TimeoutException>(std::move(text), file, line);
    case ExceptionKind::DynamicCast:
      Raise<DynamicCastException>(std::move(text), file, line);
    case ExceptionKind::Generic:
      break;
  }
  // Reached for Generic and for a value outside the enumerators listed above.
  Raise<GenericException>(std::move(text), file, line);
}

}  // namespace gcengine
