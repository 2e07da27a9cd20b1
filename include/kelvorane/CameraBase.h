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

// Wait without a time limit (GetNextImage).
constexpr uint64_t EVENT_TIMEOUT_INFINITE = 0xFFFFFFFFFFFFFFFFULL;

class KELVORANE_API ICameraBase {
 public:
  virtual ~ICameraBase() = default;
  virtual void Init() = 0;
  virtual void DeInit() = 0;
  virtual bool IsInitialized() = 0;
  virtual bool IsValid() = 0;
  virtual GenApi::INodeMap& GetNodeMap() const = 0;
  virtual GenApi::INodeMap& GetTLDeviceNodeMap() const = 0;
  virtual GenApi::INodeMap& GetTLStreamNodeMap() const = 0;
  virtual GenApi::EAccessMode GetAccessMode() const = 0;
  virtual void ReadPort(uint64_t address, void* buffer, uint64_t length) = 0;
  virtual void WritePort(uint64_t address, const void* buffer, uint64_t length) = 0;
  virtual void BeginAcquisition() = 0;
  // Refused with -1004 from inside any of the library's callbacks (stopping may wait for that thread).
  virtual void EndAcquisition() = 0;
  virtual BufferOwnership GetBufferOwnership() const = 0;
  virtual void SetBufferOwnership(BufferOwnership ownership) = 0;
  virtual uint64_t GetUserBufferCount() const = 0;
  virtual uint64_t GetUserBufferSize() const = 0;
  virtual uint64_t GetUserBufferTotalSize() const = 0;
  virtual void SetUserBuffers(void* block, uint64_t totalSize) = 0;
  virtual void SetUserBuffers(void** buffers, uint64_t count, uint64_t size) = 0;
  virtual ImagePtr GetNextImage(uint64_t grabTimeout = EVENT_TIMEOUT_INFINITE, uint64_t streamID = 0) = 0;
  virtual GenICam::gcstring GetUniqueID() = 0;
  virtual bool IsStreaming() const = 0;
  virtual GenICam::gcstring GetGuiXml() const = 0;
  virtual void RegisterEventHandler(EventHandler& handler) = 0;
  virtual void RegisterEventHandler(EventHandler& handler, const GenICam::gcstring& eventName) = 0;
  virtual void UnregisterEventHandler(EventHandler& handler) = 0;
  virtual uint64_t GetNumImagesInUse() = 0;
  virtual uint32_t GetNumDataStreams() = 0;
  virtual int64_t DiscoverMaxPacketSize() = 0;
  virtual void ForceIP() = 0;
};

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
