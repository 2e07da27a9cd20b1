#pragma once
// Kelvorane::GenApi::Node: the virtual base of every node wrapper. It names the wrapped engine
// node through a shared handle record (Node::NodeImpl, defined inside the library), keeps the
// node map that made or bound it and the callbacks registered through it, and forwards every
// INode member to the wrapped node.

#include <cstddef>
#include <list>
#include <memory>

#include "../KelvoraneDefs.h"
#include "NodeCallback.h"
#include "NodeInterfaces.h"

namespace Kelvorane {
namespace GenApi {

namespace detail {
struct CallbackRecord;
}

class KELVORANE_API Node : public virtual INode {
 public:
  // The handle record: which engine node the wrapper stands for (opaque outside the library).
  struct NodeImpl;

  Node();                                           // unbound
  explicit Node(std::shared_ptr<NodeImpl> handle);  // shares the record
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::shared_ptr<NodeImpl> GetNodeHandle() const;
  // Replaces the record of a bound wrapper (-1006 when unbound).
  void SetNodeHandle(std::shared_ptr<NodeImpl> handle);
  void SetNodeMap(INodeMap* nodeMap);

  // IBase
  EAccessMode GetAccessMode() const override;  // NI when unbound
  // ISelector
  bool IsSelector() const override;
  void GetSelectedFeatures(value_vector& features) const override;
  void GetSelectingFeatures(value_vector& features) const override;
  // INode
  GenICam::gcstring GetName(bool fullQualified = false) const override;
  ENameSpace GetNameSpace() const override;
  EVisibility GetVisibility() const override;
  void InvalidateNode() override;
  bool IsCachable() const override;
  EYesNo IsAccessModeCacheable() const override;
  ECachingMode GetCachingMode() const override;
  int64_t GetPollingTime() const override;
  GenICam::gcstring GetToolTip() const override;
  GenICam::gcstring GetDescription() const override;
  GenICam::gcstring GetDisplayName() const override;
  GenICam::gcstring GetDeviceName() const override;
  void GetChildren(node_vector& children, ELinkType linkType = ctWritingChildren) const override;
  void GetParents(node_vector& parents) const override;
  CallbackHandleType RegisterCallback(CNodeCallback* callback) override;
  bool DeregisterCallback(CallbackHandleType handle) override;
  INodeMap* GetNodeMap() const override;
  GenICam::gcstring GetEventID() const override;
  bool IsStreamable() const override;
  void GetPropertyNames(GenICam::gcstring_vector& names) const override;
  bool GetProperty(const GenICam::gcstring& name, GenICam::gcstring& value,
                   GenICam::gcstring& attribute) const override;
  void ImposeAccessMode(EAccessMode mode) override;
  void ImposeVisibility(EVisibility visibility) override;
  INode* GetAlias() const override;
  INode* GetCastAlias() const override;
  GenICam::gcstring GetDocuURL() const override;
  bool IsDeprecated() const override;
  EInterfaceType GetPrincipalInterfaceType() const override;
  bool IsFeature() const override;
  bool operator==(int n) const override;
  bool operator!=(int n) const override;

  // Binds this wrapper to the node of another wrapper; null (or an unbound wrapper) unbinds it.
  // Derived wrappers override it to bind their own levels, then call their base's.
  void SetReference(INode* node) override;
  virtual void SetReference(ISelector* selector);
  // Unbinds: SetReference with an empty node pointer (a plain null would name both forms above).
  void SetReference(std::nullptr_t) { SetReference(static_cast<INode*>(nullptr)); }

 private:
  std::shared_ptr<NodeImpl> m_pImpl;
  std::list<detail::CallbackRecord*> m_callbacks;
  INodeMap* m_pNodeMap;
};

}  // namespace GenApi
}  // namespace Kelvorane
