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

  // Binds a plain handle in place, for a function that returns an ImagePtr: returning an object of
  // this class would copy it into a second handle, one more holder made and deleted per image.
  static void Bind(ImagePtr& handle, std::shared_ptr<IImage> image) {
    PointerData* BasePtr<IImage, IImage>::*const holder = &ImagePtrInternal::m_pData;
    if (handle.*holder != nullptr) (handle.*holder)->m_pT = std::move(image);
  }
};

}  // namespace Kelvorane
