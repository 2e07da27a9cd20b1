// Every figure Image::CalculateStatistics writes, held to a table of digests: six pixel formats, random, flat,
// extreme and odd-sized images, and a sequence of channel selections that starts from records holding other
// figures (so what a calculation leaves alone is held as well as what it writes). The digests were taken from
// the per-channel loops the one-pass kernels replaced; run the disabled case PrintTable
// (--gtest_also_run_disabled_tests --gtest_filter='*PrintTable') to print the table anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include <kelvorane/ImageStatistics.h>

using namespace Kelvorane;

namespace {

struct Format {
  const char* name;
  PixelFormatEnums format;
  int samples;  // per pixel
  bool wide;    // 16-bit samples
};

const Format kFormats[] = {{"Mono8", PixelFormat_Mono8, 1, false}, {"Mono16", PixelFormat_Mono16, 1, true},
                           {"BGR8", PixelFormat_BGR8, 3, false},   {"RGB8", PixelFormat_RGB8, 3, false},
                           {"BGRa8", PixelFormat_BGRa8, 4, false}, {"RGBa8", PixelFormat_RGBa8, 4, false}};

// What fills the samples: random values, one value, the extremes, alternating extremes, grey colours (every
// pixel's first three samples equal), and a few values near the ends and the middle (many ties of maxima).
enum class Content { Random, Flat, Zero, Full, Alternate, Grey, Few };

struct Shape {
  const char* name;
  Content content;
  size_t width, height;
};

const Shape kShapes[] = {{"random", Content::Random, 1, 1},       {"random", Content::Random, 7, 3},
                         {"random", Content::Random, 33, 65},     {"random", Content::Random, 257, 131},
                         {"random", Content::Random, 1, 200},     {"random", Content::Random, 301, 1},
                         {"random", Content::Random, 640, 480},   {"flat", Content::Flat, 33, 65},
                         {"zero", Content::Zero, 7, 3},           {"full", Content::Full, 33, 65},
                         {"alternate", Content::Alternate, 9, 5}, {"grey", Content::Grey, 65, 67},
                         {"few", Content::Few, 129, 33},          {"random", Content::Random, 2, 1},
                         {"random", Content::Random, 3, 129}};

std::string CaseName(const Format& f, const Shape& s) {
  return std::string(f.name) + " " + s.name + " " + std::to_string(s.width) + "x" + std::to_string(s.height);
}

ImagePtr MakeCase(const Format& f, const Shape& s) {
  ImagePtr image = Image::Create();
  image->ResetImage(s.width, s.height, 0, 0, f.format);
  const size_t count = s.width * s.height * static_cast<size_t>(f.samples);
  const uint32_t top = f.wide ? 65535u : 255u;
  std::mt19937 random(static_cast<uint32_t>(count * 31 + static_cast<size_t>(f.format)));
  const uint32_t few[] = {0, 1, top / 2, top / 2 + 1, top - 1, top};
  std::vector<uint32_t> values(count);
  for (size_t i = 0; i < count; ++i) {
    switch (s.content) {
      case Content::Random:
        values[i] = random() & top;
        break;
      case Content::Flat:
        values[i] = f.wide ? 40000u : 77u;
        break;
      case Content::Zero:
        values[i] = 0;
        break;
      case Content::Full:
        values[i] = top;
        break;
      case Content::Alternate:
        values[i] = (i & 1) ? top : 0;
        break;
      case Content::Grey:
        values[i] = (f.samples == 1 || i % static_cast<size_t>(f.samples) == 0) ? random() & top : values[i - 1];
        if (f.samples == 4 && i % 4 == 3) values[i] = random() & top;  // the fourth sample stays random
        break;
      case Content::Few:
        values[i] = few[random() % 6];
        break;
    }
  }
  if (count == 0) return image;
  if (f.wide) {
    auto* data = static_cast<uint16_t*>(image->GetData());
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint16_t>(values[i]);
  } else {
    auto* data = static_cast<uint8_t*>(image->GetData());
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(values[i]);
  }
  return image;
}

// Figures that no calculation writes: a calculation that leaves a record alone shows them afterwards.
void FillWithOtherFigures(ImageStatistics& statistics) {
  for (int c = GREY; c <= LIGHTNESS; ++c) {
    ImageStatisticsChannel* record = statistics.GetChannel(static_cast<StatisticsChannel>(c));
    record->rangeMin = 0xdead0 + static_cast<unsigned>(c);
    record->rangeMax = 0xdead1 + static_cast<unsigned>(c);
    record->pixelValueMin = 0xdead2 + static_cast<unsigned>(c);
    record->pixelValueMax = 0xdead3 + static_cast<unsigned>(c);
    record->numPixelValues = 0xdead4 + static_cast<unsigned>(c);
    record->mean = -1.5f - static_cast<float>(c);
    for (int k = 0; k < 65536; ++k) record->histogram[k] = k * 7 + c;
  }
}

struct Digest {
  uint64_t value = 14695981039346656037ull;
  // FNV-1a over 8-byte words (the last one padded with zeros).
  void Add(const void* bytes, size_t count) {
    for (size_t i = 0; i < count; i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, static_cast<const uint8_t*>(bytes) + i, std::min<size_t>(8, count - i));
      value ^= word;
      value *= 1099511628211ull;
    }
  }
  template <class T>
  void AddValue(T v) {
    Add(&v, sizeof v);
  }
};

// Every field of every record, all 65,536 histogram entries included.
void AddRecords(const ImageStatistics& statistics, Digest& digest) {
  for (int c = GREY; c <= LIGHTNESS; ++c) {
    const ImageStatisticsChannel* r = statistics.GetChannel(static_cast<StatisticsChannel>(c));
    digest.AddValue(r->enabled);
    digest.AddValue(r->rangeMin);
    digest.AddValue(r->rangeMax);
    digest.AddValue(r->pixelValueMin);
    digest.AddValue(r->pixelValueMax);
    digest.AddValue(r->numPixelValues);
    uint32_t meanBits = 0;
    std::memcpy(&meanBits, &r->mean, sizeof meanBits);
    digest.AddValue(meanBits);
    digest.Add(r->histogram, sizeof r->histogram);
  }
}

// The selections, in order; `fresh` fills the records with other figures before the calculation.
struct Selection {
  std::vector<StatisticsChannel> enabled;
  bool fresh;
};

const Selection kSelections[] = {{{GREY, RED, GREEN, BLUE, HUE, SATURATION, LIGHTNESS}, true},
                                 {{GREY, RED}, false},
                                 {{HUE, SATURATION, LIGHTNESS}, true},
                                 {{GREY, GREEN, SATURATION}, true},
                                 {{GREY}, true},
                                 {{HUE, BLUE}, true},
                                 {{LIGHTNESS}, true},
                                 {{RED, GREEN, BLUE}, false},
                                 {{}, false}};

// The digest of one case: the records after each selection's calculation, or the failure's code and text.
uint64_t CaseDigest(const Format& f, const Shape& s) {
  const ImagePtr image = MakeCase(f, s);
  ImageStatistics statistics;
  Digest digest;
  for (const Selection& selection : kSelections) {
    if (selection.fresh) FillWithOtherFigures(statistics);
    statistics.DisableAll();
    for (StatisticsChannel c : selection.enabled) statistics.SetChannelStatus(c, true);
    try {
      image->CalculateStatistics(statistics);
    } catch (const Exception& e) {
      digest.AddValue(static_cast<int>(e.GetError()));
      digest.Add(e.what(), std::strlen(e.what()));
    }
    AddRecords(statistics, digest);
  }
  return digest.value;
}

struct Row {
  const char* name;
  uint64_t digest;
};

const Row kTable[] = {
#include "StatisticsTable.inc"
};

}  // namespace

TEST(ImageStatisticsTable, EveryFigureMatchesTheTable) {
  size_t row = 0;
  for (const Format& f : kFormats) {
    for (const Shape& s : kShapes) {
      const std::string name = CaseName(f, s);
      ASSERT_LT(row, sizeof kTable / sizeof kTable[0]) << name << " has no row";
      ASSERT_EQ(name, kTable[row].name);
      EXPECT_EQ(CaseDigest(f, s), kTable[row].digest) << name;
      ++row;
    }
  }
  EXPECT_EQ(row, sizeof kTable / sizeof kTable[0]);
}

TEST(ImageStatisticsTable, DISABLED_PrintTable) {
  for (const Format& f : kFormats)
    for (const Shape& s : kShapes)
      std::printf("{\"%s\", 0x%016" PRIx64 "ull},\n", CaseName(f, s).c_str(), CaseDigest(f, s));
}
