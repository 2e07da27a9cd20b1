#pragma once
// Kelvorane::InterfaceList: an ordered list of interface handles. Lists are values: copying or
// appending shares the interfaces, duplicates are allowed, and changing one list never changes
// another list or the interfaces in it.
#include "Interface.h"
#include "KelvoraneDefs.h"

namespace Kelvorane {

class KELVORANE_API IInterfaceList {
 public:
  virtual ~IInterfaceList();
  virtual InterfacePtr operator[](unsigned int index) = 0;
  virtual unsigned int GetSize() const = 0;
  // Throws -1009 "Index is out of range, list error = ..." for an index at or past the end.
  virtual InterfacePtr GetByIndex(unsigned int index) const = 0;
  virtual void Clear() = 0;
  // Appends the other list's entries in order (a list appended to itself doubles).
  virtual void Append(const class InterfaceList* other) = 0;

 protected:
  IInterfaceList() = default;
};

class KELVORANE_API InterfaceList : public IInterfaceList {
 public:
  InterfaceList();
  InterfaceList(const InterfaceList& other);
  InterfaceList& operator=(const InterfaceList& other);
  ~InterfaceList() override;

  InterfacePtr operator[](unsigned int index) override;
  unsigned int GetSize() const override;
  InterfacePtr GetByIndex(unsigned int index) const override;
  void Clear() override;
  void Append(const InterfaceList* other) override;

 private:
  struct Impl;
  Impl* m_pImpl;
  friend struct detail::ImplAccess;
};

}  // namespace Kelvorane
