#pragma once
// Private data of one Kelvorane::Exception; the what text and the full text are built once.
#include <string>

#include <kelvorane/Error.h>

namespace Kelvorane {

class ExceptionImpl {
 public:
  ExceptionImpl();
  explicit ExceptionImpl(std::string message);
  ExceptionImpl(int line, std::string fileName, std::string funcName, std::string buildDate, std::string buildTime,
                std::string message, Error error);
  virtual ~ExceptionImpl() = default;

  std::string m_message;
  std::string m_fileName;
  std::string m_funcName;
  std::string m_buildDate;
  std::string m_buildTime;
  std::string m_whatText;
  std::string m_fullText;
  int m_line = 0;
  Error m_error = KELVORANE_ERR_SUCCESS;
};

}  // namespace Kelvorane
