#include "transport/ProducerImpl.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include <kelvorane/KelvGenApi/IString.h>
#include "foundation/Logger.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThreadGroup.h"
#include "foundation/ThrowAtLevel.h"
#include "foundation/ThrowPath.h"
#include "transport/GenTLText.h"
#include "transport/InterfaceInternal.h"
#include "transport/XmlFileUtils.h"

KELV_SOURCE_UNIT("ProducerImpl");

namespace Kelvorane {

namespace {

constexpr size_t kInterfaceIdSize = 250;
const char* const kAcceptedTLIds[] = {NORQ_TL_ID, "EuresysCoaxlink"};

std::string TrueFalse(bool value) { return value ? "true" : "false"; }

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
    : moduleFileName(fileName) {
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

  XmlFileUtils::ConnectXmlToNodemap(producer, system->GetHandle(), nodeMap, port, std::string(), false);
  tlFeatures = std::make_shared<TransportLayerSystem>(nodeMap.get());

  try {
    StartSystemEventProcessor();
  } catch (const Exception& e) {
    systemEventHandler.reset();
    if (e.GetError() != KELVORANE_ERR_NOT_IMPLEMENTED) throw;
  }
  {
    std::lock_guard<std::mutex> lock(listMutex);
    interfaces.clear();
    publishedInterfaces.clear();
  }
  UpdateInternalInterfaceList(true);
}

ProducerImpl::~ProducerImpl() { Teardown(); }

void ProducerImpl::Teardown() {
  StopSystemEventProcessor();
  if (system) {
    ClearInterfaceLists();
    if (system->GetHandle() != nullptr && system->Close() != GC_ERR_SUCCESS) {
      KELV_REPORT_DEBUG(KELVORANE_ERR_NOT_AVAILABLE, "~ProducerImpl", TranslateText("Error closing system module"));
    }
  }
  std::map<std::string, CallbackThreads> kept;
  {
    std::lock_guard<std::mutex> lock(threadMapMutex);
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
    std::lock_guard<std::mutex> lock(listMutex);
    for (const InterfaceObject& object : publishedInterfaces) {
      const bool alsoInternal = std::find(interfaces.begin(), interfaces.end(), object) != interfaces.end();
      if (object.use_count() > 1 + (alsoInternal ? 1 : 0)) {
        KELV_REPORT_ERROR(KELVORANE_ERR_RESOURCE_IN_USE, "ClearInterfaceLists",
                          TranslateText("Can't Clear a InterfaceList because something still holds a reference to it"));
      }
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
  std::lock_guard<std::recursive_mutex> serialised(interfaceUpdateMutex);
  std::vector<InterfaceObject> departed;
  std::vector<InterfaceObject> previous;  // released after the lock: an interface may close here
  bool8_t changed = 0;
  {
    std::lock_guard<std::mutex> lock(listMutex);
    for (const InterfaceObject& object : interfaces) object->GetImpl().GetNodeMap().InvalidateNodes();
    GC_ERROR rc = system->UpdateInterfaceList(&changed, 0);
    if (rc != GC_ERR_SUCCESS)
      KELV_THROW(rc, "UpdateInternalInterfaceList", TranslateText("Could not update interfaces"));
    if (force || changed != 0 || rereadPending) {
      const transport::IdList listed =
          transport::ReadIdList(*system, &TLSystem::GetNumInterfaces, &TLSystem::GetInterfaceID, kInterfaceIdSize);
      // A list that could not be read is read at the next update (the producer's change flag is spent).
      rereadPending = listed.status != GC_ERR_SUCCESS;
      if (rereadPending)
        KELV_THROW(listed.status, "UpdateInternalInterfaceList", TranslateText("Could not update interfaces"));
      const std::vector<std::string>& ids = listed.ids;
      std::map<InterfaceInternal*, std::string> idOf;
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
      std::vector<InterfaceObject> list;
      for (const std::string& id : ids) {
        try {
          InterfaceObject candidate;
          auto known = interfacesById.find(id);
          if (known != interfacesById.end()) {
            candidate = known->second.lock();
            if (!candidate) interfacesById.erase(known);
          }
          InterfaceObject taken;
          for (const InterfaceObject& object : interfaces) {
            auto found = idOf.find(object.get());
            if (found != idOf.end() && found->second == id &&
                std::find(departed.begin(), departed.end(), object) == departed.end()) {
              taken = object;
              break;
            }
          }
          if (!taken && candidate) {
            // An interface that comes back while somebody holds it is the same object again.
            departed.erase(std::remove(departed.begin(), departed.end(), candidate), departed.end());
            if (!candidate->GetImpl().IsValid()) {
              candidate->GetImpl().SetValid();
              RegisterInterfaceHandlers(*candidate);
            }
            taken = candidate;
          }
          if (!taken) {
            const bool reported = creating || !HasUserInterfaceCallbacks();
            taken = std::make_shared<InterfaceInternal>(std::make_unique<InterfaceImpl>(system, id, reported));
            taken->TLInterfaceFeatures = taken->GetTLNodeMap();
            RegisterInterfaceHandlers(*taken);
            interfacesById[id] = taken;
          }
          taken->UpdateCameras();
          if (std::find(list.begin(), list.end(), taken) == list.end()) list.push_back(taken);
        } catch (const std::exception& e) {
          KELV_REPORT_ERROR(KELVORANE_ERR_ERROR, "UpdateInternalInterfaceList",
                            GetInterfaceUpdateFailedMessage(id, e.what()));
        }
      }
      previous = std::move(interfaces);
      interfaces = std::move(list);
    }
  }
  for (const InterfaceObject& object : departed) {
    try {
      CallbackThreads threads = object->GetImpl().SetInvalid(true, false);
      StoreCallbackThreads(object->GetImpl().GetInterfaceID(), std::move(threads));
    } catch (const Exception&) {
      KELV_REPORT_DEBUG(KELVORANE_ERR_ERROR, "UpdateInternalInterfaceList",
                        TranslateText("Unable to store unfinished user callbacks on an interface"));
    }
  }
  return changed != 0;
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
  std::lock_guard<std::mutex> lock(threadMapMutex);
  CallbackThreads& kept = callbackThreadsById[id];
  for (CallbackThread& thread : threads) kept.push_back(std::move(thread));
}

bool ProducerImpl::UpdateInterfaceList() {
  const bool changed = UpdateInternalInterfaceList(false);
  std::lock_guard<std::mutex> lock(listMutex);
  publishedInterfaces = interfaces;
  return changed;
}

std::vector<InterfaceObject> ProducerImpl::GetInterfaces(bool update) {
  if (update) UpdateInterfaceList();
  std::lock_guard<std::mutex> lock(listMutex);
  return publishedInterfaces;
}

std::vector<InterfaceObject> ProducerImpl::GetInternalInterfaces(bool update) {
  if (update) UpdateInternalInterfaceList(false);
  std::lock_guard<std::mutex> lock(listMutex);
  return interfaces;
}

std::vector<std::shared_ptr<CameraBase>> ProducerImpl::GetCameras(bool updateInterfaces, bool updateCameras) {
  // Interfaces whose device list changed are re-read in parallel (one thread for each but the
  // first, which the calling thread re-reads itself); the others are updated in place, which
  // costs one producer call each. The lists are read under the producer's locks; the re-reads
  // run and are joined without them (each interface's own lock orders its re-read against its
  // events and against another caller's). The first failure is thrown once all have ended.
  std::mutex errorLock;
  std::unique_ptr<Exception> error;
  auto keep = [&errorLock, &error](const Exception& e) {
    std::lock_guard<std::mutex> slot(errorLock);
    if (!error) error = std::make_unique<Exception>(e);
  };
  auto rescan = [&keep](const InterfaceObject& object) {
    try {
      object->GetImpl().UpdateCameras();
    } catch (const Exception& e) {
      keep(e);
    }
  };
  std::vector<InterfaceObject> published;
  std::vector<InterfaceObject> rereads;
  {
    std::lock_guard<std::mutex> update(updateMutex);
    if (updateInterfaces) UpdateInterfaceList();
    std::lock_guard<std::mutex> lock(listMutex);
    published = publishedInterfaces;
    if (updateCameras) {
      for (const InterfaceObject& object : published) {
        try {
          if (!object->GetImpl().IsValid()) continue;
          if (object->GetImpl().NeedsReread()) {
            rereads.push_back(object);
          } else {
            object->GetImpl().UpdateCameras();
          }
        } catch (const Exception& e) {
          keep(e);
        }
      }
    }
  }
  if (!rereads.empty()) {
    try {
      detail::ThreadGroup rescans;  // joined when the block ends, also when a start throws
      for (size_t i = 1; i < rereads.size(); ++i) rescans.Start([&rescan, &rereads, i] { rescan(rereads[i]); });
      rescan(rereads.front());
    } catch (const std::system_error&) {
      KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "GetCameras",
                 TranslateText("Not enough system resource to start camera rescan thread. Try adjusting system "
                               "resource limits"));
    } catch (const std::bad_alloc&) {
      KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "GetCameras", TranslateText("Out of memory while rescanning cameras."));
    }
  }
  if (error) throw Exception(*error);
  std::vector<std::shared_ptr<CameraBase>> cameras;
  for (const InterfaceObject& object : published) {
    std::vector<std::shared_ptr<CameraBase>> some = object->GetImpl().GetCameras(false);
    cameras.insert(cameras.end(), some.begin(), some.end());
  }
  return cameras;
}

bool ProducerImpl::UpdateCameras(bool updateInterfaces) {
  std::lock_guard<std::mutex> update(updateMutex);
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(listMutex);
    for (const InterfaceObject& object : publishedInterfaces) {
      InterfaceImpl& impl = object->GetImpl();
      if (impl.IsValid()) {
        changed = impl.UpdateCameras() || changed;
      } else if (!impl.GetDevices(true).empty()) {
        changed = true;
      }
    }
  }
  if (updateInterfaces && UpdateInterfaceList() && !changed) {
    std::lock_guard<std::mutex> lock(listMutex);
    for (const InterfaceObject& object : publishedInterfaces) {
      changed = object->GetImpl().UpdateCameras() || changed;
    }
  }
  return changed;
}

GenApi::INodeMap& ProducerImpl::GetNodeMap() const {
  if (!nodeMap) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetNodeMap", GetParameterNotInitializedMessage("NodeMap"));
  return *nodeMap;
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
  std::lock_guard<std::mutex> lock(listMutex);
  interfaceEventHandlers.push_back(&handler);
  size_t registered = 0;
  try {
    for (const InterfaceObject& object : interfaces) {
      object->RegisterEventHandler(handler);
      ++registered;
    }
  } catch (...) {
    // A refused handler leaves nothing behind: kept, it would be refused again by every interface
    // that arrives later, and those interfaces would never be listed.
    for (size_t i = 0; i < registered; ++i) {
      try {
        interfaces[i]->UnregisterEventHandler(handler);
      } catch (const Exception&) {
      }
    }
    interfaceEventHandlers.pop_back();
    throw;
  }
}

void ProducerImpl::UnregisterInterfaceEventHandler(EventHandler& handler) {
  std::lock_guard<std::mutex> lock(listMutex);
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
  // Updates and event handling hold references to interfaces while they run: counted only between them.
  std::lock_guard<std::recursive_mutex> serialised(interfaceUpdateMutex);
  std::lock_guard<std::mutex> lock(listMutex);
  for (const InterfaceObject& object : publishedInterfaces) {
    const bool alsoInternal = std::find(interfaces.begin(), interfaces.end(), object) != interfaces.end();
    if (object.use_count() > 1 + (alsoInternal ? 1 : 0)) return true;
  }
  return false;
}

bool ProducerImpl::IsCameraInUse() {
  std::lock_guard<std::mutex> lock(listMutex);
  for (const InterfaceObject& object : publishedInterfaces) {
    if (object->GetImpl().IsInUse()) return true;
  }
  return false;
}

void ProducerImpl::SendActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, uint64_t actionTime,
                                     uint32_t* resultCount, ActionCommandResult* results) {
  const uint32_t capacity = resultCount != nullptr ? *resultCount : 0;
  std::vector<ActionCommandResult> scratch(capacity);
  std::lock_guard<std::mutex> lock(listMutex);
  uint32_t total = 0;
  uint32_t count = capacity;
  for (const InterfaceObject& object : publishedInterfaces) {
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
    const InterfaceObject object = FindByID(GetInterfaces(false), id);
    if (!object) {
      KELV_REPORT_DEBUG(
          KELVORANE_ERR_INVALID_PARAMETER, "SetInterfaceValidity",
          detail::FormatMessageText(
              TranslateFormat("Unable to set validity flag to %s for interface ID %s. The interface may be gone "
                              "because UpdateInterfaceList() was called before internal events are handled.")
                  .c_str(),
              TrueFalse(valid).c_str(), id.c_str()));
      return;
    }
    if (valid) {
      object->GetImpl().SetValid();
    } else {
      StoreCallbackThreads(id, object->GetImpl().SetInvalid(true, true));
    }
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
  // the update lock, as the in-use check does.
  std::weak_ptr<InterfaceInternal> arrived;
  bool listed = false;
  {
    std::lock_guard<std::recursive_mutex> serialised(interfaceUpdateMutex);
    const InterfaceObject object = FindByID(GetInternalInterfaces(false), id);
    arrived = object;
    listed = static_cast<bool>(object);
  }
  RunInterfaceCallbacks(3, id, true);
  {
    std::lock_guard<std::recursive_mutex> serialised(interfaceUpdateMutex);
    if (const InterfaceObject object = arrived.lock()) object->GetImpl().SetArrivalReported(true);
  }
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
    std::lock_guard<std::mutex> lock(threadMapMutex);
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
  {
    // The update, the look-up and the invalidation form one step against other updates and against the
    // in-use check of the last ReleaseInstance (the look-up holds references to the interfaces).
    std::lock_guard<std::recursive_mutex> serialised(interfaceUpdateMutex);
    try {
      UpdateInternalInterfaceList(false);
    } catch (const Exception& e) {
      KELV_REPORT_ERROR(e.GetError(), "OnInterfaceRemoval", e.GetErrorMessage());
    }
    // The update above has already invalidated an interface the producer no longer lists. One that the
    // producer lists again has returned before this event was handled: it stays valid (invalidating it
    // by its ID would disable the returned interface).
    bool returned = false;
    try {
      returned = static_cast<bool>(FindByID(GetInterfaces(false), id));
    } catch (const Exception&) {
    }
    if (!returned) {
      KELV_REPORT_DEBUG(KELVORANE_ERR_ERROR, "OnInterfaceRemoval",
                        TranslateText("System interface removal set interface validity to false"));
      SetInterfaceValidity(id, false);
    }
  }
  JoinInterfaceCallbackThreads(id);
  try {
    FireUserEventCallbacks(4, id);
  } catch (const Exception& e) {
    KELV_REPORT_ERROR(e.GetError(), "OnInterfaceRemoval", e.GetErrorMessage());
  }
}

}  // namespace Kelvorane
