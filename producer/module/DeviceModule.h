// A device module with its remote port: register access to the camera model, camera commands,
// acquisition state and remote-device events.
#pragma once

#include "ModuleBase.h"
#include "Topology.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norq::sim {

class StreamModule;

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
  DeviceNode& Node() { return *node_; }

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
  // Acquiring: after AcquisitionStart until AcquisitionStop, or until a SingleFrame or MultiFrame
  // acquisition has sent its frames.
  bool AcquisitionActive() const {
    return !node_->removed.load() && ((acquisitionActive_.load() && framesLeft_.load() != 0) || monitorMode_.load());
  }
  // The camera sends one more frame of this acquisition: false (and nothing used up) when a
  // SingleFrame or MultiFrame acquisition has sent all of its frames.
  bool TakeAcquisitionFrame();
  // The device was unplugged: frames stop (the stream calls still answer).
  void OnRemoved();
  // Queues a remote-device event when one is registered; false when it is dropped.
  bool FireEvent(uint64_t eventId, const void* payload, size_t payloadSize);
  // Per-frame device events (those whose EventNotification is On).
  void OnFrame(uint64_t frameId, uint64_t timestampNs);
  // Changes whenever the frame setup must be read from the camera again.
  uint64_t AcquisitionGeneration() const { return acquisitionGeneration_.load(); }
  // Counts the camera's AcquisitionStart commands: the frame clock starts again at each one.
  uint64_t AcquisitionStarts() const { return acquisitionStarts_.load(); }
  // With the FrameStart trigger on, every trigger received while acquiring starts one frame:
  // true (and the trigger used up) when one is waiting.
  bool TakeFrameTrigger();

 private:
  std::vector<Feature> Features();
  void WakeStreams();
  void OnFrameTrigger(bool fromControl);
  // Frames one acquisition sends in the camera's AcquisitionMode: 1 (SingleFrame),
  // AcquisitionFrameCount (MultiFrame), or -1, no limit (Continuous).
  int64_t FramesPerAcquisition() const;

  std::shared_ptr<DeviceNode> node_;
  const DEVICE_ACCESS_FLAGS access_;
  void* interfaceHandle_;
  std::shared_ptr<RemotePort> remote_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<StreamModule>> streams_;
  std::atomic<bool> acquisitionActive_{false};
  std::atomic<bool> monitorMode_{false};
  std::atomic<uint64_t> acquisitionGeneration_{0};
  std::atomic<uint64_t> acquisitionStarts_{0};
  std::atomic<uint64_t> frameTriggers_{0};  // triggers not yet turned into frames
  std::atomic<int64_t> framesLeft_{-1};     // frames this acquisition still sends; -1: no limit
  EventQueue deviceEvents_;
};

}  // namespace norq::sim
