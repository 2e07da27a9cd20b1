// The system module: the interface list, interface arrival and removal, and hot-plug notifications
// passed to every open module of an interface.
#pragma once

#include "ModuleBase.h"
#include "NodeList.h"
#include "Topology.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norq::sim {

class InterfaceModule;

class SystemModule : public ModuleBase {
 public:
  static constexpr Kind kKind = Kind::System;
  // buildGentlMinor: the GenTL minor version the module's build reports (GenTLVersionMinor reads
  // it unless the option "gentl_version" says otherwise).
  explicit SystemModule(uint32_t buildGentlMinor);
  void Shutdown();
  EventQueue* Queue(EVENT_TYPE type) override;

  GC_ERROR UpdateInterfaceList(bool8_t* changed);
  uint32_t NumInterfaces();
  GC_ERROR InterfaceId(uint32_t index, std::string* id);
  std::shared_ptr<InterfaceNode> FindInterface(const std::string& id);
  GC_ERROR OpenInterface(const std::string& id, IF_HANDLE* handle);
  GC_ERROR InterfaceInfo(const std::string& id, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
                         size_t* piSize);

  // Hot-plug notifications: interface arrival/removal here, device arrival/removal on every open
  // module of that interface.
  void OnInterfaceChange(bool arrival, const std::string& interfaceId);
  void OnDeviceChange(bool arrival, const std::string& interfaceId, DeviceNode& node);
  // A CoaXPress interface event with this ID on every open module of the interface.
  GC_ERROR FireInterfaceEvent(const std::string& interfaceId, int32_t eventId);

 private:
  std::vector<Feature> Features();
  std::mutex mutex_;  // guards open_
  NodeList<InterfaceNode> list_;
  std::vector<std::weak_ptr<InterfaceModule>> open_;
  const uint32_t buildGentlMinor_;
  EventQueue interfaceEvents_;
};

}  // namespace norq::sim
