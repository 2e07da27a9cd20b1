#pragma once
// ImagePtrInternal: how library code binds an ImagePtr to an image.

#include <memory>

#include <kelvorane/Image.h>

namespace Kelvorane {

class ImagePtrInternal : public ImagePtr {
 public:
  explicit ImagePtrInternal(std::shared_ptr<IImage> image) {
    if (m_pData != nullptr) m_pData->m_pT = std::move(image);
  }
  ~ImagePtrInternal() override = default;
};

}  // namespace Kelvorane
