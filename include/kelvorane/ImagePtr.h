#pragma once
// Kelvorane::ImagePtr: the shared handle to an image. Copies share the image; the image goes
// with its last handle (an acquired image then gives its buffer back to the stream).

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
