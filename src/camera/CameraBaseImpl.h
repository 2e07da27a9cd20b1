#pragma once
// CameraBaseImpl: the per-camera object behind CameraBase. One exists for every device an
// interface lists. Construction opens the device read-only (or without access when the producer
// refuses read-only access), builds the transport-layer device node map, opens every data stream
// and the remote device port. Init reopens the device with control access and builds the camera
// node map; BeginAcquisition/EndAcquisition drive the streams; DeInit returns to read-only.
//
// Locks: validityChangeMutex (taken only by the owning interface) before validMutex; initMutex
// serialises Init/DeInit; acquisitionMutex serialises BeginAcquisition, EndAcquisition and
// GetNextImage (which holds it while it waits) and is taken before any stream lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <kelvorane/CameraDefs.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/KelvGenApi/GCString.h>
#include <kelvorane/KelvGenApi/Types.h>

namespace Kelvorane {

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

  // Closes the device and opens it again with the given GenTL access flags (2 read-only,
  // 3 control). When the new open fails the previous access is restored where the producer
  // allows it, so the camera never keeps a closed handle; the failure is thrown either way.
  void ResetDeviceAccessStatus(int32_t accessFlags);
  // Whether the application's removal callbacks have run for this camera: the flag of the
  // interface's record of the device, which the interface tests and sets under that record's
  // validityMutex (these take no lock of their own). Without a record: false, and nothing to set.
  bool IsRemovalEventFired() const;
  void SetRemovalEventFired();
  std::mutex& GetValidityChangeMutex() { return validityChangeMutex_; }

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

 private:
  void OpenDeviceAndStreams();
  void CloseOpened() noexcept;
  void RollBackInit() noexcept;
  void BuildCameraNodeMap();
  void ReadGuiDescription();
  void MakeDeviceEventHandler();
  void CreateDeviceEventProcessor();
  void ReleaseDeviceEventProcessor();
  bool HasUserDeviceEventHandlers();
  int64_t DeviceTypeValue();
  void StartStreams(uint64_t count, uint64_t imageSize);

  std::mutex validityChangeMutex_;
  std::shared_ptr<TLInterface> tlInterface_;
  std::string deviceID_;
  std::shared_ptr<TLDevice> tlDevice_;
  void* remotePortHandle_ = nullptr;
  std::shared_ptr<Port> remotePort_;
  std::shared_ptr<GenApi::NodeMap> nodeMap_;
  std::shared_ptr<Port> port_;
  std::shared_ptr<GenApi::NodeMap> tlDeviceNodeMap_;
  std::shared_ptr<Port> genTLPort_;
  std::vector<std::shared_ptr<Stream>> streams_;
  std::shared_ptr<TransportLayerDevice> transportLayerDevice_;  // bound to tlDeviceNodeMap_
  std::string guiXml_;
  std::shared_ptr<EventProcessor> eventProcessor_;
  struct DeviceEventHook;  // the camera's own device-event handler
  std::shared_ptr<DeviceEventHook> deviceEventHandler_;
  // Both flags change under their mutex; the checks of every call read them without it.
  std::mutex validMutex_;
  std::atomic<bool> valid_{true};
  std::mutex subnetMutex_;
  std::mutex initMutex_;
  std::atomic<bool> initialized_{false};
  std::mutex acquisitionMutex_;
  std::atomic<bool> acquisitionStarted_{false};
  bool eventsAttached_ = false;
  bool attachEventsOnInit_ = true;
  int32_t accessFlags_ = 0;  // the access the device is open with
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
