/*
 * Keeps the tree of simulated interfaces and their cameras, and changes it as they are plugged in
 * and out. A configuration is first built into local lists and swapped in whole, while later
 * changes edit the lists in place under one mutex. Lookups hand out shared pointers, so a node
 * taken out of the tree lives on for whoever still holds it, with its removed flag set if it is a
 * device. An unplugged camera leaves its settings and non-volatile store in a side list, from
 * which a replug builds a new node.
 */
#include "Library.h"

#include "Faults.h"

#include <algorithm>

namespace norq::sim {

std::shared_ptr<DeviceModule> DeviceNode::OpenModule() {
  // Returns a strong reference, or null if no module is open, so the module cannot be destroyed
  // while the caller uses it.
  std::lock_guard lock(mutex);
  return open.lock();
}

namespace {

std::shared_ptr<InterfaceNode> MakeInterface(const std::string& id, camera::Transport transport,
                                             const std::string& name) {
  auto node = std::make_shared<InterfaceNode>();
  node->id = id;
  node->displayName = name;
  node->transport = transport;
  return node;
}

std::shared_ptr<DeviceNode> MakeDevice(const camera::CameraSettings& settings,
                                       std::shared_ptr<const camera::RegisterSpace::NonVolatile> store = nullptr) {
  auto node = std::make_shared<DeviceNode>();
  // Model "A1" with serial "007" gives "NORQ-A1-007". The transport is not part of the ID, so two
  // cameras that differ only in transport clash.
  node->id = "NORQ-" + settings.model + "-" + settings.serial;
  node->transport = settings.transport;
  try {
    node->registers = std::make_unique<camera::RegisterSpace>(settings, std::move(store));
  } catch (const std::exception&) {
    // Build turns this error into a code and a text; Attach has no handler, so there it passes on
    // to the caller.
    Fail(GC_ERR_INVALID_PARAMETER, "a camera setting is out of range or a pixel format is not supported");
  }
  DeviceNode* raw = node.get();  // the node owns the register space, so it outlives the hooks
  // The hook holds a raw pointer on purpose: a shared one would make the node own itself through
  // its register space, and it would not be freed. With no module open, a command simply succeeds.
  node->registers->SetCommandHook([raw](std::string_view command) {
    Calls().Record("Camera", std::string(command));
    std::shared_ptr<DeviceModule> device = raw->OpenModule();
    return device ? device->OnCameraCommand(command) : GC_ERR_SUCCESS;
  });
  node->registers->SetChangeHook([raw](std::string_view feature) {
    if (GlobalOptions().callLog) {
      std::string value;
      try {
        // A feature that cannot be read as an integer throws here and is logged by name alone; an
        // integer one is logged like "Width=640".
        value = "=" + std::to_string(raw->registers->GetInteger(feature));
      } catch (...) {
      }
      Calls().Record("Camera", std::string(feature) + value);
    }
    if (std::shared_ptr<DeviceModule> device = raw->OpenModule()) device->OnCameraChange();
  });
  return node;
}

}  // namespace

GC_ERROR Topology::Build(const Config& config, std::string* error) {
  int line = 0;  // of the interface or camera being placed
  try {
    BuildFrom(config, &line);
  } catch (const GcError& e) {
    *error = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + e.text;
    return e.code;
  }
  return GC_ERR_SUCCESS;
}

void Topology::BuildFrom(const Config& config, int* line) {
  // Everything is collected in locals, so a failure part way through leaves the members untouched.
  std::vector<std::shared_ptr<InterfaceNode>> interfaces = {
      MakeInterface("NORQ-GEV-0", camera::Transport::GEV, "NORQ GigE Vision Interface 0"),
      MakeInterface("NORQ-U3V-0", camera::Transport::U3V, "NORQ USB3 Vision Interface 0")};
  for (const ExtraInterface& extra : config.interfaces) {
    *line = extra.line;
    // The two default interfaces are in the list already, so an extra one cannot reuse their IDs
    // either.
    for (const auto& itf : interfaces) {
      if (itf->id == extra.id) Fail(GC_ERR_INVALID_PARAMETER, "two interfaces with the same ID");
    }
    interfaces.push_back(MakeInterface(extra.id, extra.transport, extra.id));
  }
  std::vector<std::pair<std::string, Unplugged>> unplugged;
  std::vector<std::string> ids;
  for (size_t i = 0; i < config.cameras.size(); ++i) {
    const camera::CameraSettings& settings = config.cameras[i];
    // Cameras beyond the end of the placement list get a default placement.
    const CameraPlacement placement = i < config.placements.size() ? config.placements[i] : CameraPlacement{};
    *line = placement.line;
    std::shared_ptr<DeviceNode> node = MakeDevice(settings);
    // ids also holds the cameras that start unplugged, which a search of the interfaces would
    // miss.
    for (const std::string& id : ids) {
      if (id == node->id) Fail(GC_ERR_INVALID_PARAMETER, "two cameras with the same model and serial number");
    }
    ids.push_back(node->id);
    std::shared_ptr<InterfaceNode> home;
    for (const auto& itf : interfaces) {
      const bool named = !placement.interfaceId.empty();
      // Without a named interface, the first one of the camera's transport wins. The defaults come
      // first, so a GEV camera lands on NORQ-GEV-0 even if an extra GEV interface exists.
      if ((named && itf->id == placement.interfaceId) || (!named && itf->transport == settings.transport)) {
        home = itf;
        break;
      }
    }
    // The transport needs its own check because a named interface was matched by ID alone.
    if (!home || home->transport != settings.transport)
      Fail(GC_ERR_INVALID_PARAMETER, "a camera names an interface that is missing or of another transport");
    // For a camera that starts unplugged only the ID and settings are kept. Its node served to
    // check the settings and form the ID, and is dropped.
    if (placement.plugged)
      home->devices.push_back(std::move(node));
    else
      unplugged.emplace_back(node->id, Unplugged{home->id, settings, nullptr});
  }
  std::lock_guard lock(mutex_);
  interfaces_ = std::move(interfaces);
  unplugged_ = std::move(unplugged);
}

std::shared_ptr<InterfaceNode> Topology::FindInterfaceLocked(const std::string& id) const {
  for (const auto& itf : interfaces_) {
    if (itf->id == id) return itf;
  }
  return nullptr;
}

std::shared_ptr<DeviceNode> Topology::FindDeviceLocked(const std::string& id, std::string* interfaceId) const {
  for (const auto& itf : interfaces_) {
    for (const auto& dev : itf->devices) {
      if (dev->id != id) continue;
      if (interfaceId != nullptr) *interfaceId = itf->id;
      return dev;
    }
  }
  return nullptr;
}

GC_ERROR Topology::AddInterface(const std::string& id, camera::Transport transport) {
  if (id.empty()) return GC_ERR_INVALID_PARAMETER;
  std::lock_guard lock(mutex_);
  if (FindInterfaceLocked(id)) return GC_ERR_RESOURCE_IN_USE;
  interfaces_.push_back(MakeInterface(id, transport, id));
  return GC_ERR_SUCCESS;
}

GC_ERROR Topology::RemoveInterface(const std::string& id, std::vector<std::shared_ptr<DeviceNode>>* devices) {
  std::lock_guard lock(mutex_);
  for (auto it = interfaces_.begin(); it != interfaces_.end(); ++it) {
    if ((*it)->id != id) continue;
    // These devices get no entry in unplugged_, unlike those taken out by UnplugDevice.
    for (auto& dev : (*it)->devices) dev->removed = true;
    // The node receives whatever the caller's vector held, so pass an empty one: an open module
    // that still holds the node then sees no devices.
    devices->swap((*it)->devices);
    interfaces_.erase(it);
    return GC_ERR_SUCCESS;
  }
  return GC_ERR_INVALID_ID;
}

GC_ERROR Topology::AddDevice(const std::string& interfaceId, const camera::CameraSettings& settings,
                             std::shared_ptr<DeviceNode>* added) {
  return Attach(interfaceId, settings, nullptr, added);
}

GC_ERROR Topology::Attach(const std::string& interfaceId, const camera::CameraSettings& settings,
                          std::shared_ptr<const camera::RegisterSpace::NonVolatile> store,
                          std::shared_ptr<DeviceNode>* added) {
  // Outside the lock: builds the register map.
  std::shared_ptr<DeviceNode> node = MakeDevice(settings, std::move(store));
  std::lock_guard lock(mutex_);
  std::shared_ptr<InterfaceNode> itf = FindInterfaceLocked(interfaceId);
  if (!itf) return GC_ERR_INVALID_ID;
  if (itf->transport != settings.transport) return GC_ERR_INVALID_PARAMETER;
  // Searches all interfaces, not just the target, as lookups by device ID do not say which
  // interface is meant.
  if (FindDeviceLocked(node->id, nullptr)) return GC_ERR_RESOURCE_IN_USE;
  itf->devices.push_back(node);
  *added = std::move(node);
  return GC_ERR_SUCCESS;
}

GC_ERROR Topology::UnplugDevice(const std::string& id, std::string* interfaceId, std::shared_ptr<DeviceNode>* removed) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<DeviceNode> node = FindDeviceLocked(id, interfaceId);
  if (!node) return GC_ERR_INVALID_ID;
  // interfaceId was filled in by the lookup above and must not be null. Both lookups run under one
  // lock, so the interface and the device's place in it are sure to be found.
  std::shared_ptr<InterfaceNode> itf = FindInterfaceLocked(*interfaceId);
  itf->devices.erase(std::find(itf->devices.begin(), itf->devices.end(), node));
  node->removed = true;
  // One entry per device ID, the one unplugged last: a camera with this ID added and unplugged
  // again and again keeps one.
  unplugged_.erase(std::remove_if(unplugged_.begin(), unplugged_.end(), [&](const auto& u) { return u.first == id; }),
                   unplugged_.end());
  // The camera loses power: what it keeps is its non-volatile store, which the replugged one starts from.
  unplugged_.emplace_back(id,
                          Unplugged{*interfaceId, node->registers->Settings(), node->registers->NonVolatileStore()});
  *removed = std::move(node);
  return GC_ERR_SUCCESS;
}

GC_ERROR Topology::ReplugDevice(const std::string& id, std::string* interfaceId, std::shared_ptr<DeviceNode>* added) {
  Unplugged entry;
  {
    // The lock covers only this block because Attach takes the same non-recursive mutex. Erasing
    // the entry inside it means that of two simultaneous replugs only one gets the camera.
    std::lock_guard lock(mutex_);
    auto it = std::find_if(unplugged_.begin(), unplugged_.end(), [&](const auto& u) { return u.first == id; });
    if (it == unplugged_.end()) return GC_ERR_INVALID_ID;
    entry = it->second;
    unplugged_.erase(it);
  }
  *interfaceId = entry.interfaceId;
  return Attach(entry.interfaceId, entry.settings, std::move(entry.store), added);
}

void Topology::Clear() {
  // Declared before the lock, so it is destroyed after the unlock: nodes whose last reference this
  // is are torn down without the mutex held.
  std::vector<std::shared_ptr<InterfaceNode>> doomed;
  std::lock_guard lock(mutex_);
  doomed.swap(interfaces_);
  unplugged_.clear();
}

std::vector<std::shared_ptr<InterfaceNode>> Topology::Interfaces() const {
  std::lock_guard lock(mutex_);
  // Copies the list, but the nodes are shared: read their devices through Devices(), which takes
  // the mutex.
  return interfaces_;
}

std::vector<std::shared_ptr<DeviceNode>> Topology::Devices(const InterfaceNode& node) const {
  std::lock_guard lock(mutex_);
  return node.devices;
}

std::shared_ptr<DeviceNode> Topology::FindDevice(const std::string& id) const {
  std::lock_guard lock(mutex_);
  return FindDeviceLocked(id, nullptr);
}

}  // namespace norq::sim
