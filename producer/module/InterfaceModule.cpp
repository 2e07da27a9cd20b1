// Interface modules: the device list of one interface and device opening.
#include "InterfaceModule.h"

#include "Library.h"

#include "EventMessages.h"
#include "Faults.h"

namespace norq::sim {

// Works from the node alone, so an interface can be described without an InterfaceModule for it.
// An unknown command leaves the output arguments alone.
GC_ERROR InterfaceNodeInfo(const InterfaceNode& node, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
                           size_t* piSize) {
  switch (cmd) {
    case INTERFACE_INFO_ID:
      return InfoValue::String(node.id).WriteTo(piType, pBuffer, piSize);
    case INTERFACE_INFO_DISPLAYNAME:
      return InfoValue::String(node.displayName).WriteTo(piType, pBuffer, piSize);
    case INTERFACE_INFO_TLTYPE:
      return InfoValue::String(TlType(node.transport)).WriteTo(piType, pBuffer, piSize);
    default:
      return GC_ERR_INVALID_PARAMETER;
  }
}

// ----- Interface -------------------------------------------------------------------------------

InterfaceModule::InterfaceModule(std::shared_ptr<InterfaceNode> node, void* systemHandle)
    : ModuleBase(kKind),
      node_(std::move(node)),
      systemHandle_(systemHandle),
      deviceEvents_(NORQ_EVENT_DEVICE_ARRIVAL_REMOVAL, kDeviceArrivalEventSize, false) {
  // Built in the constructor body because Features() hands out list_ and captures this, so the
  // members must exist by then.
  port_ = std::make_unique<LocalPort>(
      PortIdentity{node_->id, TlType(node_->transport), "TLInterface", "InterfacePort", false, {}},
      DescriptionInfo{"NORQ_GenTL_Interface", "NORQ simulated interface", "NORQ_TLInterface", false}, Features());
}

std::vector<Feature> InterfaceModule::Features() {
  std::vector<Feature> f;
  f.push_back(Feature::Text("InterfaceID", [this] { return node_->id; }));
  f.push_back(Feature::Text("InterfaceDisplayName", [this] { return node_->displayName; }));
  f.push_back(
      Feature::Enum("InterfaceType", TransportTypeEntries(), [this] { return TransportTypeValue(node_->transport); }));
  // The command has nowhere to report whether the list changed, hence the null argument.
  f.push_back(Feature::Cmd("DeviceUpdateList", [this](int64_t) { return UpdateDeviceList(nullptr); }));
  AddSelector(f, "DeviceSelector",
              {"DeviceID", "DeviceVendorName", "DeviceModelName", "DeviceSerialNumber", "DeviceAccessStatus"}, list_);
  // Wraps a plain getter so that it reads whichever device is selected at the time of the read, or
  // gives an empty string when none is. The inner lambda copies get, because the parameter is gone
  // by the time the feature is read.
  auto text = [this](std::string (*get)(DeviceNode&)) {
    return [this, get] {
      auto node = list_.Selected();
      return node ? get(*node) : std::string();
    };
  };
  f.push_back(Feature::Text("DeviceID", text([](DeviceNode& n) { return n.id; }), true));
  f.push_back(
      Feature::Text("DeviceVendorName", text([](DeviceNode& n) { return n.registers->Settings().vendor; }), true));
  f.push_back(
      Feature::Text("DeviceModelName", text([](DeviceNode& n) { return n.registers->Settings().model; }), true));
  f.push_back(
      Feature::Text("DeviceSerialNumber", text([](DeviceNode& n) { return n.registers->Settings().serial; }), true));
  Feature status = Feature::Enum("DeviceAccessStatus", AccessStatusEntries(), [this] {
    auto node = list_.Selected();
    return node ? int64_t{AccessStatus(*node)} : int64_t{0};
  });
  status.isVolatile = true;
  f.push_back(status);
  return f;
}

EventQueue* InterfaceModule::Queue(EVENT_TYPE type) {
  // One queue: its messages take the CoaXPress layout while the module reports that TL ID.
  return type == NORQ_EVENT_DEVICE_ARRIVAL_REMOVAL || type == kCxpInterfaceEvent ? &deviceEvents_ : nullptr;
}

// Only the call that marks the module closed goes on. The mark comes before the open devices are
// shut down: OpenDevice tests it under mutex_, so a late open is refused instead of adding a
// device that nobody closes. The handle is removed last.
void InterfaceModule::Shutdown() {
  if (!MarkClosed()) return;
  ShutdownOpen(mutex_, open_);
  CloseEvents(*this, {NORQ_EVENT_DEVICE_ARRIVAL_REMOVAL});
  Library::Get().Handles().Remove(Handle());
}

// Replaces the listed devices with those the topology has now for this interface. The caller may
// pass null when it does not need to know whether they differ.
GC_ERROR InterfaceModule::UpdateDeviceList(bool8_t* changed) {
  const bool different = list_.Update(Library::Get().Devices().Devices(*node_));
  if (changed != nullptr) *changed = different ? 1 : 0;
  return GC_ERR_SUCCESS;
}

// Answers from list_, not from the topology, so a device that arrived since the last update is not
// counted yet.
uint32_t InterfaceModule::NumDevices() { return static_cast<uint32_t>(list_.Size()); }

GC_ERROR InterfaceModule::DeviceId(uint32_t index, std::string* id) { return IdAt(list_, index, id); }

std::shared_ptr<DeviceNode> InterfaceModule::FindDevice(const std::string& id) { return list_.Find(id); }

// Opens a device that list_ already holds, so an update must have listed it first. The checks run
// from the cheapest to those that need locks, and *handle is written only once all of them have
// passed.
GC_ERROR InterfaceModule::OpenDevice(const std::string& id, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* handle) {
  if (flags < DEVICE_ACCESS_NONE || flags > DEVICE_ACCESS_EXCLUSIVE) return GC_ERR_INVALID_PARAMETER;
  std::shared_ptr<DeviceNode> node = FindDevice(id);
  // The list can still hold a device that has gone since the last update, so being found is not
  // enough.
  if (!node || node->removed) return GC_ERR_INVALID_ID;
  Options& options = GlobalOptions();
  if (options.devOpenDelayMs.load() != 0) {
    // A device that takes long to open (a network camera answering slowly): the sleep is logged as
    // it starts, and holds no lock of the module.
    Calls().Record("Wait IFOpenDevice");
    // Library::Close clears its initialised state before it wakes sleepers, so the condition is
    // true by then and the delay does not hold up closing.
    options.Sleep(options.devOpenDelayMs, [] { return !Library::Get().Initialised(); });
  }
  // The second test covers control and exclusive access alike, as both compare at or above
  // DEVICE_ACCESS_CONTROL.
  if ((flags == DEVICE_ACCESS_READONLY && options.refuseReadOnly) ||
      (flags >= DEVICE_ACCESS_CONTROL && options.refuseControl))
    return GC_ERR_ACCESS_DENIED;
  std::lock_guard lock(mutex_);
  // The interface may have been closed during the delay, so its state is tested here, under the
  // lock that also covers adding to open_.
  if (IsClosed()) return ClosedHandle();
  std::shared_ptr<DeviceModule> device;
  {
    // Testing node->open and setting it happen under one lock, so of two opens racing for the same
    // device one gets GC_ERR_RESOURCE_IN_USE. A module that has expired or is closed does not
    // block a new open.
    std::lock_guard nodeLock(node->mutex);
    if (auto open = node->open.lock(); open && !open->IsClosed()) return GC_ERR_RESOURCE_IN_USE;
    device = std::make_shared<DeviceModule>(node, flags, Handle());
    node->open = device;
  }
  *handle = Library::Get().Handles().Add(device);
  device->Attach();
  LiveModules(open_);  // devices closed since: their entries would otherwise stay until IFClose
  open_.push_back(device);
  return GC_ERR_SUCCESS;
}

GC_ERROR InterfaceModule::Info(INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return InterfaceNodeInfo(*node_, cmd, piType, pBuffer, piSize);
}

}  // namespace norq::sim
