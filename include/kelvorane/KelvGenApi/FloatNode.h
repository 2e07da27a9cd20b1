#pragma once
// Kelvorane::GenApi::FloatNode: the wrapper of a floating-point feature.

#include <memory>

#include "IEnumeration.h"
#include "IFloat.h"
#include "IInteger.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API FloatNode : public virtual IFloat, public virtual ValueNode {
 public:
  FloatNode();                                                 // unbound
  explicit FloatNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~FloatNode() override;

  // Binds to the node of another wrapper (null unbinds); the class's own operations work only when
  // that node is of its kind, and report -1006 "Invalid handle of type Float." otherwise.
  // Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;
  // The other forms: another wrapper as a selector, null.
  using Node::SetReference;

  void SetValue(double Value, bool Verify = true) override;
  IFloat& operator=(double Value) override;
  double GetValue(bool Verify = false, bool IgnoreCache = false) override;
  double operator()() override;
  double operator*() override;
  double GetMin() override;
  double GetMax() override;
  bool HasInc() override;
  _EIncMode GetIncMode() override;
  double GetInc() override;
  double_autovector_t GetListOfValidValues(bool bounded = true) override;
  _ERepresentation GetRepresentation() override;
  GenICam::gcstring GetUnit() const override;
  _EDisplayNotation GetDisplayNotation() const override;
  int64_t GetDisplayPrecision() const override;
  void ImposeMin(double Value) override;
  void ImposeMax(double Value) override;

  // The node map's wrapper of this node's cast alias when it is an integer / an enumeration.
  IInteger* GetIntAlias();
  IEnumeration* GetEnumAlias();

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;  // the record of this kind
  bool m_factoryMade;                       // the node map's own wrapper
};

}  // namespace GenApi
}  // namespace Kelvorane
