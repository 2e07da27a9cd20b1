// Members of the six handle instances. The pointees are only forward-declared here: the
// handle needs nothing of them beyond being held by std::shared_ptr.
#include <kelvorane/BasePtr.h>

#include <new>
#include <utility>

#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("Public/BasePtr");

namespace Kelvorane {

namespace {
// Used where the holder or the object it should contain is absent; never returns, so callers may
// dereference right after their check.
[[noreturn]] void RaiseNullPointer(int line, const char* function) {
  detail::RaiseError(kKelvSourceUnit, line, function, GetNullPointerMessage(), KELVORANE_ERR_INVALID_ADDRESS);
}
[[noreturn]] void RaiseNotZero(int line, const char* function) {
  detail::RaiseError(kKelvSourceUnit, line, function, GetParameterAlreadySetMessage("argument"),
                     KELVORANE_ERR_INVALID_PARAMETER);
}
}  // namespace

// A failed allocation leaves the handle without a holder instead of throwing, which noexcept
// requires. Every member therefore has to cope with a null m_pData.
template <typename T, typename B>
BasePtr<T, B>::BasePtr() noexcept : m_pData(new (std::nothrow) PointerData) {}

// The copy gets a holder of its own and shares only the object, so resetting one handle leaves the
// other's share intact. Copying a handle without a holder gives an empty one.
template <typename T, typename B>
BasePtr<T, B>::BasePtr(const BasePtr& other) noexcept : m_pData(new (std::nothrow) PointerData) {
  if (m_pData != nullptr && other.m_pData != nullptr) m_pData->m_pT = other.m_pData->m_pT;
}

template <typename T, typename B>
BasePtr<T, B>::~BasePtr() {
  delete m_pData;
}

template <typename T, typename B>
BasePtr<T, B>& BasePtr<T, B>::operator=(const BasePtr& other) {
  // Self-assignment returns before the holder check, so it does not raise even on a handle without
  // a holder.
  if (&other == this) return *this;
  if (m_pData == nullptr || other.m_pData == nullptr) RaiseNullPointer(__LINE__, "operator=");
  // Take the new share before the old one is released.
  std::shared_ptr<T> share = other.m_pData->m_pT;
  // After the swap the local owns the old share and releases it on return, when this handle
  // already refers to the new object.
  m_pData->m_pT.swap(share);
  return *this;
}

// Assignment and comparison with an integer accept only 0; int and long share the rules.
namespace {
// The value is tested before the holder: assigning 5 to a handle without a holder reports the
// invalid parameter, not the null pointer. Zero drops the share but keeps the holder, so the
// handle can be assigned again.
template <typename T>
void AssignZero(std::shared_ptr<T>* share, long long value) {
  if (value != 0) RaiseNotZero(__LINE__, "operator=");
  if (share == nullptr) RaiseNullPointer(__LINE__, "operator=");
  share->reset();
}

// Unlike the nullptr comparison, this raises when there is no holder; with one, it is true exactly
// when no object is held.
template <typename T>
bool EqualsZero(const std::shared_ptr<T>* share, long long value) {
  if (value != 0) RaiseNotZero(__LINE__, "operator==");
  if (share == nullptr) RaiseNullPointer(__LINE__, "operator==");
  return *share == nullptr;
}

// The object of a handle, or -1015 (without holder, or holder without object).
template <typename T>
T* ObjectOf(const std::shared_ptr<T>* share, const char* function) {
  if (share == nullptr) RaiseNullPointer(__LINE__, function);
  if (!*share) RaiseNullPointer(__LINE__, function);
  return share->get();
}
}  // namespace

template <typename T, typename B>
BasePtr<T, B>& BasePtr<T, B>::operator=(int value) {
  AssignZero<T>(m_pData ? &m_pData->m_pT : nullptr, value);
  return *this;
}

template <typename T, typename B>
BasePtr<T, B>& BasePtr<T, B>::operator=(long value) {
  AssignZero<T>(m_pData ? &m_pData->m_pT : nullptr, value);
  return *this;
}

// Deletes the holder itself, not just the share. From then on copy assignment from another handle,
// or comparison with one, raises the null pointer error, while IsValid and the nullptr comparison
// still answer.
template <typename T, typename B>
BasePtr<T, B>& BasePtr<T, B>::operator=(std::nullptr_t) {
  delete m_pData;
  m_pData = nullptr;
  return *this;
}

template <typename T, typename B>
BasePtr<T, B>::operator T*() const {
  return ObjectOf(m_pData ? &m_pData->m_pT : nullptr, "operator T*");
}

template <typename T, typename B>
T* BasePtr<T, B>::operator->() const {
  return ObjectOf(m_pData ? &m_pData->m_pT : nullptr, "operator->");
}

template <typename T, typename B>
bool BasePtr<T, B>::IsValid() const {
  return m_pData != nullptr && m_pData->m_pT != nullptr;
}

template <typename T, typename B>
BasePtr<T, B>::operator bool() const {
  return IsValid();
}

// Compares object addresses, so two empty handles that both have holders are equal. A missing
// holder on either side raises instead.
template <typename T, typename B>
bool BasePtr<T, B>::operator==(const BasePtr& other) const {
  if (m_pData == nullptr || other.m_pData == nullptr) RaiseNullPointer(__LINE__, "operator==");
  return m_pData->m_pT.get() == other.m_pData->m_pT.get();
}

template <typename T, typename B>
bool BasePtr<T, B>::operator==(std::nullptr_t) const {
  return !IsValid();
}

template <typename T, typename B>
bool BasePtr<T, B>::operator==(int value) const {
  return EqualsZero(m_pData ? &m_pData->m_pT : nullptr, value);
}

template <typename T, typename B>
bool BasePtr<T, B>::operator==(long value) const {
  return EqualsZero(m_pData ? &m_pData->m_pT : nullptr, value);
}

template <typename T, typename B>
T* BasePtr<T, B>::get() const {
  return ObjectOf(m_pData ? &m_pData->m_pT : nullptr, "get");
}

// The member definitions are visible only in this unit, so a handle for another type pair needs
// its own instantiation here to link.
template class BasePtr<Camera, ICameraBase>;
template class BasePtr<ICameraBase, ICameraBase>;
template class BasePtr<IInterface, IInterface>;
template class BasePtr<LoggingEventData, LoggingEventData>;
template class BasePtr<IImage, IImage>;
template class BasePtr<ISystem, ISystem>;

}  // namespace Kelvorane
