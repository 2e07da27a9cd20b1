// An interface module: the device list of one interface, device opening and device arrival and
// removal events.
#pragma once

#include "ModuleBase.h"
#include "NodeList.h"
#include "Topology.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norq::sim {

// A forward declaration is enough here, since the class holds devices only through weak pointers.
class DeviceModule;

// Callers refresh the device list with UpdateDeviceList, then look devices up by index or ID and
// open them by ID. Shutdown closes the devices opened through this module.
class InterfaceModule : public ModuleBase {
 public:
  static constexpr Kind kKind = Kind::Interface;
  InterfaceModule(std::shared_ptr<InterfaceNode> node, void* systemHandle);
  void Shutdown();
  EventQueue* Queue(EVENT_TYPE type) override;

  const InterfaceNode& Node() const { return *node_; }
  void* SystemHandle() const { return systemHandle_; }
  GC_ERROR UpdateDeviceList(bool8_t* changed);
  uint32_t NumDevices();
  GC_ERROR DeviceId(uint32_t index, std::string* id);
  std::shared_ptr<DeviceNode> FindDevice(const std::string& id);
  GC_ERROR OpenDevice(const std::string& id, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* handle);
  GC_ERROR Info(INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  bool PushDeviceEvent(EventItem item) { return deviceEvents_.Push(std::move(item)); }

 private:
  std::vector<Feature> Features();
  std::shared_ptr<InterfaceNode> node_;
  // Kept as a plain value: it does not keep the system module alive.
  void* systemHandle_;
  std::mutex mutex_;  // guards open_
  NodeList<DeviceNode> list_;
  // Weak, so this list does not prolong a device's life; OpenDevice prunes it before adding the
  // next one.
  std::vector<std::weak_ptr<DeviceModule>> open_;
  // Serves both event types that Queue accepts, so PushDeviceEvent needs no type.
  EventQueue deviceEvents_;
};

// Interface information shared by TLGetInterfaceInfo and IFGetInfo.
GC_ERROR InterfaceNodeInfo(const InterfaceNode& node, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
                           size_t* piSize);

}  // namespace norq::sim
