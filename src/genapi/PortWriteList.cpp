/*
 * Wraps the engine's write list as a library class and keeps one process-wide table of which
 * engine port records into which engine list. Starts and stops are filed in that table under its
 * mutex. A list's destructor looks itself up there and stops the ports still recording into it,
 * and a departing node map has its ports' entries removed. Calls on the list itself run through
 * the guarded engine call, which turns engine exceptions into library ones.
 */
#include "PortWriteList.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/ThrowPath.h"
#include "gcengine/adapters/PortWriteList.h"
#include "genapi/PortAdapter.h"
#include "genapi/PortRecording.h"
#include "genapi/WrapperGuard.h"

KELV_SOURCE_UNIT("GenApi/PortWriteList");

namespace Kelvorane::GenApi {

struct CPortWriteList::Impl {
  gcengine::adapters::CPortWriteList list;
};

namespace detail {
namespace {

struct Recording {
  gcengine::IPortRecorder* port;
  gcengine::IPortWriteList* list;
};

struct Recordings {
  std::mutex mutex;
  std::vector<Recording> entries;
};

// Allocated once and never deleted, so a write list destroyed during static destruction can still
// lock the mutex.
Recordings& TheRecordings() {
  static Recordings* recordings = new Recordings;  // used until the process ends
  return *recordings;
}

}  // namespace

// Keeps at most one entry per port. If port P starts into list A and then into B, its entry
// changes from {P, A} to {P, B}, so destroying A later leaves P recording into B.
void RecordingStarted(gcengine::IPortRecorder* port, gcengine::IPortWriteList* list) {
  Recordings& all = TheRecordings();
  std::lock_guard<std::mutex> guard(all.mutex);
  for (Recording& entry : all.entries) {
    if (entry.port == port) {
      entry.list = list;  // a second start replaces the list
      return;
    }
  }
  all.entries.push_back({port, list});
}

void RecordingStopped(gcengine::IPortRecorder* port) {
  Recordings& all = TheRecordings();
  std::lock_guard<std::mutex> guard(all.mutex);
  all.entries.erase(std::remove_if(all.entries.begin(), all.entries.end(),
                                   [&](const Recording& entry) { return entry.port == port; }),
                    all.entries.end());
}

void StopRecordingsInto(gcengine::IPortWriteList* list) {
  // Ports are collected under the lock but stopped after its release: the mutex is not recursive,
  // so a stop that led back into RecordingStopped would deadlock.
  std::vector<gcengine::IPortRecorder*> ports;
  {
    Recordings& all = TheRecordings();
    std::lock_guard<std::mutex> guard(all.mutex);
    auto into = [&](const Recording& entry) { return entry.list == list; };
    for (const Recording& entry : all.entries) {
      if (into(entry)) ports.push_back(entry.port);
    }
    all.entries.erase(std::remove_if(all.entries.begin(), all.entries.end(), into), all.entries.end());
  }
  for (gcengine::IPortRecorder* port : ports) {
    try {
      port->StopRecording();
    } catch (const gcengine::GenericException&) {
      // the port goes on without the list either way
    }
  }
}

// Must run while the filed ports still exist, because each entry's port is cast and asked for its
// node map. An entry whose port is not a node matches no map and is dropped as well.
void ForgetRecordingsOf(const gcengine::INodeMap* map) {
  Recordings& all = TheRecordings();
  std::lock_guard<std::mutex> guard(all.mutex);
  all.entries.erase(std::remove_if(all.entries.begin(), all.entries.end(),
                                   [&](const Recording& entry) {
                                     auto* node = dynamic_cast<gcengine::INode*>(entry.port);
                                     return node == nullptr || node->GetNodeMap() == map;
                                   }),
                    all.entries.end());
}

gcengine::IPortWriteList* EngineWriteList(IPortWriteList* list) {
  auto* own = dynamic_cast<CPortWriteList*>(list);
  // The handle travels as void*, so this cast must name the exact type GetPortWriteListHandle
  // converted from.
  return own != nullptr ? static_cast<gcengine::IPortWriteList*>(own->GetPortWriteListHandle()) : nullptr;
}

gcengine::IPortWriteList* RequireEngineWriteList(IPortWriteList* list) {
  gcengine::IPortWriteList* engineList = EngineWriteList(list);
  if (engineList == nullptr) GCE_THROW(InvalidArgument, "The write list is not a CPortWriteList of this library");
  return engineList;
}

}  // namespace detail

CPortWriteList::CPortWriteList()
    : m_pImpl(KELV_ENGINE_CALL("CPortWriteList", { return std::make_unique<Impl>(); })) {}

// The body runs before m_pImpl is released, so the ports are stopped while the list still exists.
CPortWriteList::~CPortWriteList() { detail::StopRecordingsInto(&m_pImpl->list); }

void CPortWriteList::Write(const void* buffer, int64_t address, int64_t length) {
  KELV_ENGINE_CALL("Write", { m_pImpl->list.Write(buffer, address, length); });
}

void CPortWriteList::Replay(IPort* port) {
  PortAdapter adapter(port, nullptr);
  KELV_ENGINE_CALL("Replay", { m_pImpl->list.Replay(static_cast<gcengine::IPortConstruct*>(&adapter)); });
}

void CPortWriteList::SetCookie(int64_t value) {
  KELV_ENGINE_CALL("SetCookie", { m_pImpl->list.SetCookie(value); });
}

int64_t CPortWriteList::GetCookie() {
  return KELV_ENGINE_CALL("GetCookie", { return m_pImpl->list.GetCookie(); });
}

void* CPortWriteList::GetPortWriteListHandle() const {
  return static_cast<gcengine::IPortWriteList*>(&m_pImpl->list);
}

}  // namespace Kelvorane::GenApi
