/*
 * Multiplies interleaved 8- or 16-bit colour pixels by a 3x3 matrix, or by a 3x9 matrix over their
 * products and squares, with optional sRGB encoding. The image entry point validates everything
 * first, decodes the two layout codes and, for form 2, derives a gain from the mean luminance of
 * the whole source. It then picks the instantiation for the sample widths and corrects the pixels
 * independently in a parallel loop. The single-pixel entry points share the same arithmetic but
 * accept only form 1, so they need no image mean.
 */
#include "demosaic/ColorCorrectionKernel.h"
#include "demosaic/DemosaicFrame.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace Kelvorane {
namespace Demosaic {
namespace {

struct LayoutInfo {
  bool valid = false;
  bool wide = false;  // 16-bit samples
  int channels = 3;
  int redPosition = 2;
};

// Codes 2 to 5 place red at position 2, and codes 6 to 9 repeat the same four formats with red at
// 0. Code 7, for example, reduces to base 3: 8-bit, four channels, red first. Other codes return
// with valid still false.
LayoutInfo DescribeLayout(unsigned int code) {
  LayoutInfo info;
  if (code < 2 || code > 9) return info;
  const unsigned int base = code >= 6 ? code - 4 : code;
  info.valid = true;
  info.wide = base >= 4;
  info.channels = (base == 3 || base == 5) ? 4 : 3;
  info.redPosition = code >= 6 ? 0 : 2;
  return info;
}

template <class T>
constexpr float FullScale() {
  return sizeof(T) == 1 ? 255.0f : 65535.0f;
}

float EncodeSRGB(float v) {
  if (v < 0.0031308f) return 12.92f * v;
  // The constants are rounded to float before being widened. Writing them as doubles would change
  // the power slightly and could move a truncated result by one step.
  const double power = std::pow(static_cast<double>(v), static_cast<double>(1.0f / 2.4f));
  return static_cast<float>(static_cast<double>(1.055f) * power - static_cast<double>(0.055f));
}

// Clip to 0..1 (NaN counts as below), encode, scale and truncate to the destination's full scale.
template <class T>
T FinishValue(float v, bool applySRGB) {
  // The negated comparison is also true for NaN, which a plain v <= 0 would let through.
  if (!(v > 0.0f))
    v = 0.0f;
  else if (v > 1.0f)
    v = 1.0f;
  if (applySRGB) v = EncodeSRGB(v);
  // The conversion below truncates: 0.5 becomes 127.5 and is stored as 127 in 8 bits. The tests in
  // between keep the cast within the range of T even if the encoding rounds slightly past either
  // end.
  const float scaled = v * FullScale<T>();
  if (!(scaled > 0.0f)) return 0;
  if (scaled > FullScale<T>()) return static_cast<T>(FullScale<T>());
  return static_cast<T>(scaled);
}

// One pixel: red, green, blue read at the source positions, corrected, written at the destination ones.
template <class S, class D, bool Advanced>
inline void CorrectOne(const float* coefficients, bool applySRGB, float gain, const S* in, unsigned int inRed, D* out,
                       unsigned int outRed) {
  constexpr int n = Advanced ? 9 : 3;
  float terms[9];
  float red = static_cast<float>(in[inRed]);
  float green = static_cast<float>(in[1]);
  // Red sits at 0 or 2, and flipping bit 1 gives the other end for blue. Green stays at position 1
  // in every layout.
  float blue = static_cast<float>(in[inRed ^ 2u]);
  if (Advanced) {
    red = (red * gain) / FullScale<S>();
    green = (green * gain) / FullScale<S>();
    blue = (blue * gain) / FullScale<S>();
  } else {
    red = red / FullScale<S>();
    green = green / FullScale<S>();
    blue = blue / FullScale<S>();
  }
  terms[0] = red;
  terms[1] = green;
  terms[2] = blue;
  if (Advanced) {
    // The order of these terms is the column order of the 3x9 matrix.
    terms[3] = red * green;
    terms[4] = red * blue;
    terms[5] = green * blue;
    terms[6] = red * red;
    terms[7] = green * green;
    terms[8] = blue * blue;
  }
  float result[3];
  for (int row = 0; row < 3; ++row) {
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) sum += terms[i] * coefficients[row * n + i];
    // Dividing by the gain cancels it for the linear terms but leaves it once in the products.
    // With gain 0.5 and red 0.4, the linear term returns to 0.4, while the square gives 0.04 / 0.5
    // = 0.08 instead of 0.16.
    if (Advanced) sum = sum / gain;
    result[row] = sum;
  }
  const D r = FinishValue<D>(result[0], applySRGB);
  const D g = FinishValue<D>(result[1], applySRGB);
  const D b = FinishValue<D>(result[2], applySRGB);
  // Stored only after all inputs are read, so in and out may be the same pixel. A fourth channel
  // is not written.
  out[outRed] = r;
  out[1] = g;
  out[outRed ^ 2u] = b;
}

template <class S>
float MeanLuminance(const S* source, size_t count, int channels, unsigned int red) {
  // One block per thread of the team size: the blocks' sums are added in block order, so the mean depends on
  // the team size only, never on which thread summed which block.
  const size_t blocks = static_cast<size_t>(detail::LoopThreads());
  std::vector<double> partial(blocks, 0.0);
  ForEachIndex(true, 0, static_cast<ptrdiff_t>(blocks), [&](ptrdiff_t block) {
    const size_t t = static_cast<size_t>(block);
    const size_t q = count / blocks, m = count % blocks;
    // The first m blocks take one extra pixel. Ten pixels in four blocks give sizes 3, 3, 2, 2
    // starting at 0, 3, 6, 8. With fewer pixels than blocks, the surplus blocks are empty and add
    // 0.
    const size_t begin = t < m ? t * (q + 1) : t * q + m;
    const size_t end = begin + (t < m ? q + 1 : q);
    double sum = 0.0;
    for (size_t k = begin; k < end; ++k) {
      const S* px = source + k * static_cast<size_t>(channels);
      // The weights add up to 1, so the mean lies on the same 0 to 1 scale as targetLuminance.
      const float luminance = (0.2126f * static_cast<float>(px[red]) + 0.7152f * static_cast<float>(px[1]) +
                               0.0722f * static_cast<float>(px[red ^ 2u])) /
                              FullScale<S>();
      sum += static_cast<double>(luminance);
    }
    partial[t] = sum;
  });
  double total = 0.0;
  for (double p : partial) total += p;
  // Needs a non-zero count, which the caller guarantees by returning early for empty images.
  return static_cast<float>(total / static_cast<double>(count));
}

template <class S, class D, bool Advanced>
void CorrectImage(const CorrectionKernelSettings& settings, float gain, const S* source, const LayoutInfo& in,
                  D* destination, const LayoutInfo& out, size_t count) {
  const float* coefficients = settings.matrix.coefficients;
  const bool applySRGB = settings.applySRGB;
  ForEachIndex(true, 0, static_cast<ptrdiff_t>(count), [&](ptrdiff_t k) {
    CorrectOne<S, D, Advanced>(coefficients, applySRGB, gain, source + static_cast<size_t>(k) * in.channels,
                               static_cast<unsigned int>(in.redPosition),
                               destination + static_cast<size_t>(k) * out.channels,
                               static_cast<unsigned int>(out.redPosition));
  });
}

template <class S, class D>
void CorrectImageForm(const CorrectionKernelSettings& settings, float gain, const void* source, const LayoutInfo& in,
                      void* destination, const LayoutInfo& out, size_t count) {
  // The form selects both the number of terms and the use of the gain. Only 1 and 2 get this far,
  // so the other branch means form 1.
  if (settings.form == 2)
    CorrectImage<S, D, true>(settings, gain, static_cast<const S*>(source), in, static_cast<D*>(destination), out,
                             count);
  else
    CorrectImage<S, D, false>(settings, gain, static_cast<const S*>(source), in, static_cast<D*>(destination), out,
                              count);
}

template <class T>
int CorrectPixel(const CorrectionKernelSettings* settings, unsigned int sourceRed, unsigned int destinationRed,
                 const T* sourcePixel, T* destinationPixel) {
  if (settings == nullptr || sourcePixel == nullptr || destinationPixel == nullptr) return -1;
  if (settings->form != 1 || settings->matrix.coefficients == nullptr) return -1;
  if (settings->matrix.rows != 3 || settings->matrix.columns != 3) return -1;
  // Any other position would break the bit flip that finds blue: 1 ^ 2 is 3, outside a
  // three-channel pixel.
  if ((sourceRed != 0 && sourceRed != 2) || (destinationRed != 0 && destinationRed != 2)) return -1;
  CorrectOne<T, T, false>(settings->matrix.coefficients, settings->applySRGB, 1.0f, sourcePixel, sourceRed,
                          destinationPixel, destinationRed);
  return 0;
}

}  // namespace

// Returns 0 on success and -1 for unusable arguments. All checks come before the first write, so a
// refused call leaves the destination as it was.
int ApplyColorCorrection(const CorrectionKernelSettings* settings, unsigned int sourceLayout, const void* source,
                         int height, int width, unsigned int destinationLayout, void* destination) {
  if (settings == nullptr || source == nullptr || destination == nullptr) return -1;
  const LayoutInfo in = DescribeLayout(sourceLayout);
  const LayoutInfo out = DescribeLayout(destinationLayout);
  if (!in.valid || !out.valid) return -1;
  if (settings->form != 1 && settings->form != 2) return -1;
  // Written as a negated range so that a NaN target is refused too.
  if (settings->form == 2 && !(settings->targetLuminance >= 0.0f && settings->targetLuminance <= 1.0f)) return -1;
  if (height < 0 || width < 0) return -1;
  // This also returns before the destination is touched, so no copy of the source is made. The
  // single-pixel functions treat a missing matrix as an error instead.
  if (settings->matrix.coefficients == nullptr) return 0;  // no matrix: nothing to do
  if (settings->matrix.rows != 3 || settings->matrix.columns != (settings->form == 2 ? 9 : 3)) return -1;
  // Both factors are widened first, since a product such as 50000 * 50000 does not fit in a 32-bit
  // int.
  const size_t count = static_cast<size_t>(height) * static_cast<size_t>(width);
  if (count == 0) return 0;

  float gain = 1.0f;
  if (settings->form == 2) {
    const float mean = in.wide ? MeanLuminance(static_cast<const uint16_t*>(source), count, in.channels,
                                               static_cast<unsigned int>(in.redPosition))
                               : MeanLuminance(static_cast<const uint8_t*>(source), count, in.channels,
                                               static_cast<unsigned int>(in.redPosition));
    // The gain can only lower the level. A mean of 0.5 with target 0.25 gives 0.5, while a target
    // of 0.6 leaves it at 1. A black image has mean 0 and skips the division.
    if (mean > 0.0f && !(settings->targetLuminance > mean)) gain = settings->targetLuminance / mean;
    // A target of 0 yields gain 0, which CorrectOne would later divide by, so it falls back to 1.
    if (!(gain > 0.0f) || !std::isfinite(gain)) gain = 1.0f;
  }
  if (in.wide) {
    if (out.wide)
      CorrectImageForm<uint16_t, uint16_t>(*settings, gain, source, in, destination, out, count);
    else
      CorrectImageForm<uint16_t, uint8_t>(*settings, gain, source, in, destination, out, count);
  } else {
    if (out.wide)
      CorrectImageForm<uint8_t, uint16_t>(*settings, gain, source, in, destination, out, count);
    else
      CorrectImageForm<uint8_t, uint8_t>(*settings, gain, source, in, destination, out, count);
  }
  return 0;
}

// Source and destination share one sample type here, and each side has its own red position, so a
// call can also swap red and blue.
int ApplyColorCorrectionToPixel8(const CorrectionKernelSettings* settings, unsigned int sourceRedPosition,
                                 unsigned int destinationRedPosition, const uint8_t* sourcePixel,
                                 uint8_t* destinationPixel) {
  return CorrectPixel(settings, sourceRedPosition, destinationRedPosition, sourcePixel, destinationPixel);
}

int ApplyColorCorrectionToPixel16(const CorrectionKernelSettings* settings, unsigned int sourceRedPosition,
                                  unsigned int destinationRedPosition, const uint16_t* sourcePixel,
                                  uint16_t* destinationPixel) {
  return CorrectPixel(settings, sourceRedPosition, destinationRedPosition, sourcePixel, destinationPixel);
}

}  // namespace Demosaic
}  // namespace Kelvorane
