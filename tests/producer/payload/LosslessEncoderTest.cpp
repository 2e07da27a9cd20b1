/*
 * Checks EncodeLossless by decoding its payloads with a reference reader and comparing the samples
 * exactly, then checking the layout: header, code lengths, block sizes and run boundaries.
 * ExpectRoundTrip holds these rules, and the tests feed it images and options chosen to reach
 * particular cases, such as tiny images, skewed statistics or a code of zero bits. A payload
 * written out by hand ties encoder and reader to fixed bytes, so the two can't drift together
 * unnoticed. Bad arguments must raise a PayloadError whose text names the cause.
 */
#include "ExpectPayloadError.h"
#include "PayloadEncoders.h"
#include "support/ZembReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>

namespace {

using norq::payload::DifferenceSymbols;
using norq::payload::EncodeLossless;
using norq::payload::LosslessOptions;

using Image = std::vector<uint8_t>;

Image Gradient(uint32_t w, uint32_t h) {
  Image img(std::size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) img[std::size_t(y) * w + x] = uint8_t(x * 3 + y * 2);
  return img;
}

Image Noise(uint32_t w, uint32_t h) {
  // The fixed seed and the direct use of the generator, without a distribution, give the same
  // image with every standard library.
  std::mt19937 rng(7);
  Image img(std::size_t(w) * h);
  for (auto& v : img) v = uint8_t(rng());
  return img;
}

Image Flat(uint32_t w, uint32_t h) { return Image(std::size_t(w) * h, 77); }

// A Bayer-like mosaic: two interleaved smooth planes with a little noise.
Image Mosaic(uint32_t w, uint32_t h) {
  std::mt19937 rng(3);
  Image img(std::size_t(w) * h);
  // Neighbours in a row come from different planes: the first two samples are near 40 and 200.
  // Samples two apart share a plane and differ by at most 5, so the frame is smooth for the colour
  // mode, which predicts from two samples back, and rough for mono, which predicts from the
  // previous one.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      img[std::size_t(y) * w + x] = uint8_t(((x + y) % 2 ? 200 - x / 4 : 40 + y / 3) + rng() % 5);
  return img;
}

// Decodes with the reference reader and checks the layout rules an encoder must keep.
void ExpectRoundTrip(const Image& img, uint32_t w, uint32_t h, bool mono, const LosslessOptions& options) {
  const std::vector<uint8_t> payload = EncodeLossless(img.data(), w, h, mono, options);
  // A wrong decode leaves only this helper, so the caller's loop still tries its remaining cases.
  const auto decoded = zemb_reference::Decode(payload, w, h);
  ASSERT_EQ(decoded.samples, img);

  // Header fields; unread bytes are zero.
  EXPECT_EQ(std::string(payload.begin(), payload.begin() + 4), "ZEMB");
  EXPECT_EQ(payload[4], 1);
  EXPECT_EQ(payload[5], 0);
  EXPECT_EQ(payload[6], mono ? 1 : 0);
  EXPECT_EQ(payload[7], 8);
  EXPECT_EQ(decoded.blockSize, options.blockBytes);
  EXPECT_TRUE(std::all_of(payload.begin() + 10, payload.begin() + 16, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(payload.end() - 8, payload.end(), [](uint8_t b) { return b == 0; }));

  // Complete code within 14 bits (the reference reader refuses anything else).
  uint64_t fill = 0;
  // A code of len bits takes 2^(14 - len) of the 2^14 slots, and a complete code fills them all:
  // 512 codes of 9 bits take 512 * 32 = 16384. Length 15 marks a symbol without a code and takes
  // none.
  for (uint8_t len : decoded.lengths)
    if (len <= 14) fill += uint64_t(1) << (14 - len);
  EXPECT_EQ(fill, 16384u);

  // Whole blocks except the last, which is 11..B bytes; runs of one only where a segment has one sample.
  const auto& runs = decoded.runs;
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i].blockBytes, options.blockBytes);
  EXPECT_GE(runs.back().blockBytes, 11u);
  EXPECT_LE(runs.back().blockBytes, options.blockBytes);
  // 280 is the 16-byte header, 256 bytes of code lengths and 8 closing zero bytes.
  EXPECT_EQ(payload.size(), 280 + (runs.size() - 1) * options.blockBytes + runs.back().blockBytes);
  const uint64_t segment = options.runsEndAtRowEnds ? w : uint64_t(w) * h;
  for (const auto& run : runs) {
    if (segment > 1) {
      EXPECT_GE(run.count, 2u) << "run at " << run.offset;
    }
    if (options.runsEndAtRowEnds) {
      // The first and last sample of a run must lie in the same row. With w = 5, offset 5 and
      // count 5 give 5 / 5 = 9 / 5 = 1; a count of 6 would reach row 2.
      EXPECT_EQ(run.offset / w, (run.offset + run.count - 1) / w);
    }
  }
}

TEST(LosslessEncoder, RoundTripsImagesOfEverySizeAndKind) {
  struct Case {
    const char* name;
    uint32_t w, h;
    std::function<Image(uint32_t, uint32_t)> make;
  };
  const Case cases[] = {
      {"1x1", 1, 1, Flat},      {"2x1", 2, 1, Gradient},    {"5x1", 5, 1, Noise},
      {"1x7", 1, 7, Gradient},  {"3x3 flat", 3, 3, Flat},   {"gradient", 37, 23, Gradient},
      {"noise", 61, 29, Noise}, {"mosaic", 64, 48, Mosaic}, {"flat", 50, 40, Flat},
  };
  for (const auto& c : cases) {
    const Image img = c.make(c.w, c.h);
    for (bool mono : {true, false})
      for (uint32_t block : {16u, 24u, 64u, 4096u})
        for (bool rows : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + (mono ? " mono" : " colour") + " B=" + std::to_string(block) +
                       (rows ? " row runs" : ""));
          LosslessOptions options;
          options.blockBytes = block;
          options.runsEndAtRowEnds = rows;
          ExpectRoundTrip(img, c.w, c.h, mono, options);
        }
  }
}

// The size limit is checked in colour mode, where the mosaic's differences are small; 6/10 of the
// frame is 4.8 bits a sample.
TEST(LosslessEncoder, RoundTripsAFrameWithTheDefaultOptions) {
  const uint32_t w = 640, h = 480;
  const Image mosaic = Mosaic(w, h);
  ExpectRoundTrip(mosaic, w, h, false, {});
  ExpectRoundTrip(mosaic, w, h, true, {});
  ExpectRoundTrip(Noise(w, h), w, h, true, {});
  // A smooth frame compresses; a frame of noise costs at most the block overheads beyond 8 bits a sample.
  EXPECT_LT(EncodeLossless(mosaic.data(), w, h, false).size(), mosaic.size() * 6 / 10);
}

TEST(LosslessEncoder, EverySymbolChoiceRoundTripsAndUsesItsOwnRange) {
  // Differences 0, +1, −1 and +128 everywhere.
  Image img(400);
  for (std::size_t i = 1; i < img.size(); ++i) {
    static const uint8_t steps[] = {0, 1, 255, 128, 0, 0};
    // The cast wraps modulo 256, so a step of 255 acts as -1, and +128 and -128 are the same step.
    img[i] = uint8_t(img[i - 1] + steps[i % 6]);
  }
  struct Case {
    DifferenceSymbols kind;
    std::vector<int> used;  // symbols of 0, +1, −1, +128
  };
  // Signed adds 255 to the difference read as -128..127, so +128 becomes -128 and gives 127.
  // Unsigned adds 255 to the difference read as 0..255, so -1 gives 510. Negative gives one less
  // than the difference modulo 256, except that 0 goes to 511.
  const Case cases[] = {
      {DifferenceSymbols::Signed, {255, 256, 254, 127}},
      {DifferenceSymbols::Unsigned, {255, 256, 510, 383}},
      {DifferenceSymbols::Negative, {511, 0, 254, 127}},
  };
  for (const auto& c : cases) {
    LosslessOptions options;
    options.symbols = c.kind;
    options.blockBytes = 32;
    ExpectRoundTrip(img, 20, 20, true, options);
    const auto lengths = zemb_reference::Decode(EncodeLossless(img.data(), 20, 20, true, options), 20, 20).lengths;
    std::vector<int> coded;
    // Exactly the four symbols in use may have a code; a spare one would waste code space. The
    // scan runs upwards, so the expected list is sorted to match.
    for (int s = 0; s < 512; ++s)
      if (lengths[s] <= 14) coded.push_back(s);
    std::vector<int> expected = c.used;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(coded, expected) << "symbol choice " << int(c.kind);
  }
}

TEST(LosslessEncoder, LimitsCodesTo14BitsForSkewedStatistics) {
  // Fibonacci-distributed differences: an unlimited Huffman code would need 24 bits.
  std::vector<uint8_t> diffs;
  uint64_t a = 1, b = 1;
  for (uint8_t d = 1; d <= 25; ++d) {
    // Difference d occurs as often as the d-th Fibonacci number, from 1 up to 75025 for d = 25,
    // which makes 196417 differences in all.
    diffs.insert(diffs.end(), a, d);
    const uint64_t c = a + b;
    a = b;
    b = c;
  }
  std::shuffle(diffs.begin(), diffs.end(), std::mt19937(1));
  // Whole rows only: 196 rows of 1000, dropping the last 417 shuffled differences.
  const uint32_t w = 1000, h = uint32_t(diffs.size() / 1000);
  Image img(std::size_t(w) * h);
  for (std::size_t i = 1; i < img.size(); ++i) img[i] = uint8_t(img[i - 1] + diffs[i]);
  const auto payload = EncodeLossless(img.data(), w, h, true);
  const auto lengths = zemb_reference::Decode(payload, w, h).lengths;
  uint8_t longest = 0;
  for (uint8_t len : lengths)
    if (len <= 14) longest = std::max(longest, len);
  // Equality also shows that the limit was really reached; a shorter longest code would mean the
  // data was not skewed enough to test it.
  EXPECT_EQ(longest, 14);
  ExpectRoundTrip(img, w, h, true, {});
}

// Mono, 5×1, samples 10 20 21 22 23, every length 9, 16-byte blocks.
const std::vector<uint8_t> kWorkedExample = [] {
  std::vector<uint8_t> bytes = {0x5A, 0x45, 0x4D, 0x42, 0x01, 0x00, 0x01, 0x08, 0x02, 0, 0, 0, 0, 0, 0, 0};
  // Two 4-bit lengths share a byte, so 256 bytes of 0x99 give all 512 symbols length 9.
  bytes.insert(bytes.end(), 256, 0x99);
  const uint8_t block[] = {0x0A, 0x14, 0x01, 0x02, 0x04, 0x00, 0, 0, 0, 0, 0x05, 0, 0, 0};
  bytes.insert(bytes.end(), std::begin(block), std::end(block));
  bytes.insert(bytes.end(), 8, 0);
  return bytes;
}();

TEST(LosslessEncoder, WorkedExampleDecodesAndIsReproducedByteForByte) {
  EXPECT_EQ(kWorkedExample.size(), 294u);
  EXPECT_EQ(zemb_reference::Decode(kWorkedExample, 5, 1).samples, (Image{10, 20, 21, 22, 23}));
  // The same bytes read as colour apply each +1 to the sample two back: 10 gives 11, 20 gives 21
  // and 11 gives 12.
  auto colour = kWorkedExample;
  colour[6] = 0;
  EXPECT_EQ(zemb_reference::Decode(colour, 5, 1).samples, (Image{10, 20, 11, 21, 12}));

  LosslessOptions options;
  options.blockBytes = 16;
  options.codeLengths.emplace();
  // Fixed lengths take the place of those the encoder would derive from the image, which makes the
  // output comparable byte for byte.
  options.codeLengths->fill(9);
  const Image img{10, 20, 21, 22, 23};
  EXPECT_EQ(EncodeLossless(img.data(), 5, 1, true, options), kWorkedExample);
}

TEST(LosslessEncoder, ZeroBitCodeForAFlatImageNeedsOneBlock) {
  LosslessOptions options;
  options.blockBytes = 16;
  options.codeLengths.emplace();
  // With every other symbol at 15, the zero-bit code alone fills the code space, so the table
  // still counts as complete.
  options.codeLengths->fill(15);
  (*options.codeLengths)[255] = 0;  // difference 0 costs no bits
  for (bool mono : {true, false}) {
    const Image img = Flat(300, 200);
    const auto payload = EncodeLossless(img.data(), 300, 200, mono, options);
    // All 60000 samples fit in one block of the minimum 11 bytes, because their differences add no
    // bits.
    EXPECT_EQ(payload.size(), 272u + 11 + 8);
    ExpectRoundTrip(img, 300, 200, mono, options);
  }
}

TEST(LosslessEncoder, RefusesBadArguments) {
  const Image img = Gradient(8, 8);
  auto withBlock = [](uint32_t b) {
    LosslessOptions o;
    o.blockBytes = b;
    return o;
  };
  ExpectPayloadError([&] { EncodeLossless(nullptr, 8, 8, true); }, "null");
  ExpectPayloadError([&] { EncodeLossless(img.data(), 0, 8, true); }, "empty");
  ExpectPayloadError([&] { EncodeLossless(img.data(), 8, 0, true); }, "empty");
  // 65536 * 65536 is 2^32, one more than 32 bits can hold. The image has only 64 samples, so the
  // refusal must come before any are read.
  ExpectPayloadError([&] { EncodeLossless(img.data(), 65536, 65536, true); }, "32-bit");
  for (uint32_t b : {0u, 8u, 20u, 524288u})
    ExpectPayloadError([&] { EncodeLossless(img.data(), 8, 8, true, withBlock(b)); }, "block size");

  LosslessOptions incomplete;
  incomplete.codeLengths.emplace();
  incomplete.codeLengths->fill(10);  // fills only half the code space
  ExpectPayloadError([&] { EncodeLossless(img.data(), 8, 8, true, incomplete); }, "complete");
  // Each zero-bit code fills the whole code space by itself, so two of them overfill it.
  LosslessOptions twoZero;
  twoZero.codeLengths.emplace();
  twoZero.codeLengths->fill(15);
  (*twoZero.codeLengths)[1] = (*twoZero.codeLengths)[2] = 0;
  ExpectPayloadError([&] { EncodeLossless(img.data(), 8, 8, true, twoZero); }, "complete");
  LosslessOptions tooLong;
  tooLong.codeLengths.emplace();
  tooLong.codeLengths->fill(9);
  (*tooLong.codeLengths)[0] = 16;
  ExpectPayloadError([&] { EncodeLossless(img.data(), 8, 8, true, tooLong); }, "above 15");
  // This table is complete, so it passes the check that stops the two before it. The failure comes
  // from the image, whose neighbours in a row differ by 3, a difference without a code.
  LosslessOptions zeroOnly;
  zeroOnly.codeLengths.emplace();
  zeroOnly.codeLengths->fill(15);
  (*zeroOnly.codeLengths)[255] = 0;
  ExpectPayloadError([&] { EncodeLossless(img.data(), 8, 8, true, zeroOnly); }, "no code");
}

}  // namespace
