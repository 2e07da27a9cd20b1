// Colour correction with built-in or custom matrices: validation, matrix selection, hand-over to the
// whole-image kernel.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include <kelvorane/ImageUtilityCCM.h>
#include "demosaic/ColorCorrectionKernel.h"
#include "foundation/MessageCatalogue.h"
#include "imageutil/ImageValidation.h"
#include "foundation/ThrowPath.h"
#include "image/PixelFormatTranslator.h"
#include "imageutil/CCMCipher.h"
#include "imageutil/CCMTables.h"
#include "foundation/LockCheck.h"

// Corrects the colours of a whole image with a 3x3 or 3x9 matrix. Both public calls end in
// CorrectInto, which refuses unfit images, has GetCCM pick the matrix and then passes matrix,
// luminance and layout codes to the kernel. A custom code takes precedence over the built-in
// tables, and its parsed numbers are kept in a process-wide cache behind CacheLock. The selection
// only borrows pointers to coefficients. Settings that lead to no matrix end in an exception
// before the kernel runs.
KELV_SOURCE_UNIT("ImageUtilityCCMImpl");

namespace Kelvorane {
namespace {

using Demosaic::CorrectionKernelSettings;
using Demosaic::CorrectionMatrix;

// What GetCCM hands to CorrectInto. The coefficients are borrowed, so they must come from storage
// that outlives the kernel call. The luminance stays 0 for three-column matrices, since only the
// nine-column paths look it up.
struct MatrixSelection {
  CorrectionMatrix matrix;
  float luminance = 0.0f;
};

// Parsed custom codes: an entry is never changed or removed once stored, so a pointer to its numbers stays
// valid after the lock is released.
detail::LibraryMutex& CacheLock() {
  static detail::LibraryMutex lock{"CCM CacheLock"};
  return lock;
}
// Keyed by the code text as the caller supplied it; hold CacheLock for every lookup and insertion.
// std::map leaves existing nodes where they are when it inserts, so borrowed pointers survive
// other threads adding codes.
std::map<std::string, std::vector<float>>& CustomCCMCache() {
  // Allocated once and not deleted, so the entries outlast the destruction of static objects at
  // process exit.
  static auto* cache = new std::map<std::string, std::vector<float>>;
  return *cache;
}

// Gives the layout code the kernel expects for a pixel format. For a format that is not listed it
// returns false and leaves *layout as it was.
bool PixelFormatToColorLayoutCode(PixelFormatEnums format, unsigned int* layout) {
  switch (static_cast<int>(format)) {
    case 27:
      *layout = 2;
      return true;  // BGR8
    case 28:
      *layout = 3;
      return true;  // BGRa8
    case 90:
      *layout = 4;
      return true;  // BGR16
    case 83:
      *layout = 5;
      return true;  // BGRa16
    case 63:
      *layout = 6;
      return true;  // RGB8
    case 56:
      *layout = 7;
      return true;  // RGBa8
    case 73:
      *layout = 8;
      return true;  // RGB16
    case 62:
      *layout = 9;
      return true;  // RGBa16
    default:
      return false;
  }
}

// The two formats are checked independently, so they may differ in channel order, depth and alpha:
// BGR8 into RGBa16 passes. The layout itself is discarded here; CorrectInto asks for it again.
bool IsColorCorrectionSupported(PixelFormatEnums source, PixelFormatEnums destination) {
  unsigned int layout = 0;
  return PixelFormatToColorLayoutCode(source, &layout) && PixelFormatToColorLayoutCode(destination, &layout);
}

// Callers pass c_str() of temporary strings, which live only until the end of the calling
// statement, so the pointer must not be kept beyond this call.
void RefuseImage(const char* message, Error code) { KELV_THROW(code, "ValidateSrcAndDestImages", message); }

// The order matters: each pointer is tested before it is dereferenced, and the source comes first,
// so when both images are missing the message names srcImage.
void ValidateSrcAndDestImages(const ImagePtr& srcImage, const ImagePtr& destImage) {
  if (srcImage == nullptr)
    RefuseImage(GetParameterNotInitializedMessage("srcImage").c_str(), KELVORANE_ERR_INVALID_PARAMETER);
  if (srcImage->GetData() == nullptr)
    RefuseImage(GetImageNotInitializedMessage().c_str(), KELVORANE_ERR_INVALID_PARAMETER);
  if (destImage == nullptr)
    RefuseImage(GetParameterNotInitializedMessage("destImage").c_str(), KELVORANE_ERR_INVALID_PARAMETER);
  if (destImage->GetData() == nullptr)
    RefuseImage(GetImageNotInitializedMessage().c_str(), KELVORANE_ERR_INVALID_PARAMETER);
  ImageUtil::CheckNotReleased("ValidateSrcAndDestImages", srcImage);
  ImageUtil::CheckNotReleased("ValidateSrcAndDestImages", destImage);
  // The kernel is given only the source's height and width and uses them for both buffers, so the
  // destination has to match exactly.
  if (srcImage->GetWidth() != destImage->GetWidth() || srcImage->GetHeight() != destImage->GetHeight())
    RefuseImage(GetImageSizeMismatchMessage(
                    TranslateText("Desination image should be the same size as the source image."),
                    destImage->GetWidth(), destImage->GetHeight(), srcImage->GetWidth(), srcImage->GetHeight())
                    .c_str(),
                KELVORANE_ERR_INVALID_PARAMETER);
  if (!IsColorCorrectionSupported(srcImage->GetPixelFormat(), destImage->GetPixelFormat()))
    RefuseImage(GetColorCorrectionNotSupportedMessage(PixelFormatEnumToSymbolicName(srcImage->GetPixelFormat()),
                                                      PixelFormatEnumToSymbolicName(destImage->GetPixelFormat()))
                    .c_str(),
                KELVORANE_ERR_NOT_IMPLEMENTED);
}

// Splits at commas (empty tokens skipped) and reads each token as strtof does; a token that does not
// begin with a finite number makes the whole text invalid.
bool ParseCoefficients(const std::string& plain, std::vector<float>* numbers) {
  size_t pos = 0;
  while (pos < plain.size()) {
    size_t end = plain.find(',', pos);
    // The last token has no comma behind it and runs to the end of the text.
    if (end == std::string::npos) end = plain.size();
    if (end > pos) {
      const std::string token = plain.substr(pos, end - pos);
      char* stop = nullptr;
      // strtof sets errno on a range error but does not clear it on success, so an older ERANGE
      // would otherwise reject a good number.
      errno = 0;
      const float value = std::strtof(token.c_str(), &stop);
      // Three separate failures: no number at the start of the token, a value outside float's
      // range, and the words "inf" or "nan", which strtof accepts without an error.
      if (stop == token.c_str() || errno == ERANGE || !std::isfinite(value)) return false;
      numbers->push_back(value);
    }
    pos = end + 1;
  }
  // Nine numbers make a 3x3 matrix and 27 a 3x9 one. On false the vector may hold a partial list,
  // which the caller must drop.
  return numbers->size() == 9 || numbers->size() == 27;
}

// Expects 9 or 27 numbers in a vector that stays alive, in practice a cache entry, because only
// its data pointer is taken. Three rows are fixed, so 27 numbers give 27 / 3 = 9 columns. That
// form also needs a luminance for the temperature, and without one the selection fails although
// the code itself parsed.
bool SelectStoredNumbers(const std::vector<float>& numbers, int temperature, MatrixSelection* selection) {
  selection->matrix.rows = 3;
  selection->matrix.columns = static_cast<int32_t>(numbers.size() / 3);
  selection->matrix.coefficients = numbers.data();
  if (numbers.size() == 27) return ImageUtil::FindCalibratedLuminance(temperature, &selection->luminance);
  return true;
}

bool GetCustomCCM(const CCMSettings& settings, MatrixSelection* selection) {
  const std::string& code = settings.CustomCCMCode;
  {
    detail::LockGuard<detail::LibraryMutex> lock(CacheLock());
    auto found = CustomCCMCache().find(code);
    if (found != CustomCCMCache().end())
      return SelectStoredNumbers(found->second, settings.ColorTemperature, selection);
  }
  // Decoding and parsing run without the lock, so a new code does not hold up threads whose codes
  // are already cached. A code that fails is not stored and is decoded again on the next request.
  std::string plain;
  if (!ImageUtil::DecryptHexText(code, plain) || plain.empty()) return false;
  std::vector<float> numbers;
  if (!ParseCoefficients(plain, &numbers)) return false;
  detail::LockGuard<detail::LibraryMutex> lock(CacheLock());
  // Another thread may have stored the same code meanwhile: the kernel always gets the stored entry.
  const auto& stored = CustomCCMCache().emplace(code, std::move(numbers)).first->second;
  // The temperature is not part of the cache key; the luminance is looked up anew on each request,
  // so one entry serves different temperatures.
  return SelectStoredNumbers(stored, settings.ColorTemperature, selection);
}

// Returns false for combinations that have no matrix and leaves the wording of the error to
// CorrectInto. A custom code bypasses the sensor, type and application tests below.
bool GetCCM(const CCMSettings& settings, MatrixSelection* selection) {
  // Only sRGB and microscopy are tested for: any other colour space reads as OFF, any other
  // application as generic.
  if (!settings.CustomCCMCode.empty()) return GetCustomCCM(settings, selection);
  if (settings.Sensor != IMX250) return false;
  const int temperature = static_cast<int>(settings.ColorTemperature);
  if (settings.Type == LINEAR) {
    if (settings.Application == CCM_APPLICATION_MICROSCOPY) return false;
    // A temperature without a linear matrix returns false and is reported as unsupported settings,
    // whereas the advanced branch throws its own message about the temperature.
    const float* coefficients = ImageUtil::FindLinearMatrix(temperature);
    if (coefficients == nullptr) return false;
    selection->matrix = {3, 3, coefficients};
    return true;
  }
  if (settings.Type != ADVANCED) return false;
  // Microscopy is tested first, so it decides the table even when the colour space is sRGB.
  const ImageUtil::AdvancedTable table = settings.Application == CCM_APPLICATION_MICROSCOPY
                                             ? ImageUtil::AdvancedTable::Microscopy
                                         : settings.ColorSpace == sRGB ? ImageUtil::AdvancedTable::SRGB
                                                                       : ImageUtil::AdvancedTable::ColorSpaceOff;
  const float* coefficients = ImageUtil::FindAdvancedMatrix(table, temperature);
  if (coefficients == nullptr)
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetCCM", "couldn't find CCM for given color correction temperature");
  selection->matrix = {3, 9, coefficients};
  if (!ImageUtil::FindCalibratedLuminance(temperature, &selection->luminance))
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "GetCCM",
               "couldn't find calibrated luma for given color correction temperature");
  return true;
}

void CorrectInto(const ImagePtr& srcImage, const ImagePtr& destImage, const CCMSettings& settings) {
  ValidateSrcAndDestImages(srcImage, destImage);
  MatrixSelection selection;
  if (!GetCCM(settings, &selection)) {
    // The same false result has two meanings: with a custom code present the code is blamed as an
    // invalid parameter, otherwise the settings are reported as not implemented.
    if (!settings.CustomCCMCode.empty())
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "CreateColorCorrected",
                 GetInvalidCustomCCMMessage(settings.CustomCCMCode));
    KELV_THROW(KELVORANE_ERR_NOT_IMPLEMENTED, "CreateColorCorrected",
               GetCCMSettingsNotSupportedMessage(settings.Sensor, settings.Type, settings.ColorTemperature,
                                                 settings.ColorSpace, settings.Application));
  }
  CorrectionKernelSettings kernel;
  kernel.applySRGB = settings.ColorSpace == sRGB;
  // The form follows from the matrix width: nine columns select form 2, three columns form 1.
  kernel.form = selection.matrix.columns == 9 ? 2 : 1;
  kernel.matrix = selection.matrix;
  kernel.targetLuminance = selection.luminance;
  unsigned int srcLayout = 0, destLayout = 0;
  // The results can be ignored because ValidateSrcAndDestImages has already refused formats
  // without a layout code.
  PixelFormatToColorLayoutCode(srcImage->GetPixelFormat(), &srcLayout);
  PixelFormatToColorLayoutCode(destImage->GetPixelFormat(), &destLayout);
  Demosaic::ApplyColorCorrection(&kernel, srcLayout, srcImage->GetData(), static_cast<int>(srcImage->GetHeight()),
                                 static_cast<int>(srcImage->GetWidth()), destLayout, destImage->GetData());
}

}  // namespace

ImagePtr ImageUtilityCCM::CreateColorCorrected(const ImagePtr& srcImage, const CCMSettings& settings) {
  // Refused before the source's alpha samples are copied below.
  if (srcImage.IsValid()) ImageUtil::CheckNotReleased("CreateColorCorrected", srcImage);
  const size_t width = srcImage->GetWidth(), height = srcImage->GetHeight();
  const PixelFormatEnums format = srcImage->GetPixelFormat();
  ImagePtr result = Image::Create();
  // The result takes the source's format, so source and destination layouts are equal on this path
  // and the bytes can be copied across as they are.
  result->ResetImage(width, height, srcImage->GetXOffset(), srcImage->GetYOffset(), format);
  // The kernel leaves alpha samples alone: the new image takes the source's, never stale memory.
  if (srcImage->GetData() != nullptr && result->GetData() != nullptr)
    std::memcpy(result->GetData(), srcImage->GetData(),
                result->GetImageSize() < srcImage->GetImageSize() ? result->GetImageSize() : srcImage->GetImageSize());
  // A source without data skips the copy above and is refused here by the validation.
  CorrectInto(srcImage, result, settings);
  return result;
}

// Writes into the caller's image without resizing or converting it, so it must already have the
// source's size and a supported format. No samples are copied beforehand: an alpha channel in the
// destination keeps its own values.
void ImageUtilityCCM::CreateColorCorrected(const ImagePtr& srcImage, ImagePtr& destImage, const CCMSettings& settings) {
  CorrectInto(srcImage, destImage, settings);
}

}  // namespace Kelvorane
