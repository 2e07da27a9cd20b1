// Checks shared by the image utilities. Each refusal is raised on behalf of the calling unit, under the
// validator's own function name.
#pragma once

#include <kelvorane/Image.h>

namespace Kelvorane {
namespace ImageUtil {

// The handle holds an image ("srcImage ... is NULL.") that has data ("The image is not initialized.") and was
// not released.
void ValidateSrcImageNotNull(const char* unit, const ImagePtr& image);
// The handle holds an image ("destImage ... is NULL."); a destination without data is refused as well,
// since every utility writes into it.
void ValidateDestImageNotNull(const char* unit, const ImagePtr& image);
// The same two tests for a destination, reported under another function name.
void ValidateImageHasData(const char* unit, const char* function, const ImagePtr& image, const char* name);

// Refuses an acquired image whose buffer went back to the stream (ImageImpl::CheckNotReleased).
void CheckNotReleased(const char* function, const ImagePtr& image);

// Records the smallest and largest value the image's data can hold (GetDataAbsoluteMin/Max).
void SetImageDataRange(const ImagePtr& image, float min, float max);

}  // namespace ImageUtil
}  // namespace Kelvorane
