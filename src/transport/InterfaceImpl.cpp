#include "transport/InterfaceImpl.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <iterator>

#include "events/EventProcessor.h"
#include "foundation/CallbackScope.h"
#include "foundation/Logger.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ScopeExit.h"
#include "foundation/ThrowPath.h"
#include "genapi/nodemap/NodeMapCall.h"
#include "transport/CameraSeam.h"
#include "transport/GenTLText.h"
#include "transport/XmlFileUtils.h"

KELV_SOURCE_UNIT("InterfaceImpl");

static_assert(sizeof(Kelvorane::ActionCommandResult) == sizeof(::ActionCommandResult),
              "action command results cross the producer boundary unchanged");

namespace Kelvorane {

namespace {

constexpr size_t kDeviceIdSize = 100;

std::string TrueFalse(bool value) { return value ? "true" : "false"; }

// The cameras whose stop this thread is inside (EndAcquisitionOfLeavingCameras), innermost first:
// one entry on the stack of each stop (a trivially destructible thread-local, as all of the
// library's).
struct StoppingCamera {
  const CameraBase* camera;
  const StoppingCamera* outer;
};
thread_local const StoppingCamera* t_stoppingCameras = nullptr;

bool InStopOf(const CameraBase* camera) {
  for (const StoppingCamera* entry = t_stoppingCameras; entry != nullptr; entry = entry->outer) {
    if (entry->camera == camera) return true;
  }
  return false;
}

InterfaceDevicePtr FindDevice(const std::vector<InterfaceDevicePtr>& list, const std::string& id) {
  for (const InterfaceDevicePtr& device : list) {
    if (device->deviceID == id) return device;
  }
  return nullptr;
}

bool Contains(const std::vector<InterfaceDevicePtr>& list, const InterfaceDevicePtr& device) {
  return std::find(list.begin(), list.end(), device) != list.end();
}

// A serial number that is not decimal is handed on as 0.
uint64_t SerialOf(const InterfaceDevice& device) { return std::strtoull(device.serialNumber.c_str(), nullptr, 10); }

std::string ValidityFailureText(bool valid, const std::string& deviceID, uint64_t serialNumber) {
  return TranslateText("Unable to set validity flag to ") + TrueFalse(valid) + TranslateText(" for device id ") +
         deviceID + TranslateText(" and camera serial ") + std::to_string(serialNumber);
}

// A valid camera object that the application holds (cameraListLock held).
bool IsHeldOutside(const InterfaceDevicePtr& device) {
  return device->camera && transport::IsCameraValid(*device->camera) && device->handedOut.InUse();
}

}  // namespace

void JoinCallbackThreads(CallbackThreads& threads) {
  if (!threads.empty()) detail::CheckNoLockHeld("joining callback threads");
  for (CallbackThread& thread : threads) {
    if (!thread || !thread->joinable()) continue;
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();  // the teardown runs on this very callback thread
    } else {
      thread->join();
    }
  }
  threads.clear();
}

InterfaceImpl::InterfaceImpl(std::shared_ptr<TLSystem> system, const std::string& id, bool reported) : interfaceID(id) {
  const GC_ERROR rc = system->OpenInterface(id.c_str(), tlInterface);
  if (rc != GC_ERR_SUCCESS) {
    KELV_THROW(rc, "InterfaceImpl", TranslateText("Could not initialize Interface with ID = ") + id);
  }
  try {
    XmlFileUtils::ConnectXmlToNodemap(
        tlInterface->GetProducer(), tlInterface->GetHandle(), nodeMap, port, std::string(), false,
        PortModule::Of(tlInterface, tlInterface->Owner(), tlInterface->GetHandle(), true));
    tlFeatures = std::make_shared<TransportLayerInterface>(nodeMap.get());
    SetArrivalReported(reported);
    {
      detail::LockGuard<detail::LibraryMutex> lock(validLock);
      valid = true;
    }
    // The device list is read before the event thread starts: an interface that fails here has no
    // thread to join (it is made in the producer's update turn, which the list calls do not wait for).
    UpdateInternalCameraList(true);
    try {
      StartDeviceEventProcessor();
    } catch (const Exception& e) {
      // A producer without device arrival/removal events here: the interface works without.
      if (e.GetError() != KELVORANE_ERR_NOT_IMPLEMENTED) throw;
    }
  } catch (...) {
    // Nothing of a failed interface stays open: its cameras close before it.
    Close();
    throw;
  }
  // A device that arrived between the read and the event registration is read by the next update
  // (the producer rescans a new interface at once).
  detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
  changePending = true;
}

InterfaceImpl::~InterfaceImpl() { Close(); }

void InterfaceImpl::Close() {
  if (closed.exchange(true)) return;
  MarkInvalid();
  // The event thread ends first: a camera an arrival listed after the lists were taken would
  // outlive the interface's close, which closes its device under it. No update opens a device from
  // here on.
  ReleaseArrivalGate();
  StopDeviceEventProcessor();
  {
    // An update in progress ends first; those after it find the interface closed and open nothing.
    // The close itself runs after the turn: a camera's close may wait for its callbacks.
    const transport::UpdateTurn::Scope turn(updateTurn);
  }
  CloseListsAndModule();
  CallbackThreads threads;
  {
    detail::LockGuard<detail::LibraryMutex> lock(callbackThreadsLock);
    threads.swap(callbackThreads);
  }
  JoinCallbackThreads(threads);
}

void InterfaceImpl::CloseListsAndModule() {
  std::vector<InterfaceDevicePtr> released;  // camera objects may stop their streams: after the lock
  Cameras cameras;
  {
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    for (const InterfaceDevicePtr& device : publishedCameras) {
      if (IsHeldOutside(device)) {
        KELV_REPORT_WARNING(KELVORANE_ERR_RESOURCE_IN_USE, "ClearCameraLists",
                            TranslateText("Can't clear a camera because something still holds a reference to it"));
      }
    }
    released.swap(internalCameras);
    released.insert(released.end(), publishedCameras.begin(), publishedCameras.end());
    publishedCameras.clear();
    released.insert(released.end(), departed.begin(), departed.end());
    departed.clear();
    cameras.swap(leaving);
  }
  released.clear();
  cameras.clear();
  // GenTL closes an interface's devices and their streams with it: the owner closes them first,
  // whichever list holds their cameras or none (a camera that left the lists, held by the
  // application), and they stay closed. A read of the interface's features from now on is refused
  // without reaching the producer (its port goes with the owner).
  tlInterface->Close();
}

InterfaceDevicePtr InterfaceImpl::MakeDevice(const std::string& deviceID) {
  auto device = std::make_shared<InterfaceDevice>();
  device->deviceID = deviceID;
  transport::QueryText(
      [&](void* buffer, size_t* size) {
        INFO_DATATYPE type = INFO_DATATYPE_STRING;
        return tlInterface->GetDeviceInfo(deviceID.c_str(), DEVICE_INFO_SERIAL_NUMBER, &type, buffer, size);
      },
      device->serialNumber);
  device->camera = transport::MakeCamera(*this, device);
  return device;
}

std::vector<transport::DevicePresence> InterfaceImpl::PresenceOf(const std::vector<InterfaceDevicePtr>& entries,
                                                                 const Cameras& cameras,
                                                                 transport::DeviceReadBound& reads) {
  using transport::DevicePresence;
  std::vector<DevicePresence> presence(entries.size(), DevicePresence::kKept);
  std::vector<size_t> suspects;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i] || !cameras[i]) continue;
    presence[i] = transport::CheckDevice(*cameras[i], false);
    if (presence[i] == DevicePresence::kReadDecides) suspects.push_back(i);
  }
  // A read of a device that went away may wait for the producer's time-out: the reads of several
  // suspected devices run at once on the update's device-read threads, so the update waits for one
  // time-out, not for one after another. The reads take no lock the updating thread holds (no
  // node-map lock) and run no application code.
  transport::RunOnDeviceReadThreads(suspects.size(), reads, [&](size_t k) {
    presence[suspects[k]] = transport::CheckDevice(*cameras[suspects[k]], true);
  });
  return presence;
}

void InterfaceImpl::UpdateInternalCameraList(bool force) {
  transport::DeviceReadBound reads;
  UpdateInternalCameraList(force, reads);
}

void InterfaceImpl::UpdateInternalCameraList(bool force, transport::DeviceReadBound& reads) {
  // The cameras of entries that left both lists, and those the update held while it checked their
  // devices: let go after the turn, however the update ends.
  Cameras released;
  Cameras held;
  const detail::ScopeExit letGo([&] {
    LetGo(std::move(held));
    LetGo(std::move(released));
  });
  {
    // Updates take turns, so that one that finds no change reports what a re-read in progress on
    // another thread (which took the producer's change flag) finds.
    const transport::UpdateTurn::Scope turn(updateTurn);
    if (!turn.Taken()) {
      // Asked again from inside this thread's own update, or beside another update by a thread that
      // may not wait for it: not made now; the next update reads the list again.
      detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
      changePending = true;
      return;
    }
    // Closed, or closing: the answer of the closed interface's handle, and no device is opened.
    if (closed) {
      KELV_THROW(GC_ERR_INVALID_HANDLE, "UpdateInternalCameraList", TranslateText("Could not update device"));
    }
    // The producer is asked with no lock held: a list call or IsInUse on another thread does not
    // wait for a producer that does not answer.
    bool8_t changed = 0;
    const GC_ERROR rc = tlInterface->UpdateDeviceList(&changed, 0);
    if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "UpdateInternalCameraList", TranslateText("Could not update device"));
    bool reread = false;
    {
      detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
      reread = force || changed != 0 || retryPending || changePending;
      // Nothing to read again: the listed cameras are marked present, as a re-read of the same list
      // would.
      if (!reread) MarkListed(internalCameras, released);
    }
    if (reread) ReadListAgain(released, held, reads);
  }
  // The cameras this update dropped and those dropped earlier that may still acquire: an update on
  // another thread (the removal event's, say) may not have stopped them yet, or failed to.
  StopLeavingCameras();
}

void InterfaceImpl::ReadListAgain(Cameras& released, Cameras& held, transport::DeviceReadBound& reads) {
  // The list is read, the listed devices are checked and new ones opened with no lock held; the
  // turn keeps the other updates of this interface out meanwhile.
  std::vector<InterfaceDevicePtr> snapshot;
  {
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    snapshot = internalCameras;
    camerasChanged = true;
    changePending = false;
  }
  const transport::IdList listed =
      transport::ReadIdList(*tlInterface, &TLInterface::GetNumDevices, &TLInterface::GetDeviceID, kDeviceIdSize);
  if (listed.status != GC_ERR_SUCCESS) {
    // The producer's change flag is spent: the next update reads the list again.
    {
      detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
      changePending = true;
    }
    KELV_THROW(listed.status, "UpdateInternalCameraList",
               listed.countFailed ? TranslateText("Could not get number of devices")
                                  : TranslateText("Could not get device index"));
  }
  const std::vector<std::string>& ids = listed.ids;
  // A listed ID need not be the device the entry opened: one unplugged and plugged back in (a
  // camera that rebooted, a link that dropped) before a read saw it gone is listed under the same
  // ID. Its entry leaves like any departed one, and the device listed now is a new entry. A camera
  // that was reopening meanwhile is asked again at the next update.
  std::vector<InterfaceDevicePtr> known(ids.size());
  // The cameras are held while their devices are checked, with no lock, and let go by the caller
  // after the update's turn, however it ends (the last reference may close a camera).
  Cameras& cameras = held;
  cameras.assign(ids.size(), nullptr);
  {
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    for (size_t i = 0; i < ids.size(); ++i) {
      known[i] = FindDevice(snapshot, ids[i]);
      cameras[i] = CameraOf(known[i]);
    }
  }
  const std::vector<transport::DevicePresence> presence = PresenceOf(known, cameras, reads);
  // The entries that stay in their places, and the devices to open there: the new ones, and those
  // listed under the ID of an entry whose device went away.
  std::vector<InterfaceDevicePtr> list(ids.size());
  std::vector<size_t> opening;
  bool askAgain = false;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (known[i]) {
      if (presence[i] == transport::DevicePresence::kAskAgain) askAgain = true;
      if (presence[i] != transport::DevicePresence::kLost) {
        list[i] = known[i];
        continue;
      }
    }
    opening.push_back(i);
  }
  const bool failed = OpenListedDevices(ids, opening, list, reads, released, askAgain);
  list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
  detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
  retryPending = failed;
  changePending = changePending || askAgain;
  internalCameras = std::move(list);
  MarkListed(snapshot, released);
}

bool InterfaceImpl::OpenListedDevices(const std::vector<std::string>& ids, const std::vector<size_t>& opening,
                                      std::vector<InterfaceDevicePtr>& list, transport::DeviceReadBound& reads,
                                      Cameras& released, bool& askAgain) {
  if (opening.empty()) return false;
  // An open may wait long (a network camera that answers slowly): the devices are opened at once on
  // the update's device-read threads, so the update waits for one open per kMostDeviceReadsAtOnce
  // devices, not for one after another. What an open throws is kept and reported here, in list
  // order.
  std::vector<std::exception_ptr> failures(opening.size());
  transport::RunOnDeviceReadThreads(opening.size(), reads, [&](size_t k) {
    try {
      list[opening[k]] = MakeDevice(ids[opening[k]]);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  });
  // The cameras opened for entries that are not listed go after the turn.
  const auto letGoOfOpened = [&](size_t i) {
    released.push_back(std::move(list[i]->camera));
    list[i].reset();
  };
  bool failed = false;
  std::exception_ptr other;
  for (size_t k = 0; k < opening.size(); ++k) {
    if (!failures[k]) continue;
    try {
      std::rethrow_exception(failures[k]);
    } catch (const Exception& e) {
      // A device that cannot be opened is skipped (and tried again at the next update); it does not
      // hide the interface's other cameras.
      failed = true;
      KELV_REPORT_ERROR(
          e.GetError(), "UpdateInternalCameraList",
          TranslateText("Could not open device with ID: ") + ids[opening[k]] + ". " + e.GetErrorMessage());
    } catch (...) {
      if (!other) other = std::current_exception();
    }
  }
  if (other) {
    for (size_t i : opening) {
      if (list[i]) letGoOfOpened(i);
    }
    std::rethrow_exception(other);
  }
  // A device pulled while its open was under way is not listed: when the producer's list changed
  // meanwhile, a device opened here that it no longer lists is let go (its removal event, when it
  // comes, finds no entry and is reported all the same). The change flag is spent here, so the next
  // update reads the list again for whatever else changed.
  bool8_t changed = 0;
  if (tlInterface->UpdateDeviceList(&changed, 0) != GC_ERR_SUCCESS) {
    askAgain = true;
    return failed;
  }
  if (changed == 0) return failed;
  askAgain = true;
  const transport::IdList now =
      transport::ReadIdList(*tlInterface, &TLInterface::GetNumDevices, &TLInterface::GetDeviceID, kDeviceIdSize);
  if (now.status != GC_ERR_SUCCESS) return failed;
  for (size_t i : opening) {
    if (list[i] && std::find(now.ids.begin(), now.ids.end(), ids[i]) == now.ids.end()) letGoOfOpened(i);
  }
  return failed;
}

void InterfaceImpl::MarkListed(const std::vector<InterfaceDevicePtr>& before, Cameras& released) {
  // The interface may have been marked invalid while the producer was asked (it left the producer's
  // list): its cameras are not made valid again, whatever the device list said.
  const bool interfaceValid = IsValid();
  std::vector<InterfaceDevicePtr> dropped;
  for (const InterfaceDevicePtr& device : before) {
    const bool listed = Contains(internalCameras, device);
    if (!listed) {
      if (device->camera) leaving.push_back(device->camera);
      // Its removal event is still to come: it reports this entry.
      if (followsRemovals) departed.push_back(device);
      dropped.push_back(device);
    }
    detail::LockGuard<detail::LibraryMutex> validity(device->validityMutex);
    // Reported removed when its interface left, and listed again now that it is back: present again.
    if (listed && device->removalEventFired && interfaceValid) device->removalEventFired = false;
    if (device->camera) transport::SetCameraValid(*device->camera, listed && interfaceValid);
  }
  if (!interfaceValid) {
    for (const InterfaceDevicePtr& device : internalCameras) {
      if (Contains(before, device)) continue;
      detail::LockGuard<detail::LibraryMutex> validity(device->validityMutex);
      if (device->camera) transport::SetCameraValid(*device->camera, false);
    }
  }
  TakeCamerasOfUnlisted(dropped, released);
}

void InterfaceImpl::StopLeavingCameras() {
  Cameras ending;
  std::shared_ptr<detail::SerialWorker> worker;
  {
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    ending = leaving;
    worker = deferredWork.lock();
  }
  if (ending.empty()) return;
  if (detail::MayNotWaitForLibraryThreads()) {
    // Application code (a callback) does not wait for a camera stop, which may wait for that very
    // callback: the producer's worker stops them; the next update sees them stopped.
    if (worker) {
      worker->Post([ending] { EndAcquisitionOfLeavingCameras(ending); });
    }
    LetGo(std::move(ending));
    return;
  }
  Cameras stopped = EndAcquisitionOfLeavingCameras(ending);
  if (!stopped.empty()) {
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    for (const std::shared_ptr<CameraBase>& camera : stopped) {
      auto found = std::find(leaving.begin(), leaving.end(), camera);
      if (found != leaving.end()) leaving.erase(found);  // `stopped` still holds it: not the last
    }
  }
  ending.insert(ending.end(), stopped.begin(), stopped.end());
  LetGo(std::move(ending));
}

void InterfaceImpl::TakeCamerasOfUnlisted(const std::vector<InterfaceDevicePtr>& candidates, Cameras& released) {
  for (const InterfaceDevicePtr& device : candidates) {
    if (!device->camera || Contains(internalCameras, device) || Contains(publishedCameras, device)) continue;
    released.push_back(std::move(device->camera));
    device->camera.reset();
  }
}

std::shared_ptr<CameraBase> InterfaceImpl::CameraOf(const InterfaceDevicePtr& device) {
  return device ? device->camera : nullptr;
}

void InterfaceImpl::LetGo(Cameras cameras) {
  cameras.erase(std::remove(cameras.begin(), cameras.end(), nullptr), cameras.end());
  if (cameras.empty()) return;
  if (detail::MayNotWaitForLibraryThreads()) {
    std::shared_ptr<detail::SerialWorker> worker;
    {
      detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
      worker = deferredWork.lock();
    }
    if (worker) {
      worker->Post([cameras = std::move(cameras)] {});
      return;
    }
  }
  cameras.clear();
}

InterfaceDevicePtr InterfaceImpl::TakeDeparture(const std::string& deviceID) {
  auto oldest = std::find_if(departed.begin(), departed.end(),
                             [&](const InterfaceDevicePtr& entry) { return entry->deviceID == deviceID; });
  if (oldest == departed.end()) return nullptr;
  InterfaceDevicePtr device = *oldest;
  departed.erase(oldest);
  // A run of removals still to be handled may have grown the list far: its room goes with the last.
  if (departed.empty()) departed.shrink_to_fit();
  return device;
}

InterfaceImpl::Cameras InterfaceImpl::EndAcquisitionOfLeavingCameras(const Cameras& cameras) {
  // A camera that left the list stops acquiring, whichever path (an update of the caller's, the
  // producer's worker or the removal event) noticed first, and none returns before it has (an
  // update made by application code hands the stop to the worker instead): each ends the
  // acquisition, and the camera's acquisition lock makes the later one wait for the earlier. No
  // lock is held here, neither the interface's nor the producer's (its updates rescan on the worker
  // or after their locks). A camera stays leaving until one of them saw it stopped. A thread
  // already inside the stop of a camera (an application's node callback run by that stop, which
  // rescans) cannot wait for itself and leaves that camera to the stop it is in.
  Cameras stopped;
  for (const std::shared_ptr<CameraBase>& camera : cameras) {
    if (InStopOf(camera.get())) continue;
    const StoppingCamera entry{camera.get(), t_stoppingCameras};
    t_stoppingCameras = &entry;
    struct Done {
      const StoppingCamera* outer;
      ~Done() { t_stoppingCameras = outer; }
    } done{entry.outer};
    bool ended = true;
    try {
      ended = transport::EndAcquisitionOfRemovedCamera(*camera);
    } catch (const Exception&) {
    }
    if (ended) stopped.push_back(camera);
  }
  return stopped;
}

bool InterfaceImpl::NeedsReread() {
  bool8_t changed = 0;
  const GC_ERROR rc = tlInterface->UpdateDeviceList(&changed, 0);
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "UpdateInternalCameraList", TranslateText("Could not update device"));
  detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
  changePending = changePending || changed != 0;
  // A camera that left the list and may still acquire is stopped by the next update, which then
  // runs outside the producer's locks too.
  return changePending || retryPending || !leaving.empty();
}

bool InterfaceImpl::UpdateCameras() {
  transport::DeviceReadBound reads;
  return UpdateCameras(reads);
}

bool InterfaceImpl::UpdateCameras(transport::DeviceReadBound& reads) {
  KELV_REFUSE_IN_CALLBACK_UNDER_LOCK("UpdateCameras");
  CheckValidity();
  UpdateInternalCameraList(false, reads);
  std::vector<InterfaceDevicePtr> previous;
  Cameras released;
  bool changed = false;
  {
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    for (const InterfaceDevicePtr& device : internalCameras) device->announced = true;
    previous.swap(publishedCameras);
    publishedCameras = internalCameras;
    TakeCamerasOfUnlisted(previous, released);
    changed = camerasChanged;
    camerasChanged = false;
  }
  LetGo(std::move(released));
  return changed;
}

std::vector<std::shared_ptr<CameraBase>> InterfaceImpl::GetCameras(bool update) {
  KELV_REFUSE_IN_CALLBACK_UNDER_LOCK("GetCameras");
  if (update) UpdateCameras();
  detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
  std::vector<std::shared_ptr<CameraBase>> cameras;
  for (const InterfaceDevicePtr& device : publishedCameras) {
    if (device->camera) cameras.push_back(device->handedOut.HandOut(device->camera));
  }
  return cameras;
}

std::vector<InterfaceDevicePtr> InterfaceImpl::GetDevices(bool published) {
  detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
  return published ? publishedCameras : internalCameras;
}

GenApi::INodeMap& InterfaceImpl::GetNodeMap() const {
  if (!nodeMap) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetNodeMap", GetParameterNotInitializedMessage("NodeMap"));
  }
  return *nodeMap;
}

bool InterfaceImpl::IsInUse() {
  detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
  for (const InterfaceDevicePtr& device : publishedCameras) {
    if (!IsHeldOutside(device)) continue;
    const uint64_t images = transport::GetCameraImagesInUse(*device->camera);
    if (images != 0) {
      KELV_REPORT_WARNING(KELVORANE_ERR_RESOURCE_IN_USE, "IsInUse",
                          TranslateText("Image cleanup is required as ") + std::to_string(images) +
                              TranslateText(" images are locked in the queue."));
    }
    return true;
  }
  return false;
}

void InterfaceImpl::SendActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, uint64_t actionTime,
                                      uint32_t* resultSize, ActionCommandResult* results) {
  CheckValidity();
  // The producer may wait for the devices' answers: no lock of the interface is held meanwhile.
  uint32_t count = resultSize != nullptr ? *resultSize : 0;
  if (resultSize != nullptr && results == nullptr && count != 0) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "SendActionCommand",
               TranslateText("ActionCommandStatus array cannot be NULL when piResultSize is set."));
  }
  const GC_ERROR rc = tlInterface->SendActionCommand(deviceKey, groupKey, groupMask, actionTime, &count,
                                                     reinterpret_cast<::ActionCommandResult*>(results));
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "SendActionCommand", TranslateText("Could not send Action Command"));
  if (resultSize != nullptr) *resultSize = count;
}

bool InterfaceImpl::IsValid() {
  detail::LockGuard<detail::LibraryMutex> lock(validLock);
  return valid;
}

void InterfaceImpl::CheckValidity() {
  if (!IsValid()) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "CheckValidity", GetInterfaceRemovedMessage());
}

void InterfaceImpl::SetCameraValidity(const std::string& deviceID, uint64_t serialNumber, bool validNow, bool notify,
                                      bool wait) {
  InterfaceDevicePtr device;
  std::shared_ptr<CameraBase> camera;
  {
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    device = FindDevice(publishedCameras, deviceID);
    camera = CameraOf(device);
  }
  const detail::ScopeExit letGo([&] {
    Cameras held;
    held.push_back(std::move(camera));
    LetGo(std::move(held));
  });
  SetDeviceValidity(device, camera, serialNumber, validNow, notify, wait,
                    ValidityFailureText(validNow, deviceID, serialNumber));
}

void InterfaceImpl::SetDeviceValidity(const InterfaceDevicePtr& device, const std::shared_ptr<CameraBase>& camera,
                                      uint64_t serialNumber, bool validNow, bool notify, bool wait,
                                      const std::string& failure) {
  try {
    if (device && !validNow && camera) {
      try {
        transport::EndAcquisitionOfRemovedCamera(*camera);
      } catch (const Exception&) {
        KELV_REPORT_DEBUG(KELVORANE_ERR_INVALID_PARAMETER, "SetCameraValidity", failure);
      }
    }
    if (!notify) return;
    bool fire = !device;
    if (device) {
      detail::LockGuard<detail::LibraryMutex> validity(device->validityMutex);
      if (camera) transport::SetCameraValid(*camera, validNow);
      if (!validNow && !device->removalEventFired) {
        device->removalEventFired = true;
        fire = true;
      }
    }
    // The application's callbacks run with no lock of the interface held.
    if (fire) FireUserEventCallbacks(1, serialNumber, wait);
  } catch (const Exception&) {
    KELV_REPORT_DEBUG(KELVORANE_ERR_INVALID_PARAMETER, "SetCameraValidity", failure);
  }
}

void InterfaceImpl::SetCameraValidity(uint32_t index, bool validNow, bool notify, bool wait) {
  InterfaceDevicePtr device;
  {
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    if (index < publishedCameras.size()) device = publishedCameras[index];
  }
  if (!device) {
    KELV_REPORT_DEBUG(
        KELVORANE_ERR_INVALID_PARAMETER, "SetCameraValidity",
        detail::FormatMessageText(TranslateFormat("Unable to set validity flag to %s for camera indexed at %d").c_str(),
                                  TrueFalse(validNow).c_str(), static_cast<int>(index)));
    return;
  }
  // The device is invalidated by its ID whatever form its serial number has.
  SetCameraValidity(device->deviceID, SerialOf(*device), validNow, notify, wait);
}

void InterfaceImpl::KeepCallbackThreads(CallbackThreads threads) {
  if (threads.empty()) return;
  // Callbacks that have returned are joined now, so that an interface that stays valid through
  // any number of arrivals and removals keeps only the threads still running.
  CallbackThreads ended;
  {
    detail::LockGuard<detail::LibraryMutex> lock(callbackThreadsLock);
    auto running = std::partition(callbackThreads.begin(), callbackThreads.end(),
                                  [](const CallbackThread& thread) { return !CallbackThreadEnded(thread); });
    ended.assign(std::make_move_iterator(running), std::make_move_iterator(callbackThreads.end()));
    callbackThreads.erase(running, callbackThreads.end());
    for (CallbackThread& thread : threads) callbackThreads.push_back(std::move(thread));
  }
  JoinCallbackThreads(ended);
}

void InterfaceImpl::FireUserEventCallbacks(int kind, uint64_t serialNumber, bool wait) {
  if (!HasUserDeviceCallbacks()) return;
  if (kind != 0) {
    KeepCallbackThreads(RunDeviceCallbacks(kind, serialNumber, wait));
    return;
  }
  {
    // A device that arrives before the application heard of its interface waits for that
    // report (or for the interface's teardown, which fires nothing).
    detail::CheckNoLockHeld("waiting for the interface arrival callbacks");
    detail::UniqueLock<detail::LibraryMutex> gate(arrivalGateLock);
    arrivalGate.wait(gate, [this]() KELV_REQUIRES(arrivalGateLock) {
      detail::LockGuard<detail::LibraryMutex> lock(arrivalReportedLock);
      return arrivalReported || tearingDown;
    });
    if (tearingDown) {
      KELV_REPORT_DEBUG(
          KELVORANE_ERR_INVALID_PARAMETER, "FireUserEventCallbacks",
          detail::FormatMessageText(TranslateFormat("Unable to fire user callbacks for camera serial %lu").c_str(),
                                    static_cast<unsigned long>(serialNumber)));
      return;
    }
  }
  KeepCallbackThreads(RunDeviceCallbacks(0, serialNumber, wait));
}

CallbackThreads InterfaceImpl::SetInvalid(bool notify, bool wait) {
  return CompleteInvalidation(MarkInvalid(), notify, wait);
}

bool InterfaceImpl::MarkInvalid() {
  detail::LockGuard<detail::LibraryMutex> lock(validLock);
  const bool wasValid = valid;
  valid = false;
  return wasValid;
}

CallbackThreads InterfaceImpl::CompleteInvalidation(bool wasValid, bool notify, bool wait) {
  if (wasValid) {
    // The event thread ends first: a removal it is handling is reported by it, and no other comes.
    // Then every device the application heard of and whose removal it has not heard of is reported:
    // the published ones, those that arrived since the last publication, and those that left
    // with their removal events unhandled.
    ReleaseArrivalGate();
    std::shared_ptr<EventProcessor> stopped = StopDeviceEventThread();
    std::vector<InterfaceDevicePtr> gone;
    Cameras cameras;  // of `gone`, one each (null for an entry that left the lists)
    const detail::ScopeExit letGo([&] { LetGo(std::move(cameras)); });
    std::vector<InterfaceDevicePtr> dropped;
    {
      detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
      for (const std::vector<InterfaceDevicePtr>* list : {&publishedCameras, &internalCameras, &departed}) {
        for (const InterfaceDevicePtr& device : *list) {
          if (device->announced && !Contains(gone, device)) {
            gone.push_back(device);
            cameras.push_back(CameraOf(device));
          }
        }
      }
      // No removal event comes any more (entries let go after the lock).
      departed.swap(dropped);
    }
    for (size_t i = 0; i < gone.size(); ++i) {
      const uint64_t serialNumber = SerialOf(*gone[i]);
      SetDeviceValidity(gone[i], cameras[i], serialNumber, false, notify, wait,
                        ValidityFailureText(false, gone[i]->deviceID, serialNumber));
    }
    // Cameras that left the list before and may still acquire stop too: no update of this
    // interface runs any more to stop them.
    StopLeavingCameras();
    DropDeviceEventProcessor(std::move(stopped));
  }
  detail::LockGuard<detail::LibraryMutex> lock(callbackThreadsLock);
  CallbackThreads threads;
  threads.swap(callbackThreads);
  return threads;
}

void InterfaceImpl::SetValid() {
  Revalidate();
  UpdateInternalCameraList(false);
}

void InterfaceImpl::Revalidate() {
  {
    detail::LockGuard<detail::LibraryMutex> lock(validLock);
    if (valid) return;
    valid = true;
  }
  {
    detail::LockGuard<detail::LibraryMutex> gate(arrivalGateLock);
    tearingDown = false;
  }
  try {
    StartDeviceEventProcessor();
  } catch (const Exception& e) {
    KELV_REPORT_DEBUG(KELVORANE_ERR_INVALID_PARAMETER, "SetValid",
                      detail::FormatMessageText(
                          TranslateFormat("Unable to register interface event handler : %s").c_str(), e.what()));
  }
}

void InterfaceImpl::SetDeferredWork(std::weak_ptr<detail::SerialWorker> worker) {
  detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
  deferredWork = std::move(worker);
}

void InterfaceImpl::SetArrivalReported(bool reported) {
  {
    detail::LockGuard<detail::LibraryMutex> lock(arrivalReportedLock);
    arrivalReported = reported;
  }
  if (reported) {
    detail::LockGuard<detail::LibraryMutex> gate(arrivalGateLock);
    arrivalGate.notify_all();
  }
}

void InterfaceImpl::ReleaseArrivalGate() {
  detail::LockGuard<detail::LibraryMutex> gate(arrivalGateLock);
  tearingDown = true;
  arrivalGate.notify_all();
}

void InterfaceImpl::OnInternalDeviceArrival(const std::string& deviceID, uint64_t serialNumber) {
  try {
    UpdateInternalCameraList(false);
  } catch (const Exception& e) {
    KELV_REPORT_ERROR(e.GetError(), "OnInternalDeviceArrival", e.GetErrorMessage());
  }
  {
    // The entry the arrival announces: the listed one, or the latest to leave when it has left again.
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    InterfaceDevicePtr device = FindDevice(internalCameras, deviceID);
    if (!device) {
      auto latest = std::find_if(departed.rbegin(), departed.rend(),
                                 [&](const InterfaceDevicePtr& entry) { return entry->deviceID == deviceID; });
      if (latest != departed.rend()) device = *latest;
    }
    if (device) device->announced = true;
  }
  FireUserEventCallbacks(0, serialNumber, false);
}

void InterfaceImpl::OnInternalDeviceRemoval(const std::string& deviceID, uint64_t serialNumber) {
  const auto update = [this] {
    try {
      UpdateInternalCameraList(false);
    } catch (const Exception& e) {
      KELV_REPORT_ERROR(e.GetError(), "OnInternalDeviceRemoval", e.GetErrorMessage());
    }
  };
  update();
  // The event stands for the oldest departure of its device that no event has taken yet, whatever the
  // application listed meanwhile (the published list may still hold an earlier entry of the same ID,
  // whose removal was reported long ago). Without one, the entry listed under the ID may be the very
  // device that left, its ID listed again by one that came back before a read saw it gone: the
  // event makes the entry suspected and the list is read again, which keeps the entry only when a
  // read of its device succeeds. Otherwise the device came and went between two reads of the list, or the entry listed
  // is the one that came back: the removal is reported all the same and the entry stays.
  InterfaceDevicePtr device;
  bool listed = false;
  {
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    device = TakeDeparture(deviceID);
    if (!device) {
      if (const InterfaceDevicePtr entry = FindDevice(internalCameras, deviceID)) {
        listed = true;
        entry->removalEventWhileListed = true;
        changePending = true;
      }
    }
  }
  if (listed) {
    update();
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    device = TakeDeparture(deviceID);
  }
  std::shared_ptr<CameraBase> camera;
  if (device) {
    detail::LockGuard<detail::LibraryRecursiveMutex> lock(cameraListLock);
    camera = CameraOf(device);
  }
  const detail::ScopeExit letGo([&] {
    Cameras held;
    held.push_back(std::move(camera));
    LetGo(std::move(held));
  });
  CPPLogger::GetLogger(1).LogMessage(700, 1, "Interface device removal set camera validity to false");
  if (device) {
    SetDeviceValidity(device, camera, serialNumber, false, true, false,
                      ValidityFailureText(false, deviceID, serialNumber));
  } else {
    FireUserEventCallbacks(1, serialNumber, false);
  }
}

}  // namespace Kelvorane
