#pragma once
// Kelvorane::GenApi::EnumEntryNode: the wrapper of one entry of an enumeration feature.

#include <memory>

#include "IEnumEntry.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API EnumEntryNode : public virtual IEnumEntry, public virtual ValueNode {
 public:
  EnumEntryNode();                                                 // unbound
  explicit EnumEntryNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~EnumEntryNode() override;

  // Binds to the node of another wrapper (null unbinds); the class's own operations work only when
  // that node is of its kind, and report -1006 "Invalid handle of type EnumEntry." otherwise.
  // Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;
  // The other forms: another wrapper as a selector, null.
  using Node::SetReference;

  int64_t GetValue() override;
  GenICam::gcstring GetSymbolic() const override;
  double GetNumericValue() override;
  bool IsSelfClearing() override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;  // the record of this kind
  bool m_factoryMade;                       // the node map's own wrapper
};

}  // namespace GenApi
}  // namespace Kelvorane
