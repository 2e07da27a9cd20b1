#pragma once
// InterfaceImpl: the library's object for one GenTL interface module. It opens the module,
// builds its node map, follows the producer's device list in an internal camera list, publishes
// a copy on request, marks cameras valid or invalid as devices come and go, and passes device
// arrival and removal on to the application's handlers (through its event processor).
//
// Lock order: the producer's locks, then cameraListLock (recursive), then a device's
// validityMutex, then its camera's validity locks. validLock, arrivalReportedLock and callbackThreadsLock are leaves.
// No application callback runs, no camera is stopped, no thread is joined and no producer call is made while one of
// them is held (the lock check verifies the first three): an update asks the producer and checks the listed devices
// with no lock held, taking its turn among the updates of the interface instead (updateTurn), puts the list in place
// under cameraListLock, and stops the cameras that left it after that, by the updating thread, or, when that thread
// runs application code (a callback that updates the list), by the producer's worker.
#include <gentl/GenTLDefs.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kelvorane/EventHandler.h>
#include <kelvorane/TransportLayerInterface.h>
#include <kelvorane/Interface.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include "foundation/ApplicationHandles.h"
#include "foundation/LockCheck.h"
#include "foundation/SerialWorker.h"
#include "transport/CameraSeam.h"
#include "transport/DeviceReads.h"
#include "transport/Port.h"
#include "transport/TLHandles.h"
#include "transport/UpdateTurn.h"

namespace Kelvorane {

class CameraBase;         // the camera layer's camera object
class InterfaceInternal;  // the interface object the lists hand out
class EventProcessor;     // the events layer's processor

using CallbackThread = std::shared_ptr<std::thread>;
using CallbackThreads = std::vector<CallbackThread>;

// One device the producer lists on the interface. The entry keeps its identity while the device
// stays listed; a device that leaves and comes back gets a new entry (and a new camera).
struct InterfaceDevice {
  std::string deviceID;
  std::string serialNumber;  // DEVICE_INFO_SERIAL_NUMBER text (may be empty)
  // Made by the camera layer; may be null. Guarded by the interface's cameraListLock. The entry
  // holds it only while one of the interface's camera lists holds the entry: an entry that left
  // both, kept for its removal event, is small (the camera lives on while the application holds
  // it, or while it is still being stopped).
  std::shared_ptr<CameraBase> camera;
  // Serialises the validity changes of `camera` (whose valid flag is the one the entry goes by) and
  // the removal report.
  detail::LibraryMutex validityMutex{"InterfaceDevice::validityMutex"};
  // The removal reached the application once. Cleared when the entry is listed again on a valid
  // interface (its interface left and came back with it): its next removal is reported again.
  bool removalEventFired = false;
  // The application heard of the device (a publication listed it, or its arrival was reported);
  // guarded by the interface's cameraListLock.
  bool announced = false;
  // The application's handles of `camera` (what lists and lookups hand out): the camera is in use
  // exactly while one lives, whatever references the library holds for its work. Guarded by the
  // interface's cameraListLock.
  detail::ApplicationHandles<CameraBase> handedOut;
  // A removal event of the device ID came while the entry was listed and no departed entry of the
  // ID was left for it: the entry may stand for the device that went (plugged back in before a
  // read saw it gone). One of the signs the device check goes by (transport::DeviceSigns), which
  // clears it once a read of the device succeeds.
  std::atomic<bool> removalEventWhileListed{false};
};
using InterfaceDevicePtr = std::shared_ptr<InterfaceDevice>;

class InterfaceImpl {
 public:
  InterfaceImpl(std::shared_ptr<TLSystem> system, const std::string& interfaceID, bool arrivalReported);
  virtual ~InterfaceImpl();  // Close
  InterfaceImpl(const InterfaceImpl&) = delete;
  InterfaceImpl& operator=(const InterfaceImpl&) = delete;

  // The published cameras (camera objects of the published devices that the camera layer made);
  // update: UpdateCameras first.
  std::vector<std::shared_ptr<CameraBase>> GetCameras(bool update);
  // The published (or internal) device entries, in the producer's order.
  std::vector<InterfaceDevicePtr> GetDevices(bool published);
  void UpdateInternalCameraList(bool force);
  bool UpdateCameras();
  // UpdateCameras as one of the interfaces a rescan updates at once: its device reads and opens
  // share the rescan's bound.
  bool UpdateCameras(transport::DeviceReadBound& reads);
  // Asks the producer whether the device list changed (the answer is kept for the next update);
  // true when the next update re-reads the list (opening new devices) or stops a camera that left
  // it, false when it is cheap.
  bool NeedsReread();
  GenApi::INodeMap& GetNodeMap() const;
  void RegisterEventHandler(EventHandler& handler, bool internal, int pollingMode);
  void UnregisterEventHandler(EventHandler& handler, bool internal);
  bool IsInUse();
  void SendActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, uint64_t actionTime,
                         uint32_t* resultSize, ActionCommandResult* results);

  // Device events and validity.
  void SetCameraValidity(const std::string& deviceID, uint64_t serialNumber, bool valid, bool notify, bool wait);
  void SetCameraValidity(uint32_t index, bool valid, bool notify, bool wait);
  void FireUserEventCallbacks(int kind, uint64_t serialNumber, bool wait);
  bool IsValid();
  CallbackThreads SetInvalid(bool notify, bool wait);
  // SetInvalid in two steps: MarkInvalid (which waits for nothing) answers whether the interface was
  // valid; CompleteInvalidation with that answer invalidates the cameras, reports their removal and
  // stops the event thread (which waits for callbacks), and hands over the callback threads.
  bool MarkInvalid();
  CallbackThreads CompleteInvalidation(bool wasValid, bool notify, bool wait);
  void SetValid();
  // The part of SetValid that waits for nothing (the valid flag, a new event processor); the
  // camera list is read by the caller afterwards.
  void Revalidate();
  // The worker that stops cameras that left the list when the update that found them runs
  // application code (set by the producer once the interface is made).
  void SetDeferredWork(std::weak_ptr<detail::SerialWorker> worker);
  void SetArrivalReported(bool reported);
  void CheckValidity();

  // Called by the internal device handler, one event at a time.
  void OnInternalDeviceArrival(const std::string& deviceID, uint64_t serialNumber);
  void OnInternalDeviceRemoval(const std::string& deviceID, uint64_t serialNumber);

  // Closes the interface module, once: marks the interface invalid, ends its event thread, lets its
  // lists go, closes its port, then its module (TLInterface::Close), whose owner first closes the
  // devices opened under it: a camera still alive (held by the application) is ended by its device's
  // owner (invalid, stopped, its streams and device closed for good), one being destroyed on another
  // thread is waited for. No update of the interface runs meanwhile (it takes the update turn).
  // Called by the destructor, a failed construction and the system's close for an interface the
  // application still holds. No lock may be held.
  void Close();

  const std::shared_ptr<TLInterface>& GetTLInterface() const { return tlInterface; }
  // The application's handles of the interface object that holds this implementation, guarded by the
  // producer's listMutex (ProducerImpl::GetInterfaces hands them out).
  detail::ApplicationHandles<InterfaceInternal>& HandedOut() { return handedOut; }
  const std::string& GetInterfaceID() const { return interfaceID; }

 private:
  // Events (InterfaceEvents.cpp): the device arrival/removal processor of the interface.
  void StartDeviceEventProcessor();
  void StopDeviceEventProcessor();
  // StopDeviceEventProcessor in two steps: StopDeviceEventThread ends the event thread (a removal it
  // is handling still reaches the application's handlers) and answers the processor, which stays in
  // place, for the application's callbacks, until DropDeviceEventProcessor.
  std::shared_ptr<EventProcessor> StopDeviceEventThread();
  void DropDeviceEventProcessor(std::shared_ptr<EventProcessor> stopped);
  void SetFollowsRemovals(bool follows);
  bool HasUserDeviceCallbacks();
  // Runs the application's device callbacks of one kind; wait: return when all have finished,
  // otherwise return the threads that run them.
  CallbackThreads RunDeviceCallbacks(int kind, uint64_t serialNumber, bool wait);

  using Cameras = std::vector<std::shared_ptr<CameraBase>>;
  InterfaceDevicePtr MakeDevice(const std::string& deviceID);
  // The part of Close made once the last update has ended: the lists let go, then the port and the
  // module (with the cameras' devices).
  void CloseListsAndModule();
  // The part of an update that reads the device list again (the producer reported a change, or a
  // re-read is pending), in the update's turn: the entries that stay, those that left, the new
  // devices.
  // `held`: the cameras of the listed devices, held while their devices are checked (let go by the
  // caller after the turn). The device reads and opens run on the update's device-read threads,
  // within `reads`.
  void UpdateInternalCameraList(bool force, transport::DeviceReadBound& reads);
  void ReadListAgain(Cameras& released, Cameras& held, transport::DeviceReadBound& reads);
  // Opens the devices listed at the indices `opening` of `ids` into those places of `list`, at once
  // on the update's device-read threads; answers whether one could not be opened (it is left out,
  // and tried again at the next update). A device the producer stopped listing while it was opened
  // is left out too, its camera let go with `released`; askAgain is set when the producer's list
  // changed meanwhile (the next update reads it again).
  bool OpenListedDevices(const std::vector<std::string>& ids, const std::vector<size_t>& opening,
                         std::vector<InterfaceDevicePtr>& list, transport::DeviceReadBound& reads, Cameras& released,
                         bool& askAgain);
  // cameraListLock held: marks the entries of `before` (the internal list as the update found it)
  // present or gone by the internal list as it is now (gone ones leave for `leaving`, `departed`
  // and, once neither list holds them, `released`).
  void MarkListed(const std::vector<InterfaceDevicePtr>& before, Cameras& released);
  // The presence of the devices of kept entries and their cameras (in order; a null entry or camera
  // is kept): the device check of each without a read, then the reads that settle suspicions, those of
  // several devices at once (on the update's device-read threads, within `reads`), with no lock
  // held. No node-map lock is taken: an application may hold a device node map's lock
  // across the update.
  static std::vector<transport::DevicePresence> PresenceOf(const std::vector<InterfaceDevicePtr>& entries,
                                                           const Cameras& cameras, transport::DeviceReadBound& reads);
  // The body of SetCameraValidity for one device entry (null: a device the lists do not know) and
  // its camera as the entry held it under cameraListLock (null once the entry left the lists).
  void SetDeviceValidity(const InterfaceDevicePtr& device, const std::shared_ptr<CameraBase>& camera,
                         uint64_t serialNumber, bool valid, bool notify, bool wait, const std::string& failure);
  // Ends the acquisition of cameras that left the list; answers those that no longer acquire.
  static Cameras EndAcquisitionOfLeavingCameras(const Cameras& cameras);
  // Ends what it can of `leaving` (no lock held): the stops, and the cameras seen stopped leave it.
  void StopLeavingCameras();
  // cameraListLock held: the cameras of the candidates that neither camera list holds go to
  // `released` (let go once the lock is released, through LetGo).
  void TakeCamerasOfUnlisted(const std::vector<InterfaceDevicePtr>& candidates, Cameras& released);
  // Lets cameras go with no lock held; on a thread that runs application code the worker does (the
  // last reference closes the camera, which stops its streams and threads).
  void LetGo(Cameras cameras);
  // cameraListLock held: the entry's camera (null for none), a reference of the library's own work,
  // let go with LetGo once the work is done.
  static std::shared_ptr<CameraBase> CameraOf(const InterfaceDevicePtr& device);
  // cameraListLock held: the oldest entry of the device ID that left the list with its removal
  // event still to come, taken out of `departed` (null when there is none).
  InterfaceDevicePtr TakeDeparture(const std::string& deviceID);
  void KeepCallbackThreads(CallbackThreads threads);
  void ReleaseArrivalGate();

  detail::ApplicationHandles<InterfaceInternal> handedOut;
  std::atomic<bool> closed{false};
  std::string interfaceID;
  std::shared_ptr<TLInterface> tlInterface;
  std::vector<InterfaceDevicePtr> internalCameras;
  std::vector<InterfaceDevicePtr> publishedCameras;
  std::shared_ptr<GenApi::NodeMap> nodeMap;
  std::shared_ptr<TransportLayerInterface> tlFeatures;  // bound to nodeMap
  std::shared_ptr<Port> port;
  // The device event processor and its internal handler are replaced as a pair under this lock (a
  // validity change on a callback thread may stop them while an update on another thread starts new
  // ones); the processor is also read without it, through atomic loads.
  detail::LibraryMutex eventProcessorLock{"InterfaceImpl::eventProcessorLock"};
  std::shared_ptr<EventProcessor> eventProcessor;
  std::shared_ptr<EventHandler> internalHandler;
  // One camera-list update at a time: the update's producer calls run outside cameraListLock (a list
  // call or IsInUse on another thread never waits for a device), so the updates take turns here.
  transport::UpdateTurn updateTurn{transport::UpdateTurn::kCameraList, "InterfaceImpl::updateTurn",
                                   "waiting for another camera-list update of the interface"};
  detail::LibraryRecursiveMutex cameraListLock{"InterfaceImpl::cameraListLock"};
  bool camerasChanged = false;
  bool retryPending = false;  // a device could not be opened: the next update re-reads
  // The producer reported a change that no update has read yet, or a listed entry's device is to be
  // probed again (its camera was reopening when a re-read asked): the next update re-reads.
  bool changePending = false;
  // Cameras dropped from the internal list whose acquisition has not been seen ended yet (the
  // update that dropped one may still be stopping it, or have failed to). Every update ends them
  // too before it returns, so none returns while a camera that left the list still acquires.
  Cameras leaving;
  // Devices that left the internal list while the event thread runs, oldest first: each stands for
  // a removal event still to be handled, which takes the oldest of its device ID and reports it
  // unless the interface's departure did first. Emptied when the event thread has stopped (no event
  // comes any more; the departure reported them). An entry here holds no camera once neither list
  // holds it. Guarded by cameraListLock, as is followsRemovals: the event thread runs, and
  // departures are kept.
  std::vector<InterfaceDevicePtr> departed;
  bool followsRemovals = false;
  std::weak_ptr<detail::SerialWorker> deferredWork;  // guarded by cameraListLock
  detail::LibraryMutex validLock{"InterfaceImpl::validLock"};
  bool valid KELV_GUARDED_BY(validLock) = false;
  detail::LibraryMutex arrivalReportedLock{"InterfaceImpl::arrivalReportedLock"};
  bool arrivalReported KELV_GUARDED_BY(arrivalReportedLock) = false;
  detail::LibraryMutex arrivalGateLock{"InterfaceImpl::arrivalGateLock"};
  detail::LibraryCondition arrivalGate;
  bool tearingDown KELV_GUARDED_BY(arrivalGateLock) = false;
  detail::LibraryMutex callbackThreadsLock{"InterfaceImpl::callbackThreadsLock"};
  CallbackThreads callbackThreads KELV_GUARDED_BY(callbackThreadsLock);
};

// Joins every thread (detaching the one it runs on, if any).
void JoinCallbackThreads(CallbackThreads& threads);

}  // namespace Kelvorane
