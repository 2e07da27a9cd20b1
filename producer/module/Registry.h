// Typed handle registry: every GenTL handle the module gives out is an opaque token that
// names a slot here. Stale, foreign or garbage tokens are answered with GC_ERR_INVALID_HANDLE.
#pragma once

#include "Common.h"

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <vector>

namespace norq::sim {

enum class Kind : uint8_t { System = 1, Interface, Device, RemotePort, Stream, Buffer, Event };

class Port;
class EventSource;

// Base of everything a handle can name.
class Object {
 public:
  explicit Object(Kind kind) : kind_(kind) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Kind GetKind() const { return kind_; }
  void* Handle() const { return handle_; }
  void SetHandle(void* h) { handle_ = h; }

  // Module handles double as port and event-source handles.
  virtual Port* AsPort() { return nullptr; }
  virtual EventSource* AsEventSource() { return nullptr; }

 private:
  const Kind kind_;
  void* handle_ = nullptr;
};

class Registry {
 public:
  // Registers the object and returns its new token (also stored in the object).
  void* Add(std::shared_ptr<Object> object);
  // Forgets a token; later lookups of it fail. Unknown tokens are ignored.
  void Remove(void* handle);
  // A token the registry gave out and has forgotten since (closed by the consumer, or by the module
  // with its parent: a device's streams, buffers, events and remote port go with the device) marks
  // the calling thread's call as one made on a closed handle (ClosedHandleCalls).
  std::shared_ptr<Object> Find(void* handle) const;
  // Drops every entry (after GCCloseLib).
  void Clear();

  template <typename T>
  std::shared_ptr<T> Get(void* handle) const {
    std::shared_ptr<Object> object = Find(handle);
    if (!object || object->GetKind() != T::kKind) Fail(GC_ERR_INVALID_HANDLE);
    return std::static_pointer_cast<T>(std::move(object));
  }

 private:
  struct Slot {
    uint32_t generation = 0;  // the last one given out; every one from 1 to it was given out
    bool wrapped = false;     // the generation went round: every one was given out
    std::shared_ptr<Object> object;
  };
  // Whether the token was given out and has been forgotten since; mutex_ held.
  bool WasClosedLocked(uint64_t token) const;
  mutable std::shared_mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

// What a thread keeps while it runs the module's entry points, in one thread-local record, so that an
// entry point looks it up once (a module's thread-local data is found through a call of the loader).
struct CallThread {
  int depth = 0;                 // entry points this thread is inside (LogRelay::CallScope)
  bool keptRecords = false;      // log records are kept for the end of the outermost one (LogRelay)
  bool closedHandleMet = false;  // a lookup met a handle the module has closed (ClosedHandleCalls)
};
// The module keeps the general model of thread-local data (it loads after libraries that fill the
// static block), so each access of a thread-local variable is a call of the loader: the entry point
// asks for the record once, out of line, and keeps the reference it answers for the whole call.
CallThread& ThisCallThread();

// Calls made on handles the module has closed (NORQSim_ClosedCallCount). A lookup that meets
// such a handle marks the calling thread; the entry point that runs on it counts its call once,
// however many lookups met the handle.
class ClosedHandleCalls {
 public:
  // Called by the entry point before and after its body; End answers whether the call was marked.
  void Begin(CallThread& thread) { thread.closedHandleMet = false; }
  bool End(CallThread& thread) { return thread.closedHandleMet && Count(thread); }
  void Mark() { ThisCallThread().closedHandleMet = true; }
  uint64_t Count() const { return count_.load(); }

 private:
  // Counts the marked call of `thread` and clears its mark; true.
  bool Count(CallThread& thread);
  std::atomic<uint64_t> count_{0};
};

[[gnu::always_inline]] inline ClosedHandleCalls& ClosedHandleUses() { return NeverDestroyed<ClosedHandleCalls>(); }

}  // namespace norq::sim
