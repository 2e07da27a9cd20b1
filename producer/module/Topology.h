// What is attached to the simulated producer, independent of open handles: interfaces and their
// devices, with hot-plug.
#pragma once

#include "Config.h"
#include "Registry.h"
#include "camera/CameraModel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace norq::sim {

class DeviceModule;

struct DeviceNode {
  std::string id;  // GenTL device ID
  camera::Transport transport = camera::Transport::U3V;
  std::unique_ptr<camera::RegisterSpace> registers;
  std::atomic<bool> removed{false};  // unplugged: remote-port I/O fails, frames stop

  std::mutex mutex;
  std::weak_ptr<DeviceModule> open;  // the module of the open handle, if any

  // Where the consumer finds the descriptions (device-module features): kept by the device, so
  // a setting made before a reopen with other access holds for the new handle.
  struct HostFiles {
    std::mutex mutex;
    std::string xmlPath, guiXmlPath;
    int64_t xmlLocation = 0, guiXmlLocation = 0;
  } hostFiles;

  std::shared_ptr<DeviceModule> OpenModule();
};

struct InterfaceNode {
  std::string id;
  std::string displayName;
  camera::Transport transport = camera::Transport::U3V;
  std::vector<std::shared_ptr<DeviceNode>> devices;  // guarded by the topology mutex
};

// The attached interfaces and devices. Devices can be added and removed while the module runs;
// open modules keep their nodes alive.
class Topology {
 public:
  // The two default interfaces, the extra ones, and the cameras where their placements say. A
  // refused configuration leaves the topology as it was and answers -1009, with `error` naming the
  // line of the interface or camera refused ("line 7: two cameras with the same ...").
  GC_ERROR Build(const Config& config, std::string* error);
  void Clear();
  std::vector<std::shared_ptr<InterfaceNode>> Interfaces() const;
  std::vector<std::shared_ptr<DeviceNode>> Devices(const InterfaceNode& node) const;
  std::shared_ptr<DeviceNode> FindDevice(const std::string& id) const;

  // Hot-plug. A removed device is marked `removed`; an unplugged device can be plugged in again
  // as a new instance with the same settings and the user sets it had (its non-volatile store).
  GC_ERROR AddInterface(const std::string& id, camera::Transport transport);
  GC_ERROR RemoveInterface(const std::string& id, std::vector<std::shared_ptr<DeviceNode>>* devices);
  GC_ERROR AddDevice(const std::string& interfaceId, const camera::CameraSettings& settings,
                     std::shared_ptr<DeviceNode>* added);
  GC_ERROR UnplugDevice(const std::string& id, std::string* interfaceId, std::shared_ptr<DeviceNode>* removed);
  GC_ERROR ReplugDevice(const std::string& id, std::string* interfaceId, std::shared_ptr<DeviceNode>* added);

 private:
  // Build's work; throws GcError, with *line the line of the entry being placed.
  void BuildFrom(const Config& config, int* line);
  std::shared_ptr<DeviceNode> FindDeviceLocked(const std::string& id, std::string* interfaceId) const;
  std::shared_ptr<InterfaceNode> FindInterfaceLocked(const std::string& id) const;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<InterfaceNode>> interfaces_;
  struct Unplugged {
    std::string interfaceId;
    camera::CameraSettings settings;
    // The camera's user sets and UserSetDefault as it was unplugged; null for one never plugged in.
    std::shared_ptr<const camera::RegisterSpace::NonVolatile> store;
  };
  // AddDevice's work, for a camera that powers up with `store`.
  GC_ERROR Attach(const std::string& interfaceId, const camera::CameraSettings& settings,
                  std::shared_ptr<const camera::RegisterSpace::NonVolatile> store, std::shared_ptr<DeviceNode>* added);
  std::vector<std::pair<std::string, Unplugged>> unplugged_;
};

}  // namespace norq::sim
