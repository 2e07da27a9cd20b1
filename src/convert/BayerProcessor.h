// The Bayer colour-processing front end: turns a Bayer image into colour with the demosaic library, using
// the codes it understands. The block method on images whose height is a multiple of 4 is split into bands of
// rows demosaiced by two threads at once, the caller and a worker of the library's pool; everything else runs
// on the caller's thread. Asked to, the bands of an 8-bit four-channel result are demosaiced piece by piece
// into a small three-channel buffer and moved from there into the four-byte pixels with alpha 255
// (FillsAlpha): one write of every destination byte instead of a demosaic that keeps the fourth bytes and an
// alpha pass after it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Kelvorane {

class BayerProcessor {
 public:
  BayerProcessor() = default;
  BayerProcessor(const BayerProcessor&) = delete;
  BayerProcessor& operator=(const BayerProcessor&) = delete;

  // Formats are PixelFormatEnums values, the colour processing a resolved ColorProcessingAlgorithm value
  // and the colour filter the PixelColorFilterEnums value of the source. Buffers hold their rows back to
  // back. Throws -1001 when the demosaic library refuses, -1021 when it runs out of memory. The fourth byte of
  // a four-channel destination is left as it is, unless setAlpha is given where FillsAlpha holds: then it is
  // set to 255 in every pixel.
  void ProcessImage(int32_t sourceFormat, const void* source, int32_t height, int32_t width, int32_t destinationFormat,
                    void* destination, int32_t colorProcessing, int32_t colorFilter, bool setAlpha = false);

  // Whether ProcessImage can set the fourth byte itself, piece by piece as it demosaics: the block method's
  // bands with a BGRa8 or RGBa8 destination (the caller then needs no alpha pass of its own).
  static bool FillsAlpha(int32_t colorProcessing, int32_t destinationFormat, uint64_t height, uint64_t width);

  // The tables from the caller's codes to the demosaic library's.
  static int32_t ColorProcessingToDemosaicMethod(int32_t colorProcessing);
  static int32_t PixelFormatToColorLayout(int32_t pixelFormat);
  static int32_t ColorFilterToBayerTile(int32_t colorFilter);

 private:
  // The body each thread of the worker pool runs over the bands it claims, the caller's thread among them:
  // demosaics bands [first, last) of the array at `bands` and records in each whether it succeeded (a loop body
  // of the pool must not throw).
  static void BayerWorkerThread(void* bands, ptrdiff_t first, ptrdiff_t last);
};

}  // namespace Kelvorane
