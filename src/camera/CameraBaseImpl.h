#pragma once
// CameraBaseImpl: the per-camera object behind CameraBase. One exists for every device an
// interface lists. Construction opens the device read-only (or without access when the producer
// refuses read-only access), builds the transport-layer device node map, opens every data stream
// and the remote device port. Init reopens the device with control access and builds the camera
// node map; BeginAcquisition/EndAcquisition drive the streams; DeInit returns to read-only.
//
// State changes: Init, DeInit, BeginAcquisition and EndAcquisition run one at a time. Each
// marks itself as the change in progress under stateMutex (held only for the marking, never across
// the work), so that none of them holds a camera lock while it waits for the camera's own threads
// (joining the acquisition thread waits for image callbacks). A state call that finds another change
// in progress waits for it, except on a library callback thread or inside that change itself, where
// waiting could be waiting for its own caller: there it is refused with -1004.
//
// Locks: validityChangeMutex (taken only by the owning interface) before validMutex;
// acquisitionMutex (timed; held by GetNextImage while it waits, a second one queues for it until its
// deadline; EndAcquisition ends the waits and takes it once, to know that none is left) before
// stateMutex and before any stream lock; initMutex guards
// the camera node map, the GUI text and the initialised flag while Init or DeInit changes them;
// portMutex the remote port; eventProcessorMutex the device event processor (registrations of
// device-event handlers hold it; nothing waits for a callback under it). The last four are leaves.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <kelvorane/CameraDefs.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/KelvGenApi/GCString.h>
#include <kelvorane/KelvGenApi/Types.h>
#include "foundation/HandleOwner.h"
#include "foundation/LockCheck.h"
#include "transport/CameraSeam.h"
#include "transport/Port.h"

namespace Kelvorane {

class CameraBase;
class EventProcessor;
class Port;
class Stream;
class TLDevice;
class TLInterface;
class TransportLayerDevice;
class TransportLayerStream;
class ImagePtr;
struct InterfaceDevice;

namespace GenApi {
class NodeMap;
struct INodeMap;
struct IPort;
}  // namespace GenApi

class CameraBaseImpl {
 public:
  // Opens the device deviceID through its interface's wrapper. Throws Exception; on failure
  // nothing stays open. listEntry is the interface's record of the device (empty for a camera
  // made outside an interface's list); the camera keeps no reference to it.
  CameraBaseImpl(std::shared_ptr<TLInterface> tlInterface, std::string deviceID,
                 std::weak_ptr<InterfaceDevice> listEntry = {});
  virtual ~CameraBaseImpl();
  CameraBaseImpl(const CameraBaseImpl&) = delete;
  CameraBaseImpl& operator=(const CameraBaseImpl&) = delete;

  // The implementation a camera holds, or null before one is installed.
  static CameraBaseImpl* Of(const CameraBase& camera);
  // Installs impl into the camera and binds its transport-layer feature members.
  static void Install(CameraBase& camera, std::unique_ptr<CameraBaseImpl> impl);

  virtual TransportLayerDevice& TransportLayerDeviceInfo();
  virtual TransportLayerStream& TransportLayerStreamInfo(uint64_t streamIndex);
  virtual GenApi::INodeMap& GetNodeMap();
  virtual GenApi::INodeMap& GetGenTLNodeMap();
  virtual GenApi::INodeMap& GetTLStreamNodeMap(uint64_t streamIndex);
  virtual GenApi::IPort& GetPort();
  virtual GenApi::IPort& GetGenTLPort();
  virtual GenApi::IPort& GetStreamPort(uint64_t streamIndex);
  virtual GenApi::EAccessMode GetAccessMode();
  virtual void CheckCameraValidity();
  virtual void Init();
  virtual void DeInit();
  virtual bool IsInitialized();
  virtual bool IsValid();
  virtual void SetInvalid();
  virtual void SetValid();
  virtual bool IsCorrectSubnet();
  virtual bool IsUpdaterMode();
  virtual bool IsU3VProtocol();
  virtual void ReadPort(uint64_t address, void* buffer, uint64_t length);
  virtual void WritePort(uint64_t address, const void* buffer, uint64_t length);
  virtual void BeginAcquisition();
  virtual void EndAcquisition(bool deviceRemoved);
  virtual void SetBufferOwnership(BufferOwnership ownership);
  virtual void SetUserBuffers(void* block, uint64_t totalSize);
  virtual ImagePtr GetNextImage(uint64_t timeout, uint64_t streamIndex);
  virtual std::string GetUniqueID();
  virtual bool IsStreaming(uint64_t streamIndex);
  virtual std::string GetGuiXml();
  virtual void RegisterEventHandler(EventHandler& handler, int32_t pollingOption);
  virtual void RegisterEventHandler(EventHandler& handler, const std::string& eventName, int32_t pollingOption);
  virtual void UnregisterEventHandler(EventHandler& handler);
  virtual uint64_t GetNumImagesInUse(uint64_t streamIndex);
  virtual uint32_t GetNumDataStreams();
  virtual void AttachEventsToNodemap();
  virtual void DetachEventsFromNodemap();
  virtual int64_t DiscoverMaxPacketSize();
  virtual void ForceIP();
  virtual void FireDeviceEventCallbacks(int32_t callbackType, GenICam::gcstring name, uint64_t eventID,
                                        const std::string& eventName, const uint8_t* payload, uint64_t payloadSize);

  // Closes the streams, then the device, and opens the device again with the given GenTL access
  // flags (2 read-only, 3 control), then its streams. When the new open fails the previous access
  // is restored where the producer allows it, so the camera never keeps a closed handle; the
  // failure is thrown either way.
  void ResetDeviceAccessStatus(int32_t accessFlags);
  // The close of the camera's interface (the ending of its device's owner, which the camera layer's
  // maker gives: SetDeviceEnding, src/camera/CameraSeam.cpp): the acquisition stopped (the
  // library's own stop), the device events ended, each stream cleared and closed (its new-buffer
  // event unregistered, then DSClose), the ports over the handles refusing, then DevClose; never
  // reopened afterwards (Init and DeInit find the handle closed). Runs as a state change: waits for
  // one in progress on another thread, and inside a change of the calling thread itself (a node
  // callback of that change let the interface go) runs within it, the handles swapped under the
  // node maps' locks as a reopen swaps them, so the change goes on with closed handles only.
  void CloseWithInterface() noexcept;
  // What the interface's close does first with the camera's device (HandleOwner::Ending).
  void SetDeviceEnding(detail::HandleOwner::Ending ending);
  void ReopenDevice(int32_t accessFlags);  // ResetDeviceAccessStatus under the node maps' locks
  // Whether the device this camera has open is still the one listed under its ID: the signs of
  // transport::DeviceSigns asked one after another until transport::DecidePresence answers (the
  // removal event of the interface's record of the device, what the handle's owner says, the
  // access status of the listed device, then, holding the handle, that of the handle and, with
  // `withRead`, one word of the remote port; without it a suspicion answers kReadDecides). No
  // node-map lock is taken (the application may hold one across the update that asks). Also the
  // reopen's own check (ReopenDevice).
  transport::DevicePresence CheckDevice(bool withRead);
  // Whether the application's removal callbacks have run for this camera: the flag of the
  // interface's record of the device, which the interface tests and sets under that record's
  // validityMutex (these take no lock of their own). Without a record: false, and nothing to set.
  bool IsRemovalEventFired() const;
  void SetRemovalEventFired();
  detail::LibraryMutex& GetValidityChangeMutex() { return validityChangeMutex_; }

  void CheckStreamValidity(uint64_t streamIndex);
  void ValidateUserMemBuffer(uint64_t value);
  BufferOwnership GetBufferOwnership() const { return bufferOwnership_; }
  uint64_t GetUserBufferCount();
  uint64_t GetUserBufferSize();
  uint64_t GetUserBufferTotalSize();
  void SetUserBuffers(void** buffers, uint64_t count, uint64_t size);
  void SetGevGVCPPendingAck(GenApi::INodeMap& nodeMap, bool value);

  // The largest buffer count the caller's buffers or the host memory allow, published to the
  // stream's "StreamBufferCountMax".
  void SetStreamBufferCountMax(uint64_t& maxCount, uint64_t& imageSize);
  uint64_t GetImageSize();

  // The camera's streams, in stream-index order (tests and the acquisition benchmark).
  std::shared_ptr<Stream> GetStream(uint64_t streamIndex);

  // Binds the facade's feature members to the camera node map (null: unbinds them). Init calls it
  // while its change is still in progress, once it has built the node map (or failed to), so that
  // an Init on another thread that finds the camera initialised returns only with the members
  // bound, and an Init that has nothing to do leaves them alone. Set once, by the facade's maker.
  using MemberBinder = std::function<void(GenApi::INodeMap* nodeMap)>;
  void SetMemberBinder(MemberBinder binder) { memberBinder_ = std::move(binder); }

 private:
  // The state change in progress (see the top of this file).
  enum class StateChange { kNone, kInit, kDeInit, kBegin, kEnd, kClose };
  // What a state call decides, with stateMutex held, once no other change is in progress: run the
  // change, return at once (nothing to do), or refuse (thrown once the lock is released).
  struct Admission {
    enum Kind { kRun, kSkip, kRefuse } kind = kRun;
    int32_t code = 0;
    std::string message;
  };
  // Waits until no state change is in progress (refused with -1004 on the changing thread itself,
  // and on a library callback thread unless mayWait), then asks `admit`; on kRun marks `change` as
  // in progress and returns true (LeaveChange ends it), on kSkip returns false.
  bool EnterChange(StateChange change, const char* function, bool mayWait, const std::function<Admission()>& admit);
  // EnterChange without the throws: false when waiting is refused (the admission is then not asked).
  bool TakeChange(StateChange change, bool mayWait, const std::function<Admission()>& admit, Admission& admission);
  void LeaveChange() noexcept;
  struct ChangeExit {
    CameraBaseImpl* camera;
    ~ChangeExit() { camera->LeaveChange(); }
  };
  bool AnyStreamStreaming();
  std::shared_ptr<Port> RemotePort();
  // The module of the device module's and the remote device's ports: the device handle's owner and
  // the handle it holds now (transport/Port.h). The device module's port reads under its node map's
  // lock, which the closes of a reopen take (`under`).
  PortModule DeviceModule(PortModule::Under under = PortModule::Under::kNothing) const;
  void* RemotePortHandle();
  // Takes the device's remote port `remote` as the camera's (when the device is opened or reopened).
  void SetRemotePort(void* remote);
  std::shared_ptr<EventProcessor> DeviceEventProcessor();
  void BindMembers(GenApi::INodeMap* nodeMap);

  // DEVICE_INFO_ACCESS_STATUS of the device the interface lists under this camera's ID.
  int32_t ListedAccessStatus(int32_t* status);  // a GC_ERROR
  // What the device handle's owner says, read at once (DeviceSigns::Handle).
  transport::DeviceSigns::Handle HandleSign() const;
  // The part of CheckDevice that asks the camera's own handle, holding its owner for the whole
  // check: a reopen's close that begins meanwhile waits for it, and a call it refuses answers
  // kAskAgain (the library's own close), never kLost.
  transport::DevicePresence CheckUnderDeviceHold(transport::DeviceSigns& signs, bool withRead);
  // A removal event of the camera's ID came while the interface listed it (the record's flag);
  // cleared once a read of the device succeeds.
  bool RemovalReported() const;
  void ClearRemovalReport();

  void OpenDeviceAndStreams();
  void CloseOpened() noexcept;
  // The first step of a reopen: the streams closed (CloseForReopen), then the device, for a reopen;
  // the ports over their handles refuse from then on.
  void CloseDeviceForReopen();
  // The same, the device closed for good (its interface closes, or it went away): never reopened.
  void CloseDeviceForGood();
  void CloseStreamsAndPorts();
  // The body of CloseWithInterface once its change is in progress (or runs within one).
  void CloseHandlesForGood() noexcept;
  void RollBackInit() noexcept;
  void BuildCameraNodeMap();
  void ReadGuiDescription();
  void SetGuiXml(std::string text);
  void MakeDeviceEventHandler();
  void CreateDeviceEventProcessor();
  // Drops the device event processor (destroyed outside eventProcessorMutex), unless
  // keepWithHandlers and application handlers are still registered on it: then it stays and the
  // answer is true.
  bool ReleaseDeviceEventProcessor(bool keepWithHandlers);
  int64_t DeviceTypeValue();
  void StartStreams(uint64_t count, uint64_t imageSize);
  // Writes TLParamsLocked = 0 to the camera; a failure is logged (at debug level, for `function`)
  // and leaves paramsMayBeLocked_ set.
  void UnlockParameters(GenApi::INodeMap& cameraMap, const char* function) noexcept;
  // DeInit and Init: unlocks the parameters again when a failed start's roll-back or a stop could
  // not (a camera keeps TLParamsLocked across DeInit and Init).
  void UnlockParametersLeftLocked(const char* function) noexcept;

  detail::LibraryMutex validityChangeMutex_{"CameraBaseImpl::validityChangeMutex"};
  std::shared_ptr<TLInterface> tlInterface_;
  std::string deviceID_;
  std::string deviceSerial_;  // read once the device is open; named in the failure texts of its ports
  std::shared_ptr<TLDevice> tlDevice_;
  detail::LibraryMutex portMutex_{
      "CameraBaseImpl::portMutex"};  // remotePortHandle_ and remotePort_, replaced when the device is reopened
  void* remotePortHandle_ = nullptr;
  std::shared_ptr<Port> remotePort_;
  std::shared_ptr<GenApi::NodeMap> nodeMap_;
  std::shared_ptr<Port> port_;
  std::shared_ptr<GenApi::NodeMap> tlDeviceNodeMap_;
  std::shared_ptr<Port> genTLPort_;
  std::vector<std::shared_ptr<Stream>> streams_;
  std::shared_ptr<TransportLayerDevice> transportLayerDevice_;  // bound to tlDeviceNodeMap_
  std::string guiXml_;
  detail::LibraryMutex eventProcessorMutex_{"CameraBaseImpl::eventProcessorMutex"};
  std::shared_ptr<EventProcessor> eventProcessor_ KELV_GUARDED_BY(eventProcessorMutex_);
  struct DeviceEventHook;  // the camera's own device-event handler
  std::shared_ptr<DeviceEventHook> deviceEventHandler_;
  // Both flags change under their mutex; the checks of every call read them without it.
  detail::LibraryMutex validMutex_{"CameraBaseImpl::validMutex"};
  std::atomic<bool> valid_{true};
  detail::LibraryMutex subnetMutex_{"CameraBaseImpl::subnetMutex"};
  detail::LibraryMutex initMutex_{"CameraBaseImpl::initMutex"};
  std::atomic<bool> initialized_{false};
  detail::LibraryTimedMutex acquisitionMutex_{"CameraBaseImpl::acquisitionMutex"};
  std::atomic<bool> acquisitionStarted_{false};
  // Whether the removal of the device ended the last acquisition, which then was running when the
  // device left: kYes, and the application's EndAcquisition finds its work done; kIfDeviceLeft, the
  // application's stop ended it without the device taking "AcquisitionStop" (it may have gone
  // already), which the removal's stop turns into kYes; kNo otherwise (acquiring, never started, or
  // stopped on a device that took the stop). Changed with acquisitionStarted_ under stateMutex_ by
  // the stops (the removal's in its admission) and each start's admission, and by Init within its change.
  enum class EndedByRemoval : uint8_t { kNo, kIfDeviceLeft, kYes };
  std::atomic<EndedByRemoval> endedByRemoval_{EndedByRemoval::kNo};
  // A write of TLParamsLocked = 0 failed since the last start: the camera may still be locked.
  // Changed only within a state change.
  bool paramsMayBeLocked_ = false;
  detail::LibraryMutex stateMutex_{"CameraBaseImpl::stateMutex"};
  detail::LibraryCondition stateChanged_;
  StateChange change_ KELV_GUARDED_BY(stateMutex_) = StateChange::kNone;
  std::thread::id changeThread_ KELV_GUARDED_BY(stateMutex_);  // the thread that runs change_
  MemberBinder memberBinder_;
  // The feature members are bound (by the first Init that completed) to the wrappers of nodeMap_, for
  // the camera's life: every later Init binds those wrappers to its own nodes (written in Init only).
  bool membersBound_ = false;
  bool eventsAttached_ = false;
  bool attachEventsOnInit_ = true;
  int32_t accessFlags_ = 0;  // the access the device is open with
  // CloseWithInterface has begun (it runs once): no reopen opens the device again.
  std::atomic<bool> closingWithInterface_{false};
  BufferOwnership bufferOwnership_ = BUFFER_OWNERSHIP_SYSTEM;
  void* userBufferBlock_ = nullptr;
  void** userBuffers_ = nullptr;
  uint64_t userBufferCount_ = 0;
  uint64_t userBufferSize_ = 0;
  uint64_t userBufferTotalSize_ = 0;
  bool singleUserBlock_ = true;
  std::weak_ptr<InterfaceDevice> listEntry_;
};

}  // namespace Kelvorane
