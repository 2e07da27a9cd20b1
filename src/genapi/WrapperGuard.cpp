/*
 * Turns engine exceptions and failed bound tests into library errors. The guard templates in the
 * header catch an engine exception and pass it here, where a table search picks the code and kind
 * name and the throw path raises the result. Unit, line and function are the caller's, so errors
 * point at the wrapper call.
 */
#include "genapi/WrapperGuard.h"

KELV_SOURCE_UNIT("GenApi/WrapperGuard");

namespace Kelvorane::GenApi::detail {
namespace {

// The cast also accepts classes derived from Kind, so a subclass of TimeoutException is reported
// as a timeout.
template <typename Kind>
bool IsKind(const gcengine::GenericException& error) {
  return dynamic_cast<const Kind*>(&error) != nullptr;
}

struct KindEntry {
  bool (*matches)(const gcengine::GenericException&);
  EngineErrorTranslation translation;
};

// The nine kinds are disjoint; the generic kind (their base) comes last.
constexpr KindEntry kKinds[] = {
    {IsKind<gcengine::BadAllocException>, {GENICAM_ERR_BAD_ALLOCATION, "BadAllocException"}},
    {IsKind<gcengine::InvalidArgumentException>, {GENICAM_ERR_INVALID_ARGUMENT, "InvalidArgumentException"}},
    {IsKind<gcengine::OutOfRangeException>, {GENICAM_ERR_OUT_OF_RANGE, "OutOfRangeException"}},
    {IsKind<gcengine::PropertyException>, {GENICAM_ERR_PROPERTY, "PropertyException"}},
    {IsKind<gcengine::RuntimeException>, {GENICAM_ERR_RUN_TIME, "RuntimeException"}},
    {IsKind<gcengine::LogicalErrorException>, {GENICAM_ERR_LOGICAL, "LogicalErrorException"}},
    {IsKind<gcengine::AccessException>, {GENICAM_ERR_ACCESS, "AccessException"}},
    {IsKind<gcengine::TimeoutException>, {GENICAM_ERR_TIMEOUT, "TimeoutException"}},
    {IsKind<gcengine::DynamicCastException>, {GENICAM_ERR_DYNAMIC_CAST, "DynamicCastException"}},
};

}  // namespace

EngineErrorTranslation TranslateEngineException(const gcengine::GenericException& error) {
  for (const auto& entry : kKinds) {
    if (entry.matches(error)) return entry.translation;
  }
  // Reached by a plain GenericException or a subclass outside the nine listed kinds.
  return {GENICAM_ERR_GENERIC, "GenericException"};
}

// An AccessException described as "locked" becomes GENICAM_ERR_ACCESS with the message
// "GenICam::AccessException= locked".
void RaiseEngineException(const char* unit, int line, const char* function, const gcengine::GenericException& error) {
  const EngineErrorTranslation translation = TranslateEngineException(error);
  std::string message = std::string("GenICam::") + translation.kind + "= " + error.GetDescription();
  ::Kelvorane::detail::RaiseError(unit, line, function, message, translation.code);
}

void RaiseInvalidHandle(const char* unit, int line, const char* function, const char* typeName) {
  ::Kelvorane::detail::RaiseError(unit, line, function, GetInvalidHandleMessage(typeName),
                                  KELVORANE_ERR_INVALID_HANDLE);
}

}  // namespace Kelvorane::GenApi::detail
