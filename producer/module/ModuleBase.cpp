// Event registration on any module.
#include "ModuleBase.h"

#include "Library.h"

namespace norq::sim {

// The event object is registered first because the queue is opened with its handle. If opening
// fails, the handle is removed again and *phEvent stays untouched.
GC_ERROR RegisterEvent(const std::shared_ptr<Object>& source, EVENT_TYPE type, EVENT_HANDLE* phEvent) {
  if (phEvent == nullptr) return GC_ERR_INVALID_PARAMETER;
  EventSource* events = source->AsEventSource();
  EventQueue* queue = events != nullptr ? events->Queue(type) : nullptr;
  if (queue == nullptr || GlobalOptions().refusedEvent.load() == type) return GC_ERR_NOT_IMPLEMENTED;
  auto module = std::dynamic_pointer_cast<ModuleBase>(source);
  // Sources that are not a ModuleBase have no closed state and skip this check.
  if (module && module->IsClosed()) return ModuleBase::ClosedHandle();
  auto event = std::make_shared<EventObject>(source, queue);
  Registry& handles = Library::Get().Handles();
  void* handle = handles.Add(event);
  const GC_ERROR rc = queue->Open(handle);
  if (rc != GC_ERR_SUCCESS) {
    handles.Remove(handle);
    return rc;
  }
  *phEvent = handle;
  return GC_ERR_SUCCESS;
}

// A type the source does not raise and one with no event registered give the same error.
GC_ERROR UnregisterEvent(const std::shared_ptr<Object>& source, EVENT_TYPE type) {
  EventSource* events = source->AsEventSource();
  EventQueue* queue = events != nullptr ? events->Queue(type) : nullptr;
  if (queue == nullptr) return GC_ERR_NOT_IMPLEMENTED;
  void* handle = queue->EventHandle();
  if (handle == nullptr) return GC_ERR_NOT_IMPLEMENTED;  // not registered
  queue->Close();
  Library::Get().Handles().Remove(handle);
  return GC_ERR_SUCCESS;
}

// Queues are closed even when no event is registered on them; only the handle removal depends on
// there being one. Types the source does not raise are skipped, so a caller may list more than it
// has.
void CloseEvents(EventSource& source, std::initializer_list<EVENT_TYPE> types) {
  for (EVENT_TYPE type : types) {
    EventQueue* queue = source.Queue(type);
    if (queue == nullptr) continue;
    void* handle = queue->EventHandle();
    queue->Close();
    if (handle != nullptr) Library::Get().Handles().Remove(handle);
  }
}

}  // namespace norq::sim
