#pragma once
// The wrapper call pattern (internal): the bound test and the guarded engine call that every node
// wrapper, adapter and node map of the library uses.
//
//   #include "genapi/WrapperGuard.h"
//   KELV_SOURCE_UNIT("GenApi/IntegerNode");
//
//   int64_t IntegerNode::GetMax() {
//     auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "GetMax", "IntegerNode");
//     return KELV_ENGINE_CALL("GetMax", {
//       return dynamic_cast<gcengine::IInteger&>(*node).GetMax();
//     });
//   }
//
// KELV_REQUIRE_BOUND returns the pointer, or raises -1006 "Invalid handle of type <type>."
// KELV_ENGINE_CALL runs the braced body (a lambda body capturing by reference) and turns every
// engine exception into Kelvorane::Exception through the throw path: the code of its kind
// (TranslateEngineException), the message "GenICam::" + kind + "= " + the engine's
// description, the file's unit, the line of the macro and the given function name. Anything else
// thrown in the body passes unchanged. Its value is the body's return value.

#include <string>
#include <utility>

#include <kelvorane/Error.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "gcengine/Exceptions.h"

namespace Kelvorane::GenApi::detail {

struct EngineErrorTranslation {
  Error code;
  const char* kind;  // "AccessException", ...
};

// The code and kind name of an engine exception; unknown derived kinds count as generic.
EngineErrorTranslation TranslateEngineException(const gcengine::GenericException& error);

// Raises the translated exception through the throw path.
[[noreturn]] void RaiseEngineException(const char* unit, int line, const char* function,
                                       const gcengine::GenericException& error);

[[noreturn]] void RaiseInvalidHandle(const char* unit, int line, const char* function, const char* typeName);

template <typename Body>
decltype(auto) GuardEngineCall(const char* unit, int line, const char* function, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const gcengine::GenericException& error) {
    RaiseEngineException(unit, line, function, error);
  }
}

template <typename P>
P* RequireBound(P* pointer, const char* unit, int line, const char* function, const char* typeName) {
  if (pointer == nullptr) RaiseInvalidHandle(unit, line, function, typeName);
  return pointer;
}

}  // namespace Kelvorane::GenApi::detail

#define KELV_ENGINE_CALL(function, ...) \
  ::Kelvorane::GenApi::detail::GuardEngineCall(kKelvSourceUnit, __LINE__, function, [&]() -> decltype(auto) __VA_ARGS__)

#define KELV_REQUIRE_BOUND(pointer, function, typeName) \
  ::Kelvorane::GenApi::detail::RequireBound(pointer, kKelvSourceUnit, __LINE__, function, typeName)
