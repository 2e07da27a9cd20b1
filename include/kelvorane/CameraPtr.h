#pragma once
// Kelvorane::CameraPtr: the shared handle to a camera. Copies share the camera; a camera object
// lives while its interface lists it or any handle or list holds it.
//
// Letting go of a camera to take it again (after a removal, say): "camera = CameraPtr();" or
// "camera = 0;" keeps the handle assignable. "camera = nullptr;" leaves the handle without a
// holder, and a later "camera = list.GetBySerial(...)" raises -1015 (see BasePtr.h).

#include "BasePtr.h"

namespace Kelvorane {

class Camera;
class ICameraBase;

using CameraPtr = BasePtr<Camera, ICameraBase>;

}  // namespace Kelvorane
