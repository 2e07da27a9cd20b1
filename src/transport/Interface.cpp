#include <kelvorane/Interface.h>

#include <stdexcept>

#include <kelvorane/InterfaceList.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/InterfaceInternal.h"

KELV_SOURCE_UNIT("Public/Interface");

namespace Kelvorane {

struct Interface::ImplCell {
  std::unique_ptr<InterfaceImpl> impl;
};

IInterface::~IInterface() = default;

Interface::Interface() : m_pImplCell(new ImplCell) {}

Interface::~Interface() { delete m_pImplCell; }

InterfaceInternal::InterfaceInternal(std::unique_ptr<InterfaceImpl> impl) { m_pImplCell->impl = std::move(impl); }

InterfaceInternal::~InterfaceInternal() = default;

InterfaceImpl& InterfaceInternal::GetImpl() const {
  if (!m_pImplCell->impl) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetImpl", GetParameterNotInitializedMessage("Interface"));
  }
  return *m_pImplCell->impl;
}

// A default-constructed Interface has no implementation: its calls fail with -1002.
#define KELV_INTERFACE_IMPL(function)                                                                          \
  (m_pImplCell->impl                                                                                           \
       ? *m_pImplCell->impl                                                                                    \
       : (KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, function, GetParameterNotInitializedMessage("Interface")), \
          *m_pImplCell->impl))

bool Interface::UpdateCameras() { return KELV_INTERFACE_IMPL("UpdateCameras").UpdateCameras(); }

GenApi::INodeMap& Interface::GetTLNodeMap() const { return KELV_INTERFACE_IMPL("GetTLNodeMap").GetNodeMap(); }

void Interface::RegisterEventHandler(EventHandler& handler) {
  KELV_INTERFACE_IMPL("RegisterEventHandler").RegisterEventHandler(handler, false, 0);
}

void Interface::UnregisterEventHandler(EventHandler& handler) {
  KELV_INTERFACE_IMPL("UnregisterEventHandler").UnregisterEventHandler(handler, false);
}

bool Interface::IsInUse() const { return KELV_INTERFACE_IMPL("IsInUse").IsInUse(); }

void Interface::SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                                  unsigned long long actionTime, unsigned int* resultSize,
                                  ActionCommandResult* results) const {
  KELV_INTERFACE_IMPL("SendActionCommand")
      .SendActionCommand(deviceKey, groupKey, groupMask, actionTime, resultSize, results);
}

bool Interface::IsValid() { return KELV_INTERFACE_IMPL("IsValid").IsValid(); }

InterfacePtr::~InterfacePtr() = default;

InterfacePtrInternal::InterfacePtrInternal(std::shared_ptr<IInterface> object) {
  if (m_pData != nullptr) m_pData->m_pT = std::move(object);
}

InterfacePtrInternal::~InterfacePtrInternal() = default;

// ---- InterfaceList ---------------------------------------------------------------------

struct InterfaceList::ImplCell {
  InterfaceListImpl impl;
};

std::shared_ptr<IInterface> InterfaceListImpl::Get(unsigned int index) const {
  try {
    return entries.at(index);
  } catch (const std::out_of_range& e) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Get",
               detail::FormatMessageText(TranslateFormat("Index is out of range, list error = %s").c_str(), e.what()));
  }
}

void InterfaceListImpl::Append(const InterfaceList* other) {
  if (other == nullptr) return;
  const unsigned int size = other->GetSize();
  const InterfaceListImpl& source = other->GetImpl();
  for (unsigned int i = 0; i < size; ++i) entries.push_back(source.entries[i]);
}

IInterfaceList::~IInterfaceList() = default;

InterfaceList::InterfaceList() : m_pImplCell(new ImplCell) {}

InterfaceList::InterfaceList(const InterfaceList& other) : m_pImplCell(new ImplCell(*other.m_pImplCell)) {}

InterfaceList& InterfaceList::operator=(const InterfaceList& other) {
  if (this == &other) return *this;
  auto* copy = new ImplCell(*other.m_pImplCell);
  delete m_pImplCell;
  m_pImplCell = copy;
  return *this;
}

InterfaceList::~InterfaceList() { delete m_pImplCell; }

InterfacePtr InterfaceList::operator[](unsigned int index) { return GetByIndex(index); }

unsigned int InterfaceList::GetSize() const { return m_pImplCell->impl.GetSize(); }

InterfacePtr InterfaceList::GetByIndex(unsigned int index) const {
  return InterfacePtrInternal(m_pImplCell->impl.Get(index));
}

void InterfaceList::Clear() { m_pImplCell->impl.Clear(); }

void InterfaceList::Append(const InterfaceList* other) { m_pImplCell->impl.Append(other); }

InterfaceListImpl& InterfaceList::GetImpl() const { return m_pImplCell->impl; }

}  // namespace Kelvorane
