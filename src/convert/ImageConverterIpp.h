// The accelerated converter: every slot of ImageConverter done with the image primitives (copies, channel
// moves, bit-depth changes, grey, colour-filter interpolation, studio-range YCbCr) or, where it has no
// primitive of its own, by the portable operation. JPEG payloads are decoded with its JPEGDecoder.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "convert/ImageConverter.h"
#include "foundation/LockCheck.h"

namespace Kelvorane {

// Decodes a JPEGMono8 / JPEGColor8 payload into an image already reset to the decoded geometry; the
// destination's pixel format chooses the output colour. Returns a JpegPayload::JpegStatus value.
class JPEGDecoder {
 public:
  virtual ~JPEGDecoder() = default;
  int32_t Decode(const Image& source, Image& destination) const;
};

class ImageConverterIpp : public ImageConverter {
 public:
  ImageConverterIpp();
  ~ImageConverterIpp() override;

  void ConvertToMono8(const Image& src, Image& dst) override;
  void ConvertToMono16(const Image& src, Image& dst) override;
  void ConvertToRGB(const Image& src, Image& dst) override;
  void ConvertToRGBU(const Image& src, Image& dst) override;
  void ConvertMono8ToBGR(const Image& src, Image& dst) override;
  void ConvertMono16ToBGR(const Image& src, Image& dst) override;
  void ConvertYUV411ToBGR(const Image& src, Image& dst) override;
  void ConvertRGB8ToBGR(const Image& src, Image& dst) override;
  void ConvertBayerImageToBGR(const Image& src, Image& dst) override;
  void ConvertBayer16ImageToBGR(const Image& src, Image& dst) override;
  void ConvertBGRUToBGR(const Image& src, Image& dst) override;
  void ConvertBGR16ToBGR(const Image& src, Image& dst) override;
  void ConvertMono8ToBGRU(const Image& src, Image& dst) override;
  void ConvertMono16ToBGRU(const Image& src, Image& dst) override;
  void ConvertYUV411ToBGRU(const Image& src, Image& dst) override;
  void ConvertRGB8ToBGRU(const Image& src, Image& dst) override;
  void ConvertBayerImageToBGRU(const Image& src, Image& dst) override;
  void ConvertBayer16ImageToBGRU(const Image& src, Image& dst) override;
  void ConvertBGRToBGRU(const Image& src, Image& dst) override;
  void ConvertBGRU16ToBGRU(const Image& src, Image& dst) override;
  void ConvertBayer16ImageToBGR16(const Image& src, Image& dst) override;
  void ConvertBGRU16ToBGR16(const Image& src, Image& dst) override;
  void ConvertYUV422Helper(const Image& src, Image& dst, PixelFormatEnums format) override;
  void ConvertYUV444Helper(const Image& src, Image& dst, PixelFormatEnums format) override;
  void ConvertYCbCr411Helper(const Image& src, Image& dst, PixelFormatEnums format) override;
  void ConvertYCbCr422Helper(const Image& src, Image& dst, PixelFormatEnums format) override;
  void ConvertYCbCr8Helper(const Image& src, Image& dst, PixelFormatEnums format) override;
  void ConvertJPEGHelper(const Image& src, Image& dst) override;
  void ConvertJPEGMono8Helper(const Image& src, Image& dst) override;
  void ConvertJPEGColor8Helper(const Image& src, Image& dst) override;
  void PerformDeepCopy(const Image& src, Image& dst) override;

 private:
  void Planar444(const Image& src, Image& dst, PixelFormatEnums format, bool uyv, const char* function);
  void DecodeJpeg(const Image& src, Image& dst, const char* function);

  // 16-bit three-channel scratch of the colour-filter path of 16-bit Bayer to 8-bit colour, kept between
  // calls and replaced only when an image does not fit.
  uint16_t* m_scratch = nullptr;
  uint64_t m_scratchCapacity = 0;
  int32_t m_scratchStep = 0;
  uint64_t m_scratchRows = 0;
  std::unique_ptr<JPEGDecoder> m_jpegDecoder;
  detail::LibraryMutex m_scratchMutex{"ImageConverterIpp::scratchMutex"};
};

}  // namespace Kelvorane
