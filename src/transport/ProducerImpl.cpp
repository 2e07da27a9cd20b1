#include "transport/ProducerImpl.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <kelvorane/KelvGenApi/IString.h>
#include "foundation/CallbackScope.h"
#include "foundation/Logger.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ScopeExit.h"
#include "foundation/ThreadGroup.h"
#include "foundation/ThrowAtLevel.h"
#include "foundation/ThrowPath.h"
#include "transport/GenTLText.h"
#include "transport/InterfaceInternal.h"
#include "genapi/nodemap/NodeMapCall.h"
#include "transport/XmlFileUtils.h"

KELV_SOURCE_UNIT("ProducerImpl");

namespace Kelvorane {

namespace {

constexpr size_t kInterfaceIdSize = 250;
const char* const kAcceptedTLIds[] = {NORQ_TL_ID, "EuresysCoaxlink"};

std::string TrueFalse(bool value) { return value ? "true" : "false"; }

// The first failure of a camera rescan, as the library's error.
[[noreturn]] void ThrowRescanFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Exception&) {
    throw;
  } catch (const std::bad_alloc&) {
    KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "GetCameras", TranslateText("Out of memory while rescanning cameras."));
  } catch (const std::exception& e) {
    KELV_THROW(KELVORANE_ERR_ERROR, "GetCameras", TranslateText("A camera rescan failed: ") + e.what());
  } catch (...) {
    KELV_THROW(KELVORANE_ERR_ERROR, "GetCameras", TranslateText("A camera rescan failed."));
  }
}

// The reason a module gives for refusing GCInitLib (GCGetLastError, on the calling thread) goes to
// the log as the producer's own record at error priority: the library's own failure keeps its
// fixed texts, which cannot tell a missing module from a refused configuration.
void LogProducerRefusal(GenTLProducer& producer, GC_ERROR rc) {
  GC_ERROR code = GC_ERR_SUCCESS;
  std::string reason;
  const GC_ERROR asked = transport::QueryText(
      [&](void* buffer, size_t* size) { return producer.GCGetLastError(&code, static_cast<char*>(buffer), size); },
      reason);
  if (asked != GC_ERR_SUCCESS || reason.empty()) return;
  CPPLogger::GetLogger(1).LogMessage(
      300, 0, producer.GetModulePath() + ": GCInitLib failed (" + std::to_string(rc) + "): " + reason);
}

}  // namespace

ProducerImpl::ProducerImpl(const std::string& fileName, const std::string& environmentVariableName)
    : moduleFileName(fileName), worker(std::make_shared<detail::SerialWorker>()) {
  producer = std::make_shared<GenTLProducer>(fileName, environmentVariableName);
  try {
    Open(environmentVariableName);
  } catch (...) {
    // Undo everything done so far: the event thread, the interfaces, the system, the library.
    Teardown();
    throw;
  }
  creating = false;
}

void ProducerImpl::Open(const std::string&) {
  GC_ERROR rc = producer->GCInitLib();
  if (rc != GC_ERR_SUCCESS) {
    LogProducerRefusal(*producer, rc);
    KELV_THROW_WARNING(rc, "ProducerImpl", TranslateText("Could not initialize GenTL"));
  }
  libraryInitialised = true;

  rc = transport::QueryText(
      [&](void* buffer, size_t* size) {
        INFO_DATATYPE type = INFO_DATATYPE_STRING;
        return producer->GCGetInfo(TL_INFO_ID, &type, buffer, size);
      },
      tlId);
  const bool accepted = rc == GC_ERR_SUCCESS && std::find(std::begin(kAcceptedTLIds), std::end(kAcceptedTLIds), tlId) !=
                                                    std::end(kAcceptedTLIds);
  if (!accepted) {
    KELV_THROW_WARNING(KELVORANE_ERR_NOT_IMPLEMENTED, "ProducerImpl", TranslateText("Unsupported producer"));
  }

  system = std::make_shared<TLSystem>(tlId, producer);
  rc = system->Open();
  if (rc != GC_ERR_SUCCESS) {
    KELV_THROW_WARNING(rc, "ProducerImpl", TranslateText("Could not initialize System"));
  }

  XmlFileUtils::ConnectXmlToNodemap(producer, system->GetHandle(), nodeMap, port, std::string(), false,
                                    PortModule::Of(system, system->Owner(), system->GetHandle(), true));
  tlFeatures = std::make_shared<TransportLayerSystem>(nodeMap.get());

  try {
    StartSystemEventProcessor();
  } catch (const Exception& e) {
    systemEventHandler.reset();
    if (e.GetError() != KELVORANE_ERR_NOT_IMPLEMENTED) throw;
  }
  {
    detail::LockGuard<detail::LibraryMutex> lock(listMutex);
    interfaces.clear();
    publishedInterfaces.clear();
  }
  UpdateInternalInterfaceList(true);
}

ProducerImpl::~ProducerImpl() { Teardown(); }

void ProducerImpl::Close() { Teardown(); }

void ProducerImpl::Teardown() {
  StopSystemEventProcessor();
  // What the worker still holds is done before the interfaces close.
  worker->Stop();
  if (system) {
    ClearInterfaceLists();
    // GenTL closes a system's interfaces with it: the system's owner closes them first (one the
    // application still holds is closed with its cameras and answers as a departed interface from
    // here on; one being destroyed on another thread is waited for), then TLClose.
    if (system->GetHandle() != nullptr && system->Close() != GC_ERR_SUCCESS) {
      KELV_REPORT_DEBUG(KELVORANE_ERR_NOT_AVAILABLE, "~ProducerImpl", TranslateText("Error closing system module"));
    }
    // A read through a System handle's TLSystemFeatures that outlives the system gets -1002 (its
    // port goes with the system's owner); none is answered from the cache.
    if (port) {
      GenApi::detail::RunAsOneCall(nodeMap.get(), [this] {
        try {
          if (nodeMap) nodeMap->InvalidateNodes();
        } catch (const std::exception&) {
        }
      });
    }
  }
  std::map<std::string, CallbackThreads> kept;
  {
    detail::LockGuard<detail::LibraryMutex> lock(threadMapMutex);
    kept.swap(callbackThreadsById);
  }
  for (auto& entry : kept) JoinCallbackThreads(entry.second);
  if (libraryInitialised && producer->GCCloseLib() != GC_ERR_SUCCESS) {
    KELV_REPORT_DEBUG(KELVORANE_ERR_NOT_AVAILABLE, "~ProducerImpl", TranslateText("Error closing GenTL module"));
  }
  libraryInitialised = false;
}

void ProducerImpl::ClearInterfaceLists() {
  std::vector<InterfaceObject> released;
  {
    detail::LockGuard<detail::LibraryMutex> lock(listMutex);
    if (AnyPublishedInUse()) {
      KELV_REPORT_ERROR(KELVORANE_ERR_RESOURCE_IN_USE, "ClearInterfaceLists",
                        TranslateText("Can't Clear a InterfaceList because something still holds a reference to it"));
    }
    released.swap(interfaces);
    released.insert(released.end(), publishedInterfaces.begin(), publishedInterfaces.end());
    publishedInterfaces.clear();
    interfacesById.clear();
  }
  // Interfaces nobody else holds close their cameras and modules here, outside the lock.
  released.clear();
}

std::string ProducerImpl::ReadInterfaceID(const InterfaceObject& object) {
  auto* node = dynamic_cast<GenApi::IString*>(object->GetImpl().GetNodeMap().GetNode("InterfaceID"));
  if (node == nullptr) {
    KELV_THROW(KELVORANE_ERR_NOT_AVAILABLE, "ReadInterfaceID", GetParameterNotInitializedMessage("InterfaceID"));
  }
  return node->GetValue(false, false).c_str();
}

InterfaceObject ProducerImpl::FindByID(const std::vector<InterfaceObject>& list, const std::string& id) {
  for (const InterfaceObject& object : list) {
    try {
      if (ReadInterfaceID(object) == id) return object;
    } catch (const Exception&) {
    }
  }
  return nullptr;
}

bool ProducerImpl::UpdateInternalInterfaceList(bool force) {
  KELV_REFUSE_IN_CALLBACK_UNDER_LOCK("UpdateInternalInterfaceList");
  std::vector<InterfaceObject> released;  // let go after the lock: an interface may close there
  // The interfaces listed so far: their node maps are invalidated by this thread once the list lock
  // is released (invalidation runs the application's node callbacks, on the thread that updates,
  // before the update returns; one may ask for the lists). Held by the update meanwhile: references
  // of the library's own, which the in-use check never sees (it counts the application's handles).
  std::vector<InterfaceObject> listedBefore;
  std::exception_ptr failure;
  bool8_t changed = 0;
  {
    // Updates of the interface list take turns: an update opens the interfaces that arrived (each
    // with its cameras, which may wait for devices) in its turn with no lock held, so that the list
    // calls and the in-use checks of other threads answer meanwhile.
    const transport::UpdateTurn::Scope turn(updateTurn);
    if (!turn.Taken()) {
      // Asked again from inside this thread's own update, or beside another update by a thread that
      // may not wait for it: not made now; the next update reads the list.
      detail::LockGuard<detail::LibraryMutex> lock(listMutex);
      rereadPending = true;
      return false;
    }
    std::vector<ListedInterface> planned;
    {
      detail::LockGuard<detail::LibraryMutex> lock(listMutex);
      GC_ERROR rc = system->UpdateInterfaceList(&changed, 0);
      if (rc != GC_ERR_SUCCESS)
        KELV_THROW(rc, "UpdateInternalInterfaceList", TranslateText("Could not update interfaces"));
      listedBefore = interfaces;
      try {
        planned = PlanListedInterfaces(force || changed != 0 || rereadPending);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (!failure && !planned.empty()) {
      OpenArrivedInterfaces(planned);
      detail::LockGuard<detail::LibraryMutex> lock(listMutex);
      PutListedInterfacesInPlace(planned, released);
      TakeUnlistedOfPlan(planned, released);
    }
  }
  LetGo(std::move(released));
  InvalidateNodeMaps(std::move(listedBefore));
  if (failure) std::rethrow_exception(failure);
  AwaitWorker();
  return changed != 0;
}

// listMutex held.
std::vector<ProducerImpl::ListedInterface> ProducerImpl::PlanListedInterfaces(bool read) {
  std::vector<ListedInterface> planned;
  if (!read) return planned;
  const transport::IdList listed =
      transport::ReadIdList(*system, &TLSystem::GetNumInterfaces, &TLSystem::GetInterfaceID, kInterfaceIdSize);
  // A list that could not be read is read at the next update (the producer's change flag is spent).
  rereadPending = listed.status != GC_ERR_SUCCESS;
  if (rereadPending)
    KELV_THROW(listed.status, "UpdateInternalInterfaceList", TranslateText("Could not update interfaces"));
  const std::vector<std::string>& ids = listed.ids;
  std::map<InterfaceInternal*, std::string> idOf;
  std::vector<InterfaceObject> departed;
  for (const InterfaceObject& object : interfaces) {
    bool listed = false;
    try {
      const std::string id = ReadInterfaceID(object);
      idOf[object.get()] = id;
      listed = std::find(ids.begin(), ids.end(), id) != ids.end();
    } catch (const Exception&) {
    }
    if (!listed) departed.push_back(object);
  }
  for (const std::string& id : ids) {
    ListedInterface entry{ListedInterface::kListed, id, nullptr, false};
    InterfaceObject candidate;
    auto known = interfacesById.find(id);
    if (known != interfacesById.end()) {
      candidate = known->second.lock();
      if (!candidate) interfacesById.erase(known);
    }
    for (const InterfaceObject& object : interfaces) {
      auto found = idOf.find(object.get());
      if (found != idOf.end() && found->second == id &&
          std::find(departed.begin(), departed.end(), object) == departed.end()) {
        entry.object = object;
        break;
      }
    }
    if (!entry.object && candidate) {
      // An interface that comes back while somebody holds it is the same object again; one that
      // was invalidated (or marked so, its invalidation still to run) is made valid again by the
      // worker, after that invalidation.
      departed.erase(std::remove(departed.begin(), departed.end(), candidate), departed.end());
      entry.returns = !candidate->GetImpl().IsValid();
      entry.object = std::move(candidate);
    }
    // Without an object the interface arrived: it is opened after the lock, in this update's turn.
    if (!entry.object) entry.kind = ListedInterface::kArrived;
    planned.push_back(std::move(entry));
  }
  // The departed ones are invalidated as the list is put in place.
  for (InterfaceObject& object : departed) {
    planned.push_back({ListedInterface::kDeparted, std::string(), std::move(object), false});
  }
  // The plan's references are the update's own: the in-use check never sees them.
  return planned;
}

// listMutex held.
void ProducerImpl::TakeUnlistedOfPlan(std::vector<ListedInterface>& planned, std::vector<InterfaceObject>& released) {
  // One that no list holds any more may be the last reference and goes after the lock.
  for (ListedInterface& entry : planned) {
    if (!entry.object) continue;
    const bool listed =
        std::find(interfaces.begin(), interfaces.end(), entry.object) != interfaces.end() ||
        std::find(publishedInterfaces.begin(), publishedInterfaces.end(), entry.object) != publishedInterfaces.end();
    if (listed) {
      entry.object.reset();
    } else {
      released.push_back(std::move(entry.object));
    }
  }
}

void ProducerImpl::OpenArrivedInterfaces(std::vector<ListedInterface>& planned) {
  for (ListedInterface& entry : planned) {
    if (entry.kind != ListedInterface::kArrived) continue;
    try {
      // Opening an interface waits for no other thread: it reads its cameras (opening each device)
      // before it starts its event thread.
      const bool reported = creating || !HasUserInterfaceCallbacks();
      auto created = std::make_shared<InterfaceInternal>(std::make_unique<InterfaceImpl>(system, entry.id, reported));
      created->TLInterfaceFeatures = created->GetTLNodeMap();
      created->GetImpl().SetDeferredWork(worker);
      // Before the system closes the interface, one the application still holds is closed with its
      // cameras; one being destroyed on another thread closes itself, and the system's close waits.
      const std::weak_ptr<InterfaceInternal> held = created;
      created->GetImpl().GetTLInterface()->SetEnding([held]() -> std::shared_ptr<const void> {
        std::shared_ptr<InterfaceInternal> alive = held.lock();
        if (alive) alive->GetImpl().Close();
        return alive;
      });
      entry.object = std::move(created);
    } catch (const std::exception& e) {
      KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, "UpdateInternalInterfaceList",
                        GetInterfaceUpdateFailedMessage(entry.id, e.what()));
    }
  }
}

// listMutex held.
void ProducerImpl::PutListedInterfacesInPlace(std::vector<ListedInterface>& planned,
                                              std::vector<InterfaceObject>& released) {
  std::vector<InterfaceObject> list;
  std::vector<InterfaceObject> departed;
  std::vector<InterfaceObject> returning;
  for (ListedInterface& entry : planned) {
    if (!entry.object) continue;  // an arrived interface that could not be opened
    if (entry.kind == ListedInterface::kDeparted) {
      departed.push_back(entry.object);
      continue;
    }
    if (entry.kind == ListedInterface::kArrived) {
      try {
        RegisterInterfaceHandlers(*entry.object);
        interfacesById[entry.id] = entry.object;
      } catch (const std::exception& e) {
        KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, "UpdateInternalInterfaceList",
                          GetInterfaceUpdateFailedMessage(entry.id, e.what()));
        continue;  // let go after the lock with the plan
      }
    }
    if (entry.returns) returning.push_back(entry.object);
    if (std::find(list.begin(), list.end(), entry.object) == list.end()) list.push_back(entry.object);
  }
  released.insert(released.end(), interfaces.begin(), interfaces.end());
  interfaces = std::move(list);
  // The camera work of the update, in the order decided here, each step on the worker after the
  // lock is released (each may wait for acquisition threads and callbacks): the departed
  // interfaces are invalidated, and every listed one (made valid again first when it returns)
  // has its cameras rescanned.
  for (const InterfaceObject& object : departed) PostInvalidation(object, false);
  for (const InterfaceObject& object : interfaces) {
    const bool returns = std::find(returning.begin(), returning.end(), object) != returning.end();
    worker->Post([this, object, returns] {
      if (returns) Revalidate(object);
      RescanCameras(object);
    });
  }
}

void ProducerImpl::InvalidateNodeMaps(std::vector<InterfaceObject> objects) {
  for (const InterfaceObject& object : objects) {
    try {
      object->GetImpl().GetNodeMap().InvalidateNodes();
    } catch (...) {
      // One that fails (a node callback that throws) leaves the others invalidated all the same.
    }
  }
  // One that no list holds any more may be the last reference: let go as the worker would.
  LetGo(std::move(objects));
}

void ProducerImpl::PostInvalidation(const InterfaceObject& object, bool waitForCallbacks) {
  // Marked at once, so that rescans from now on pass it by and its cameras are still published when
  // the worker reports their removal.
  const bool wasValid = object->GetImpl().MarkInvalid();
  // One record for each interface that leaves, where it is marked invalid (whether an update found it
  // gone or a removal asked): delivered once the locks are released.
  if (wasValid) CPPLogger::GetLogger(1).LogMessage(700, 1, "System interface removal set interface validity to false");
  worker->Post([this, object, wasValid, waitForCallbacks] {
    try {
      StoreCallbackThreads(object->GetImpl().GetInterfaceID(),
                           object->GetImpl().CompleteInvalidation(wasValid, true, waitForCallbacks));
    } catch (const Exception&) {
      KELV_REPORT_DEBUG(KELVORANE_ERR_ERROR, "UpdateInternalInterfaceList",
                        TranslateText("Unable to store unfinished user callbacks on an interface"));
    }
  });
}

void ProducerImpl::Revalidate(const InterfaceObject& object) {
  detail::LockGuard<detail::LibraryMutex> lock(listMutex);
  // Left the list again meanwhile: it stays invalid.
  if (std::find(interfaces.begin(), interfaces.end(), object) == interfaces.end()) return;
  if (object->GetImpl().IsValid()) return;
  try {
    object->GetImpl().Revalidate();
    RegisterInterfaceHandlers(*object);
  } catch (const std::exception& e) {
    KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, "UpdateInternalInterfaceList",
                      GetInterfaceUpdateFailedMessage(object->GetImpl().GetInterfaceID(), e.what()));
  }
}

void ProducerImpl::RescanCameras(const InterfaceObject& object) {
  try {
    if (object->GetImpl().IsValid()) object->UpdateCameras();
  } catch (const std::exception& e) {
    KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, "UpdateInternalInterfaceList",
                      GetInterfaceUpdateFailedMessage(object->GetImpl().GetInterfaceID(), e.what()));
  }
}

void ProducerImpl::AwaitWorker() {
  // Application code on a callback thread does not wait: the worker may be stopping that very
  // callback's camera.
  if (!detail::MayNotWaitForLibraryThreads()) worker->WaitForAll();
}

void ProducerImpl::LetGo(std::vector<InterfaceObject> objects) {
  if (objects.empty()) return;
  // The last reference to an interface closes it, which stops its event thread: not on a thread that
  // runs application code.
  if (detail::MayNotWaitForLibraryThreads()) {
    worker->Post([objects = std::move(objects)] {});
    return;
  }
  objects.clear();
}

void ProducerImpl::RegisterInterfaceHandlers(InterfaceInternal& object) {
  for (EventHandler* handler : interfaceEventHandlers) {
    try {
      object.RegisterEventHandler(*handler);
    } catch (const Exception& e) {
      // An interface without device events still lists its cameras.
      if (e.GetError() != KELVORANE_ERR_NOT_IMPLEMENTED) throw;
    }
  }
}

void ProducerImpl::StoreCallbackThreads(const std::string& id, CallbackThreads threads) {
  if (threads.empty()) return;
  detail::LockGuard<detail::LibraryMutex> lock(threadMapMutex);
  CallbackThreads& kept = callbackThreadsById[id];
  for (CallbackThread& thread : threads) kept.push_back(std::move(thread));
}

bool ProducerImpl::UpdateInterfaceList() {
  KELV_REFUSE_IN_CALLBACK_UNDER_LOCK("UpdateInterfaceList");
  const bool changed = UpdateInternalInterfaceList(false);
  std::vector<InterfaceObject> previous;
  {
    detail::LockGuard<detail::LibraryMutex> lock(listMutex);
    previous = std::move(publishedInterfaces);
    publishedInterfaces = interfaces;
  }
  LetGo(std::move(previous));
  return changed;
}

std::vector<InterfaceObject> ProducerImpl::GetInterfaces(bool update) {
  KELV_REFUSE_IN_CALLBACK_UNDER_LOCK("GetInterfaces");
  if (update) UpdateInterfaceList();
  detail::LockGuard<detail::LibraryMutex> lock(listMutex);
  std::vector<InterfaceObject> handles;
  handles.reserve(publishedInterfaces.size());
  for (const InterfaceObject& object : publishedInterfaces) {
    handles.push_back(object->GetImpl().HandedOut().HandOut(object));
  }
  return handles;
}

std::vector<InterfaceObject> ProducerImpl::GetInternalInterfaces(bool update) {
  KELV_REFUSE_IN_CALLBACK_UNDER_LOCK("GetInternalInterfaces");
  if (update) UpdateInternalInterfaceList(false);
  detail::LockGuard<detail::LibraryMutex> lock(listMutex);
  return interfaces;
}

bool ProducerImpl::RescanUnlessLeft(InterfaceImpl& impl, transport::DeviceReadBound& reads) {
  try {
    return impl.UpdateCameras(reads);
  } catch (const Exception&) {
    // Left while it was rescanned (marked invalid by an update on another thread): an interface that
    // has left is not rescanned, and that is no failure of this call.
    if (impl.IsValid()) throw;
    return !impl.GetDevices(true).empty();
  }
}

std::vector<InterfaceObject> ProducerImpl::PublishedInterfaces() {
  detail::LockGuard<detail::LibraryMutex> update(updateMutex);
  detail::LockGuard<detail::LibraryMutex> lock(listMutex);
  return publishedInterfaces;
}

std::vector<std::shared_ptr<CameraBase>> ProducerImpl::GetCameras(bool updateInterfaces, bool updateCameras) {
  KELV_REFUSE_IN_CALLBACK_UNDER_LOCK("GetCameras");
  // Interfaces whose device list changed are re-read in parallel (on the calling thread and on
  // threads of the rescan's one bound, below); the others are updated in place, which costs one
  // producer call each. The list is copied under the producer's locks; the rescans run
  // and are joined without them (each interface's own lock orders its re-read against its events
  // and against another caller's). The first failure is thrown once all have ended.
  // A rescan thread lets nothing escape: whatever it throws (the library's errors, but also
  // std::bad_alloc or std::system_error) is kept and thrown as the library's error once all have
  // ended.
  detail::LibraryMutex errorLock{"ProducerImpl::GetCameras errorLock"};
  std::exception_ptr error;
  auto keep = [&errorLock, &error] {
    detail::LockGuard<detail::LibraryMutex> slot(errorLock);
    if (!error) error = std::current_exception();
  };
  // Rescans for application code (a callback) run as application code too: they leave the stops of
  // cameras that left to the worker, as the calling thread would.
  const bool forApplication = detail::InApplicationCallback();
  auto rescan = [&keep, forApplication](const InterfaceObject& object, transport::DeviceReadBound& reads) {
    try {
      std::optional<detail::CallbackScope> scope;
      if (forApplication) scope.emplace();
      RescanUnlessLeft(object->GetImpl(), reads);
    } catch (...) {
      keep();
    }
  };
  if (updateInterfaces) UpdateInterfaceList();
  std::vector<InterfaceObject> published = PublishedInterfaces();
  if (updateCameras) {
    std::vector<InterfaceObject> rereads;
    for (const InterfaceObject& object : published) {
      try {
        if (!object->GetImpl().IsValid()) continue;
        if (object->GetImpl().NeedsReread()) {
          rereads.push_back(object);
        } else {
          transport::DeviceReadBound reads;
          RescanUnlessLeft(object->GetImpl(), reads);
        }
      } catch (const Exception&) {
        keep();
      }
    }
    // One bound for the whole rescan: the threads that re-read the interfaces and those that read
    // and open their devices share it, so the rescan reads or opens devices on at most
    // kMostDeviceReadsAtOnce threads in all, however many interfaces it re-reads. The threads take
    // the interfaces one at a time until none is left (on the calling thread alone when it holds a
    // node map's lock the application took).
    transport::DeviceReadBound reads;
    const std::exception_ptr unstarted = transport::RunOnDeviceReadThreads<detail::ThreadGroup::kJoinedWithoutLocks>(
        rereads.size(), reads, [&](size_t i) { rescan(rereads[i], reads); }, transport::IfAStartFails::kStop);
    if (unstarted) {
      try {
        std::rethrow_exception(unstarted);
      } catch (const std::system_error&) {
        KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "GetCameras",
                   TranslateText("Not enough system resource to start camera rescan thread. Try adjusting system "
                                 "resource limits"));
      } catch (const std::bad_alloc&) {
        KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "GetCameras", TranslateText("Out of memory while rescanning cameras."));
      }
    }
  }
  if (error) ThrowRescanFailure(error);
  std::vector<std::shared_ptr<CameraBase>> cameras;
  for (const InterfaceObject& object : published) {
    std::vector<std::shared_ptr<CameraBase>> some = object->GetImpl().GetCameras(false);
    cameras.insert(cameras.end(), some.begin(), some.end());
  }
  LetGo(std::move(published));
  return cameras;
}

bool ProducerImpl::UpdateCameras(bool updateInterfaces) {
  KELV_REFUSE_IN_CALLBACK_UNDER_LOCK("UpdateCameras");
  bool changed = false;
  // The interfaces are rescanned one after another: their device reads share one bound.
  transport::DeviceReadBound reads;
  std::vector<InterfaceObject> published = PublishedInterfaces();
  for (const InterfaceObject& object : published) {
    InterfaceImpl& impl = object->GetImpl();
    if (impl.IsValid()) {
      changed = RescanUnlessLeft(impl, reads) || changed;
    } else if (!impl.GetDevices(true).empty()) {
      changed = true;
    }
  }
  if (updateInterfaces && UpdateInterfaceList() && !changed) {
    LetGo(std::move(published));
    published = PublishedInterfaces();
    for (const InterfaceObject& object : published) {
      changed = RescanUnlessLeft(object->GetImpl(), reads) || changed;
    }
  }
  LetGo(std::move(published));
  return changed;
}

GenApi::INodeMap& ProducerImpl::GetNodeMap() const {
  if (!nodeMap) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetNodeMap", GetParameterNotInitializedMessage("NodeMap"));
  return *nodeMap;
}

std::shared_ptr<const void> ProducerImpl::HoldNodeMap() const {
  struct Hold {
    std::shared_ptr<Port> port;
    std::shared_ptr<GenApi::NodeMap> nodeMap;  // goes before the port it may point at
  };
  return std::make_shared<const Hold>(Hold{port, nodeMap});
}

TransportLayerSystem& ProducerImpl::TransportLayerSystemInfo() const {
  if (!tlFeatures) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "TransportLayerSystemInfo",
               GetParameterNotInitializedMessage("TransportLayerSystem"));
  }
  return *tlFeatures;
}

void ProducerImpl::RegisterInterfaceEventHandler(EventHandler& handler, bool update) {
  if (update) UpdateInterfaceList();
  detail::LockGuard<detail::LibraryMutex> lock(listMutex);
  interfaceEventHandlers.push_back(&handler);
  std::vector<InterfaceInternal*> registered;
  try {
    for (const InterfaceObject& object : interfaces) {
      // One the worker is still to make valid again gets every handler of the list then.
      if (!object->GetImpl().IsValid()) continue;
      object->RegisterEventHandler(handler);
      registered.push_back(object.get());
    }
  } catch (...) {
    // A refused handler leaves nothing behind: kept, it would be refused again by every interface
    // that arrives later, and those interfaces would never be listed.
    for (InterfaceInternal* object : registered) {
      try {
        object->UnregisterEventHandler(handler);
      } catch (const Exception&) {
      }
    }
    interfaceEventHandlers.pop_back();
    throw;
  }
}

void ProducerImpl::UnregisterInterfaceEventHandler(EventHandler& handler) {
  detail::LockGuard<detail::LibraryMutex> lock(listMutex);
  // The entry goes even when an interface refuses: the first refusal is passed on afterwards.
  std::exception_ptr refusal;
  for (const InterfaceObject& object : interfaces) {
    try {
      object->UnregisterEventHandler(handler);
    } catch (const Exception&) {
      if (!refusal) refusal = std::current_exception();
    }
  }
  auto found = std::find(interfaceEventHandlers.begin(), interfaceEventHandlers.end(), &handler);
  if (found != interfaceEventHandlers.end()) interfaceEventHandlers.erase(found);
  if (refusal) std::rethrow_exception(refusal);
}

GC_ERROR ProducerImpl::RegisterLoggingCallback(ProducerLogCallbackFn callback) {
  return producer->GCRegisterLoggingCallback(callback);
}

GC_ERROR ProducerImpl::UnregisterLoggingCallback(ProducerLogCallbackFn callback) {
  return producer->GCUnregisterLoggingCallback(callback);
}

GC_ERROR ProducerImpl::UnregisterAllLoggingCallbacks() { return producer->GCUnregisterAllLoggingCallback(); }

GC_ERROR ProducerImpl::SetLoggingCallbackPriorityLevel(int32_t level) {
  return producer->GCSetLoggingCallbackPriorityLevel(level);
}

int32_t ProducerImpl::GetLoggingCallbackPriorityLevel() {
  int32_t level = 800;
  producer->GCGetLoggingCallbackPriorityLevel(&level);
  return level;
}

bool ProducerImpl::IsInterfaceInUse() {
  // The worker's jobs hold references to interfaces: they are counted once none is queued. The jobs
  // that hold interfaces are posted under the list lock, so an idle worker seen under it stays so
  // for the count (an update on another thread, the system event thread's among them, may have
  // posted more after the wait).
  // Application code on a callback thread, and the worker's own jobs (a node callback of its
  // feature writes), count at once: the worker may be waiting for that very thread, or be it.
  const bool mayWait = !detail::MayNotWaitForLibraryThreads() && !detail::OnLibraryThread();
  for (;;) {
    if (mayWait) {
      detail::CheckNoLockHeld("waiting for the producer's worker to be idle");
      AwaitWorker();
    }
    detail::LockGuard<detail::LibraryMutex> lock(listMutex);
    if (mayWait && !worker->Idle()) continue;
    return AnyPublishedInUse();
  }
}

bool ProducerImpl::AnyPublishedInUse() const {
  for (const InterfaceObject& object : publishedInterfaces) {
    if (object->GetImpl().HandedOut().InUse()) return true;
  }
  return false;
}

bool ProducerImpl::IsCameraInUse() {
  detail::LockGuard<detail::LibraryMutex> lock(listMutex);
  for (const InterfaceObject& object : publishedInterfaces) {
    if (object->GetImpl().IsInUse()) return true;
  }
  return false;
}

void ProducerImpl::SendActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, uint64_t actionTime,
                                     uint32_t* resultCount, ActionCommandResult* results) {
  const uint32_t capacity = resultCount != nullptr ? *resultCount : 0;
  std::vector<ActionCommandResult> scratch(capacity);
  // The devices' answers may take long: the producer is asked with no lock held, over a copy of the
  // published list.
  std::vector<InterfaceObject> published;
  {
    detail::LockGuard<detail::LibraryMutex> lock(listMutex);
    published = publishedInterfaces;
  }
  const detail::ScopeExit letGo([&] { LetGo(std::move(published)); });
  uint32_t total = 0;
  uint32_t count = capacity;
  for (const InterfaceObject& object : published) {
    object->GetImpl().SendActionCommand(deviceKey, groupKey, groupMask, actionTime, &count,
                                        capacity > 0 ? scratch.data() : nullptr);
    if (capacity > 0 && count > 0) {
      // Answers beyond the caller's capacity are counted, not stored.
      for (uint32_t j = 0; j < count && j < capacity && total + j < capacity; ++j) {
        results[total + j] = scratch[j];
      }
      total += count;
    }
    count = capacity;
  }
  if (resultCount != nullptr) *resultCount = total;
}

void ProducerImpl::SetInterfaceValidity(const std::string& id, bool valid) {
  try {
    bool found = false;
    {
      // Looked up and handed to the worker in one step, in order with the updates' own changes.
      detail::LockGuard<detail::LibraryMutex> lock(listMutex);
      const InterfaceObject object = FindByID(publishedInterfaces, id);
      found = static_cast<bool>(object);
      if (found && valid) {
        worker->Post([object] { object->GetImpl().SetValid(); });
      } else if (found) {
        PostInvalidation(object, true);
      }
    }
    if (!found) {
      KELV_REPORT_DEBUG(
          KELVORANE_ERR_INVALID_PARAMETER, "SetInterfaceValidity",
          detail::FormatMessageText(
              TranslateFormat("Unable to set validity flag to %s for interface ID %s. The interface may be gone "
                              "because UpdateInterfaceList() was called before internal events are handled.")
                  .c_str(),
              TrueFalse(valid).c_str(), id.c_str()));
      return;
    }
    AwaitWorker();
  } catch (const Exception&) {
    KELV_REPORT_DEBUG(
        KELVORANE_ERR_INVALID_PARAMETER, "SetInterfaceValidity",
        detail::FormatMessageText(TranslateFormat("Unable to set validity flag to %s for interface ID %s").c_str(),
                                  TrueFalse(valid).c_str(), id.c_str()));
  }
}

void ProducerImpl::FireUserEventCallbacks(int callbackType, const std::string& id) {
  if (!HasUserInterfaceCallbacks()) return;
  if (callbackType != 3) {
    RunInterfaceCallbacks(callbackType, id, false);
    return;
  }
  // No reference to the interface is held while the callbacks run: an application that sees the arrival
  // and then makes its last ReleaseInstance must not find the interface still in use. The look-ups hold
  // the list lock, as the in-use check does.
  std::weak_ptr<InterfaceInternal> arrived;
  bool listed = false;
  {
    detail::LockGuard<detail::LibraryMutex> lock(listMutex);
    const InterfaceObject object = FindByID(interfaces, id);
    arrived = object;
    listed = static_cast<bool>(object);
  }
  RunInterfaceCallbacks(3, id, true);
  InterfaceObject reported;  // let go after the lock
  {
    detail::LockGuard<detail::LibraryMutex> lock(listMutex);
    reported = arrived.lock();
    if (reported) reported->GetImpl().SetArrivalReported(true);
  }
  reported.reset();
  if (!listed) {
    KELV_REPORT_ERROR(
        KELVORANE_ERR_ERROR, "FireUserEventCallbacks",
        detail::FormatMessageText(
            TranslateFormat("Unable to find interface ID %s when executing interface arrival event handler.").c_str(),
            id.c_str()));
  }
}

void ProducerImpl::JoinInterfaceCallbackThreads(const std::string& id) {
  CallbackThreads threads;
  {
    detail::LockGuard<detail::LibraryMutex> lock(threadMapMutex);
    auto found = callbackThreadsById.find(id);
    if (found == callbackThreadsById.end()) return;
    threads.swap(found->second);
    callbackThreadsById.erase(found);
  }
  // Joined outside the lock: a callback may cause another departure of this producer.
  JoinCallbackThreads(threads);
}

void ProducerImpl::OnInterfaceArrival(const std::string& id) {
  try {
    UpdateInternalInterfaceList(false);
    FireUserEventCallbacks(3, id);
  } catch (const Exception& e) {
    KELV_REPORT_ERROR(e.GetError(), "OnInterfaceArrival", e.GetErrorMessage());
  }
}

void ProducerImpl::OnInterfaceRemoval(const std::string& id) {
  try {
    UpdateInternalInterfaceList(false);
  } catch (const Exception& e) {
    KELV_REPORT_ERROR(e.GetError(), "OnInterfaceRemoval", e.GetErrorMessage());
  }
  // The update above has had an interface the producer no longer lists invalidated, in order with
  // the other updates, also one the published list still holds. Nothing is invalidated here by its
  // ID: a published interface of this ID that the update left valid, or one published after it, is
  // one that has returned (also while this event was handled), and it stays valid.
  JoinInterfaceCallbackThreads(id);
  try {
    FireUserEventCallbacks(4, id);
  } catch (const Exception& e) {
    KELV_REPORT_ERROR(e.GetError(), "OnInterfaceRemoval", e.GetErrorMessage());
  }
}

}  // namespace Kelvorane
