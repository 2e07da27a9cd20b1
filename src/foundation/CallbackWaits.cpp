#include "foundation/CallbackWaits.h"

#include <algorithm>
#include <map>

#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"
#include "foundation/MessageCatalogue.h"

namespace Kelvorane::detail {

namespace {

struct Registry {
  LibraryMutex mutex{"CallbackWaits registry mutex"};
  // Waiting thread -> a thread it waits for (one entry per awaited thread).
  std::multimap<std::thread::id, std::thread::id> edges KELV_GUARDED_BY(mutex);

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
      for (auto it = range.first; it != range.second; ++it) pending.push_back(it->second);
    }
    return false;
  }

  void Erase(std::thread::id from, std::thread::id to) KELV_REQUIRES(mutex) {
    const auto range = edges.equal_range(from);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == to) {
        edges.erase(it);
        return;
      }
    }
  }
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every thread that may still wait
  return *registry;
}

}  // namespace

CallbackWait::~CallbackWait() { End(); }

bool CallbackWait::Begin(const std::vector<std::thread::id>& threads) {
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
  for (const std::thread::id id : awaited) r.edges.emplace(self, id);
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
      r.Erase(self_, *it);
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
  for (const std::thread::id id : awaited_) r.Erase(self_, id);
  awaited_.clear();
}

std::string CallbackWaitRefusedText() {
  return TranslateText("The call would wait for a callback that waits for this one.");
}

}  // namespace Kelvorane::detail
