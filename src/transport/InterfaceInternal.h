#pragma once
// InterfaceInternal: the Interface facade the producer makes around one InterfaceImpl, and
// InterfaceListImpl, the vector behind an InterfaceList.
#include <memory>
#include <vector>

#include <kelvorane/Interface.h>
#include <kelvorane/InterfaceList.h>
#include "transport/InterfaceImpl.h"

namespace Kelvorane {

class InterfaceInternal : public Interface {
 public:
  explicit InterfaceInternal(std::unique_ptr<InterfaceImpl> impl);
  ~InterfaceInternal() override;
  InterfaceImpl& GetImpl() const;
};

class InterfacePtrInternal : public InterfacePtr {
 public:
  explicit InterfacePtrInternal(std::shared_ptr<IInterface> object);
  ~InterfacePtrInternal() override;
};

class InterfaceListImpl {
 public:
  // The implementation behind a list.
  static InterfaceListImpl& Of(const InterfaceList& list);

  std::shared_ptr<IInterface> Get(unsigned int index) const;
  void AddInterface(std::shared_ptr<IInterface> object) { entries.push_back(std::move(object)); }
  void Append(const InterfaceList* other);
  unsigned int GetSize() const { return static_cast<unsigned int>(entries.size()); }
  void Clear() { entries.clear(); }

  std::vector<std::shared_ptr<IInterface>> entries;
};

}  // namespace Kelvorane
