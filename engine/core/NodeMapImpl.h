// The node map: owns the nodes, the recursive lock, the invalidation walk and the callback batches.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Arena.h"
#include "NameIndex.h"
#include "gcengine/CallDomain.h"
#include "gcengine/Interfaces.h"

namespace pugi {
class xml_document;
}

namespace gcengine::detail {

class NodeBase;

struct DeviceInfoData {
  std::string modelName, vendorName, toolTip, standardNameSpace, productGuid, versionGuid;
  Version_t schemaVersion, deviceVersion;
};

class NodeMapImpl final : public INodeMap, public IDeviceInfo {
 public:
  // `calls`: the lock and call bookkeeping the map answers to (shared with other maps); null gives the
  // map its own.
  explicit NodeMapImpl(std::string deviceName, std::shared_ptr<const CallDomain> calls = nullptr);
  ~NodeMapImpl() override;

  // INodeMap
  void GetNodes(NodeList_t& nodes) const override;
  INode* GetNode(const gcstring& name) const override;
  size_t GetNumNodes() const override { return m_nodes.size(); }
  void InvalidateNodes() const override;
  bool Connect(IPort* port, const gcstring& portName) const override;
  bool Connect(IPort* port) const override;
  gcstring GetDeviceName() override { return m_deviceName; }
  void Poll(int64_t elapsedTimeMs) override;
  CLock& GetLock() const override { return m_calls->Lock(); }
  void RunBatch(const std::function<void()>& work) const override;

  // IDeviceInfo
  gcstring GetModelName() override { return m_info.modelName; }
  gcstring GetVendorName() override { return m_info.vendorName; }
  gcstring GetToolTip() override { return m_info.toolTip; }
  gcstring GetStandardNameSpace() override { return m_info.standardNameSpace; }
  gcstring GetProductGuid() override { return m_info.productGuid; }
  gcstring GetVersionGuid() override { return m_info.versionGuid; }
  void GetGenApiVersion(Version_t& version, uint16_t& build) override;
  void GetSchemaVersion(Version_t& version) override { version = m_info.schemaVersion; }
  void GetDeviceVersion(Version_t& version) override { version = m_info.deviceVersion; }

  // ---- engine internals ----
  // Runs f under the lock; callbacks of nodes invalidated meanwhile fire when the outermost call ends.
  template <class F>
  auto Run(F&& f) const -> decltype(f()) {
    return m_calls->Run(std::forward<F>(f));
  }
  // Invalidates node and everything depending on it (lock held).
  void InvalidateFrom(NodeBase* node) const;
  NodeBase* Find(std::string_view name) const;
  // Destroys a deregistered callback, or, while callbacks are firing, once they have all fired (so
  // that a callback may deregister itself or another one).
  void Retire(CNodeCallback* callback) const { m_calls->RetireCallback(callback); }
  // Nodes referring to node (reading, writing or invalidating it), in document order (lock held).
  void ParentsOf(const NodeBase* node, NodeList_t& parents) const;

  // Lists the node (document order); false, leaving it with the caller, when its name is taken.
  bool AddNode(std::unique_ptr<NodeBase>&& node);
  void Reserve(size_t nodes) {
    m_nodes.reserve(nodes);
    m_byName.Reserve(nodes);
  }
  NodeBase* AddHiddenNode(std::unique_ptr<NodeBase> node);  // owned, not listed (inline address formulas)
  const std::vector<std::unique_ptr<NodeBase>>& Nodes() const { return m_nodes; }
  DeviceInfoData& Info() { return m_info; }
  void SetPolled(std::vector<NodeBase*> polled) { m_polled = std::move(polled); }
  // The description the nodes were built from; kept for INode::GetProperty.
  void AdoptDocument(std::unique_ptr<pugi::xml_document> document);
  // Keeps the description text an in-place parsed document refers to.
  std::string& KeepBuffer(std::string text) {
    m_buffer = std::move(text);
    return m_buffer;
  }
  // Keeps a text that is not stored in one piece in the description.
  std::string_view KeepText(std::string text);

  // Allocates the nodes' edge lists from the map's arena (lock held).
  ArenaAllocator<NodeBase*> EdgeAllocator() { return ArenaAllocator<NodeBase*>(&m_arena); }

  // Guards evaluation depth on the uncached paths (a safety net behind the load-time cycle check).
  struct DepthGuard {
    explicit DepthGuard(const NodeMapImpl* map);
    ~DepthGuard() { --m_map->m_evalDepth; }
    const NodeMapImpl* m_map;
  };

 private:
  Arena m_arena;         // before the nodes, whose edge lists live in it
  std::string m_buffer;  // before the document, which refers into it
  std::unique_ptr<pugi::xml_document> m_document;
  std::deque<std::string> m_textPool;
  std::string m_deviceName;
  DeviceInfoData m_info;
  std::vector<std::unique_ptr<NodeBase>> m_nodes;
  std::vector<std::unique_ptr<NodeBase>> m_hidden;
  NameIndex m_byName;
  std::vector<NodeBase*> m_polled;
  mutable std::unordered_map<const NodeBase*, std::vector<NodeBase*>> m_parents;  // built on first use

  std::shared_ptr<const CallDomain> m_calls;
  mutable int m_evalDepth = 0;
  mutable uint32_t m_epoch = 0;
  mutable std::vector<NodeBase*> m_walk;  // scratch stack of the invalidation walk
};

}  // namespace gcengine::detail
