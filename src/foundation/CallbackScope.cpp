#include "foundation/CallbackScope.h"

namespace Kelvorane::detail {

namespace {
thread_local int t_callbackDepth = 0;
}

bool InLibraryCallback() { return t_callbackDepth > 0; }
CallbackScope::CallbackScope() { ++t_callbackDepth; }
CallbackScope::~CallbackScope() { --t_callbackDepth; }

}  // namespace Kelvorane::detail
