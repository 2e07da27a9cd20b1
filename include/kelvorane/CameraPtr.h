#pragma once
// Kelvorane::CameraPtr: the shared handle to a camera. Copies share the camera; a camera object
// lives while its interface lists it or any handle or list holds it.

#include "BasePtr.h"

namespace Kelvorane {

class Camera;
class ICameraBase;

using CameraPtr = BasePtr<Camera, ICameraBase>;

}  // namespace Kelvorane
