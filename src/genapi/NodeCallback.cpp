#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <kelvorane/KelvGenApi/Node.h>
#include "foundation/CallbackScope.h"
#include "foundation/Logger.h"
#include "genapi/CallbackRecord.h"
#include "genapi/EngineEnums.h"
#include "genapi/NodeImpl.h"
#include "genapi/WrapperGuard.h"
#include "foundation/LockCheck.h"

KELV_SOURCE_UNIT("GenApi/Node");

namespace Kelvorane::GenApi {
namespace detail {
namespace {

// Who holds which callback object, and which record handles are live.
class CallbackRegistry {
 public:
  static CallbackRegistry& Instance() {
    static CallbackRegistry* registry = new CallbackRegistry;  // used until the process ends
    return *registry;
  }

  void AddRecord(CallbackRecord* record) {
    Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(m_mutex);
    ++m_owners[record->callback];
    m_liveRecords.insert(record);
  }

  // Empties the record's cell, forgets the record and drops its hold on the callback (the
  // callback is destroyed when that was the last hold, unless the registration never happened).
  void RemoveRecord(CallbackRecord* record, bool registered = true) {
    CNodeCallback* last = nullptr;
    {
      Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(m_mutex);
      if (record->dropped) return;
      record->cell->callback = nullptr;
      m_liveRecords.erase(record);
      last = DropLocked(record->callback);
    }
    if (last != nullptr && registered) last->Destroy();
  }

  // Drops every live record of the engine map (DropNodeCallbacks).
  void DropMap(const gcengine::INodeMap* engineMap) {
    std::vector<CNodeCallback*> last;
    {
      Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(m_mutex);
      for (auto it = m_liveRecords.begin(); it != m_liveRecords.end();) {
        auto* record = const_cast<CallbackRecord*>(*it);
        if (record->engineMap != engineMap) {
          ++it;
          continue;
        }
        record->cell->callback = nullptr;
        record->dropped = true;
        it = m_liveRecords.erase(it);
        if (CNodeCallback* callback = DropLocked(record->callback)) last.push_back(callback);
      }
    }
    for (CNodeCallback* callback : last) callback->Destroy();
  }

  // Whether the record's registration was dropped with its engine map.
  bool Dropped(const CallbackRecord* record) {
    Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(m_mutex);
    return record->dropped;
  }

  // The callback of a cell, with one more hold on it, or null when the cell is empty.
  CNodeCallback* Lease(const CallbackCell& cell) {
    Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(m_mutex);
    if (cell.callback != nullptr) ++m_owners[cell.callback];
    return cell.callback;
  }

  void EndLease(CNodeCallback* callback) {
    CNodeCallback* last = nullptr;
    {
      Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(m_mutex);
      last = DropLocked(callback);
    }
    if (last != nullptr) last->Destroy();
  }

  // What Deregister needs from a live record; false for any other handle.
  bool ReadLiveRecord(CallbackHandleType handle, gcengine::INode*& node, gcengine::CallbackHandleType& engineHandle) {
    Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(m_mutex);
    auto* record = reinterpret_cast<CallbackRecord*>(static_cast<intptr_t>(handle));
    if (m_liveRecords.count(record) == 0) return false;
    node = record->callbackNode;
    engineHandle = record->engineHandle;
    return true;
  }

 private:
  CNodeCallback* DropLocked(CNodeCallback* callback) {
    auto it = m_owners.find(callback);
    if (it == m_owners.end() || --it->second != 0) return nullptr;
    m_owners.erase(it);
    return callback;
  }

  Kelvorane::detail::LibraryMutex m_mutex{"CallbackRegistry::mutex"};
  std::unordered_map<CNodeCallback*, size_t> m_owners;
  std::unordered_set<const CallbackRecord*> m_liveRecords;
};

// Registered with the engine node; the engine node owns it and calls Destroy.
class Adapter_NodeCallback final : public gcengine::CNodeCallback {
 public:
  Adapter_NodeCallback(gcengine::INode* node, gcengine::ECallbackType cause, std::shared_ptr<CallbackCell> cell)
      : gcengine::CNodeCallback(node, cause), m_cell(std::move(cell)) {}

  void operator()(gcengine::ECallbackType cause) const override {
    if (cause != m_CallbackType) return;
    CallbackRegistry& registry = CallbackRegistry::Instance();
    GenApi::CNodeCallback* callback = registry.Lease(*m_cell);
    if (callback == nullptr) return;
    struct LeaseEnd {
      CallbackRegistry& registry;
      GenApi::CNodeCallback* callback;
      ~LeaseEnd() { registry.EndLease(callback); }
    } leaseEnd{registry, callback};
    CPPLogger::GetLogger(1).LogMessage(700, 1,
                                       std::string("Kelvorane Callback: Feature=\"") + m_pNode->GetName(false) + "\"");
    // A change the library makes on its own threads (the producer's worker) or in its own work on a
    // callback thread runs the application's callback as a callback: the calls that wait for those
    // threads are refused there, and the list updates do not wait for the worker.
    std::optional<Kelvorane::detail::CallbackScope> scope;
    if (Kelvorane::detail::OnLibraryThread() || Kelvorane::detail::InLibraryCallback()) scope.emplace();
    (*callback)(static_cast<ECallbackType>(cause));
  }

  void Destroy() override { delete this; }

 private:
  std::shared_ptr<CallbackCell> m_cell;
};

}  // namespace

void ReleaseCallbackRecords(std::list<CallbackRecord*>& records) {
  for (CallbackRecord* record : records) {
    CallbackRegistry::Instance().RemoveRecord(record);
    delete record;
  }
  records.clear();
}

void DropNodeCallbacks(const gcengine::INodeMap* engineMap) {
  if (engineMap != nullptr) CallbackRegistry::Instance().DropMap(engineMap);
}

}  // namespace detail

CallbackHandleType Node::RegisterCallback(CNodeCallback* callback) {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "RegisterCallback", "Node");
  if (callback == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "RegisterCallback",
               GetInvalidParameterMessage("RegisterCallback", "pCallback"));
  }
  const auto* target = dynamic_cast<const Node*>(callback->GetNode());
  gcengine::INode* callbackNode = target != nullptr ? target->GetNodeHandle()->pNode.get() : nullptr;
  if (callbackNode == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "RegisterCallback",
               GetInvalidParameterMessage("RegisterCallback", "pCallback->GetNode()"));
  }

  auto record = std::make_unique<detail::CallbackRecord>();
  record->callback = callback;
  record->cell = std::make_shared<detail::CallbackCell>(callback);
  record->callbackNode = callbackNode;
  record->engineMap = node->GetNodeMap();
  KELV_ENGINE_CALL("RegisterCallback", {
    auto adapter = std::make_unique<detail::Adapter_NodeCallback>(
        callbackNode, static_cast<gcengine::ECallbackType>(callback->GetCallbackType()), record->cell);
    // The record holds the callback before the engine can fire the adapter.
    detail::CallbackRegistry::Instance().AddRecord(record.get());
    try {
      record->engineHandle = node->RegisterCallback(adapter.get());
    } catch (...) {
      // Not registered: the caller keeps its callback object.
      detail::CallbackRegistry::Instance().RemoveRecord(record.get(), false);
      throw;
    }
    record->adapter = adapter.release();
  });
  m_callbacks.push_back(record.get());
  return static_cast<CallbackHandleType>(reinterpret_cast<intptr_t>(record.release()));
}

bool Node::DeregisterCallback(CallbackHandleType handle) {
  KELV_LOCKED_CALL(m_pImpl);
  auto* node = KELV_REQUIRE_BOUND(m_pImpl->pNode, "DeregisterCallback", "Node");
  auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(), [handle](const detail::CallbackRecord* r) {
    return static_cast<CallbackHandleType>(reinterpret_cast<intptr_t>(r)) == handle;
  });
  if (it == m_callbacks.end()) return false;
  detail::CallbackRecord* record = *it;
  if (detail::CallbackRegistry::Instance().Dropped(record)) {
    // Ended with the engine map it was made on: nothing is registered any more.
    m_callbacks.erase(it);
    delete record;
    return false;
  }
  const bool taken = KELV_ENGINE_CALL("DeregisterCallback", {
    if (!node->DeregisterCallback(record->engineHandle)) return false;
    detail::CallbackRegistry::Instance().RemoveRecord(record);
    return true;
  });
  if (!taken) return false;
  m_callbacks.erase(it);
  delete record;
  return true;
}

void Deregister(CallbackHandleType handle) {
  gcengine::INode* node = nullptr;
  gcengine::CallbackHandleType engineHandle = 0;
  if (!detail::CallbackRegistry::Instance().ReadLiveRecord(handle, node, engineHandle)) {
    KELV_REPORT_WARNING(KELVORANE_ERR_INVALID_PARAMETER, "Deregister",
                        GetInvalidParameterMessage("Deregister", "handle"));
    return;
  }
  KELV_ENGINE_CALL("Deregister", { node->DeregisterCallback(engineHandle); });
}

}  // namespace Kelvorane::GenApi
