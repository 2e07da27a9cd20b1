// JPEG payloads (JPEGMono8, JPEGColor8) through libjpeg-turbo's TurboJPEG API.
#include "PayloadEncoders.h"

#include <turbojpeg.h>

#include <memory>
#include <string>

namespace norq::payload {
namespace {

// Largest side a JPEG frame header can describe in libjpeg.
constexpr uint32_t kMaxJpegSide = 65500;

struct HandleCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
// TurboJPEG allocates the output buffer, so it has to go back through tjFree, not delete.
struct BufferFreer {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

std::vector<uint8_t> EncodeJpeg(const uint8_t* pixels, uint32_t width, uint32_t height, JpegKind kind, int quality,
                                Subsampling subsampling) {
  // The upper bound also keeps the int casts and the row pitch below in range: at most 65500 x 3 =
  // 196500.
  if (width == 0 || height == 0 || width > kMaxJpegSide || height > kMaxJpegSide)
    throw PayloadError("EncodeJpeg: image size " + std::to_string(width) + "x" + std::to_string(height) +
                       " is outside 1..65500 per side");
  if (pixels == nullptr) throw PayloadError("EncodeJpeg: pixels are null");
  if (quality < 1 || quality > 100)
    throw PayloadError("EncodeJpeg: quality " + std::to_string(quality) + " is outside 1..100");

  int pixelFormat = 0;
  int channels = 0;
  switch (kind) {
    case JpegKind::Mono8:
      pixelFormat = TJPF_GRAY;
      channels = 1;
      break;
    case JpegKind::Color8FromRgb8:
      pixelFormat = TJPF_RGB;
      channels = 3;
      break;
    case JpegKind::Color8FromBgr8:
      pixelFormat = TJPF_BGR;
      channels = 3;
      break;
    default:
      throw PayloadError("EncodeJpeg: unknown JPEG kind " + std::to_string(static_cast<int>(kind)));
  }
  // Grey input keeps this value, and its subsampling argument is not even checked.
  int sampling = TJSAMP_GRAY;
  if (channels == 3) {
    switch (subsampling) {
      case Subsampling::Chroma444:
        sampling = TJSAMP_444;
        break;
      case Subsampling::Chroma422:
        sampling = TJSAMP_422;
        break;
      case Subsampling::Chroma420:
        sampling = TJSAMP_420;
        break;
      default:
        throw PayloadError("EncodeJpeg: unknown subsampling " + std::to_string(static_cast<int>(subsampling)));
    }
  }

  std::unique_ptr<void, HandleCloser> handle(tjInitCompress());
  // Without a handle there is no instance to ask, so null requests the library's global error
  // text.
  if (!handle)
    throw PayloadError(std::string("EncodeJpeg: cannot start the JPEG compressor: ") + tjGetErrorStr2(nullptr));
  // A null buffer makes tjCompress2 allocate the output itself. The pitch it gets is width x
  // channels because rows are packed: 640 RGB pixels take 1920 bytes.
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle.get(), pixels, static_cast<int>(width), static_cast<int>(width) * channels,
                             static_cast<int>(height), pixelFormat, &raw, &size, sampling, quality, 0);
  // Takes ownership before rc is checked, so a buffer left by a failed call is freed too; a null
  // pointer is simply not passed to the deleter.
  std::unique_ptr<unsigned char, BufferFreer> jpeg(raw);
  if (rc != 0) throw PayloadError(std::string("EncodeJpeg: compression failed: ") + tjGetErrorStr2(handle.get()));
  // size is the compressed length, which may be less than what was allocated, so only that many
  // bytes are copied.
  return std::vector<uint8_t>(jpeg.get(), jpeg.get() + size);
}

}  // namespace norq::payload
