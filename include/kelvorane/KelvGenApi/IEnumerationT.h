#pragma once
// Kelvorane::GenApi::IEnumReference and IEnumerationT<T>: an enumeration feature read and set as
// values of an enumerated type T. Value i of T stands for the entry named when row i was filled.

#include "GCString.h"
#include "IEnumeration.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IEnumReference {
  // Makes value Index stand for the entry called Name (nothing changes when there is none).
  virtual void SetEnumReference(int Index, GenICam::gcstring Name) = 0;
  // Sizes the table to Count empty rows.
  virtual void SetNumEnums(int Count) = 0;

 protected:
  ~IEnumReference() = default;  // not deleted through this interface
};

template <typename T>
struct IEnumerationT : virtual public IEnumeration, virtual public IEnumReference {
  using IEnumeration::GetEntry;
  using IEnumeration::operator=;
  virtual void SetValue(T Value, bool Verify = true) = 0;
  // Writes with Verify true.
  virtual IEnumeration& operator=(T Value) = 0;
  virtual T GetValue(bool Verify = false, bool IgnoreCache = false) = 0;
  // Reads with Verify and IgnoreCache false.
  virtual T operator()() = 0;
  // Null when row Value is empty or the enumeration has no entry of its integer value.
  virtual IEnumEntry* GetEntry(T Value) = 0;

 protected:
  ~IEnumerationT() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
