#include <kelvorane/System.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <kelvorane/KelvoraneVersion.h>
#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"
#include "foundation/Logger.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/SystemImpl.h"

KELV_SOURCE_UNIT("Public/System");

namespace Kelvorane {

namespace {

// Process-wide instance state; never destroyed, so that late releases at exit stay safe.
//
// The first GetInstance builds the implementation and the last release deletes it, both with
// `mutex` released (building and deleting wait for the library's threads); meanwhile `changing`
// keeps every other GetInstance waiting, and `changer` names the thread that builds or deletes.
struct InstanceState {
  detail::LibraryMutex mutex{"System instance mutex"};
  int32_t count KELV_GUARDED_BY(mutex) = 0;
  SystemImpl* instance KELV_GUARDED_BY(mutex) = nullptr;
  bool changing KELV_GUARDED_BY(mutex) = false;
  std::thread::id changer KELV_GUARDED_BY(mutex);
  detail::LibraryCondition changed;
  // Calls through a facade that hold the implementation (detail::FacadeCall); the last release
  // waits until none is left before it deletes the implementation.
  std::atomic<int32_t> calls{0};
  detail::LibraryMutex callsMutex{"System calls mutex"};
  detail::LibraryCondition callsDone;
  // Per facade, the system module's node map and port its TLSystemFeatures are bound to: they stay
  // bound after the facade's release (a read racing the release finishes; one that reaches the
  // closed module gets -1002), so the facade keeps both until it goes.
  std::map<const System*, std::shared_ptr<const void>> featureHolds KELV_GUARDED_BY(mutex);
  // Set once the process ends and its producers are closed (CloseAtExit): for good.
  std::atomic<bool> closedAtExit{false};
};
InstanceState& TheInstance() {
  static InstanceState* state = new InstanceState;
  return *state;
}

// Facade calls in progress on this thread, and whether this thread made the last release from
// inside one of them (a node callback of a call): the deletion then follows when the outermost one
// ends, since the release cannot wait for a call of its own thread.
thread_local int t_calls = 0;
thread_local bool t_deletionDue = false;

class SystemPtrInternal : public SystemPtr {
 public:
  explicit SystemPtrInternal(std::shared_ptr<ISystem> object) {
    if (m_pData != nullptr) m_pData->m_pT = std::move(object);
  }
  ~SystemPtrInternal() override = default;
};

void RefuseOnCallbackThread(const char* function) {
  if (detail::InLibraryCallback()) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, function,
               TranslateText("The system instance cannot be acquired or released from a library callback thread."));
  }
}

// The end of a change of the instance (built or deleted, with `made` as the instance): other
// GetInstance calls go on.
void EndChange(InstanceState& state, SystemImpl* made) {
  {
    detail::LockGuard<detail::LibraryMutex> lock(state.mutex);
    state.instance = made;
    state.changing = false;
    state.changer = std::thread::id();
  }
  state.changed.notify_all();
}

// The rest of the last release (`changing` is set): waits for the calls that read the
// implementation before its facades were cleared, then deletes it, with no library lock held (the
// deletion joins the library's threads).
void DeleteInstance(InstanceState& state) {
  detail::CheckNoLockHeld("waiting for the calls in progress on the released system instance");
  {
    detail::UniqueLock<detail::LibraryMutex> calls(state.callsMutex);
    state.callsDone.wait(calls, [&] { return state.calls.load() == 0; });
  }
  SystemImpl* old = nullptr;
  {
    detail::LockGuard<detail::LibraryMutex> lock(state.mutex);
    old = state.instance;
  }
  delete old;
  EndChange(state, nullptr);
}

// One facade call less; the last one wakes a release that waits for them.
void EndCall(InstanceState& state) {
  if (state.calls.fetch_sub(1) == 1) {
    detail::LockGuard<detail::LibraryMutex> lock(state.callsMutex);
    state.callsDone.notify_all();
  }
}

// The process ends (an exit handler): the instance's producers are closed while they can still
// answer. A handle kept in a global or static object of the application is made before the
// producer module is loaded, so it goes after the module's own static objects (they go in the
// reverse order of their making), and its last release would call a module that has gone.
// GetInstance registers this handler after loading and initialising the module, so it runs before
// the module's objects go. The instance stays for the handles the application still has: from here
// on their system calls answer -1002, no new instance is built, and the last release deletes the
// instance without calling a producer. An exit made on one of the library's threads (from a
// callback) leaves the producers open: closing them would wait for that thread.
void CloseAtExit() {
  if (detail::InLibraryCallback() || detail::OnLibraryThread()) return;
  InstanceState& state = TheInstance();
  SystemImpl* impl = nullptr;
  {
    detail::LockGuard<detail::LibraryMutex> lock(state.mutex);
    if (state.instance == nullptr || state.changing || state.closedAtExit.load()) return;
    state.closedAtExit = true;
    impl = state.instance;
    state.calls.fetch_add(1);  // a release meanwhile waits for the close
  }
  try {
    impl->CloseProducers();
  } catch (...) {
    // Nothing leaves an exit handler; what could not be closed stays open.
  }
  EndCall(state);
}

// What the last release finds still held by the application.
enum class Held { kNothing, kInterface, kCamera };

}  // namespace

// ---- System ------------------------------------------------------------------------------

ISystem::~ISystem() = default;
SystemPtr::~SystemPtr() = default;

System::System() : m_pImpl(nullptr) {}

System::~System() {
  try {
    ReleaseInstance();
  } catch (const Exception&) {
    // The last release was refused (an interface or camera is still held): the instance stays
    // for the holders; the share of this facade is given back.
    InstanceState& state = TheInstance();
    detail::LockGuard<detail::LibraryMutex> lock(state.mutex);
    if (__atomic_load_n(&m_pImpl, __ATOMIC_SEQ_CST) != nullptr && state.count > 1) --state.count;
  }
  // Nothing reads this facade's members any more; the node map may go with the hold.
  std::shared_ptr<const void> hold;
  {
    InstanceState& state = TheInstance();
    detail::LockGuard<detail::LibraryMutex> lock(state.mutex);
    const auto found = state.featureHolds.find(this);
    if (found != state.featureHolds.end()) {
      hold = std::move(found->second);
      state.featureHolds.erase(found);
    }
  }
}

SystemPtr System::GetInstance() {
  RefuseOnCallbackThread("GetInstance");
  InstanceState& state = TheInstance();
  std::shared_ptr<System> facade;
  bool build = false;
  try {
    facade = std::make_shared<System>();
    detail::UniqueLock<detail::LibraryMutex> lock(state.mutex);
    if (state.changing) {
      // The thread that builds or deletes the instance (its own node callbacks), or one inside a
      // call that the last release waits for, would wait for itself.
      if (state.changer == std::this_thread::get_id() || t_calls > 0) {
        lock.unlock();
        KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "GetInstance",
                   TranslateText("The system instance cannot be acquired while it is built or released on a thread "
                                 "that waits for this one."));
      }
      lock.unlock();
      detail::CheckNoLockHeld("waiting for the system instance to be built or released");
      lock.lock();
      state.changed.wait(lock, [&]() KELV_REQUIRES(state.mutex) { return !state.changing; });
    }
    if (state.closedAtExit.load()) {
      lock.unlock();
      KELV_THROW(KELVORANE_ERR_ABORT, "GetInstance", TranslateText("System instance cannot be acquired."));
    }
    if (state.instance == nullptr) {
      state.changing = true;
      state.changer = std::this_thread::get_id();
      build = true;
    } else {
      ++state.count;
      facade->m_pImpl = state.instance;
    }
  } catch (const Exception&) {
    throw;
  } catch (const std::exception&) {
    KELV_THROW(KELVORANE_ERR_ABORT, "GetInstance", TranslateText("System instance cannot be acquired."));
  }
  if (build) {
    // Built without the instance mutex: opening the producer waits for the library's threads.
    SystemImpl* made = nullptr;
    try {
      made = new SystemImpl();
    } catch (const Exception& e) {
      EndChange(state, nullptr);
      KELV_THROW(KELVORANE_ERR_ABORT, "GetInstance",
                 TranslateText("System instance cannot be acquired. ") + TranslateText(e.GetErrorMessage()));
    } catch (const std::exception&) {
      EndChange(state, nullptr);
      KELV_THROW(KELVORANE_ERR_ABORT, "GetInstance", TranslateText("System instance cannot be acquired."));
    }
    {
      detail::LockGuard<detail::LibraryMutex> lock(state.mutex);
      ++state.count;
      facade->m_pImpl = made;
    }
    EndChange(state, made);
    // After the module's static objects were made, so that it runs before they go: once, and again
    // whenever a module is loaded anew (one unloaded by an earlier last release makes them again).
    static std::atomic<bool> closeRegistered{false};
    const bool first = !closeRegistered.exchange(true);
    if (first || made->LoadedModuleAnew()) std::atexit(CloseAtExit);
  }
  try {
    facade->TLSystemFeatures = facade->GetTLNodeMap();
    // The facade is not published yet: its share keeps the implementation.
    std::shared_ptr<const void> hold = facade->m_pImpl->HoldTLNodeMap();
    {
      detail::LockGuard<detail::LibraryMutex> lock(state.mutex);
      state.featureHolds[facade.get()] = std::move(hold);
    }
    return SystemPtrInternal(facade);
  } catch (const Exception& e) {
    KELV_THROW(KELVORANE_ERR_ABORT, "GetInstance",
               TranslateText("System instance cannot be acquired. ") + TranslateText(e.GetErrorMessage()));
  } catch (const std::exception&) {
    KELV_THROW(KELVORANE_ERR_ABORT, "GetInstance", TranslateText("System instance cannot be acquired."));
  }
}

void System::ReleaseInstance() {
  if (__atomic_load_n(&m_pImpl, __ATOMIC_SEQ_CST) == nullptr) return;
  RefuseOnCallbackThread("ReleaseInstance");
  InstanceState& state = TheInstance();
  // The last share gives the implementation back only when the application holds nothing of it.
  // The check waits for the producer's worker, so it runs without the instance mutex, inside a call
  // of this facade (the implementation stays meanwhile); the count is looked at again afterwards.
  bool checked = false;
  Held held = Held::kNothing;
  detail::UniqueLock<detail::LibraryMutex> lock(state.mutex);
  for (;;) {
    // Released by another thread meanwhile: its share is given back already.
    if (__atomic_load_n(&m_pImpl, __ATOMIC_SEQ_CST) == nullptr) return;
    if (state.count != 1 || checked) break;
    lock.unlock();
    {
      const detail::FacadeCall impl(m_pImpl, nullptr);
      if (!impl) return;
      held = impl->IsInterfaceInUse() ? Held::kInterface : impl->IsCameraInUse() ? Held::kCamera : Held::kNothing;
    }
    checked = true;
    lock.lock();
  }
  if (state.count == 1 && held != Held::kNothing) {
    lock.unlock();
    if (held == Held::kInterface) {
      KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "ReleaseInstance",
                 TranslateText("Can't clear a interface because something still holds a reference to the interface"));
    }
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "ReleaseInstance",
               TranslateText("Can't clear a camera because something still holds a reference to the camera"));
  }
  // Cleared before the implementation goes: a call on another thread that reads the facade from
  // now on gets -1002, and one that read it before is waited for.
  __atomic_store_n(&m_pImpl, nullptr, __ATOMIC_SEQ_CST);
  if (state.count > 0 && --state.count == 0) {
    // No facade holds the implementation any more: only calls that read it before are left, and
    // none can begin. A GetInstance meanwhile waits for the deletion.
    state.changing = true;
    state.changer = std::this_thread::get_id();
    lock.unlock();
    if (t_calls > 0) {
      t_deletionDue = true;  // inside a call of this thread: deleted when the outermost one ends
    } else {
      DeleteInstance(state);
    }
  } else {
    lock.unlock();
  }
}

detail::FacadeCall::FacadeCall(SystemImpl* const& slot, const char* function) {
  InstanceState& state = TheInstance();
  SystemImpl* impl = __atomic_load_n(&slot, __ATOMIC_SEQ_CST);
  if (impl != nullptr) {
    // Counted first, then the facade read again: a release that cleared it meanwhile may already
    // have found no call left, and the implementation is then not to be touched.
    state.calls.fetch_add(1);
    // After the exit's close only the release goes on (a call with no function).
    if (__atomic_load_n(&slot, __ATOMIC_SEQ_CST) != nullptr && (function == nullptr || !state.closedAtExit.load())) {
      impl_ = impl;
      ++t_calls;
      return;
    }
    EndCall(state);
  }
  if (function != nullptr) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, function, GetSystemNotInitializedMessage());
}

detail::FacadeCall::~FacadeCall() {
  if (impl_ == nullptr) return;
  InstanceState& state = TheInstance();
  EndCall(state);
  if (--t_calls == 0 && t_deletionDue) {
    t_deletionDue = false;
    DeleteInstance(state);
  }
}

// Every forwarder first checks that the facade still holds the instance, and then uses what it
// read, for the whole call.
#define KELV_SYSTEM_IMPL(function) (*detail::FacadeCall(m_pImpl, function))

InterfaceList System::GetInterfaces(bool updateInterface) {
  const detail::FacadeCall impl(m_pImpl, "GetInterfaces");
  CPPLogger::GetLogger(1).LogMessage(700, 1, "Kelvorane: GetInterface()");
  return impl->GetInterfaces(updateInterface);
}

void System::UpdateInterfaceList() { KELV_SYSTEM_IMPL("UpdateInterfaceList").UpdateInterfaceList(); }

bool System::UpdateCameras(bool updateInterfaces) {
  return KELV_SYSTEM_IMPL("UpdateCameras").UpdateCameras(updateInterfaces);
}

void System::RegisterEventHandler(EventHandler& handler) {
  KELV_SYSTEM_IMPL("RegisterEventHandler").RegisterEventHandler(handler, false, 0);
}

void System::UnregisterEventHandler(EventHandler& handler) {
  KELV_SYSTEM_IMPL("UnregisterEventHandler").UnregisterEventHandler(handler, false);
}

void System::RegisterInterfaceEventHandler(EventHandler& handler, bool updateInterface) {
  KELV_SYSTEM_IMPL("RegisterInterfaceEventHandler").RegisterInterfaceEventHandler(handler, updateInterface);
}

void System::UnregisterInterfaceEventHandler(EventHandler& handler) {
  KELV_SYSTEM_IMPL("UnregisterInterfaceEventHandler").UnregisterInterfaceEventHandler(handler);
}

void System::RegisterLoggingEventHandler(LoggingEventHandler& handler) {
  KELV_SYSTEM_IMPL("RegisterLoggingEventHandler").RegisterLoggingEventHandler(handler);
}

void System::UnregisterAllLoggingEventHandlers() {
  KELV_SYSTEM_IMPL("UnregisterAllLoggingEventHandlers").UnregisterAllLoggingEventHandlers();
}

void System::UnregisterLoggingEventHandler(LoggingEventHandler& handler) {
  KELV_SYSTEM_IMPL("UnregisterLoggingEventHandler").UnregisterLoggingEventHandler(handler);
}

void System::SetLoggingEventPriorityLevel(KelvoraneLogLevel level) {
  KELV_SYSTEM_IMPL("SetLoggingEventPriorityLevel").SetLoggingEventPriorityLevel(level);
}

KelvoraneLogLevel System::GetLoggingEventPriorityLevel() {
  return KELV_SYSTEM_IMPL("GetLoggingEventPriorityLevel").GetLoggingEventPriorityLevel();
}

bool System::IsInUse() {
  KELV_REFUSE_WAIT_IN_CALLBACK_UNDER_LOCK("IsInUse");  // waits for the producer's worker
  const detail::FacadeCall impl(m_pImpl, "IsInUse");
  return impl->IsInterfaceInUse() || impl->IsCameraInUse();
}

void System::SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                               unsigned long long actionTime, unsigned int* resultSize, ActionCommandResult* results) {
  KELV_SYSTEM_IMPL("SendActionCommand")
      .SendActionCommand(deviceKey, groupKey, groupMask, actionTime, resultSize, results);
}

LibraryVersion System::GetLibraryVersion() {
  return LibraryVersion{KELVORANE_VERSION_MAJOR, KELVORANE_VERSION_MINOR, KELVORANE_VERSION_PATCH,
                        KELVORANE_VERSION_BUILD};
}

GenApi::INodeMap& System::GetTLNodeMap() const { return KELV_SYSTEM_IMPL("GetTLNodeMap").GetTLNodeMap(); }

}  // namespace Kelvorane
