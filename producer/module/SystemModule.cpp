// The system module: the interface list and hot-plug notifications.
#include "SystemModule.h"

#include "Library.h"

#include "EventMessages.h"

namespace norq::sim {

// ----- System ----------------------------------------------------------------------------------

SystemModule::SystemModule(uint32_t buildGentlMinor)
    : ModuleBase(kKind),
      buildGentlMinor_(buildGentlMinor),
      interfaceEvents_(NORQ_EVENT_INTERFACE_ARRIVAL_REMOVAL, kInterfaceEventSize, false) {
  // Built in the constructor body, where the members are already constructed, as the feature
  // callbacks capture this and read list_ and buildGentlMinor_ later.
  port_ = std::make_unique<LocalPort>(
      PortIdentity{NORQ_TL_ID, "Mixed", "TLSystem", "TLPort", false, {}},
      DescriptionInfo{"NORQ_GenTL_System", "NORQ simulated transport layer", "NORQ_TLSystem", false}, Features());
}

std::vector<Feature> SystemModule::Features() {
  // Gives null while no interface is selected; the two features below then read as an empty
  // string.
  auto selected = [this] { return list_.Selected(); };
  std::vector<Feature> f;
  // The same answers as the information queries (TL_INFO_ID, TL_INFO_GENTL_VER_MINOR), options
  // included; volatile, as the options may change while the description is in use.
  f.push_back(Feature::Text(
      "TLID", [] { return GlobalOptions().TlId(); }, true));
  f.push_back(Feature::Text("TLVendorName", [] { return std::string("NORQ"); }));
  f.push_back(Feature::Text("TLModelName", [] { return std::string(NORQ_TL_ID); }));
  f.push_back(Feature::Text("TLVersion", [] { return std::string("1.0"); }));
  auto types = TransportTypeEntries();
  // Overwrites the last entry of this local list, so the list must not be empty. The value 5 has
  // to match what the TLType getter below returns.
  types.back() = {"Mixed", 5};
  types.push_back({"Custom", 6});
  f.push_back(Feature::Enum("TLType", types, [] { return int64_t{5}; }));
  f.push_back(Feature::Int("GenTLVersionMajor", [] { return int64_t{GENTL_VERSION_MAJOR}; }));
  Feature minor =
      Feature::Int("GenTLVersionMinor", [this] { return int64_t{GlobalOptions().GentlMinor(buildGentlMinor_)}; });
  minor.isVolatile = true;
  f.push_back(minor);
  // A command has nowhere to put the changed flag, so it passes null. It refreshes the same list_
  // that the index and ID lookups read.
  f.push_back(Feature::Cmd("InterfaceUpdateList", [this](int64_t) { return UpdateInterfaceList(nullptr); }));
  AddSelector(f, "InterfaceSelector", {"InterfaceID", "InterfaceDisplayName"}, list_);
  f.push_back(Feature::Text(
      "InterfaceID",
      [selected] {
        auto node = selected();
        return node ? node->id : std::string();
      },
      true));
  f.push_back(Feature::Text(
      "InterfaceDisplayName",
      [selected] {
        auto node = selected();
        return node ? node->displayName : std::string();
      },
      true));
  return f;
}

EventQueue* SystemModule::Queue(EVENT_TYPE type) {
  return type == NORQ_EVENT_INTERFACE_ARRIVAL_REMOVAL ? &interfaceEvents_ : nullptr;
}

void SystemModule::Shutdown() {
  // A second call ends here. The order matters: the module is marked closed first, then the open
  // interfaces go down, and its own events and handle go last.
  if (!MarkClosed()) return;
  ShutdownOpen(mutex_, open_);
  CloseEvents(*this, {NORQ_EVENT_INTERFACE_ARRIVAL_REMOVAL});
  Library::Get().Handles().Remove(Handle());
}

GC_ERROR SystemModule::UpdateInterfaceList(bool8_t* changed) {
  // Copies the current topology into list_. An interface plugged in since the last update is not
  // found by ID or index until this runs again.
  const bool different = list_.Update(Library::Get().Devices().Interfaces());
  if (changed != nullptr) *changed = different ? 1 : 0;
  return GC_ERR_SUCCESS;
}

uint32_t SystemModule::NumInterfaces() { return static_cast<uint32_t>(list_.Size()); }

GC_ERROR SystemModule::InterfaceId(uint32_t index, std::string* id) { return IdAt(list_, index, id); }

std::shared_ptr<InterfaceNode> SystemModule::FindInterface(const std::string& id) { return list_.Find(id); }

GC_ERROR SystemModule::OpenInterface(const std::string& id, IF_HANDLE* handle) {
  std::shared_ptr<InterfaceNode> node = FindInterface(id);
  if (!node) return GC_ERR_INVALID_ID;
  std::lock_guard lock(mutex_);
  // Checked under the mutex: Shutdown marks the module closed before it goes through open_, so no
  // interface can slip into open_ after that pass.
  if (IsClosed()) return ClosedHandle();
  for (auto& itf : LiveModules(open_)) {
    if (itf->Node().id != id) continue;
    // A second open of the same interface either fails as in use or, with the option set, gets the
    // handle that already exists.
    if (!GlobalOptions().sameInterfaceHandle.load()) return GC_ERR_RESOURCE_IN_USE;
    *handle = itf->Handle();
    return GC_ERR_SUCCESS;
  }
  auto itf = std::make_shared<InterfaceModule>(node, Handle());
  *handle = Library::Get().Handles().Add(itf);
  // open_ takes a weak reference only, so an entry here does not keep a closed interface module
  // alive.
  open_.push_back(itf);
  return GC_ERR_SUCCESS;
}

GC_ERROR SystemModule::InterfaceInfo(const std::string& id, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType,
                                     void* pBuffer, size_t* piSize) {
  std::shared_ptr<InterfaceNode> node = FindInterface(id);
  if (!node) return GC_ERR_INVALID_ID;
  return InterfaceNodeInfo(*node, cmd, piType, pBuffer, piSize);
}

void SystemModule::OnInterfaceChange(bool arrival, const std::string& interfaceId) {
  interfaceEvents_.Push(InterfaceArrivalMessage(arrival, interfaceId));
}

void SystemModule::OnDeviceChange(bool arrival, const std::string& interfaceId, DeviceNode& node) {
  std::vector<std::shared_ptr<InterfaceModule>> live;
  {
    // Strong references are copied under the lock and used after it is released: the modules stay
    // alive during the pushes, and mutex_ is not held while they run.
    std::lock_guard lock(mutex_);
    live = LiveModules(open_);
  }
  const bool cxp = CxpInterfaceEvents();
  for (auto& itf : live) {
    if (itf->Node().id != interfaceId) continue;
    // The CoaXPress form carries just an event ID; the other form names the device by serial
    // number and ID.
    itf->PushDeviceEvent(cxp ? CxpInterfaceMessage(arrival ? kCxpDeviceArrival : kCxpDeviceRemoval)
                             : DeviceArrivalMessage(arrival, node.registers->Settings().serial, node.id));
  }
}

GC_ERROR SystemModule::FireInterfaceEvent(const std::string& interfaceId, int32_t eventId) {
  std::vector<std::shared_ptr<InterfaceModule>> live;
  {
    std::lock_guard lock(mutex_);
    live = LiveModules(open_);
  }
  bool pushed = false;
  for (auto& itf : live) {
    // The push stands left of the || so that it runs for each matching module. With two open
    // modules, the reverse order would skip the second once the first had succeeded.
    if (itf->Node().id == interfaceId) pushed = itf->PushDeviceEvent(CxpInterfaceMessage(eventId)) || pushed;
  }
  return pushed ? GC_ERR_SUCCESS : GC_ERR_NOT_AVAILABLE;
}

}  // namespace norq::sim
