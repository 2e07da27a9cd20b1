// Statistics through Image::CalculateStatistics: formulas on tiny images, channel selection, sharing
// between copies, refusals, and large images shared out over the worker pool.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <cstdint>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include <kelvorane/ImageStatistics.h>
#include "ImageUtilTestSupport.h"
#include "foundation/ImplAccess.h"
#include "image/ImageData.h"
#include "image/ImageImpl.h"
#include "imageutil/ImageStatsCalculator.h"

using namespace Kelvorane;
using kelvtest::MakeImage;

namespace {

// Only the scalar figures are copies. The histogram is the pointer that GetStatistics hands out,
// so use it while the statistics object it came from is alive and before the next calculation on
// it.
struct Figures {
  unsigned int rangeMin, rangeMax, valueMin, valueMax, numValues;
  float mean;
  int* histogram;
};

Figures Read(const ImageStatistics& s, StatisticsChannel c) {
  // Zeroed first, so a channel the getter ignores reads as zeros and a null histogram instead of
  // leftover stack values.
  Figures f{};
  s.GetStatistics(c, &f.rangeMin, &f.rangeMax, &f.valueMin, &f.valueMax, &f.numValues, &f.mean, &f.histogram);
  return f;
}

// Every figure of every channel, histogram included, for comparing two calculations.
struct AllFigures {
  std::vector<unsigned int> values;
  std::vector<float> means;
  std::vector<int> histograms;
  // Means are compared exactly, with no tolerance, so two calculations must agree to the last bit
  // of each float.
  bool operator==(const AllFigures& o) const {
    return values == o.values && means == o.means && histograms == o.histograms;
  }
};

AllFigures ReadAll(const ImageStatistics& s) {
  AllFigures all;
  for (int c = GREY; c <= LIGHTNESS; ++c) {
    const Figures f = Read(s, static_cast<StatisticsChannel>(c));
    // The value count is compared too. Without it, histograms of different lengths could run
    // together in one vector with nothing to tell where a channel ends.
    all.values.insert(all.values.end(), {f.rangeMin, f.rangeMax, f.valueMin, f.valueMax, f.numValues});
    all.means.push_back(f.mean);
    // Copies only the bins in use: 256 for Mono8, 65536 for Mono16, none for a channel with no
    // values. Later bins may hold counts from an earlier image and stay out of the comparison.
    all.histograms.insert(all.histograms.end(), f.histogram, f.histogram + f.numValues);
  }
  return all;
}

// Statistics of the image with the calling thread's loops limited to `threads`.
AllFigures StatisticsWith(int threads, const ImagePtr& image, bool greyOnly) {
  // The OpenMP limit belongs to the calling thread, so it is saved here and put back after the
  // calculation to keep later loops on this thread unaffected.
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  ImageStatistics stats;
  if (greyOnly)
    stats.EnableGreyOnly();
  else
    stats.EnableAll();
  image->CalculateStatistics(stats);
  omp_set_num_threads(before);
  // ReadAll copies the bins while the local statistics object still exists, so the result stays
  // valid after the return.
  return ReadAll(stats);
}

template <class T>
std::vector<T> RandomSamples(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<T> samples(count);
  // The cast keeps the low bits of each 32-bit draw. The standard fixes the mt19937 sequence, so a
  // seed gives the same samples on every platform.
  for (T& v : samples) v = static_cast<T>(random());
  return samples;
}

}  // namespace

TEST(ImageStatistics, Mono8AndMono16) {
  ImageStatistics stats;
  stats.EnableGreyOnly();
  auto mono8 = MakeImage<uint8_t>(3, 2, PixelFormat_Mono8, {7, 7, 7, 7, 7, 7});
  mono8->CalculateStatistics(stats);
  Figures f = Read(stats, GREY);
  EXPECT_EQ(f.rangeMax, 255u);
  EXPECT_EQ(f.valueMin, 7u);
  EXPECT_EQ(f.valueMax, 7u);
  EXPECT_EQ(f.numValues, 256u);
  EXPECT_FLOAT_EQ(f.mean, 7.0f);
  EXPECT_EQ(f.histogram[7], 6);
  // Summing all 65536 bins rather than the 256 in use also shows that nothing was counted above
  // bin 255.
  EXPECT_EQ(std::accumulate(f.histogram, f.histogram + 65536, 0), 6);

  auto mono16 = MakeImage<uint16_t>(2, 2, PixelFormat_Mono16, {1000, 3000, 65535, 0});
  mono16->CalculateStatistics(stats);
  f = Read(stats, GREY);
  EXPECT_EQ(f.rangeMax, 65535u);
  EXPECT_EQ(f.numValues, 65536u);
  EXPECT_EQ(f.valueMin, 0u);
  EXPECT_EQ(f.valueMax, 65535u);
  // 1000 + 3000 + 65535 + 0 = 69535, so the mean is 17383.75.
  EXPECT_FLOAT_EQ(f.mean, 69535.0f / 4);
  EXPECT_EQ(f.histogram[65535], 1);

  // A Mono8 calculation afterwards rewrites only the first 256 bins.
  mono8->CalculateStatistics(stats);
  f = Read(stats, GREY);
  EXPECT_EQ(f.histogram[7], 6);
  EXPECT_EQ(f.histogram[1000], 1);
}

TEST(ImageStatistics, ColourChannelsAreTheSameForEitherSampleOrder) {
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 10, 20, 30, 200, 100, 50};
  std::vector<uint8_t> bgr = rgb, rgba, bgra;
  // Exchanges the first and third sample of each pixel: 10, 20, 30 becomes 30, 20, 10.
  for (size_t i = 0; i < 12; i += 3) std::swap(bgr[i], bgr[i + 2]);
  for (size_t i = 0; i < 12; i += 3) {
    // The fourth sample is 0, 60, 120 and 180 here but 255 in the BGRa image, so the means can
    // agree only if it is left out of them.
    rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<uint8_t>(i * 20)});
    bgra.insert(bgra.end(), {bgr[i], bgr[i + 1], bgr[i + 2], 255});
  }
  const ImagePtr images[] = {MakeImage(2, 2, PixelFormat_RGB8, rgb), MakeImage(2, 2, PixelFormat_BGR8, bgr),
                             MakeImage(2, 2, PixelFormat_RGBa8, rgba), MakeImage(2, 2, PixelFormat_BGRa8, bgra)};
  std::vector<std::vector<float>> means;
  for (const auto& image : images) {
    ImageStatistics stats;
    stats.EnableAll();
    image->CalculateStatistics(stats);
    std::vector<float> m;
    for (int c = RED; c <= LIGHTNESS; ++c) m.push_back(Read(stats, static_cast<StatisticsChannel>(c)).mean);
    means.push_back(m);
    const Figures red = Read(stats, RED);
    EXPECT_EQ(red.valueMin, 0u);
    EXPECT_EQ(red.valueMax, 255u);
    // The reds are 255, 0, 10 and 200, which gives 465 / 4 = 116.25.
    EXPECT_FLOAT_EQ(red.mean, (255 + 0 + 10 + 200) / 4.0f);
    EXPECT_EQ(red.histogram[255], 1);
    const Figures grey = Read(stats, GREY);
    // EnableAll switched grey on as well, yet a colour image leaves that channel with no values
    // and an empty range.
    EXPECT_EQ(grey.numValues, 0u);
    EXPECT_EQ(grey.rangeMax, 0u);
  }
  for (const auto& m : means) EXPECT_EQ(m, means[0]);
}

TEST(ImageStatistics, HlsOfKnownColours) {
  struct Row {
    uint8_t r, g, b, h, l, s;
  };
  // Hue on the full circle (0..255 for 0..360 degrees), lightness and saturation 0..255.
  const Row rows[] = {{255, 0, 0, 0, 128, 255},   {0, 255, 0, 85, 128, 255},  {0, 0, 255, 171, 128, 255},
                      {128, 128, 128, 0, 128, 0}, {255, 255, 255, 0, 255, 0}, {0, 0, 0, 0, 0, 0}};
  for (const Row& row : rows) {
    uint8_t hls[3];
    RgbToHls(row.r, row.g, row.b, hls);
    // The int casts make a failure print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(hls[0], row.h) << int(row.r) << "," << int(row.g) << "," << int(row.b);
    EXPECT_EQ(hls[1], row.l);
    EXPECT_EQ(hls[2], row.s);
  }
}

TEST(ImageStatistics, DisabledChannelsAreResetAndCopiesShareRecords) {
  ImageStatistics a;
  a.EnableAll();
  MakeImage<uint8_t>(2, 1, PixelFormat_RGB8, {1, 2, 3, 4, 5, 6})->CalculateStatistics(a);
  ImageStatistics b(a);
  b.SetChannelStatus(RED, false);
  bool enabled = true;
  a.GetChannelStatus(RED, &enabled);
  EXPECT_FALSE(enabled);
  MakeImage<uint8_t>(2, 1, PixelFormat_RGB8, {1, 2, 3, 4, 5, 6})->CalculateStatistics(b);
  EXPECT_EQ(Read(a, RED).numValues, 0u);
  // The first calculation counted the red sample 1 in this bin. The zero seen through a shows that
  // the calculation on b cleared the shared record.
  EXPECT_EQ(Read(a, RED).histogram[1], 0);
  EXPECT_FLOAT_EQ(Read(a, GREEN).mean, 3.5f);

  ImageStatistics c;
  c = b;
  c.DisableAll();
  b.GetChannelStatus(BLUE, &enabled);
  EXPECT_FALSE(enabled);

  // Channels above 6 are ignored, null outputs are skipped.
  unsigned int untouched = 99;
  a.GetRange(static_cast<StatisticsChannel>(7), &untouched, nullptr);
  EXPECT_EQ(untouched, 99u);
  a.SetChannelStatus(static_cast<StatisticsChannel>(9), true);
  a.GetStatistics(GREEN, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(ImageStatistics, OtherFormatsRefusedAfterResettingDisabledChannels) {
  ImageStatistics stats;
  stats.EnableGreyOnly();
  // Puts a count of 2 in bin 9, so that the check after the refusal can tell a reset record from
  // one never written.
  MakeImage<uint8_t>(2, 1, PixelFormat_Mono8, {9, 9})->CalculateStatistics(stats);
  stats.DisableAll();
  kelvtest::ExpectRefusal(
      [&] {
        MakeImage<uint8_t>(2, 2, PixelFormat_BayerRG8, {1, 2, 3, 4})->CalculateStatistics(stats);
      },
      -1003, "Unsupported pixel format namespace.");
  EXPECT_EQ(Read(stats, GREY).histogram[9], 0);
}

// Images large enough to be shared out over the worker pool (a pass takes one more thread per 0.8 to 1.25 ms of
// one thread's work: these take two to five) give the figures of a plain count, and the same for any thread
// count.
TEST(ImageStatistics, LargeImagesGiveTheSameFiguresForAnyThreadCount) {
  const size_t width = 2048, height = 3001;
  const std::vector<uint16_t> samples = RandomSamples<uint16_t>(width * height, 7);
  ImagePtr mono16 = MakeImage<uint16_t>(width, height, PixelFormat_Mono16, samples);
  const AllFigures one = StatisticsWith(1, mono16, true);

  std::vector<int> histogram(65536, 0);
  for (uint16_t v : samples) ++histogram[v];
  // The histogram is compared inside the lambda because its pointer refers to the local statistics
  // object; after the return only the scalar figures are used.
  const Figures grey = [&] {
    ImageStatistics stats;
    stats.EnableGreyOnly();
    mono16->CalculateStatistics(stats);
    Figures f = Read(stats, GREY);
    EXPECT_TRUE(std::equal(histogram.begin(), histogram.end(), f.histogram));
    return f;
  }();
  EXPECT_EQ(grey.valueMin, *std::min_element(samples.begin(), samples.end()));
  EXPECT_EQ(grey.valueMax, *std::max_element(samples.begin(), samples.end()));
  // The 0.0 start value makes accumulate add in double. About six million 16-bit samples sum to
  // roughly 2e11, too much for an int but exact in a double.
  const double sum = std::accumulate(samples.begin(), samples.end(), 0.0);
  EXPECT_FLOAT_EQ(grey.mean, static_cast<float>(sum / static_cast<double>(samples.size())));

  ImagePtr mono8 = MakeImage<uint8_t>(3072, 2053, PixelFormat_Mono8, RandomSamples<uint8_t>(3072 * 2053, 9));
  const AllFigures mono8One = StatisticsWith(1, mono8, true);
  ImagePtr bgra = MakeImage<uint8_t>(1031, 3001, PixelFormat_BGRa8, RandomSamples<uint8_t>(1031 * 3001 * 4, 8));
  const AllFigures colourOne = StatisticsWith(1, bgra, false);
  // Neither 3001 nor 2053 rows divide evenly by any of these counts, so an equal split by rows is
  // impossible.
  for (int threads : {2, 3, 8, 40}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(StatisticsWith(threads, mono16, true) == one);
    EXPECT_TRUE(StatisticsWith(threads, mono8, true) == mono8One);
    EXPECT_TRUE(StatisticsWith(threads, bgra, false) == colourOne);
  }
}

// The implementation's own operation serves the public call: an implementation that overrides it sees every
// request, and calling the base operation directly gives the figures of the public call.
TEST(ImageStatistics, ThePublicCallGoesThroughTheImplementation) {
  class CountingImpl : public ImageImpl {
   public:
    void CalculateStatistics(const Image& image, ImageStatistics& statistics) override {
      ++calls;
      ImageImpl::CalculateStatistics(image, statistics);
    }
    int calls = 0;
  };
  const std::vector<uint8_t> samples = RandomSamples<uint8_t>(31 * 17 * 3, 3);
  ImagePtr reference = MakeImage<uint8_t>(31, 17, PixelFormat_RGB8, samples);
  ImagePtr image = Image::Create();
  auto impl = std::make_shared<CountingImpl>();
  // The implementation is replaced before ResetImage, so the size and pixel buffer set up next
  // belong to the counting one. The test keeps its own shared pointer to read the call count
  // later.
  detail::ImplAccess::Of(*static_cast<Image*>(image.get()))->SetImpl(impl);
  image->ResetImage(31, 17, 0, 0, PixelFormat_RGB8);
  std::memcpy(image->GetData(), samples.data(), samples.size());

  ImageStatistics viaPublic, viaSlot, expected;
  for (ImageStatistics* s : {&viaPublic, &viaSlot, &expected}) s->EnableAll();
  reference->CalculateStatistics(expected);
  image->CalculateStatistics(viaPublic);
  EXPECT_EQ(impl->calls, 1);
  const Image& plain = *static_cast<Image*>(reference.get());
  ImageImpl& base = ImplOf(plain);
  base.CalculateStatistics(plain, viaSlot);
  // Repeating the call on the same statistics object also shows that figures are replaced, not
  // added up: doubled histogram counts would fail the comparison below.
  base.CalculateStatistics(plain, viaSlot);  // the kept calculator serves again
  EXPECT_TRUE(ReadAll(viaPublic) == ReadAll(expected));
  EXPECT_TRUE(ReadAll(viaSlot) == ReadAll(expected));
}

// Several application threads take statistics at once; their loops share the one pool.
TEST(ImageStatistics, ConcurrentCallersEachGetTheirOwnFigures) {
  constexpr int kCallers = 4;
  std::vector<ImagePtr> images;
  std::vector<AllFigures> expected;
  for (int i = 0; i < kCallers; ++i) {
    // Each caller gets its own seed and so its own image; figures mixed up between threads would
    // not match.
    images.push_back(MakeImage<uint8_t>(29, 517, PixelFormat_RGB8, RandomSamples<uint8_t>(29 * 517 * 3, 20 + i)));
    expected.push_back(StatisticsWith(1, images.back(), false));
  }
  // Each thread writes only its own element, so no lock is needed.
  std::vector<int> matches(kCallers, 0);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The
    // captured references stay valid since the threads are joined before the test ends.
    callers.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) matches[i] += StatisticsWith(4, images[i], false) == expected[i];
    });
  }
  // Joining comes before the counts are read, so every round is finished and its result visible
  // here.
  for (std::thread& caller : callers) caller.join();
  for (int i = 0; i < kCallers; ++i) EXPECT_EQ(matches[i], 10) << "caller " << i;
}
