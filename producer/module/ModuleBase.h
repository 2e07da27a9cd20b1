// What every transport-layer module of the simulated producer shares: its port, its closed state and
// its event sources, with event registration (GCRegisterEvent / GCUnregisterEvent).
#pragma once

#include "EventQueue.h"
#include "LocalPort.h"
#include "Registry.h"

#include <atomic>
#include <initializer_list>
#include <memory>

namespace norq::sim {

class EventSource {
 public:
  virtual ~EventSource() = default;
  // The queue of that event type, or null when this module does not raise it.
  virtual EventQueue* Queue(EVENT_TYPE type) = 0;
};

class EventObject : public Object {
 public:
  static constexpr Kind kKind = Kind::Event;
  EventObject(std::shared_ptr<Object> source, EventQueue* queue)
      : Object(kKind), source_(std::move(source)), queue_(queue) {}
  EventQueue& Queue() const { return *queue_; }
  const std::shared_ptr<Object>& Source() const { return source_; }

 private:
  std::shared_ptr<Object> source_;  // keeps the queue alive
  EventQueue* queue_;
};

// Registers and unregisters events on any module (GCRegisterEvent / GCUnregisterEvent).
GC_ERROR RegisterEvent(const std::shared_ptr<Object>& source, EVENT_TYPE type, EVENT_HANDLE* phEvent);
GC_ERROR UnregisterEvent(const std::shared_ptr<Object>& source, EVENT_TYPE type);
// Closes a module's event registrations: waiters are aborted, the event handles become stale.
void CloseEvents(EventSource& source, std::initializer_list<EVENT_TYPE> types);

// State shared by the four transport-layer modules.
class ModuleBase : public Object, public EventSource {
 public:
  using Object::Object;
  Port* AsPort() override { return port_.get(); }
  EventSource* AsEventSource() override { return this; }
  bool IsClosed() const { return closed_.load(); }
  // The answer to a call on a module that is closed, or being closed while its handle is still
  // registered: the call counts as one made on a closed handle.
  static GC_ERROR ClosedHandle() {
    ClosedHandleUses().Mark();
    return GC_ERR_INVALID_HANDLE;
  }

 protected:
  // Returns true exactly once, for the caller that closes the module.
  bool MarkClosed() { return !closed_.exchange(true); }
  std::unique_ptr<LocalPort> port_;
  std::atomic<bool> closed_{false};
};

}  // namespace norq::sim
