#include "PixelPattern.h"

#include <algorithm>
#include <cstring>
#include <string_view>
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

// Mono and raw Bayer samples of 8 or 16 bits: every row is a run of consecutive values, each row
// starting two above the one before. One run long enough for the last row is written once, and
// every row is a copy out of it.
template <typename Sample>
void FillRamp(const ImageGeometry& g, uint64_t n, uint8_t* dst, size_t capacity) {
  if (g.width == 0 || g.height == 0) return;
  const size_t rowBytes = size_t{g.width} * sizeof(Sample);
  const uint64_t first = uint64_t{g.offsetX} + 2 * uint64_t{g.offsetY} + n;
  std::vector<uint8_t> run((size_t{g.width} + 2 * (size_t{g.height} - 1)) * sizeof(Sample));
  for (size_t i = 0; i * sizeof(Sample) < run.size(); ++i) {
    const auto value = static_cast<Sample>(first + i);
    uint8_t* p = run.data() + i * sizeof(Sample);
    if constexpr (sizeof(Sample) == 1) {
      *p = value;
    } else {  // little-endian
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
    }
  }
  for (uint32_t row = 0; row < g.height && (row + size_t{1}) * rowBytes <= capacity; ++row)
    std::memcpy(dst + row * rowBytes, run.data() + 2 * size_t{row} * sizeof(Sample), rowBytes);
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

namespace {

struct Rgb {
  uint32_t r, g, b;
};

// The scene's three bands, from the top: colour bars over two thirds, the hue ramp, the grey ramp
// over the bottom sixth. A row's colours depend on its band alone.
enum class Band { Bars, Hues, Grey };

Band SceneBand(uint64_t y, uint64_t h) {
  if (3 * y < 2 * h) return Band::Bars;
  return 6 * y >= 5 * h ? Band::Grey : Band::Hues;
}

// The scene's colour at column x of w in `band`.
Rgb SceneColour(uint64_t x, Band band, uint64_t w) {
  static constexpr Rgb kBars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                  {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  if (band == Band::Bars) return kBars[x * 8 / w];
  const uint32_t t = static_cast<uint32_t>(x * 255 / (w > 1 ? w - 1 : 1));  // 0 ... 255 across
  if (band == Band::Grey) return {t, t, t};
  // Hue ramp: six sectors of rising or falling components.
  const uint32_t h6 = static_cast<uint32_t>(x * 6 * 256 / w);
  const uint32_t f = h6 & 255, rise = f, fall = 255 - f;
  switch (h6 >> 8) {
    case 0:
      return {255, rise, 0};
    case 1:
      return {fall, 255, 0};
    case 2:
      return {0, 255, rise};
    case 3:
      return {0, fall, 255};
    case 4:
      return {rise, 0, 255};
    default:
      return {255, 0, fall};
  }
}

uint32_t Widen(uint32_t v8, uint32_t bits) {
  if (bits <= 8) return v8 >> (8 - bits);
  return ((v8 << 8) | v8) >> (16 - bits);
}

int32_t Clamp8(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The samples of one image row of frame n, in the order the format stores them. `filter` is the
// Bayer component at (row parity, column parity).
void SceneRow(const PixelLayout& layout, const uint32_t (&filter)[2][2], Band band, uint32_t parity,
              const ImageGeometry& g, uint64_t n, std::vector<uint32_t>& samples) {
  const uint32_t bits = layout.bits;
  const uint64_t w = g.width;
  samples.clear();
  for (uint32_t col = 0; col < g.width; ++col) {
    const Rgb c = SceneColour((col + n) % w, band, w);
    const uint32_t luma = (77 * c.r + 150 * c.g + 29 * c.b) >> 8;
    // Chroma of a 4:2:2 pair from its even pixel.
    const Rgb e = (col & 1u) && layout.family != F::CbYCr ? SceneColour((col - 1 + n) % w, band, w) : c;
    const int32_t r = static_cast<int32_t>(e.r), gr = static_cast<int32_t>(e.g), b = static_cast<int32_t>(e.b);
    const auto cb = static_cast<uint32_t>(Clamp8(128 + ((-43 * r - 85 * gr + 128 * b) >> 8)));
    const auto cr = static_cast<uint32_t>(Clamp8(128 + ((128 * r - 107 * gr - 21 * b) >> 8)));
    const uint32_t rgb[3] = {c.r, c.g, c.b};
    switch (layout.family) {
      case F::Mono:
        samples.push_back(Widen(luma, bits));
        break;
      case F::Bayer:
        samples.push_back(Widen(rgb[filter[parity][col & 1u]], bits));
        break;
      case F::RGB:
        for (uint32_t k = 0; k < 3; ++k) samples.push_back(Widen(rgb[k], bits));
        break;
      case F::BGR:
        for (uint32_t k = 3; k-- > 0;) samples.push_back(Widen(rgb[k], bits));
        break;
      case F::YUYV:
        samples.push_back(Widen(luma, bits));
        samples.push_back(Widen((col & 1u) ? cr : cb, bits));
        break;
      case F::UYVY:
        samples.push_back(Widen((col & 1u) ? cr : cb, bits));
        samples.push_back(Widen(luma, bits));
        break;
      case F::CbYCr:
        samples.push_back(Widen(cb, bits));
        samples.push_back(Widen(luma, bits));
        samples.push_back(Widen(cr, bits));
        break;
    }
  }
}

}  // namespace

// A frame of the scene holds at most six different rows (three bands, two Bayer row parities):
// each is drawn once and copied to the rows that show it, so a frame costs about a copy of its
// bytes. Rows of a packed format that do not start on a byte are written as one bit stream.
void FillColourScene(const PixelLayout& layout, const ImageGeometry& g, uint64_t n, uint8_t* dst, size_t capacity) {
  // Bayer: the component the filter passes at (row parity, column parity), from the format's name
  // ("BayerRG..." : R G / G B). Green sits on one diagonal; the other diagonal holds R and B.
  uint32_t filter[2][2] = {{0, 1}, {1, 2}};
  const bool bayer = layout.family == F::Bayer;
  if (bayer) {
    const std::string_view name(layout.name);
    auto component = [](char c) { return c == 'R' ? 0u : c == 'G' ? 1u : 2u; };
    const uint32_t a = component(name[5]), b = component(name[6]);
    filter[0][0] = a;
    filter[0][1] = b;
    filter[1][0] = a == 1 ? 2 - b : 1;
    filter[1][1] = a == 1 ? 1 : 2 - a;
  }
  constexpr size_t kKinds = 6;  // band x row parity
  std::vector<uint32_t> samples[kKinds];
  auto kindOf = [&](uint32_t row) {
    return static_cast<size_t>(SceneBand(row, g.height)) * 2 + (bayer ? row & 1u : 0u);
  };
  auto rowSamples = [&](uint32_t row) -> const std::vector<uint32_t>& {
    std::vector<uint32_t>& s = samples[kindOf(row)];
    if (s.empty()) SceneRow(layout, filter, SceneBand(row, g.height), row & 1u, g, n, s);
    return s;
  };
  const uint64_t rowBits = uint64_t{g.width} * layout.bitsPerPixel;
  if (rowBits % 8 != 0) {
    SampleWriter out(dst, capacity, layout.bits, layout.packed);
    for (uint32_t row = 0; row < g.height; ++row) {
      for (const uint32_t v : rowSamples(row)) out.Put(v);
    }
    out.Finish();
    return;
  }
  const size_t rowBytes = static_cast<size_t>(rowBits / 8);
  // A sample that does not fit whole is left out, as the writer does.
  const size_t sampleBytes = layout.packed ? 1 : layout.bits <= 8 ? 1 : 2;
  std::vector<uint8_t> bytes[kKinds];
  for (uint32_t row = 0; row < g.height; ++row) {
    const size_t offset = size_t{row} * rowBytes;
    if (offset >= capacity) break;
    std::vector<uint8_t>& line = bytes[kindOf(row)];
    if (line.empty()) {
      line.resize(rowBytes);
      SampleWriter out(line.data(), rowBytes, layout.bits, layout.packed);
      for (const uint32_t v : rowSamples(row)) out.Put(v);
      out.Finish();
    }
    const size_t length = std::min(rowBytes, capacity - offset) / sampleBytes * sampleBytes;
    std::memcpy(dst + offset, line.data(), length);
  }
}

}  // namespace norq::sim
