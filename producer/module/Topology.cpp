#include "Library.h"

namespace norq::sim {

std::shared_ptr<DeviceModule> DeviceNode::OpenModule() {
  std::lock_guard lock(mutex);
  return open.lock();
}

void Topology::Build(const std::vector<camera::CameraSettings>& cameras) {
  auto gev = std::make_shared<InterfaceNode>();
  gev->id = "NORQ-GEV-0";
  gev->displayName = "NORQ GigE Vision Interface 0";
  gev->transport = camera::Transport::GEV;
  auto u3v = std::make_shared<InterfaceNode>();
  u3v->id = "NORQ-U3V-0";
  u3v->displayName = "NORQ USB3 Vision Interface 0";
  u3v->transport = camera::Transport::U3V;

  std::vector<std::string> ids;
  for (const camera::CameraSettings& settings : cameras) {
    auto node = std::make_shared<DeviceNode>();
    node->id = "NORQ-" + settings.model + "-" + settings.serial;
    for (const std::string& id : ids) {
      if (id == node->id) Fail(GC_ERR_INVALID_PARAMETER, "two cameras with the same model and serial number");
    }
    ids.push_back(node->id);
    node->transport = settings.transport;
    try {
      node->registers = std::make_unique<camera::RegisterSpace>(settings);
    } catch (const std::exception&) {
      Fail(GC_ERR_INVALID_PARAMETER, "a camera setting is out of range or a pixel format is not supported");
    }
    DeviceNode* raw = node.get();  // the node owns the register space, so it outlives the hook
    node->registers->SetCommandHook([raw](std::string_view command) {
      std::shared_ptr<DeviceModule> device = raw->OpenModule();
      return device ? device->OnCameraCommand(command) : GC_ERR_SUCCESS;
    });
    node->registers->SetChangeHook([raw](std::string_view) {
      if (std::shared_ptr<DeviceModule> device = raw->OpenModule()) device->OnCameraChange();
    });
    (settings.transport == camera::Transport::GEV ? gev : u3v)->devices.push_back(std::move(node));
  }
  std::lock_guard lock(mutex_);
  interfaces_ = {gev, u3v};
}

void Topology::Clear() {
  std::vector<std::shared_ptr<InterfaceNode>> doomed;
  std::lock_guard lock(mutex_);
  doomed.swap(interfaces_);
}

std::vector<std::shared_ptr<InterfaceNode>> Topology::Interfaces() const {
  std::lock_guard lock(mutex_);
  return interfaces_;
}

std::vector<std::shared_ptr<DeviceNode>> Topology::Devices(const InterfaceNode& node) const {
  std::lock_guard lock(mutex_);
  return node.devices;
}

std::shared_ptr<DeviceNode> Topology::FindDevice(const std::string& id) const {
  std::lock_guard lock(mutex_);
  for (const auto& itf : interfaces_) {
    for (const auto& dev : itf->devices) {
      if (dev->id == id) return dev;
    }
  }
  return nullptr;
}

// ----- Event registration ----------------------------------------------------------------------

GC_ERROR RegisterEvent(const std::shared_ptr<Object>& source, EVENT_TYPE type, EVENT_HANDLE* phEvent) {
  if (phEvent == nullptr) return GC_ERR_INVALID_PARAMETER;
  EventSource* events = source->AsEventSource();
  EventQueue* queue = events != nullptr ? events->Queue(type) : nullptr;
  if (queue == nullptr) return GC_ERR_NOT_IMPLEMENTED;
  auto module = std::dynamic_pointer_cast<ModuleBase>(source);
  if (module && module->IsClosed()) return GC_ERR_INVALID_HANDLE;
  auto event = std::make_shared<EventObject>(source, queue);
  Registry& handles = Library::Get().Handles();
  void* handle = handles.Add(event);
  const GC_ERROR rc = queue->Open(handle);
  if (rc != GC_ERR_SUCCESS) {
    handles.Remove(handle);
    return rc;
  }
  *phEvent = handle;
  return GC_ERR_SUCCESS;
}

GC_ERROR UnregisterEvent(const std::shared_ptr<Object>& source, EVENT_TYPE type) {
  EventSource* events = source->AsEventSource();
  EventQueue* queue = events != nullptr ? events->Queue(type) : nullptr;
  if (queue == nullptr) return GC_ERR_NOT_IMPLEMENTED;
  void* handle = queue->EventHandle();
  if (handle == nullptr) return GC_ERR_NOT_IMPLEMENTED;  // not registered
  queue->Close();
  Library::Get().Handles().Remove(handle);
  return GC_ERR_SUCCESS;
}

void CloseEvents(EventSource& source, std::initializer_list<EVENT_TYPE> types) {
  for (EVENT_TYPE type : types) {
    EventQueue* queue = source.Queue(type);
    if (queue == nullptr) continue;
    void* handle = queue->EventHandle();
    queue->Close();
    if (handle != nullptr) Library::Get().Handles().Remove(handle);
  }
}

}  // namespace norq::sim
