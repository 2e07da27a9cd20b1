#pragma once
// Kelvorane::GenApi::ValueNode: the virtual base of every value wrapper. It answers the four
// IValue members for all of them from a handle of its own (bound only to engine value nodes).

#include <memory>

#include "Node.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API ValueNode : public virtual IValue, public virtual Node {
 public:
  ValueNode();
  explicit ValueNode(std::shared_ptr<Node::NodeImpl> handle);
  ~ValueNode() override;

  INode* GetNode() override;  // this wrapper itself
  GenICam::gcstring ToString(bool verify = false, bool ignoreCache = false) override;
  void FromString(const GenICam::gcstring& value, bool verify = true) override;
  bool IsValueCacheValid() const override;

  // Binds the value level (only to an engine value node), then the Node level.
  void SetReference(INode* node) override;
  using Node::SetReference;

 private:
  std::shared_ptr<Node::NodeImpl> m_pValueImpl;
};

}  // namespace GenApi
}  // namespace Kelvorane
