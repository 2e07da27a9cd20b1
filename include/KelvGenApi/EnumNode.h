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
  EnumNode();                                          // unbound; bind it with SetReference
  // The node map's own wrapper; the record must carry the node's enumeration interface.
  explicit EnumNode(std::shared_ptr<Node::NodeImpl> handle);
  virtual ~EnumNode();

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

  // Binds an unbound wrapper to the node of another wrapper; the enumeration operations work only
  // when that node is an enumeration. Refused (-2005) on a node map's own wrapper.
  void SetReference(INode* reference) override;

 protected:
  // The binding itself, without the refusal.
  void BindEnumeration(INode* reference);

 private:
  std::shared_ptr<Node::NodeImpl> m_pImpl;
  bool m_factoryMade;
};

}  // namespace GenApi
}  // namespace Kelvorane
