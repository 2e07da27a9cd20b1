// The adaptive methods (11 to 15) have no naive model in these tests, so their present output is pinned: a
// hash over every tile and format pair of a few procedural mosaics, for the sequential and the parallel forms
// at several team sizes. A faster restructuring of these kernels must keep every hash.
#include <gtest/gtest.h>
#include <omp.h>

#include "DemosaicTestSupport.h"

namespace demosaic_test {
namespace {

// Random samples; a bench-like ramp with noise and a flat block (where no gradient direction wins); and
// sharp vertical and diagonal stripes. The widest mosaic spans several row chunks of the row-wise kernels.
Mosaic Procedural(int kind, int height, int width, int maxValue) {
  if (kind == 0) return RandomMosaic(height, width, maxValue, 99);
  Mosaic m{height, width, std::vector<int>(static_cast<size_t>(height) * width)};
  std::mt19937 rng(3);
  const int scale = maxValue == 255 ? 1 : 257;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int v;
      if (kind == 1)
        v = (x < width / 3 && y < height / 2) ? 100 : (((x * 7 + y * 3) & 255) ^ static_cast<int>(rng() & 15));
      else
        v = (((x / 3) & 1) ? 230 : 20) + (((x + y) / 5) & 1 ? 0 : 25);
      m.samples[static_cast<size_t>(y) * width + x] = v * scale + (scale > 1 ? static_cast<int>(rng() & 255) : 0);
    }
  return m;
}

uint64_t Fnv(uint64_t hash, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

// Hash of one method's output over all tiles and format pairs of one mosaic, at the current team size.
uint64_t OutputHash(unsigned method, int kind, int height, int width) {
  uint64_t hash = 14695981039346656037ull;
  for (const bool wide : {false, true}) {
    const Mosaic m = Procedural(kind, height, width, wide ? 65535 : 255);
    for (int layout = kLayoutBGR8; layout <= kLayoutBGRa16; ++layout) {
      if (!wide && layout >= kLayoutBGR16) continue;
      for (int tile = 0; tile < 4; ++tile) {
        const Outcome run = Demosaic(m, wide, layout, method, tile);
        EXPECT_EQ(run.status, 0) << "method " << method << " layout " << layout << " tile " << tile;
        EXPECT_TRUE(run.destination.guardsIntact() && AlphaIntact(run.destination, layout));
        hash = Fnv(hash, run.destination.bytes());
      }
    }
  }
  return hash;
}

TEST(DemosaicPinnedOutput, AdaptiveMethodsKeepTheirBytes) {
  struct Case {
    unsigned sequential, parallel;  // parallel 0: none
    int kind, height, width;
    uint64_t hash;
  };
  const Case cases[] = {
      {11, 12, 0, 34, 46, 0x4e5a7f71579b0f59},   {11, 12, 1, 33, 45, 0xf2dd522148065a25},
      {11, 12, 2, 12, 1100, 0x1b006c505a48ff25}, {13, 0, 0, 34, 46, 0x861b4476ecfd55bd},
      {13, 0, 1, 34, 46, 0x3f8ab141972df631},    {13, 0, 2, 12, 1100, 0xe010bf1d9b87fc11},
      {14, 15, 0, 34, 46, 0x8d4137b8bef587ad},   {14, 15, 1, 34, 46, 0x8302e72c92bb8641},
      {14, 15, 2, 12, 1100, 0x79a88a2fcbd7fdd1}, {14, 15, 1, 10, 1100, 0xe9d625a1c1894095},
  };
  const int saved = omp_get_max_threads();
  for (const Case& c : cases) {
    const uint64_t sequential = OutputHash(c.sequential, c.kind, c.height, c.width);
    EXPECT_EQ(sequential, c.hash) << "method " << c.sequential << " mosaic " << c.kind;
    if (c.parallel == 0) continue;
    for (int threads : {1, 4}) {
      omp_set_num_threads(threads);
      EXPECT_EQ(OutputHash(c.parallel, c.kind, c.height, c.width), c.hash)
          << "method " << c.parallel << " mosaic " << c.kind << " threads " << threads;
    }
    omp_set_num_threads(saved);
  }
}

}  // namespace
}  // namespace demosaic_test
