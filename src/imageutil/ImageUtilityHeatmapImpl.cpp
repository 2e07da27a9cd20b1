// False-colour images of grey sources through a process-wide gradient and range.
#include <map>
#include <mutex>
#include <vector>

#include <kelvorane/ImageUtilityHeatmap.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "imageutil/ImageValidation.h"
#include "foundation/LockCheck.h"

// Turns grey samples into colours by normalising them against the source's data range and
// interpolating between gradient points. Both CreateHeatmap calls validate, then let
// CreateHeatmapCore choose the sample type for the pixel loop in CreateHeatmapFor. Gradient and
// range sit in one shared HeatmapState, so a setter changes later heatmaps for the whole process.
// No setter has to be called first: the range starts as 0 to 1, and a heatmap that finds no
// gradient installs the default one.
KELV_SOURCE_UNIT("ImageUtilityHeatmapImpl");

namespace Kelvorane {
namespace {

// Colour components and position are fractions from 0 to 1, with position measured along the
// selected range. The gradient keeps its points in ascending position, which the search in
// InterpolateHeatmapColor depends on.
struct GradientPoint {
  float red, green, blue, position;
};
struct Rgb {
  float red, green, blue;
};

// The gradient lock guards the gradient and the colour table, the range lock the range; a heatmap takes
// the gradient lock first.
struct HeatmapState {
  detail::LibraryMutex gradientLock{"HeatmapState::gradientLock"};
  std::vector<GradientPoint> gradient KELV_GUARDED_BY(gradientLock);
  std::map<int, Rgb> colorTable KELV_GUARDED_BY(gradientLock);
  detail::LibraryMutex rangeLock{"HeatmapState::rangeLock"};
  float rangeStart KELV_GUARDED_BY(rangeLock) = 0.0f;
  float rangeEnd KELV_GUARDED_BY(rangeLock) = 1.0f;
};

// Created on first use and never deleted, so the locks and tables remain usable while static
// objects are destroyed at exit.
HeatmapState& State() {
  static HeatmapState* state = new HeatmapState;
  return *state;
}

// The order is part of the interface: entry i is the colour of HeatmapColor value i + 1, from
// black at 1 to white at 7.
constexpr Rgb kColors[] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {1, 1, 1}};

// Spreads all seven colours evenly, in steps of about one sixth. It leaves colorTable alone, so
// GetHeatmapColorGradient still throws after a heatmap has used this default.
void InstallDefaultGradient(HeatmapState& state) KELV_REQUIRES(state.gradientLock) {
  constexpr float kPositions[] = {0.0f, 0.1667f, 0.3333f, 0.5f, 0.6667f, 0.8333f, 1.0f};
  state.gradient.clear();
  for (int i = 0; i < 7; ++i)
    state.gradient.push_back({kColors[i].red, kColors[i].green, kColors[i].blue, kPositions[i]});
}

void BuildHeatmapColorTable(HeatmapState& state) KELV_REQUIRES(state.gradientLock) {
  for (int i = 0; i < 7; ++i) state.colorTable[i + 1] = kColors[i];
}

// Colour of a normalised value; the caller holds both locks. (The analysis loses the lock of the
// gradient read through a reference: the body is not checked.)
Rgb InterpolateHeatmapColor(HeatmapState& state, float v)
    KELV_REQUIRES(state.gradientLock, state.rangeLock) KELV_NO_THREAD_SAFETY_ANALYSIS {
  if (state.gradient.empty()) InstallDefaultGradient(state);
  const float lo = state.rangeStart, hi = state.rangeEnd;
  // Samples outside the selected range stay grey: with a range of 0.2 to 0.8, v = 0.1 returns
  // {0.1, 0.1, 0.1}, which an 8-bit image stores as 25.
  if (v < lo || v > hi) return {v, v, v};
  // Stretches the range to 0..1: for 0.2 to 0.6, v = 0.3 gives about 0.25. SetHeatmapRange insists
  // on start < end, so the divisor is not zero.
  const float x = (v - lo) * (1.0f / (hi - lo));
  const auto& points = state.gradient;
  if (x < points.front().position) return {points.front().red, points.front().green, points.front().blue};
  // Finds the first point beyond x. Starting at 1 guarantees a left neighbour, and a value exactly
  // on a point belongs to the segment that starts there. At x = 1 no point lies beyond, and the
  // last colour is returned.
  size_t j = 1;
  while (j < points.size() && !(points[j].position > x)) ++j;
  if (j == points.size()) return {points.back().red, points.back().green, points.back().blue};
  const GradientPoint& l = points[j - 1];
  const GradientPoint& u = points[j];
  const float d = l.position - u.position;
  if (d == 0.0f) return {u.red, u.green, u.blue};
  // t is 1 at the left point and 0 at the right one, as both differences are negative. With the
  // default gradient, x = 0.25 lies between blue at 0.1667 and cyan at 0.3333, so t is about 0.5
  // and the colour about {0, 0.5, 1}.
  const float t = (x - u.position) / d;
  return {(l.red - u.red) * t + u.red, (l.green - u.green) * t + u.green, (l.blue - u.blue) * t + u.blue};
}

// 255 x c (8-bit) or 65025 x c (16-bit, white is 65025), truncated. Values from outside the recorded
// data range (or an empty range) saturate instead of wrapping; NaN gives 0.
template <class T>
T Scale(float c) {
  const float full = sizeof(T) == 1 ? 255.0f : 65025.0f;
  const float scaled = c * full;
  // Written as a negated test so that NaN is caught too; converting NaN or a value out of range to
  // an integer type is undefined in C++.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= full) return static_cast<T>(full);
  return static_cast<T>(scaled);
}

// T is the sample type of both images, so an 8-bit source needs an 8-bit destination. With reset
// the destination is given its size and format here; without it the caller must have validated
// both.
template <class T>
void CreateHeatmapFor(const ImagePtr& srcImage, const ImagePtr& destImage, bool reset) {
  const size_t width = srcImage->GetWidth(), height = srcImage->GetHeight();
  if (reset) destImage->ResetImage(width, height, 0, 0, sizeof(T) == 1 ? PixelFormat_RGB8 : PixelFormat_RGB16);
  const T* src = static_cast<const T*>(srcImage->GetData());
  // Taken after the reset, because the reset sets up the buffer this pointer refers to.
  T* dst = static_cast<T*>(destImage->GetData());
  const float min = srcImage->GetDataAbsoluteMin();
  const float span = srcImage->GetDataAbsoluteMax() - min;
  const size_t count = width * height;
  HeatmapState& state = State();
  // Both locks are held for the whole image, so a setter called meanwhile waits and one heatmap
  // never mixes two gradients or ranges. Code that needs both must take them in this order, or two
  // threads could block each other.
  detail::LockGuard<detail::LibraryMutex> gradientLock(state.gradientLock);
  detail::LockGuard<detail::LibraryMutex> rangeLock(state.rangeLock);
  // The colour pass writes the interleaved destination directly; no colour planes are needed.
  for (size_t i = 0; i < count; ++i) {
    // Places the sample within the data range: with a minimum of 50 and a maximum of 250, a sample
    // of 100 gives 50 / 200 = 0.25.
    const float v = (static_cast<float>(src[i]) - min) / span;
    const Rgb c = InterpolateHeatmapColor(state, v);
    dst[3 * i] = Scale<T>(c.red);
    dst[3 * i + 1] = Scale<T>(c.green);
    dst[3 * i + 2] = Scale<T>(c.blue);
  }
}

// A destination supplied by the caller is not reset, so its size, offsets and format have to fit
// beforehand.
void ValidateDestImageDimensions(const ImagePtr& srcImage, const ImagePtr& destImage) {
  if (srcImage->GetHeight() != destImage->GetHeight() || srcImage->GetWidth() != destImage->GetWidth() ||
      srcImage->GetXOffset() != destImage->GetXOffset() || srcImage->GetYOffset() != destImage->GetYOffset())
    KELV_THROW(
        KELVORANE_ERR_INVALID_PARAMETER, "ValidateDestImageDimensions",
        GetInvalidParameterMessage(
            TranslateText("The source and destination image have different width, height, x offset, and/or y offset."),
            "srcImage or destImage"));
  const PixelFormatEnums s = srcImage->GetPixelFormat(), d = destImage->GetPixelFormat();
  if (!((s == PixelFormat_Mono8 && d == PixelFormat_RGB8) || (s == PixelFormat_Mono16 && d == PixelFormat_RGB16)))
    KELV_THROW(
        KELVORANE_ERR_INVALID_PARAMETER, "ValidateDestImageDimensions",
        TranslateText(
            "The source and destination image pixel formats must be Mono8 or Mono16 and RGB8 or RGB16 respectively."));
}

// Selects the template instance by source format. The default branch serves the overload that
// creates its own result; the other one has its formats checked earlier.
void CreateHeatmapCore(const ImagePtr& srcImage, const ImagePtr& destImage, bool reset) {
  switch (srcImage->GetPixelFormat()) {
    case PixelFormat_Mono8:
      CreateHeatmapFor<uint8_t>(srcImage, destImage, reset);
      return;
    case PixelFormat_Mono16:
      CreateHeatmapFor<uint16_t>(srcImage, destImage, reset);
      return;
    default:
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "CreateHeatmap",
                 TranslateText("Heatmaps can only be created from an image with pixel format Mono8 or Mono16."));
  }
}

}  // namespace

ImagePtr ImageUtilityHeatmap::CreateHeatmap(const ImagePtr& srcImage) {
  ImageUtil::ValidateSrcImageNotNull(kKelvSourceUnit, srcImage);
  ImagePtr result = Image::Create();
  // The new image has no size or format yet, hence the reset.
  CreateHeatmapCore(srcImage, result, true);
  return result;
}

void ImageUtilityHeatmap::CreateHeatmap(const ImagePtr& srcImage, ImagePtr& destImage) {
  ImageUtil::ValidateSrcImageNotNull(kKelvSourceUnit, srcImage);
  // Has to precede the dimension check, which dereferences both images.
  ImageUtil::ValidateDestImageNotNull(kKelvSourceUnit, destImage);
  ValidateDestImageDimensions(srcImage, destImage);
  CreateHeatmapCore(srcImage, destImage, false);
}

void ImageUtilityHeatmap::SetHeatmapColorGradient(HeatmapColor lowColor, HeatmapColor highColor) {
  const int low = static_cast<int>(lowColor), high = static_cast<int>(highColor);
  // Keeps low + i within the table's keys 1 to 7 and makes n at least 1, so the step below never
  // divides by zero.
  if (!(1 <= low && low < high && high <= 7))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "SetHeatmapColorGradient",
               TranslateText("Desired color range is invalid. Low color must be less than high color."));
  HeatmapState& state = State();
  detail::LockGuard<detail::LibraryMutex> lock(state.gradientLock);
  if (state.colorTable.empty()) BuildHeatmapColorTable(state);
  state.gradient.clear();
  // The gradient takes every colour from low to high, evenly spaced: low 2 and high 5 give n = 3
  // and blue, cyan, green and yellow at 0, 1/3, 2/3 and 1.
  const int n = high - low;
  const float step = 1.0f / static_cast<float>(n);
  for (int i = 0; i <= n; ++i) {
    const Rgb& c = state.colorTable[low + i];
    state.gradient.push_back({c.red, c.green, c.blue, static_cast<float>(i) * step});
  }
}

void ImageUtilityHeatmap::GetHeatmapColorGradient(HeatmapColor& lowColor, HeatmapColor& highColor) {
  HeatmapState& state = State();
  detail::LockGuard<detail::LibraryMutex> lock(state.gradientLock);
  // The colour table is filled only by SetHeatmapColorGradient, so this throws until that has been
  // called successfully once.
  if (state.gradient.empty() || state.colorTable.empty())
    KELV_THROW(KELVORANE_ERR_ERROR, "GetHeatmapColorGradient",
               TranslateText("The heatmap colors have not been defined."));
  const GradientPoint& first = state.gradient.front();
  const GradientPoint& last = state.gradient.back();
  // The gradient stores colours, not keys, so the keys are found by comparing. Exact float
  // comparison works because the components were copied unchanged from this table, and the seven
  // colours differ, so just one key fits each end.
  for (const auto& [key, c] : state.colorTable) {
    if (c.red == first.red && c.green == first.green && c.blue == first.blue) lowColor = static_cast<HeatmapColor>(key);
    if (c.red == last.red && c.green == last.green && c.blue == last.blue) highColor = static_cast<HeatmapColor>(key);
  }
}

// Takes whole percentages and stores fractions: 20 and 80 become 0.2 and 0.8. Equal values are
// refused, as they would leave no range to stretch.
void ImageUtilityHeatmap::SetHeatmapRange(unsigned int rangeStart, unsigned int rangeEnd) {
  if (rangeStart >= rangeEnd || rangeEnd > 100)
    KELV_THROW(
        KELVORANE_ERR_INVALID_PARAMETER, "SetHeatmapRange",
        TranslateText("ROI selection must be between 0 and 100. Where the start value is less than the end value."));
  HeatmapState& state = State();
  detail::LockGuard<detail::LibraryMutex> lock(state.rangeLock);
  state.rangeStart = static_cast<float>(rangeStart) / 100.0f;
  state.rangeEnd = static_cast<float>(rangeEnd) / 100.0f;
}

// Converts the stored fractions back to percentages; before any SetHeatmapRange call the result is
// 0 and 100.
void ImageUtilityHeatmap::GetHeatmapRange(unsigned int& rangeStart, unsigned int& rangeEnd) {
  HeatmapState& state = State();
  detail::LockGuard<detail::LibraryMutex> lock(state.rangeLock);
  rangeStart = static_cast<unsigned int>(state.rangeStart * 100.0f);
  rangeEnd = static_cast<unsigned int>(100.0f * state.rangeEnd);
}

}  // namespace Kelvorane
