#pragma once
// Kelvorane::GenApi::EnumNode: the wrapper of an enumeration feature. The entries it hands out are
// the node map's own EnumEntryNode wrappers (the caller does not own them).

#include <memory>

#include "IEnumeration.h"
#include "ValueNode.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API EnumNode : public virtual IEnumeration, public virtual ValueNode {
 public:
  EnumNode();                                                 // unbound
  explicit EnumNode(std::shared_ptr<Node::NodeImpl> handle);  // the node map's own wrapper: shares its record
  ~EnumNode() override;

  // Binds to the node of another wrapper (null unbinds); the class's own operations work only when
  // that node is of its kind, and report -1006 "Invalid handle of type EnumNode." otherwise.
  // Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;
  // The other forms: another wrapper as a selector, null.
  using Node::SetReference;

  void GetSymbolics(GenICam::gcstring_vector& Symbolics) override;
  void GetEntries(node_vector& Entries) override;
  IEnumeration& operator=(const GenICam::gcstring& ValueStr) override;
  void SetIntValue(int64_t Value, bool Verify = true) override;
  GenICam::gcstring operator*() override;
  int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) override;
  IEnumEntry* GetEntryByName(const GenICam::gcstring& Symbolic) override;
  // -1006 when the enumeration has no entry of that value / the current value has no entry.
  IEnumEntry* GetEntry(int64_t IntValue) override;
  IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) override;

 protected:
  // The binding itself, without the refusal.
  void BindEnumeration(INode* reference);

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;  // the record of this kind
  bool m_factoryMade;                       // the node map's own wrapper
};

}  // namespace GenApi
}  // namespace Kelvorane
