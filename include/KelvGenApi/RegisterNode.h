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
  RegisterNode();                                          // unbound; bind it with SetReference
  explicit RegisterNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper
  virtual ~RegisterNode();

  void Set(const uint8_t* pBuffer, int64_t Length, bool Verify = true) override;
  void Get(uint8_t* pBuffer, int64_t Length, bool Verify = false, bool IgnoreCache = false) override;
  int64_t GetLength() override;
  int64_t GetAddress() override;

  // Binds an unbound wrapper to the node of another wrapper; the register operations work only
  // when that node is a register. Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;
  bool m_factoryMade;
};

}  // namespace GenApi
}  // namespace Kelvorane
