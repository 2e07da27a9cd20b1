// Parallel methods give their sequential twins' bytes at every team size; the colour-corrected kernels with
// an identity matrix give the plain kernels' bytes.
#include <gtest/gtest.h>
#include <omp.h>

#include "DemosaicTestSupport.h"
#include "demosaic/DemosaicKernels.h"
#include "demosaic/SharedPlane.h"

namespace demosaic_test {
namespace {

// Compares demosaic results byte for byte between routes that must agree, then checks how plane
// views own memory. The first test computes a sequential result once per mosaic and tile, then
// repeats the parallel method under several OpenMP team sizes, each set by a scoped guard that
// restores the previous maximum. The correction tests run kernels with an identity matrix against
// the plain ones, and use a halving matrix, exchanged channels and refused settings to expose what
// identity cannot. The plane test follows one view over caller memory and one over allocated
// memory until each is cleared.
class ThreadCount {
 public:
  // The old maximum is read in the initialiser list, before the body overwrites it; reversed, the
  // destructor would restore n and leak it into later tests.
  explicit ThreadCount(int n) : saved_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ThreadCount() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

TEST(DemosaicEquivalence, ParallelMethodsMatchSequentialAtEveryTeamSize) {
  struct Twin {
    unsigned parallel, sequential;
    int height, width;
  };
  // Heights that no team size divides; methods 11 and 12 also with odd sizes.
  const Twin twins[] = {{1, 0, 34, 46}, {10, 8, 34, 46}, {12, 11, 34, 46}, {12, 11, 33, 45}, {15, 14, 34, 46}};
  for (const Twin& twin : twins)
    for (const bool wide : {false, true}) {
      const Mosaic m = RandomMosaic(twin.height, twin.width, wide ? 65535 : 255, twin.parallel * 7 + wide);
      for (int tile = 0; tile < 4; ++tile) {
        const int layout = wide ? kLayoutBGRa16 : kLayoutBGR8;
        // Computed outside the thread loop, so every team size is held to the same bytes.
        const Outcome reference = Demosaic(m, wide, layout, twin.sequential, tile);
        ASSERT_EQ(reference.status, 0);
        for (int threads : {1, 2, 3, 5, 16}) {
          // Lives for one iteration, so a failed ASSERT that returns early still restores the
          // thread count.
          ThreadCount team(threads);
          const Outcome run = Demosaic(m, wide, layout, twin.parallel, tile);
          ASSERT_EQ(run.status, 0);
          EXPECT_EQ(run.destination.bytes(), reference.destination.bytes())
              << "method " << twin.parallel << " threads " << threads << " tile " << tile;
        }
      }
    }
}

TEST(DemosaicEquivalence, CorrectedKernelsWithIdentityMatchPlainOnes) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ColorCorrectionSettings settings;
  settings.matrix.coefficients = identity;
  // Identity gives the same pixel however often it is applied, so it cannot reveal a repeated
  // correction. Halving can: a red of 201 becomes 100 after one pass and about 50 after two.
  const float halfRed[9] = {0.5f, 0, 0, 0, 1, 0, 0, 0, 1};
  ColorCorrectionSettings halving;
  halving.matrix.coefficients = halfRed;
  for (const bool wide : {false, true}) {
    const Mosaic m = RandomMosaic(10, 12, wide ? 65535 : 255, 21 + wide);
    Guarded source = SourceBuffer(m, wide);
    for (int layout = 2; layout <= 9; ++layout) {
      if (!wide && Facts(layout).bytesPerSample == 2) continue;
      for (int tile = 0; tile < 4; ++tile)
        for (unsigned method : {2u, 8u}) {
          const Outcome plain = Demosaic(m, wide, layout, method, tile);
          Guarded corrected = DestinationBuffer(10, 12, layout);
          ASSERT_EQ(DemosaicImageColorCorrected(wide ? 1 : 0, source.data(), 10, 12, layout, corrected.data(), method,
                                                tile, &settings),
                    0);
          EXPECT_EQ(corrected.bytes(), plain.destination.bytes()) << method << " layout " << layout;
          EXPECT_TRUE(corrected.guardsIntact());
          // A correction that is not idempotent is applied once to every pixel, the last row included.
          if (method == 2 && !wide && (layout == 2 || layout == 6)) {
            Guarded once = DestinationBuffer(10, 12, layout);
            ASSERT_EQ(DemosaicImageColorCorrected(0, source.data(), 10, 12, layout, once.data(), 2, tile, &halving), 0);
            const Image expected = Read(plain.destination, layout, 10, 12), got = Read(once, layout, 10, 12);
            for (size_t p = 0; p < got.size(); ++p) {
              // Index 2 is red for both layouts because Read returns BGR order. The comparison is
              // exact, so the float steps keep this order and the cast truncates: 201 gives 100.5,
              // stored as 100.
              EXPECT_EQ(got[p][2], static_cast<int>(static_cast<float>(expected[p][2]) / 255.0f * 0.5f * 255.0f));
              EXPECT_EQ(got[p][1], expected[p][1]);
            }
          }
        }
    }
  }
}

TEST(DemosaicEquivalence, CorrectedKernelSwapsRedByIndices) {
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  ColorCorrectionSettings settings;
  settings.matrix.coefficients = identity;
  const Mosaic m = RandomMosaic(8, 8, 255, 5);
  Guarded source = SourceBuffer(m, false);
  Guarded plain = DestinationBuffer(8, 8, kLayoutBGR8), swapped = DestinationBuffer(8, 8, kLayoutBGR8);
  const auto* s = source.data();
  ASSERT_EQ(HighQualityLinearBayerRG8ToBGR8(s, 8, 8, plain.data()), 0);
  // The closing indices 2, 0 exchange channels 0 and 2 relative to the plain kernel; the calls
  // below pass 2, 2 and keep its order.
  ASSERT_EQ(HighQualityLinearColorCorrectedBayerRG8ToBGR8(s, 8, 8, swapped.data(), &settings, 2, 0), 0);
  Image expected = Read(plain, kLayoutBGR8, 8, 8);
  for (Pixel& p : expected) std::swap(p[0], p[2]);
  EXPECT_EQ(Read(swapped, kLayoutBGR8, 8, 8), expected);
  // Settings the correction refuses leave the interpolated pixel (never an uninitialised one).
  ColorCorrectionSettings refused = settings;
  refused.form = 2;
  Guarded kept = DestinationBuffer(8, 8, kLayoutBGR8);
  // The status is 0 even though the correction is refused, so only the pixel comparison shows what
  // was written.
  ASSERT_EQ(HighQualityLinearColorCorrectedBayerRG8ToBGR8(s, 8, 8, kept.data(), &refused, 2, 2), 0);
  EXPECT_EQ(kept.bytes(), plain.bytes());
  // The buffer still holds the high-quality result, so matching the nearest image also proves
  // these pixels were overwritten.
  ASSERT_EQ(NearestColorCorrectedBayerRG8ToBGR8(s, 8, 8, kept.data(), &refused, 2, 2, 0), 0);
  Guarded nearest = DestinationBuffer(8, 8, kLayoutBGR8);
  ASSERT_EQ(NearestBayerRG8ToBGR8(s, 8, 8, nearest.data(), 0), 0);
  EXPECT_EQ(kept.bytes(), nearest.bytes());
}

TEST(SharedPlane, CountsAndOwnership) {
  uint16_t caller[6] = {1, 2, 3, 4, 5, 6};
  PlaneView<uint16_t> wrapped = MakePlaneView<uint16_t>(2, 3, caller);
  EXPECT_EQ(wrapped.data, caller);
  EXPECT_EQ(wrapped.plane->ownedBlock, nullptr);
  // Row 1, column 2 with three columns is element 1 * 3 + 2 = 5, whose value is 6.
  EXPECT_EQ(*wrapped.at(1, 2), 6);
  RetainPlane(wrapped.plane);
  // False means a reference remains: the extra one just retained is gone, the view's own is still
  // held.
  EXPECT_FALSE(ReleasePlane(wrapped.plane));
  ClearPlaneView(wrapped);
  EXPECT_EQ(wrapped.data, nullptr);
  EXPECT_EQ(wrapped.step, 0);
  // Clearing resets the pointer and step but leaves the row count, so rows alone does not show
  // that a view is usable.
  EXPECT_EQ(wrapped.rows, 2);
  EXPECT_EQ(caller[5], 6);  // caller memory untouched and still ours
  // A null pointer asks for an owned block, here 3 * 4 = 12 elements, with data at its very start.
  PlaneView<int32_t> owned = MakePlaneView<int32_t>(3, 4, nullptr);
  ASSERT_NE(owned.plane->ownedBlock, nullptr);
  EXPECT_EQ(owned.plane->elementCount, 12u);
  EXPECT_EQ(static_cast<void*>(owned.data), static_cast<void*>(owned.plane->ownedBlock.get()));
  *owned.at(2, 3) = 7;  // the last element lies inside the block (ASan checks)
  ClearPlaneView(owned);
}

}  // namespace
}  // namespace demosaic_test
