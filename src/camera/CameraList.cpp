/*
 * Keeps an ordered list of shared cameras and finds or removes entries by index, serial number or
 * device ID. The public class holds only a pointer to a record, and its methods reach the vector
 * behind it through CameraListImpl::Of. Searches by key go through Find, except removal by serial
 * number, which has EntriesOfSerial mark several entries at once. Both note the first read failure
 * instead of passing it on, and the public method raises it only when nothing matched. Copying a
 * list copies the pointers, so two lists share cameras but not membership. Nothing here takes a
 * lock, so threads that change one list must take turns.
 */
#include <kelvorane/CameraList.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/NodeInterfaces.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include "camera/CameraInternal.h"
#include "camera/CameraListImpl.h"
#include "foundation/ImplAccess.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("CameraListImpl");

namespace Kelvorane {

// The record m_pImpl points to. Every constructor fills impl, and Of dereferences it without a
// check, so it must stay set for the life of the list.
struct CameraList::Impl {
  std::unique_ptr<CameraListImpl> impl;
};

std::string CameraListImpl::Key(Camera& camera, KeyKind key) {
  if (key == KeyKind::kDeviceID) return camera.GetUniqueID().c_str();
  GenApi::CPointer<GenApi::IValue> value(camera.GetTLDeviceNodeMap().GetNode("DeviceSerialNumber"));
  return value->ToString(false, false).c_str();
}

long CameraListImpl::Find(KeyKind key, const std::string& text, size_t from,
                          std::optional<std::string>& unreadable) const {
  // The catch sits inside the loop, so one failing camera costs only its own entry. With keys
  // {unreadable, "7"} and text "7", the result is 1 and `unreadable` is set as well; callers
  // therefore test the index before the reason.
  for (size_t i = from; i < cameras.size(); ++i) {
    try {
      if (Key(*cameras[i], key) == text) return static_cast<long>(i);
    } catch (const std::exception& e) {
      if (!unreadable) unreadable = e.what();
    }
  }
  return -1;
}

// Works in two passes because a dead entry may stand before the live one that identifies it.
// Example: entry 0 is dead with device ID X, entry 1 reads the serial and has ID X, entry 2 is
// dead with ID Y. The first pass marks entry 1 and collects X, the second adds entry 0, and the
// result is {true, true, false}.
std::vector<bool> CameraListImpl::EntriesOfSerial(const std::string& serial,
                                                  std::optional<std::string>& unreadable) const {
  std::vector<bool> match(cameras.size(), false);
  std::vector<bool> dead(cameras.size(), false);
  std::set<std::string> devices;  // the device IDs of the entries whose serial reads as the one asked for
  for (size_t i = 0; i < cameras.size(); ++i) {
    try {
      if (Key(*cameras[i], KeyKind::kSerialNumber) != serial) continue;
      match[i] = true;
      devices.insert(Key(*cameras[i], KeyKind::kDeviceID));
    } catch (const std::exception& e) {
      dead[i] = true;
      if (!unreadable) unreadable = e.what();
    }
  }
  // Device IDs are compared only for entries whose read failed; an entry that read as a different
  // serial number stays unmarked even if its ID is in the set.
  for (size_t i = 0; i < cameras.size(); ++i)
    if (dead[i] && devices.count(Key(*cameras[i], KeyKind::kDeviceID)) != 0) match[i] = true;
  return match;
}

void CameraListImpl::ThrowUnreadable(const char* function, const char* format, const std::string& reason) {
  KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, function,
             detail::FormatMessageText(TranslateFormat(format).c_str(), reason.c_str()));
}

void CameraListImpl::AddCamera(CameraList& list, const std::shared_ptr<CameraBase>& camera) {
  if (auto typed = std::dynamic_pointer_cast<Camera>(camera)) Of(list).cameras.push_back(std::move(typed));
}

// Gives a mutable implementation even for a const list, so const methods must take care not to
// change it.
CameraListImpl& CameraListImpl::Of(const CameraList& list) { return *detail::ImplAccess::Of(list)->impl; }

// When the implementation cannot be made, the new-expression frees the record again.
CameraList::CameraList() : m_pImpl(new Impl{std::make_unique<CameraListImpl>()}) {}

// Copies the vector of shared pointers: both lists then refer to the same camera objects, while
// later additions and removals affect only one of them.
CameraList::CameraList(const CameraList& other)
    : m_pImpl(new Impl{std::make_unique<CameraListImpl>(CameraListImpl::Of(other))}) {}

CameraList& CameraList::operator=(const CameraList& other) {
  // Self-assignment has nothing to copy, so it returns before any allocation.
  if (this == &other) return *this;
  Impl* copy = new Impl{std::make_unique<CameraListImpl>(CameraListImpl::Of(other))};  // unchanged if this fails
  // The old record goes only after the copy exists; deleting it first would leave m_pImpl dangling
  // if the copy threw.
  delete m_pImpl;
  m_pImpl = copy;
  return *this;
}

CameraList::~CameraList() { delete m_pImpl; }

CameraPtr CameraList::operator[](unsigned int index) { return GetByIndex(index); }

unsigned int CameraList::GetSize() const { return static_cast<unsigned int>(CameraListImpl::Of(*this).cameras.size()); }

CameraPtr CameraList::GetByIndex(unsigned int index) const {
  const auto& cameras = CameraListImpl::Of(*this).cameras;
  // The bounds check is left to at(), whose out_of_range is turned into the library's own error.
  // operator[] comes through here too, so it is checked as well, and on an empty list every index
  // throws.
  try {
    return CameraPtrInternal(cameras.at(index));
  } catch (const std::out_of_range& e) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetByIndex",
               detail::FormatMessageText(TranslateFormat("Index is out of range, list error = %s").c_str(), e.what()));
  }
}

// Has three outcomes: a match returns its camera even if other entries could not be read; no match
// with all entries readable returns an empty CameraPtr; no match with an unreadable entry throws,
// since that entry might have been the one asked for.
CameraPtr CameraList::GetBySerial(std::string serialNumber) const {
  const CameraListImpl& impl = CameraListImpl::Of(*this);
  std::optional<std::string> unreadable;
  const long i = impl.Find(CameraListImpl::KeyKind::kSerialNumber, serialNumber, 0, unreadable);
  if (i < 0 && unreadable) {
    CameraListImpl::ThrowUnreadable("GetBySerial", "Error getting camera by serial number, error message = %s",
                                    *unreadable);
  }
  return i < 0 ? CameraPtr() : CameraPtrInternal(impl.cameras[static_cast<size_t>(i)]);
}

CameraPtr CameraList::GetByDeviceID(std::string deviceID) const {
  const CameraListImpl& impl = CameraListImpl::Of(*this);
  std::optional<std::string> unreadable;
  const long i = impl.Find(CameraListImpl::KeyKind::kDeviceID, deviceID, 0, unreadable);
  if (i < 0 && unreadable) {
    CameraListImpl::ThrowUnreadable("GetByDeviceID", "Error getting camera by device ID, error message = %s",
                                    *unreadable);
  }
  return i < 0 ? CameraPtr() : CameraPtrInternal(impl.cameras[static_cast<size_t>(i)]);
}

// Drops this list's references only; copies of the list keep theirs.
void CameraList::Clear() { CameraListImpl::Of(*this).cameras.clear(); }

void CameraList::RemoveBySerial(std::string serialNumber) {
  CameraListImpl& impl = CameraListImpl::Of(*this);
  std::optional<std::string> unreadable;
  // The marks are complete before anything is moved, so both error paths below leave the list as
  // it was.
  const std::vector<bool> match = impl.EntriesOfSerial(serialNumber, unreadable);
  if (std::find(match.begin(), match.end(), true) == match.end()) {
    if (unreadable)
      CameraListImpl::ThrowUnreadable("RemoveBySerial", "Error removing camera, list error = %s", *unreadable);
    KELV_THROW(KELVORANE_ERR_NOT_AVAILABLE, "RemoveBySerial",
               detail::FormatMessageText(TranslateFormat("Error removing camera by serial, list error = %s").c_str(),
                                         ("serial number \"" + serialNumber + "\" not found.").c_str()));
  }
  // Compacts in place and keeps the order: with marks {false, true, false, true}, entries 0 and 2
  // end up at 0 and 1, and resize(2) cuts the rest. Until the first removed entry, kept equals i
  // and a pointer is moved onto itself, which shared_ptr's move assignment leaves intact.
  size_t kept = 0;
  for (size_t i = 0; i < impl.cameras.size(); ++i)
    if (!match[i]) impl.cameras[kept++] = std::move(impl.cameras[i]);
  impl.cameras.resize(kept);
}

void CameraList::RemoveByIndex(unsigned int index) {
  auto& cameras = CameraListImpl::Of(*this).cameras;
  // Checked by hand because erase() on an iterator at or past the end is undefined.
  if (index >= cameras.size()) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "RemoveByIndex", TranslateText("Index is out of range"));
  }
  cameras.erase(cameras.begin() + index);
}

// Removes only the first entry with this ID; later duplicates stay, unlike in RemoveBySerial,
// which takes out every entry it matches.
void CameraList::RemoveByDeviceID(std::string deviceID) {
  CameraListImpl& impl = CameraListImpl::Of(*this);
  std::optional<std::string> unreadable;
  const long i = impl.Find(CameraListImpl::KeyKind::kDeviceID, deviceID, 0, unreadable);
  if (i < 0 && unreadable) {
    CameraListImpl::ThrowUnreadable("RemoveByDeviceID", "Error removing camera, list error = %s", *unreadable);
  }
  if (i < 0) {
    KELV_THROW(KELVORANE_ERR_NOT_AVAILABLE, "RemoveByDeviceID",
               detail::FormatMessageText(TranslateFormat("Error removing camera by device ID, list error = %s").c_str(),
                                         ("device ID \"" + deviceID + "\" not found.").c_str()));
  }
  impl.cameras.erase(impl.cameras.begin() + i);
}

void CameraList::Append(const CameraList& other) {
  // The size is fixed before the loop and elements are reached by index, so a list can be appended
  // to itself: {A, B} becomes {A, B, A, B}. A live size would never be reached, and iterators
  // would be invalidated when the vector grows.
  const unsigned int size = other.GetSize();
  const auto& from = CameraListImpl::Of(other).cameras;
  auto& to = CameraListImpl::Of(*this).cameras;
  for (unsigned int i = 0; i < size; ++i) to.push_back(from[i]);
}

}  // namespace Kelvorane
