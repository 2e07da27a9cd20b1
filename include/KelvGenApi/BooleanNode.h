#pragma once
// Kelvorane::GenApi::BooleanNode: the wrapper of an on/off feature.

#include <memory>

#include "IBoolean.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API BooleanNode : public virtual IBoolean, public virtual ValueNode {
 public:
  BooleanNode();                                          // unbound; bind it with SetReference
  explicit BooleanNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper
  virtual ~BooleanNode();

  void SetValue(bool Value, bool Verify = true) override;
  void operator=(bool Value) override;  // SetValue(Value, true)
  bool GetValue(bool Verify = false, bool IgnoreCache = false) const override;

  // Binds an unbound wrapper to the node of another wrapper; the boolean operations work only
  // when that node is a boolean. Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;
  bool m_factoryMade;
};

}  // namespace GenApi
}  // namespace Kelvorane
