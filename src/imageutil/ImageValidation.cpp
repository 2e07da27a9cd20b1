/*
 * Guards the image utilities' arguments: the source and destination checks share one routine that
 * tests the handle, then its data, then whether its buffer was released; a separate setter records
 * the data range.
 */
#include "imageutil/ImageValidation.h"

#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "image/ImageData.h"
#include "image/ImageImpl.h"

namespace Kelvorane {
namespace ImageUtil {

void ValidateImageHasData(const char* unit, const char* function, const ImagePtr& image, const char* name) {
  if (image == nullptr)
    detail::RaiseError(unit, __LINE__, function, GetParameterNotInitializedMessage(name),
                       KELVORANE_ERR_INVALID_PARAMETER);
  if (image->GetData() == nullptr)
    detail::RaiseError(unit, __LINE__, function, GetImageNotInitializedMessage(), KELVORANE_ERR_INVALID_PARAMETER);
  // Comes last because this check dereferences the handle without a null test of its own.
  CheckNotReleased(function, image);
}

void CheckNotReleased(const char* function, const ImagePtr& image) {
  // A cast to a reference cannot yield null: an object that is not an Image raises std::bad_cast.
  ImplOf(dynamic_cast<const Image&>(*image.get())).CheckNotReleased(function);
}

void ValidateSrcImageNotNull(const char* unit, const ImagePtr& image) {
  ValidateImageHasData(unit, "ValidateSrcImageNotNull", image, "srcImage");
}

void ValidateDestImageNotNull(const char* unit, const ImagePtr& image) {
  ValidateImageHasData(unit, "ValidateDestImageNotNull", image, "destImage");
}

// The handle must be non-null, since it is dereferenced untested.
void SetImageDataRange(const ImagePtr& image, float min, float max) {
  ImageImpl& impl = ImplOf(dynamic_cast<const Image&>(*image.get()));
  impl.SetDataAbsoluteMin(min);
  impl.SetDataAbsoluteMax(max);
}

}  // namespace ImageUtil
}  // namespace Kelvorane
