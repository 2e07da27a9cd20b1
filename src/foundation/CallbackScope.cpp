#include "foundation/CallbackScope.h"

#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

namespace Kelvorane::detail {

namespace {
thread_local int t_callbackDepth = 0;
thread_local int t_libraryBase = 0;  // the depth at which the library's own work runs
thread_local int t_underLockDepth = 0;
}  // namespace

bool InLibraryCallback() { return t_callbackDepth > 0; }
bool InApplicationCallback() { return t_callbackDepth > t_libraryBase; }
bool InCallbackUnderLock() { return t_underLockDepth > 0; }

CallbackScope::CallbackScope(CallbackKind kind) : kind_(kind) {
  ++t_callbackDepth;
  if (kind_ == CallbackKind::kUnderLock) ++t_underLockDepth;
}

CallbackScope::~CallbackScope() {
  if (kind_ == CallbackKind::kUnderLock) --t_underLockDepth;
  --t_callbackDepth;
}

LibraryWorkScope::LibraryWorkScope() : outerBase_(t_libraryBase) { t_libraryBase = t_callbackDepth; }
LibraryWorkScope::~LibraryWorkScope() { t_libraryBase = outerBase_; }

void RefuseInCallbackUnderLock(const char* unit, int line, const char* function) {
  if (!InCallbackUnderLock()) return;
  RaiseError(unit, line, function,
             TranslateText("Interface and camera lists cannot be read or updated from inside a logging event handler."),
             KELVORANE_ERR_RESOURCE_IN_USE);
}

}  // namespace Kelvorane::detail
