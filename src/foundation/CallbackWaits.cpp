#include "foundation/CallbackWaits.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"
#include "foundation/MessageCatalogue.h"

namespace Kelvorane::detail {

namespace {

struct Edge {
  std::thread::id to;
  const CallbackWait* owner;
  bool untilCallbackReturned;
};

struct Registry {
  LibraryMutex mutex{"CallbackWaits registry mutex"};
  // Waiting thread -> a thread it waits for (one entry per awaited thread and wait).
  std::multimap<std::thread::id, Edge> edges KELV_GUARDED_BY(mutex);
  // How many edges end when their awaited callback returns: a callback thread looks no further
  // when there are none (it reads the count under the lock that every Begin naming it held).
  std::atomic<size_t> callbackEdges{0};

  // True when the waits recorded from `from` lead to `target`.
  bool Reaches(std::thread::id from, std::thread::id target) KELV_REQUIRES(mutex) {
    std::vector<std::thread::id> pending{from};
    std::vector<std::thread::id> seen;
    while (!pending.empty()) {
      const std::thread::id at = pending.back();
      pending.pop_back();
      if (at == target) return true;
      if (std::find(seen.begin(), seen.end(), at) != seen.end()) continue;
      seen.push_back(at);
      const auto range = edges.equal_range(at);
      for (auto it = range.first; it != range.second; ++it) pending.push_back(it->second.to);
    }
    return false;
  }

  void Remove(std::multimap<std::thread::id, Edge>::iterator it) KELV_REQUIRES(mutex) {
    if (it->second.untilCallbackReturned) callbackEdges.fetch_sub(1, std::memory_order_relaxed);
    edges.erase(it);
  }

  // The edge of `owner`'s wait from `from` to `to`, when it is still there.
  void Erase(const CallbackWait* owner, std::thread::id from, std::thread::id to) KELV_REQUIRES(mutex) {
    const auto range = edges.equal_range(from);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.owner == owner && it->second.to == to) {
        Remove(it);
        return;
      }
    }
  }

  // Every edge to `to` that ends with the callback it runs.
  void EraseCallbackEdgesTo(std::thread::id to) KELV_REQUIRES(mutex) {
    for (auto it = edges.begin(); it != edges.end();) {
      auto next = std::next(it);
      if (it->second.to == to && it->second.untilCallbackReturned) Remove(it);
      it = next;
    }
  }
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every thread that may still wait
  return *registry;
}

}  // namespace

CallbackWait::~CallbackWait() { End(); }

bool CallbackWait::Begin(const std::vector<std::thread::id>& threads, Until until) {
  End();
  if (!InApplicationCallback()) return true;
  const std::thread::id self = std::this_thread::get_id();
  std::vector<std::thread::id> awaited;
  for (const std::thread::id id : threads) {
    if (id != self && id != std::thread::id() && std::find(awaited.begin(), awaited.end(), id) == awaited.end())
      awaited.push_back(id);
  }
  if (awaited.empty()) return true;
  Registry& r = TheRegistry();
  LockGuard<LibraryMutex> lock(r.mutex);
  for (const std::thread::id id : awaited) {
    if (r.Reaches(id, self)) return false;
  }
  const bool untilCallbackReturned = until == Until::kCallbackReturned;
  for (const std::thread::id id : awaited) {
    r.edges.emplace(self, Edge{id, this, untilCallbackReturned});
    if (untilCallbackReturned) r.callbackEdges.fetch_add(1, std::memory_order_relaxed);
  }
  self_ = self;
  awaited_.swap(awaited);
  return true;
}

void CallbackWait::Narrow(const std::vector<std::thread::id>& threads) {
  if (awaited_.empty()) return;
  Registry& r = TheRegistry();
  LockGuard<LibraryMutex> lock(r.mutex);
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    if (std::find(threads.begin(), threads.end(), *it) == threads.end()) {
      r.Erase(this, self_, *it);
      it = awaited_.erase(it);
    } else {
      ++it;
    }
  }
}

void CallbackWait::End() {
  if (awaited_.empty()) return;
  Registry& r = TheRegistry();
  LockGuard<LibraryMutex> lock(r.mutex);
  for (const std::thread::id id : awaited_) r.Erase(this, self_, id);
  awaited_.clear();
}

void CallbackWait::CallbackReturned() {
  Registry& r = TheRegistry();
  if (r.callbackEdges.load(std::memory_order_relaxed) == 0) return;
  LockGuard<LibraryMutex> lock(r.mutex);
  r.EraseCallbackEdgesTo(std::this_thread::get_id());
}

std::string CallbackWaitRefusedText() {
  return TranslateText("The call would wait for a callback that waits for this one.");
}

}  // namespace Kelvorane::detail
