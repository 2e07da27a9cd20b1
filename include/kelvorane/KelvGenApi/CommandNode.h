#pragma once
// Kelvorane::GenApi::CommandNode: the wrapper of a command feature.

#include <memory>

#include "ICommand.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CommandNode : public virtual ICommand, public virtual ValueNode {
 public:
  CommandNode();                                                 // unbound
  explicit CommandNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~CommandNode() override;

  // Binds to the node of another wrapper (null unbinds); the class's own operations work only when
  // that node is of its kind, and report -1006 "Invalid handle of type ICommand." otherwise.
  // Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;
  // The other forms: another wrapper as a selector, null.
  using Node::SetReference;

  void Execute(bool Verify = true) override;
  void operator()() override;
  bool IsDone(bool Verify = true) override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;  // the record of this kind
  bool m_factoryMade;                       // the node map's own wrapper
};

}  // namespace GenApi
}  // namespace Kelvorane
