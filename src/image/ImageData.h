#pragma once
// ImageData: the holder through which an Image reaches its implementation. Library code (streams,
// the converter, the image utilities) takes the implementation from Image::GetImageData(), through
// detail::ImplAccess like every other public class (ImplOf below).

#include <memory>

#include <kelvorane/Image.h>
#include "foundation/ImplAccess.h"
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
inline ImageImpl& ImplOf(const Image& image) { return *detail::ImplAccess::Of(image)->GetImpl(); }

}  // namespace Kelvorane
