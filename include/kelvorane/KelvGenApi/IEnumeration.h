#pragma once
// Kelvorane::GenApi::IEnumeration: an enumeration feature, read and set by entry name or by the
// entries' integer values. The entries handed out belong to the node map.

#include <cstdint>

#include "GCString.h"
#include "GCStringVector.h"
#include "IEnumEntry.h"
#include "NodeInterfaces.h"
#include "NodeVectors.h"

namespace Kelvorane {
namespace GenApi {

struct KELVORANE_API IEnumeration : virtual public IValue {
  // Appends the names of the available entries.
  virtual void GetSymbolics(GenICam::gcstring_vector& Symbolics) = 0;
  // Replaces the list's content with the entries, in entry order.
  virtual void GetEntries(node_vector& Entries) = 0;
  // Selects the entry of that name: a name no entry has throws -2001 (GENICAM_ERR_INVALID_ARGUMENT),
  // an entry that is not available now -2006 (GENICAM_ERR_ACCESS).
  virtual IEnumeration& operator=(const GenICam::gcstring& ValueStr) = 0;
  // Selects the entry of that integer value. With Verify a value no entry has throws -2001 and an
  // entry that is not available now -2006; without it the value goes to the device as it is.
  virtual void SetIntValue(int64_t Value, bool Verify = true) = 0;
  // The name of the current entry; -2006 when the device holds a value that no entry has.
  virtual GenICam::gcstring operator*() = 0;
  virtual int64_t GetIntValue(bool Verify = false, bool IgnoreCache = false) = 0;
  // Null when there is no entry of that name.
  virtual IEnumEntry* GetEntryByName(const GenICam::gcstring& Symbolic) = 0;
  virtual IEnumEntry* GetEntry(int64_t IntValue) = 0;
  virtual IEnumEntry* GetCurrentEntry(bool Verify = false, bool IgnoreCache = false) = 0;

 protected:
  ~IEnumeration() = default;  // not deleted through this interface
};

}  // namespace GenApi
}  // namespace Kelvorane
