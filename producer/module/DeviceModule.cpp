// Device modules and their remote ports.
#include "DeviceModule.h"

#include "Library.h"

#include "EventMessages.h"
#include "Faults.h"
#include "NodeList.h"

#include <algorithm>

namespace norq::sim {

// ----- Remote port -----------------------------------------------------------------------------

namespace {

// A register access of a device that went away, answered as "gone_device_answer" says; a "timeout"
// answer sleeps first, logged as "Wait <entry point>" while it sleeps.
GC_ERROR GoneDeviceAccess(const char* waitLine) {
  Options& options = GlobalOptions();
  switch (options.goneDeviceAnswer.load()) {
    case GoneDeviceAnswer::Timeout:
      Calls().Record(waitLine);
      options.Sleep(options.goneDeviceDelayMs, [] { return !Library::Get().Initialised(); });
      return GC_ERR_TIMEOUT;
    case GoneDeviceAnswer::InvalidHandle:
      return GC_ERR_INVALID_HANDLE;
    case GoneDeviceAnswer::Io:
      break;
  }
  return GC_ERR_IO;
}

}  // namespace

// The checks run in order: parameters, access, an unplugged device, an injected fault. A port
// without access therefore answers GC_ERR_ACCESS_DENIED even when its device is gone.
GC_ERROR RemotePort::Read(uint64_t address, void* buffer, size_t* size) {
  if (buffer == nullptr || size == nullptr || *size == 0) return GC_ERR_INVALID_PARAMETER;
  if (access_ == DEVICE_ACCESS_NONE) return GC_ERR_ACCESS_DENIED;
  if (node_->removed) return GoneDeviceAccess("Wait GCReadPort");
  if (const GC_ERROR injected = GlobalOptions().failPortRead.load(); injected != GC_ERR_SUCCESS) return injected;
  const size_t asked = *size;
  const int rc = node_->registers->Read(address, buffer, size);
  if (rc != GC_ERR_SUCCESS) return rc;
  // Never report more than was asked, and never an empty success.
  if (*size > asked) *size = asked;
  return *size == 0 ? GC_ERR_IO : GC_ERR_SUCCESS;
}

// Takes the steps of Read() but needs control access. The comparison relies on the order of the
// access flags, where read-only lies below control and exclusive above it. Unlike in a read, a
// success with size 0 stays a success.
GC_ERROR RemotePort::Write(uint64_t address, const void* buffer, size_t* size) {
  if (buffer == nullptr || size == nullptr || *size == 0) return GC_ERR_INVALID_PARAMETER;
  if (access_ < DEVICE_ACCESS_CONTROL) return GC_ERR_ACCESS_DENIED;
  if (node_->removed) return GoneDeviceAccess("Wait GCWritePort");
  if (const GC_ERROR injected = GlobalOptions().failPortWrite.load(); injected != GC_ERR_SUCCESS) return injected;
  const size_t asked = *size;
  const int rc = node_->registers->Write(address, buffer, size);
  if (rc == GC_ERR_SUCCESS && *size > asked) *size = asked;
  return rc;
}

PortIdentity RemotePort::Identity() {
  const bool gev = node_->transport == camera::Transport::GEV;
  return PortIdentity{node_->id, TlType(node_->transport), "Device", "Device", gev, {}};
}

// Has to agree with the checks in Read() and Write(): DEVICE_ACCESS_NONE gives neither right,
// read-only gives read alone, control or exclusive gives both.
PortAccess RemotePort::Access() {
  PortAccess a;
  a.notAvailable = access_ == DEVICE_ACCESS_NONE;
  a.read = !a.notAvailable;
  a.write = access_ >= DEVICE_ACCESS_CONTROL;
  return a;
}

// ----- Device module ---------------------------------------------------------------------------

DeviceModule::DeviceModule(std::shared_ptr<DeviceNode> node, DEVICE_ACCESS_FLAGS access, void* interfaceHandle)
    : ModuleBase(kKind),
      node_(std::move(node)),
      access_(access),
      interfaceHandle_(interfaceHandle),
      deviceEvents_(EVENT_REMOTE_DEVICE, kRemoteDeviceEventSizeMax, false) {
  // Built in the constructor body because Features() reads node_ and captures this. The node
  // parameter has been moved from by then, so only node_ may be used here.
  port_ = std::make_unique<LocalPort>(
      PortIdentity{node_->id, TlType(node_->transport), "TLDevice", "DevicePort", false, {}},
      DescriptionInfo{"NORQ_GenTL_Device", "NORQ simulated device module", "NORQ_TLDevice", true}, Features());
}

std::vector<Feature> DeviceModule::Features() {
  const camera::CameraSettings& s = node_->registers->Settings();
  const bool gev = node_->transport == camera::Transport::GEV;
  auto constant = [](std::string text) { return [text] { return text; }; };
  // These values live in the node, not in the module, so they outlast it and a later module on the
  // same node finds them again; hence each access takes the node's mutex.
  DeviceNode::HostFiles& files = node_->hostFiles;
  auto stored = [&files](int64_t* slot) {
    return [&files, slot] {
      std::lock_guard lock(files.mutex);
      return *slot;
    };
  };
  auto store = [&files](int64_t* slot, int64_t max) {
    return [&files, slot, max](int64_t v) {
      // Checked before the store, so a refused value leaves the old one in place. With max 1, as
      // for the two locations, 0 and 1 pass and 2 gives GC_ERR_INVALID_VALUE.
      if (v < 0 || v > max) return GC_ERR_INVALID_VALUE;
      std::lock_guard lock(files.mutex);
      *slot = v;
      return GC_ERR_SUCCESS;
    };
  };
  auto path = [&files](std::string* slot) {
    Feature f = Feature::Text("", [&files, slot] {
      std::lock_guard lock(files.mutex);
      return *slot;
    });
    f.writable = true;
    f.setString = [&files, slot](const std::string& v) {
      std::lock_guard lock(files.mutex);
      *slot = v;
      return GC_ERR_SUCCESS;
    };
    return f;
  };
  const std::vector<std::pair<std::string, int64_t>> location = {{"Device", 0}, {"Host", 1}};

  std::vector<Feature> f;
  f.push_back(Feature::Text("DeviceID", constant(node_->id)));
  f.push_back(Feature::Text("DeviceSerialNumber", constant(s.serial)));
  f.push_back(Feature::Text("DeviceVendorName", constant(s.vendor)));
  f.push_back(Feature::Text("DeviceModelName", constant(s.model)));
  f.push_back(Feature::Text("DeviceVersion", constant(s.deviceVersion)));
  f.push_back(Feature::Text("DeviceUserID", constant(s.userId)));
  f.push_back(
      Feature::Enum("DeviceType", TransportTypeEntries(), [t = node_->transport] { return TransportTypeValue(t); }));
  Feature status =
      Feature::Enum("DeviceAccessStatus", AccessStatusEntries(), [this] { return int64_t{AccessStatus(*node_)}; });
  status.isVolatile = true;
  f.push_back(status);
  f.push_back(Feature::Bool(
      "DeviceMulticastMonitorMode", [this] { return int64_t{monitorMode_.load()}; },
      [this](int64_t v) {
        if (v != 0 && v != 1) return GC_ERR_INVALID_VALUE;
        // Set before the wake-up, so that a woken stream already sees the new mode:
        // AcquisitionActive() is true in monitor mode even without an AcquisitionStart, as long as
        // the device is present.
        monitorMode_ = v != 0;
        WakeStreams();
        return GC_ERR_SUCCESS;
      }));
  f.push_back(Feature::Enum("GenICamXMLLocation", location, stored(&files.xmlLocation), store(&files.xmlLocation, 1)));
  Feature xmlPath = path(&files.xmlPath);
  xmlPath.name = "GenICamXMLPath";
  f.push_back(xmlPath);
  f.push_back(
      Feature::Enum("GUIXMLLocation", location, stored(&files.guiXmlLocation), store(&files.guiXmlLocation, 1)));
  Feature guiPath = path(&files.guiXmlPath);
  guiPath.name = "GUIXMLPath";
  f.push_back(guiPath);
  // The three device states follow the module's options (volatile: an option may change them).
  auto option = [](std::string name, const std::atomic<bool>& slot) {
    // Holds the atomic by reference to follow later changes, so the slot must outlive the feature;
    // the callers pass members of the global options.
    Feature state = Feature::Bool(std::move(name), [&slot] { return int64_t{slot.load()}; });
    state.isVolatile = true;
    return state;
  };
  f.push_back(option("DeviceIsUpdater", GlobalOptions().deviceIsUpdater));
  if (gev) {
    f.push_back(option("GevDeviceIsWrongSubnet", GlobalOptions().deviceWrongSubnet));
    f.push_back(Feature::Int("GevDeviceMaximumPacketSize", [] { return int64_t{9000}; }));
    f.push_back(Feature::Cmd("GevDeviceDiscoverMaximumPacketSize", [](int64_t) { return GC_ERR_SUCCESS; }));
    f.push_back(Feature::Cmd("GevDeviceAutoForceIP", [](int64_t) { return GC_ERR_SUCCESS; }));
    // The control-channel privilege the device was opened with; the producer's entry names carry
    // the "EnumEntry_GevCCP_" prefix.
    f.push_back(Feature::Enum("GevCCP",
                              {{"EnumEntry_GevCCP_OpenAccess", 0},
                               {"EnumEntry_GevCCP_ExclusiveAccess", 1},
                               {"EnumEntry_GevCCP_ControlAccess", 2}},
                              [this] {
                                return access_ == DEVICE_ACCESS_EXCLUSIVE ? int64_t{1}
                                       : access_ == DEVICE_ACCESS_CONTROL ? int64_t{2}
                                                                          : int64_t{0};
                              }));
  } else {
    f.push_back(option("DeviceU3VProtocol", GlobalOptions().deviceU3VProtocol));
  }
  return f;
}

void DeviceModule::Attach() {
  remote_ = std::make_shared<RemotePort>(node_, access_);
  Library::Get().Handles().Add(remote_);
}

EventQueue* DeviceModule::Queue(EVENT_TYPE type) { return type == EVENT_REMOTE_DEVICE ? &deviceEvents_ : nullptr; }

// Takes things down in order: streams, acquisition and events, the remote port, the node's entry
// and last the module's own handle. A call for which MarkClosed() returns false does nothing.
void DeviceModule::Shutdown() {
  if (!MarkClosed()) return;
  std::vector<std::shared_ptr<StreamModule>> streams;
  {
    // OpenStream() tests IsClosed() under this same mutex, so a stream is either already in the
    // list here or refused. The streams are shut down after the lock is released, because a call
    // back into the device, such as WakeStreams(), would otherwise deadlock on mutex_.
    std::lock_guard lock(mutex_);
    for (auto& weak : streams_) {
      if (auto s = weak.lock()) streams.push_back(std::move(s));
    }
    streams_.clear();
  }
  for (auto& stream : streams) stream->Shutdown();
  acquisitionActive_ = false;
  CloseEvents(*this, {EVENT_REMOTE_DEVICE});
  Registry& handles = Library::Get().Handles();
  if (remote_) handles.Remove(remote_->Handle());
  {
    std::lock_guard nodeLock(node_->mutex);
    // Cleared only while it still refers to this module; if another one has been entered for the
    // node meanwhile, its entry stays.
    if (node_->open.lock().get() == this) node_->open.reset();
  }
  handles.Remove(Handle());
}

// Accepts "Stream0" alone. The closed test, the search and the insertion share one lock, so two
// calls at the same time cannot both open it: the second finds the live stream and gets
// GC_ERR_RESOURCE_IN_USE.
GC_ERROR DeviceModule::OpenStream(const std::string& id, DS_HANDLE* handle) {
  if (id != StreamId(0)) return GC_ERR_INVALID_ID;
  std::lock_guard lock(mutex_);
  if (IsClosed()) return ClosedHandle();
  for (auto& s : LiveModules(streams_)) {  // drops the entries of streams closed since
    if (s->Id() == id) return GC_ERR_RESOURCE_IN_USE;
  }
  auto stream = std::make_shared<StreamModule>(shared_from_this(), id);
  *handle = Library::Get().Handles().Add(stream);
  streams_.push_back(stream);
  return GC_ERR_SUCCESS;
}

int DeviceModule::OnCameraCommand(std::string_view command, bool fromControl) {
  if (command == "AcquisitionStart") {
    // An injected failure returns before any state is touched, so a running acquisition goes on as
    // it was.
    if (const GC_ERROR injected = GlobalOptions().failAcquisitionStart.load(); injected != GC_ERR_SUCCESS)
      return injected;
    // The trigger count and the frame budget are renewed before acquisitionActive_ is set;
    // otherwise a stream could see the new acquisition with leftover triggers or with a budget of
    // 0.
    frameTriggers_ = 0;
    framesLeft_ = FramesPerAcquisition();
    acquisitionStarts_.fetch_add(1);
    acquisitionGeneration_.fetch_add(1);
    acquisitionActive_ = true;
    WakeStreams();
  } else if (command == "AcquisitionStop" || command == "AcquisitionAbort") {
    // framesLeft_ keeps its value, since the next start overwrites it, but waiting triggers are
    // dropped so that they start no frames later.
    acquisitionActive_ = false;
    frameTriggers_ = 0;
    WakeStreams();
  } else if (command == "TriggerSoftware") {
    OnFrameTrigger(fromControl);
  } else if (command == "TestEventGenerate") {
    for (const camera::EventInfo& e : camera::Events()) {
      if (e.name == "Test") FireEvent(e.eventId, nullptr, 0);
    }
  }
  return GC_ERR_SUCCESS;
}

void DeviceModule::OnFrameTrigger(bool fromControl) {
  // Entry values of the camera's trigger enumerations (camera_features.py).
  constexpr int64_t kFrameStart = 0, kSoftware = 0, kOn = 1;
  camera::RegisterSpace& cam = *node_->registers;
  try {
    if (cam.GetInteger("TriggerMode[FrameStart]") != kOn) return;  // free-running: triggers are ignored
    // TriggerSoftware acts on the selected trigger and counts only where that trigger listens
    // to software; a pulse from the control API arrives on the configured source itself.
    if (!fromControl &&
        (cam.GetInteger("TriggerSelector") != kFrameStart || cam.GetInteger("TriggerSource[FrameStart]") != kSoftware))
      return;
  } catch (const std::exception&) {
    return;  // a camera without a FrameStart trigger
  }
  // This also drops triggers once a SingleFrame or MultiFrame acquisition has used up its frames,
  // because AcquisitionActive() is then false unless monitor mode is on.
  if (!AcquisitionActive()) return;  // a trigger outside acquisition starts nothing
  frameTriggers_.fetch_add(1);
  WakeStreams();
}

int64_t DeviceModule::FramesPerAcquisition() const {
  // Entry values of AcquisitionMode (camera_features.py).
  constexpr int64_t kSingleFrame = 1, kMultiFrame = 2;
  const camera::RegisterSpace& cam = *node_->registers;
  try {
    const int64_t mode = cam.GetInteger("AcquisitionMode");
    if (mode == kSingleFrame) return 1;
    // A count of 0 or less becomes 1. Left as it is, 0 would end the acquisition before its first
    // frame and a negative count would mean no limit.
    if (mode == kMultiFrame) return std::max<int64_t>(1, cam.GetInteger("AcquisitionFrameCount"));
  } catch (const std::exception&) {
    // a camera without these features runs continuously
  }
  return -1;
}

// A failed exchange reloads left, so the loop tries again with the current value and the count
// cannot pass from 0 to -1, which would mean no limit. From 2 it answers true twice, then false;
// -1 answers true without being counted down, and monitor mode gives true even at 0.
bool DeviceModule::TakeAcquisitionFrame() {
  int64_t left = framesLeft_.load();
  while (left > 0)
    if (framesLeft_.compare_exchange_weak(left, left - 1)) return true;
  return left < 0 || monitorMode_.load();
}

// Uses up at most one trigger per call. Stopping at 0 matters because the count is unsigned and
// would wrap to a huge value.
bool DeviceModule::TakeFrameTrigger() {
  uint64_t pending = frameTriggers_.load();
  while (pending != 0)
    if (frameTriggers_.compare_exchange_weak(pending, pending - 1)) return true;
  return false;
}

// Leaves monitor mode and the frame count as they are: AcquisitionActive() tests node_->removed
// first, which outweighs both.
void DeviceModule::OnRemoved() {
  acquisitionActive_ = false;
  WakeStreams();
}

bool DeviceModule::FireEvent(uint64_t eventId, const void* payload, size_t payloadSize) {
  // Saves building a message that would be dropped. Push() tests the registration again under its
  // own lock, so a close in between only drops the event.
  if (!deviceEvents_.Registered()) return false;
  EventItem item = RemoteDeviceMessage(node_->transport, eventId, NowNs(), payload, payloadSize);
  return item.size != 0 && deviceEvents_.Push(std::move(item));
}

void DeviceModule::OnFrame(uint64_t frameId, uint64_t timestampNs) {
  if (!deviceEvents_.Registered()) return;
  camera::RegisterSpace& cam = *node_->registers;
  const bool bigEndian = node_->transport == camera::Transport::GEV;
  for (const camera::EventInfo& e : camera::Events()) {
    // Per-frame events: those carrying the frame ID (the error event has no per-frame cause).
    const bool frameEvent = e.name == "ExposureEnd" || e.name == "FrameStart" || e.name == "Inference";
    if (!frameEvent) continue;
    int64_t on = 0;
    try {
      on = cam.GetInteger("EventNotification[" + std::string(e.name) + "]");
    } catch (const std::exception&) {
      continue;
    }
    if (on != 1) continue;
    // Inference fills all 16 bytes: result at 0, confidence at 4, frame ID at 8; the others use
    // the first 8. The message copies e.payloadSize bytes from here, so that size must not exceed
    // 16.
    uint8_t payload[16] = {};
    if (e.name == "Inference") {
      const camera::Inference inference = camera::InferenceOf(frameId);
      PutValue(payload, static_cast<uint32_t>(inference.result), 4, bigEndian);
      PutValue(payload + 4, inference.confidence, 4, bigEndian);
      PutValue(payload + 8, frameId, 8, bigEndian);
    } else {
      PutValue(payload, frameId, 8, bigEndian);
    }
    EventItem item = RemoteDeviceMessage(node_->transport, e.eventId, timestampNs, payload, e.payloadSize);
    if (item.size != 0) deviceEvents_.Push(std::move(item));
  }
}

void DeviceModule::OnCameraChange() {
  // Moves the generation but not acquisitionStarts_, so the frame setup is read again while the
  // frame clock runs on.
  acquisitionGeneration_.fetch_add(1);
  WakeStreams();
}

// Collects the streams under the lock and wakes them after it, so that Wake() may call back into
// the device. Streams already gone are skipped; their entries stay until OpenStream() or
// Shutdown() clears them.
void DeviceModule::WakeStreams() {
  std::vector<std::shared_ptr<StreamModule>> streams;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : streams_) {
      if (auto s = weak.lock()) streams.push_back(std::move(s));
    }
  }
  for (auto& stream : streams) stream->Wake();
}

}  // namespace norq::sim
