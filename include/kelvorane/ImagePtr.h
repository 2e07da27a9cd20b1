#pragma once
// Kelvorane::ImagePtr: the shared handle to an image. Copies share the image; the image goes
// with its last handle (an acquired image then gives its buffer back to the stream).
//
// A handle reused across frames lets go of its image with "image = ImagePtr();" or "image = 0;"
// and can then take the next one. "image = nullptr;" leaves the handle without a holder: a later
// "image = camera->GetNextImage();" raises -1015 (see BasePtr.h). "ImagePtr image = nullptr;"
// (the constructor) makes an empty handle that can be assigned.

#include "BasePtr.h"

namespace Kelvorane {

class IImage;

class KELVORANE_API ImagePtr : public BasePtr<IImage, IImage> {
 public:
  ImagePtr() noexcept;
  ImagePtr(const ImagePtr& other) noexcept;
  // Empty handles; the number is not examined.
  ImagePtr(int) noexcept;
  ImagePtr(long) noexcept;
  ImagePtr(std::nullptr_t) noexcept;
  ~ImagePtr() override;

  ImagePtr& operator=(const ImagePtr& other);
  using BasePtr<IImage, IImage>::operator=;
};

}  // namespace Kelvorane
