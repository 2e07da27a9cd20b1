#include <kelvorane/System.h>

#include <mutex>

#include <kelvorane/KelvoraneVersion.h>
#include "TransportLayerSystemMembers.h"
#include "features/FeatureMembers.h"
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
    if (m_pImpl != nullptr && state.count > 1) --state.count;
  }
}

SystemPtr System::GetInstance() {
  RefuseOnCallbackThread("GetInstance");
  try {
    auto facade = std::make_shared<System>();
    InstanceState& state = TheInstance();
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      if (state.instance == nullptr) state.instance = new SystemImpl();
      ++state.count;
      facade->m_pImpl = state.instance;
    }
    facade->TLSystemFeatures = facade->GetTLNodeMap();
    return SystemPtrInternal(facade);
  } catch (const Exception& e) {
    KELV_THROW(KELVORANE_ERR_ABORT, "GetInstance",
               TranslateText("System instance cannot be acquired. ") + TranslateText(e.GetErrorMessage()));
  } catch (const std::exception&) {
    KELV_THROW(KELVORANE_ERR_ABORT, "GetInstance", TranslateText("System instance cannot be acquired."));
  }
}

void System::ReleaseInstance() {
  if (m_pImpl == nullptr) return;
  RefuseOnCallbackThread("ReleaseInstance");
  InstanceState& state = TheInstance();
  std::lock_guard<std::mutex> lock(state.mutex);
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
  if (state.count > 0 && --state.count == 0) {
    delete state.instance;
    state.instance = nullptr;
  }
  m_pImpl = nullptr;
  features::BindMembers(TLSystemFeatures, nullptr);
}

// Every forwarder first checks that the facade still holds the instance.
#define KELV_SYSTEM_IMPL(function) \
  (m_pImpl != nullptr              \
       ? *m_pImpl                  \
       : (KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, function, GetSystemNotInitializedMessage()), *m_pImpl))

InterfaceList System::GetInterfaces(bool updateInterface) {
  SystemImpl& impl = KELV_SYSTEM_IMPL("GetInterfaces");
  CPPLogger::GetLogger(1).LogMessage(700, 1, "Kelvorane: GetInterface()");
  return impl.GetInterfaces(updateInterface);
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
  SystemImpl& impl = KELV_SYSTEM_IMPL("IsInUse");
  return impl.IsInterfaceInUse() || impl.IsCameraInUse();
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
