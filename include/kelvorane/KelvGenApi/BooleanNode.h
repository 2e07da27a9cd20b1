#pragma once
// Kelvorane::GenApi::BooleanNode: the wrapper of an on/off feature.

#include <memory>

#include "IBoolean.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API BooleanNode : public virtual IBoolean, public virtual ValueNode {
 public:
  BooleanNode();                                                 // unbound
  explicit BooleanNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~BooleanNode() override;

  // Binds to the node of another wrapper (null unbinds); the class's own operations work only when
  // that node is of its kind, and report -1006 "Invalid handle of type BooleanNode." otherwise.
  // Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;
  // The other forms: another wrapper as a selector, null.
  using Node::SetReference;

  void SetValue(bool Value, bool Verify = true) override;
  void operator=(bool Value) override;  // SetValue(Value, true)
  bool GetValue(bool Verify = false, bool IgnoreCache = false) const override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;  // the record of this kind
  bool m_factoryMade;                       // the node map's own wrapper
};

}  // namespace GenApi
}  // namespace Kelvorane
