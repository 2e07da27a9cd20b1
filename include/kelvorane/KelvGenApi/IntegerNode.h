#pragma once
// Kelvorane::GenApi::IntegerNode: the wrapper of an integer feature.

#include <memory>

#include "IFloat.h"
#include "IInteger.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API IntegerNode : public virtual IInteger, public virtual ValueNode {
 public:
  IntegerNode();                                                 // unbound
  explicit IntegerNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~IntegerNode() override;

  // Binds to the node of another wrapper (null unbinds); the class's own operations work only when
  // that node is of its kind, and report -1006 "Invalid handle of type IntegerNode." otherwise.
  // Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;
  // The other forms: another wrapper as a selector, null.
  using Node::SetReference;

  void SetValue(int64_t Value, bool Verify = true) override;
  IInteger& operator=(int64_t Value) override;
  int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override;
  int64_t operator()() override;
  int64_t operator*() override;
  int64_t GetMin() override;
  int64_t GetMax() override;
  _EIncMode GetIncMode() override;
  int64_t GetInc() override;
  int64_autovector_t GetListOfValidValues(bool bounded = true) override;
  _ERepresentation GetRepresentation() override;
  GenICam::gcstring GetUnit() override;
  void ImposeMin(int64_t Value) override;
  void ImposeMax(int64_t Value) override;

  // The node map's float wrapper of this node's cast alias, or null.
  virtual IFloat* GetFloatAlias();

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;  // the record of this kind
  bool m_factoryMade;                       // the node map's own wrapper
};

}  // namespace GenApi
}  // namespace Kelvorane
