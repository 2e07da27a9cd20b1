#pragma once
// The node map's hold on its engine node map (internal): the device name, the engine node map
// once a description is loaded, the node map's wrappers of its nodes, and the lock object over the
// engine map's lock that GetLock hands to the application.
//
// Every use of the engine node map goes through Get(), which raises the engine's access error
// "Feature not present (reference not valid)" while none is held, so that the wrapper call
// pattern reports it as -2006.

#include <memory>
#include <mutex>

#include <kelvorane/KelvGenApi/Lock.h>
#include "foundation/CallbackScope.h"
#include "foundation/Lockable.h"
#include "gcengine/GCEngine.h"
#include "genapi/CallbackRecord.h"
#include "genapi/nodemap/NodeFactory.h"
#include "foundation/LockCheck.h"

namespace Kelvorane::GenApi::detail {

// The name the lock check gives an engine node map's lock.
constexpr char kNodeMapLockName[] = "node-map lock";

// The engine map's lock as the application takes it, through INodeMap::GetLock. The lock check sees these levels as
// it sees the library's own (a wait made under one is caught), but they do not count as library locks for the
// logging delivery: the library never holds them across its own work, so a record logged while the application
// holds the lock reaches the handlers at once, on that thread, and a handler's calls take the lock again there
// without waiting (it is recursive).
class ApplicationLockLevels final : public Kelvorane::detail::ILockable {
 public:
  explicit ApplicationLockLevels(gcengine::CLock& lock) : m_lock(lock) {}
  void Lock() override {
    Kelvorane::detail::NoteLockWanted(&m_lock, kNodeMapLockName, true);
    m_lock.LockUnobserved();
    Taken();
  }
  void Unlock() override {
    m_lock.UnlockUnobserved();
    Kelvorane::detail::NoteLockReleased(&m_lock, kNodeMapLockName);
  }
  bool TryLock() override {
    Kelvorane::detail::NoteLockWanted(&m_lock, kNodeMapLockName, true);
    if (!m_lock.TryLockUnobserved()) return false;
    Taken();
    return true;
  }

 private:
  // The lock keeps these levels as its uncounted ones, which detail::HoldsApplicationLock adds up: the
  // library waits for none of its threads meanwhile.
  void Taken() { Kelvorane::detail::NoteLockTaken(&m_lock, kNodeMapLockName); }
  gcengine::CLock& m_lock;
};

class NodeMapRef {
 public:
  explicit NodeMapRef(gcengine::gcstring deviceName)
      : m_deviceName(std::move(deviceName)), m_calls(std::make_shared<gcengine::CallDomain>()) {}
  ~NodeMapRef() {
    Release();
    m_wrappers.Clear();
  }

  const gcengine::gcstring& DeviceName() const { return m_deviceName; }
  gcengine::INodeMap* Handle() const { return m_pMap; }
  // The lock and call bookkeeping of every engine map this node map loads, for its whole life.
  const std::shared_ptr<const gcengine::CallDomain>& Calls() const { return m_calls; }

  gcengine::INodeMap& Get() const {
    if (!m_pMap) GCE_THROW(Access, "Feature not present (reference not valid)");
    return *m_pMap;
  }

  // Refuses a second node map ("Node map already created").
  void CheckNotLoaded() const {
    if (m_pMap) GCE_THROW(Runtime, "Node map already created");
  }

  // Takes an engine map made with Calls() in the place of the one held (none, or one loaded before,
  // which goes once no call or callback of it is in progress) and binds the wrappers to its nodes,
  // in one call of the domain: a wrapper call made meanwhile on another thread uses the old nodes
  // or the new ones, never a released one. The callbacks registered on the old map's nodes are
  // dropped. `owner` is the wrappers' node map. Engine exceptions pass; the new map is taken first.
  void Replace(gcengine::INodeMap* map, INodeMap* owner) {
    gcengine::INodeMap* old = nullptr;
    try {
      m_calls->Run([&] {
        old = m_pMap;
        m_pMap = map;
        gcengine::NodeList_t nodes;
        map->GetNodes(nodes);
        m_wrappers.Bind(nodes, owner, m_calls.get());
      });
    } catch (...) {
      Retire(old);
      throw;
    }
    Retire(old);
  }
  // The wrapper of a node of the engine node map held (null for a node without a wrapper class).
  INode* WrapperOf(const gcengine::INode* node) const { return m_wrappers.At(node); }

  // Drops the lock object over the engine map's lock, the engine node map and the wrappers, in
  // that order; the name goes back to "Device".
  void Release() {
    if (!m_pMap) return;
    {
      Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(m_lockMutex);
      m_pLock.reset();
      m_pLockable.reset();
    }
    gcengine::INodeMap* old = nullptr;
    m_calls->Run([&] {
      old = m_pMap;
      m_pMap = nullptr;
      m_wrappers.Unbind();
    });
    // Outside the lock: a wrapper that goes releases the callback objects registered on it.
    m_wrappers.Clear();
    Retire(old);
    m_deviceName = "Device";
  }

  // The application's lock object over the engine maps' lock, made once per load after Release.
  GenApi::CLock& Lock() {
    Kelvorane::detail::LockGuard<Kelvorane::detail::LibraryMutex> guard(m_lockMutex);
    if (!m_pLock) {
      Get();
      m_pLockable = std::make_unique<ApplicationLockLevels>(m_calls->Lock());
      m_pLock = Kelvorane::detail::BorrowLock(*m_pLockable);
    }
    return *m_pLock;
  }

 private:
  void Retire(gcengine::INodeMap* old) {
    if (old == nullptr) return;
    DropNodeCallbacks(old);
    m_calls->RetireMap(old);
  }

  gcengine::gcstring m_deviceName;
  std::shared_ptr<const gcengine::CallDomain> m_calls;
  NamedWrappers m_wrappers;
  gcengine::INodeMap* m_pMap = nullptr;  // owned; goes through the domain (RetireMap)
  Kelvorane::detail::LibraryMutex m_lockMutex{
      "NodeMapRef::lockMutex"};  // guards only the making and dropping of the lock object
  std::unique_ptr<Kelvorane::detail::ILockable> m_pLockable;
  std::unique_ptr<GenApi::CLock> m_pLock;
};

}  // namespace Kelvorane::GenApi::detail
