// The converter of images between pixel formats. ImageConverter is the portable converter: its 31 virtual
// slots in a fixed order do the pixel work, the non-virtual operations (Convert, the routing by destination,
// the unpacking of packed formats, Decompress) reach the pixel work through the slots. ImageConverterIpp
// (ImageConverterIpp.h) overrides every slot with the image primitives and is the one process-wide converter
// (ProcessConverter).
//
// Pixel buffers are width x height pixels back to back from GetData in the format's layout.
#pragma once

#include <cstdint>
#include <memory>

#include <kelvorane/ImageDefs.h>
#include <kelvorane/PixelFormatEnums.h>
#include "convert/AlphaChannelSetter.h"
#include "convert/BayerProcessor.h"
#include "convert/HuffmanImageDecoder.h"

namespace Kelvorane {

class Image;
class ImageImpl;

class ImageConverter {
 public:
  ImageConverter();
  virtual ~ImageConverter();
  ImageConverter(const ImageConverter&) = delete;
  ImageConverter& operator=(const ImageConverter&) = delete;

  // ---- Entry -----------------------------------------------------------------------------------------
  void Convert(const Image* source, PixelFormatEnums format, Image* destination);
  std::shared_ptr<Image> Convert(const Image* source, PixelFormatEnums format);
  void Decompress(const Image* source, Image* destination);
  static PixelFormatEnums GetDecompressedPixelFormat(PixelFormatEnums format);
  // A refused count (0) is the library's -1009 with the decoder's text.
  void SetNumDecompressionThreads(uint32_t count);
  uint32_t GetNumDecompressionThreads() const;

  // ---- Slots, in their fixed order ---------------------------------------------------------------------
  virtual void ConvertToMono8(const Image& src, Image& dst);                                  // 0
  virtual void ConvertToMono16(const Image& src, Image& dst);                                 // 1
  virtual void ConvertToRGB(const Image& src, Image& dst);                                    // 2
  virtual void ConvertToRGBU(const Image& src, Image& dst);                                   // 3
  virtual void ConvertMono8ToBGR(const Image& src, Image& dst);                               // 4
  virtual void ConvertMono16ToBGR(const Image& src, Image& dst);                              // 5
  virtual void ConvertYUV411ToBGR(const Image& src, Image& dst);                              // 6
  virtual void ConvertRGB8ToBGR(const Image& src, Image& dst);                                // 7
  virtual void ConvertBayerImageToBGR(const Image& src, Image& dst);                          // 8
  virtual void ConvertBayer16ImageToBGR(const Image& src, Image& dst);                        // 9
  virtual void ConvertBGRUToBGR(const Image& src, Image& dst);                                // 10
  virtual void ConvertBGR16ToBGR(const Image& src, Image& dst);                               // 11
  virtual void ConvertMono8ToBGRU(const Image& src, Image& dst);                              // 12
  virtual void ConvertMono16ToBGRU(const Image& src, Image& dst);                             // 13
  virtual void ConvertYUV411ToBGRU(const Image& src, Image& dst);                             // 14
  virtual void ConvertRGB8ToBGRU(const Image& src, Image& dst);                               // 15
  virtual void ConvertBayerImageToBGRU(const Image& src, Image& dst);                         // 16
  virtual void ConvertBayer16ImageToBGRU(const Image& src, Image& dst);                       // 17
  virtual void ConvertBGRToBGRU(const Image& src, Image& dst);                                // 18
  virtual void ConvertBGRU16ToBGRU(const Image& src, Image& dst);                             // 19
  virtual void ConvertBayer16ImageToBGR16(const Image& src, Image& dst);                      // 20
  virtual void ConvertBGRU16ToBGR16(const Image& src, Image& dst);                            // 21
  virtual void ConvertYUV422Helper(const Image& src, Image& dst, PixelFormatEnums format);    // 22
  virtual void ConvertYUV444Helper(const Image& src, Image& dst, PixelFormatEnums format);    // 23
  virtual void ConvertYCbCr411Helper(const Image& src, Image& dst, PixelFormatEnums format);  // 24
  virtual void ConvertYCbCr422Helper(const Image& src, Image& dst, PixelFormatEnums format);  // 25
  virtual void ConvertYCbCr8Helper(const Image& src, Image& dst, PixelFormatEnums format);    // 26
  virtual void ConvertJPEGHelper(const Image& src, Image& dst);                               // 27
  virtual void ConvertJPEGMono8Helper(const Image& src, Image& dst);                          // 28
  virtual void ConvertJPEGColor8Helper(const Image& src, Image& dst);                         // 29
  virtual void PerformDeepCopy(const Image& src, Image& dst);                                 // 30

  // ---- Routing by source for the colour, raw and 16-bit destinations ------------------------------------
  void ConvertToBGR(const Image& src, Image& dst);
  void ConvertToBGRU(const Image& src, Image& dst);
  void ConvertToBGR16(const Image& src, Image& dst);
  void ConvertToRGB16(const Image& src, Image& dst);
  void ConvertToRaw8(const Image& src, Image& dst);
  void ConvertToRaw16(const Image& src, Image& dst);

  // ---- Unpacking and shared steps -----------------------------------------------------------------------
  // Layout flag: true for the PFNC "p" layouts, false for the GigE Vision Packed ones; unpacked 10- and
  // 12-bit sources read one word per pixel whatever the flag.
  void ConvertMono12Helper(const Image& src, Image& dst, PixelFormatEnums target, bool pLayout);
  void ConvertMono10Helper(const Image& src, Image& dst, PixelFormatEnums target, bool pLayout);
  void ConvertMono14ToMono16(const Image& src, Image& dst);
  void ConvertMono14ToBGRU(const Image& src, Image& dst);
  void ConvertBayer10Helper(const Image& src, Image& dst, PixelFormatEnums target, bool pLayout);
  void ConvertBayer12Helper(const Image& src, Image& dst, PixelFormatEnums target, bool pLayout);
  // Full-range YUV 4:1:1 to RGB8 / RGBa8 (the portable equations).
  void ConvertYUV411ToRGBHelper(const Image& src, Image& dst);
  void ConvertYUV411ToRGBUHelper(const Image& src, Image& dst);
  void CopyRawImageData(const Image& src, Image& dst);
  // Width x height, counted in 64 bits.
  static uint64_t GetPixelCount(const Image& image);

  // Tile-preserving maps of 10- and 12-bit Bayer formats (-1009 for any other format).
  static PixelFormatEnums GetBayer8FromBayer10(PixelFormatEnums format);
  static PixelFormatEnums GetBayer16FromBayer10(PixelFormatEnums format);
  static PixelFormatEnums GetBayer8FromBayer12(PixelFormatEnums format);
  static PixelFormatEnums GetBayer16FromBayer12(PixelFormatEnums format);

  // Portable element operations (the accelerated class keeps using them).
  void ConvertRGB8ToMono8(const Image& src, Image& dst);

  // Temporary image of the source's geometry in another format.
  static std::shared_ptr<Image> MakeTemporary(const Image& src, PixelFormatEnums format);

 protected:
  void RouteToBGR(const Image& src, Image& dst, bool four);
  // The colour processing a Bayer slot applies: the source's request, or the process-wide default for 0.
  static int32_t ColorProcessingOf(const Image& src);
  // Bayer slots' front end call; setAlpha as BayerProcessor::ProcessImage's.
  void ProcessBayer(const Image& src, Image& dst, int32_t colorProcessing, bool setAlpha = false);
  // Refusals of the RGB8 and RGBa8 routing name both formats (the accelerated converter) or give the
  // general "not supported" text (the portable one).
  bool m_refusalNamesFormats = false;
  AlphaChannelSetter m_alphaChannelSetter;
  BayerProcessor m_bayerProcessor;
  HuffmanDecoder::HuffmanImageDecoder m_decoder;
};

// The process-wide converter, built while the library loads and torn down at exit.
ImageConverter& ProcessConverter();

}  // namespace Kelvorane
