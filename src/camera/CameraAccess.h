#pragma once
// How the library installs and reaches the implementation of a camera facade.

#include <memory>
#include <string>

#include <kelvorane/CameraBase.h>
#include "camera/CameraBaseImpl.h"

namespace Kelvorane {

struct CameraBase::ImplHolder {
  std::unique_ptr<CameraBaseImpl> impl;
};

struct CameraAccess {
  // Installs impl into the facade and binds its transport-layer feature members.
  static void Install(CameraBase& camera, std::unique_ptr<CameraBaseImpl> impl);
  // The implementation, or null before one is installed.
  static CameraBaseImpl* Get(const CameraBase& camera) {
    return camera.m_pImplHolder != nullptr ? camera.m_pImplHolder->impl.get() : nullptr;
  }
};

}  // namespace Kelvorane
