#pragma once
// Kelvorane::GenApi::CEnumerationTRef<T>: an enumeration feature read and set as values of the
// enumerated type T. After SetReference, SetNumEnums(N) and SetEnumReference(i, name) for each
// row, value i of T stands for the entry of that name (by the entry's integer value when the row
// was filled). Values outside [0, N) and rows whose name the enumeration lacks are "not present".

#include <cstdint>
#include <memory>
#include <vector>

#include "EnumNode.h"
#include "GenApiEnums.h"
#include "IEnumerationT.h"

namespace Kelvorane {
namespace GenApi {
namespace detail {

// The rows and the binding of a typed enumeration reference, independent of T. Failures of the
// typed operations are reported as -2006 ("GenICam::AccessException= ...").
class KELVORANE_API EnumReferenceTable {
 public:
  EnumReferenceTable();
  ~EnumReferenceTable();
  EnumReferenceTable(const EnumReferenceTable&) = delete;
  EnumReferenceTable& operator=(const EnumReferenceTable&) = delete;

  void Bind(INode* reference);                               // null or another kind: unbound
  void Bind(const std::shared_ptr<Node::NodeImpl>& handle);  // the handle's node, when an enumeration
  void SetNumEnums(int Count);
  void SetEnumReference(int Index, const GenICam::gcstring& Name);
  void SetValue(int64_t Row, bool Verify, const char* function);
  int64_t GetValue(bool Verify, bool IgnoreCache, const char* function);
  void SetSymbolic(const GenICam::gcstring& Name);
  // The node map's entry wrappers; null when there is none (or no node map).
  IEnumEntry* GetEntryOfRow(int64_t Row, const INodeMap* nodeMap);
  IEnumEntry* GetEntry(int64_t IntValue, const INodeMap* nodeMap);
  IEnumEntry* GetCurrentEntry(bool Verify, bool IgnoreCache, const INodeMap* nodeMap);

 private:
  bool RowPresent(int64_t Row) const;  // rows outside the table are not present

  std::shared_ptr<Node::NodeImpl> m_pImpl;  // pEnumeration: the bound enumeration, or null
  std::vector<int64_t> m_values;
  std::vector<bool> m_present;
};

}  // namespace detail

template <typename T>
class CEnumerationTRef : public virtual IEnumerationT<T>, public virtual EnumNode {
 public:
  CEnumerationTRef() {}
  // Bound for its own operations to the handle's enumeration; the node bases stay unbound until
  // SetReference.
  explicit CEnumerationTRef(std::shared_ptr<Node::NodeImpl> handle) : EnumNode(handle) { m_table.Bind(handle); }
  ~CEnumerationTRef() override {}

  IEnumeration& operator=(const GenICam::gcstring& ValueStr) override {
    m_table.SetSymbolic(ValueStr);
    return *this;
  }
  // Null (no report) when the enumeration has no entry of that value.
  IEnumEntry* GetEntry(int64_t IntValue) override { return m_table.GetEntry(IntValue, GetNodeMap()); }
  IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) override {
    return m_table.GetCurrentEntry(Verify, IgnoreCache, GetNodeMap());
  }

  void SetValue(T Value, bool Verify = true) override {
    m_table.SetValue(static_cast<int64_t>(Value), Verify, "SetValue");
  }
  IEnumeration& operator=(T Value) override {
    m_table.SetValue(static_cast<int64_t>(Value), true, "operator=");
    return *this;
  }
  T GetValue(bool Verify = false, bool IgnoreCache = false) override {
    return static_cast<T>(m_table.GetValue(Verify, IgnoreCache, "GetValue"));
  }
  T operator()() override { return static_cast<T>(m_table.GetValue(false, false, "operator()")); }
  IEnumEntry* GetEntry(T Value) override { return m_table.GetEntryOfRow(static_cast<int64_t>(Value), GetNodeMap()); }

  // Binds the table and the node bases; the rows are kept.
  void SetReference(INode* reference) override {
    m_table.Bind(reference);
    BindEnumeration(reference);
  }
  using Node::SetReference;

  void SetEnumReference(int Index, GenICam::gcstring Name) override { m_table.SetEnumReference(Index, Name); }
  void SetNumEnums(int Count) override { m_table.SetNumEnums(Count); }

 private:
  detail::EnumReferenceTable m_table;
};

}  // namespace GenApi
}  // namespace Kelvorane
