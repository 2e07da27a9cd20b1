// Colour-correction kernel: a 3x3 (linear) or 3x9 (advanced) matrix applied to every pixel of a packed
// BGR/RGB image, with clipping, optional sRGB encoding and scaling to the destination depth. The per-pixel
// routines serve the demosaic kernels that fuse interpolation and correction.
#pragma once

#include <cstdint>

namespace Kelvorane {
namespace Demosaic {

struct CorrectionMatrix {
  int32_t rows = 3;
  int32_t columns = 3;                  // terms per row: 3 for the linear form, 9 for the advanced form
  const float* coefficients = nullptr;  // rows x columns, row 0 red, row 1 green, row 2 blue
};

struct CorrectionKernelSettings {
  bool applySRGB = false;  // encode with the sRGB transfer curve after the matrix
  int32_t form = 1;        // 1 linear (R, G, B), 2 advanced (nine terms with a luminance gain)
  CorrectionMatrix matrix;
  float targetLuminance = 0.0f;  // advanced form: calibrated mean luminance, 0..1
};

// The demosaic paths know the same record by this name.
using ColorCorrectionSettings = CorrectionKernelSettings;

// Corrects a height x width image. Returns 0, or -1 (nothing written) for a refused call.
int ApplyColorCorrection(const CorrectionKernelSettings* settings, unsigned int sourceLayout, const void* source,
                         int height, int width, unsigned int destinationLayout, void* destination);

// Corrects one pixel with the linear form; red at the given positions (0 or 2), green at 1, blue at the
// other of 0 and 2. The output may be the input. Returns 0, or -1 with nothing written.
int ApplyColorCorrectionToPixel8(const CorrectionKernelSettings* settings, unsigned int sourceRedPosition,
                                 unsigned int destinationRedPosition, const uint8_t* sourcePixel,
                                 uint8_t* destinationPixel);
int ApplyColorCorrectionToPixel16(const CorrectionKernelSettings* settings, unsigned int sourceRedPosition,
                                  unsigned int destinationRedPosition, const uint16_t* sourcePixel,
                                  uint16_t* destinationPixel);

}  // namespace Demosaic
}  // namespace Kelvorane
