#pragma once
// What the interface needs of the camera layer: making the camera object of a listed device and
// the few questions it asks of it. The camera layer implements these (src/camera/CameraSeam.cpp).
#include <cstdint>
#include <memory>
#include <string>

namespace Kelvorane {

class CameraBase;
class InterfaceImpl;

namespace transport {

// The camera object of a newly listed device (opened through the interface's TLInterface).
// Throws Exception when the device cannot be opened.
std::shared_ptr<CameraBase> MakeCamera(InterfaceImpl& owner, const std::string& deviceID);
// Marks the camera object valid or invalid.
void SetCameraValid(CameraBase& camera, bool valid);
// Number of images of the camera still held by the application.
uint64_t GetCameraImagesInUse(CameraBase& camera);
// Ends a running acquisition of a removed camera (without "AcquisitionStop"); true when the camera
// no longer acquires.
bool EndAcquisitionOfRemovedCamera(CameraBase& camera);

}  // namespace transport
}  // namespace Kelvorane
