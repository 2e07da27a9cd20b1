// Image files: every file format and option record, read back with an independent reader
// (Pillow, tests/image/read_image.py) and compared sample for sample (lossy formats by PSNR);
// path and extension rules; the library's own RAW and payload writers; refusals.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include "ImageTestSupport.h"
#include "image/ImageData.h"
#include "image/ImageFiler.h"
#include "image/PixelFormatTranslator.h"

using namespace Kelvorane;
namespace fs = std::filesystem;

namespace {

// FreeImage aligns scan lines to four bytes: 37 grey bytes take 40, and 111 bytes of 24-bit colour
// take 112. Code that mixes up row length and row pitch therefore shows in the comparisons.
constexpr size_t kW = 37;  // odd, so FreeImage's scan lines are padded
constexpr size_t kH = 33;  // JPEG 2000 needs at least 32 x 32

// Sample of logical band (0 R or grey, 1 G, 2 B, 3 alpha) at a pixel; smooth, so that lossy
// formats stay close.
int Value8(size_t x, size_t y, int band) {
  // Colour values must stay within 255, as Compare uses them without the cast that MakeImage
  // applies. At 37 x 33 the largest is 36 x 3 + 32 x 2 + 2 x 30 = 232; alpha runs from 200 to 249.
  return band == 3 ? int(200 + (x + y) % 50) : int(x * 3 + y * 2 + band * 30);
}
// The largest colour value at 37 x 33 is 25200 + 19200 + 8000 + 7 = 52407, which fits 16 bits. The
// steps are no multiples of 256, so the low bytes carry data and a lost low byte is noticed.
int Value16(size_t x, size_t y, int band) { return int(x * 700 + y * 600 + band * 4000 + 7); }

// Describes how a pixel lies in memory, so that one fill and one comparison serve the listed
// formats. In BGR8 the order is 2, 1, 0: the first stored channel holds band 2, blue. Entries of
// order past channels are unused zeros.
struct Layout {
  PixelFormatEnums format;
  int channels;
  int bytes;     // per sample
  int order[4];  // logical band of each stored channel
};

// MakeImage and LayoutOf work from this table, so a format needs a row here before a test can
// build it. BayerRG8 and Raw8 are filled like grey, without a real colour mosaic.
const Layout kLayouts[] = {
    {PixelFormat_Mono8, 1, 1, {0}},          {PixelFormat_Mono16, 1, 2, {0}},
    {PixelFormat_RGB8, 3, 1, {0, 1, 2}},     {PixelFormat_BGR8, 3, 1, {2, 1, 0}},
    {PixelFormat_RGBa8, 4, 1, {0, 1, 2, 3}}, {PixelFormat_BGRa8, 4, 1, {2, 1, 0, 3}},
    {PixelFormat_RGB16, 3, 2, {0, 1, 2}},    {PixelFormat_BGR16, 3, 2, {2, 1, 0}},
    {PixelFormat_BayerRG8, 1, 1, {0}},       {PixelFormat_Raw8, 1, 1, {0}},
};

// Returns a reference into the static table. A format without a row throws, which ends the test at
// once.
const Layout& LayoutOf(PixelFormatEnums format) {
  for (const Layout& l : kLayouts) {
    if (l.format == format) return l;
  }
  throw std::runtime_error("no layout");
}

// Fills a library-owned buffer with the sample functions above. Compare computes the same
// functions again, so the expected picture is never stored.
ImagePtr MakeImage(PixelFormatEnums format, size_t w = kW, size_t h = kH) {
  const Layout& l = LayoutOf(format);
  ImagePtr image = Image::Create(w, h, 0, 0, format, nullptr);
  auto* data = static_cast<uint8_t*>(image->GetData());
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      for (int c = 0; c < l.channels; ++c) {
        // Rows start at multiples of the image's own stride, and the offset in a row counts
        // samples times their size: in RGB16, channel 1 of pixel 2 is at (2 x 3 + 1) x 2 = 14
        // bytes.
        uint8_t* p = data + y * image->GetStride() + (x * l.channels + c) * l.bytes;
        if (l.bytes == 1) {
          *p = uint8_t(Value8(x, y, l.order[c]));
        } else {
          const uint16_t v = uint16_t(Value16(x, y, l.order[c]));
          // The sample is copied in the host's byte order, with no assumption about the alignment
          // of the address.
          std::memcpy(p, &v, 2);
        }
      }
    }
  }
  return image;
}

// What the reader script printed: the picture's shape, key=value facts about the file, and the
// samples row by row with the bands of a pixel side by side.
struct ReadBack {
  std::string mode;
  size_t width = 0, height = 0;
  int bands = 0;
  std::map<std::string, std::string> facts;
  std::vector<int> samples;
};

ReadBack Read(const std::string& path) {
  // Error output is merged into the pipe, so that a failing script's message appears in the test's
  // failure text. The path stands in single quotes and therefore must not contain one itself.
  const std::string command = "/usr/bin/python3 " KELV_SOURCE_DIR "/tests/image/read_image.py '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  // An EXPECT is used because the fatal ASSERT macros need a function that returns void. After a
  // failure the parsing goes on with whatever text there is.
  EXPECT_EQ(pclose(pipe), 0) << text;
  std::istringstream in(text);
  ReadBack r;
  std::string line;
  // The first line holds mode, width, height and bands, the second the facts, and the remainder
  // the samples; the order of the reads below has to follow the script's output.
  std::getline(in, line);
  std::istringstream(line) >> r.mode >> r.width >> r.height >> r.bands;
  std::getline(in, line);
  std::istringstream facts(line);
  std::string fact;
  while (facts >> fact) {
    const size_t eq = fact.find('=');
    // For example, interlace=1 is stored as the value 1 under the key interlace.
    r.facts[fact.substr(0, eq)] = fact.substr(eq + 1);
  }
  int v;
  while (in >> v) r.samples.push_back(v);
  return r;
}

// Compares the read samples with the source's logical bands; returns the PSNR (infinite when
// exact). shift reduces 16-bit source values to what an 8-bit reader shows.
double Compare(const ReadBack& r, bool sixteen, int shift, int bands) {
  EXPECT_EQ(r.width, kW);
  EXPECT_EQ(r.height, kH);
  EXPECT_EQ(r.samples.size(), kW * kH * size_t(r.bands));
  // A wrong number of samples would send the loop below outside the vector. Returning 0 dB also
  // fails the caller's check, whether it asks for exactness or for a minimum.
  if (r.samples.size() != kW * kH * size_t(r.bands)) return 0.0;
  double squared = 0.0;
  // The peak is the largest value on the scale being compared: 65535 for 16-bit samples taken
  // whole, 255 for 8-bit ones and for 16-bit ones shifted down to 8.
  const double peak = sixteen && shift == 0 ? 65535.0 : 255.0;
  for (size_t y = 0; y < kH; ++y) {
    for (size_t x = 0; x < kW; ++x) {
      for (int b = 0; b < bands; ++b) {
        // With a shift of 8, the 16-bit value 707 at pixel (1, 0) is expected as 2.
        const int expected = (sixteen ? Value16(x, y, b) : Value8(x, y, b)) >> shift;
        // The step from pixel to pixel uses the bands the file has, while the loop runs over those
        // the caller asks for. The caller must not ask for more than the file has, or samples of
        // the next pixel would be compared.
        const double d = r.samples[(y * kW + x) * r.bands + b] - expected;
        squared += d * d;
      }
    }
  }
  // Identical pictures would divide by zero below, so they get the value that the callers test for
  // exactness.
  if (squared == 0.0) return INFINITY;
  // As a scale: with a peak of 255, a mean squared error of 1 gives 48.1 dB and one of 65 about 30
  // dB.
  return 10.0 * std::log10(peak * peak / (squared / double(kW * kH * bands)));
}

// Gives a test its own empty folder and removes it afterwards.
// FailedSavesKeepTheFileTheyWereToReplace counts the entries of that folder, so files must not
// carry over from one test to the next.
class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::path(::testing::TempDir()) / ("kelv_image_files_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Returns n bytes whatever the file holds: a shorter or missing file leaves zero bytes at the
  // end. Callers that need the true length check the file size as well.
  static std::string Header(const std::string& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(&bytes[0], std::streamsize(n));
    return bytes;
  }
  fs::path dir_;
};

using imagetest::CodeOf;

// One save and what the independent reader must find in the file. Facts that are not listed are
// not checked, so an empty map asks for nothing beyond mode, size and samples.
struct SaveCase {
  const char* file;
  PixelFormatEnums source;
  std::function<void(const ImagePtr&, const std::string&)> save;
  const char* mode;  // Pillow's mode of the file
  int bands;         // source bands compared
  int shift;         // 16-bit sources seen as 8-bit by the reader
  double minPsnr;    // INFINITY: exact
  std::map<std::string, std::string> facts;
};

template <typename Option>
std::function<void(const ImagePtr&, const std::string&)> With(Option option) {
  // The option is captured by value, because the tables pass temporaries that are gone by the time
  // the save runs.
  return [option](const ImagePtr& image, const std::string& path) { image->Save(path.c_str(), option); };
}
std::function<void(const ImagePtr&, const std::string&)> As(ImageFileFormat format) {
  // Goes through the overload that takes a format and no option, so these cases cover the
  // library's default settings.
  return [format](const ImagePtr& image, const std::string& path) { image->Save(path.c_str(), format); };
}

// The helpers from here on start from a default option and set the listed fields; other fields
// keep their defaults, so a changed default shows up in these tests too.
PNGOption Png(bool interlaced, unsigned level) {
  PNGOption o;
  o.interlaced = interlaced;
  o.level = level;
  return o;
}
TIFFOption Tiff(TIFFOption::TIFFCompression c) {
  TIFFOption o;
  o.compression = c;
  return o;
}
JPEGOption Jpeg(unsigned quality, bool progressive) {
  JPEGOption o;
  o.quality = quality;
  o.progressive = progressive;
  return o;
}
JPG2Option Jp2(unsigned rate) {
  JPG2Option o;
  o.rate = rate;
  return o;
}
PGMOption Pgm(bool binary) {
  PGMOption o;
  o.binary = binary;
  return o;
}
PPMOption Ppm(bool binary) {
  PPMOption o;
  o.binary = binary;
  return o;
}

// Formats a source is written in as it is (no conversion needed).
TEST_F(ImageFileTest, EveryFormatAndOptionReadsBack) {
  // Sixteen-bit grey is read back whole, with shift 0, while 16-bit colour reaches the reader as 8
  // bits and is compared with shift 8. The two fax cases ask for an exact grey picture and name no
  // compression.
  const SaveCase cases[] = {
      {"grey.png", PixelFormat_Mono8, As(PNG), "L", 1, 0, INFINITY, {}},
      {"grey16.png", PixelFormat_Mono16, As(FROM_EXTENSION), "I", 1, 0, INFINITY, {}},
      {"rgb.png", PixelFormat_RGB8, With(Png(false, 9)), "RGB", 3, 0, INFINITY, {}},
      {"bgr.png", PixelFormat_BGR8, With(Png(true, 1)), "RGB", 3, 0, INFINITY, {{"interlace", "1"}}},
      {"rgba.png", PixelFormat_RGBa8, As(PNG), "RGBA", 4, 0, INFINITY, {}},
      {"bgra.png", PixelFormat_BGRa8, As(PNG), "RGBA", 4, 0, INFINITY, {}},
      {"rgb16.png", PixelFormat_RGB16, As(PNG), "RGB", 3, 8, INFINITY, {}},
      {"raw8.png", PixelFormat_Raw8, As(PNG), "L", 1, 0, INFINITY, {}},
      {"none.tif", PixelFormat_Mono8, With(Tiff(TIFFOption::NONE)), "L", 1, 0, INFINITY, {{"compression", "raw"}}},
      {"packbits.tif",
       PixelFormat_Mono8,
       With(Tiff(TIFFOption::PACKBITS)),
       "L",
       1,
       0,
       INFINITY,
       {{"compression", "packbits"}}},
      {"deflate.tif",
       PixelFormat_Mono8,
       With(Tiff(TIFFOption::DEFLATE)),
       "L",
       1,
       0,
       INFINITY,
       {{"compression", "tiff_deflate"}}},
      {"adobe.tif",
       PixelFormat_Mono8,
       With(Tiff(TIFFOption::ADOBE_DEFLATE)),
       "L",
       1,
       0,
       INFINITY,
       {{"compression", "tiff_adobe_deflate"}}},
      {"fax3.tif", PixelFormat_Mono8, With(Tiff(TIFFOption::CCITTFAX3)), "L", 1, 0, INFINITY, {}},
      {"fax4.tif", PixelFormat_Mono8, With(Tiff(TIFFOption::CCITTFAX4)), "L", 1, 0, INFINITY, {}},
      {"lzw.tiff", PixelFormat_RGB8, With(Tiff(TIFFOption::LZW)), "RGB", 3, 0, INFINITY, {{"compression", "tiff_lzw"}}},
      {"jpeg.tif", PixelFormat_Mono8, With(Tiff(TIFFOption::JPEG)), "L", 1, 0, 35.0, {{"compression", "jpeg"}}},
      {"grey16.tif", PixelFormat_Mono16, With(Tiff(TIFFOption::LZW)), "I;16", 1, 0, INFINITY, {}},
      {"bgr16.tif", PixelFormat_BGR16, As(TIFF), "RGB", 3, 8, INFINITY, {}},
      {"bgra.tif", PixelFormat_BGRa8, As(TIFF), "RGBA", 4, 0, INFINITY, {}},
      {"grey.bmp", PixelFormat_Mono8, As(BMP), "L", 1, 0, INFINITY, {}},
      {"rgb.bmp", PixelFormat_RGB8, With(BMPOption()), "RGB", 3, 0, INFINITY, {}},
      {"bgra.bmp", PixelFormat_BGRa8, As(BMP), "RGB", 3, 0, INFINITY, {}},
      {"grey.pgm", PixelFormat_Mono8, With(Pgm(true)), "L", 1, 0, INFINITY, {}},
      {"ascii.pgm", PixelFormat_Mono8, With(Pgm(false)), "L", 1, 0, INFINITY, {}},
      {"grey16.pgm", PixelFormat_Mono16, As(PGM), "I", 1, 0, INFINITY, {}},
      {"bgr.ppm", PixelFormat_BGR8, With(Ppm(true)), "RGB", 3, 0, INFINITY, {}},
      {"ascii.ppm", PixelFormat_RGB8, With(Ppm(false)), "RGB", 3, 0, INFINITY, {}},
      {"rgba.ppm", PixelFormat_RGBa8, As(PPM), "RGB", 3, 0, INFINITY, {}},
      {"grey.jpg", PixelFormat_Mono8, With(Jpeg(95, false)), "L", 1, 0, 35.0, {{"progressive", "0"}}},
      {"progressive.jpeg", PixelFormat_RGB8, With(Jpeg(95, true)), "RGB", 3, 0, 30.0, {{"progressive", "1"}}},
      {"bgra.jpg", PixelFormat_BGRa8, As(JPEG), "RGB", 3, 0, 30.0, {}},
      {"exact.jp2", PixelFormat_Mono8, With(Jp2(1)), "L", 1, 0, INFINITY, {}},
      {"exact-rgb.jp2", PixelFormat_BGR8, With(Jp2(1)), "RGB", 3, 0, INFINITY, {}},
      {"lossy.jp2", PixelFormat_Mono8, As(JPEG2000), "L", 1, 0, 25.0, {}},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.file);
    const ImagePtr image = MakeImage(c.source);
    const std::string path = Path(c.file);
    // A failed save or a missing file ends the test here, since the reader would have nothing to
    // open.
    ASSERT_EQ(CodeOf([&] { c.save(image, path); }), KELVORANE_ERR_SUCCESS);
    ASSERT_TRUE(fs::exists(path));
    const ReadBack r = Read(path);
    EXPECT_EQ(r.mode, c.mode);
    // The sample depth comes from the source layout and not from the file, as the reader may
    // already have narrowed the samples.
    const bool sixteen = LayoutOf(c.source).bytes == 2;
    const double psnr = Compare(r, sixteen, c.shift, c.bands);
    if (std::isinf(c.minPsnr)) {
      EXPECT_TRUE(std::isinf(psnr)) << "PSNR " << psnr;
    } else {
      EXPECT_GE(psnr, c.minPsnr);
    }
    // A fact that the reader did not report makes at throw, which also counts as a failure.
    for (const auto& [key, value] : c.facts) EXPECT_EQ(r.facts.at(key), value) << key;
  }
}

// The options change the files as their names say.
TEST_F(ImageFileTest, OptionsShapeTheFiles) {
  const ImagePtr grey = MakeImage(PixelFormat_Mono8);
  grey->Save(Path("b.pgm").c_str(), Pgm(true));
  grey->Save(Path("a.pgm").c_str(), Pgm(false));
  // The first two bytes of these files name the variant: P5 is binary grey and P2 is grey written
  // as text; P6 and P3 below are the same pair for colour.
  EXPECT_EQ(Header(Path("b.pgm"), 2), "P5");
  EXPECT_EQ(Header(Path("a.pgm"), 2), "P2");
  const ImagePtr colour = MakeImage(PixelFormat_RGB8);
  colour->Save(Path("b.ppm").c_str(), Ppm(true));
  colour->Save(Path("a.ppm").c_str(), Ppm(false));
  EXPECT_EQ(Header(Path("b.ppm"), 2), "P6");
  EXPECT_EQ(Header(Path("a.ppm"), 2), "P3");

  // Each pair of files holds the same picture, so a difference in size can come from the option
  // alone. The sizes are compared with each other and not with fixed numbers, which would depend
  // on the codec.
  colour->Save(Path("q20.jpg").c_str(), Jpeg(20, false));
  colour->Save(Path("q95.jpg").c_str(), Jpeg(95, false));
  EXPECT_LT(fs::file_size(Path("q20.jpg")), fs::file_size(Path("q95.jpg")));
  colour->Save(Path("lossless.jp2").c_str(), Jp2(1));
  colour->Save(Path("rate16.jp2").c_str(), Jp2(16));
  EXPECT_LT(fs::file_size(Path("rate16.jp2")), fs::file_size(Path("lossless.jp2")));

  // A compressible picture: level 9 is never larger than level 1, and both read back exactly.
  grey->Save(Path("l1.png").c_str(), Png(false, 1));
  grey->Save(Path("l9.png").c_str(), Png(false, 9));
  EXPECT_LE(fs::file_size(Path("l9.png")), fs::file_size(Path("l1.png")));
  EXPECT_TRUE(std::isinf(Compare(Read(Path("l9.png")), false, 0, 1)));
  // Without the interlaced option the reader must report 0, the counterpart of the interlaced case
  // in the table above.
  EXPECT_EQ(Read(Path("l1.png")).facts.at("interlace"), "0");
  // Level 0 stores: the file holds at least every sample, and still reads back exactly.
  grey->Save(Path("l0.png").c_str(), Png(false, 0));
  EXPECT_GE(fs::file_size(Path("l0.png")), kW * kH);
  // Level 0 has to be strictly larger than level 1, which rules out a 0 that is quietly taken as a
  // request for the default compression.
  EXPECT_GT(fs::file_size(Path("l0.png")), fs::file_size(Path("l1.png")));
  EXPECT_TRUE(std::isinf(Compare(Read(Path("l0.png")), false, 0, 1)));

  colour->Save(Path("rgba.bmp").c_str(), BMPOption());
  // Bytes 28 and 29 of a BMP hold the bits per pixel: a 14-byte file header, then offset 14 in the
  // info header. That is why 30 bytes are read; the low byte is enough for 8, 24 and 32.
  EXPECT_EQ(Header(Path("rgba.bmp"), 30)[28], 24);
  MakeImage(PixelFormat_RGBa8)->Save(Path("rgba32.bmp").c_str(), BMP);
  // Four-channel sources are written with 32 bits, even though the reader shows the bgra.bmp case
  // above as plain RGB.
  EXPECT_EQ(Header(Path("rgba32.bmp"), 30)[28], 32);
}

// Sixteen bits per channel survive in PNG and TIFF (checked with FreeImage's own loader, as
// the independent reader shows 8 bits of 48-bit colour).
TEST_F(ImageFileTest, SixteenBitColourKeepsEveryBit) {
  for (const char* name : {"rgb16.png", "rgb16.tif"}) {
    SCOPED_TRACE(name);
    // No format is given, so this save also depends on the one found from the extension.
    MakeImage(PixelFormat_RGB16)->Save(Path(name).c_str());
    FIBITMAP* bitmap = FreeImage_Load(FreeImage_GetFileType(Path(name).c_str()), Path(name).c_str());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(FreeImage_GetImageType(bitmap), FIT_RGB16);
    int wrong = 0;
    for (size_t y = 0; y < kH; ++y) {
      const auto* line = reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(bitmap, int(kH - 1 - y)));
      for (size_t x = 0; x < kW; ++x) {
        // Adds one for a pixel with any wrong channel, so a broken file gives one failure with a
        // count and not up to 37 x 33 = 1221 messages.
        wrong +=
            line[x].red != Value16(x, y, 0) || line[x].green != Value16(x, y, 1) || line[x].blue != Value16(x, y, 2);
      }
    }
    EXPECT_EQ(wrong, 0);
    FreeImage_Unload(bitmap);
  }
}

TEST_F(ImageFileTest, IndexedBitmapIsQuantised) {
  const ImagePtr colour = MakeImage(PixelFormat_BGR8);
  BMPOption indexed;
  indexed.indexed8Bit = true;
  const std::string path = Path("indexed-without-extension");
  colour->Save(path.c_str(), indexed);
  ASSERT_TRUE(fs::exists(path));  // the exact path, no extension added
  // Eight bits per pixel means that the pixels are indices into a palette, which the reader
  // confirms with mode P.
  EXPECT_EQ(Header(path, 30)[28], 8);
  const ReadBack r = Read(path);
  EXPECT_EQ(r.mode, "P");
  // Closeness is asked for and not equality, since quantising may replace a colour by a near one.
  EXPECT_GE(Compare(r, false, 0, 3), 30.0);

  std::string message;
  const ImagePtr packed = Image::Create(8, 2, 0, 0, PixelFormat_Mono12Packed, nullptr);
  // The message has to name the pixel format and the file format, so that the caller can tell
  // which combination was refused.
  EXPECT_EQ(CodeOf([&] { packed->Save(Path("p.bmp").c_str(), indexed); }, &message), KELVORANE_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(message, "Saving image of pixel format Mono12Packed to output image format BMP is not supported.");
}

// Rows are written as they lie: w x bits / 8 bytes from each row start, or, for a packed format whose
// rows end inside a byte, the one bit stream the rows make.
TEST_F(ImageFileTest, RawFilesHoldTheRowBytes) {
  const ImagePtr packed = Image::Create(5, 3, 0, 0, PixelFormat_Mono12Packed, nullptr);
  // A row is 5 x 12 = 60 bits, or 7.5 bytes, and the stride is rounded down to 7. Three strides
  // make 21 bytes, short of the 23 that the pixels need, so stride times height must not be used
  // as the size here.
  ASSERT_EQ(packed->GetStride(), 7u);
  ASSERT_EQ(packed->GetImageSize(), 23u);  // 15 pixels of 12 bits: 22.5 bytes
  auto* data = static_cast<uint8_t*>(packed->GetData());
  // Numbering the bytes from 1 lets the check below catch bytes that are lost, moved or left at
  // zero.
  for (size_t i = 0; i < packed->GetBufferSize(); ++i) data[i] = uint8_t(i + 1);
  packed->Save(Path("packed.raw").c_str());
  // Asking for more than the file holds is harmless, as Header fills up with zeros; the size check
  // that follows fixes the real length.
  std::string bytes = Header(Path("packed.raw"), 64);
  ASSERT_EQ(fs::file_size(Path("packed.raw")), 23u);
  for (size_t i = 0; i < 23; ++i) EXPECT_EQ(uint8_t(bytes[i]), i + 1);

  const ImagePtr grey = MakeImage(PixelFormat_Mono8, 3, 2);
  grey->Save(Path("grey").c_str(), RAW);  // extension appended
  EXPECT_EQ(fs::file_size(Path("grey.raw")), 6u);

  uint8_t payload[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const ImagePtr compressed =
      Image::Create(8, 4, 0, 0, PixelFormat_Mono8, payload, PAYLOADTYPE_LOSSLESS_COMPRESSED, 11);
  compressed->Save(Path("compressed.raw").c_str());
  EXPECT_EQ(fs::file_size(Path("compressed.raw")), 11u);
}

// JPEG files come out byte for byte as the file library writes them from a bitmap of the same pixels
// (its own JPEG path), for every layout, plain and progressive, at its default and a set quality; a
// quality the file library reads as one of its named levels still goes its way.
TEST_F(ImageFileTest, JpegFilesMatchTheFileLibrarysOwn) {
  // Writes the same pixels through FreeImage directly and returns the whole file. The image's rows
  // and channels are rearranged into FreeImage's layout first, so that any difference comes from
  // the writer and not from the input.
  auto reference = [&](const ImagePtr& image, int flags, const std::string& path) {
    const PixelFormatEnums format = image->GetPixelFormat();
    const int w = int(image->GetWidth()), h = int(image->GetHeight());
    const bool grey = format == PixelFormat_Mono8;
    // Colour sources use 24 bits whether or not they have an alpha channel, because a JPEG file
    // stores no alpha; the fourth byte is skipped below.
    FIBITMAP* bitmap = FreeImage_Allocate(w, h, grey ? 8 : 24);
    if (grey) {
      RGBQUAD* palette = FreeImage_GetPalette(bitmap);
      // Entry i is the grey level i, so an index stands for its own brightness.
      for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    const int channels = int(PixelFormatEnumToBitsPerPixel(format) / 8);
    const bool redFirst = format == PixelFormat_RGB8 || format == PixelFormat_RGBa8;
    for (int y = 0; y < h; ++y) {
      const auto* row = static_cast<const uint8_t*>(image->GetData()) + size_t(y) * image->GetStride();
      // The bitmap's rows run bottom-up, hence the reversed row number.
      uint8_t* line = FreeImage_GetScanLine(bitmap, h - 1 - y);
      for (int x = 0; x < w; ++x) {
        if (grey) {
          line[x] = row[x];
          continue;
        }
        const uint8_t* p = row + x * channels;
        // FreeImage's 8-bit colour is blue first here. An RGB source gives its third byte for
        // blue, and a BGR source gives its first.
        line[3 * x] = redFirst ? p[2] : p[0];
        line[3 * x + 1] = p[1];
        line[3 * x + 2] = redFirst ? p[0] : p[2];
      }
    }
    EXPECT_TRUE(FreeImage_Save(FIF_JPEG, bitmap, path.c_str(), flags));
    FreeImage_Unload(bitmap);
    return Header(path, size_t(fs::file_size(path)));
  };
  for (PixelFormatEnums format :
       {PixelFormat_Mono8, PixelFormat_RGB8, PixelFormat_BGR8, PixelFormat_RGBa8, PixelFormat_BGRa8}) {
    const ImagePtr image = MakeImage(format);
    // FreeImage reads 0 as its default quality and 128 as its named superb level, while 95 is an
    // ordinary number; the three take different ways through its flags.
    for (unsigned quality : {0u, 95u, 128u}) {
      for (bool progressive : {false, true}) {
        SCOPED_TRACE(std::string(PixelFormatEnumToSymbolicName(format)) + " quality " + std::to_string(quality) +
                     (progressive ? " progressive" : ""));
        image->Save(Path("ours.jpg").c_str(), Jpeg(quality, progressive));
        // FreeImage takes the quality and the progressive bit in one flags value.
        const int flags = int(quality) | (progressive ? JPEG_PROGRESSIVE : 0);
        // The files are compared inside EXPECT_TRUE, so that a mismatch reports false and does not
        // print two whole binary files.
        EXPECT_TRUE(Header(Path("ours.jpg"), size_t(fs::file_size(Path("ours.jpg")))) ==
                    reference(image, flags, Path("reference.jpg")));
      }
    }
  }
}

// PNG, TIFF and BMP files come out byte for byte as the file library writes them from a bitmap of the
// same pixels (its rows bottom-up, blue first), for every layout each format takes as it is, at the
// levels, compressions and options that shape the file (TIFF's deflate and JPEG compressions, which the
// file library itself serves, included); a smooth image and a noisy one whose compressed rows span
// several data chunks or strips.
TEST_F(ImageFileTest, PngTiffAndBmpFilesMatchTheFileLibrarysOwn) {
  // The counterpart of the JPEG reference above for several file formats and for 16-bit samples.
  // It places the channels with the layout table and so keeps alpha where the source has it.
  auto reference = [&](const ImagePtr& image, FREE_IMAGE_FORMAT file, int flags, const std::string& path) {
    const Layout& l = LayoutOf(image->GetPixelFormat());
    const int w = int(image->GetWidth()), h = int(image->GetHeight());
    const int bits = l.channels * l.bytes * 8;
    // Sixteen-bit samples need a typed bitmap: FIT_UINT16 with 16 bits per pixel, or FIT_RGB16
    // with 48. The plain allocation covers 8, 24 and 32 bits.
    FIBITMAP* bitmap = l.bytes == 2 ? FreeImage_AllocateT(l.channels == 1 ? FIT_UINT16 : FIT_RGB16, w, h, bits)
                                    : FreeImage_Allocate(w, h, bits);
    if (bits == 8) {
      RGBQUAD* palette = FreeImage_GetPalette(bitmap);
      for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    // Where each stored channel goes in the bitmap: 8-bit colour is blue-green-red(-alpha), 16-bit
    // colour red-green-blue.
    for (int y = 0; y < h; ++y) {
      const auto* row = static_cast<const uint8_t*>(image->GetData()) + size_t(y) * image->GetStride();
      uint8_t* line = FreeImage_GetScanLine(bitmap, h - 1 - y);
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < l.channels; ++c) {
          const int band = l.order[c];
          int target = band;
          // In 8-bit colour red and blue change places: the first byte of an RGB8 pixel is band 0
          // and goes to position 2, the first of a BGR8 pixel is band 2 and goes to 0. Alpha,
          // 16-bit colour and grey keep their band number.
          if (l.channels >= 3 && l.bytes == 1 && band < 3) target = 2 - band;
          std::memcpy(line + (x * l.channels + target) * l.bytes, row + (x * l.channels + c) * l.bytes,
                      size_t(l.bytes));
        }
      }
    }
    EXPECT_TRUE(FreeImage_Save(file, bitmap, path.c_str(), flags));
    FreeImage_Unload(bitmap);
    return Header(path, size_t(fs::file_size(path)));
  };
  // A fixed seed gives the same bytes in every run, so a mismatch can be repeated. Noise hardly
  // compresses: 211 x 97 pixels of RGB8 are 61401 bytes and stay about that large in the file.
  auto noisy = [](PixelFormatEnums format) {
    ImagePtr image = MakeImage(format, 211, 97);
    std::mt19937 random(5);
    auto* data = static_cast<uint8_t*>(image->GetData());
    // Replaces the smooth fill, whose values pass 255 at this size and wrap; these pictures are
    // judged against the reference file and not by Compare.
    for (size_t i = 0; i < image->GetImageSize(); ++i) data[i] = uint8_t(random());
    return image;
  };
  // Pairs a library save with the FreeImage flags that should give the same file. The two have to
  // be kept in step, as nothing else links them.
  struct Case {
    const char* name;
    FREE_IMAGE_FORMAT file;
    int flags;
    std::function<void(const ImagePtr&, const std::string&)> save;
    std::vector<PixelFormatEnums> layouts;
  };
  // This list also serves the TIFF cases. The BMP list leaves out the 16-bit layouts, which are
  // converted before saving and so would not match a bitmap of the original pixels.
  const std::vector<PixelFormatEnums> pngLayouts = {PixelFormat_Mono8, PixelFormat_Mono16, PixelFormat_RGB8,
                                                    PixelFormat_BGR8,  PixelFormat_RGBa8,  PixelFormat_BGRa8,
                                                    PixelFormat_RGB16, PixelFormat_BGR16};
  const std::vector<PixelFormatEnums> bmpLayouts = {PixelFormat_Mono8, PixelFormat_RGB8, PixelFormat_BGR8,
                                                    PixelFormat_RGBa8, PixelFormat_BGRa8};
  // Level 0 needs FreeImage's own flag for no compression, because a flags value of 0 asks it for
  // the default level. Levels 1 to 9 are passed as plain numbers.
  const Case cases[] = {
      {"level 0", FIF_PNG, PNG_Z_NO_COMPRESSION, With(Png(false, 0)), pngLayouts},
      {"level 1", FIF_PNG, 1, With(Png(false, 1)), pngLayouts},
      {"level 6", FIF_PNG, 6, With(Png(false, 6)), pngLayouts},
      {"level 9", FIF_PNG, 9, With(Png(false, 9)), pngLayouts},
      {"interlaced", FIF_PNG, 6 | PNG_INTERLACED, With(Png(true, 6)), pngLayouts},
      {"plain", FIF_BMP, 0, As(BMP), bmpLayouts},
      {"default", FIF_TIFF, TIFF_DEFAULT, As(TIFF), pngLayouts},
      {"LZW", FIF_TIFF, TIFF_LZW, With(Tiff(TIFFOption::LZW)), pngLayouts},
      {"PackBits", FIF_TIFF, TIFF_PACKBITS, With(Tiff(TIFFOption::PACKBITS)), pngLayouts},
      {"uncompressed", FIF_TIFF, TIFF_NONE, With(Tiff(TIFFOption::NONE)), pngLayouts},
      {"deflate", FIF_TIFF, TIFF_ADOBE_DEFLATE, With(Tiff(TIFFOption::ADOBE_DEFLATE)), {PixelFormat_RGB8}},
  };
  for (const Case& c : cases) {
    for (PixelFormatEnums format : c.layouts) {
      for (const ImagePtr& image : {MakeImage(format), noisy(format)}) {
        SCOPED_TRACE(std::string(c.name) + " " + PixelFormatEnumToSymbolicName(format) + " " +
                     std::to_string(image->GetWidth()));
        const char* extension = c.file == FIF_PNG ? ".png" : (c.file == FIF_TIFF ? ".tif" : ".bmp");
        // The names are the same in every round, so later saves also have to replace an existing
        // file completely.
        const std::string ours = Path(std::string("ours") + extension);
        c.save(image, ours);
        EXPECT_TRUE(Header(ours, size_t(fs::file_size(ours))) ==
                    reference(image, c.file, c.flags, Path(std::string("reference") + extension)));
      }
    }
  }
}

// A save that fails never destroys the file it was to replace, and leaves nothing of its own behind;
// one that succeeds replaces the file's contents and keeps its permissions and links.
TEST_F(ImageFileTest, FailedSavesKeepTheFileTheyWereToReplace) {
  // An image describing more rows than its buffer holds (the fields a refused conversion leaves).
  const ImagePtr colour = MakeImage(PixelFormat_BGR8, 40, 40);
  const ImagePtr shortImage = MakeImage(PixelFormat_Mono8, 40, 40);
  EXPECT_NE(CodeOf([&] { colour->Convert(shortImage, PixelFormat_JPEGMono8); }), KELVORANE_ERR_SUCCESS);
  // The failing cases rest on this state. If the refused conversion stopped leaving a picture
  // larger than its buffer, the saves below would succeed and prove nothing, so the test ends
  // here.
  ASSERT_LT(shortImage->GetBufferSize(), shortImage->GetStride() * shortImage->GetHeight());
  const struct {
    const char* what;
    const char* file;
    std::function<void(const std::string&)> save;
  } cases[] = {
      {"RAW rows past the buffer", "short.raw", [&](const std::string& path) { shortImage->Save(path.c_str()); }},
      {"no bitmap for the format", "r12.png",
       [&](const std::string& path) { Image::Create(4, 4, 0, 0, PixelFormat_R12_Jpeg, nullptr)->Save(path.c_str()); }},
      {"bitmap rows past the buffer", "short.png", [&](const std::string& path) { shortImage->Save(path.c_str()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Path(c.file);
    { std::ofstream(path) << "precious"; }
    EXPECT_NE(CodeOf([&] { c.save(path); }), KELVORANE_ERR_SUCCESS);
    // The old text has 8 bytes. The ninth byte asked for is a zero if the file is unchanged, and
    // c_str stops there; a longer file would show up as a difference.
    EXPECT_EQ(Header(path, 9).c_str(), std::string("precious"));
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      ++entries;
      // Any other name in the folder would be a working file that the failed save did not remove.
      EXPECT_EQ(entry.path().string(), path) << "left behind";
    }
    EXPECT_EQ(entries, 1u);
    // The next case expects to find one entry in the folder, so the old file has to go.
    fs::remove(path);
  }

  // A successful save over a file with its own permissions, and through a link.
  const ImagePtr grey = MakeImage(PixelFormat_Mono8, 3, 2);
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  for (const char* extension : {".raw", ".png"}) {
    SCOPED_TRACE(extension);
    const std::string target = Path(std::string("target") + extension);
    const std::string link = Path(std::string("link") + extension);
    { std::ofstream(target) << "old contents, longer than the image"; }
    fs::permissions(target, mode);
    fs::create_symlink(target, link);
    // The save is given the link's path. The link itself must survive, and the new bytes have to
    // arrive in the file it points to.
    grey->Save(link.c_str());
    EXPECT_TRUE(fs::is_symlink(link));
    // Owner read and write plus group read is the mode set above; a replacement file created with
    // default permissions would normally differ.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, mode);
    if (std::string(extension) == ".raw") {
      EXPECT_EQ(fs::file_size(target), 6u);
    } else {
      // A PNG file starts with one non-text byte followed by the letters PNG, so the comparison
      // skips the first byte.
      EXPECT_EQ(Header(target, 4).substr(1, 3), "PNG");
    }
  }
}

// Packed rows that end mid-byte: each row starts where the last one ends; the caller's memory holds
// the whole bit stream, and RAW writes it.
TEST_F(ImageFileTest, PackedUserImageSavesAsRaw) {
  uint8_t memory[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 2 pixels of 12 bits: 72 bits
  std::string message;
  // Two rows of 36 bits need 9 bytes. Eight is what the rounded-down stride of 4 times 2 rows
  // would give, so this also catches a size computed from the stride. The refusal comes when the
  // image is created, before any save.
  EXPECT_EQ(CodeOf([&] { Image::Create(3, 2, 0, 0, PixelFormat_Mono12p, memory, PAYLOADTYPE_IMAGE, 8); }, &message),
            KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message,
            "Provided datasize not expected for given image dimensions.Invalid parameter dataSize = 8 Expected "
            "value = 9.");
  const ImagePtr packed = Image::Create(3, 2, 0, 0, PixelFormat_Mono12p, memory, PAYLOADTYPE_IMAGE, 9);
  EXPECT_EQ(packed->GetStride(), 4u);
  EXPECT_EQ(packed->GetImageSize(), 9u);
  packed->Save(Path("packed.raw").c_str());
  EXPECT_EQ(fs::file_size(Path("packed.raw")), 9u);
  // The length is given so that the comparison covers nine bytes whatever they hold.
  EXPECT_EQ(Header(Path("packed.raw"), 9), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
}

TEST_F(ImageFileTest, PathsAndExtensions) {
  // With an explicit format an ending counts as present only in its lower-case spelling, so
  // shot.PNG becomes shot.PNG.png. JPEG and TIFF accept two endings but append .jpg and .tiff, and
  // JPEG12_C appends nothing. A last path part that is empty or starts with its sole dot is
  // refused.
  const struct {
    ImageFileFormat format;
    const char* path;
    const char* completed;  // null: refused
    const char* message;
  } explicitCases[] = {
      {PNG, "shot", "shot.png", nullptr},
      {PNG, "shot.png", "shot.png", nullptr},
      {PNG, "shot.PNG", "shot.PNG.png", nullptr},
      {PNG, "a.png.png", "a.png.png", nullptr},
      {JPEG, "a.jpeg", "a.jpeg", nullptr},
      {JPEG, "a", "a.jpg", nullptr},
      {TIFF, "a.tif", "a.tif", nullptr},
      {TIFF, "a", "a.tiff", nullptr},
      {JPEG12_C, "payload", "payload", nullptr},
      {PNG, "./shot", "./shot.png", nullptr},
      {PNG, "old.dir/shot", "old.dir/shot.png", nullptr},
      {PNG, ".png", nullptr, "Name cannot be extension only."},
      {PNG, "dir/.png", nullptr, "Name cannot be extension only."},
      {PNG, "dir/.hidden", nullptr, "Name cannot be extension only."},
      {PNG, "dir/", nullptr, "Name cannot be extension only."},
  };
  for (const auto& c : explicitCases) {
    SCOPED_TRACE(c.path);
    std::string path = c.path;
    std::string message;
    // The helper completes the string it is given in place, so each round works on a fresh copy of
    // the path.
    const Error code = CodeOf([&] { ImageFiler::AppendFileFormatExtensionHelper(c.format, path); }, &message);
    if (c.completed != nullptr) {
      EXPECT_EQ(code, KELVORANE_ERR_SUCCESS);
      EXPECT_EQ(path, c.completed);
    } else {
      EXPECT_EQ(code, KELVORANE_ERR_INVALID_PARAMETER);
      EXPECT_EQ(message, c.message);
    }
  }
  // Without an explicit format the extension decides, and here upper and lower case are equal:
  // SHOT.JPEG is a JPEG. Dots in folder names do not count, and a.b is refused for its length
  // before its ending is looked at.
  const struct {
    const char* path;
    int format;  // -2: refused
    const char* message;
  } extensionCases[] = {
      {"./shot.png", PNG, nullptr},
      {"SHOT.JPEG", JPEG, nullptr},
      {"a.Tif", TIFF, nullptr},
      {"x.jp2", JPEG2000, nullptr},
      {"frame.raw", RAW, nullptr},
      {".png", -2, "The given path has an empty file name."},
      {"dir/.png", -2, "The given path has an empty file name."},
      {"./shot", -2, "The given path has an unrecognizable file extension."},
      {"../a.b/shot", -2, "The given path has an unrecognizable file extension."},
      {"a.b", -2, "The path given was too short to hold a file extension."},
      {"old.dir/shot", -2, "The given path has an unrecognizable file extension."},
      {"shot.gif", -2, "The given path has an unrecognizable file extension."},
      {"noextension", -2, "The given path has an unrecognizable file extension."},
  };
  for (const auto& c : extensionCases) {
    SCOPED_TRACE(c.path);
    // Starts at the value that means refused, so if the call throws, nothing is assigned and the
    // comparison still holds.
    int format = -2;
    std::string message;
    CodeOf([&] { format = ImageFiler::DetermineFileFormat(c.path); }, &message);
    EXPECT_EQ(format, c.format);
    // A case without a message also requires that none was reported.
    EXPECT_EQ(message, c.message != nullptr ? c.message : "");
  }
  // Through Save: the completed path is the file written; a folder's dot is no extension and a name
  // that is only an extension writes nothing.
  const ImagePtr grey = MakeImage(PixelFormat_Mono8);
  grey->Save(Path("shot").c_str(), PNG);
  EXPECT_TRUE(fs::exists(Path("shot.png")));
  fs::create_directory(Path("sub.dir"));
  // The path has a dot in the folder name and another as a path step of its own; neither may be
  // taken for the start of an extension.
  grey->Save((Path("sub.dir") + "/./out").c_str(), PNG);
  EXPECT_TRUE(fs::exists(Path("sub.dir") + "/out.png"));
  EXPECT_EQ(CodeOf([&] { grey->Save((Path("sub.dir") + "/.png").c_str()); }), KELVORANE_ERR_INVALID_PARAMETER);
  // The refusal must come with and without an explicit format, as the two calls complete or
  // inspect the path in different ways.
  EXPECT_EQ(CodeOf([&] { grey->Save((Path("sub.dir") + "/.png").c_str(), PNG); }), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_FALSE(fs::exists(Path("sub.dir") + "/.png"));
}

TEST_F(ImageFileTest, Refusals) {
  const ImagePtr grey = MakeImage(PixelFormat_Mono8);
  std::string message;
  PNGOption badLevel;
  badLevel.level = 10;
  // The path is null as well, yet the error is about the level: options are checked before the
  // path. The TIFF case below shows the same order.
  EXPECT_EQ(CodeOf([&] { grey->Save(nullptr, badLevel); }, &message), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message, "Invalid compression level.");
  TIFFOption badCompression;
  badCompression.compression = static_cast<TIFFOption::TIFFCompression>(0);
  EXPECT_EQ(CodeOf([&] { grey->Save(nullptr, badCompression); }, &message), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message, "Unable to determine the file option.");
  badCompression.compression = static_cast<TIFFOption::TIFFCompression>(9);
  // An unknown compression is refused with a usable path too, so the refusal above does not hang
  // on the null path.
  EXPECT_EQ(CodeOf([&] { grey->Save(Path("x.tif").c_str(), badCompression); }), KELVORANE_ERR_INVALID_PARAMETER);

  EXPECT_EQ(CodeOf([&] { grey->Save(nullptr); }, &message), KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_EQ(message, "Failed to open file The given path was NULL..");
  // An empty path and a null path are different errors, with different codes and messages.
  EXPECT_EQ(CodeOf([&] { grey->Save(""); }, &message), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_EQ(message, "The given path was empty.");
  EXPECT_EQ(CodeOf([&] { Image::Create()->Save(Path("x.png").c_str()); }, &message), KELVORANE_ERR_NOT_INITIALIZED);
  EXPECT_EQ(message, "The image is not initialized.");

  const ImagePtr signedGrey = Image::Create(4, 4, 0, 0, PixelFormat_Mono8s, nullptr);
  EXPECT_EQ(CodeOf([&] { signedGrey->Save(Path("s.png").c_str()); }, &message), KELVORANE_ERR_NOT_IMPLEMENTED);
  EXPECT_EQ(message, "Error preparing source image with pixel format Mono8s for saving to " + Path("s.png"));
  // A source that cannot be prepared must not leave an empty or partial file behind.
  EXPECT_FALSE(fs::exists(Path("s.png")));

  const ImagePtr jpeg12 = Image::Create(4, 4, 0, 0, PixelFormat_R12_Jpeg, nullptr);
  EXPECT_EQ(CodeOf([&] { jpeg12->Save(Path("r12").c_str(), PNG); }, &message), KELVORANE_ERR_ERROR);
  // The message quotes the path as the caller gave it, without the .png that was to be added; the
  // full stop after it ends the sentence.
  EXPECT_EQ(message,
            "Failed calling FreeImage to save image with pixel format R12_Jpeg to output "
            "image format PNG at " +
                Path("r12") + ".");
  // The completed name is checked here, since that is where the file would have been written.
  EXPECT_FALSE(fs::exists(Path("r12.png")));

  // A missing folder is an error; the save does not create it.
  EXPECT_EQ(CodeOf([&] { grey->Save((Path("missing-dir") + "/x.raw").c_str()); }, &message), KELVORANE_ERR_ERROR);
  EXPECT_EQ(message, "Failed to open file " + Path("missing-dir") + "/x.raw.");
}

// Sources that the file formats take only after a conversion; a conversion that fails fails the save.
TEST_F(ImageFileTest, ConvertedSources) {
  // Mono8 as PPM becomes grey RGB; a 16-bit grey BMP is written with 8 bits (never an unreadable
  // 16-bit BMP); a Bayer image is demosaiced to colour.
  MakeImage(PixelFormat_Mono8)->Save(Path("grey.ppm").c_str());
  ReadBack r = Read(Path("grey.ppm"));
  EXPECT_EQ(r.mode, "RGB");
  // Grey turned into colour has three equal samples in every pixel. Adding 2 to i, rather than
  // subtracting from the size, keeps the unsigned comparison right for an empty list.
  for (size_t i = 0; i + 2 < r.samples.size(); i += 3) {
    ASSERT_EQ(r.samples[i], r.samples[i + 1]);
    ASSERT_EQ(r.samples[i], r.samples[i + 2]);
  }
  MakeImage(PixelFormat_Mono16)->Save(Path("grey16.bmp").c_str());
  r = Read(Path("grey16.bmp"));
  EXPECT_EQ(r.mode, "L");
  // The converter narrows 16-bit grey by rounding (s + 128) / 257: within one level of the high byte.
  EXPECT_GE(Compare(r, true, 8, 1), 48.0);
  MakeImage(PixelFormat_Mono16)->Save(Path("grey16.jpg").c_str(), Jpeg(100, false));
  EXPECT_GE(Compare(Read(Path("grey16.jpg")), true, 8, 1), 35.0);
  // Both sides are even, so the picture consists of whole 2 x 2 Bayer cells. Its samples are not
  // compared, because the fill is a smooth grey and no real mosaic; mode and width show that
  // colour of the right size came out.
  MakeImage(PixelFormat_BayerRG8, 36, 32)->Save(Path("bayer.png").c_str());
  r = Read(Path("bayer.png"));
  EXPECT_EQ(r.mode, "RGB");
  EXPECT_EQ(r.width, 36u);
}

}  // namespace
