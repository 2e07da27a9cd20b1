#pragma once
// What the interface needs of the camera layer, which sits above it: making the camera object of a
// listed device and the few questions it asks of it. The camera layer provides them as a CameraMaker
// and installs it when the library is loaded (src/camera/CameraSeam.cpp); the functions below ask the
// installed maker.
#include <cstdint>
#include <memory>
#include <string>

namespace Kelvorane {

class CameraBase;
class InterfaceImpl;
struct InterfaceDevice;

namespace transport {

// Whether the device a listed camera has open is still the device listed under its ID. Told by
// what means it, not by the answer of one read: kLost when the handle itself says so (the camera
// closed it, or the producer no longer knows it); kSuspect when a signal says the device may have
// gone (a removal event of its ID, the listed device not open while the camera's handle is, its
// ID no longer listed, the handle's own information failing), which only a read of the device
// that succeeds clears; kPresent otherwise; kUnknown when the camera was reopening meanwhile (ask
// again later).
enum class DevicePresence { kPresent, kLost, kSuspect, kUnknown };

class CameraMaker {
 public:
  // The camera object of a newly listed device (opened through the interface's TLInterface), which
  // answers for the entry's removal report. Throws Exception when the device cannot be opened.
  virtual std::shared_ptr<CameraBase> MakeCamera(InterfaceImpl& owner,
                                                 const std::shared_ptr<InterfaceDevice>& entry) = 0;
  virtual void SetCameraValid(CameraBase& camera, bool valid) = 0;
  virtual uint64_t GetCameraImagesInUse(CameraBase& camera) = 0;
  virtual DevicePresence CheckDevice(CameraBase& camera, bool removalReported) = 0;
  virtual DevicePresence ConfirmDevice(CameraBase& camera) = 0;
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
// What the device information of the camera's handle and of the device listed under its ID tells
// (no register read; waits for a reopen of the camera in progress): kPresent, kLost, kSuspect or
// kUnknown. removalReported: a removal event of the ID came while the entry was listed. Without a
// camera layer: present.
DevicePresence CheckDevice(CameraBase& camera, bool removalReported);
// The read that settles a suspicion: kPresent when one register read of the device succeeds,
// kLost when it fails (it may wait for the producer's time-out), kUnknown when the camera was
// reopening. Without a camera layer: present.
DevicePresence ConfirmDevice(CameraBase& camera);
// Ends a running acquisition of a removed camera (without "AcquisitionStop"); true when the camera
// no longer acquires.
bool EndAcquisitionOfRemovedCamera(CameraBase& camera);

}  // namespace transport
}  // namespace Kelvorane
