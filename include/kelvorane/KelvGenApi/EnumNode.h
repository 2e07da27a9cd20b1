#pragma once
// Kelvorane::GenApi::EnumNode: the wrapper of an enumeration feature. The entries it hands out are
// the node map's own EnumEntryNode wrappers (the caller does not own them).

#include "IEnumeration.h"
#include "ValueWrapperFrame.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API EnumNode : public virtual IEnumeration, public virtual ValueNode {
 public:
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

  KELV_VALUE_WRAPPER_FRAME(EnumNode)

 protected:
  // The binding itself, without the refusal.
  void BindEnumeration(INode* reference);
};

}  // namespace GenApi
}  // namespace Kelvorane
