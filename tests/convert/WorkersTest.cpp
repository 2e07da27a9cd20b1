// The conversion's workers: the alpha-channel worker and the Bayer colour-processing front end (compared
// with the demosaic library called directly).
#include <kelvorane/Exception.h>
#include "convert/AlphaChannelSetter.h"
#include "convert/BayerProcessor.h"
#include "demosaic/Demosaic.h"
#include "support/FailThreadStarts.h"
#include "support/Raised.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kelvorane::AlphaChannelSetter;
using Kelvorane::BayerProcessor;
using Bytes = std::vector<uint8_t>;

TEST(AlphaWorker, FillsOnlyTheFourthByteOfEachPixelInsideTheRows) {
  AlphaChannelSetter setter;
  // 3 x 2 pixels, rows of 16 bytes: 12 bytes of pixels and 4 bytes between rows.
  Bytes image(32);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i);
  const Bytes before = image;
  setter.WaitForJob(setter.AddJob(image.data(), 16, 3, 2));
  for (size_t i = 0; i < image.size(); ++i) {
    const bool alpha = i % 16 < 12 && i % 4 == 3;
    ASSERT_EQ(image[i], alpha ? 255 : before[i]) << i;
  }
  // Empty regions and null data complete without writing.
  setter.WaitForJob(setter.AddJob(nullptr, 16, 3, 2));
  setter.WaitForJob(setter.AddJob(image.data(), 16, 0, 2));
  setter.WaitForJob(setter.AddJob(image.data(), 16, 3, 0));
}

TEST(AlphaWorker, TicketsCountUpAndEveryWaiterGetsItsOwnJob) {
  AlphaChannelSetter setter;
  Bytes a(4), b(4), c(4);
  EXPECT_EQ(setter.AddJob(a.data(), 4, 1, 1), 0u);
  EXPECT_EQ(setter.AddJob(b.data(), 4, 1, 1), 1u);
  const auto third = setter.AddJob(c.data(), 4, 1, 1);
  EXPECT_EQ(third, 2u);
  setter.WaitForJob(1);  // out of order
  setter.WaitForJob(third);
  setter.WaitForJob(0);
  EXPECT_EQ(a[3] + b[3] + c[3], 3 * 255);

  // Many converters at once, each writing its colour bytes while the worker writes alpha.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        Bytes px(4 * 64 * 8, 0);
        const auto ticket = setter.AddJob(px.data(), 4 * 64, 64, 8);
        for (size_t k = 0; k < px.size(); k += 4) px[k] = px[k + 1] = px[k + 2] = uint8_t(t);
        setter.WaitForJob(ticket);
        for (size_t k = 0; k < px.size(); k += 4)
          if (px[k] != t || px[k + 3] != 255) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A wait fills its own job and no other: a job queued before it stays as it is until its own wait. A job with
// nothing to fill is done once queued; its ticket still counts, and its wait, a second wait for a ticket and a
// wait for a ticket never handed out return at once, filling nothing that is queued.
TEST(AlphaWorker, EachWaitCollectsItsOwnTicketOnce) {
  AlphaChannelSetter setter;
  const Bytes untouched(8, 0);
  Bytes a = untouched, b = untouched;
  const auto first = setter.AddJob(a.data(), 8, 2, 1);
  const auto noData = setter.AddJob(nullptr, 8, 2, 1);
  const auto second = setter.AddJob(b.data(), 8, 2, 1);
  const auto noPixels = setter.AddJob(b.data(), 8, 0, 1);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(noData, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(noPixels, 3u);
  setter.WaitForJob(noPixels);
  setter.WaitForJob(noData);
  setter.WaitForJob(noData);
  setter.WaitForJob(99);
  EXPECT_EQ(a, untouched);
  EXPECT_EQ(b, untouched);
  setter.WaitForJob(second);
  EXPECT_EQ(b, Bytes({0, 0, 0, 255, 0, 0, 0, 255}));
  setter.WaitForJob(second);
  EXPECT_EQ(a, untouched);
  setter.WaitForJob(first);
  EXPECT_EQ(a, Bytes({0, 0, 0, 255, 0, 0, 0, 255}));
}

// Bayer mosaic 8- or 16-bit with random samples.
template <class T>
std::vector<T> Mosaic(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<T> m(size_t(w) * h);
  for (T& v : m) v = T(rng());
  return m;
}

using kvsupport::ErrorOf;

constexpr int32_t kBayerRG8 = 4, kBayerGB16 = 9, kBGR8 = 27, kBGRa8 = 28, kRGBa8 = 56, kRGB8 = 63, kRGB16 = 73,
                  kBGRa16 = 83;

TEST(BayerFrontEnd, EveryColourProcessingAndTileMatchesTheDemosaicLibrary) {
  BayerProcessor processor;
  const int w = 12, h = 8;
  const auto mosaic8 = Mosaic<uint8_t>(w, h, 1);
  const auto mosaic16 = Mosaic<uint16_t>(w, h, 2);
  for (int32_t cp = 2; cp <= 10; ++cp) {
    if (cp == 7) continue;  // served by the converter's own interpolation
    for (int32_t filter = 0; filter <= 4; ++filter) {
      const int32_t method = BayerProcessor::ColorProcessingToDemosaicMethod(cp);
      const int32_t tile = BayerProcessor::ColorFilterToBayerTile(filter);
      Bytes got(size_t(w) * h * 4, 0xAB), want(got.size(), 0xAB);
      processor.ProcessImage(kBayerRG8, mosaic8.data(), h, w, kBGRa8, got.data(), cp, filter);
      ASSERT_EQ(Kelvorane::Demosaic::DemosaicImage(0, mosaic8.data(), h, w, 3, want.data(), uint32_t(method), tile), 0);
      ASSERT_EQ(got, want) << "colour processing " << cp << " filter " << filter;
      std::vector<uint16_t> got16(size_t(w) * h * 3), want16(got16.size());
      processor.ProcessImage(kBayerGB16, mosaic16.data(), h, w, kRGB16, got16.data(), cp, filter);
      ASSERT_EQ(Kelvorane::Demosaic::DemosaicImage(1, mosaic16.data(), h, w, 8, want16.data(), uint32_t(method), tile),
                0);
      ASSERT_EQ(got16, want16) << "16-bit, colour processing " << cp << " filter " << filter;
    }
  }
  EXPECT_EQ(BayerProcessor::ColorProcessingToDemosaicMethod(7), 0);
  EXPECT_EQ(BayerProcessor::ColorProcessingToDemosaicMethod(11), 0);
  EXPECT_EQ(BayerProcessor::PixelFormatToColorLayout(240), 1);
  EXPECT_EQ(BayerProcessor::PixelFormatToColorLayout(kBGRa16), 0);
}

TEST(BayerFrontEnd, BlockSplitEqualsTheWholeImageAndFailuresLeaveItReady) {
  BayerProcessor processor;
  for (int h : {8, 6, 12}) {  // 8 and 12 split, 6 runs on the caller
    const int w = 10;
    const auto mosaic = Mosaic<uint8_t>(w, h, unsigned(h));
    Bytes got(size_t(w) * h * 3), want(got.size());
    processor.ProcessImage(kBayerRG8, mosaic.data(), h, w, kRGB8, got.data(), 2, 1);
    ASSERT_EQ(Kelvorane::Demosaic::DemosaicImage(0, mosaic.data(), h, w, 6, want.data(), 0, 0), 0);
    EXPECT_EQ(got, want) << h;
  }
  const auto mosaic = Mosaic<uint8_t>(4, 8, 3);
  Bytes out(4 * 8 * 8);
  std::string text;
  // A destination the library does not take: split and sequential calls fail with their own texts.
  EXPECT_EQ(ErrorOf([&] { processor.ProcessImage(kBayerRG8, mosaic.data(), 8, 4, kBGRa16, out.data(), 2, 1); }, &text),
            -1001);
  EXPECT_EQ(text, "There was an error performing Bayer processing on the image.");
  EXPECT_EQ(ErrorOf([&] { processor.ProcessImage(kBayerRG8, mosaic.data(), 8, 4, kBGRa16, out.data(), 3, 1); }, &text),
            -1001);
  EXPECT_EQ(text, "The color processing encountered an error.");
  EXPECT_EQ(ErrorOf([&] { processor.ProcessImage(kBayerRG8, mosaic.data(), 8, 4, kBGR8, out.data(), 2, 1); }), 0);
}

// Asked to set alpha, the block method's halves demosaic in bands of rows and set each band's fourth bytes:
// the library's colours and 255 everywhere, with one band and with several (the last of two rows), for both
// sample sizes; where it cannot (no split), the fourth byte is left to the caller.
TEST(BayerFrontEnd, BandsWithAlphaEqualTheWholeImage) {
  BayerProcessor processor;
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{12, 8}, Case{2046, 132}, Case{4096, 72}, Case{10, 6}}) {
    const bool split = c.h % 4 == 0;
    EXPECT_EQ(BayerProcessor::FillsAlpha(2, kBGRa8, uint64_t(c.h), uint64_t(c.w)), split);
    EXPECT_FALSE(BayerProcessor::FillsAlpha(4, kBGRa8, uint64_t(c.h), uint64_t(c.w)));
    EXPECT_FALSE(BayerProcessor::FillsAlpha(2, kBGR8, uint64_t(c.h), uint64_t(c.w)));
    const auto mosaic8 = Mosaic<uint8_t>(c.w, c.h, unsigned(c.w));
    const auto mosaic16 = Mosaic<uint16_t>(c.w, c.h, unsigned(c.h));
    for (int32_t filter : {0, 3}) {
      const int32_t tile = BayerProcessor::ColorFilterToBayerTile(filter);
      for (int32_t four : {kBGRa8, kRGBa8}) {
        const int32_t layout = BayerProcessor::PixelFormatToColorLayout(four);
        const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h) + " filter " +
                                  std::to_string(filter) + " format " + std::to_string(four);
        Bytes got(size_t(c.w) * c.h * 4, 0xAB), want(got.size(), 0xAB);
        processor.ProcessImage(kBayerRG8, mosaic8.data(), c.h, c.w, four, got.data(), 2, filter, true);
        ASSERT_EQ(Kelvorane::Demosaic::DemosaicImage(0, mosaic8.data(), c.h, c.w, layout, want.data(), 0, tile), 0);
        for (size_t i = 3; split && i < want.size(); i += 4) want[i] = 255;
        ASSERT_EQ(got, want) << where;
        std::fill(got.begin(), got.end(), 0xAB);
        std::fill(want.begin(), want.end(), 0xAB);
        processor.ProcessImage(kBayerGB16, mosaic16.data(), c.h, c.w, four, got.data(), 2, filter, true);
        ASSERT_EQ(Kelvorane::Demosaic::DemosaicImage(1, mosaic16.data(), c.h, c.w, layout, want.data(), 0, tile), 0);
        for (size_t i = 3; split && i < want.size(); i += 4) want[i] = 255;
        ASSERT_EQ(got, want) << "16-bit " << where;
      }
    }
  }
}

TEST(BayerFrontEnd, ConcurrentSplitCallsAllSucceed) {
  BayerProcessor processor;
  const int w = 64, h = 32;
  const auto mosaic = Mosaic<uint8_t>(w, h, 9);
  Bytes want(size_t(w) * h * 3);
  ASSERT_EQ(Kelvorane::Demosaic::DemosaicImage(0, mosaic.data(), h, w, 2, want.data(), 0, 0), 0);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      Bytes got(want.size());
      for (int i = 0; i < 30; ++i) {
        processor.ProcessImage(kBayerRG8, mosaic.data(), h, w, kBGR8, got.data(), 2, 1);
        if (got != want) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The bands run on the library's worker pool: a worker that cannot be started leaves its runs to the caller,
// so the split still gives the whole frame and nothing is thrown or waited for; the next split, with starts
// allowed again, starts the worker. Earlier tests of this process have started the pool's workers already, so
// the test runs in a forked child, whose pool has no workers of its own and must start them.
TEST(BayerFrontEnd, WorkersThatCannotStartLeaveTheWorkToTheCaller) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer does not support threads started after a fork";
#else
  const int w = 64, h = 48;
  const auto mosaic = Mosaic<uint8_t>(w, h, 3);
  Bytes want(size_t(w) * h * 4, 0xAB);
  ASSERT_EQ(Kelvorane::Demosaic::DemosaicImage(0, mosaic.data(), h, w, 7, want.data(), 0, 0), 0);
  for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
  // Exit code bits of the child: 1 a frame differs, 2 no start was refused, 4 nothing was started afterwards,
  // 8 an exception left ProcessImage.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    int code = 0;
    try {
      BayerProcessor processor;
      Bytes got(want.size(), 0xAB);
      {
        kvsupport::FailThreadStarts failing(0);
        processor.ProcessImage(kBayerRG8, mosaic.data(), h, w, kRGBa8, got.data(), 2, 1, true);  // in bands
        if (failing.Refused() == 0) code |= 2;
      }
      if (got != want) code |= 1;
      const int made = kvsupport::g_threadStartsMade.load();
      std::fill(got.begin(), got.end(), 0xAB);
      processor.ProcessImage(kBayerRG8, mosaic.data(), h, w, kRGBa8, got.data(), 2, 1, true);
      if (got != want) code |= 1;
      if (kvsupport::g_threadStartsMade.load() == made) code |= 4;
    } catch (...) {
      code |= 8;
    }
    std::_Exit(code);
  }
  int status = 0;
  for (int waited = 0; waited < 200 && waitpid(child, &status, WNOHANG) == 0; ++waited) usleep(50000);
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the split did not finish within 10 s: it waited for a worker that was never started";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  const int code = WEXITSTATUS(status);
  EXPECT_EQ(code & 8, 0) << "ProcessImage threw";
  EXPECT_EQ(code & 1, 0) << "a split frame differs from the demosaic library's";
  EXPECT_EQ(code & 2, 0) << "no worker start was refused: the start-failure path was not reached";
  EXPECT_EQ(code & 4, 0) << "no worker was started once starts were allowed again";
#endif
}

}  // namespace
