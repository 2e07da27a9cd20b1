// Built-in colour-correction data of the one sensor with calibrations: per colour temperature a linear
// 3x3 matrix, three families of advanced 3x9 matrices and the calibrated mean luminance. Read-only.
#pragma once

namespace Kelvorane {
namespace ImageUtil {

enum class AdvancedTable { ColorSpaceOff, SRGB, Microscopy };

// Each returns a pointer to the stored floats (9 or 27, row-major) or null.
const float* FindLinearMatrix(int temperature);
const float* FindAdvancedMatrix(AdvancedTable table, int temperature);
bool FindCalibratedLuminance(int temperature, float* luminance);

}  // namespace ImageUtil
}  // namespace Kelvorane
