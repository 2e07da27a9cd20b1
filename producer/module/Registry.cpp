/*
 * Hands out tokens for objects and resolves them again, telling a token that is open from one that
 * was closed and one that was never issued. Each slot keeps its generation when its object goes,
 * so a reused slot gives a different token and the old one stops matching. Lookups share the lock
 * while Add, Remove and Clear hold it alone.
 */
#include "Registry.h"

#include <mutex>

namespace norq::sim {
namespace {

// Token layout: bits 56-63 kind, 32-55 slot generation, 0-31 slot index + 1 (never null).
uint64_t MakeToken(Kind kind, uint32_t generation, uint32_t index) {
  // A Buffer (kind 6) in slot 4 at generation 3 becomes 0x0600000300000005.
  return (static_cast<uint64_t>(kind) << 56) | (static_cast<uint64_t>(generation & 0xFFFFFFu) << 32) |
         (static_cast<uint64_t>(index) + 1);
}

}  // namespace

void* Registry::Add(std::shared_ptr<Object> object) {
  std::unique_lock lock(mutex_);
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& slot = slots_[index];
  slot.generation = (slot.generation + 1) & 0xFFFFFFu;
  // Generation 0 is skipped on wrap-around because it marks a slot that has not been given out.
  if (slot.generation == 0) {
    slot.generation = 1;
    slot.wrapped = true;
  }
  void* handle = reinterpret_cast<void*>(MakeToken(object->GetKind(), slot.generation, index));
  object->SetHandle(handle);
  slot.object = std::move(object);
  return handle;
}

std::shared_ptr<Object> Registry::Find(void* handle) const {
  const uint64_t token = reinterpret_cast<uint64_t>(handle);
  const uint64_t low = token & 0xFFFFFFFFu;
  // The low half is index + 1, so zero covers null and would underflow below.
  if (low == 0) return nullptr;
  const uint32_t index = static_cast<uint32_t>(low - 1);
  const uint32_t generation = static_cast<uint32_t>((token >> 32) & 0xFFFFFFu);
  std::shared_lock lock(mutex_);
  if (index >= slots_.size()) return nullptr;
  const Slot& slot = slots_[index];
  if (slot.generation != generation || !slot.object) {
    if (WasClosedLocked(token)) ClosedHandleUses().Mark();
    return nullptr;
  }
  // The slot matches but the kind byte was altered: a foreign token, not a closed one, so nothing
  // is marked.
  if (static_cast<uint8_t>(token >> 56) != static_cast<uint8_t>(slot.object->GetKind())) return nullptr;
  return slot.object;
}

bool Registry::WasClosedLocked(uint64_t token) const {
  const uint64_t low = token & 0xFFFFFFFFu;
  const uint8_t kind = static_cast<uint8_t>(token >> 56);
  if (low == 0 || kind < static_cast<uint8_t>(Kind::System) || kind > static_cast<uint8_t>(Kind::Event)) return false;
  const uint32_t index = static_cast<uint32_t>(low - 1);
  const uint32_t generation = static_cast<uint32_t>((token >> 32) & 0xFFFFFFu);
  if (index >= slots_.size() || generation == 0) return false;
  const Slot& slot = slots_[index];
  if (slot.object && slot.generation == generation) return false;  // open
  // With the slot at generation 5, a token of generation 3 was issued and closed, while one of
  // generation 7 was not issued unless the counter has wrapped.
  return generation <= slot.generation || slot.wrapped;
}

void Registry::Remove(void* handle) {
  std::shared_ptr<Object> doomed;  // released after the lock
  const uint64_t token = reinterpret_cast<uint64_t>(handle);
  const uint64_t low = token & 0xFFFFFFFFu;
  if (low == 0) return;
  const uint32_t index = static_cast<uint32_t>(low - 1);
  std::unique_lock lock(mutex_);
  if (index >= slots_.size()) return;
  Slot& slot = slots_[index];
  // Comparing the full handle keeps a stale token from removing the object that now occupies its
  // slot.
  if (!slot.object || slot.object->Handle() != handle) return;
  doomed = std::move(slot.object);
  free_.push_back(index);
}

void Registry::Clear() {
  std::vector<Slot> doomed;
  {
    std::unique_lock lock(mutex_);
    for (Slot& slot : slots_) {
      // Objects are moved out and destroyed after the lock is released, so their destructors may
      // call the registry without deadlock.
      if (slot.object) doomed.push_back(Slot{0, false, std::move(slot.object)});
    }
    free_.clear();
    // The slots stay with their generations; emptying slots_ would let new tokens repeat old ones.
    for (uint32_t i = 0; i < slots_.size(); ++i) free_.push_back(i);
  }
}

namespace {
thread_local CallThread tCallThread;
}  // namespace

CallThread& ThisCallThread() { return tCallThread; }

bool ClosedHandleCalls::Count(CallThread& thread) {
  thread.closedHandleMet = false;
  count_.fetch_add(1);
  return true;
}

}  // namespace norq::sim
