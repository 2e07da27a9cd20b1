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

// What a probe of a listed camera's device found: it still answers, it is gone (unreachable, or its
// handle closed), or the camera was reopening meanwhile (ask again later).
enum class DevicePresence { kPresent, kLost, kUnknown };

class CameraMaker {
 public:
  // The camera object of a newly listed device (opened through the interface's TLInterface), which
  // answers for the entry's removal report. Throws Exception when the device cannot be opened.
  virtual std::shared_ptr<CameraBase> MakeCamera(InterfaceImpl& owner,
                                                 const std::shared_ptr<InterfaceDevice>& entry) = 0;
  virtual void SetCameraValid(CameraBase& camera, bool valid) = 0;
  virtual uint64_t GetCameraImagesInUse(CameraBase& camera) = 0;
  virtual DevicePresence ProbeDevice(CameraBase& camera) = 0;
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
// Whether the device the camera has open still answers (one register read; no lock but the
// camera's port lock). Without a camera layer: present.
DevicePresence ProbeDevice(CameraBase& camera);
// Ends a running acquisition of a removed camera (without "AcquisitionStop"); true when the camera
// no longer acquires.
bool EndAcquisitionOfRemovedCamera(CameraBase& camera);

}  // namespace transport
}  // namespace Kelvorane
