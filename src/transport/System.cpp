#include <kelvorane/System.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <kelvorane/KelvoraneVersion.h>
#include "foundation/CallbackScope.h"
#include "foundation/Logger.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/SystemImpl.h"

KELV_SOURCE_UNIT("Public/System");

namespace Kelvorane {

namespace {

// Process-wide instance state; never destroyed, so that late releases at exit stay safe.
struct InstanceState {
  std::mutex mutex;
  int32_t count = 0;
  SystemImpl* instance = nullptr;
  // Calls through a facade that hold the implementation (detail::FacadeCall); the last release
  // waits until none is left before it deletes the implementation.
  std::atomic<int32_t> calls{0};
  std::mutex callsMutex;
  std::condition_variable callsDone;
  // The last release waits for those calls with `mutex` released (they may run the application's
  // logging handlers); meanwhile `destroying` keeps GetInstance from taking the old implementation
  // or making a second one.
  bool destroying = false;
  std::condition_variable destroyed;
  // Per facade, the system module's node map and port its TLSystemFeatures are bound to: they stay
  // bound after the facade's release (a read racing the release finishes; one that reaches the
  // closed module gets -1002), so the facade keeps both until it goes. Guarded by `mutex`.
  std::map<const System*, std::shared_ptr<const void>> featureHolds;
};
InstanceState& TheInstance() {
  static InstanceState* state = new InstanceState;
  return *state;
}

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
    std::lock_guard<std::mutex> lock(state.mutex);
    if (__atomic_load_n(&m_pImpl, __ATOMIC_SEQ_CST) != nullptr && state.count > 1) --state.count;
  }
  // Nothing reads this facade's members any more; the node map may go with the hold.
  std::shared_ptr<const void> hold;
  {
    InstanceState& state = TheInstance();
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto found = state.featureHolds.find(this);
    if (found != state.featureHolds.end()) {
      hold = std::move(found->second);
      state.featureHolds.erase(found);
    }
  }
}

SystemPtr System::GetInstance() {
  RefuseOnCallbackThread("GetInstance");
  try {
    auto facade = std::make_shared<System>();
    InstanceState& state = TheInstance();
    {
      std::unique_lock<std::mutex> lock(state.mutex);
      state.destroyed.wait(lock, [&] { return !state.destroying; });
      if (state.instance == nullptr) state.instance = new SystemImpl();
      ++state.count;
      facade->m_pImpl = state.instance;
    }
    // The facade is not published yet: its share keeps the implementation.
    facade->TLSystemFeatures = facade->m_pImpl->GetTLNodeMap();
    std::shared_ptr<const void> hold = facade->m_pImpl->HoldTLNodeMap();
    {
      std::lock_guard<std::mutex> lock(state.mutex);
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
  std::unique_lock<std::mutex> lock(state.mutex);
  // Released by another thread meanwhile: its share is given back already.
  if (__atomic_load_n(&m_pImpl, __ATOMIC_SEQ_CST) == nullptr) return;
  if (state.count == 1) {
    if (state.instance->IsInterfaceInUse()) {
      KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "ReleaseInstance",
                 TranslateText("Can't clear a interface because something still holds a reference to the interface"));
    }
    if (state.instance->IsCameraInUse()) {
      KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "ReleaseInstance",
                 TranslateText("Can't clear a camera because something still holds a reference to the camera"));
    }
  }
  // Cleared before the implementation goes: a call on another thread that reads the facade from
  // now on gets -1002, and one that read it before is waited for.
  __atomic_store_n(&m_pImpl, nullptr, __ATOMIC_SEQ_CST);
  if (state.count > 0 && --state.count == 0) {
    // No facade holds the implementation any more: only calls that read it before are left, and
    // none can begin. They are waited for without the instance mutex; the deletion itself runs
    // under it, as the construction does.
    state.destroying = true;
    lock.unlock();
    {
      std::unique_lock<std::mutex> calls(state.callsMutex);
      state.callsDone.wait(calls, [&] { return state.calls.load() == 0; });
    }
    lock.lock();
    delete state.instance;
    state.instance = nullptr;
    state.destroying = false;
    state.destroyed.notify_all();
  }
}

detail::FacadeCall::FacadeCall(SystemImpl* const& slot, const char* function) {
  InstanceState& state = TheInstance();
  SystemImpl* impl = __atomic_load_n(&slot, __ATOMIC_SEQ_CST);
  if (impl != nullptr) {
    // Counted first, then the facade read again: a release that cleared it meanwhile may already
    // have found no call left, and the implementation is then not to be touched.
    state.calls.fetch_add(1);
    if (__atomic_load_n(&slot, __ATOMIC_SEQ_CST) != nullptr) {
      impl_ = impl;
      return;
    }
    if (state.calls.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lock(state.callsMutex);
      state.callsDone.notify_all();
    }
  }
  KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, function, GetSystemNotInitializedMessage());
}

detail::FacadeCall::~FacadeCall() {
  InstanceState& state = TheInstance();
  if (state.calls.fetch_sub(1) == 1) {
    std::lock_guard<std::mutex> lock(state.callsMutex);
    state.callsDone.notify_all();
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
