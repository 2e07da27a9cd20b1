// The lock and the call bookkeeping of one node map, or of several that answer to one lock (the
// maps a program loads one after another for the same device: a call that crossed the change from
// one to the next is ordered by the lock both take).
//
// Every engine call on a node takes the lock as one call level (Run); the callbacks of the nodes a
// call invalidated fire once the outermost level has ended, outside the lock. A caller may run its
// own work as such a level (Run), so that what it reads before its engine calls and the calls
// themselves are one call. A node map handed to RetireMap goes once no call is in progress and no
// callback fires, so that a callback firing on another thread never meets a released node.
#pragma once

#include <atomic>
#include <exception>
#include <type_traits>
#include <vector>

#include "gcengine/Lock.h"

namespace gcengine {

class INodeMap;
class CNodeCallback;
namespace detail {
class NodeBase;
}  // namespace detail

class CallDomain {
 public:
  CallDomain() = default;
  ~CallDomain();  // destroys the retired maps and callbacks left
  CallDomain(const CallDomain&) = delete;
  CallDomain& operator=(const CallDomain&) = delete;

  CLock& Lock() const { return m_lock; }

  // Runs f under the lock as one call; callbacks of nodes invalidated meanwhile fire when the
  // outermost call ends.
  template <class F>
  auto Run(F&& f) const -> decltype(f());

  // One call level held for a scope, as Run holds one for f: the callbacks fire when the scope of the
  // outermost level ends (their exceptions pass, unless the scope ends by an exception). A null
  // domain holds nothing.
  class Scope;

  // The nodes with callbacks invalidated by the calls in progress (lock held).
  std::vector<detail::NodeBase*>& Pending() const { return m_pending; }
  // Destroys a deregistered callback, or, while callbacks are firing, once they have all fired (so
  // that a callback may deregister itself or another one).
  void RetireCallback(CNodeCallback* callback) const;
  // Destroys a node map of this domain once no call is in progress and no callback fires (now, when
  // none is). The map must be unreachable to new calls already (no node of it handed out anew).
  void RetireMap(INodeMap* map) const;

 private:
  using Batch = std::vector<detail::NodeBase*>;
  // Whether the calling thread is inside a call of the domain (it holds the lock, so the depth it
  // reads is its own calls').
  bool InCall() const { return m_lock.HeldByCaller() && m_depth > 0; }
  // Run's level. Run keeps its own rather than a Scope: a Scope's checks and its throwing destructor
  // cost about twenty instructions more on every engine call (callgrind, genapi_lock_bench's child).
  struct Call {
    Call(const CallDomain& domain, Batch& batch) : m_domain(domain), m_batch(batch) {
      m_domain.m_lock.Lock();
      ++m_domain.m_depth;
    }
    ~Call() {
      if (--m_domain.m_depth == 0 && !m_domain.m_pending.empty()) m_domain.TakePending(m_batch);
      m_domain.m_lock.Unlock();
    }
    const CallDomain& m_domain;
    Batch& m_batch;
  };
  void TakePending(Batch& batch) const;
  // Fires every collected callback (the list is emptied first, so a throwing callback ends it). A
  // callback must not destroy the node map it belongs to.
  void Fire(Batch& batch) const;
  void DestroyRetiredMaps() const;

  mutable CLock m_lock;
  mutable int m_depth = 0;
  mutable std::vector<detail::NodeBase*> m_pending;  // invalidated nodes with callbacks, not yet fired
  mutable int m_firing = 0;                          // batches firing now (any thread)
  mutable std::vector<CNodeCallback*> m_retired;
  mutable std::vector<INodeMap*> m_retiredMaps;
  mutable std::atomic<bool> m_mapsRetired{false};  // m_retiredMaps is not empty (read without the lock)
};

class CallDomain::Scope {
 public:
  explicit Scope(const CallDomain* domain) : m_domain(domain != nullptr && !domain->InCall() ? domain : nullptr) {
    if (m_domain == nullptr) return;
    m_domain->m_lock.Lock();
    ++m_domain->m_depth;
  }
  // A level of the domain that `cell` names, which another thread may change, holding the lock of the
  // domain it names before and the one it names after: the level is taken of the domain the cell
  // names once the lock is held (none while it names none).
  explicit Scope(const std::atomic<const CallDomain*>& cell) : m_domain(nullptr) {
    for (;;) {
      const CallDomain* domain = cell.load(std::memory_order_acquire);
      if (domain == nullptr || domain->InCall()) return;
      domain->m_lock.Lock();
      if (cell.load(std::memory_order_relaxed) == domain) {
        m_domain = domain;
        ++m_domain->m_depth;
        return;
      }
      domain->m_lock.Unlock();
    }
  }
  ~Scope() noexcept(false) {
    if (m_domain == nullptr) return;
    if (--m_domain->m_depth == 0 && !m_domain->m_pending.empty()) m_domain->TakePending(m_batch);
    m_domain->m_lock.Unlock();
    if (!m_batch.empty()) {
      if (std::uncaught_exceptions() > 0) {
        try {
          m_domain->Fire(m_batch);
        } catch (...) {
        }
      } else {
        m_domain->Fire(m_batch);
      }
    }
    if (GCE_UNLIKELY(m_domain->m_mapsRetired.load(std::memory_order_relaxed))) m_domain->DestroyRetiredMaps();
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  const CallDomain* m_domain;
  Batch m_batch;
};

template <class F>
auto CallDomain::Run(F&& f) const -> decltype(f()) {
  // A call nested in one of the calling thread's: it holds the lock, and the outermost call takes
  // the invalidated nodes.
  if (InCall()) return f();
  Batch batch;
  try {
    if constexpr (std::is_void<decltype(f())>::value) {
      {
        Call call(*this, batch);
        f();
      }
      if (!batch.empty()) Fire(batch);
      if (GCE_UNLIKELY(m_mapsRetired.load(std::memory_order_relaxed))) DestroyRetiredMaps();
    } else {
      static_assert(!std::is_reference<decltype(f())>::value, "a call's result is kept until its callbacks fired");
      auto result = [&] {
        Call call(*this, batch);
        return f();
      }();
      if (!batch.empty()) Fire(batch);
      if (GCE_UNLIKELY(m_mapsRetired.load(std::memory_order_relaxed))) DestroyRetiredMaps();
      return result;
    }
  } catch (...) {
    // A change made before the failure is still announced; the failure itself wins over any
    // exception a callback raises meanwhile. (Exceptions from Fire above are not caught here
    // twice: the batch is empty by then.)
    if (!batch.empty()) {
      try {
        Fire(batch);
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace gcengine
