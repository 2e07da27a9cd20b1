// Opening the device and its streams, reopening, destruction, node maps, ports, user buffers
// and the next image.
#include "camera/CameraBaseImpl.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/ICommand.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include <kelvorane/ImagePtr.h>
#include <kelvorane/TransportLayerDevice.h>
#include <kelvorane/TransportLayerStream.h>
#include "camera/ImageEventHandlerInternal.h"
#include "camera/Stream.h"
#include "camera/TLDevice.h"
#include "events/EventProcessor.h"
#include "foundation/CallbackScope.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ScopeExit.h"
#include "foundation/ThrowAtLevel.h"
#include "foundation/ThrowPath.h"
#include "genapi/nodemap/NodeMapCall.h"
#include "transport/GenTLText.h"
#include "transport/InterfaceImpl.h"
#include "transport/Port.h"
#include "transport/TLHandles.h"
#include "transport/XmlFileUtils.h"

KELV_SOURCE_UNIT("CameraBaseImpl");

namespace Kelvorane {

namespace {
constexpr size_t kStreamIDSize = 10;
// Longer time-outs (some 34 years) wait for the acquisition lock without a limit.
constexpr uint64_t kLongestTimedWait = uint64_t{1} << 40;
}  // namespace

CameraBaseImpl::CameraBaseImpl(std::shared_ptr<TLInterface> tlInterface, std::string deviceID,
                               std::weak_ptr<InterfaceDevice> listEntry)
    : tlInterface_(std::move(tlInterface)), deviceID_(std::move(deviceID)), listEntry_(std::move(listEntry)) {
  // Opened under a hold of the interface, whose close then closes the device first.
  tlDevice_ = std::make_shared<TLDevice>(tlInterface_->GetName(), tlInterface_->GetProducer(), nullptr);
  GC_ERROR rc = tlDevice_->Open(*tlInterface_, deviceID_.c_str(), DEVICE_ACCESS_READONLY);
  accessFlags_ = DEVICE_ACCESS_READONLY;
  if (rc != GC_ERR_SUCCESS) {
    rc = tlDevice_->Open(*tlInterface_, deviceID_.c_str(), DEVICE_ACCESS_NONE);
    accessFlags_ = DEVICE_ACCESS_NONE;
  }
  if (rc != GC_ERR_SUCCESS) {
    KELV_THROW(rc, "CameraBaseImpl", TranslateText("Could not initialize Device with ID = ") + deviceID_);
  }
  if (tlDevice_->GetHandle() == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_HANDLE, "CameraBaseImpl",
               TranslateText("Device Handle was not opened.  Device ID = ") + deviceID_);
  }
  deviceSerial_ = tlDevice_->GetSerialNumber();
  try {
    OpenDeviceAndStreams();
  } catch (...) {
    // Nothing a failed construction opened stays open.
    CloseOpened();
    throw;
  }
}

void CameraBaseImpl::OpenDeviceAndStreams() {
  try {
    XmlFileUtils::ConnectXmlToNodemap(tlDevice_->GetProducer(), tlDevice_->GetHandle(), tlDeviceNodeMap_, genTLPort_,
                                      std::string(), false, DeviceModule(PortModule::Under::kClosersLock));
  } catch (const Exception& e) {
    if (e.GetError() != KELVORANE_ERR_NOT_IMPLEMENTED) throw;
    tlDeviceNodeMap_.reset();
    genTLPort_.reset();
  }
  transportLayerDevice_ = std::make_shared<TransportLayerDevice>(tlDeviceNodeMap_.get());
  const transport::IdList listed =
      transport::ReadIdList(*tlDevice_, &TLDevice::DevGetNumDataStreams, &TLDevice::DevGetDataStreamID, kStreamIDSize);
  if (listed.status != GC_ERR_SUCCESS) {
    KELV_THROW(listed.status, "CameraBaseImpl", TranslateText("Could not open stream on device"));
  }
  for (const std::string& id : listed.ids) {
    auto stream = std::make_shared<Stream>(tlDevice_, id);
    stream->SetTLDeviceNodeMap(tlDeviceNodeMap_.get());
    streams_.push_back(stream);
  }
  PORT_HANDLE remote = nullptr;
  GC_ERROR rc = tlDevice_->DevGetPort(&remote);
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "CameraBaseImpl", TranslateText("Could not open remote Port on device"));
  SetRemotePort(remote);
  MakeDeviceEventHandler();
}

void CameraBaseImpl::CloseOpened() noexcept {
  for (auto& stream : streams_) {
    try {
      stream->CloseHandle();
    } catch (...) {
    }
  }
  streams_.clear();
  if (tlDevice_) tlDevice_->DevClose();
}

CameraBaseImpl::~CameraBaseImpl() {
  // The release of a removed camera is the library's own work on a gone device.
  std::optional<detail::FailuresLoggedAtDebug> failuresAtDebug;
  if (!IsValid()) failuresAtDebug.emplace();
  // Every stream is stopped, cleared while its handle is open, and closed: a stream kept alive by
  // an image must not call the producer once the device is closed.
  for (auto& stream : streams_) {
    if (stream) stream->CloseHandle();
  }
  streams_.clear();
  if (DeviceEventProcessor() && eventsAttached_) {
    try {
      DetachEventsFromNodemap();
    } catch (...) {
    }
  }
  ReleaseDeviceEventProcessor(false);
  deviceEventHandler_.reset();
  nodeMap_.reset();
  port_.reset();
  transportLayerDevice_.reset();
  if (tlDevice_) tlDevice_->DevClose();
}

void CameraBaseImpl::ResetDeviceAccessStatus(int32_t accessFlags) {
  // The device handle, the device module's port and the streams' handles and ports are replaced
  // under the locks of the device's and the streams' node maps: a transport-layer feature read on
  // another thread waits for the swap and then reads through the new handles; it never meets a
  // closed handle or a released port.
  // The calls of other threads on the device and its streams (a rescan's device check, an image's
  // release) let go first, with no lock held: the reopen holds the device for its own calls and
  // refuses every other hold, so the closes it makes under the locks wait for none.
  std::optional<detail::HandleOwner::Hold> reopening;
  if (tlDevice_) {
    reopening.emplace(tlDevice_->DeviceOwner());
    tlDevice_->RefuseForReopen();
  }
  std::vector<const GenApi::INodeMap*> maps{tlDeviceNodeMap_.get()};
  for (const auto& stream : streams_) maps.push_back(stream ? stream->GetNodeMap() : nullptr);
  GenApi::detail::RunAsOneCall(maps, [&] { ReopenDevice(accessFlags); });
}

GC_ERROR CameraBaseImpl::ListedAccessStatus(int32_t* status) {
  *status = DEVICE_ACCESS_STATUS_UNKNOWN;
  size_t size = sizeof *status;
  INFO_DATATYPE type = INFO_DATATYPE_INT32;
  return tlInterface_->GetDeviceInfo(deviceID_.c_str(), DEVICE_INFO_ACCESS_STATUS, &type, status, &size);
}

transport::DeviceSigns::Handle CameraBaseImpl::HandleSign() const {
  using Handle = transport::DeviceSigns::Handle;
  if (!tlDevice_ || closingWithInterface_ || tlDevice_->IsClosedForGood()) return Handle::kClosedForGood;
  // A thread that holds the device (the reopen's own check, after it refused the other threads'
  // calls) still has the handle open: its calls are given.
  if (tlDevice_->DeviceOwner().IsOpen()) return Handle::kOpen;
  switch (tlDevice_->DeviceOwner().GetStatus()) {
    case detail::HandleOwner::Status::kOpen:
      return Handle::kOpen;
    case detail::HandleOwner::Status::kReopening:
      return Handle::kReopening;
    default:
      return Handle::kReopenOpenedNothing;
  }
}

transport::DevicePresence CameraBaseImpl::CheckDevice(bool withRead) {
  using transport::DevicePresence;
  transport::DeviceSigns signs;
  signs.removalEvent = RemovalReported();
  signs.handle = HandleSign();
  if (const std::optional<DevicePresence> answer = transport::DecidePresence(signs)) return *answer;
  int32_t listed = DEVICE_ACCESS_STATUS_UNKNOWN;
  const GC_ERROR listedRc = ListedAccessStatus(&listed);
  signs.listed = transport::AccessStatusSign(listedRc, listed);
  if (const std::optional<DevicePresence> answer = transport::DecidePresence(signs)) return *answer;
  try {
    return CheckUnderDeviceHold(signs, withRead);
  } catch (const std::exception&) {
    return DevicePresence::kAskAgain;  // nothing was told
  }
}

transport::DevicePresence CameraBaseImpl::CheckUnderDeviceHold(transport::DeviceSigns& signs, bool withRead) {
  using transport::DevicePresence;
  using transport::DeviceSigns;
  // No node-map lock is taken: the application may hold the device node map's lock across the
  // update that asks (INodeMap::GetLock), and the update may ask on another thread. The hold keeps
  // the handle and its remote port from being swapped meanwhile: a reopen's close that begins waits
  // for it, and refuses the calls made from then on; such a refusal (GC_ERR_INVALID_HANDLE while the
  // owner is not open) is the library's own close, never the producer's word on the handle.
  const detail::HandleOwner::Hold hold(tlDevice_->DeviceOwner());
  const auto refusedByOwnClose = [&](GC_ERROR rc) {
    if (rc != GC_ERR_INVALID_HANDLE || HandleSign() == DeviceSigns::Handle::kOpen) return false;
    signs.handle = HandleSign() == DeviceSigns::Handle::kClosedForGood ? DeviceSigns::Handle::kClosedForGood
                                                                       : DeviceSigns::Handle::kReopening;
    return true;
  };
  if (!hold) {
    signs.handle = HandleSign();
    return transport::DecidePresence(signs).value_or(DevicePresence::kAskAgain);
  }
  int32_t own = DEVICE_ACCESS_STATUS_UNKNOWN;
  size_t size = sizeof own;
  INFO_DATATYPE type = INFO_DATATYPE_INT32;
  const GC_ERROR ownRc = tlDevice_->DevGetInfo(DEVICE_INFO_ACCESS_STATUS, &type, &own, &size);
  if (!refusedByOwnClose(ownRc)) signs.own = transport::AccessStatusSign(ownRc, own);
  if (const std::optional<DevicePresence> answer = transport::DecidePresence(signs)) return *answer;
  if (!withRead) return DevicePresence::kReadDecides;
  uint32_t word = 0;
  size = sizeof word;
  const GC_ERROR readRc = tlDevice_->GCReadPort(tlDevice_->RemotePort(), 0, &word, &size);
  if (!refusedByOwnClose(readRc)) {
    signs.read = readRc == GC_ERR_SUCCESS ? DeviceSigns::Read::kAnswered : DeviceSigns::Read::kFailed;
  }
  const DevicePresence answer = transport::DecidePresence(signs).value_or(DevicePresence::kAskAgain);
  // The device answered: a removal event of its ID that came while it was listed is spent.
  if (answer == DevicePresence::kKept && signs.read == DeviceSigns::Read::kAnswered) ClearRemovalReport();
  return answer;
}

bool CameraBaseImpl::RemovalReported() const {
  const std::shared_ptr<InterfaceDevice> entry = listEntry_.lock();
  return entry && entry->removalEventWhileListed.load();
}

void CameraBaseImpl::ClearRemovalReport() {
  if (const std::shared_ptr<InterfaceDevice> entry = listEntry_.lock()) entry->removalEventWhileListed = false;
}

void CameraBaseImpl::CloseStreamsAndPorts() {
  // The streams go first: GenTL closes a device's streams with it, so a stream handle used after
  // DevClose is one the producer has closed (a freed one where handles are pointers). The ports
  // over the closed handles refuse from now on; a reopen gives the node maps new ones.
  for (auto& stream : streams_) {
    if (stream) stream->CloseForReopen();
  }
}

void CameraBaseImpl::CloseDeviceForReopen() {
  CloseStreamsAndPorts();
  if (tlDevice_) tlDevice_->CloseForReopen();
}

void CameraBaseImpl::CloseDeviceForGood() {
  CloseStreamsAndPorts();
  if (tlDevice_) tlDevice_->DevClose();
}

void CameraBaseImpl::SetDeviceEnding(detail::HandleOwner::Ending ending) {
  if (tlDevice_) tlDevice_->SetEnding(std::move(ending));
}

void CameraBaseImpl::CloseWithInterface() noexcept {
  if (closingWithInterface_.exchange(true)) return;
  // The library's own work on a camera whose module goes: what fails on its handles is logged at
  // debug priority.
  const detail::FailuresLoggedAtDebug failuresAtDebug;
  if (acquisitionStarted_ || AnyStreamStreaming()) {
    try {
      EndAcquisition(true);
    } catch (const std::exception&) {
      // Refused inside one of the camera's own image callbacks: its streams are closed under the
      // acquisition thread, which ends by itself once its callback returns.
    }
  }
  const auto run = [] { return Admission{}; };
  Admission admission;
  if (!TakeChange(StateChange::kClose, true, run, admission)) {
    // Inside a change of this very thread (a node callback of it let the interface go): closed
    // within that change, which goes on with closed handles only.
    CloseHandlesForGood();
    return;
  }
  const ChangeExit exit{this};
  CloseHandlesForGood();
}

void CameraBaseImpl::CloseHandlesForGood() noexcept {
  // A stop that came in between (a start on another thread before the change) is made by the clear.
  for (auto& stream : streams_) {
    if (stream && !ImageEventHandlerInternal::IsInImageCallbackOf(stream.get())) stream->Clear();
  }
  // The device events end before the device closes: the last internal record unregisters the
  // device event and joins the event thread (no lock held); the application's handlers stay
  // registered, so that their unregistration finds them. A processor whose event could not be
  // unregistered goes whole, while the device is still open.
  try {
    if (DeviceEventProcessor() && eventsAttached_) DetachEventsFromNodemap();
  } catch (const std::exception&) {
  }
  if (const std::shared_ptr<EventProcessor> processor = DeviceEventProcessor()) {
    if (processor->IsEventRegistered()) ReleaseDeviceEventProcessor(false);
  }
  try {
    // The streams and the device as a reopen closes them, under the locks of their node maps (the
    // ports go with their owners).
    // The calls of other threads on the device and its streams let go first, with no lock held.
    if (tlDevice_) tlDevice_->RefuseForGood();
    std::vector<const GenApi::INodeMap*> maps{tlDeviceNodeMap_.get()};
    for (const auto& stream : streams_) maps.push_back(stream ? stream->GetNodeMap() : nullptr);
    GenApi::detail::RunAsOneCall(maps, [&] {
      CloseDeviceForGood();
      detail::LockGuard<detail::LibraryMutex> lock(portMutex_);
      remotePortHandle_ = nullptr;
    });
  } catch (const std::exception&) {
    // The node maps' locks cannot fail; the closes ignore what the producer answers.
  }
}

void CameraBaseImpl::ReopenDevice(int32_t accessFlags) {
  // Closed for good (with its interface, or gone): the device is not opened again.
  if (closingWithInterface_ || (tlDevice_ && tlDevice_->IsClosedForGood())) {
    KELV_THROW(KELVORANE_ERR_INVALID_HANDLE, "ResetDeviceAccessStatus",
               TranslateText("Device Handle was not opened. Device ID = ") + deviceID_);
  }
  const int32_t previous = accessFlags_;
  // A device that went away is not opened again by its ID: what the interface lists under that ID
  // now may be the device plugged back in, which a re-read of the list makes a new camera. This
  // camera keeps the closed handle, as when the device cannot be opened. Gone is what the one
  // check of the device answers (CheckDevice, with the read that settles a suspicion), never the
  // answer of one read: a read lost under load does not leave a live camera closed for good, and a
  // handle closed by a reopen that opened nothing is opened again (the device may well be there).
  if (CheckDevice(true) == transport::DevicePresence::kLost) {
    CloseDeviceForGood();
    KELV_THROW(KELVORANE_ERR_INVALID_HANDLE, "ResetDeviceAccessStatus",
               TranslateText("Device Handle was not opened. Device ID = ") + deviceID_);
  }
  CloseDeviceForReopen();
  // A reopen that opens nothing leaves the device closed, and no longer reopening: the device
  // checks keep the camera and ask again (its removal alone makes it lost), and the next Init or
  // DeInit opens it again.
  const detail::ScopeExit reopenEnded([this] { tlDevice_->EndReopen(); });
  // Opened under a hold of the interface (TLDevice::Open), which gives the device its new handle.
  const auto open = [&](int32_t flags, DEV_HANDLE* handle) {
    const GC_ERROR opened = tlDevice_->Open(*tlInterface_, deviceID_.c_str(), flags);
    *handle = opened == GC_ERR_SUCCESS ? tlDevice_->GetHandle() : nullptr;
    return opened;
  };
  DEV_HANDLE handle = nullptr;
  GC_ERROR rc = open(accessFlags, &handle);
  if (rc != GC_ERR_SUCCESS || handle == nullptr) {
    // The camera must keep a usable handle: read-only falls back to no access (as when the camera
    // was made), anything else to the access it had.
    std::vector<int32_t> fallbacks;
    if (accessFlags == DEVICE_ACCESS_READONLY) fallbacks.push_back(DEVICE_ACCESS_NONE);
    if (previous != 0 && previous != accessFlags) fallbacks.push_back(previous);
    bool idUnknown = rc == GC_ERR_INVALID_ID;
    for (int32_t flags : fallbacks) {
      DEV_HANDLE restored = nullptr;
      const GC_ERROR restoredRc = open(flags, &restored);
      idUnknown = idUnknown || restoredRc == GC_ERR_INVALID_ID;
      if (restoredRc != GC_ERR_SUCCESS || restored == nullptr) continue;
      accessFlags_ = flags;
      try {
        XmlFileUtils::ConnectNodemapToPort(tlDevice_->GetProducer(), restored, tlDeviceNodeMap_, genTLPort_,
                                           DeviceModule(PortModule::Under::kClosersLock));
        PORT_HANDLE remote = nullptr;
        if (tlDevice_->DevGetPort(&remote) == GC_ERR_SUCCESS) SetRemotePort(remote);
        for (auto& stream : streams_) stream->ResetStreamHandle(tlDevice_);
      } catch (const Exception&) {
      }
      idUnknown = false;
      break;
    }
    // The producer no longer knows the ID (GC_ERR_INVALID_ID): the device went away, and is not
    // opened again (what it lists under the ID later is another device). Any other failure (the
    // device held elsewhere for a moment, an open lost) leaves it to be opened again.
    if (idUnknown) CloseDeviceForGood();
    if (rc != GC_ERR_SUCCESS) {
      KELV_THROW(rc, "ResetDeviceAccessStatus", TranslateText("Could not initialize Device with ID = ") + deviceID_);
    }
    KELV_THROW(KELVORANE_ERR_INVALID_HANDLE, "ResetDeviceAccessStatus",
               TranslateText("Device Handle was not opened. Device ID = ") + deviceID_);
  }
  accessFlags_ = accessFlags;
  try {
    XmlFileUtils::ConnectNodemapToPort(tlDevice_->GetProducer(), handle, tlDeviceNodeMap_, genTLPort_,
                                       DeviceModule(PortModule::Under::kClosersLock));
  } catch (const Exception& e) {
    if (e.GetError() != KELVORANE_ERR_NOT_IMPLEMENTED) throw;
  }
  if (!tlDeviceNodeMap_) genTLPort_.reset();
  PORT_HANDLE remote = nullptr;
  rc = tlDevice_->DevGetPort(&remote);
  if (rc != GC_ERR_SUCCESS) {
    KELV_THROW(rc, "ResetDeviceAccessStatus", TranslateText("Could not open remote Port on device"));
  }
  SetRemotePort(remote);
  for (auto& stream : streams_) stream->ResetStreamHandle(tlDevice_);
}

void CameraBaseImpl::CheckCameraValidity() {
  if (!IsInitialized())
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "CheckCameraValidity", TranslateText("Camera is not initialized"));
  if (!IsValid()) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "CheckCameraValidity", GetCameraRemovedMessage());
}

bool CameraBaseImpl::IsInitialized() {
  // An initialised camera answers at once (every call checks); otherwise an Init or DeInit in
  // progress is waited for, as the lock guards both.
  if (initialized_.load()) return true;
  detail::LockGuard<detail::LibraryMutex> lock(initMutex_);
  return initialized_.load();
}

bool CameraBaseImpl::IsValid() { return valid_.load(); }

void CameraBaseImpl::SetInvalid() {
  detail::LockGuard<detail::LibraryMutex> lock(validMutex_);
  valid_ = false;
}

void CameraBaseImpl::SetValid() {
  detail::LockGuard<detail::LibraryMutex> lock(validMutex_);
  valid_ = true;
}

std::string CameraBaseImpl::GetUniqueID() { return deviceID_; }

bool CameraBaseImpl::IsRemovalEventFired() const {
  const std::shared_ptr<InterfaceDevice> entry = listEntry_.lock();
  return entry && entry->removalEventFired;
}

void CameraBaseImpl::SetRemovalEventFired() {
  if (const std::shared_ptr<InterfaceDevice> entry = listEntry_.lock()) entry->removalEventFired = true;
}

// ---- state changes ---------------------------------------------------------------------------

bool CameraBaseImpl::TakeChange(StateChange change, bool mayWait, const std::function<Admission()>& admit,
                                Admission& admission) {
  detail::UniqueLock<detail::LibraryMutex> lock(stateMutex_);
  if (change_ != StateChange::kNone) {
    // The change in progress may be waiting for this very thread: its own node callbacks, or a
    // callback the acquisition thread or the event thread waits for. Such a call is refused.
    if (changeThread_ == std::this_thread::get_id() || (!mayWait && detail::InLibraryCallback())) return false;
    stateChanged_.wait(lock, [&]() KELV_REQUIRES(stateMutex_) { return change_ == StateChange::kNone; });
  }
  admission = admit();
  if (admission.kind == Admission::kRun) {
    change_ = change;
    changeThread_ = std::this_thread::get_id();
  }
  return true;
}

bool CameraBaseImpl::EnterChange(StateChange change, const char* function, bool mayWait,
                                 const std::function<Admission()>& admit) {
  Admission admission;
  // Refusals are raised with stateMutex_ released: raising logs, and a logging handler may call
  // the camera.
  if (!TakeChange(change, mayWait, admit, admission)) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, function,
               TranslateText("The camera is changing its state on another thread that may be waiting for this one; "
                             "the call cannot wait for it here."));
  }
  if (admission.kind == Admission::kRefuse) KELV_THROW(admission.code, function, admission.message);
  return admission.kind == Admission::kRun;
}

void CameraBaseImpl::LeaveChange() noexcept {
  {
    detail::LockGuard<detail::LibraryMutex> lock(stateMutex_);
    change_ = StateChange::kNone;
    changeThread_ = std::thread::id();
  }
  stateChanged_.notify_all();
}

bool CameraBaseImpl::AnyStreamStreaming() {
  for (const auto& stream : streams_) {
    if (stream && stream->IsStreaming()) return true;
  }
  return false;
}

std::shared_ptr<Port> CameraBaseImpl::RemotePort() {
  detail::LockGuard<detail::LibraryMutex> lock(portMutex_);
  return remotePort_;
}

void* CameraBaseImpl::RemotePortHandle() {
  detail::LockGuard<detail::LibraryMutex> lock(portMutex_);
  return remotePortHandle_;
}

PortModule CameraBaseImpl::DeviceModule(PortModule::Under under) const {
  return PortModule::Of(tlDevice_, tlDevice_->DeviceOwner(), tlDevice_->GetHandle(), false, under);
}

void CameraBaseImpl::SetRemotePort(void* remote) {
  // Made before the lock is taken.
  auto port = std::make_shared<Port>(tlDevice_->GetProducer(), remote, DeviceModule());
  port->SetDeviceSerialNumber(deviceSerial_);
  detail::LockGuard<detail::LibraryMutex> lock(portMutex_);
  remotePortHandle_ = remote;
  remotePort_ = std::move(port);
}

void CameraBaseImpl::BindMembers(GenApi::INodeMap* nodeMap) {
  if (memberBinder_) memberBinder_(nodeMap);
}

// ---- node maps and ports ---------------------------------------------------------------------

TransportLayerDevice& CameraBaseImpl::TransportLayerDeviceInfo() {
  if (!transportLayerDevice_) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "TransportLayerDeviceInfo",
               GetParameterNotInitializedMessage("GenTLDevice"));
  }
  return *transportLayerDevice_;
}

TransportLayerStream& CameraBaseImpl::TransportLayerStreamInfo(uint64_t streamIndex) {
  CheckStreamValidity(streamIndex);
  return *streams_[static_cast<uint32_t>(streamIndex)]->TransportLayerStreamInfo();
}

GenApi::INodeMap& CameraBaseImpl::GetNodeMap() {
  if (!nodeMap_) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetNodeMap", GetParameterNotInitializedMessage("NodeMap"));
  return *nodeMap_;
}

GenApi::INodeMap& CameraBaseImpl::GetGenTLNodeMap() {
  if (!tlDeviceNodeMap_) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetGenTLNodeMap", GetParameterNotInitializedMessage("GenTL NodeMap"));
  }
  return *tlDeviceNodeMap_;
}

GenApi::INodeMap& CameraBaseImpl::GetTLStreamNodeMap(uint64_t streamIndex) {
  CheckStreamValidity(streamIndex);
  return *streams_[static_cast<uint32_t>(streamIndex)]->GetNodeMap();
}

GenApi::IPort& CameraBaseImpl::GetPort() {
  if (!port_) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetPort", GetParameterNotInitializedMessage("Port"));
  return *port_;
}

GenApi::IPort& CameraBaseImpl::GetGenTLPort() {
  if (!genTLPort_)
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetGenTLPort", GetParameterNotInitializedMessage("GenTLPort"));
  return *genTLPort_;
}

GenApi::IPort& CameraBaseImpl::GetStreamPort(uint64_t streamIndex) {
  CheckStreamValidity(streamIndex);
  return *streams_[static_cast<uint32_t>(streamIndex)]->GetPort();
}

GenApi::EAccessMode CameraBaseImpl::GetAccessMode() {
  const std::shared_ptr<Port> port = RemotePort();
  return port ? port->GetAccessMode() : GenApi::NI;
}

void CameraBaseImpl::CheckStreamValidity(uint64_t streamIndex) {
  if (streamIndex >= streams_.size()) {
    KELV_THROW(KELVORANE_ERR_NOT_AVAILABLE, "CheckStreamValidity",
               TranslateText("No stream available with the specified stream ID = ") + std::to_string(streamIndex));
  }
  if (!streams_[static_cast<uint32_t>(streamIndex)]) {
    KELV_THROW(KELVORANE_ERR_NOT_AVAILABLE, "CheckStreamValidity", TranslateText("No stream available"));
  }
}

std::shared_ptr<Stream> CameraBaseImpl::GetStream(uint64_t streamIndex) {
  CheckStreamValidity(streamIndex);
  return streams_[static_cast<uint32_t>(streamIndex)];
}

uint32_t CameraBaseImpl::GetNumDataStreams() {
  uint32_t count = 0;
  if (tlDevice_->DevGetNumDataStreams(&count) != GC_ERR_SUCCESS) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetNumDataStreams",
               TranslateText("Error getting device number of streams."));
  }
  return count;
}

// ---- register access -------------------------------------------------------------------------

int64_t CameraBaseImpl::DeviceTypeValue() {
  // The transport-layer device type: 0 is GigE Vision, whose registers are big-endian words.
  if (!tlDeviceNodeMap_) return -1;
  GenApi::CPointer<GenApi::IEnumeration> type(tlDeviceNodeMap_->GetNode("DeviceType"));
  if (!GenApi::IsReadable(type)) return -1;
  return type->GetIntValue(false, false);
}

namespace {
void SwapWords(uint8_t* bytes, uint64_t length) {
  for (uint64_t i = 0; i + 4 <= length; i += 4) {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
}
}  // namespace

void CameraBaseImpl::ReadPort(uint64_t address, void* buffer, uint64_t length) {
  size_t size = static_cast<size_t>(length);
  const GC_ERROR rc = tlDevice_->GCReadPort(RemotePortHandle(), address, buffer, &size);
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "ReadPort", TranslateText("Could not read remote Port on device"));
  // Never swap beyond what the caller gave, whatever size the producer reports.
  if (DeviceTypeValue() == 0) SwapWords(static_cast<uint8_t*>(buffer), std::min<uint64_t>(size, length));
}

void CameraBaseImpl::WritePort(uint64_t address, const void* buffer, uint64_t length) {
  size_t size = static_cast<size_t>(length);
  GC_ERROR rc;
  if (DeviceTypeValue() == 0) {
    // The word-swapped copy is made only of what a port write can take: no buffer or no bytes is an
    // invalid parameter, and a range past the GigE Vision register space (32-bit addresses) an
    // invalid address, as the producer answers them for a read.
    constexpr uint64_t kRegisterSpace = uint64_t{1} << 32;
    if (buffer == nullptr || length == 0)
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "WritePort", TranslateText("Could not write remote Port on device"));
    if (address >= kRegisterSpace || length > kRegisterSpace - address)
      KELV_THROW(KELVORANE_ERR_INVALID_ADDRESS, "WritePort", TranslateText("Could not write remote Port on device"));
    std::vector<uint8_t> copy;
    try {
      copy.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + length);
    } catch (const std::bad_alloc&) {
      KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "WritePort", TranslateText("Could not write remote Port on device"));
    }
    SwapWords(copy.data(), length);
    rc = tlDevice_->GCWritePort(RemotePortHandle(), address, copy.data(), &size);
  } else {
    rc = tlDevice_->GCWritePort(RemotePortHandle(), address, buffer, &size);
  }
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "WritePort", TranslateText("Could not write remote Port on device"));
}

// ---- user buffers ----------------------------------------------------------------------------

void CameraBaseImpl::SetBufferOwnership(BufferOwnership ownership) { bufferOwnership_ = ownership; }

void CameraBaseImpl::SetUserBuffers(void* block, uint64_t totalSize) {
  if (block == nullptr || totalSize == 0) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "SetUserBuffers", GetInvalidUserBufferMessage());
  }
  userBufferBlock_ = block;
  userBufferCount_ = 0;
  userBufferSize_ = 0;
  userBufferTotalSize_ = totalSize;
  singleUserBlock_ = true;
}

void CameraBaseImpl::SetUserBuffers(void** buffers, uint64_t count, uint64_t size) {
  if (buffers == nullptr || count == 0 || size == 0) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "SetUserBuffers", GetInvalidUserBufferMessage());
  }
  userBufferCount_ = count;
  userBuffers_ = buffers;
  userBufferSize_ = size;
  singleUserBlock_ = false;
  userBufferTotalSize_ = count * size;
}

void CameraBaseImpl::ValidateUserMemBuffer(uint64_t value) {
  if (userBufferBlock_ != nullptr) {
    if (value == 0)
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "ValidateUserMemBuffer", GetValueNotCalculatedMessage());
    return;
  }
  if (userBuffers_ == nullptr) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "ValidateUserMemBuffer", GetUserBufferNotInitializedMessage());
  }
}

uint64_t CameraBaseImpl::GetUserBufferCount() {
  ValidateUserMemBuffer(userBufferCount_);
  return userBufferCount_;
}
uint64_t CameraBaseImpl::GetUserBufferSize() {
  ValidateUserMemBuffer(userBufferSize_);
  return userBufferSize_;
}
uint64_t CameraBaseImpl::GetUserBufferTotalSize() {
  ValidateUserMemBuffer(~uint64_t{0});
  return userBufferTotalSize_;
}

// ---- images ----------------------------------------------------------------------------------

ImagePtr CameraBaseImpl::GetNextImage(uint64_t timeout, uint64_t streamIndex) {
  CheckCameraValidity();
  CheckStreamValidity(streamIndex);
  // A second wait on the camera queues behind the first: the time it queues counts against its
  // time-out, so that it gives -1011 once that has passed, whatever the first one waits for.
  const bool timed = timeout < kLongestTimedWait;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timed ? timeout : 0);
  detail::UniqueLock<detail::LibraryTimedMutex> lock(acquisitionMutex_, std::defer_lock);
  if (!timed) {
    lock.lock();
  } else if (!lock.try_lock_until(deadline)) {
    KELV_THROW_DEBUG(KELVORANE_ERR_TIMEOUT, "GetNextImage",
                     TranslateText("Timed out waiting for another GetNextImage on this camera to return."));
  }
  if (timed) {
    const auto left = std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(0));
    timeout = static_cast<uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }
  bool started = false;
  {
    // An acquisition being stopped no longer hands out images (EndAcquisition has ended the waits
    // that came before).
    detail::LockGuard<detail::LibraryMutex> state(stateMutex_);
    started = acquisitionStarted_ && change_ != StateChange::kEnd;
  }
  if (!started) KELV_THROW(KELVORANE_ERR_IO, "GetNextImage", TranslateText("Camera is not streaming"));
  auto& stream = streams_[static_cast<uint32_t>(streamIndex)];
  if (!stream->IsStreaming()) KELV_THROW(KELVORANE_ERR_IO, "GetNextImage", TranslateText("Stream is not started"));
  return stream->GetNextImage(timeout);
}

bool CameraBaseImpl::IsStreaming(uint64_t streamIndex) {
  CheckStreamValidity(streamIndex);
  if (!acquisitionStarted_) return false;
  return streams_[static_cast<uint32_t>(streamIndex)]->IsStreaming();
}

uint64_t CameraBaseImpl::GetNumImagesInUse(uint64_t streamIndex) {
  if (streamIndex >= streams_.size() || !streams_[static_cast<uint32_t>(streamIndex)]) return 0;
  return streams_[static_cast<uint32_t>(streamIndex)]->GetOutputQueueSize();
}

std::string CameraBaseImpl::GetGuiXml() {
  detail::LockGuard<detail::LibraryMutex> lock(initMutex_);
  if (!initialized_)
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetGuiXml", GetParameterNotInitializedMessage("GUI XML"));
  return guiXml_;
}

void CameraBaseImpl::ForceIP() {
  CheckCameraValidity();
  GenApi::CPointer<GenApi::ICommand> force(GetGenTLNodeMap().GetNode("GevDeviceAutoForceIP"));
  if (GenApi::IsAvailable(force) && GenApi::IsWritable(force)) {
    force->Execute(true);
    return;
  }
  KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "ForceIP", TranslateText("Error retreiving GevDeviceAutoForceIP"));
}

}  // namespace Kelvorane
