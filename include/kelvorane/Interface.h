#pragma once
// Kelvorane::Interface: one transport interface of the producer (a network adapter, USB host
// controller or frame-grabber port as the producer presents it), with its cameras, its
// transport-layer node map, device arrival and removal handlers and action commands.
// Applications receive interfaces as InterfacePtr handles in an InterfaceList from the System.
// Release every handle before the system's last ReleaseInstance. Rescans, handler registration
// and action commands on an interface that has left the producer's list throw -1002; errors are Kelvorane::Exception
// (codes in Error.h).
#include <cstdint>

#include "BasePtr.h"
#include "CameraList.h"
#include "EventHandler.h"
#include "KelvGenApi/INodeMap.h"
#include "KelvoraneDefs.h"
// Generated into the build tree: reached through the include folder.
#include <kelvorane/TransportLayerInterface.h>

namespace Kelvorane {

// One device's answer to an action command (8 bytes; the fields are the producer's).
struct ActionCommandResult {
  uint32_t DeviceAddress;
  int32_t Status;
};

class InterfaceImpl;

class KELVORANE_API IInterface {
 public:
  virtual ~IInterface();
  // The cameras of the interface; update: rescan first (blocks while the producer enumerates).
  virtual CameraList GetCameras(bool update = true) const = 0;
  // Re-reads the producer's device list and publishes it; true when it changed since the last
  // call. Throws -1002 once the interface has left the producer's list.
  virtual bool UpdateCameras() = 0;
  // The features of the interface module (owned by the interface).
  virtual GenApi::INodeMap& GetTLNodeMap() const = 0;
  // Device arrival and removal handlers of this interface, kept by plain pointer: a handler must
  // outlive its registration. Throws -1003 when the producer has no such events, -1014 when
  // unregistering a handler that is not registered.
  virtual void RegisterEventHandler(EventHandler& handler) = 0;
  virtual void UnregisterEventHandler(EventHandler& handler) = 0;
  // True while a valid camera of the interface is held outside the library.
  virtual bool IsInUse() const = 0;
  // Sends an action command to the devices of this interface; actionTime 0: act at once.
  // resultSize: in, the capacity of results; out, the number of answers the producer reported.
  // Throws -1009 when resultSize is non-zero and results is null, or the producer's error.
  virtual void SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                                 unsigned long long actionTime = 0, unsigned int* resultSize = nullptr,
                                 ActionCommandResult* results = nullptr) const = 0;
  // False once the producer no longer lists the interface.
  virtual bool IsValid() = 0;

  // The typed features of the interface module, bound by the producer when it makes the
  // interface.
  TransportLayerInterface TLInterfaceFeatures;

 protected:
  IInterface() = default;
};

// The implementation of IInterface; members are documented there.
class KELVORANE_API Interface : public IInterface {
 public:
  Interface();
  ~Interface() override;
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;

  CameraList GetCameras(bool update = true) const override;
  bool UpdateCameras() override;
  GenApi::INodeMap& GetTLNodeMap() const override;
  void RegisterEventHandler(EventHandler& handler) override;
  void UnregisterEventHandler(EventHandler& handler) override;
  bool IsInUse() const override;
  void SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                         unsigned long long actionTime = 0, unsigned int* resultSize = nullptr,
                         ActionCommandResult* results = nullptr) const override;
  bool IsValid() override;

 protected:
  struct Impl;
  Impl* m_pImpl;  // owned; holds the implementation (empty in a default Interface)
  friend struct detail::ImplAccess;
};

class KELVORANE_API InterfacePtr : public BasePtr<IInterface, IInterface> {
 public:
  InterfacePtr() noexcept = default;
  InterfacePtr(const InterfacePtr& other) noexcept = default;
  InterfacePtr& operator=(const InterfacePtr& other) = default;
  ~InterfacePtr() override;
  using BasePtr<IInterface, IInterface>::operator=;
};

}  // namespace Kelvorane
