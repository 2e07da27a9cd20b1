/*
 * Forwards the public interface calls to an InterfaceImpl and keeps a copyable list of interfaces.
 * An Interface starts with an empty holder, which InterfaceInternal fills by taking over the
 * implementation, and each forwarded call checks the holder first. The list keeps shared pointers
 * to interfaces and hands them out wrapped as InterfacePtr, turning a bad index into a library
 * error.
 */
#include <kelvorane/Interface.h>

#include <stdexcept>

#include <kelvorane/InterfaceList.h>
#include "foundation/ImplAccess.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/InterfaceInternal.h"

KELV_SOURCE_UNIT("Public/Interface");

namespace Kelvorane {

struct Interface::Impl {
  // Null until the InterfaceInternal constructor moves an implementation in.
  std::unique_ptr<InterfaceImpl> impl;
};

IInterface::~IInterface() = default;

Interface::Interface() : m_pImpl(new Impl) {}

// Deleting the holder also destroys the InterfaceImpl, whose destructor closes the interface and
// joins its event and callback threads, so this may block.
Interface::~Interface() { delete m_pImpl; }

InterfaceInternal::InterfaceInternal(std::unique_ptr<InterfaceImpl> impl) {
  detail::ImplAccess::Of(*this)->impl = std::move(impl);
}

InterfaceInternal::~InterfaceInternal() = default;

InterfaceImpl& InterfaceInternal::GetImpl() const {
  const auto& impl = detail::ImplAccess::Of(*this)->impl;
  if (!impl) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetImpl", GetParameterNotInitializedMessage("Interface"));
  return *impl;
}

// A default-constructed Interface has no implementation: its calls fail with -1002.
#define KELV_INTERFACE_IMPL(function)                                                                          \
  (m_pImpl->impl                                                                                               \
       ? *m_pImpl->impl                                                                                        \
       : (KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, function, GetParameterNotInitializedMessage("Interface")), \
          *m_pImpl->impl))

// True means the device list was read again since the last call, even if the same cameras were
// found.
bool Interface::UpdateCameras() { return KELV_INTERFACE_IMPL("UpdateCameras").UpdateCameras(); }

GenApi::INodeMap& Interface::GetTLNodeMap() const { return KELV_INTERFACE_IMPL("GetTLNodeMap").GetNodeMap(); }

void Interface::RegisterEventHandler(EventHandler& handler) {
  KELV_INTERFACE_IMPL("RegisterEventHandler").RegisterEventHandler(handler, false, 0);
}

// Does nothing when the interface has no event processor, whereas registering then throws.
void Interface::UnregisterEventHandler(EventHandler& handler) {
  KELV_INTERFACE_IMPL("UnregisterEventHandler").UnregisterEventHandler(handler, false);
}

bool Interface::IsInUse() const { return KELV_INTERFACE_IMPL("IsInUse").IsInUse(); }

// On entry *resultSize is the room in results, on success the count the producer gave; a failure
// leaves it unchanged. A size of 4 with null results is refused, while a null resultSize passes a
// count of 0.
void Interface::SendActionCommand(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask,
                                  unsigned long long actionTime, unsigned int* resultSize,
                                  ActionCommandResult* results) const {
  KELV_INTERFACE_IMPL("SendActionCommand")
      .SendActionCommand(deviceKey, groupKey, groupMask, actionTime, resultSize, results);
}

// An interface without an implementation throws here instead of returning false.
bool Interface::IsValid() { return KELV_INTERFACE_IMPL("IsValid").IsValid(); }

InterfacePtr::~InterfacePtr() = default;

InterfacePtrInternal::InterfacePtrInternal(std::shared_ptr<IInterface> object) {
  if (m_pData != nullptr) m_pData->m_pT = std::move(object);
}

InterfacePtrInternal::~InterfacePtrInternal() = default;

// ---- InterfaceList ---------------------------------------------------------------------

struct InterfaceList::Impl {
  InterfaceListImpl impl;
};

InterfaceListImpl& InterfaceListImpl::Of(const InterfaceList& list) { return detail::ImplAccess::Of(list)->impl; }

std::shared_ptr<IInterface> InterfaceListImpl::Get(unsigned int index) const {
  try {
    // The checked at() is what makes the catch work: with 2 entries, index 2 throws out_of_range,
    // rethrown as an invalid parameter.
    return entries.at(index);
  } catch (const std::out_of_range& e) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Get",
               detail::FormatMessageText(TranslateFormat("Index is out of range, list error = %s").c_str(), e.what()));
  }
}

void InterfaceListImpl::Append(const InterfaceList* other) {
  if (other == nullptr) return;
  // Taken before the loop so that appending a list to itself ends: 3 entries become 6.
  const unsigned int size = other->GetSize();
  const InterfaceListImpl& source = Of(*other);
  for (unsigned int i = 0; i < size; ++i) entries.push_back(source.entries[i]);
}

IInterfaceList::~IInterfaceList() = default;

InterfaceList::InterfaceList() : m_pImpl(new Impl) {}

// Copies the entries, not the interfaces, so both lists refer to the same objects.
InterfaceList::InterfaceList(const InterfaceList& other) : m_pImpl(new Impl(*other.m_pImpl)) {}

InterfaceList& InterfaceList::operator=(const InterfaceList& other) {
  if (this == &other) return *this;
  // Copied before the old holder is deleted, so a throwing allocation leaves this list intact.
  auto* copy = new Impl(*other.m_pImpl);
  delete m_pImpl;
  m_pImpl = copy;
  return *this;
}

InterfaceList::~InterfaceList() { delete m_pImpl; }

InterfacePtr InterfaceList::operator[](unsigned int index) { return GetByIndex(index); }

unsigned int InterfaceList::GetSize() const { return m_pImpl->impl.GetSize(); }

InterfacePtr InterfaceList::GetByIndex(unsigned int index) const {
  return InterfacePtrInternal(m_pImpl->impl.Get(index));
}

void InterfaceList::Clear() { m_pImpl->impl.Clear(); }

void InterfaceList::Append(const InterfaceList* other) { m_pImpl->impl.Append(other); }

}  // namespace Kelvorane
