#include "transport/CameraSeam.h"

#include <gentl/GenTLDefs.h>

#include <atomic>

#include <kelvorane/Exception.h>
#include "foundation/LockCheck.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("InterfaceImpl");

namespace Kelvorane::transport {

namespace {
// Constant-initialised: an install from another unit's static initialiser always lands here.
std::atomic<CameraMaker*> gMaker{nullptr};
}  // namespace

void InstallCameraMaker(CameraMaker& maker) { gMaker.store(&maker, std::memory_order_release); }

std::shared_ptr<CameraBase> MakeCamera(InterfaceImpl& owner, const std::shared_ptr<InterfaceDevice>& entry) {
  CameraMaker* maker = gMaker.load(std::memory_order_acquire);
  if (maker == nullptr) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "MakeCamera", GetParameterNotInitializedMessage("Camera layer"));
  }
  return maker->MakeCamera(owner, entry);
}

void SetCameraValid(CameraBase& camera, bool valid) {
  if (CameraMaker* maker = gMaker.load(std::memory_order_acquire)) maker->SetCameraValid(camera, valid);
}

uint64_t GetCameraImagesInUse(CameraBase& camera) {
  CameraMaker* maker = gMaker.load(std::memory_order_acquire);
  return maker != nullptr ? maker->GetCameraImagesInUse(camera) : 0;
}

bool IsCameraValid(CameraBase& camera) {
  CameraMaker* maker = gMaker.load(std::memory_order_acquire);
  return maker == nullptr || maker->IsCameraValid(camera);
}

DevicePresence CheckDevice(CameraBase& camera, bool withRead) {
  CameraMaker* maker = gMaker.load(std::memory_order_acquire);
  return maker != nullptr ? maker->CheckDevice(camera, withRead) : DevicePresence::kKept;
}

namespace {

using Handle = DeviceSigns::Handle;
using Status = DeviceSigns::Status;
using Read = DeviceSigns::Read;

// The values of one column a row matches (a bit each); kAny matches whatever the column holds,
// also before it is asked.
constexpr uint32_t kAny = ~uint32_t{0};
template <typename E>
constexpr uint32_t Of(E value) {
  return uint32_t{1} << static_cast<uint32_t>(value);
}
template <typename E, typename... More>
constexpr uint32_t Of(E value, More... more) {
  return Of(value) | Of(more...);
}
constexpr uint32_t kEvent = 1u << 1;
constexpr uint32_t kNoEvent = 1u << 0;

struct Row {
  uint32_t handle, removalEvent, listed, own, read;
  DevicePresence answer;
};

// Is this device still there. The first row that matches answers; a column not asked yet matches
// only kAny, and a row that needs it makes the check ask it (DecidePresence answers none).
constexpr Row kPresenceTable[] = {
    // The library closed the handle for good: the device went away, or its interface closes.
    {Of(Handle::kClosedForGood), kAny, kAny, kAny, kAny, DevicePresence::kLost},
    // The library's own reopen is under way: that tells nothing of the device.
    {Of(Handle::kReopening), kAny, kAny, kAny, kAny, DevicePresence::kAskAgain},
    // A reopen opened nothing (the device held elsewhere for a moment, an open lost under load):
    // still there unless its removal came, which no handle can now gainsay.
    {Of(Handle::kReopenOpenedNothing), kEvent, kAny, kAny, kAny, DevicePresence::kLost},
    {Of(Handle::kReopenOpenedNothing), kNoEvent, kAny, kAny, kAny, DevicePresence::kAskAgain},
    // The common answer, one information call: the device listed under the ID is open in this
    // process, as this camera holds it (a device that came back is not open until a camera opens
    // it), and no removal of the ID came.
    {kAny, kNoEvent, Of(Status::kOpenHere), kAny, kAny, DevicePresence::kKept},
    // The producer no longer knows the camera's open handle.
    {kAny, kAny, kAny, Of(Status::kHandleUnknown), kAny, DevicePresence::kLost},
    // Signs that the device may have gone, which only a read that succeeds clears: a removal event
    // of the ID while it was listed, the listed device not open while the camera's handle is
    // (another device under the same ID), the ID unknown to the producer's information, the
    // handle's own information failing.
    {kAny, kEvent, kAny, kAny, Of(Read::kFailed), DevicePresence::kLost},
    {kAny, kAny, Of(Status::kNotOpen), Of(Status::kOpenHere), Of(Read::kFailed), DevicePresence::kLost},
    {kAny, kAny, Of(Status::kUnknownId), kAny, Of(Read::kFailed), DevicePresence::kLost},
    {kAny, kAny, kAny, Of(Status::kFailed), Of(Read::kFailed), DevicePresence::kLost},
    // Nothing says it went (a read that failed once on a live device among it).
    {kAny, kAny, kAny, kAny, kAny, DevicePresence::kKept},
};

// Whether the column's value is one the row matches: nullopt when the column is not asked yet and
// the row needs it.
std::optional<bool> Matches(uint32_t accepted, uint32_t value, bool asked) {
  if (!asked) return accepted == kAny ? std::optional<bool>(true) : std::nullopt;
  return (accepted & value) != 0;
}

}  // namespace

std::optional<DevicePresence> DecidePresence(const DeviceSigns& signs) {
  for (const Row& row : kPresenceTable) {
    const std::optional<bool> columns[] = {
        Matches(row.handle, Of(signs.handle), true),
        Matches(row.removalEvent, signs.removalEvent ? kEvent : kNoEvent, true),
        Matches(row.listed, Of(signs.listed), signs.listed != Status::kNotAsked),
        Matches(row.own, Of(signs.own), signs.own != Status::kNotAsked),
        Matches(row.read, Of(signs.read), signs.read != Read::kNotMade),
    };
    bool decided = true;
    bool matches = true;
    for (const std::optional<bool>& column : columns) {
      if (!column) {
        decided = false;
      } else if (!*column) {
        matches = false;
        break;
      }
    }
    if (!matches) continue;
    if (!decided) return std::nullopt;
    return row.answer;
  }
  return DevicePresence::kKept;  // not reached: the last row matches everything
}

DeviceSigns::Status AccessStatusSign(int32_t rc, int32_t status) {
  switch (rc) {
    case GC_ERR_SUCCESS:
      break;
    case GC_ERR_INVALID_ID:
      return Status::kUnknownId;
    case GC_ERR_INVALID_HANDLE:
      return Status::kHandleUnknown;
    case GC_ERR_NOT_IMPLEMENTED:
    case GC_ERR_INVALID_PARAMETER:
    case GC_ERR_NOT_AVAILABLE:
      return Status::kNothingTold;
    default:
      return Status::kFailed;
  }
  switch (status) {
    case DEVICE_ACCESS_STATUS_BUSY:
    case DEVICE_ACCESS_STATUS_OPEN_READWRITE:
    case DEVICE_ACCESS_STATUS_OPEN_READONLY:
      return Status::kOpenHere;
    case DEVICE_ACCESS_STATUS_READWRITE:
    case DEVICE_ACCESS_STATUS_READONLY:
    case DEVICE_ACCESS_STATUS_NOACCESS:
      return Status::kNotOpen;
    default:
      return Status::kNothingTold;
  }
}

bool EndAcquisitionOfRemovedCamera(CameraBase& camera) {
  detail::CheckNoLockHeld("stopping a removed camera");
  if (CameraMaker* maker = gMaker.load(std::memory_order_acquire)) return maker->EndAcquisitionOfRemovedCamera(camera);
  return true;
}

}  // namespace Kelvorane::transport
