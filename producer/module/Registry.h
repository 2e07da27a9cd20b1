// Typed handle registry: every GenTL handle the module gives out is an opaque token that
// names a slot here. Stale, foreign or garbage tokens are answered with GC_ERR_INVALID_HANDLE.
#pragma once

#include "Common.h"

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
    uint32_t generation = 0;
    std::shared_ptr<Object> object;
  };
  mutable std::shared_mutex mutex_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};

}  // namespace norq::sim
