/*
 * Implements the exception type as a handle that owns its own ExceptionImpl, where message, origin
 * and error code are stored. The constructor that takes all the details also composes the what
 * text and the full trace, so the accessors only hand out stored strings. Copies duplicate the
 * whole state, so no two exceptions share text.
 */
#include <kelvorane/Exception.h>

#include <memory>
#include <utility>

#include "foundation/BuildInfo.h"
#include "foundation/ExceptionImpl.h"
#include "foundation/ThrowPath.h"

namespace Kelvorane {

ExceptionImpl::ExceptionImpl() = default;

ExceptionImpl::ExceptionImpl(std::string message) : m_message(std::move(message)) {}

ExceptionImpl::ExceptionImpl(int line, std::string fileName, std::string funcName, std::string buildDate,
                             std::string buildTime, std::string message, Error error)
    : m_message(std::move(message)),
      m_fileName(std::move(fileName)),
      m_funcName(std::move(funcName)),
      m_buildDate(std::move(buildDate)),
      m_buildTime(std::move(buildTime)),
      m_line(line),
      m_error(error) {
  const std::string code = detail::FormatLocaleNumber(static_cast<int>(error));
  // Reads the members, not the parameters: the initializer list has already moved the parameters'
  // text away.
  m_fullText = "Error Trace: " + m_buildDate + " - " + m_buildTime + ", " + m_fileName + " ln " +
               detail::FormatLocaleNumber(line) + ", " + m_funcName + ":" + " Message = " + m_message +
               " Error code = " + code;
  // With message "Timeout" and a code formatted as "-5" this gives "Kelvorane: Timeout [-5]".
  m_whatText = "Kelvorane: " + m_message + " [" + code + "]";
}

struct Exception::Impl {
  std::unique_ptr<ExceptionImpl> impl;
};

namespace {
// Constructing a std::string from a null pointer is undefined, so null arguments become empty text
// first.
const char* OrEmpty(const char* text) { return text ? text : ""; }
}  // namespace

Exception::Exception() : m_pImpl(new Impl{std::make_unique<ExceptionImpl>("Unknown Error")}) {}

Exception::Exception(int line, const char* fileName, const char* funcName, const char* message, Error error)
    : Exception(line, fileName, funcName, detail::BuildDate(), detail::BuildTime(), message, error) {}

Exception::Exception(int line, const char* fileName, const char* funcName, const char* buildDate, const char* buildTime,
                     const char* message, Error error) {
  auto impl = std::make_unique<ExceptionImpl>(line, OrEmpty(fileName), OrEmpty(funcName), OrEmpty(buildDate),
                                              OrEmpty(buildTime), OrEmpty(message), error);
  // The unique_ptr still owns the data if this allocation throws, so nothing leaks.
  m_pImpl = new Impl{std::move(impl)};
}

Exception::Exception(const Exception& other)
    : std::exception(other), m_pImpl(new Impl{std::make_unique<ExceptionImpl>(*other.m_pImpl->impl)}) {}

Exception& Exception::operator=(const Exception& other) {
  // Returning early also keeps pointers obtained earlier from what() or the getters valid.
  if (this == &other) return *this;
  // Build the copy first: on failure this exception stays as it was.
  auto impl = std::make_unique<ExceptionImpl>(*other.m_pImpl->impl);
  Impl* fresh = new Impl{std::move(impl)};
  // Nothing after this point can throw; text pointers handed out before the assignment end here.
  delete m_pImpl;
  m_pImpl = fresh;
  return *this;
}

Exception::~Exception() noexcept { delete m_pImpl; }

// The pointer refers to text owned by this exception and lasts until it is assigned to or
// destroyed. Returning stored text needs no allocation, which suits noexcept.
const char* Exception::what() const noexcept { return m_pImpl->impl->m_whatText.c_str(); }
bool Exception::operator==(Error error) const { return m_pImpl->impl->m_error == error; }
bool Exception::operator!=(Error error) const { return !(*this == error); }
const char* Exception::GetFullErrorMessage() const { return m_pImpl->impl->m_fullText.c_str(); }
const char* Exception::GetErrorMessage() const { return m_pImpl->impl->m_message.c_str(); }
const char* Exception::GetFileName() const { return m_pImpl->impl->m_fileName.c_str(); }
const char* Exception::GetFunctionName() const { return m_pImpl->impl->m_funcName.c_str(); }
const char* Exception::GetBuildDate() const { return m_pImpl->impl->m_buildDate.c_str(); }
const char* Exception::GetBuildTime() const { return m_pImpl->impl->m_buildTime.c_str(); }
int Exception::GetLineNumber() const { return m_pImpl->impl->m_line; }
Error Exception::GetError() const { return m_pImpl->impl->m_error; }

}  // namespace Kelvorane
