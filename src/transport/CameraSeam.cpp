#include "transport/CameraSeam.h"

namespace Kelvorane::transport {

std::shared_ptr<CameraBase> MakeCamera(InterfaceImpl&, const std::string&) { return nullptr; }
void SetCameraValid(CameraBase&, bool) {}
uint64_t GetCameraImagesInUse(CameraBase&) { return 0; }
void EndAcquisitionOfRemovedCamera(CameraBase&) {}

}  // namespace Kelvorane::transport
