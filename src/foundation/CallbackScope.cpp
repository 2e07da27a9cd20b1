/*
 * Keeps per-thread counters that tell what kind of code the calling thread is running. The scope
 * classes adjust them on entry and restore them on exit, and the query functions just compare
 * them, without locking. Each scope must end on the thread that opened it, in reverse order of
 * opening.
 */
#include "foundation/CallbackScope.h"

#include "foundation/LockCheck.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

namespace Kelvorane::detail {

namespace {
thread_local int t_callbackDepth = 0;
thread_local int t_libraryBase = 0;  // the depth at which the library's own work runs
thread_local int t_underLockDepth = 0;
thread_local int t_libraryThread = 0;
}  // namespace

bool InLibraryCallback() { return t_callbackDepth > 0; }
// Example: a CallbackScope makes the depth 1 against base 0, so this is true; a LibraryWorkScope
// inside raises the base to 1, giving false; a further CallbackScope makes the depth 2, giving
// true again.
bool InApplicationCallback() { return t_callbackDepth > t_libraryBase; }
bool InCallbackUnderLock() { return t_underLockDepth > 0; }
bool OnLibraryThread() { return t_libraryThread > 0; }
// The levels the application takes of a node map's lock are the lock's uncounted ones, kept in the
// lock itself (gcengine::CLock): taking one touches no thread-local storage.
bool HoldsApplicationLock() { return gcengine::levels::UncountedLockLevelsHeld() > 0; }
bool MayNotWaitForLibraryThreads() { return InApplicationCallback() || HoldsApplicationLock(); }

CallbackScope::CallbackScope(CallbackKind kind) : kind_(kind) {
  // Runs before the counters change: if it threw, the destructor would not run to undo them.
  CheckMayRunApplicationCode();
  ++t_callbackDepth;
  if (kind_ == CallbackKind::kUnderLock) ++t_underLockDepth;
}

CallbackScope::~CallbackScope() {
  if (kind_ == CallbackKind::kUnderLock) --t_underLockDepth;
  --t_callbackDepth;
}

// The previous base is saved so that nested scopes restore it correctly.
LibraryWorkScope::LibraryWorkScope() : outerBase_(t_libraryBase) { t_libraryBase = t_callbackDepth; }
LibraryWorkScope::~LibraryWorkScope() { t_libraryBase = outerBase_; }

LibraryThreadScope::LibraryThreadScope() { ++t_libraryThread; }
LibraryThreadScope::~LibraryThreadScope() { --t_libraryThread; }

void RefuseInCallbackUnderLock(const char* unit, int line, const char* function, RefusedCall kind) {
  // Outside such a callback this returns normally; kind selects only the message, not the error
  // code.
  if (!InCallbackUnderLock()) return;
  RaiseError(unit, line, function,
             kind == RefusedCall::kList
                 ? TranslateText("Interface and camera lists cannot be read or updated from inside a logging event "
                                 "handler.")
                 : TranslateText("This call waits for the library's threads and cannot be made from inside a logging "
                                 "event handler."),
             KELVORANE_ERR_RESOURCE_IN_USE);
}

}  // namespace Kelvorane::detail
