// System and interface modules, and the device information both of them answer.
#include "Library.h"

#include "EventMessages.h"

namespace norq::sim {
namespace {

// Adds a list selector (InterfaceSelector, DeviceSelector) and its hidden maximum.
template <typename Node>
void AddSelector(std::vector<Feature>& f, const std::string& name, std::vector<std::string> selected,
                 NodeList<Node>& list) {
  // Both lambdas hold the list by reference, so the list has to stay in place for as long as the
  // feature can be read or written.
  Feature selector = Feature::Int(
      name, [&list] { return list.Selector(); }, [&list](int64_t v) { return list.Select(v); });
  selector.isVolatile = true;
  selector.min = 0;
  // The maximum is found by name, so this string must match the companion feature added below:
  // InterfaceSelector reads its limit from InterfaceSelectorMax.
  selector.pMax = name + "Max";
  selector.selected = std::move(selected);
  f.push_back(selector);
  Feature max = Feature::Int(name + "Max", [&list] {
    // The highest index is one below the size: three entries give 2. An empty list gives 0,
    // because 0 - 1 would wrap around in size_t.
    const size_t n = list.Size();
    return static_cast<int64_t>(n == 0 ? 0 : n - 1);
  });
  // Volatile because the limit moves whenever an update changes the list's size.
  max.hidden = max.isVolatile = true;
  f.push_back(max);
}

// Drops expired entries and returns the live ones.
template <typename T>
std::vector<std::shared_ptr<T>> LiveModules(std::vector<std::weak_ptr<T>>& list) {
  // Callers hold the mutex that guards the list, since it is rebuilt in place. The strong
  // references returned keep the modules alive after that mutex is released.
  std::vector<std::shared_ptr<T>> live;
  for (auto& weak : list) {
    // A closed module can still exist while someone holds a reference to it, so an entry has to
    // pass both tests: not expired and not closed.
    if (auto strong = weak.lock(); strong && !strong->IsClosed()) live.push_back(std::move(strong));
  }
  list.clear();
  for (auto& strong : live) list.push_back(strong);
  return live;
}

// Shuts down every module still open through a parent (`mutex` guards `open`).
template <typename T>
void ShutdownOpen(std::mutex& mutex, std::vector<std::weak_ptr<T>>& open) {
  // Declared outside the locked block so that the references outlast the lock. The children are
  // then shut down without the parent's mutex held, and a last reference dropped here is also
  // released outside it.
  std::vector<std::shared_ptr<T>> live;
  {
    std::lock_guard lock(mutex);
    live = LiveModules(open);
    open.clear();
  }
  for (auto& module : live) module->Shutdown();
}

// Writes the ID of entry `index` of a list.
template <typename Node>
GC_ERROR IdAt(const NodeList<Node>& list, uint32_t index, std::string* id) {
  // The entry is held by a shared pointer while its ID is copied. With no entry at the index, the
  // output string is left untouched.
  std::shared_ptr<Node> node = list.At(index);
  if (!node) return GC_ERR_INVALID_INDEX;
  *id = node->id;
  return GC_ERR_SUCCESS;
}

// Shared by the system, which looks the interface up by ID, and by an open interface, which passes
// its own node. Both therefore give the same answers.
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

}  // namespace

// The status is derived from the module currently open on the node, not stored. No open module
// means the device is free for read and write. Flags below control, DEVICE_ACCESS_NONE included,
// are reported as open read-only.
int32_t AccessStatus(DeviceNode& node) {
  std::shared_ptr<DeviceModule> open = node.OpenModule();
  if (!open) return DEVICE_ACCESS_STATUS_READWRITE;
  // Opened here: "OpenReadWrite" (5), or "Busy" (4) as some producers report it (option).
  return open->AccessFlags() >= DEVICE_ACCESS_CONTROL ? GlobalOptions().openAccessStatus.load()
                                                      : DEVICE_ACCESS_STATUS_OPEN_READONLY;
}

// Custom has to stay last: the system module copies this table and overwrites its last entry to
// make room for Mixed.
const std::vector<std::pair<std::string, int64_t>>& TransportTypeEntries() {
  static const std::vector<std::pair<std::string, int64_t>> entries = {
      {"GigEVision", 0}, {"CameraLink", 1}, {"CameraLinkHS", 2}, {"CoaXPress", 3}, {"USB3Vision", 4}, {"Custom", 5}};
  return entries;
}

// The numbers must agree with the DEVICE_ACCESS_STATUS values, because DeviceAccessStatus returns
// the result of AccessStatus unchanged as the entry value.
const std::vector<std::pair<std::string, int64_t>>& AccessStatusEntries() {
  static const std::vector<std::pair<std::string, int64_t>> entries = {
      {"Unknown", 0}, {"ReadWrite", 1},     {"ReadOnly", 2},    {"NoAccess", 3},
      {"Busy", 4},    {"OpenReadWrite", 5}, {"OpenReadOnly", 6}};
  return entries;
}

// Answers from the node and its camera settings, so the device need not be open. Only the access
// status looks at an open module.
GC_ERROR DeviceInfo(DeviceNode& node, DEVICE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  const camera::CameraSettings& s = node.registers->Settings();
  switch (cmd) {
    case DEVICE_INFO_ID:
      return InfoValue::String(node.id).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_VENDOR:
      return InfoValue::String(s.vendor).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_MODEL:
      return InfoValue::String(s.model).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_TLTYPE:
      return InfoValue::String(TlType(node.transport)).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_DISPLAYNAME:
      // Vendor "A", model "B" and serial "7" give "A B (7)".
      return InfoValue::String(s.vendor + " " + s.model + " (" + s.serial + ")").WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_ACCESS_STATUS:
      return InfoValue::I32(AccessStatus(node)).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_USER_DEFINED_NAME:
      return InfoValue::String(s.userId).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_SERIAL_NUMBER:
      return InfoValue::String(s.serial).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_VERSION:
      return InfoValue::String(s.deviceVersion).WriteTo(piType, pBuffer, piSize);
    // Ticks per second: 1000000000 means that one timestamp tick is one nanosecond.
    case DEVICE_INFO_TIMESTAMP_FREQUENCY:
      return InfoValue::U64(1000000000ull).WriteTo(piType, pBuffer, piSize);
    default:
      return GC_ERR_INVALID_PARAMETER;
  }
}

// ----- System ----------------------------------------------------------------------------------

SystemModule::SystemModule()
    : ModuleBase(kKind), interfaceEvents_(NORQ_EVENT_INTERFACE_ARRIVAL_REMOVAL, kInterfaceEventSize, false) {
  // Built in the constructor body, when list_ already exists, because the features hold references
  // to it and to this module.
  port_ = std::make_unique<LocalPort>(
      PortIdentity{NORQ_TL_ID, "Mixed", "TLSystem", "TLPort", false, {}},
      DescriptionInfo{"NORQ_GenTL_System", "NORQ simulated transport layer", "NORQ_TLSystem", false}, Features());
}

std::vector<Feature> SystemModule::Features() {
  // Copied into each feature below and evaluated at every read, so the values follow the selector
  // and later list updates.
  auto selected = [this] { return list_.Selected(); };
  std::vector<Feature> f;
  f.push_back(Feature::Text("TLID", [] { return std::string(NORQ_TL_ID); }));
  f.push_back(Feature::Text("TLVendorName", [] { return std::string("NORQ"); }));
  f.push_back(Feature::Text("TLModelName", [] { return std::string(NORQ_TL_ID); }));
  f.push_back(Feature::Text("TLVersion", [] { return std::string("1.0"); }));
  // Works on a copy, so the shared table keeps Custom at 5 for interfaces. Here the list ends with
  // USB3Vision 4, Mixed 5, Custom 6, and the 5 returned for TLType means Mixed.
  auto types = TransportTypeEntries();
  types.back() = {"Mixed", 5};
  types.push_back({"Custom", 6});
  f.push_back(Feature::Enum("TLType", types, [] { return int64_t{5}; }));
  f.push_back(Feature::Int("GenTLVersionMajor", [] { return int64_t{GENTL_VERSION_MAJOR}; }));
  f.push_back(Feature::Int("GenTLVersionMinor", [] { return int64_t{GENTL_VERSION_MINOR}; }));
  // The command has no way to return the changed flag, hence the null pointer.
  f.push_back(Feature::Cmd("InterfaceUpdateList", [this](int64_t) { return UpdateInterfaceList(nullptr); }));
  AddSelector(f, "InterfaceSelector", {"InterfaceID", "InterfaceDisplayName"}, list_);
  f.push_back(Feature::Text(
      "InterfaceID",
      [selected] {
        auto node = selected();
        // With nothing selected, as with an empty list, the feature reads as an empty string
        // instead of failing.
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
  // The first call marks the module closed and later calls return here. Marking comes before the
  // children are collected: OpenInterface tests the mark under mutex_, so a concurrent open either
  // is already in open_ and gets shut down, or sees the mark and fails.
  if (!MarkClosed()) return;
  ShutdownOpen(mutex_, open_);
  CloseEvents(*this, {NORQ_EVENT_INTERFACE_ARRIVAL_REMOVAL});
  // The handle is removed last, after the child interfaces and the event queue have been closed.
  Library::Get().Handles().Remove(Handle());
}

GC_ERROR SystemModule::UpdateInterfaceList(bool8_t* changed) {
  // The count, index and ID look-ups read list_, so an interface found by the registry becomes
  // visible to them through this update.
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
  // Tested under mutex_ so that no interface can be added once Shutdown has emptied open_.
  if (IsClosed()) return GC_ERR_INVALID_HANDLE;
  // Keeps at most one live module per interface ID. A second open fails as in use or, with the
  // option set, returns the existing handle without creating a module.
  for (auto& itf : LiveModules(open_)) {
    if (itf->Node().id != id) continue;
    if (!GlobalOptions().sameInterfaceHandle.load()) return GC_ERR_RESOURCE_IN_USE;
    *handle = itf->Handle();
    return GC_ERR_SUCCESS;
  }
  auto itf = std::make_shared<InterfaceModule>(node, Handle());
  *handle = Library::Get().Handles().Add(itf);
  // open_ holds weak references: it lets the system find its interfaces for events and shutdown
  // but does not keep them alive.
  open_.push_back(itf);
  return GC_ERR_SUCCESS;
}

GC_ERROR SystemModule::InterfaceInfo(const std::string& id, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType,
                                     void* pBuffer, size_t* piSize) {
  // Looks in the list rather than among the open modules, so an interface can be queried before it
  // is opened.
  std::shared_ptr<InterfaceNode> node = FindInterface(id);
  if (!node) return GC_ERR_INVALID_ID;
  return InterfaceNodeInfo(*node, cmd, piType, pBuffer, piSize);
}

void SystemModule::OnInterfaceChange(bool arrival, const std::string& interfaceId) {
  interfaceEvents_.Push(InterfaceArrivalMessage(arrival, interfaceId));
}

void SystemModule::OnDeviceChange(bool arrival, const std::string& interfaceId, DeviceNode& node) {
  // The open interfaces are copied under the lock and the events are pushed after it is released,
  // so mutex_ is not held during delivery.
  std::vector<std::shared_ptr<InterfaceModule>> live;
  {
    std::lock_guard lock(mutex_);
    live = LiveModules(open_);
  }
  // Read once, so that one change is reported in the same layout to every matching interface. The
  // CoaXPress message carries just an event number, the other one the serial number and device ID.
  const bool cxp = CxpInterfaceEvents();
  for (auto& itf : live) {
    if (itf->Node().id != interfaceId) continue;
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
    // The push stands before the || on purpose: the other way round, the first success would
    // short-circuit and skip the remaining interfaces.
    if (itf->Node().id == interfaceId) pushed = itf->PushDeviceEvent(CxpInterfaceMessage(eventId)) || pushed;
  }
  // Reports failure when no open interface has this ID or when none of the pushes succeeded.
  return pushed ? GC_ERR_SUCCESS : GC_ERR_NOT_AVAILABLE;
}

// ----- Interface -------------------------------------------------------------------------------

InterfaceModule::InterfaceModule(std::shared_ptr<InterfaceNode> node, void* systemHandle)
    : ModuleBase(kKind),
      node_(std::move(node)),
      systemHandle_(systemHandle),
      deviceEvents_(NORQ_EVENT_DEVICE_ARRIVAL_REMOVAL, kDeviceArrivalEventSize, false) {
  // Reads node_ and not the parameter, which is empty after the move in the initializer list.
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
  f.push_back(Feature::Cmd("DeviceUpdateList", [this](int64_t) { return UpdateDeviceList(nullptr); }));
  AddSelector(f, "DeviceSelector",
              {"DeviceID", "DeviceVendorName", "DeviceModelName", "DeviceSerialNumber", "DeviceAccessStatus"}, list_);
  // Turns a plain getter into a feature callback that looks up the selected device at each read.
  // The getter is captured by value because the callback outlives this call.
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
    // Without a selected device the value is 0, the Unknown entry.
    return node ? int64_t{AccessStatus(*node)} : int64_t{0};
  });
  // Opening or closing the device changes the status without any write to this feature, so a
  // cached value would go stale.
  status.isVolatile = true;
  f.push_back(status);
  return f;
}

EventQueue* InterfaceModule::Queue(EVENT_TYPE type) {
  // One queue: its messages take the CoaXPress layout while the module reports that TL ID.
  return type == NORQ_EVENT_DEVICE_ARRIVAL_REMOVAL || type == kCxpInterfaceEvent ? &deviceEvents_ : nullptr;
}

void InterfaceModule::Shutdown() {
  if (!MarkClosed()) return;
  ShutdownOpen(mutex_, open_);
  CloseEvents(*this, {NORQ_EVENT_DEVICE_ARRIVAL_REMOVAL});
  Library::Get().Handles().Remove(Handle());
}

GC_ERROR InterfaceModule::UpdateDeviceList(bool8_t* changed) {
  // Refreshes just the devices of this interface. Until it runs, the device calls below keep
  // answering from the previous list.
  const bool different = list_.Update(Library::Get().Devices().Devices(*node_));
  if (changed != nullptr) *changed = different ? 1 : 0;
  return GC_ERR_SUCCESS;
}

uint32_t InterfaceModule::NumDevices() { return static_cast<uint32_t>(list_.Size()); }

GC_ERROR InterfaceModule::DeviceId(uint32_t index, std::string* id) { return IdAt(list_, index, id); }

std::shared_ptr<DeviceNode> InterfaceModule::FindDevice(const std::string& id) { return list_.Find(id); }

GC_ERROR InterfaceModule::OpenDevice(const std::string& id, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* handle) {
  // The range test relies on the flags being ordered from NONE to EXCLUSIVE; the unknown value
  // lies below NONE and is rejected.
  if (flags < DEVICE_ACCESS_NONE || flags > DEVICE_ACCESS_EXCLUSIVE) return GC_ERR_INVALID_PARAMETER;
  std::shared_ptr<DeviceNode> node = FindDevice(id);
  // list_ can still contain a device that was removed after the last update, so the node's own
  // flag is checked as well.
  if (!node || node->removed) return GC_ERR_INVALID_ID;
  const Options& options = GlobalOptions();
  // Control and exclusive access are refused together by one option, read-only access by the
  // other. DEVICE_ACCESS_NONE passes both tests.
  if ((flags == DEVICE_ACCESS_READONLY && options.refuseReadOnly) ||
      (flags >= DEVICE_ACCESS_CONTROL && options.refuseControl))
    return GC_ERR_ACCESS_DENIED;
  std::lock_guard lock(mutex_);
  if (IsClosed()) return GC_ERR_INVALID_HANDLE;
  std::shared_ptr<DeviceModule> device;
  {
    // mutex_ guards just this interface module, while the node can be reached through another one.
    // Testing and setting node->open under the node's mutex keeps two openers from both
    // succeeding. The lock order is mutex_ first, then the node's mutex.
    std::lock_guard nodeLock(node->mutex);
    // An expired or closed module leaves the node free, so a device can be opened again after it
    // was closed.
    if (auto open = node->open.lock(); open && !open->IsClosed()) return GC_ERR_RESOURCE_IN_USE;
    device = std::make_shared<DeviceModule>(node, flags, Handle());
    node->open = device;
  }
  *handle = Library::Get().Handles().Add(device);
  // Runs after the handle is registered and the node's mutex is released, but still under mutex_.
  device->Attach();
  open_.push_back(device);
  return GC_ERR_SUCCESS;
}

GC_ERROR InterfaceModule::Info(INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  return InterfaceNodeInfo(*node_, cmd, piType, pBuffer, piSize);
}

}  // namespace norq::sim
