// The GenTL module hierarchy of the simulated producer: system, interfaces, devices (with their
// remote ports), data streams, buffers and event registrations.
//
// Locking: every module has its own mutex; a parent's mutex may be held while a child is looked
// at, never the other way round. No module mutex is held while the camera model is called, so
// the camera's command hook may take module locks.
#pragma once

#include "Config.h"
#include "EventQueue.h"
#include "LocalPort.h"
#include "PixelPattern.h"
#include "Registry.h"
#include "camera/CameraModel.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norq::sim {

class DeviceModule;
class StreamModule;
struct CompressedFormat;

// ----- Topology: what is attached, independent of open handles --------------------------------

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
  // The two default interfaces, the extra ones, and the cameras where their placements say.
  void Build(const Config& config);
  void Clear();
  std::vector<std::shared_ptr<InterfaceNode>> Interfaces() const;
  std::vector<std::shared_ptr<DeviceNode>> Devices(const InterfaceNode& node) const;
  std::shared_ptr<DeviceNode> FindDevice(const std::string& id) const;

  // Hot-plug. A removed device is marked `removed`; an unplugged device can be plugged in again
  // as a new instance with the same settings.
  GC_ERROR AddInterface(const std::string& id, camera::Transport transport);
  GC_ERROR RemoveInterface(const std::string& id, std::vector<std::shared_ptr<DeviceNode>>* devices);
  GC_ERROR AddDevice(const std::string& interfaceId, const camera::CameraSettings& settings,
                     std::shared_ptr<DeviceNode>* added);
  GC_ERROR UnplugDevice(const std::string& id, std::string* interfaceId, std::shared_ptr<DeviceNode>* removed);
  GC_ERROR ReplugDevice(const std::string& id, std::string* interfaceId, std::shared_ptr<DeviceNode>* added);

 private:
  std::shared_ptr<DeviceNode> FindDeviceLocked(const std::string& id, std::string* interfaceId) const;
  std::shared_ptr<InterfaceNode> FindInterfaceLocked(const std::string& id) const;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<InterfaceNode>> interfaces_;
  struct Unplugged {
    std::string interfaceId;
    camera::CameraSettings settings;
  };
  std::vector<std::pair<std::string, Unplugged>> unplugged_;
};

// A module's view of a topology list (interfaces of the system, devices of an interface) as of
// its last update, with the selector of its description. Thread-safe.
template <typename Node>
class NodeList {
 public:
  // Takes the current list; returns whether it differs from the previous one.
  bool Update(std::vector<std::shared_ptr<Node>> now) {
    std::lock_guard lock(mutex_);
    bool changed = list_.size() != now.size();
    for (size_t i = 0; !changed && i < now.size(); ++i) changed = list_[i] != now[i];
    list_ = std::move(now);
    if (static_cast<size_t>(selector_) >= list_.size()) selector_ = 0;
    return changed;
  }
  size_t Size() const {
    std::lock_guard lock(mutex_);
    return list_.size();
  }
  std::shared_ptr<Node> At(size_t index) const {
    std::lock_guard lock(mutex_);
    return index < list_.size() ? list_[index] : nullptr;
  }
  std::shared_ptr<Node> Find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const auto& node : list_) {
      if (node->id == id) return node;
    }
    return nullptr;
  }
  int64_t Selector() const {
    std::lock_guard lock(mutex_);
    return selector_;
  }
  GC_ERROR Select(int64_t index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= list_.size()) return GC_ERR_INVALID_VALUE;
    selector_ = index;
    return GC_ERR_SUCCESS;
  }
  std::shared_ptr<Node> Selected() const { return At(static_cast<size_t>(Selector())); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Node>> list_;
  int64_t selector_ = 0;
};

// ----- Event sources and registrations ---------------------------------------------------------

class EventSource {
 public:
  virtual ~EventSource() = default;
  // The queue of that event type, or null when this module does not raise it.
  virtual EventQueue* Queue(EVENT_TYPE type) = 0;
};

class EventObject : public Object {
 public:
  static constexpr Kind kKind = Kind::Event;
  EventObject(std::shared_ptr<Object> source, EventQueue* queue)
      : Object(kKind), source_(std::move(source)), queue_(queue) {}
  EventQueue& Queue() const { return *queue_; }
  const std::shared_ptr<Object>& Source() const { return source_; }

 private:
  std::shared_ptr<Object> source_;  // keeps the queue alive
  EventQueue* queue_;
};

// Registers and unregisters events on any module (GCRegisterEvent / GCUnregisterEvent).
GC_ERROR RegisterEvent(const std::shared_ptr<Object>& source, EVENT_TYPE type, EVENT_HANDLE* phEvent);
GC_ERROR UnregisterEvent(const std::shared_ptr<Object>& source, EVENT_TYPE type);
// Closes a module's event registrations: waiters are aborted, the event handles become stale.
void CloseEvents(EventSource& source, std::initializer_list<EVENT_TYPE> types);

// ----- Modules ---------------------------------------------------------------------------------

// State shared by the four transport-layer modules.
class ModuleBase : public Object, public EventSource {
 public:
  using Object::Object;
  Port* AsPort() override { return port_.get(); }
  EventSource* AsEventSource() override { return this; }
  bool IsClosed() const { return closed_.load(); }

 protected:
  // Returns true exactly once, for the caller that closes the module.
  bool MarkClosed() { return !closed_.exchange(true); }
  std::unique_ptr<LocalPort> port_;
  std::atomic<bool> closed_{false};
};

class InterfaceModule;

class SystemModule : public ModuleBase {
 public:
  static constexpr Kind kKind = Kind::System;
  SystemModule();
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
  EventQueue interfaceEvents_;
};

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
  void* systemHandle_;
  std::mutex mutex_;  // guards open_
  NodeList<DeviceNode> list_;
  std::vector<std::weak_ptr<DeviceModule>> open_;
  EventQueue deviceEvents_;
};

inline const char* TlType(camera::Transport t) { return t == camera::Transport::GEV ? "GEV" : "U3V"; }
// Value of the transport in the DeviceType / StreamType / InterfaceType enumerations.
inline int64_t TransportTypeValue(camera::Transport t) { return t == camera::Transport::GEV ? 0 : 4; }
const std::vector<std::pair<std::string, int64_t>>& TransportTypeEntries();
const std::vector<std::pair<std::string, int64_t>>& AccessStatusEntries();
int32_t AccessStatus(DeviceNode& node);

// Device information shared by IFGetDeviceInfo and DevGetInfo.
GC_ERROR DeviceInfo(DeviceNode& node, DEVICE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

// The remote device port: register access to the camera model.
class RemotePort : public Object, public Port {
 public:
  static constexpr Kind kKind = Kind::RemotePort;
  RemotePort(std::shared_ptr<DeviceNode> node, DEVICE_ACCESS_FLAGS access)
      : Object(kKind), node_(std::move(node)), access_(access) {}
  Port* AsPort() override { return this; }

  GC_ERROR Read(uint64_t address, void* buffer, size_t* size) override;
  GC_ERROR Write(uint64_t address, const void* buffer, size_t* size) override;
  std::string Url() override { return node_->registers->DescriptionUrl(); }
  GC_ERROR ReadDescription(uint64_t address, void* buffer, size_t* size) override {
    return node_->registers->Read(address, buffer, size);
  }
  PortIdentity Identity() override;
  PortAccess Access() override;

 private:
  std::shared_ptr<DeviceNode> node_;
  const DEVICE_ACCESS_FLAGS access_;
};

class DeviceModule : public ModuleBase, public std::enable_shared_from_this<DeviceModule> {
 public:
  static constexpr Kind kKind = Kind::Device;
  DeviceModule(std::shared_ptr<DeviceNode> node, DEVICE_ACCESS_FLAGS access, void* interfaceHandle);
  // Registers the remote port; called once after the module itself is registered.
  void Attach();
  void Shutdown();
  EventQueue* Queue(EVENT_TYPE type) override;

  DeviceNode& Node() { return *node_; }
  void* InterfaceHandle() const { return interfaceHandle_; }
  void* RemotePortHandle() const { return remote_->Handle(); }
  DEVICE_ACCESS_FLAGS AccessFlags() const { return access_; }

  uint32_t NumStreams() const { return 1; }
  static std::string StreamId(uint32_t index) { return "Stream" + std::to_string(index); }
  GC_ERROR OpenStream(const std::string& id, DS_HANDLE* handle);

  // Camera commands: from the command hook of the camera model (a port write), or with
  // `fromControl` from NORQSim_ExecuteCommand, where TriggerSoftware stands for a pulse on the
  // FrameStart trigger's source, whichever it is (Software or a line).
  int OnCameraCommand(std::string_view command, bool fromControl = false);
  // A camera value changed: the frame generator takes the camera's frame setup again.
  void OnCameraChange();
  bool AcquisitionActive() const {
    return !node_->removed.load() && (acquisitionActive_.load() || monitorMode_.load());
  }
  // The device was unplugged: frames stop (the stream calls still answer).
  void OnRemoved();
  // Queues a remote-device event when one is registered; false when it is dropped.
  bool FireEvent(uint64_t eventId, const void* payload, size_t payloadSize);
  // Per-frame device events (those whose EventNotification is On).
  void OnFrame(uint64_t frameId, uint64_t timestampNs);
  // Changes whenever the frame setup must be read from the camera again.
  uint64_t AcquisitionGeneration() const { return acquisitionGeneration_.load(); }
  // With the FrameStart trigger on, every trigger received while acquiring starts one frame:
  // true (and the trigger used up) when one is waiting.
  bool TakeFrameTrigger();

 private:
  std::vector<Feature> Features();
  void WakeStreams();
  void OnFrameTrigger(bool fromControl);

  std::shared_ptr<DeviceNode> node_;
  const DEVICE_ACCESS_FLAGS access_;
  void* interfaceHandle_;
  std::shared_ptr<RemotePort> remote_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<StreamModule>> streams_;
  std::atomic<bool> acquisitionActive_{false};
  std::atomic<bool> monitorMode_{false};
  std::atomic<uint64_t> acquisitionGeneration_{0};
  std::atomic<uint64_t> frameTriggers_{0};  // triggers not yet turned into frames
  EventQueue deviceEvents_;
};

// ----- Streams and buffers ---------------------------------------------------------------------

// What the camera delivers with one frame (fixed by the producer while the buffer is delivered).
struct FrameInfo {
  bool valid = false;
  bool newData = false;
  uint64_t frameId = 0;
  uint64_t timestampNs = 0;
  uint64_t pixelFormat = 0;
  uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
  size_t imageBytes = 0;  // bytes of the image data
  size_t sizeFilled = 0;  // bytes written, trailer included
  size_t dataSize = 0;    // BUFFER_INFO_DATA_SIZE
  uint64_t payloadType = PAYLOAD_TYPE_IMAGE;
  uint64_t pixelFormatNamespace = PIXELFORMAT_NAMESPACE_PFNC_32BIT;
  bool incomplete = false;
  bool dropped = false;  // lost on the way: not delivered
  bool largerThanBuffer = false;
  bool statusFlags[8] = {};  // custom information 1001..1008
  bool containsChunks = false;
  uint64_t chunkLayoutId = 0;
  std::vector<SINGLE_CHUNK_DATA> chunks;  // image chunk last
};

class BufferObject : public Object {
 public:
  static constexpr Kind kKind = Kind::Buffer;
  enum class State : int { Idle, Queued, Filling, Delivered, Out, Revoked };
  BufferObject(StreamModule* stream, uint8_t* base, size_t size, void* userPtr, std::unique_ptr<uint8_t[]> owned)
      : Object(kKind), stream(stream), base(base), size(size), userPtr(userPtr), owned(std::move(owned)) {}

  StreamModule* const stream;  // owning stream (identity only)
  uint8_t* const base;
  const size_t size;
  void* const userPtr;
  const std::unique_ptr<uint8_t[]> owned;  // producer-allocated memory
  std::atomic<State> state{State::Idle};
  FrameInfo info;  // guarded by the stream mutex
};

// Frame layout taken from the camera when acquisition starts.
struct FrameSetup {
  const PixelLayout* layout = nullptr;
  const CompressedFormat* compressed = nullptr;  // a compressed payload instead of pixels
  uint64_t pixelFormat = 0;
  ImageGeometry geometry;
  size_t imageBytes = 0;
  double frameRate = 30.0;
  bool triggered = false;  // FrameStart trigger on: a frame per trigger instead of the frame rate
  bool bigEndian = false;
  struct Chunk {
    std::string name;
    uint64_t id;
    uint32_t length;
  };
  std::vector<Chunk> chunks;  // enabled data chunks (chunk mode active)
  bool chunkMode = false;
  uint64_t imageChunkId = 0;
  double exposureTime = 0, gain = 0;
  size_t payloadSize = 0;  // image plus chunk trailer
};

class StreamModule : public ModuleBase {
 public:
  static constexpr Kind kKind = Kind::Stream;
  StreamModule(std::shared_ptr<DeviceModule> device, std::string id);
  ~StreamModule() override;
  void Shutdown();
  EventQueue* Queue(EVENT_TYPE type) override;

  DeviceModule& Device() { return *device_; }
  const std::string& Id() const { return id_; }

  GC_ERROR Announce(void* memory, size_t size, void* userPtr, bool allocate, BUFFER_HANDLE* handle);
  GC_ERROR Revoke(BUFFER_HANDLE handle, void** memory, void** userPtr);
  GC_ERROR QueueBuffer(BUFFER_HANDLE handle);
  GC_ERROR Flush(ACQ_QUEUE_TYPE operation);
  GC_ERROR Start(uint64_t count);
  GC_ERROR Stop();
  GC_ERROR BufferId(uint32_t index, BUFFER_HANDLE* handle);
  GC_ERROR Info(STREAM_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  GC_ERROR BufferInfo(BUFFER_HANDLE handle, BUFFER_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  GC_ERROR ChunkData(BUFFER_HANDLE handle, SINGLE_CHUNK_DATA* chunks, size_t* count);
  GC_ERROR NumParts(BUFFER_HANDLE handle, uint32_t* count);

  // Wakes the frame generator (acquisition state changed on the camera).
  void Wake();

 private:
  std::vector<Feature> Features();
  std::shared_ptr<BufferObject> FindBuffer(BUFFER_HANDLE handle);  // under mutex_
  // FindBuffer for a call that uses the buffer only while it holds mutex_. A consumer asks about
  // one buffer many times in a row (its information, one value per call): the buffer asked about
  // last answers without a registry look-up.
  BufferObject& BufferLocked(BUFFER_HANDLE handle);
  FrameSetup TakeSetup();
  // The frame setup for the camera's current values; may release `lock` while it asks the camera.
  std::shared_ptr<const FrameSetup> CurrentSetupLocked(std::unique_lock<std::mutex>& lock, bool* fresh);
  // No-fill and unthrottled: a queued buffer is delivered at once, in the caller's thread.
  bool DeliversOnQueueLocked() const;
  size_t PayloadSize();
  void Run();
  void Produce(BufferObject& buffer, const FrameSetup& setup, uint64_t frameId, FrameInfo* info);
  // Delivers the buffer, or queues it again when its frame was dropped. With `wakeLater` the
  // waiting consumer is woken only by a later newBuffers_.WakeWaiter(), after the stream lock is
  // released, so that its first buffer-information calls do not find the lock taken.
  void FinishLocked(BufferObject& buffer, FrameInfo info, bool wakeLater = false);
  void DeliverLocked(BufferObject& buffer, FrameInfo info, bool wakeLater = false);
  BufferObject* TakeOldestDeliveredLocked();
  void StopThread();

  std::shared_ptr<DeviceModule> device_;
  const std::string id_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<BufferObject>> buffers_;  // announce order
  std::deque<BufferObject*> input_;
  std::shared_ptr<BufferObject> lastAsked_;  // BufferLocked's last buffer; dropped at revoke and shutdown
  std::atomic<size_t> queued_{0};            // hint for the generator's spin: input_ grew
  bool generatorWaiting_ = false;
  bool generatorBusy_ = false;  // the generator has frames in flight
  std::shared_ptr<const FrameSetup> setup_;
  uint64_t setupGeneration_ = 0;
  EventQueue newBuffers_;
  std::thread generator_;
  bool started_ = false;
  bool stopRequested_ = false;
  uint64_t toAcquire_ = 0;
  uint64_t frameCounter_ = 0;
  uint64_t delivered_ = 0, underruns_ = 0, started_frames_ = 0;

  // Stream features.
  int64_t countMax_ = 1000, countMode_ = 0, countManual_ = 10, countAuto_ = 10;
  int64_t handlingMode_ = 0, crcCheck_ = 0, resendEnable_ = 1;
};

}  // namespace norq::sim
