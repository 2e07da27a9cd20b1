#pragma once
// Kelvorane::GenApi::CommandNode: the wrapper of a command feature.

#include <memory>

#include "ICommand.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CommandNode : public virtual ICommand, public virtual ValueNode {
 public:
  CommandNode();                                          // unbound; bind it with SetReference
  explicit CommandNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper
  virtual ~CommandNode();

  void Execute(bool Verify = true) override;
  void operator()() override;
  bool IsDone(bool Verify = true) override;

  // Binds an unbound wrapper to the node of another wrapper; the command operations work only
  // when that node is a command. Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;
  bool m_factoryMade;
};

}  // namespace GenApi
}  // namespace Kelvorane
