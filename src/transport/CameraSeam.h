#pragma once
// What the interface needs of the camera layer, which sits above it: making the camera object of a
// listed device and the few questions it asks of it. The camera layer provides them as a CameraMaker
// and installs it when the library is loaded (src/camera/CameraSeam.cpp); the functions below ask the
// installed maker.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Kelvorane {

class CameraBase;
class InterfaceImpl;
struct InterfaceDevice;

namespace transport {

// Whether the device a listed camera has open is still the device listed under its ID, decided in
// one place (DecidePresence) from what a check of the camera found (DeviceSigns):
// - kKept: the entry and its camera stay;
// - kAskAgain: they stay, and the next update checks again: the library's own close of the handle
//   was in the way (a reopen in progress, or one that opened nothing: a device held elsewhere for a
//   moment), which tells nothing of the device;
// - kLost: the entry leaves like a departed one, and the device listed under its ID is a new entry;
// - kReadDecides: a sign says the device may have gone, and only a read of it decides (the check
//   was made without one; transport::CheckDevice with the read answers one of the three above).
enum class DevicePresence { kKept, kAskAgain, kLost, kReadDecides };

// What a check found, one column of the table each, asked in this order until the table answers.
struct DeviceSigns {
  // The owner of the camera's device handle: open, closed for a reopen in progress (also a call
  // refused because one began), closed by a reopen that opened nothing, or closed for good (the
  // device went away, or its interface closes).
  enum class Handle { kOpen, kReopening, kReopenOpenedNothing, kClosedForGood };
  // DEVICE_INFO_ACCESS_STATUS of a device: open in this process (access status 4, 5 or 6: producers
  // report their own open device as busy or open), not open (1 to 3), an ID the producer does not
  // know, no answer that tells anything (not given, or status 0), another failure, or the producer
  // no longer knows the handle asked (GC_ERR_INVALID_HANDLE while its owner is open).
  enum class Status { kNotAsked, kOpenHere, kNotOpen, kUnknownId, kNothingTold, kFailed, kHandleUnknown };
  enum class Read { kNotMade, kAnswered, kFailed };  // one word of the remote port

  Handle handle = Handle::kOpen;
  bool removalEvent = false;          // a removal event of the ID came while the entry was listed
  Status listed = Status::kNotAsked;  // of the device the interface lists under the camera's ID
  Status own = Status::kNotAsked;     // of the camera's own handle
  Read read = Read::kNotMade;
};

// The answer of the table (see CameraSeam.cpp) for what was asked: none while a column not asked
// yet decides (the check asks it next; once only the read is left, that is kReadDecides).
std::optional<DevicePresence> DecidePresence(const DeviceSigns& signs);
// DEVICE_INFO_ACCESS_STATUS as answered: the GenTL status of the query and the value.
DeviceSigns::Status AccessStatusSign(int32_t rc, int32_t status);

class CameraMaker {
 public:
  // The camera object of a newly listed device (opened through the interface's TLInterface), which
  // answers for the entry's removal report. Throws Exception when the device cannot be opened.
  virtual std::shared_ptr<CameraBase> MakeCamera(InterfaceImpl& owner,
                                                 const std::shared_ptr<InterfaceDevice>& entry) = 0;
  virtual void SetCameraValid(CameraBase& camera, bool valid) = 0;
  virtual uint64_t GetCameraImagesInUse(CameraBase& camera) = 0;
  virtual bool IsCameraValid(CameraBase& camera) = 0;
  virtual DevicePresence CheckDevice(CameraBase& camera, bool withRead) = 0;
  // True when the camera no longer acquires.
  virtual bool EndAcquisitionOfRemovedCamera(CameraBase& camera) = 0;

 protected:
  ~CameraMaker() = default;
};

// Installs the camera layer's maker (once, at load; it lives until exit).
void InstallCameraMaker(CameraMaker& maker);

// The camera object of the newly listed device of entry. Throws Exception when the device cannot be
// opened, or when no camera layer is installed.
std::shared_ptr<CameraBase> MakeCamera(InterfaceImpl& owner, const std::shared_ptr<InterfaceDevice>& entry);
// Marks the camera object valid or invalid.
void SetCameraValid(CameraBase& camera, bool valid);
// Number of images of the camera still held by the application.
uint64_t GetCameraImagesInUse(CameraBase& camera);
// Whether the camera object is valid (its one validity flag).
bool IsCameraValid(CameraBase& camera);
// The check of a listed camera's device (DecidePresence over what it finds; no node-map lock is
// taken): the device information of the device listed under its ID and of the camera's handle,
// asked holding the handle's owner, and with `withRead` the read that settles a suspicion (it may
// wait for the producer's time-out); without it a suspicion answers kReadDecides. Without a camera
// layer: kept.
DevicePresence CheckDevice(CameraBase& camera, bool withRead);
// Ends a running acquisition of a removed camera (without "AcquisitionStop"); true when the camera
// no longer acquires.
bool EndAcquisitionOfRemovedCamera(CameraBase& camera);

}  // namespace transport
}  // namespace Kelvorane
