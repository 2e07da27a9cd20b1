#pragma once
// Kelvorane::GenApi::RegisterNode: the wrapper of a register feature (raw bytes moved through the
// caller's buffer).

#include <memory>

#include "IRegister.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API RegisterNode : public virtual IRegister, public virtual ValueNode {
 public:
  RegisterNode();                                                 // unbound
  explicit RegisterNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~RegisterNode() override;

  // Binds to the node of another wrapper (null unbinds); the class's own operations work only when
  // that node is of its kind, and report -1006 "Invalid handle of type RegisterNode." otherwise.
  // Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;
  // The other forms: another wrapper as a selector, null.
  using Node::SetReference;

  void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override;
  void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override;
  int64_t GetLength() override;
  int64_t GetAddress() override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;  // the record of this kind
  bool m_factoryMade;                       // the node map's own wrapper
};

}  // namespace GenApi
}  // namespace Kelvorane
