#include "PixelPattern.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace norq::sim {
namespace {

using F = PixelLayout::Family;

// PFNC codes of the formats the virtual cameras offer.
constexpr PixelLayout kLayouts[] = {
    {0x01080001, "Mono8", F::Mono, 8, 8, false},
    {0x010A0046, "Mono10p", F::Mono, 10, 10, true},
    {0x010C0047, "Mono12p", F::Mono, 12, 12, true},
    {0x01100007, "Mono16", F::Mono, 16, 16, false},
    {0x01080009, "BayerRG8", F::Bayer, 8, 8, false},
    {0x01080008, "BayerGR8", F::Bayer, 8, 8, false},
    {0x0108000A, "BayerGB8", F::Bayer, 8, 8, false},
    {0x0108000B, "BayerBG8", F::Bayer, 8, 8, false},
    {0x010A0058, "BayerRG10p", F::Bayer, 10, 10, true},
    {0x010A0056, "BayerGR10p", F::Bayer, 10, 10, true},
    {0x010A0054, "BayerGB10p", F::Bayer, 10, 10, true},
    {0x010A0052, "BayerBG10p", F::Bayer, 10, 10, true},
    {0x010C0059, "BayerRG12p", F::Bayer, 12, 12, true},
    {0x010C0057, "BayerGR12p", F::Bayer, 12, 12, true},
    {0x010C0055, "BayerGB12p", F::Bayer, 12, 12, true},
    {0x010C0053, "BayerBG12p", F::Bayer, 12, 12, true},
    {0x0110002F, "BayerRG16", F::Bayer, 16, 16, false},
    {0x0110002E, "BayerGR16", F::Bayer, 16, 16, false},
    {0x01100030, "BayerGB16", F::Bayer, 16, 16, false},
    {0x01100031, "BayerBG16", F::Bayer, 16, 16, false},
    {0x02180014, "RGB8", F::RGB, 8, 24, false},
    {0x02180015, "BGR8", F::BGR, 8, 24, false},
    {0x02100032, "YUV422_8", F::YUYV, 8, 16, false},
    {0x0210001F, "YUV422_8_UYVY", F::UYVY, 8, 16, false},
    {0x0210001F, "YUV422Packed", F::UYVY, 8, 16, false},
    {0x0210003B, "YCbCr422_8", F::YUYV, 8, 16, false},
    {0x02100043, "YCbCr422_8_CbYCrY", F::UYVY, 8, 16, false},
    {0x0218003A, "YCbCr8_CbYCr", F::CbYCr, 8, 24, false},
};

// Writes samples of `bits` bits: bytes, little-endian 16-bit words, or an LSB-first bit stream.
class SampleWriter {
 public:
  SampleWriter(uint8_t* dst, size_t capacity, uint32_t bits, bool packed)
      : dst_(dst), capacity_(capacity), bits_(bits), packed_(packed) {}

  void Put(uint32_t v) {
    if (!packed_) {
      const size_t bytes = bits_ <= 8 ? 1 : 2;
      if (pos_ + bytes > capacity_) return;
      dst_[pos_++] = static_cast<uint8_t>(v);
      if (bytes == 2) dst_[pos_++] = static_cast<uint8_t>(v >> 8);
      return;
    }
    acc_ |= static_cast<uint64_t>(v) << accBits_;
    accBits_ += bits_;
    while (accBits_ >= 8) {
      if (pos_ < capacity_) dst_[pos_] = static_cast<uint8_t>(acc_);
      ++pos_;
      acc_ >>= 8;
      accBits_ -= 8;
    }
  }
  void Finish() {
    if (packed_ && accBits_ > 0 && pos_ < capacity_) dst_[pos_] = static_cast<uint8_t>(acc_);
  }

 private:
  uint8_t* dst_;
  size_t capacity_;
  uint32_t bits_;
  bool packed_;
  size_t pos_ = 0;
  uint64_t acc_ = 0;
  uint32_t accBits_ = 0;
};

}  // namespace

const PixelLayout* FindPixelFormat(uint64_t pfnc) {
  for (const PixelLayout& l : kLayouts) {
    if (l.pfnc == pfnc) return &l;
  }
  return nullptr;
}

const PixelLayout* FindPixelFormat(std::string_view name) {
  for (const PixelLayout& l : kLayouts) {
    if (name == l.name) return &l;
  }
  return nullptr;
}

uint64_t ImageBytes(const PixelLayout& layout, uint64_t width, uint64_t height) {
  return (width * height * layout.bitsPerPixel + 7) / 8;
}

// Mono and raw Bayer samples of 8 or 16 bits: every row is a run of consecutive values.
template <typename Sample>
void FillRamp(const ImageGeometry& g, uint64_t n, uint8_t* dst, size_t capacity) {
  const size_t rowBytes = size_t{g.width} * sizeof(Sample);
  for (uint32_t row = 0; row < g.height && (row + size_t{1}) * rowBytes <= capacity; ++row) {
    auto value = static_cast<Sample>(uint64_t{g.offsetX} + 2 * (uint64_t{row} + g.offsetY) + n);
    uint8_t* p = dst + row * rowBytes;
    for (uint32_t col = 0; col < g.width; ++col, ++value, p += sizeof(Sample)) {
      if constexpr (sizeof(Sample) == 1) {
        *p = value;
      } else {  // little-endian
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
      }
    }
  }
}

void FillPattern(const PixelLayout& layout, const ImageGeometry& g, uint64_t n, uint8_t* dst, size_t capacity) {
  if ((layout.family == F::Mono || layout.family == F::Bayer) && !layout.packed) {
    if (layout.bits == 8) return FillRamp<uint8_t>(g, n, dst, capacity);
    if (layout.bits == 16) return FillRamp<uint16_t>(g, n, dst, capacity);
  }
  SampleWriter out(dst, capacity, layout.bits, layout.packed);
  const uint32_t bits = layout.bits;
  for (uint32_t row = 0; row < g.height; ++row) {
    const uint64_t y = uint64_t{row} + g.offsetY;
    for (uint32_t col = 0; col < g.width; ++col) {
      const uint64_t x = uint64_t{col} + g.offsetX;
      const uint64_t xe = x - (col & 1u);  // even pixel of a 4:2:2 pair
      switch (layout.family) {
        case F::Mono:
        case F::Bayer:
          out.Put(PatternSample(x, y, 0, n, bits));
          break;
        case F::RGB:
          for (uint32_t c = 0; c < 3; ++c) out.Put(PatternSample(x, y, c, n, bits));
          break;
        case F::BGR:
          for (uint32_t c = 3; c-- > 0;) out.Put(PatternSample(x, y, c, n, bits));
          break;
        case F::YUYV:
          out.Put(PatternSample(x, y, 0, n, bits));
          out.Put(PatternSample(xe, y, (col & 1u) ? 2 : 1, n, bits));
          break;
        case F::UYVY:
          out.Put(PatternSample(xe, y, (col & 1u) ? 2 : 1, n, bits));
          out.Put(PatternSample(x, y, 0, n, bits));
          break;
        case F::CbYCr:
          out.Put(PatternSample(x, y, 1, n, bits));
          out.Put(PatternSample(x, y, 0, n, bits));
          out.Put(PatternSample(x, y, 2, n, bits));
          break;
      }
    }
  }
  out.Finish();
}

}  // namespace norq::sim
