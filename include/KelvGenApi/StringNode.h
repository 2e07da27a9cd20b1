#pragma once
// Kelvorane::GenApi::StringNode: the wrapper of a text feature.

#include <memory>

#include "IString.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API StringNode : public virtual IString, public virtual ValueNode {
 public:
  StringNode();                                          // unbound; bind it with SetReference
  explicit StringNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper
  virtual ~StringNode();

  void SetValue(const GenICam::gcstring& Value, bool Verify = true) override;
  IString& operator=(const GenICam::gcstring& Value) override;
  GenICam::gcstring GetValue(bool Verify = false, bool IgnoreCache = false) override;
  GenICam::gcstring operator()() override;
  GenICam::gcstring operator*() override;
  int64_t GetMaxLength() override;

  // Binds an unbound wrapper to the node of another wrapper; the string operations work only
  // when that node is a string. Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;
  bool m_factoryMade;
};

}  // namespace GenApi
}  // namespace Kelvorane
