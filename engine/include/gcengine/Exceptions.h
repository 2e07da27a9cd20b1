// The engine's ten exception kinds: one base derived from std::exception and nine disjoint kinds.
#pragma once

#include <exception>
#include <string>

namespace gcengine {

class GenericException : public std::exception {
 public:
  GenericException(std::string description, const char* sourceFile, unsigned sourceLine);
  const char* what() const noexcept override { return m_what.c_str(); }
  // The plain description, without file or line.
  const char* GetDescription() const noexcept { return m_description.c_str(); }
  const char* GetSourceFileName() const noexcept { return m_file.c_str(); }
  unsigned GetSourceLine() const noexcept { return m_line; }
  // The kind's name, e.g. "OutOfRangeException".
  virtual const char* GetExceptionType() const noexcept { return "GenericException"; }

 private:
  std::string m_description;
  std::string m_file;
  unsigned m_line;
  std::string m_what;
};

#define GCENGINE_DECLARE_EXCEPTION(Kind)                                     \
  class Kind : public GenericException {                                     \
   public:                                                                   \
    using GenericException::GenericException;                                \
    const char* GetExceptionType() const noexcept override { return #Kind; } \
  };

GCENGINE_DECLARE_EXCEPTION(BadAllocException)
GCENGINE_DECLARE_EXCEPTION(InvalidArgumentException)
GCENGINE_DECLARE_EXCEPTION(OutOfRangeException)
GCENGINE_DECLARE_EXCEPTION(PropertyException)
GCENGINE_DECLARE_EXCEPTION(RuntimeException)
GCENGINE_DECLARE_EXCEPTION(LogicalErrorException)
GCENGINE_DECLARE_EXCEPTION(AccessException)
GCENGINE_DECLARE_EXCEPTION(TimeoutException)
GCENGINE_DECLARE_EXCEPTION(DynamicCastException)
#undef GCENGINE_DECLARE_EXCEPTION

enum class ExceptionKind {
  Generic,
  BadAlloc,
  InvalidArgument,
  OutOfRange,
  Property,
  Runtime,
  LogicalError,
  Access,
  Timeout,
  DynamicCast
};

// The one throw path: formats printf-style and throws the exception of the given kind.
[[noreturn]] void ThrowException(ExceptionKind kind, const char* file, unsigned line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

}  // namespace gcengine

#define GCE_THROW(kind, ...) \
  ::gcengine::ThrowException(::gcengine::ExceptionKind::kind, __FILE__, __LINE__, __VA_ARGS__)
