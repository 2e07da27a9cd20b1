// Lossless payload decoder: hand-built payloads for the format's corners, round trips through the
// producer's encoder (checked against the independent reference reader), and the thread pool.
#include "PayloadEncoders.h"
#include "convert/HuffmanImageDecoder.h"
#include "support/ZembReference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kelvorane::HuffmanDecoder::DecodeError;
using Kelvorane::HuffmanDecoder::HuffmanImageDecoder;
using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// One block: two stored samples, stream bytes, zero padding to `size` (0 = no padding), trailer.
Bytes Block(uint8_t s0, uint8_t s1, Bytes stream, uint32_t offset, uint32_t count, size_t size = 0) {
  Bytes b{s0, s1};
  for (uint8_t v : stream) b.push_back(v);
  while (size && b.size() + 8 < size) b.push_back(0);
  PutU32(b, offset);
  PutU32(b, count);
  return b;
}

// Header with every code length `length` (9 gives symbol s the code s in 9 bits), the blocks, 8 zeros.
Bytes Payload(const std::vector<Bytes>& blocks, uint16_t blockUnits = 2, uint8_t colourFlag = 1,
              uint8_t lengthNibbles = 0x99) {
  Bytes p{'Z', 'E', 'M', 'B', 1, 0, colourFlag, 8, uint8_t(blockUnits), uint8_t(blockUnits >> 8), 0, 0, 0, 0, 0, 0};
  p.insert(p.end(), 256, lengthNibbles);
  for (const Bytes& b : blocks) p.insert(p.end(), b.begin(), b.end());
  p.insert(p.end(), 8, 0);
  return p;
}

// Stream of 9-bit codes (every length 9), most significant bit first into successive LSB-first bits,
// floor(bits / 8) + 1 bytes.
Bytes Codes(const std::vector<int>& symbols) {
  Bytes out(symbols.size() * 9 / 8 + 1, 0);
  size_t bit = 0;
  for (int s : symbols)
    for (int i = 8; i >= 0; --i, ++bit)
      if ((s >> i) & 1) out[bit / 8] |= uint8_t(1u << (bit % 8));
  return out;
}

Bytes Decode(const Bytes& payload, uint32_t w, uint32_t h, uint32_t threads = 1, uint8_t fill = 0xAA) {
  static HuffmanImageDecoder decoder;
  decoder.SetNumThreads(threads);
  Bytes out(size_t(w) * h, fill);
  decoder.DecompressImage(payload.data(), payload.size(), out.data(), h, w);
  return out;
}

std::string DecodeFailure(const Bytes& payload, uint32_t w, uint32_t h, uint32_t threads = 1) {
  try {
    Decode(payload, w, h, threads);
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "no failure";
}

TEST(ZembDecoder, WorkedExampleInMonoAndColour) {
  const Bytes block = {0x0A, 0x14, 0x01, 0x02, 0x04, 0x00, 0, 0, 0, 0, 5, 0, 0, 0};
  EXPECT_EQ(Decode(Payload({block}, 2, 1), 5, 1), (Bytes{10, 20, 21, 22, 23}));
  EXPECT_EQ(Decode(Payload({block}, 2, 0), 5, 1), (Bytes{10, 20, 11, 21, 12}));
  EXPECT_EQ(Codes({256, 256, 256}), (Bytes{0x01, 0x02, 0x04, 0x00}));
}

TEST(ZembDecoder, SymbolsAddTheirDifferenceModulo256) {
  // 255 repeats, 0 subtracts 255, 510 adds 255, 511 repeats like 255.
  const Bytes p = Payload({Block(100, 50, Codes({255, 0, 510, 511}), 0, 6)}, 4);
  EXPECT_EQ(Decode(p, 6, 1), (Bytes{100, 50, 50, 51, 50, 50}));
}

TEST(ZembDecoder, HeaderFailuresAreReportedInOrder) {
  const Bytes good = Payload({Block(1, 2, Codes({255}), 0, 3)});
  auto with = [&](size_t at, uint8_t v) {
    Bytes p = good;
    p[at] = v;
    return p;
  };
  Bytes twoZeroLengths = good;
  twoZeroLengths[16] = 0x00;  // symbols 0 and 1 both zero-bit codes: overfull
  const std::string lut = "Error forming LUT table.  The parsed header data is not valid.";
  const struct {
    const char* name;
    Bytes payload;
    std::string text;
  } cases[] = {
      {"279 bytes", Bytes(good.begin(), good.begin() + 279), "Invalid compressed image size."},
      {"magic", with(0, 'X'), "Invalid header"},
      {"major version", with(4, 2), "Unsupported compressed file version"},
      {"minor version", with(5, 1), "Unsupported compressed file version"},
      {"bit depth before colour flag",
       [&] {
         Bytes p = with(7, 12);
         p[6] = 2;
         return p;
       }(),
       "Unsupported image bit depth"},
      {"colour flag", with(6, 2), "Invalid header: Unknown value for color or mono"},
      {"unfilled table", with(16, 0xFF), lut},
      {"overfull table", twoZeroLengths, lut},
      {"block size 0", with(8, 0), "Invalid header: block size below 16 bytes"},
      {"block size 8", with(8, 1), "Invalid header: block size below 16 bytes"},
      {"exactly 280 bytes", Payload({}), "Invalid compressed image size."},
      {"last block under 11 bytes", Payload({Bytes{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}}),
       "Invalid compressed data block trailer"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeFailure(c.payload, 3, 1), c.text) << c.name;
}

TEST(ZembDecoder, TrailerAndStreamLimits) {
  // offset + count == width x height is accepted, one more is not; count 0 is refused.
  EXPECT_EQ(Decode(Payload({Block(7, 8, Codes({256}), 1, 3)}), 4, 1), (Bytes{0, 7, 8, 9}));
  EXPECT_EQ(DecodeFailure(Payload({Block(7, 8, Codes({256}), 2, 3)}), 4, 1), "Invalid compressed data block trailer");
  EXPECT_EQ(DecodeFailure(Payload({Block(7, 8, Codes({256}), 0, 0)}), 4, 1), "Invalid compressed data block trailer");
  // A huge offset whose 32-bit sum with the count wraps is still refused.
  EXPECT_EQ(DecodeFailure(Payload({Block(7, 8, {0}, 0xFFFFFFF0u, 0x20)}), 4, 1),
            "Invalid compressed data block trailer");
  // Count 2 with one spare stream byte gives the stored samples (without it the block is under 11 bytes,
  // refused with the header checks).
  EXPECT_EQ(Decode(Payload({Block(5, 6, {0}, 0, 2)}), 2, 1), (Bytes{5, 6}));
  // Count 1 at the last pixel writes that one sample only (the vector is exactly the image).
  EXPECT_EQ(Decode(Payload({Block(9, 9, {0}, 2, 1)}), 3, 1), (Bytes{0, 0, 9}));
  // A stream that ends inside the codes it needs.
  EXPECT_EQ(DecodeFailure(Payload({Block(1, 2, Codes({255}), 0, 10)}), 10, 1),
            "Decoding error: reached end of block before decoding enough pixels");
}

TEST(ZembDecoder, UncoveredPixelsAreZeroedAndOverlapsDecodeAlikeOnAnyThreadCount) {
  // Runs 0..3 and 6..7 of 10 pixels: the rest is zeroed, whatever was in the buffer.
  const Bytes gaps = Payload({Block(1, 2, Codes({256, 256}), 0, 4, 16), Block(9, 9, {0}, 6, 2)});
  EXPECT_EQ(Decode(gaps, 10, 1, 1), (Bytes{1, 2, 3, 4, 0, 0, 9, 9, 0, 0}));
  EXPECT_EQ(Decode(gaps, 10, 1, 4), (Bytes{1, 2, 3, 4, 0, 0, 9, 9, 0, 0}));
  // Two runs over the same pixels: decoded in block order on every thread count, the later block wins.
  std::vector<Bytes> blocks;
  for (int i = 0; i < 12; ++i) blocks.push_back(Block(uint8_t(i), uint8_t(i), Codes({256, 256}), 0, 4, 16));
  const Bytes overlapping = Payload(blocks);
  for (uint32_t threads : {1u, 3u, 8u})
    EXPECT_EQ(Decode(overlapping, 4, 1, threads), (Bytes{11, 11, 12, 13})) << threads;
}

TEST(ZembDecoder, PoolDecodesEveryGoodBlockAndReportsTheFirstBadOne) {
  std::vector<Bytes> blocks;
  for (uint32_t i = 0; i < 8; ++i) blocks.push_back(Block(uint8_t(i), 0, Codes({255, 255}), 4 * i, 4, 16));
  blocks[2] = Block(0, 0, {}, 32, 12, 16);  // needs 90 code bits, holds 48: stream exhausted
  blocks[5] = Block(0, 0, {0}, 60, 8, 16);  // runs past the image: bad trailer
  Bytes out(64, 0xAA);
  HuffmanImageDecoder decoder;
  decoder.SetNumThreads(4);
  const Bytes p = Payload(blocks);
  try {
    decoder.DecompressImage(p.data(), p.size(), out.data(), 1, 64);
    FAIL() << "no failure";
  } catch (const DecodeError& e) {
    EXPECT_STREQ(e.what(), "Decoding error: reached end of block before decoding enough pixels");
  }
  for (uint32_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_EQ(out[4 * i], i) << i;
}

using norq::payload::EncodeLossless;
using norq::payload::LosslessOptions;

TEST(ZembDecoder, RoundTripsTheProducersPayloadsOnOneAndManyThreads) {
  std::mt19937 rng(11);
  struct Shape {
    uint32_t w, h;
  };
  for (const Shape s : {Shape{1, 1}, Shape{3, 2}, Shape{17, 5}, Shape{640, 480}, Shape{1001, 37}}) {
    Bytes img(size_t(s.w) * s.h);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t((i % s.w) * 3 + (i / s.w) + (rng() & 7));
    for (bool mono : {true, false}) {
      for (uint32_t blockBytes : {16u, 64u, 4096u}) {
        LosslessOptions o;
        o.blockBytes = blockBytes;
        o.runsEndAtRowEnds = blockBytes == 64;
        const Bytes p = EncodeLossless(img.data(), s.w, s.h, mono, o);
        EXPECT_EQ(zemb_reference::Decode(p, s.w, s.h).samples, img);
        for (uint32_t threads : {1u, 2u, 7u})
          ASSERT_EQ(Decode(p, s.w, s.h, threads), img)
              << s.w << "x" << s.h << " mono " << mono << " B " << blockBytes << " threads " << threads;
      }
    }
  }
}

TEST(ZembDecoder, ThreadCountIsCheckedAndCapped) {
  HuffmanImageDecoder decoder;
  const uint32_t initial = decoder.GetNumThreads();
  EXPECT_GE(initial, 1u);
  EXPECT_THROW(decoder.SetNumThreads(0), DecodeError);
  EXPECT_EQ(decoder.GetNumThreads(), initial);
  decoder.SetNumThreads(1000000);
  EXPECT_EQ(decoder.GetNumThreads(), HuffmanImageDecoder::kMaxThreads);
  decoder.SetNumThreads(3);
  EXPECT_EQ(decoder.GetNumThreads(), 3u);
}

TEST(ZembDecoder, ConcurrentDecodesAndThreadCountChanges) {
  const uint32_t w = 300, h = 200;
  Bytes img(size_t(w) * h);
  for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 / 5);
  LosslessOptions o;
  o.blockBytes = 256;
  const Bytes p = EncodeLossless(img.data(), w, h, true, o);
  HuffmanImageDecoder decoder;
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      Bytes out(img.size());
      for (int i = 0; i < 20; ++i) {
        decoder.DecompressImage(p.data(), p.size(), out.data(), h, w);
        if (out != img) ++mismatches;
      }
    });
  threads.emplace_back([&] {
    for (uint32_t i = 0; i < 20; ++i) {
      decoder.SetNumThreads(1 + i % 5);
      (void)decoder.GetNumThreads();
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
