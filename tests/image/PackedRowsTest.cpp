// Images of pixel formats whose rows end inside a byte (Mono12Packed or Mono10p of an odd width, ...):
// their pixels make one bit stream of GetImageSize() bytes, and every consumer (the conversions,
// RAW saving, DeepCopy, a conversion into the image) stays inside it. The caller's memory ends right
// before a page nobody may touch, so a byte read or written beyond it ends the test.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include "ImageTestSupport.h"

using namespace Kelvorane;
namespace fs = std::filesystem;
using imagetest::CodeOf;

namespace {

// n bytes of memory that end where a PROT_NONE page begins.
class GuardedMemory {
 public:
  explicit GuardedMemory(size_t n) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    length_ = ((n + page - 1) / page + 1) * page;
    void* base = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<uint8_t*>(base);
    mprotect(base_ + length_ - page, page, PROT_NONE);
    data_ = base_ + length_ - page - n;
  }
  ~GuardedMemory() { munmap(base_, length_); }
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;
  uint8_t* data() const { return data_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

constexpr size_t kW = 9, kH = 7;  // 63 pixels: every row of a format with bits % 8 != 0 ends inside a byte

// Every pixel format an image can describe whose rows of kW pixels end inside a byte.
std::vector<PixelFormatEnums> FormatsWithRowsInsideBytes() {
  std::vector<PixelFormatEnums> formats;
  for (int f = 0; f <= int(PixelFormat_B12_Jpeg); ++f) {
    ImagePtr image;
    if (CodeOf([&] { image = Image::Create(kW, kH, 0, 0, PixelFormatEnums(f), nullptr); }) != KELVORANE_ERR_SUCCESS) {
      continue;
    }
    if (image->GetBitsPerPixel() % 8 != 0) formats.push_back(PixelFormatEnums(f));
  }
  return formats;
}

std::string Bytes(const ImagePtr& image, size_t n) {
  return std::string(static_cast<const char*>(image->GetData()), n);
}

class PackedRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("kelv_packed_rows_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Each format over guarded caller memory of exactly GetImageSize() bytes, through every consumer: the
// conversions (a refusal is fine, a conversion that works gives what the same image in its own buffer
// gives), conversions into guarded caller memory, RAW, DeepCopy out of and into the image.
TEST_F(PackedRowsTest, EveryConsumerStaysInsideTheCallersMemory) {
  const std::vector<PixelFormatEnums> formats = FormatsWithRowsInsideBytes();
  // The packed grey and Bayer formats the cameras deliver are among them.
  for (PixelFormatEnums f : {PixelFormat_Mono12Packed, PixelFormat_Mono12p, PixelFormat_Mono10Packed,
                             PixelFormat_Mono10p, PixelFormat_BayerRG10p, PixelFormat_BayerRG12p,
                             PixelFormat_BayerGR12Packed, PixelFormat_Mono1p, PixelFormat_Polarized10p}) {
    EXPECT_NE(std::find(formats.begin(), formats.end(), f), formats.end()) << f;
  }
  size_t conversions = 0;
  for (PixelFormatEnums format : formats) {
    const ImagePtr owned = Image::Create(kW, kH, 0, 0, format, nullptr);
    SCOPED_TRACE(owned->GetPixelFormatName().c_str());
    const size_t bits = owned->GetBitsPerPixel();
    const size_t n = owned->GetImageSize();
    ASSERT_EQ(n, (kW * kH * bits + 7) / 8);
    ASSERT_EQ(owned->GetStride(), kW * bits / 8);
    ASSERT_EQ(owned->GetBufferSize(), n);
    auto* ownedData = static_cast<uint8_t*>(owned->GetData());
    for (size_t i = 0; i < n; ++i) ownedData[i] = uint8_t(i * 37 + 11);

    GuardedMemory memory(n);
    std::memcpy(memory.data(), ownedData, n);
    const ImagePtr user = Image::Create(kW, kH, 0, 0, format, memory.data());
    ASSERT_EQ(user->GetImageSize(), n);
    ASSERT_EQ(user->GetBufferSize(), n);

    for (PixelFormatEnums target : {PixelFormat_Mono8, PixelFormat_Mono16, PixelFormat_BGR8, PixelFormat_BGRa8,
                                    PixelFormat_RGB8, PixelFormat_BayerRG8, PixelFormat_BayerRG16}) {
      SCOPED_TRACE(target);
      ImagePtr fromUser, fromOwned;
      const Error code = CodeOf([&] { fromUser = user->Convert(target); });
      EXPECT_EQ(CodeOf([&] { fromOwned = owned->Convert(target); }), code);
      if (code != KELVORANE_ERR_SUCCESS || !fromOwned) continue;
      ++conversions;
      ASSERT_EQ(fromUser->GetImageSize(), fromOwned->GetImageSize());
      EXPECT_EQ(Bytes(fromUser, fromUser->GetImageSize()), Bytes(fromOwned, fromOwned->GetImageSize()));
    }
    // Into caller memory of exactly the destination's size.
    for (PixelFormatEnums target : {PixelFormat_Mono8, PixelFormat_BGR8}) {
      const size_t bytes = kW * kH * (target == PixelFormat_BGR8 ? 3 : 1);
      GuardedMemory out(bytes);
      const ImagePtr destination = Image::Create(kW, kH, 0, 0, target, out.data());
      const Error code = CodeOf([&] { user->Convert(destination, target); });
      ImagePtr reference;
      EXPECT_EQ(CodeOf([&] { reference = owned->Convert(target); }), code) << target;
      if (code == KELVORANE_ERR_SUCCESS) {
        EXPECT_EQ(Bytes(destination, bytes), Bytes(reference, bytes)) << target;
      }
    }

    // RAW holds the bit stream as it lies.
    const fs::path raw = dir_ / "image.raw";
    user->Save(raw.c_str());
    std::ifstream in(raw, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file, Bytes(owned, n));

    // DeepCopy out of the caller's memory, and into caller memory of another image of the format,
    // directly or as a conversion to the same format.
    const ImagePtr copy = Image::Create();
    copy->DeepCopy(user);
    EXPECT_EQ(copy->GetImageSize(), n);
    EXPECT_EQ(Bytes(copy, n), Bytes(owned, n));
    GuardedMemory target(n);
    const ImagePtr into = Image::Create(kW, kH, 0, 0, format, target.data());
    into->DeepCopy(owned);
    EXPECT_EQ(Bytes(into, n), Bytes(owned, n));
    std::memset(target.data(), 0, n);
    // (YUV411Packed shares its code with YUV411_8_UYYVYY: the converter sees another format and refuses.)
    if (CodeOf([&] { owned->Convert(into, format); }) == KELVORANE_ERR_SUCCESS) {
      EXPECT_EQ(Bytes(into, n), Bytes(owned, n));
    } else {
      EXPECT_EQ(format, PixelFormat_YUV411Packed);
    }
  }
  EXPECT_GT(conversions, 20u);
}

// Sample layouts of the packed grey and Bayer formats.
enum class Layout { Pairs12, Pairs10, BitStream };

// Packs samples into the bytes of a format: pairs of pixels in 3 bytes (12- and 10-bit GigE Vision
// Packed; an odd last pixel in 2), or a little-endian bit stream (the p formats).
void Pack(const std::vector<uint32_t>& samples, Layout layout, int bits, uint8_t* out, size_t size) {
  std::memset(out, 0, size);
  for (size_t i = 0; i < samples.size(); ++i) {
    const uint32_t s = samples[i];
    if (layout == Layout::BitStream) {
      for (int b = 0; b < bits; ++b) {
        const size_t bit = i * size_t(bits) + size_t(b);
        if ((s >> b) & 1u) out[bit / 8] |= uint8_t(1u << (bit % 8));
      }
      continue;
    }
    uint8_t* pair = out + 3 * (i / 2);
    const int low = layout == Layout::Pairs12 ? 4 : 2;  // bits of the sample in the middle byte
    if (i % 2 == 0) {
      pair[0] = uint8_t(s >> low);
      pair[1] |= uint8_t(s & ((1u << low) - 1));
    } else {
      pair[2] = uint8_t(s >> low);
      pair[1] |= uint8_t((s & ((1u << low) - 1)) << 4);
    }
  }
}

// Conversions of packed sources over guarded caller memory read every sample, the last pixel of the
// bit stream included, as a plain unpacking of the samples gives them.
TEST(PackedRows, ConversionsGiveTheUnpackedSamples) {
  const struct {
    PixelFormatEnums format;
    Layout layout;
    int bits;
    PixelFormatEnums to8, to16;
  } formats[] = {
      {PixelFormat_Mono12Packed, Layout::Pairs12, 12, PixelFormat_Mono8, PixelFormat_Mono16},
      {PixelFormat_Mono12p, Layout::BitStream, 12, PixelFormat_Mono8, PixelFormat_Mono16},
      {PixelFormat_Mono10Packed, Layout::Pairs10, 10, PixelFormat_Mono8, PixelFormat_Mono16},
      {PixelFormat_Mono10p, Layout::BitStream, 10, PixelFormat_Mono8, PixelFormat_Mono16},
      {PixelFormat_BayerRG12Packed, Layout::Pairs12, 12, PixelFormat_BayerRG8, PixelFormat_BayerRG16},
      {PixelFormat_BayerGB12p, Layout::BitStream, 12, PixelFormat_BayerGB8, PixelFormat_BayerGB16},
      {PixelFormat_BayerBG10Packed, Layout::Pairs10, 10, PixelFormat_BayerBG8, PixelFormat_BayerBG16},
      {PixelFormat_BayerRG10p, Layout::BitStream, 10, PixelFormat_BayerRG8, PixelFormat_BayerRG16},
  };
  const struct { size_t w, h; } sizes[] = {{9, 7}, {3, 2}, {5, 3}, {1, 1}};
  for (const auto& f : formats) {
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::to_string(f.format) + " " + std::to_string(size.w) + "x" + std::to_string(size.h));
      const size_t pixels = size.w * size.h;
      std::vector<uint32_t> samples(pixels);
      for (size_t i = 0; i < pixels; ++i) samples[i] = uint32_t((i * 2654435761u + 977) >> 7) & ((1u << f.bits) - 1);
      samples[pixels - 1] = (1u << f.bits) - 1 - 0x15;  // the last sample, partly in the stream's last byte
      const size_t stored = f.layout == Layout::BitStream ? size_t(f.bits) : 12;  // bits a pixel takes
      const size_t n = (pixels * stored + 7) / 8;
      GuardedMemory memory(n);
      Pack(samples, f.layout, f.bits, memory.data(), n);
      const ImagePtr source = Image::Create(size.w, size.h, 0, 0, f.format, memory.data());
      ASSERT_EQ(source->GetImageSize(), n);

      const ImagePtr wide = source->Convert(f.to16);
      const ImagePtr narrow = source->Convert(f.to8);
      const auto* w16 = static_cast<const uint16_t*>(wide->GetData());
      const auto* w8 = static_cast<const uint8_t*>(narrow->GetData());
      for (size_t i = 0; i < pixels; ++i) {
        ASSERT_EQ(w16[i], uint16_t(samples[i] << (16 - f.bits))) << "pixel " << i;
        ASSERT_EQ(w8[i], uint8_t(samples[i] >> (f.bits - 8))) << "pixel " << i;
      }
    }
  }
}

}  // namespace
