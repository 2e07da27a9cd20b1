// Helpers of the demosaic tests: guarded buffers, mosaics, calls through the entry, and a deliberately naive
// reference model of the methods whose arithmetic is fully pinned down.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "demosaic/Demosaic.h"

namespace demosaic_test {

using namespace Kelvorane::Demosaic;

// The band bytes must survive a call unchanged. Both sentinels differ from the default fill of 0,
// so a zero written over them is noticed.
constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xCD;
constexpr uint8_t kAlphaByte = 0xA5;

struct LayoutFacts {
  int channels;
  int bytesPerSample;
  bool redFirst;
};
// Layouts from 6 up fold onto 2 to 5 by subtracting 4 and differ from them only in colour order.
// Layout 7, for instance, becomes base 3: four channels, one byte per sample, red first. There is
// no range check, so this is meant for destination layouts 2 to 9.
inline LayoutFacts Facts(int layout) {
  const int base = layout >= 6 ? layout - 4 : layout;
  return {base == 3 || base == 5 ? 4 : 3, base >= 4 ? 2 : 1, layout >= 6};
}

// A byte buffer with guard bands on both sides. Built band by band, so that no size is ever derived
// by subtracting the bands from the whole.
class Guarded {
 public:
  explicit Guarded(size_t bytes, uint8_t fill = 0) : bytes_(bytes), storage_(kGuard, kGuardByte) {
    // Reserving the whole size first keeps the two inserts from reallocating. With zero bytes the
    // two bands simply touch.
    storage_.reserve(bytes + 2 * kGuard);
    storage_.insert(storage_.end(), bytes, fill);
    storage_.insert(storage_.end(), kGuard, kGuardByte);
  }
  uint8_t* data() { return storage_.data() + kGuard; }
  const uint8_t* data() const { return storage_.data() + kGuard; }
  size_t size() const { return bytes_; }
  // The trailing band starts at kGuard + bytes_, directly after the payload, so even a write one
  // byte past the end is seen if it changes that byte.
  bool guardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i)
      if (storage_[i] != kGuardByte || storage_[kGuard + bytes_ + i] != kGuardByte) return false;
    return true;
  }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data(), data() + bytes_); }

 private:
  size_t bytes_;
  std::vector<uint8_t> storage_;
};

// Mosaic samples held as ints, written into a guarded buffer of 8- or 16-bit samples.
struct Mosaic {
  int height = 0, width = 0;
  // Row-major, with exactly height * width entries. The accessor below does no bounds check, so
  // callers keep r and c inside the image.
  std::vector<int> samples;
  int at(int r, int c) const { return samples[static_cast<size_t>(r) * width + c]; }
};

// Both 0 and maxValue can occur. The same seed repeats the same mosaic with a given standard
// library, which hashes pinned over these samples depend on.
inline Mosaic RandomMosaic(int height, int width, int maxValue, uint32_t seed) {
  Mosaic m{height, width, std::vector<int>(static_cast<size_t>(height) * width)};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> dist(0, maxValue);
  for (int& v : m.samples) v = dist(rng);
  return m;
}

inline Guarded SourceBuffer(const Mosaic& m, bool wide) {
  Guarded buffer(m.samples.size() * (wide ? 2 : 1));
  for (size_t i = 0; i < m.samples.size(); ++i) {
    if (wide) {
      // The cast keeps only the low 16 bits (8 in the narrow branch), so samples must already fit
      // the chosen depth. The copy through memcpy stores host byte order without relying on the
      // alignment of the byte buffer.
      const uint16_t v = static_cast<uint16_t>(m.samples[i]);
      std::memcpy(buffer.data() + 2 * i, &v, 2);
    } else {
      buffer.data()[i] = static_cast<uint8_t>(m.samples[i]);
    }
  }
  return buffer;
}

// Destination with the fourth channel preset to the alpha sentinel.
inline Guarded DestinationBuffer(int height, int width, int layout, uint8_t fill = 0) {
  const LayoutFacts f = Facts(layout);
  Guarded buffer(static_cast<size_t>(height) * width * f.channels * f.bytesPerSample, fill);
  if (f.channels == 4) {
    // The fourth channel of pixel px starts at sample px * 4 + 3. With two bytes per sample, pixel
    // 2 has its alpha in bytes 22 and 23.
    for (size_t px = 0; px < static_cast<size_t>(height) * width; ++px)
      for (int b = 0; b < f.bytesPerSample; ++b) buffer.data()[(px * 4 + 3) * f.bytesPerSample + b] = kAlphaByte;
  }
  return buffer;
}

// The channel number is a position in memory, not a colour: channel 0 is blue in layouts 2 to 5
// and red in 6 to 9. Read is the helper that puts the colours in a fixed order.
inline int Channel(const Guarded& d, int layout, size_t pixel, int channel) {
  const LayoutFacts f = Facts(layout);
  const size_t index = pixel * f.channels + channel;
  if (f.bytesPerSample == 1) return d.data()[index];
  uint16_t v;
  std::memcpy(&v, d.data() + 2 * index, 2);
  return v;
}

inline bool AlphaIntact(const Guarded& d, int layout) {
  const LayoutFacts f = Facts(layout);
  if (f.channels != 4) return true;
  for (size_t px = 0; px < d.size() / (4 * f.bytesPerSample); ++px)
    for (int b = 0; b < f.bytesPerSample; ++b)
      if (d.data()[(px * 4 + 3) * f.bytesPerSample + b] != kAlphaByte) return false;
  return true;
}

// Blue, green, red at source precision.
using Pixel = std::array<int, 3>;
using Image = std::vector<Pixel>;

inline Image Read(const Guarded& d, int layout, int height, int width) {
  Image image(static_cast<size_t>(height) * width);
  const bool swap = Facts(layout).redFirst;
  for (size_t p = 0; p < image.size(); ++p) {
    for (int c = 0; c < 3; ++c) image[p][c] = Channel(d, layout, p, c);
    // Red-first pixels are turned round here, so images of any destination layout compare directly
    // with each other and with the reference model.
    if (swap) std::swap(image[p][0], image[p][2]);
  }
  return image;
}

// ---- Naive reference model -------------------------------------------------------------------------------

enum Colour { kBlue = 0, kGreen = 1, kRed = 2 };

inline Colour SiteColour(int tile, int r, int c) {
  static const Colour kTiles[4][4] = {{kRed, kGreen, kGreen, kBlue},
                                      {kGreen, kRed, kBlue, kGreen},
                                      {kGreen, kBlue, kRed, kGreen},
                                      {kBlue, kGreen, kGreen, kRed}};
  // Only the parities of r and c matter. Tile 1 at row 3, column 2 gives index 2 * 1 + 0 = 2,
  // which is blue.
  return kTiles[tile][2 * (r & 1) + (c & 1)];
}

inline Image ReferenceBlock(const Mosaic& m, int tile) {
  Image out(m.samples.size());
  for (int r = 0; r < m.height; ++r)
    for (int c = 0; c < m.width; ++c) {
      // Clearing the low bit finds the top left site of the 2x2 cell. Height and width must be
      // even, or the last cell reaches outside the mosaic.
      const int qr = r & ~1, qc = c & ~1;
      int greens = 0;
      Pixel p{};
      for (int dr = 0; dr < 2; ++dr)
        for (int dc = 0; dc < 2; ++dc) {
          const Colour colour = SiteColour(tile, qr + dr, qc + dc);
          if (colour == kGreen)
            greens += m.at(qr + dr, qc + dc);
          else
            p[colour] = m.at(qr + dr, qc + dc);
        }
      // A green site keeps its own sample and only red and blue sites take the truncated mean. For
      // the cell 200, 10, 21, 50 of tile 0, the greens are 15, 10, 21, 15.
      p[kGreen] = SiteColour(tile, r, c) == kGreen ? m.at(r, c) : greens / 2;
      out[static_cast<size_t>(r) * m.width + c] = p;
    }
  return out;
}

inline Image ReferenceNearest(const Mosaic& m, int tile) {
  Image out(m.samples.size());
  for (int r = 0; r < m.height; ++r)
    for (int c = 0; c < m.width; ++c) {
      // The window starts at the pixel itself, and any 2x2 window holds one red, one blue and two
      // greens. The last row and column step back by one to stay inside, so they repeat their
      // neighbour's result. At least two rows and two columns are needed.
      const int wr = r == m.height - 1 ? r - 1 : r, wc = c == m.width - 1 ? c - 1 : c;
      Pixel p{};
      int greens = 0;
      for (int dr = 0; dr < 2; ++dr)
        for (int dc = 0; dc < 2; ++dc) {
          const Colour colour = SiteColour(tile, wr + dr, wc + dc);
          if (colour == kGreen)
            greens += m.at(wr + dr, wc + dc);
          else
            p[colour] = m.at(wr + dr, wc + dc);
        }
      p[kGreen] = greens / 2;
      out[static_cast<size_t>(r) * m.width + c] = p;
    }
  return out;
}

// Mean of the neighbours of each missing colour in the 3x3 window that lie in the image. Four green
// neighbours use the half-pair form when halfPair, else the four-sum form.
inline Image ReferenceBilinear(const Mosaic& m, int tile, bool halfPair) {
  Image out(m.samples.size());
  for (int r = 0; r < m.height; ++r)
    for (int c = 0; c < m.width; ++c) {
      Pixel p{};
      const Colour own = SiteColour(tile, r, c);
      for (int colour = 0; colour < 3; ++colour) {
        if (colour == own) {
          p[colour] = m.at(r, c);
          continue;
        }
        std::vector<int> values;
        // For green at a red or blue site, the row offset separates the left and right neighbours
        // from those above and below. The split matters only to the half-pair form.
        int vertical = 0, horizontal = 0;
        for (int dr = -1; dr <= 1; ++dr)
          for (int dc = -1; dc <= 1; ++dc) {
            const int y = r + dr, x = c + dc;
            if ((dr == 0 && dc == 0) || y < 0 || x < 0 || y >= m.height || x >= m.width) continue;
            if (SiteColour(tile, y, x) != colour) continue;
            values.push_back(m.at(y, x));
            (dr == 0 ? horizontal : vertical) += m.at(y, x);
          }
        int sum = 0;
        for (int v : values) sum += v;
        const size_t n = values.size();
        // The two forms truncate differently. With up 1, down 0, left 1, right 2, the half-pair
        // form gives (0 + 1) / 2 = 0, while the four-sum form gives 4 / 4 = 1. Border sites have
        // fewer neighbours and divide by the number found; a single one is copied.
        if (n == 4 && colour == kGreen && halfPair)
          p[colour] = ((vertical / 2) + (horizontal / 2)) / 2;
        else if (n == 4)
          p[colour] = sum / 4;
        else if (n == 3)
          p[colour] = sum / 3;
        else if (n == 2)
          p[colour] = sum / 2;
        else
          p[colour] = sum;
      }
      out[static_cast<size_t>(r) * m.width + c] = p;
    }
  return out;
}

// The vectors expect the half-pair form from method 3 for these two tiles, whose first site is not
// green, and the four-sum form for the others. Method 6 is expected to use half-pairs for all four
// tiles.
inline bool TileHalfPair(int tile) { return tile == 0 || tile == 3; }

// High-quality linear: 5x5 filters in sixteenths inside, block rule on the two outer rows and columns.
inline Image ReferenceHighQualityLinear(const Mosaic& m, int tile, int maxValue) {
  // kA gives green at a red or blue site, and kB the opposite colour there. At a green site kC
  // gives the colour to its left and right and kD, its transpose, the one above and below. The
  // weights of each sum to 16, so a flat field passes unchanged.
  static const int kA[5][5] = {{0, 0, -2, 0, 0}, {0, 0, 4, 0, 0}, {-2, 4, 8, 4, -2}, {0, 0, 4, 0, 0}, {0, 0, -2, 0, 0}};
  static const int kB[5][5] = {
      {0, 0, -3, 0, 0}, {0, 4, 0, 4, 0}, {-3, 0, 12, 0, -3}, {0, 4, 0, 4, 0}, {0, 0, -3, 0, 0}};
  static const int kC[5][5] = {
      {0, 0, 1, 0, 0}, {0, -2, 0, -2, 0}, {-2, 8, 10, 8, -2}, {0, -2, 0, -2, 0}, {0, 0, 1, 0, 0}};
  static const int kD[5][5] = {
      {0, 0, -2, 0, 0}, {0, -2, 8, -2, 0}, {1, 0, 10, 0, 1}, {0, -2, 8, -2, 0}, {0, 0, -2, 0, 0}};
  // The block result is laid down first and the loop below overwrites the inside, which leaves the
  // border as it is. An image with at most four rows or columns stays entirely block.
  Image out = ReferenceBlock(m, tile);
  auto apply = [&](const int(&k)[5][5], int r, int c) {
    int x = 0;
    for (int dr = -2; dr <= 2; ++dr)
      for (int dc = -2; dc <= 2; ++dc) x += k[dr + 2][dc + 2] * m.at(r + dr, c + dc);
    // Plain division would round negative sums towards zero, hence the separate branch: -1 becomes
    // -1, not 0. The clamp follows, so undershoot ends at 0, and a green of 6120 / 16 = 382 ends
    // at 255 for 8-bit samples.
    int v = x >= 0 ? x / 16 : -((-x + 15) / 16);  // floor
    return v < 0 ? 0 : (v > maxValue ? maxValue : v);
  };
  for (int r = 2; r < m.height - 2; ++r)
    for (int c = 2; c < m.width - 2; ++c) {
      Pixel p{};
      const Colour own = SiteColour(tile, r, c);
      p[own] = m.at(r, c);
      if (own == kGreen) {
        const Colour leftRight = SiteColour(tile, r, c - 1);
        p[leftRight] = apply(kC, r, c);
        p[leftRight == kRed ? kBlue : kRed] = apply(kD, r, c);
      } else {
        p[kGreen] = apply(kA, r, c);
        p[own == kRed ? kBlue : kRed] = apply(kB, r, c);
      }
      out[static_cast<size_t>(r) * m.width + c] = p;
    }
  return out;
}

// Edge sensing, as its two steps: tile-row replication, then the interior row pairs with the spread table.
inline Image ReferenceEdgeSensing(const Mosaic& m, int tile) {
  const int H = m.height, W = m.width;
  Image out(m.samples.size());
  auto px = [&](int r, int c) -> Pixel& { return out[static_cast<size_t>(r) * W + c]; };
  // Red and blue are copied over the whole cell, but green comes from the pixel's own row. In the
  // 2x4 mosaic 1 to 8 of tile 0, pixel (0, 0) gets green 2 and (1, 0) gets green 5. With two rows
  // both passes hit the same cells and the later loop does not run.
  for (int qr : {0, H - 2})
    for (int qc = 0; qc < W; qc += 2)
      for (int dr = 0; dr < 2; ++dr)
        for (int dc = 0; dc < 2; ++dc) {
          Pixel& p = px(qr + dr, qc + dc);
          for (int sr = 0; sr < 2; ++sr)
            for (int sc = 0; sc < 2; ++sc) {
              const Colour colour = SiteColour(tile, qr + sr, qc + sc);
              if (colour == kGreen) {
                if (sr == dr) p[kGreen] = m.at(qr + sr, qc + sc);
              } else {
                p[colour] = m.at(qr + sr, qc + sc);
              }
            }
        }
  // This must follow the replication, since it overwrites part of it. Rows 1 to H - 2 are visited,
  // so the rows above and below exist. Row 0 is never rewritten, and row 1 keeps the replicated
  // value of the colour sampled in row 0.
  for (int y = 1; y + 1 <= H - 2; y += 2)
    for (int r = y; r <= y + 1; ++r)
      for (int c = 0; c < W; ++c) {
        const Colour colour = SiteColour(tile, r, c);
        if (colour == kGreen) {
          px(r, c)[kGreen] = m.at(r, c);
          continue;
        }
        const int U = m.at(r - 1, c), D = m.at(r + 1, c);
        if (c == 0 || c == W - 1) {
          px(r, c)[kGreen] = (U + D) / 2;
        } else {
          const int L = m.at(r, c - 1), R = m.at(r, c + 1);
          // The comparison is strict, so a tie goes to the vertical pair: up 30, down 40, left 10,
          // right 20 gives 35.
          px(r, c)[kGreen] = std::abs(L - R) < std::abs(U - D) ? (L + R) / 2 : (U + D) / 2;
        }
        struct Columns {
          int at[3];
          int count;
        };
        // A sample normally fills its own column and the next, where its colour is missing. Column
        // 1 also fills column 0, which has no such sample to its left, and the last column has no
        // next one. Entries beyond count are padding.
        const Columns columns = c == 0       ? Columns{{0, 1, 0}, 2}
                                : c == 1     ? Columns{{1, 2, 0}, 3}
                                : c == W - 1 ? Columns{{W - 1, 0, 0}, 1}
                                             : Columns{{c, c + 1, 0}, 2};
        for (int rr = r; rr <= r + 1 && rr < H; ++rr)
          for (int i = 0; i < columns.count; ++i)
            if (columns.at[i] < W) px(rr, columns.at[i])[colour] = m.at(r, c);
      }
  return out;
}

// Brings a model computed at 16 bits down to 8 by dropping low bits after the averaging: greens
// 0x01FF and 0x0001 average to 0x0100, which becomes 1, whereas shifting first would give 0.
inline Image Shifted(Image image, int shift) {
  for (Pixel& p : image)
    for (int& v : p) v >>= shift;
  return image;
}

// Calls the entry on a fresh guarded destination.
struct Outcome {
  int status;
  Guarded destination;
};
// The status is handed back unchecked. Bytes the call leaves alone still hold fill, or the
// sentinel in a fourth channel, so a caller can choose a fill that makes unwritten pixels stand
// out.
inline Outcome Demosaic(const Mosaic& m, bool wide, int destinationLayout, unsigned method, int tile,
                        uint8_t fill = 0) {
  Guarded source = SourceBuffer(m, wide);
  Guarded destination = DestinationBuffer(m.height, m.width, destinationLayout, fill);
  const int status = DemosaicImage(wide ? kLayoutBayer16 : kLayoutBayer8, source.data(), m.height, m.width,
                                   destinationLayout, destination.data(), method, tile);
  return {status, std::move(destination)};
}

}  // namespace demosaic_test
