// Conversions through Image::Convert (the process-wide accelerated converter) and through a portable
// converter object, on tiny hand-computed images.
#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include "PayloadEncoders.h"
#include "convert/ImageConverter.h"
#include "demosaic/Demosaic.h"
#include "image/ImageData.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Kelvorane;
using Bytes = std::vector<uint8_t>;

// Lays 16-bit values out low byte first, as the 16-bit pixel formats keep them in memory: 0x3210
// becomes the bytes 0x10, 0x32. The tables can then give whole words for sources and for expected
// results.
Bytes Words(std::initializer_list<uint16_t> words) {
  Bytes b;
  for (uint16_t w : words) {
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
  }
  return b;
}

// An image owning a copy of `bytes` (the buffer is as large as the format needs, at least the bytes).
ImagePtr Make(PixelFormatEnums format, size_t w, size_t h, const Bytes& bytes) {
  ImagePtr image = Image::Create(w, h, 0, 0, format, nullptr);
  EXPECT_GE(image->GetBufferSize(), bytes.size());
  // The expectation above records a buffer that is too small but does not stop, so the copy is
  // capped at the buffer's size. When the buffer is the larger one, its tail keeps what
  // Image::Create left there.
  std::memcpy(image->GetData(), bytes.data(), std::min(bytes.size(), size_t(image->GetBufferSize())));
  return image;
}

// Takes the whole buffer, not just the pixels, so an expected byte list must match the buffer size
// of the result exactly and a result with surplus bytes fails the comparison.
Bytes BytesOf(const ImagePtr& image) {
  const auto* p = static_cast<const uint8_t*>(image->GetData());
  return Bytes(p, p + image->GetBufferSize());
}

// Outcome of a call as FailureOf reports it. Code 0 with an empty message means that nothing was
// thrown.
struct Failure {
  int code = 0;
  std::string message;
};
// Turns a library exception into a value, so that one table can compare codes and texts of many
// calls. Other exception types are not caught here and end the running test as a failure.
Failure FailureOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Exception& e) {
    return {e.GetError(), e.GetErrorMessage()};
  }
  return {};
}

// One conversion of a w by h image: the source bytes as they lie in memory and the complete buffer
// expected from the destination format.
struct Case {
  const char* name;
  PixelFormatEnums source;
  size_t w, h;
  Bytes in;
  PixelFormatEnums destination;
  Bytes out;
};

// Runs each row through Image::Convert with one colour processing for the whole table. A row whose
// conversion throws ends the table there, because there is no result image to look at; a row with
// wrong bytes is reported and the next one still runs.
void RunTable(const std::vector<Case>& cases, ColorProcessingAlgorithm cp = COLOR_PROCESSING_DEFAULT) {
  for (const Case& c : cases) {
    ImagePtr out;
    // The source is a temporary that is gone after this statement, so the result has to stand on
    // its own memory when its bytes are read below.
    const Failure f = FailureOf([&] { out = Make(c.source, c.w, c.h, c.in)->Convert(c.destination, cp); });
    ASSERT_EQ(f.code, 0) << c.name << ": " << f.message;
    EXPECT_EQ(out->GetPixelFormat(), c.destination) << c.name;
    EXPECT_EQ(BytesOf(out), c.out) << c.name;
  }
}

// Two narrowings from 16 to 8 bits are pinned, and they differ. The BGR16 row fits adding 128,
// dropping the low byte and clamping: 128 gives 1, 32767 gives 128, 65535 gives 255. The Mono16
// rows fit dividing by 257 and rounding: 128 gives 0, 129 gives 1, 32767 gives 127. Swapping one
// formula for the other breaks these rows.
TEST(AcceleratedConverter, ExactFormulasAndUnpackers) {
  // The packed layouts can be followed by hand. Mono12p stores low bits first, so 0x21 0x43 0x65
  // holds 0x321 and 0x654, which become 0x32 and 0x65 in Mono8 and 0x3210 and 0x6540 in Mono16.
  // Mono12Packed keeps the high bytes outside and the low nibbles in the middle: 0x12 0x43 0x65
  // holds 0x123 and 0x654. In Mono10p the bytes 0x01 0x0A start with 0x201, which becomes 0x80.
  RunTable({
      {"grey weights",
       PixelFormat_RGB8,
       5,
       1,
       {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128},
       PixelFormat_Mono8,
       {255, 76, 150, 29, 128}},
      {"scale 16 to 8",
       PixelFormat_BGR16,
       2,
       1,
       Words({0, 127, 128, 32767, 32768, 65535}),
       PixelFormat_BGR8,
       {0, 0, 1, 128, 128, 255}},
      {"reduce 16 to 8",
       PixelFormat_Mono16,
       5,
       1,
       Words({0, 128, 129, 32767, 65535}),
       PixelFormat_BGR8,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 127, 127, 127, 255, 255, 255}},
      {"Mono16 to Mono8 goes through RGB8",
       PixelFormat_Mono16,
       3,
       1,
       Words({129, 32767, 65535}),
       PixelFormat_Mono8,
       {1, 127, 255}},
      {"Mono12p", PixelFormat_Mono12p, 2, 1, {0x21, 0x43, 0x65}, PixelFormat_Mono8, {0x32, 0x65}},
      {"Mono12p 16", PixelFormat_Mono12p, 2, 1, {0x21, 0x43, 0x65}, PixelFormat_Mono16, Words({0x3210, 0x6540})},
      {"Mono12Packed", PixelFormat_Mono12Packed, 2, 1, {0x12, 0x43, 0x65}, PixelFormat_Mono8, {0x12, 0x65}},
      {"Mono12Packed 16",
       PixelFormat_Mono12Packed,
       2,
       1,
       {0x12, 0x43, 0x65},
       PixelFormat_Mono16,
       Words({0x1230, 0x6540})},
      {"Mono10Packed", PixelFormat_Mono10Packed, 2, 1, {0x80, 0x21, 0xC0}, PixelFormat_Mono8, {0x80, 0xC0}},
      {"Mono10Packed 16",
       PixelFormat_Mono10Packed,
       2,
       1,
       {0x80, 0x21, 0xC0},
       PixelFormat_Mono16,
       Words({0x8040, 0xC080})},
      {"Mono10p", PixelFormat_Mono10p, 4, 1, {0x01, 0x0A, 0x30, 0xC0, 0x80}, PixelFormat_Mono8, {0x80, 0, 0, 0x80}},
      {"Mono10p width 6 (second group half used)",
       PixelFormat_Mono10p,
       6,
       1,
       {0x01, 0x0A, 0x30, 0xC0, 0x80, 0xFF, 0x03, 0},
       PixelFormat_Mono8,
       {0x80, 0, 0, 0x80, 0xFF, 0}},
      {"Mono12 words", PixelFormat_Mono12, 2, 1, Words({0x0FFF, 0x0800}), PixelFormat_Mono8, {0xFF, 0x80}},
      {"Mono12 words 16", PixelFormat_Mono12, 2, 1, Words({0x0FFF, 0x0800}), PixelFormat_Mono16,
       Words({0xFFF0, 0x8000})},
      {"Mono10 word", PixelFormat_Mono10, 1, 1, Words({0x03FF}), PixelFormat_Mono16, Words({0xFFC0})},
      {"Mono14 to Mono16", PixelFormat_Mono14, 1, 1, Words({0x3FFF}), PixelFormat_Mono16, Words({0xFFFC})},
      {"Mono14 to BGR8", PixelFormat_Mono14, 1, 1, Words({0x3FFF}), PixelFormat_BGR8, {0xFF, 0xFF, 0xFF}},
      {"Mono12p odd width",
       PixelFormat_Mono12p,
       3,
       1,
       {0x21, 0x43, 0x65, 0x87, 0x09},
       PixelFormat_Mono8,
       {0x32, 0x65, 0x98}},
      {"Mono12p to BGRa8",
       PixelFormat_Mono12p,
       2,
       1,
       {0x21, 0x43, 0x65},
       PixelFormat_BGRa8,
       {0x32, 0x32, 0x32, 255, 0x65, 0x65, 0x65, 255}},
      {"BGR8 to RGB8", PixelFormat_BGR8, 2, 1, {1, 2, 3, 4, 5, 6}, PixelFormat_RGB8, {3, 2, 1, 6, 5, 4}},
      {"BGR8 to RGBa8", PixelFormat_BGR8, 2, 1, {1, 2, 3, 4, 5, 6}, PixelFormat_RGBa8, {3, 2, 1, 255, 6, 5, 4, 255}},
      {"RGB8 to BGRa8", PixelFormat_RGB8, 1, 1, {1, 2, 3}, PixelFormat_BGRa8, {3, 2, 1, 255}},
      {"Mono8 to BGRa8", PixelFormat_Mono8, 2, 1, {7, 9}, PixelFormat_BGRa8, {7, 7, 7, 255, 9, 9, 9, 255}},
      {"Mono16 to BGRa8", PixelFormat_Mono16, 1, 1, Words({32767}), PixelFormat_BGRa8, {127, 127, 127, 255}},
      {"BGRa8 to BGR8", PixelFormat_BGRa8, 1, 1, {1, 2, 3, 4}, PixelFormat_BGR8, {1, 2, 3}},
      {"BayerRG12Packed keeps its mosaic as BayerGR8",
       PixelFormat_BayerRG12Packed,
       2,
       1,
       {0x12, 0x43, 0x65},
       PixelFormat_BayerGR8,
       {0x12, 0x65}},
      {"same format is a copy", PixelFormat_Mono8, 3, 1, {1, 2, 3}, PixelFormat_Mono8, {1, 2, 3}},
  });
}

// Neutral chroma (128) leaves only the luma, so black and white show which byte is taken as luma
// in each layout. Luma 16 must give 0, and luma 255 lies above studio white and must clamp to 255.
TEST(AcceleratedConverter, StudioRangeYCbCrAnchors) {
  const Bytes white3 = {255, 255, 255}, black3 = {0, 0, 0};
  // In the YUV411 row the bytes 128, 16, 255, 128, 16, 16 are chroma, two lumas, chroma, two
  // lumas, so the second pixel alone is white. YCbCr411 puts two lumas first, and the same picture
  // is written 16, 255, 128, 16, 16, 128. The odd YUV422 width ends with one chroma byte and one
  // luma for its third pixel.
  RunTable({
      {"YCbCr8 black and white",
       PixelFormat_YCbCr8,
       2,
       1,
       {16, 128, 128, 255, 128, 128},
       PixelFormat_BGR8,
       {0, 0, 0, 255, 255, 255}},
      {"YUV444 luma is the middle byte",
       PixelFormat_YUV444Packed,
       2,
       1,
       {128, 255, 128, 128, 16, 128},
       PixelFormat_RGB8,
       {255, 255, 255, 0, 0, 0}},
      {"YUV411 luma order",
       PixelFormat_YUV411Packed,
       4,
       1,
       {128, 16, 255, 128, 16, 16},
       PixelFormat_BGR8,
       {0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0}},
      {"YCbCr411 chroma in bytes 3 and 6",
       PixelFormat_YCbCr411_8,
       4,
       1,
       {16, 255, 128, 16, 16, 128},
       PixelFormat_BGRa8,
       {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
      {"YUV411 width 6: trailing pixels converted",
       PixelFormat_YUV411Packed,
       6,
       1,
       {128, 16, 255, 128, 16, 16, 128, 255, 16},
       PixelFormat_RGB8,
       {0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
      {"YUV422 odd width",
       PixelFormat_YUV422Packed,
       3,
       1,
       {128, 16, 128, 255, 128, 255},
       PixelFormat_BGR8,
       {0, 0, 0, 255, 255, 255, 255, 255, 255}},
      {"YCbCr422 to RGBa8 through BGRa8 and a swap",
       PixelFormat_YCbCr422_8,
       2,
       1,
       {16, 128, 255, 128},
       PixelFormat_RGBa8,
       {0, 0, 0, 255, 255, 255, 255, 255}},
  });
  // A saturated colour lands within one level of the equations (the last bit is ours).
  ImagePtr red = Make(PixelFormat_YCbCr8, 1, 1, {81, 90, 240})->Convert(PixelFormat_RGB8);
  // By the studio-range equations red is about 1.164 * (81 - 16) + 1.596 * (240 - 128), or 254.4,
  // while green and blue come out slightly below zero and clamp to 0. Hence the tolerance of one
  // level around 255, 0, 0.
  const auto* px = static_cast<const uint8_t*>(red->GetData());
  EXPECT_NEAR(px[0], 255, 1);
  EXPECT_NEAR(px[1], 0, 1);
  EXPECT_NEAR(px[2], 0, 1);
  (void)white3;
  (void)black3;
}

// Each row is a call that must throw, with the code and the text it must carry. Refusals of a
// format pair use -1003 or -3004, bad arguments use -1009, and a failure inside the colour
// processing uses -3001.
TEST(AcceleratedConverter, RefusalsCarryTheirCodesAndTexts) {
  // These sources are shared by several rows. They stay usable because a refused conversion is
  // expected to leave its source alone.
  const ImagePtr mono = Make(PixelFormat_Mono8, 2, 2, {1, 2, 3, 4});
  const ImagePtr bgr16 = Make(PixelFormat_BGR16, 1, 1, Words({1, 2, 3}));
  const ImagePtr bayer1 = Make(PixelFormat_BayerRG8, 1, 4, {1, 2, 3, 4});
  // An empty message means that only the code is compared. One row is looked at again by its index
  // after the loop, so the order of the rows matters.
  const struct {
    const char* name;
    std::function<void()> call;
    int code;
    std::string message;
  } cases[] = {
      {"polarized destination", [&] { mono->Convert(PixelFormat_BayerRGPolarized8); }, -3004,
       "Error converting source image from pixel format Mono8 to destination image pixel format BayerRGPolarized8."},
      {"YUV destination", [&] { mono->Convert(PixelFormat_YUV422Packed); }, -1003,
       "Error converting source image from pixel format Mono8 to destination image pixel format YUV422Packed."},
      {"BGR16 to BGRa8", [&] { bgr16->Convert(PixelFormat_BGRa8); }, -1003,
       "Error converting source image from pixel format BGR16 to destination image pixel format BGRa8."},
      {"Mono12p to RGBa8",
       [&] {
         Make(PixelFormat_Mono12p, 2, 1, {1, 2, 3})->Convert(PixelFormat_RGBa8);
       },
       -1003, "Error converting source image from pixel format Mono12p to destination image pixel format RGBa8."},
      {"YCbCr411 to RGB8", [&] { Make(PixelFormat_YCbCr411_8, 4, 1, Bytes(6))->Convert(PixelFormat_RGB8); }, -1003,
       "Error converting source image from pixel format YCbCr411_8 to destination image pixel format RGB8."},
      {"colour processing 7 on a one-pixel-wide mosaic",
       [&] { bayer1->Convert(PixelFormat_BGR8, COLOR_PROCESSING_CFA_INTERPOLATION); }, -3001, ""},
      {"16-bit Bayer to BGR16 needs colour processing 7",
       [&] { Make(PixelFormat_BayerRG16, 2, 2, Bytes(8))->Convert(PixelFormat_BGR16); }, -1003,
       "Error function has not been implemented."},
      {"destination sharing the source's data",
       [&] { mono->Convert(static_cast<const Image*>(mono.get())->CreateShared(), PixelFormat_BGR8); }, -1009,
       "Destination image is same as source."},
      {"source without data", [&] { Image::Create()->Convert(PixelFormat_BGR8); }, -1009,
       "Parameter is not initialized. Input image is NULL."},
      {"user buffer of another width",
       [&] {
         // The buffer is exactly 3 * 2 pixels of three bytes, the size its image claims. It is
         // static so that the memory outlives the image laid over it. The source is 2 pixels wide,
         // and the caller's 3-pixel-wide image must be refused rather than reshaped.
         static uint8_t user[3 * 2 * 3];
         mono->Convert(Image::Create(3, 2, 0, 0, PixelFormat_BGR8, user), PixelFormat_BGR8);
       },
       -1009, ""},
      {"colour processing above 10",
       [&] { Make(PixelFormat_BayerRG8, 2, 2, Bytes(4))->Convert(PixelFormat_BGR8, ColorProcessingAlgorithm(11)); },
       -1009, "The selected color processing method was not recognized."},
  };
  for (const auto& c : cases) {
    const Failure f = FailureOf(c.call);
    EXPECT_EQ(f.code, c.code) << c.name;
    // Rows with an empty text are skipped here, otherwise they would demand an exception without a
    // message.
    if (!c.message.empty()) {
      EXPECT_EQ(f.message, c.message) << c.name;
    }
  }
  // Index 5 counts from the first row, so a row inserted before the mosaic one would make this
  // call a different case. Only the start of the text is compared: rfind with position 0 returns 0
  // exactly when the message begins with it.
  const Failure tiny = FailureOf(cases[5].call);  // the one-pixel-wide mosaic
  EXPECT_EQ(
      tiny.message.rfind("Failed on IPP call to restore RGB image from a gray-scale CFA imagestatus: Size error", 0),
      0u)
      << tiny.message;
}

// Ties the colour processing methods to each other and to the demosaic library instead of to fixed
// bytes. The random mosaic comes from a fixed seed, so a failure can be repeated.
TEST(AcceleratedConverter, BayerColourProcessing) {
  const size_t w = 8, h = 6;
  Bytes mosaic(w * h);
  std::mt19937 rng(4);
  for (auto& v : mosaic) v = uint8_t(rng());
  const ImagePtr bayer = Make(PixelFormat_BayerRG8, w, h, mosaic);
  // The default (block) equals the demosaic library's method 0 on the same mosaic.
  Bytes block(w * h * 3);
  // The library takes the height before the width; with 8 by 6 pixels an exchange of the two would
  // change the picture.
  ASSERT_EQ(Demosaic::DemosaicImage(0, mosaic.data(), int(h), int(w), 2, block.data(), 0, 0), 0);
  // No method is passed, so this relies on the process-wide default being the block method. Tests
  // that change that default have to put it back.
  EXPECT_EQ(BytesOf(bayer->Convert(PixelFormat_BGR8)), block);
  // Colour processing 7: BGR8 is RGB8 with red and blue exchanged; the default of 7 takes the same path.
  const Bytes bgr = BytesOf(bayer->Convert(PixelFormat_BGR8, COLOR_PROCESSING_CFA_INTERPOLATION));
  Bytes rgb = BytesOf(bayer->Convert(PixelFormat_RGB8, COLOR_PROCESSING_CFA_INTERPOLATION));
  // Exchanges the first and third byte of each pixel, which turns the RGB8 result into BGR order
  // for the comparison below.
  for (size_t i = 0; i < rgb.size(); i += 3) std::swap(rgb[i], rgb[i + 2]);
  EXPECT_EQ(bgr, rgb);
  // This default belongs to the process, not to the image. Without the return to the block method
  // two lines further on, later tests that pass no method would run with this one.
  Image::SetDefaultColorProcessing(COLOR_PROCESSING_CFA_INTERPOLATION);
  EXPECT_EQ(BytesOf(bayer->Convert(PixelFormat_BGR8)), bgr);
  Image::SetDefaultColorProcessing(COLOR_PROCESSING_BLOCK);
  // Four channels: the colour of the three-channel result and alpha 255, for the front end and for 7.
  for (ColorProcessingAlgorithm cp : {COLOR_PROCESSING_BILINEAR, COLOR_PROCESSING_CFA_INTERPOLATION}) {
    // The three-channel result of the same method is the reference, so the loop checks that adding
    // alpha does not disturb the colour. Pixel i starts at byte 3 * i in one buffer and at 4 * i
    // in the other.
    const Bytes three = BytesOf(bayer->Convert(PixelFormat_BGR8, cp));
    const Bytes four = BytesOf(bayer->Convert(PixelFormat_BGRa8, cp));
    for (size_t i = 0; i < w * h; ++i) {
      ASSERT_EQ(std::memcmp(&three[3 * i], &four[4 * i], 3), 0) << cp << " pixel " << i;
      ASSERT_EQ(four[4 * i + 3], 255) << cp;
    }
  }
  // 16-bit mosaics with colour processing 7 (the scratch buffer is reused, then replaced when too small).
  for (size_t size : {size_t(6), size_t(4), size_t(10)}) {
    // The order of the sizes matters. The mosaics take 72, 32 and 200 bytes: the second needs less
    // than the first, and the third more than both. Just the absence of an error is checked, not
    // the pixels.
    Bytes words(size * size * 2);
    for (auto& v : words) v = uint8_t(rng());
    const ImagePtr b16 = Make(PixelFormat_BayerGB16, size, size, words);
    const Failure f = FailureOf([&] { b16->Convert(PixelFormat_BGR8, COLOR_PROCESSING_CFA_INTERPOLATION); });
    EXPECT_EQ(f.code, 0) << f.message;
  }
}

// A default colour processing no conversion knows is refused when it is set, and the default stays
// usable for the conversions after it.
TEST(AcceleratedConverter, UnknownDefaultColourProcessingIsRefused) {
  // The expected bytes are taken before any bad value is tried, with the block method as the
  // default, so that each refused setting can be followed by the same conversion and compared.
  const size_t w = 8, h = 6;
  Bytes mosaic(w * h);
  for (size_t i = 0; i < mosaic.size(); ++i) mosaic[i] = uint8_t(i * 37);
  const ImagePtr bayer = Make(PixelFormat_BayerRG8, w, h, mosaic);
  const Bytes expected = BytesOf(bayer->Convert(PixelFormat_BGR8));
  // The values lie just above the known methods, far above them, and below zero. After each one
  // both the reported default and the bytes of a real conversion must be unchanged; checking the
  // getter alone would miss a value that had reached the converter.
  for (const int value : {11, 99, -3, -1, 1 << 30}) {
    SCOPED_TRACE(value);
    const Failure f =
        FailureOf([&] { Image::SetDefaultColorProcessing(static_cast<ColorProcessingAlgorithm>(value)); });
    EXPECT_EQ(f.code, KELVORANE_ERR_INVALID_PARAMETER);
    EXPECT_EQ(f.message, "The selected color processing method was not recognized.");
    EXPECT_EQ(Image::GetDefaultColorProcessing(), COLOR_PROCESSING_BLOCK);
    EXPECT_EQ(BytesOf(bayer->Convert(PixelFormat_BGR8)), expected);
  }
  // Every known method is still taken.
  for (int value = COLOR_PROCESSING_NONE; value <= COLOR_PROCESSING_WEIGHTED_DIRECTIONAL_FILTER; ++value) {
    Image::SetDefaultColorProcessing(static_cast<ColorProcessingAlgorithm>(value));
    EXPECT_EQ(Image::GetDefaultColorProcessing(), value);
  }
  // The loop leaves the last method as the process-wide default, so the block method is restored
  // for the tests that follow.
  Image::SetDefaultColorProcessing(COLOR_PROCESSING_BLOCK);
}

// The direct routes give the bytes of the routes through three channels they replace: grey of a source's RGB8
// for Mono8, the RGB8 or BGR8 result with alpha 255 for four channels; odd widths leave tails after the vector
// steps, and packed rows run on across row ends.
TEST(AcceleratedConverter, DirectRoutesGiveTheBytesOfTheRoutesThroughThreeChannels) {
  // The seed is fixed, so the same images come up on each run. The bytes are fully random, which
  // also sets bits above the 10 or 12 valid ones in the unpacked formats, and both routes have to
  // treat those alike.
  std::mt19937 rng(21);
  for (size_t w : {size_t(1), size_t(5), size_t(37), size_t(131)}) {
    // Three rows make packed data cross row ends inside a byte. At width 37 a Mono12p row takes
    // 444 bits, or 55.5 bytes, so the second row starts in the middle of a byte.
    const size_t h = 3;
    for (PixelFormatEnums source :
         {PixelFormat_Mono10, PixelFormat_Mono10p, PixelFormat_Mono10Packed, PixelFormat_Mono12, PixelFormat_Mono12p,
          PixelFormat_Mono12Packed, PixelFormat_Mono16, PixelFormat_BGR8}) {
      ImagePtr image = Image::Create(w, h, 0, 0, source, nullptr);
      auto* p = static_cast<uint8_t*>(image->GetData());
      // The fill covers the whole buffer, including bits after the last packed pixel, so a
      // converter that reads past the end of the pixels meets random data and not zeros.
      for (size_t i = 0; i < image->GetBufferSize(); ++i) p[i] = uint8_t(rng());
      const Bytes rgb = BytesOf(image->Convert(PixelFormat_RGB8));
      // The expected grey is computed from the RGB8 result of the same source, so the two routes
      // are checked against each other. The weights add up to 32769 and 16384 rounds to nearest. A
      // pixel with three equal channels v keeps its value: for 255 the sum is 8372479, and shifted
      // right by 15 that is 255.
      Bytes want(w * h);
      for (size_t i = 0; i < w * h; ++i)
        want[i] = uint8_t(std::min<uint32_t>(
            255, (9798 * rgb[3 * i] + 19235 * rgb[3 * i + 1] + 3736 * rgb[3 * i + 2] + 16384) >> 15));
      EXPECT_EQ(BytesOf(image->Convert(PixelFormat_Mono8)), want) << source << " width " << w;
    }
    for (PixelFormatEnums source : {PixelFormat_BGR8, PixelFormat_RGB8}) {
      ImagePtr image = Image::Create(w, h, 0, 0, source, nullptr);
      auto* p = static_cast<uint8_t*>(image->GetData());
      for (size_t i = 0; i < image->GetBufferSize(); ++i) p[i] = uint8_t(rng());
      for (auto [four, three] :
           {std::pair{PixelFormat_RGBa8, PixelFormat_RGB8}, std::pair{PixelFormat_BGRa8, PixelFormat_BGR8}}) {
        // Each four-channel format is paired with the three-channel one of the same channel order,
        // so the expected pixel is a plain copy of three bytes followed by 255. With both BGR8 and
        // RGB8 as sources, the pairs cover conversions with and without the red and blue exchange.
        const Bytes colour = BytesOf(image->Convert(three));
        Bytes want(4 * w * h);
        for (size_t i = 0; i < w * h; ++i) {
          std::memcpy(&want[4 * i], &colour[3 * i], 3);
          want[4 * i + 3] = 255;
        }
        EXPECT_EQ(BytesOf(image->Convert(four)), want) << source << " to " << four << " width " << w;
      }
    }
  }
}

// A forked child converts with workers of its own: the four-channel alpha fill and the block method's
// halves (height a multiple of 4) run on the worker pool, whose threads the child does not inherit.
TEST(AcceleratedConverter, ConvertsInAForkedChild) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after a fork";
#else
  // The height of 48 is a multiple of 4, which the split into halves needs. All pixel data and the
  // block reference are computed before the fork, and the child gets its own copy of them.
  const size_t w = 64, h = 48;
  Bytes colour(w * h * 3), mosaic(w * h);
  std::mt19937 rng(11);
  for (auto& v : colour) v = uint8_t(rng());
  for (auto& v : mosaic) v = uint8_t(rng());
  Bytes block(w * h * 3);
  ASSERT_EQ(Demosaic::DemosaicImage(0, mosaic.data(), int(h), int(w), 2, block.data(), 0, 0), 0);
  // Every conversion the child makes checks its bytes; the exit status says which one failed (0 for none).
  auto convertAll = [&]() -> int {
    // The step numbers become the child's exit status: 1 is BGR8 to BGRa8, 2 is BGR8 to RGBa8, 3
    // is Mono8 to BGRa8, 4 is the block method to BGR8 and 5 the block method to BGRa8. A plain
    // return value is used because test assertions made in the child would not reach the parent's
    // report.
    const ImagePtr bgr = Make(PixelFormat_BGR8, w, h, colour);
    int step = 1;
    for (PixelFormatEnums four : {PixelFormat_BGRa8, PixelFormat_RGBa8}) {
      const Bytes out = BytesOf(bgr->Convert(four));
      for (size_t i = 0; i < w * h; ++i) {
        // The source is in BGR order. For RGBa8 the output channel k comes from source channel 2 -
        // k, so output byte 0 is source byte 2; for BGRa8 the channels stay in place.
        const bool swap = four == PixelFormat_RGBa8;
        for (size_t k = 0; k < 3; ++k)
          if (out[4 * i + k] != colour[3 * i + (swap ? 2 - k : k)]) return step;
        if (out[4 * i + 3] != 255) return step;
      }
      ++step;
    }
    const Bytes grey = BytesOf(Make(PixelFormat_Mono8, w, h, mosaic)->Convert(PixelFormat_BGRa8));
    for (size_t i = 0; i < w * h; ++i)
      if (grey[4 * i] != mosaic[i] || grey[4 * i + 2] != mosaic[i] || grey[4 * i + 3] != 255) return step;
    ++step;
    // The block result is compared with the bytes the demosaic library gave in the parent, so the
    // child's first use of the method is checked against a value that does not depend on its
    // workers.
    const ImagePtr bayer = Make(PixelFormat_BayerRG8, w, h, mosaic);
    if (BytesOf(bayer->Convert(PixelFormat_BGR8, COLOR_PROCESSING_BLOCK)) != block) return step;
    ++step;
    const Bytes four = BytesOf(bayer->Convert(PixelFormat_BGRa8, COLOR_PROCESSING_BLOCK));
    for (size_t i = 0; i < w * h; ++i)
      if (std::memcmp(&four[4 * i], &block[3 * i], 3) != 0 || four[4 * i + 3] != 255) return step;
    return 0;
  };
  // Running everything in the parent first matters twice: it shows that the conversions are right
  // without a fork, and it makes the parent start its workers. fork copies just the calling
  // thread, so the child then has the pool's memory but none of its threads.
  ASSERT_EQ(convertAll(), 0);  // the parent's workers are running when it forks
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit leaves at once, without exit handlers and without flushing buffers copied from the
  // parent. A return from here would let the child carry on with the rest of the test program.
  if (child == 0) _exit(convertAll());
  // A child that hangs is ended after a generous bound, so that the suite reports it instead of hanging.
  int status = 0;
  pid_t waited = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, its process id once it has ended,
  // and -1 on an error. The loop therefore leaves early on an end or an error, and a value of 0
  // after it means that the 60 seconds ran out.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       (waited = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waited == 0) {
    // A killed child still has to be collected, so the second waitpid blocks until it is gone;
    // otherwise it would stay behind as a zombie while the other tests run.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the forked child did not finish its conversions";
  }
  // This is false when a signal ended the child, such as a crash inside a conversion. The exit
  // status is meaningful only after it holds.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "conversion that failed in the child";
#endif
}

// A forked child decodes lossless payloads on decompression workers of its own: the parent's workers, busy
// with a decode just before the fork, are not in the child. The child also changes the thread count and
// ends through exit(), which tears the decoder down (not under AddressSanitizer).
TEST(AcceleratedConverter, DecompressesInAForkedChild) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after a fork";
#else
  const uint32_t w = 96, h = 64;
  Bytes pixels(size_t(w) * h);
  // The pattern changes along the row and from row to row, so a block put in the wrong place shows
  // up as wrong pixels.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 5 + i / w * 3);
  norq::payload::LosslessOptions options;
  options.blockBytes = 256;  // many blocks, so the workers share them out
  // The image created below is laid over this vector's memory, so the vector must stay alive and
  // unmoved for as long as the image is decoded.
  Bytes payload = norq::payload::EncodeLossless(pixels.data(), w, h, false, options);
  const ImagePtr llc =
      Image::Create(w, h, 0, 0, PixelFormat_Mono8, payload.data(), PAYLOADTYPE_LOSSLESS_COMPRESSED, payload.size());
  // The thread count is a process-wide setting. It is remembered here and put back after the wait
  // for the child, ahead of the checks that can end the test early.
  const unsigned threadsBefore = Image::GetNumDecompressionThreads();
  Image::SetNumDecompressionThreads(4);
  ASSERT_EQ(BytesOf(llc->Convert(PixelFormat_Mono8)), pixels);  // the parent's workers are running
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit status 1 means that the first decode after the fork failed, 2 that the decode after the
    // change of the thread count did. The second is tried only if the first succeeded, so the
    // earlier failure is the one reported.
    int failed = 0;
    if (BytesOf(llc->Convert(PixelFormat_Mono8)) != pixels) failed = 1;
    // Changing the count from 4 to 3 makes the child adjust a set of workers whose threads it did
    // not inherit. The parent's setting is not touched, since the two processes no longer share
    // memory.
    Image::SetNumDecompressionThreads(3);
    if (failed == 0 && BytesOf(llc->Convert(PixelFormat_Mono8)) != pixels) failed = 2;
#if defined(__SANITIZE_ADDRESS__)
    _exit(failed);  // LeakSanitizer would count what only the parent's threads still point at
#else
    // Unlike _exit, this runs exit handlers and the destructors of static objects. A teardown that
    // waits for threads existing only in the parent would hang here and be caught by the time
    // limit below.
    std::exit(failed);
#endif
  }
  // A child that hangs is ended after a generous bound, so that the suite reports it instead of hanging.
  int status = 0;
  pid_t waited = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       (waited = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Restored before the timeout is examined, because FAIL leaves the function at once.
  Image::SetNumDecompressionThreads(threadsBefore);
  if (waited == 0) {
    // Reached only when the time ran out with the child still running. The kill is followed by a
    // blocking wait, so no process is left over.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the forked child did not finish its decodes";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "decode that failed in the child";
#endif
}

// Decodes one lossless payload to Mono8 and to BGR8, then damages it. The image shows the vector's
// own memory, so a change to the vector is seen by the next conversion without creating the image
// again.
TEST(AcceleratedConverter, CompressedPayloads) {
  const uint32_t w = 40, h = 30;
  Bytes pixels(size_t(w) * h);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / w);
  norq::payload::LosslessOptions options;
  options.blockBytes = 64;
  Bytes payload = norq::payload::EncodeLossless(pixels.data(), w, h, true, options);
  // A lossless payload shown as a compressed Mono8 image (as a stream delivers LLCMono8).
  const ImagePtr llc =
      Image::Create(w, h, 0, 0, PixelFormat_Mono8, payload.data(), PAYLOADTYPE_LOSSLESS_COMPRESSED, payload.size());
  const ImagePtr mono = llc->Convert(PixelFormat_Mono8);
  EXPECT_EQ(BytesOf(mono), pixels);
  // Decompression is not a colour processing step, so the result must not be marked with one.
  EXPECT_EQ(mono->GetColorProcessing(), COLOR_PROCESSING_NONE);
  const Bytes bgr = BytesOf(llc->Convert(PixelFormat_BGR8));
  // For a grey source the middle byte of each BGR8 pixel must be the decoded pixel itself, which
  // checks both the decoding and the step to three channels.
  for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(bgr[3 * i + 1], pixels[i]);
  // Breaks the first byte of the header. It comes last because the payload cannot be decoded any
  // more, and the decoder must answer with an error rather than with pixels.
  payload[0] = 'X';
  const Failure bad = FailureOf([&] { llc->Convert(PixelFormat_Mono8); });
  EXPECT_EQ(bad.code, -3009);
  EXPECT_EQ(bad.message, "Error decoding image : Invalid header.");
}

// The JPEG slots, given a source whose buffer holds the payload.
TEST(AcceleratedConverter, JpegSlots) {
  const uint32_t w = 40, h = 30;
  // The helpers are called directly on the process-wide converter and not through Image::Convert,
  // so the test prepares source and destination images itself.
  ImageConverter& converter = ProcessConverter();
  // An image of the stream's geometry whose buffer holds the stream (bytes after it are ignored).
  auto holding = [&](const Bytes& stream) {
    // The BGR8 format only provides room: 40 * 30 * 3 = 3600 bytes, which the compressed stream
    // has to fit into. The helpers read the buffer as a JPEG stream whatever format the image
    // names.
    ImagePtr image = Image::Create(w, h, 0, 0, PixelFormat_BGR8, nullptr);
    EXPECT_LE(stream.size(), image->GetBufferSize());
    std::memcpy(image->GetData(), stream.data(), stream.size());
    return image;
  };
  // The helpers take Image references, while the tests hold ImagePtr handles. The handle must stay
  // alive during the call, since this does not extend its life.
  auto as = [](const ImagePtr& p) -> Image& { return *static_cast<Image*>(p.get()); };
  Bytes rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 5 + (i / 3) % 11);
  const Bytes jpeg = norq::payload::EncodeJpeg(rgb.data(), w, h, norq::payload::JpegKind::Color8FromRgb8, 95);
  tjhandle tj = tjInitDecompress();
  Bytes reference(rgb.size());
  // JPEG is lossy, so the source pixels cannot serve as the expected bytes. TurboJPEG decodes the
  // same stream instead. A pitch of 0 means rows without padding, which lets the result be
  // compared with the image buffer as a whole.
  ASSERT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), reference.data(), int(w), 0, int(h), TJPF_RGB, 0), 0);
  const ImagePtr colour = holding(jpeg);
  ImagePtr out = Image::Create(w, h, 0, 0, PixelFormat_RGB8, nullptr);
  converter.ConvertJPEGColor8Helper(as(colour), as(out));
  EXPECT_EQ(BytesOf(out), reference);
  ImagePtr bgra = Image::Create(w, h, 0, 0, PixelFormat_BGRa8, nullptr);
  converter.ConvertJPEGColor8Helper(as(colour), as(bgra));
  const Bytes four = BytesOf(bgra);
  // The reference is in RGB order and the result in BGRa order, so byte 0 of a pixel must be the
  // reference's third byte, and the added fourth byte must be 255.
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    ASSERT_EQ(four[4 * i], reference[3 * i + 2]);
    ASSERT_EQ(four[4 * i + 3], 255);
  }
  // A stream whose geometry is not the destination's is refused before anything is written.
  ImagePtr wider = Image::Create(w + 2, h, 0, 0, PixelFormat_RGB8, nullptr);
  // The stream is 40 pixels wide and this destination 42. The helper does not resize the
  // destination as Image::Convert does; it reports the mismatch as a decoding error.
  const Failure mismatch = FailureOf([&] { converter.ConvertJPEGColor8Helper(as(colour), as(wider)); });
  EXPECT_EQ(mismatch.code, -3009);
  EXPECT_EQ(mismatch.message, "Failed on JPEG decompression call. Status: -3");
  // A grey stream through the Mono8 slot: every channel holds the decoded grey value.
  Bytes pixels(size_t(w) * h);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 7 + i / w);
  const Bytes greyJpeg = norq::payload::EncodeJpeg(pixels.data(), w, h, norq::payload::JpegKind::Mono8, 95);
  Bytes greyReference(pixels.size());
  // TJPF_GRAY gives one byte per pixel, so the reference has 1200 bytes, one for each pixel of the
  // grey stream.
  ASSERT_EQ(tjDecompress2(tj, greyJpeg.data(), greyJpeg.size(), greyReference.data(), int(w), 0, int(h), TJPF_GRAY, 0),
            0);
  tjDestroy(tj);
  ImagePtr greyBgr = Image::Create(w, h, 0, 0, PixelFormat_BGR8, nullptr);
  converter.ConvertJPEGMono8Helper(as(holding(greyJpeg)), as(greyBgr));
  const Bytes g = BytesOf(greyBgr);
  // Looks at the red byte of each BGR8 pixel, the last one written, which must equal the reference
  // grey value.
  for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(g[3 * i + 2], greyReference[i]);
  ImagePtr mono = Image::Create(w, h, 0, 0, PixelFormat_Mono8, nullptr);
  // This slot serves colour destinations, and Mono8 is refused. The text names Mono8 as the source
  // although the image holding the stream is labelled BGR8, so the name comes from the slot and
  // not from the image.
  const Failure refused = FailureOf([&] { converter.ConvertJPEGMono8Helper(as(holding(greyJpeg)), as(mono)); });
  EXPECT_EQ(refused.code, -1003);
  EXPECT_EQ(refused.message,
            "Error converting source image from pixel format Mono8 to destination image pixel format Mono8.");
}

// Zero threads could decode nothing, so the value is refused as a bad argument, and the count in
// force before must still be there afterwards.
TEST(AcceleratedConverter, DecompressionThreadCount) {
  const unsigned before = Image::GetNumDecompressionThreads();
  const Failure zero = FailureOf([] { Image::SetNumDecompressionThreads(0); });
  EXPECT_EQ(zero.code, -1009);
  EXPECT_EQ(zero.message, "Unable to set number of decompression threads to 0");
  EXPECT_EQ(Image::GetNumDecompressionThreads(), before);
}

// The portable converter's own results, where they differ from the accelerated ones.
TEST(PortableConverter, FullRangeYUVAndHighByteNarrowing) {
  // A converter object of its own, separate from the process-wide one that Image::Convert uses.
  // Both can therefore be tested in one program although they give different bytes for the same
  // input.
  ImageConverter portable;
  auto convert = [&](PixelFormatEnums source, size_t w, const Bytes& in, PixelFormatEnums destination) {
    const ImagePtr src = Make(source, w, 1, in);
    // The destination starts empty, so the converter has to give it its geometry, format and
    // buffer. The sources are one row high, which keeps the expected lists short.
    ImagePtr dst = Image::Create();
    portable.Convert(static_cast<const Image*>(src.get()), destination, static_cast<Image*>(dst.get()));
    return BytesOf(dst);
  };
  // The YUV rows fit the usual full-range weights. For 129, 100, 129 both chroma offsets are 1,
  // and green loses 0.344 + 0.714 = 1.058, cut to 1, which gives 99; cutting each part separately
  // would give 100. For 127, 100, 127 the sums are negative and cut toward zero, so red is 99 and
  // not 98. BGR16 keeps just the high byte: 32767 gives 127, where the accelerated converter gives
  // 128.
  const struct {
    const char* name;
    PixelFormatEnums source;
    size_t w;
    Bytes in;
    PixelFormatEnums destination;
    Bytes out;
  } cases[] = {
      {"clamped red", PixelFormat_YUV444Packed, 1, {128, 100, 255}, PixelFormat_RGB8, {255, 10, 100}},
      {"clamped blue", PixelFormat_YUV444Packed, 1, {0, 100, 128}, PixelFormat_RGB8, {100, 144, 0}},
      {"one truncation of the green sum",
       PixelFormat_YUV444Packed,
       1,
       {129, 100, 129},
       PixelFormat_RGB8,
       {101, 99, 101}},
      {"truncation toward zero", PixelFormat_YUV444Packed, 1, {127, 100, 127}, PixelFormat_RGB8, {99, 101, 99}},
      {"studio black stays 16",
       PixelFormat_YCbCr422_8,
       2,
       {128, 16, 128, 16},
       PixelFormat_BGR8,
       {16, 16, 16, 16, 16, 16}},
      {"4:2:2 to BGRa8",
       PixelFormat_YUV422Packed,
       2,
       {128, 100, 255, 50},
       PixelFormat_BGRa8,
       {100, 10, 255, 255, 50, 0, 228, 255}},
      {"4:1:1 partial last group",
       PixelFormat_YUV411Packed,
       6,
       {128, 1, 2, 128, 3, 4, 128, 5, 6},
       PixelFormat_RGB8,
       {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6}},
      {"high byte",
       PixelFormat_BGR16,
       2,
       Words({0, 127, 128, 32767, 32768, 65535}),
       PixelFormat_BGR8,
       {0, 0, 0, 127, 128, 255}},
      {"Mono16 high byte in every channel",
       PixelFormat_Mono16,
       1,
       Words({0x12FF}),
       PixelFormat_BGRa8,
       {0x12, 0x12, 0x12, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.source, c.w, c.in, c.destination), c.out) << c.name;

  const ImagePtr rgb = Make(PixelFormat_RGB8, 5, 1, {255, 255, 255, 128, 128, 128, 1, 1, 1, 0, 0, 255, 255, 0, 0});
  ImagePtr grey = Image::Create(5, 1, 0, 0, PixelFormat_Mono8, nullptr);
  // Here the grey sum is cut and not rounded: 128 in all channels gives 127, and 1 gives 0, while
  // the accelerated formula returns 128 and 1.
  portable.ConvertRGB8ToMono8(*static_cast<const Image*>(rgb.get()), *static_cast<Image*>(grey.get()));
  EXPECT_EQ(BytesOf(grey), (Bytes{255, 127, 0, 29, 76}));

  const ImagePtr bayer = Make(PixelFormat_BayerRG8, 2, 2, {1, 2, 3, 4});
  // This Convert has no parameter for the method; it is read from the source image. It is
  // therefore set on the image data directly, in place of the argument that Image::Convert takes.
  bayer->GetImageData()->GetImpl()->SetColorProcessingToApply(COLOR_PROCESSING_CFA_INTERPOLATION);
  ImagePtr out = Image::Create();
  const Failure cfa = FailureOf([&] {
    portable.Convert(static_cast<const Image*>(bayer.get()), PixelFormat_BGR8, static_cast<Image*>(out.get()));
  });
  // The accelerated converter knows this method. Here it counts as unknown, with code -1003,
  // whereas the accelerated converter reports the same text with -1009.
  EXPECT_EQ(cfa.code, -1003);
  EXPECT_EQ(cfa.message, "The selected color processing method was not recognized.");
  // The accelerated converter accepts this pair by way of RGB8; the portable one has no such
  // detour and refuses it. The temporary source lives until the end of the full expression, so its
  // pointer is valid during the call.
  const Failure mono16 = FailureOf([&] {
    portable.Convert(static_cast<const Image*>(Make(PixelFormat_Mono16, 1, 1, Words({1})).get()), PixelFormat_Mono8,
                     static_cast<Image*>(out.get()));
  });
  EXPECT_EQ(mono16.code, -1003);
}

// Converting into an image that already exists: what its buffer really holds decides, never the
// source's fields, also after a refused conversion left those fields behind. Every byte an image claims
// is written here, so an image claiming more than it holds shows under ASan; the pixels must come out
// whole; and a destination converted into again keeps the buffer it has.
TEST(Converter, ExistingDestinationsKeepTheirBufferHonest) {
  const size_t w = 100, h = 100;
  Bytes bgr(w * h * 3), rgb(w * h * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 7 + 1);
  // Builds the expected RGB8 bytes by hand from the BGR8 source, so the check does not lean on
  // another conversion.
  for (size_t i = 0; i < bgr.size(); i += 3) {
    rgb[i] = bgr[i + 2];
    rgb[i + 1] = bgr[i + 1];
    rgb[i + 2] = bgr[i];
  }
  const ImagePtr source = Make(PixelFormat_BGR8, w, h, bgr);
  // What is done with the destination after the optional refusal: convert the source into it, or
  // copy the source over it. Both have to work out anew whether the buffer is large enough.
  enum class Then { ConvertToRGB8, DeepCopy };
  const struct {
    const char* name;
    PixelFormatEnums start;  // the existing destination
    size_t sw, sh;
    PixelFormatEnums refused;  // converted to first, refused with code; Uninitialized with code 0: none
    int code;
    Then then;
  } cases[] = {
      {"into a smaller Mono8 image", PixelFormat_Mono8, w, h, PixelFormat_Uninitialized, 0, Then::ConvertToRGB8},
      {"into a tiny image", PixelFormat_Mono8, 10, 10, PixelFormat_Uninitialized, 0, Then::ConvertToRGB8},
      {"into a larger image", PixelFormat_BGRa8, w, h, PixelFormat_Uninitialized, 0, Then::ConvertToRGB8},
      {"after JPEGMono8, a conversion", PixelFormat_Mono8, w, h, PixelFormat_JPEGMono8, -1003, Then::ConvertToRGB8},
      {"after JPEGMono8, a deep copy", PixelFormat_Mono8, w, h, PixelFormat_JPEGMono8, -1003, Then::DeepCopy},
      {"after JPEGColor8, a deep copy", PixelFormat_Mono8, 10, 10, PixelFormat_JPEGColor8, -1003, Then::DeepCopy},
      {"after LLCMono8, a conversion", PixelFormat_Mono8, w, h, PixelFormat_LLCMono8, -3004, Then::ConvertToRGB8},
      {"after a format without code", PixelFormat_Mono8, w, h, PixelFormat_RGBa10, -1003, Then::DeepCopy},
      {"after a YUV destination", PixelFormat_Mono8, 10, 10, PixelFormat_YUV422Packed, -1003, Then::ConvertToRGB8},
      {"after a polarized destination", PixelFormat_Mono8, w, h, PixelFormat_BayerRGPolarized8, -3004, Then::DeepCopy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ImagePtr destination = Image::Create(c.sw, c.sh, 0, 0, c.start, nullptr);
    const size_t startSize = destination->GetBufferSize();
    const void* startData = destination->GetData();
    // Rows with a code first drive the destination into the state a refusal leaves behind. The
    // exact code tells where the refusal happened, and the steps after it must work from either
    // state.
    if (c.code != 0) {
      const Failure f = FailureOf([&] { source->Convert(destination, c.refused); });
      EXPECT_EQ(f.code, c.code) << f.message;
      // A refusal may leave the destination without a buffer. There is nothing to write to then,
      // and the row ends here.
      if (destination->GetData() == nullptr) continue;
      // Writes every byte the image claims to have. If a refusal had left a size larger than the
      // real allocation, this is where AddressSanitizer would stop.
      std::memset(destination->GetData(), 0xA5, destination->GetBufferSize());
      // The destination carries the source's format but still has its first buffer. A 10 by 10
      // Mono8 image that starts with 100 bytes must not claim the 30000 that 100 by 100 BGR8
      // pixels would need.
      if (destination->GetPixelFormat() == PixelFormat_BGR8) {  // refused before the reset
        EXPECT_LE(destination->GetBufferSize(), startSize);
      }
    }
    const void* data = nullptr;
    // The first round may allocate, the second has to find the buffer large enough. The address is
    // kept at the end of a round and compared in the next one.
    for (int round = 0; round < 2; ++round) {
      if (c.then == Then::ConvertToRGB8) {
        ASSERT_EQ(FailureOf([&] { source->Convert(destination, PixelFormat_RGB8); }).code, 0);
        EXPECT_EQ(BytesOf(destination), rgb);
      } else {
        ASSERT_EQ(FailureOf([&] { destination->DeepCopy(source); }).code, 0);
        EXPECT_EQ(BytesOf(destination), bgr);
      }
      // Overwrites the good result, so that the second round cannot pass on bytes left from the
      // first, and again touches the whole claimed size.
      std::memset(destination->GetData(), 0xA5, destination->GetBufferSize());
      if (round == 1) {
        EXPECT_EQ(destination->GetData(), data) << "a second conversion replaced the buffer";
      }
      data = destination->GetData();
    }
    // A 100 by 100 BGRa8 image has 40000 bytes and RGB8 needs 30000, so the first buffer must
    // still be in use after both rounds.
    if (c.start == PixelFormat_BGRa8) {
      EXPECT_EQ(destination->GetData(), startData) << "a large enough buffer was replaced";
    }
  }
  // Frame after frame into one destination whose format widens the pixels: one buffer throughout.
  const ImagePtr grey = Make(PixelFormat_Mono8, w, h, Bytes(w * h, 9));
  // Starts without a buffer. The first conversion provides 30000 bytes, and the later ones must
  // reuse them even though the source itself has just 10000.
  const ImagePtr colour = Image::Create();
  grey->Convert(colour, PixelFormat_BGR8);
  const void* first = colour->GetData();
  for (int i = 0; i < 3; ++i) {
    grey->Convert(colour, PixelFormat_BGR8);
    EXPECT_EQ(colour->GetData(), first);
  }
  EXPECT_EQ(BytesOf(colour), Bytes(w * h * 3, 9));
}

// A destination over memory the source shows too (two images over one block, a caller's image inside
// another image's own buffer, a payload decoded over itself) gets the bytes a conversion into memory of its
// own gives.
TEST(Converter, OverlappingDestinationGetsTheBytesOfASeparateConversion) {
  // Source and destination are laid over shared memory in several ways, since a converter that
  // writes as it reads can destroy source pixels it has not reached yet. Growing, shrinking and
  // equal pixel sizes are covered.
  const size_t w = 64, h = 48;
  const struct {
    const char* name;
    PixelFormatEnums from, to;
    size_t sourceAt, destinationAt;  // offsets into one block
  } cases[] = {
      {"BGR8 to Mono8, same address", PixelFormat_BGR8, PixelFormat_Mono8, 0, 0},
      {"Mono16 to Mono8, destination in the source's second half", PixelFormat_Mono16, PixelFormat_Mono8, 0, w * h},
      {"BayerRG8 to BGR8, same address", PixelFormat_BayerRG8, PixelFormat_BGR8, 0, 0},
      {"Mono8 to RGB8, destination one byte before", PixelFormat_Mono8, PixelFormat_RGB8, 1, 0},
      {"RGB8 to BGRa8, destination inside the source", PixelFormat_RGB8, PixelFormat_BGRa8, 0, 7},
      {"BayerBG8 to BGRa8, destination ending inside the source", PixelFormat_BayerBG8, PixelFormat_BGRa8, 4 * w * h,
       1},
      {"Mono8 to Mono8, destination one byte after", PixelFormat_Mono8, PixelFormat_Mono8, 0, 1},
      {"Mono16 to Mono16, destination one byte before", PixelFormat_Mono16, PixelFormat_Mono16, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Eight bytes per pixel leave room for all the layouts. In the BayerBG8 row the source starts
    // at 12288, and the 12288 destination bytes starting at 1 end exactly on the source's first
    // byte. The block is filled anew for each row because a conversion overwrites part of it.
    Bytes block(w * h * 8);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 131 + (i >> 7));
    const ImagePtr source = Image::Create(w, h, 0, 0, c.from, block.data() + c.sourceAt);
    // Converts a copy of the source into separate memory. This must happen before the overlapping
    // conversion, which may change the bytes the source shows.
    const Bytes want = BytesOf(Image::Create(source)->Convert(c.to));
    const ImagePtr destination = Image::Create(w, h, 0, 0, c.to, block.data() + c.destinationAt);
    const Failure f = FailureOf([&] { source->Convert(destination, c.to); });
    ASSERT_EQ(f.code, 0) << f.message;
    EXPECT_EQ(BytesOf(destination), want);
  }

  // A caller's image inside the destination's own buffer, which the conversion outgrows: the source is
  // read before that buffer goes.
  {
    // The destination owns 3072 bytes. The source is 64 by 24 pixels starting at its second row,
    // and as BGRa8 it needs 6144, so the destination must take a new buffer while the old one
    // still holds the source.
    const ImagePtr destination = Image::Create(w, h, 0, 0, PixelFormat_Mono8, nullptr);
    auto* own = static_cast<uint8_t*>(destination->GetData());
    for (size_t i = 0; i < w * h; ++i) own[i] = uint8_t(i * 7 + 3);
    const ImagePtr inside = Image::Create(w, h / 2, 0, 0, PixelFormat_Mono8, own + w);
    const Bytes want = BytesOf(Image::Create(inside)->Convert(PixelFormat_BGRa8));
    // After this call the source image may point into memory that has been released, so nothing
    // below reads it again.
    inside->Convert(destination, PixelFormat_BGRa8);
    EXPECT_EQ(BytesOf(destination), want);
  }

  // A lossless payload decoded into a destination over the payload's own bytes.
  {
    Bytes pixels(w * h);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 5 + i / w * 3);
    norq::payload::LosslessOptions options;
    options.blockBytes = 256;
    const Bytes encoded = norq::payload::EncodeLossless(pixels.data(), w, h, false, options);
    // Sized for whichever is larger: the encoded stream, or the decoded pixels placed 16 bytes in.
    // The image is therefore given the encoded length and not the vector's size.
    Bytes payload(std::max(encoded.size(), pixels.size() + 16));
    const ImagePtr llc =
        Image::Create(w, h, 0, 0, PixelFormat_Mono8, payload.data(), PAYLOADTYPE_LOSSLESS_COMPRESSED, encoded.size());
    for (size_t at : {size_t{0}, size_t{16}}) {
      SCOPED_TRACE(at);
      // Each decode writes over the payload, so the stream is put back before each round. The
      // image reads the vector's memory and needs no new creation.
      std::copy(encoded.begin(), encoded.end(), payload.begin());
      const ImagePtr destination = Image::Create(w, h, 0, 0, PixelFormat_Mono8, payload.data() + at);
      const Failure f = FailureOf([&] { llc->Convert(destination, PixelFormat_Mono8); });
      ASSERT_EQ(f.code, 0) << f.message;
      EXPECT_EQ(BytesOf(destination), pixels);
    }
  }
}

TEST(Converter, ManyThreadsConvertingToFourChannels) {
  const size_t w = 64, h = 32;
  Bytes mosaic(w * h);
  for (size_t i = 0; i < mosaic.size(); ++i) mosaic[i] = uint8_t(i * 13);
  const ImagePtr bayer = Make(PixelFormat_BayerBG8, w, h, mosaic);
  const ImagePtr grey = Make(PixelFormat_Mono8, w, h, mosaic);
  // The expected bytes are made before any thread starts, so the threads are compared with results
  // from undisturbed conversions.
  const Bytes wantBayer = BytesOf(bayer->Convert(PixelFormat_BGRa8));
  const Bytes wantGrey = BytesOf(grey->Convert(PixelFormat_RGBa8));
  // Threads only count mismatches. The counter is atomic because several of them may raise it at
  // once, and the check follows in the main thread.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Eight threads with 20 rounds of two conversions make 320 conversions competing for the
  // process-wide converter, and both the demosaic and the grey route add an alpha channel.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread converts its own copies (a conversion holds its source's lock).
      const ImagePtr b = Make(PixelFormat_BayerBG8, w, h, mosaic), g = Make(PixelFormat_Mono8, w, h, mosaic);
      for (int i = 0; i < 20; ++i) {
        if (BytesOf(b->Convert(PixelFormat_BGRa8)) != wantBayer) ++wrong;
        if (BytesOf(g->Convert(PixelFormat_RGBa8)) != wantGrey) ++wrong;
      }
      (void)t;
    });
  // The threads use this function's variables by reference, so all of them must end before the
  // counter is read and before those variables go away.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
