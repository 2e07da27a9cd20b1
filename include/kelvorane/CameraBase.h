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
// an initialised camera throw -1002 on one that is not, or that has been unplugged. A listed camera
// is held open read-only from the moment it is listed: its transport-layer features, ReadPort and
// GetNumDataStreams work before Init and after DeInit; Init takes control access and DeInit gives
// it back: each reopens the device, closing every data stream (its new-buffer event first) before
// the device and opening the streams again on the new device, so the producer is never handed a
// handle it has closed. The TransportDevice and TransportStream features may be read on other
// threads while Init, DeInit, BeginAcquisition or EndAcquisition run: a read that comes while the
// device or its stream is reopened waits for it and reads through the new port. A camera whose
// reopen failed (its device gone) keeps closed handles: its reads fail with -1006 without reaching
// the producer. So does a camera the application holds past the close of its interface (the
// interface left, or the system was released): the interface closes the camera's acquisition,
// streams and device before its own module, and the camera never opens them again; its images keep
// their pixels, and their release reaches no producer either.
//
// Threads: a camera may be used from several threads. Init, DeInit, BeginAcquisition and
// EndAcquisition run one at a time: a call that comes while another of them runs waits for it and
// then finds the camera as that call left it, so the loser of a race gets the documented answer of
// the state it finds: Init on an initialised camera does nothing (its feature members stay as they
// are, also for threads reading them); DeInit -1004 while streaming, nothing when not initialised;
// BeginAcquisition -1002 when not initialised, -1004 when already streaming; EndAcquisition -1002
// when not started (-1005 once DeInit has given control access back), and nothing when the library
// stopped the camera at its removal. A start that fails undoes itself completely.
// GetNextImage may wait on one thread while others call: EndAcquisition ends the wait (-1012), and a GetNextImage that
// comes while the camera is not (or no longer) streaming gives -1010. A second GetNextImage on the same camera queues
// behind the one that waits (one wait at a time per camera); its time in the queue counts against its own time-out,
// so it gives -1011 once that has passed. The application keeps reads and writes of the camera's own features away
// from a DeInit in progress, and releases an image only once no other thread reads it; a feature read that breaks
// the rule gets its value, -1006 or -2006, never a crash (a read is one call of the camera's node map, which an Init
// rebinds in one call too: the read uses the nodes of the Init before or of the new one, never released ones).
// Every failure of a camera call is thrown as
// Kelvorane::Exception, also one the call met in the standard library (-1021 when memory ran out).
//
// Callbacks: image event handlers run on one worker thread per handler and stream, device-event
// handlers on the camera's dispatcher threads. No library lock is held while an image or
// device-event handler runs: the acquisition thread hands an image to every image handler of the
// stream and waits, holding no lock, until each has returned for it before it fetches the next.
// Registering a handler never waits for a callback. UnregisterEventHandler waits for a callback of
// that handler in progress (on another thread) and then returns: when it returns, no callback of
// that handler runs and none is queued. From inside any library
// callback, EndAcquisition, System::GetInstance and System::ReleaseInstance are refused with -1004,
// and so are Init, DeInit and BeginAcquisition when they would have to wait for one of the four
// state calls running on another thread (that call may be waiting for the callback); from an image
// callback, (un)registering image handlers of the same camera is refused too (an unregistration
// would wait for the callbacks that run beside it on the same image). Other calls work from every
// callback but logging ones (LoggingEvent.h): from an image callback a device-event handler may be
// unregistered, and from a device-event callback an image handler registered. When two callbacks
// each unregister the other's handler at the same time, the call that would wait for a callback
// that waits for its own is refused with -1004 (that handler stays registered) and the other one
// completes once the refusing callback has returned.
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
  // Opens the device with exclusive (control) access, reads its description and loads it into the
  // camera's node map, every time: the nodes of an earlier Init go (values of nodes on the host
  // with them) and every node pointer of the map then names the node of its name in the new
  // description (see GetNodeMap). Throws -1002 for an unplugged camera, -1015 for a device on the
  // wrong subnet or not reachable by its protocol, -1005 when another application holds it, or the
  // producer's error.
  virtual void Init() = 0;
  // Gives control of the device back (it stays open read-only), disconnects the camera node map
  // from the device (its device reads give -1006) and ends the node callbacks registered on it
  // since Init (their objects are released through Destroy); nothing when not initialised.
  // Throws -1004 while it is still streaming (call EndAcquisition first), and -1004 (after closing)
  // when device-event handlers are still registered. Images still held do not keep it from closing:
  // their pixels stay readable until they are released.
  virtual void DeInit() = 0;
  // IsInitialized: Init has run and DeInit has not. IsValid: the producer still lists the device
  // (false once it was unplugged; such a camera cannot be initialised again). A register read that
  // fails (-1010, -1011, as one lost under load does) leaves the camera valid and able to Init: a
  // camera leaves the list when what the producer says of its device means it went away (its
  // handle refused, the device listed under its ID not the one it has open, a removal event of its
  // ID that a read of the device does not contradict). A device unplugged and plugged back in under
  // the same ID is a new camera at the next rescan, also when the old one's reads time out.
  virtual bool IsInitialized() = 0;
  virtual bool IsValid() = 0;
  // The camera's own features (after Init), the transport-layer device features and those of the
  // first stream. The maps belong to the camera: do not keep a reference past the camera's
  // release. The camera's own map is made by its first Init and stays the same object for the
  // camera's life, and so do its nodes: a reference to the map, a node pointer it handed out, the
  // camera's feature members and a wrapper of the application's own bound to one of its nodes
  // (SetReference) stay valid across DeInit and Init. After DeInit they read the nodes of the last
  // Init without the device (-1006); after the next Init, the node of their name in the description
  // it read (-1006 when it has no node of that name, or one of another kind). Throws -1002 when the
  // map is not there (the camera's own before the first Init).
  virtual GenApi::INodeMap& GetNodeMap() const = 0;
  virtual GenApi::INodeMap& GetTLDeviceNodeMap() const = 0;
  virtual GenApi::INodeMap& GetTLStreamNodeMap() const = 0;
  // The access mode of the device's remote port (NI when no port is open).
  virtual GenApi::EAccessMode GetAccessMode() const = 0;
  // Raw reads and writes of `length` bytes at a register address of the device; blocks for one
  // device round trip. Reads work whenever the camera is listed (also before Init and after DeInit,
  // on the read-only device); writes need the control access of an initialised camera, otherwise
  // the producer refuses them (-1005). Throws the producer's error (-1005 access denied, -1010 I/O,
  // -1015 bad address).
  virtual void ReadPort(uint64_t address, void* buffer, uint64_t length) = 0;
  virtual void WritePort(uint64_t address, const void* buffer, uint64_t length) = 0;
  // Announces and queues the stream buffers and starts the device streaming. Returns at once.
  // Throws -1002 when not initialised, -1005 without write access, -1004 when already streaming,
  // -1016 or -1009 when user buffers do not fit the payload, -1021 when the buffers cannot be
  // allocated. A start that fails undoes itself; when its own undo cannot unlock the camera's
  // parameters (TLParamsLocked), the next DeInit or Init does.
  virtual void BeginAcquisition() = 0;
  // Stops streaming, ends any GetNextImage waiting on another thread (-1012 there) and waits for
  // the acquisition thread. Throws -1002 when not started, -1005 without write access, -1004 from
  // inside any of the library's callbacks
  // (stopping may wait for that thread; the library's own stop of a removed camera is exempt).
  // When a camera is removed the library stops its acquisition itself; an EndAcquisition during
  // that stop or after it (until the next BeginAcquisition) finds the work done and returns, so
  // "if (camera->IsStreaming()) camera->EndAcquisition();" never throws for a removed camera. That
  // stop, and the release of a removed camera, log no error record: what fails on the gone device
  // there is logged at debug priority, and an info record says the camera was removed and stopped
  // ("Camera [SN:<serial>] has been removed; its acquisition was stopped."). A call of the
  // application that fails on a removed camera logs its error record as any failing call does.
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
  // A call that comes while another thread's GetNextImage on this camera waits queues behind it, and
  // the time it queues counts against grabTimeout.
  // Throws -1011 on time-out, -1012 when EndAcquisition ends the wait, -1010 when not streaming,
  // -1004 when image event handlers are registered, -1014 for a stream that does not exist.
  virtual ImagePtr GetNextImage(uint64_t grabTimeout = EVENT_TIMEOUT_INFINITE, uint64_t streamID = 0) = 0;
  // The producer's ID of the device, the one the camera was made with: read from nothing, so it
  // answers also once the device is gone. CameraList's look-ups by device ID compare it.
  virtual GenICam::gcstring GetUniqueID() = 0;
  // True between a successful BeginAcquisition and EndAcquisition (the library's own stop of a
  // removed camera included).
  virtual bool IsStreaming() const = 0;
  // The device's GUI description as loaded by Init (-1002 when there is none).
  virtual GenICam::gcstring GetGuiXml() const = 0;
  // An ImageEventHandler receives every image of every stream (GetNextImage is then refused with
  // -1004). Images reach image handlers from a BeginAcquisition on: registered while the camera
  // acquires without image handlers (started with none, or after the last one was unregistered),
  // a handler receives images from the next BeginAcquisition on, and a warning in the log says so.
  // A DeviceEventHandler receives the device's events, or only `eventName` (e.g. "EventExposureEnd").
  // An image handler registered more than once is called once per registration for every image;
  // one UnregisterEventHandler removes all its registrations.
  // The camera keeps a plain pointer: the handler must stay alive until UnregisterEventHandler
  // returns (an unregistration waits for a callback of it in progress); after that no callback of
  // it runs and it may be destroyed. Registering throws -1002
  // when not initialised and -1014 for an unknown event name; -1009 for a handler of the wrong kind
  // or when unregistering with no image handler registered; -1004 from inside an image callback of
  // this camera.
  virtual void RegisterEventHandler(EventHandler& handler) = 0;
  virtual void RegisterEventHandler(EventHandler& handler, const GenICam::gcstring& eventName) = 0;
  virtual void UnregisterEventHandler(EventHandler& handler) = 0;
  // Images of the first stream delivered and not yet released.
  virtual uint64_t GetNumImagesInUse() = 0;
  // The number of data streams of the device, as the producer reports it (also before Init); -1002
  // when the producer cannot tell.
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
  struct Impl;
  Impl* m_pImpl;
  friend struct detail::ImplAccess;
};

}  // namespace Kelvorane
