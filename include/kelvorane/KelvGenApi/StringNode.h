#pragma once
// Kelvorane::GenApi::StringNode: the wrapper of a text feature.

#include <memory>

#include "IString.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API StringNode : public virtual IString, public virtual ValueNode {
 public:
  StringNode();                                                 // unbound
  explicit StringNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~StringNode() override;

  // Binds to the node of another wrapper (null unbinds); the class's own operations work only when
  // that node is of its kind, and report -1006 "Invalid handle of type String." otherwise.
  // Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;
  // The other forms: another wrapper as a selector, null.
  using Node::SetReference;

  void SetValue(const GenICam::gcstring& Value, bool Verify = true) override;
  IString& operator=(const GenICam::gcstring& Value) override;
  GenICam::gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
  GenICam::gcstring operator()() override;
  GenICam::gcstring operator*() override;
  int64_t GetMaxLength() override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;  // the record of this kind
  bool m_factoryMade;                       // the node map's own wrapper
};

}  // namespace GenApi
}  // namespace Kelvorane
