#pragma once
// The one exception type of libKelvorane. Every failure of the library is thrown as a
// Kelvorane::Exception carrying the raising site (line, source unit, function), the message
// text and an Error code. what() returns "Kelvorane: <message> [<code>]".

#include <exception>

#include "Error.h"
#include "KelvoraneDefs.h"

namespace Kelvorane {

class KELVORANE_API Exception : public virtual std::exception {
 public:
  // Message "Unknown Error", code 0, every other text empty.
  Exception();
  // The constructor of the throw path: line, source unit, function, message, code.
  // Build date and time are the library's own. Null texts count as empty.
  Exception(int line, const char* fileName, const char* funcName, const char* message, Error error);
  // The same with build date and time given by the caller.
  Exception(int line, const char* fileName, const char* funcName, const char* buildDate, const char* buildTime,
            const char* message, Error error);
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() noexcept override;

  const char* what() const noexcept override;

  bool operator==(Error error) const;
  bool operator!=(Error error) const;

  const char* GetFullErrorMessage() const;
  const char* GetErrorMessage() const;
  const char* GetFileName() const;
  const char* GetFunctionName() const;
  const char* GetBuildDate() const;
  const char* GetBuildTime() const;
  int GetLineNumber() const;
  Error GetError() const;

 private:
  struct Impl;
  Impl* m_pImpl;
  friend struct detail::ImplAccess;
};

}  // namespace Kelvorane
