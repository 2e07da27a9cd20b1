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
  FloatNode();                                          // unbound; bind it with SetReference
  explicit FloatNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper
  virtual ~FloatNode();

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

  // Binds an unbound wrapper to the node of another wrapper; the float operations work only when
  // that node is a float. Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;
  bool m_factoryMade;
};

}  // namespace GenApi
}  // namespace Kelvorane
