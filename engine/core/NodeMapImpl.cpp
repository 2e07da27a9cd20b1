/*
 * Owns the nodes of a loaded description, finds them by name and spreads invalidation, while the
 * call domain delivers the resulting callbacks. InvalidateFrom drops caches along the dependents
 * and puts nodes that have callbacks in the domain's pending batch; TakePending hands that batch
 * over and Fire calls the callbacks. m_firing counts the batches in progress, and retired
 * callbacks and maps are kept until it returns to zero, because a batch holds plain pointers to
 * them.
 */
#include "NodeMapImpl.h"

#include <pugixml.hpp>

#include <algorithm>

#include "Nodes.h"
#include "gcengine/NodeMapFactory.h"

namespace gcengine::detail {

namespace {
constexpr int kMaxEvaluationDepth = 256;
}

// A map given no call domain gets its own; maps given the same one share its lock, pending batch
// and retired lists.
NodeMapImpl::NodeMapImpl(std::string deviceName, std::shared_ptr<const CallDomain> calls)
    : m_deviceName(std::move(deviceName)), m_calls(calls ? std::move(calls) : std::make_shared<CallDomain>()) {}

NodeMapImpl::~NodeMapImpl() {
  // Nodes first: their callbacks may still look at the map.
  m_nodes.clear();
  m_hidden.clear();
}

// The returned view must survive later additions, so the pool needs a container that does not move
// its strings: a short string keeps its characters inside the object.
std::string_view NodeMapImpl::KeepText(std::string text) {
  m_textPool.push_back(std::move(text));
  return m_textPool.back();
}

// Nodes keep handles and text views into the document, so it must live as long as they do.
void NodeMapImpl::AdoptDocument(std::unique_ptr<pugi::xml_document> document) { m_document = std::move(document); }

NodeMapImpl::DepthGuard::DepthGuard(const NodeMapImpl* map) : m_map(map) {
  if (++m_map->m_evalDepth > kMaxEvaluationDepth) {
    // A constructor that throws gets no destructor call, so the count is taken back by hand. 256
    // nested evaluations pass and the 257th raises.
    --m_map->m_evalDepth;
    GCE_THROW(LogicalError, "evaluation nested more than %d nodes deep", kMaxEvaluationDepth);
  }
}

// On a duplicate name the pointer is left untouched and the caller still owns the node; Loader
// relies on this for its error message.
bool NodeMapImpl::AddNode(std::unique_ptr<NodeBase>&& node) {
  if (!m_byName.Insert(node->Name(), node.get())) return false;
  m_nodes.push_back(std::move(node));
  return true;
}

NodeBase* NodeMapImpl::AddHiddenNode(std::unique_ptr<NodeBase> node) {
  m_hidden.push_back(std::move(node));
  return m_hidden.back().get();
}

// The full name is tried first, then one prefix is dropped, so "Std::Gain" finds Gain. The node's
// actual name space is not compared.
NodeBase* NodeMapImpl::Find(std::string_view name) const {
  if (NodeBase* node = m_byName.Find(name)) return node;
  for (std::string_view prefix : {std::string_view("Std::"), std::string_view("Cust::")})
    if (name.substr(0, prefix.size()) == prefix) return m_byName.Find(name.substr(prefix.size()));
  return nullptr;
}

// The reverse index is built on the first call and reused. Results are appended, so the caller's
// list is not cleared.
void NodeMapImpl::ParentsOf(const NodeBase* node, NodeList_t& parents) const {
  if (m_parents.empty()) {
    auto add = [&](NodeBase* parent, NodeBase* child) {
      std::vector<NodeBase*>& list = m_parents[child];
      if (std::find(list.begin(), list.end(), parent) == list.end()) list.push_back(parent);
    };
    for (const auto* owned : {&m_nodes, &m_hidden})
      for (const auto& n : *owned) {
        n->ForEachReference([&](NodeBase* child) { add(n.get(), child); });
      }
    // Without this entry, a map whose nodes refer to nothing would stay empty and be rebuilt on
    // each call.
    m_parents[nullptr];  // marks the index as built
  }
  auto it = m_parents.find(node);
  if (it != m_parents.end()) parents.insert(parents.end(), it->second.begin(), it->second.end());
}

void NodeMapImpl::GetNodes(NodeList_t& nodes) const {
  nodes.clear();
  nodes.reserve(m_nodes.size());
  for (const auto& n : m_nodes) nodes.push_back(n.get());
}

INode* NodeMapImpl::GetNode(const gcstring& name) const {
  // The name index never changes after loading, so look-ups need no lock.
  return Find(name);
}

// Each walk stamps the nodes it reaches with a new epoch, so nothing has to be cleared between
// walks, and a node reached along two paths is handled once.
void NodeMapImpl::InvalidateFrom(NodeBase* node) const {
  uint32_t epoch = ++m_epoch;
  // After a wrap, an old stamp could equal the new epoch and make the walk skip that node.
  if (epoch == 0) {  // wrapped: restart the marks
    for (const auto& n : m_nodes) n->Links().epoch = 0;
    for (const auto& n : m_hidden) n->Links().epoch = 0;
    epoch = m_epoch = 1;
  }
  m_walk.clear();
  m_walk.push_back(node);
  node->Links().epoch = epoch;
  while (!m_walk.empty()) {
    NodeBase* n = m_walk.back();
    m_walk.pop_back();
    n->DropCaches();
    // The flag keeps a node in the pending batch once, however many walks reach it before
    // TakePending.
    if (n->HasCallbacks() && !n->Links().queued) {
      n->Links().queued = true;
      m_calls->Pending().push_back(n);
    }
    for (NodeBase* d : n->Links().dependents) {
      if (d->Links().epoch != epoch) {
        d->Links().epoch = epoch;
        m_walk.push_back(d);
      }
    }
  }
}

// Visits all nodes directly, so dependents need no following.
void NodeMapImpl::InvalidateNodes() const {
  Run([&] {
    for (const auto& n : m_hidden) n->DropCaches();
    for (const auto& n : m_nodes) {
      n->DropCaches();
      if (n->HasCallbacks() && !n->Links().queued) {
        n->Links().queued = true;
        m_calls->Pending().push_back(n.get());
      }
    }
  });
}

bool NodeMapImpl::Connect(IPort* port, const gcstring& portName) const {
  // The cast gives null both for an unknown name and for a node that is not a port, so either
  // returns false.
  PortNode* node = dynamic_cast<PortNode*>(Find(portName));
  if (!node) return false;
  Run([&] {
    node->Connect(port);
    // A port that wants to know its node (e.g. an adapter) is told; our own port nodes are not.
    if (port && !dynamic_cast<PortNode*>(port))
      if (auto* construct = dynamic_cast<IPortConstruct*>(port)) construct->SetPortImpl(node);
  });
  return true;
}

// Prefers the port named Device, then takes the first port in creation order.
bool NodeMapImpl::Connect(IPort* port) const {
  if (dynamic_cast<PortNode*>(Find("Device"))) return Connect(port, "Device");
  for (const auto& n : m_nodes)
    if (dynamic_cast<PortNode*>(n.get())) return Connect(port, n->Name());
  return false;
}

void NodeMapImpl::Poll(int64_t elapsedTimeMs) {
  Run([&] {
    for (NodeBase* n : m_polled)
      if (n->PollDue(elapsedTimeMs)) InvalidateFrom(n);
  });
}

void NodeMapImpl::RunBatch(const std::function<void()>& work) const {
  Run([&] { work(); });
}

void NodeMapImpl::GetGenApiVersion(Version_t& version, uint16_t& build) {
  version = EngineVersion;
  build = EngineBuild;
}

}  // namespace gcengine::detail

namespace gcengine {

using detail::NodeBase;

CallDomain::~CallDomain() {
  for (INodeMap* map : m_retiredMaps) map->Destroy();
  for (CNodeCallback* cb : m_retired) cb->Destroy();
}

// The batch passed in should be empty, since the swap makes its contents pending. Clearing the
// flags lets a node invalidated during firing be queued again.
void CallDomain::TakePending(Batch& batch) const {
  batch.swap(m_pending);
  for (NodeBase* n : batch) n->Links().queued = false;
}

void CallDomain::Fire(Batch& nodes) const {
  std::vector<CNodeCallback*> callbacks;
  {
    AutoLock lock(m_lock);
    // The callbacks are copied under the lock, because one of them may change a node's list while
    // the batch runs.
    for (NodeBase* node : nodes) callbacks.insert(callbacks.end(), node->Callbacks().begin(), node->Callbacks().end());
    nodes.clear();
    // From here until finish, RetireCallback defers destruction, which keeps the copied pointers
    // valid.
    ++m_firing;
  }
  auto retired = [&](CNodeCallback* cb) {
    return std::find(m_retired.begin(), m_retired.end(), cb) != m_retired.end();
  };
  auto finish = [&] {
    std::vector<CNodeCallback*> dead;
    bool mapsLeft = false;
    {
      AutoLock lock(m_lock);
      // Another batch may still hold a retired callback, so just the last one to end takes the
      // list; it is destroyed after the lock is released.
      if (--m_firing == 0) dead.swap(m_retired);
      mapsLeft = !m_retiredMaps.empty();
    }
    for (CNodeCallback* cb : dead) cb->Destroy();
    if (mapsLeft) DestroyRetiredMaps();
  };
  try {
    for (CNodeCallback* cb : callbacks) {
      AutoLock lock(m_lock);
      // A callback retired since the copy was made is still allocated but must not be called.
      if (retired(cb)) continue;
      if (cb->GetCallbackType() == cbPostInsideLock) {
        (*cb)(cbPostInsideLock);
      } else {
        m_lock.Unlock();
        try {
          (*cb)(cbPostOutsideLock);
        } catch (...) {
          // AutoLock releases the lock on leaving the scope, so it has to be held again even when
          // the callback throws.
          m_lock.Lock();
          throw;
        }
        m_lock.Lock();
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void CallDomain::RetireCallback(CNodeCallback* callback) const {
  {
    AutoLock lock(m_lock);
    if (m_firing > 0) {
      m_retired.push_back(callback);
      return;
    }
  }
  callback->Destroy();
}

void CallDomain::RetireMap(INodeMap* map) const {
  if (map == nullptr) return;
  {
    AutoLock lock(m_lock);
    m_retiredMaps.push_back(map);
    m_mapsRetired.store(true, std::memory_order_relaxed);
  }
  DestroyRetiredMaps();
}

void CallDomain::DestroyRetiredMaps() const {
  std::vector<INodeMap*> maps;
  {
    AutoLock lock(m_lock);
    // Only this thread can be in a call while it holds the lock: a call of its own in progress (the
    // one that retired them) may still hold a node of them among its invalidated ones, and a batch
    // firing on any thread holds callbacks their nodes own. The end of that call, or of the last
    // batch, comes back here.
    if (m_firing > 0 || m_depth > 0) return;
    // Swapping under the lock gives each map to one caller, and Destroy then runs without the
    // lock.
    maps.swap(m_retiredMaps);
    m_mapsRetired.store(false, std::memory_order_relaxed);
  }
  for (INodeMap* map : maps) map->Destroy();
}

}  // namespace gcengine
