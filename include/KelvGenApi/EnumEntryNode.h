#pragma once
// Kelvorane::GenApi::EnumEntryNode: the wrapper of one entry of an enumeration feature.

#include <memory>

#include "IEnumEntry.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API EnumEntryNode : public virtual IEnumEntry, public virtual ValueNode {
 public:
  EnumEntryNode();                                          // unbound; bind it with SetReference
  explicit EnumEntryNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper
  virtual ~EnumEntryNode();

  int64_t GetValue() override;
  GenICam::gcstring GetSymbolic() const override;
  double GetNumericValue() override;
  bool IsSelfClearing() override;

  // Binds an unbound wrapper to the node of another wrapper; the entry operations work only when
  // that node is an enumeration entry. Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;
  bool m_factoryMade;
};

}  // namespace GenApi
}  // namespace Kelvorane
