// The Bayer colour-processing front end: turns a Bayer image into colour with the demosaic library, using
// the codes it understands. The block method on images whose height is a multiple of 4 is split into two
// halves demosaiced at once on the demosaic worker pool; everything else runs on the caller's thread.
#pragma once

#include <cstdint>

namespace Kelvorane {

class BayerProcessor {
 public:
  BayerProcessor() = default;
  BayerProcessor(const BayerProcessor&) = delete;
  BayerProcessor& operator=(const BayerProcessor&) = delete;

  // Formats are PixelFormatEnums values, the colour processing a resolved ColorProcessingAlgorithm value
  // and the colour filter the PixelColorFilterEnums value of the source. Buffers hold their rows back to
  // back. Throws -1001 when the demosaic library refuses, -1021 when it runs out of memory.
  void ProcessImage(int32_t sourceFormat, const void* source, int32_t height, int32_t width, int32_t destinationFormat,
                    void* destination, int32_t colorProcessing, int32_t colorFilter);

  // The tables from the caller's codes to the demosaic library's.
  static int32_t ColorProcessingToDemosaicMethod(int32_t colorProcessing);
  static int32_t PixelFormatToColorLayout(int32_t pixelFormat);
  static int32_t ColorFilterToBayerTile(int32_t colorFilter);
};

}  // namespace Kelvorane
