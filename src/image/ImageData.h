#pragma once
// ImageData: the holder through which an Image reaches its implementation. Library code (streams,
// the converter, the image utilities) takes the implementation from Image::GetImageData().

#include <memory>

#include <kelvorane/Image.h>
#include "image/ImageImpl.h"

namespace Kelvorane {

class ImageData {
 public:
  explicit ImageData(std::shared_ptr<ImageImpl> impl) : m_impl(std::move(impl)) {}
  const std::shared_ptr<ImageImpl>& GetImpl() const { return m_impl; }
  void SetImpl(std::shared_ptr<ImageImpl> impl) { m_impl = std::move(impl); }

 private:
  std::shared_ptr<ImageImpl> m_impl;
};

// The implementation behind an image.
inline ImageImpl& ImplOf(const Image& image) { return *image.GetImageData()->GetImpl(); }

}  // namespace Kelvorane
