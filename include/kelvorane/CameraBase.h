#pragma once
// Kelvorane::CameraBase: the camera. Cameras come from System::GetCameras and
// Interface::GetCameras (as CameraPtr in a CameraList); the application never makes one.
//
//   CameraPtr camera = cameras.GetByIndex(0);
//   camera->Init();
//   camera->BeginAcquisition();
//   ImagePtr image = camera->GetNextImage(1000);
//   ... image->Release();
//   camera->EndAcquisition();
//   camera->DeInit();
//
// Errors are thrown as Kelvorane::Exception; GetError() gives the code (Error.h). Calls that need
// an initialised camera throw -1002 on one that is not, or that has been unplugged.
//
// Threads: a camera may be used from several threads. Image event handlers run on one worker
// thread per handler and stream, device-event handlers on the camera's dispatcher threads;
// neither ever runs under a library lock. From inside any library callback, EndAcquisition,
// System::GetInstance and System::ReleaseInstance are refused with -1004; from an image callback,
// (un)registering image handlers of the same camera too (each would wait for the callback).
//
// The generated Camera class derives from it and adds one member per standard camera feature.
// TransportDevice and TransportStream give typed access to the features of the camera's
// transport-layer device module and of its first data stream.
// (The generated accessor headers live in the include folder, hence the <kelvorane/...> form.)

#include <cstdint>

#include "CameraDefs.h"
#include "EventHandler.h"
#include "ImagePtr.h"
#include "KelvGenApi/GCString.h"
#include "KelvGenApi/INodeMap.h"
#include "KelvGenApi/Port.h"
#include "KelvGenApi/Types.h"
#include "KelvoraneDefs.h"
#include <kelvorane/TransportLayerDevice.h>
#include <kelvorane/TransportLayerStream.h>

namespace Kelvorane {

class CameraBaseImpl;

// Wait without a time limit (GetNextImage's time-out is otherwise in milliseconds).
constexpr uint64_t EVENT_TIMEOUT_INFINITE = 0xFFFFFFFFFFFFFFFFULL;

class KELVORANE_API ICameraBase {
 public:
  virtual ~ICameraBase() = default;
  // Opens the device with exclusive (control) access, loads its description and builds the node
  // maps. Throws -1002 for an unplugged camera, -1015 for a device on the wrong subnet or not
  // reachable by its protocol, -1005 when another application holds it, or the producer's error.
  virtual void Init() = 0;
  // Closes the device; nothing when not initialised. Throws -1004 while it is still streaming or
  // images are still held, and -1004 (after closing) when device-event handlers are still registered.
  virtual void DeInit() = 0;
  // IsInitialized: Init has run and DeInit has not. IsValid: the producer still lists the device
  // (false once it was unplugged; such a camera cannot be initialised again).
  virtual bool IsInitialized() = 0;
  virtual bool IsValid() = 0;
  // The camera's own features (after Init), the transport-layer device features and those of the
  // first stream. The maps belong to the camera: do not keep a reference past DeInit or the
  // camera's release. Throws -1002 when the map is not there (the camera's own before Init).
  virtual GenApi::INodeMap& GetNodeMap() const = 0;
  virtual GenApi::INodeMap& GetTLDeviceNodeMap() const = 0;
  virtual GenApi::INodeMap& GetTLStreamNodeMap() const = 0;
  // The access mode of the device's remote port (NI when no port is open).
  virtual GenApi::EAccessMode GetAccessMode() const = 0;
  // Raw reads and writes of `length` bytes at a register address of the device (after Init);
  // blocks for one device round trip. Throws the producer's error (-1010 I/O, -1015 bad address).
  virtual void ReadPort(uint64_t address, void* buffer, uint64_t length) = 0;
  virtual void WritePort(uint64_t address, const void* buffer, uint64_t length) = 0;
  // Announces and queues the stream buffers and starts the device streaming. Returns at once.
  // Throws -1005 without write access, -1004 when already streaming, -1016 or -1009 when user
  // buffers do not fit the payload.
  virtual void BeginAcquisition() = 0;
  // Stops streaming, ends any GetNextImage waiting on another thread (-1012 there) and waits for
  // the acquisition thread. Throws -1002 when not started, -1005 without write access, -1004 from
  // inside any of the library's callbacks
  // (stopping may wait for that thread; the library's own stop of a removed camera is exempt).
  virtual void EndAcquisition() = 0;
  // Who provides the stream buffers: the library (default) or the application through
  // SetUserBuffers. Takes effect at the next BeginAcquisition.
  virtual BufferOwnership GetBufferOwnership() const = 0;
  virtual void SetBufferOwnership(BufferOwnership ownership) = 0;
  // The user memory given with SetUserBuffers: number of buffers, bytes per buffer, bytes in all.
  // Throws -1002 when none was given.
  virtual uint64_t GetUserBufferCount() const = 0;
  virtual uint64_t GetUserBufferSize() const = 0;
  virtual uint64_t GetUserBufferTotalSize() const = 0;
  // Stream buffers in application memory: one block that the library divides, or `count` buffers
  // of `size` bytes. The memory stays the caller's and must outlive every acquisition that uses
  // it. Throws -1009 for a null pointer or zero size.
  virtual void SetUserBuffers(void* block, uint64_t totalSize) = 0;
  virtual void SetUserBuffers(void** buffers, uint64_t count, uint64_t size) = 0;
  // Blocks until the next image of stream `streamID` arrives, at most `grabTimeout` milliseconds
  // (EVENT_TIMEOUT_INFINITE: no limit). The image shows a stream buffer until it is released
  // (image->Release(), or dropping the last ImagePtr); hold few, or the stream runs out of buffers.
  // Throws -1011 on time-out, -1012 when EndAcquisition ends the wait, -1010 when not streaming,
  // -1004 when image event handlers are registered, -1014 for a stream that does not exist.
  virtual ImagePtr GetNextImage(uint64_t grabTimeout = EVENT_TIMEOUT_INFINITE, uint64_t streamID = 0) = 0;
  // The producer's ID of the device.
  virtual GenICam::gcstring GetUniqueID() = 0;
  // True between a successful BeginAcquisition and EndAcquisition.
  virtual bool IsStreaming() const = 0;
  // The device's GUI description as loaded by Init (-1002 when there is none).
  virtual GenICam::gcstring GetGuiXml() const = 0;
  // An ImageEventHandler receives every image of every stream (GetNextImage is then refused);
  // a DeviceEventHandler receives the device's events, or only `eventName` (e.g. "EventExposureEnd").
  // The camera keeps a plain pointer: the handler must stay alive until UnregisterEventHandler
  // returns. Registering throws -1002 when not initialised and -1014 for an unknown event name;
  // -1009 for a handler of the wrong kind or when unregistering with no image handler registered;
  // -1004 from inside an image callback of this camera.
  virtual void RegisterEventHandler(EventHandler& handler) = 0;
  virtual void RegisterEventHandler(EventHandler& handler, const GenICam::gcstring& eventName) = 0;
  virtual void UnregisterEventHandler(EventHandler& handler) = 0;
  // Images of the first stream delivered and not yet released.
  virtual uint64_t GetNumImagesInUse() = 0;
  // The number of data streams of the device (-1002 when not initialised).
  virtual uint32_t GetNumDataStreams() = 0;
  // GigE Vision: the largest packet size the device discovers for its path, in bytes (576 when it
  // cannot; blocks while it probes). ForceIP: gives the device an address in the interface's subnet.
  virtual int64_t DiscoverMaxPacketSize() = 0;
  virtual void ForceIP() = 0;
};

// The implementation of ICameraBase; members are documented there.
class KELVORANE_API CameraBase : public ICameraBase {
 public:
  CameraBase();
  ~CameraBase() override;
  CameraBase(const CameraBase&) = delete;
  CameraBase& operator=(const CameraBase&) = delete;

  void Init() override;
  void DeInit() override;
  bool IsInitialized() override;
  bool IsValid() override;
  GenApi::INodeMap& GetNodeMap() const override;
  GenApi::INodeMap& GetTLDeviceNodeMap() const override;
  GenApi::INodeMap& GetTLStreamNodeMap() const override;
  GenApi::EAccessMode GetAccessMode() const override;
  void ReadPort(uint64_t address, void* buffer, uint64_t length) override;
  void WritePort(uint64_t address, const void* buffer, uint64_t length) override;
  void BeginAcquisition() override;
  void EndAcquisition() override;
  BufferOwnership GetBufferOwnership() const override;
  void SetBufferOwnership(BufferOwnership ownership) override;
  uint64_t GetUserBufferCount() const override;
  uint64_t GetUserBufferSize() const override;
  uint64_t GetUserBufferTotalSize() const override;
  void SetUserBuffers(void* block, uint64_t totalSize) override;
  void SetUserBuffers(void** buffers, uint64_t count, uint64_t size) override;
  ImagePtr GetNextImage(uint64_t grabTimeout = EVENT_TIMEOUT_INFINITE, uint64_t streamID = 0) override;
  GenICam::gcstring GetUniqueID() override;
  bool IsStreaming() const override;
  GenICam::gcstring GetGuiXml() const override;
  void RegisterEventHandler(EventHandler& handler) override;
  void RegisterEventHandler(EventHandler& handler, const GenICam::gcstring& eventName) override;
  void UnregisterEventHandler(EventHandler& handler) override;
  uint64_t GetNumImagesInUse() override;
  uint32_t GetNumDataStreams() override;
  int64_t DiscoverMaxPacketSize() override;
  void ForceIP() override;

  // Features of the transport-layer device module and of the first data stream.
  TransportLayerDevice TransportDevice;
  TransportLayerStream TransportStream;

 protected:
  struct ImplHolder;
  ImplHolder* m_pImplHolder;

  friend struct CameraAccess;
};

}  // namespace Kelvorane
