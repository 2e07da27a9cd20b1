#pragma once
// CameraInternal: the camera object the library makes for every listed device (the generated
// Camera with nothing added), and the handle and list helpers of the camera layer.

#include <memory>

#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>

namespace Kelvorane {

class CameraInternal : public Camera {
 public:
  CameraInternal() = default;
  ~CameraInternal() override = default;
};

class CameraPtrInternal : public CameraPtr {
 public:
  explicit CameraPtrInternal(std::shared_ptr<Camera> camera) {
    if (m_pData != nullptr) m_pData->m_pT = std::move(camera);
  }
  ~CameraPtrInternal() override = default;
};

}  // namespace Kelvorane
