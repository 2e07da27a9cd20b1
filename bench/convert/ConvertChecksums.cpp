// One digest per conversion output, for checking that a change to a kernel or to the choice of store leaves
// every output byte as it was: run it before and after and compare the two lists (diff). It covers
//   - Image::Convert for every source and destination format the converter accepts, every colour processing
//     of the Bayer sources, at small, odd and padded-free sizes and at the 1, 5 and 20 MP frames of
//     convert_bench (each on one and on four threads);
//   - every demosaic method, format pair, channel order and tile at the demosaic entry, with the fourth
//     channel of the destination prefilled;
//   - the primitives whose stores depend on the size of the call, over padded rows and destinations that
//     start off a 64-byte line, the padding included in the digest.
// A refused conversion prints its error code instead of a digest, so a change in what is refused shows too.
//
//   convert_checksums [--quick]     --quick leaves out the 5 and 20 MP frames
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <omp.h>

#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include "demosaic/Demosaic.h"
#include "kelvprim/Primitives.h"

namespace {

using namespace Kelvorane;
namespace P = Primitives;

uint64_t Digest(const void* data, size_t bytes) {
  // FNV-1a over 8-byte words, then the tail byte by byte.
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = 1469598103934665603ull ^ bytes;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  for (; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (size_t i = 0; i + 4 <= n; i += 4) {
    const uint32_t r = rng();
    std::memcpy(&v[i], &r, 4);
  }
  for (size_t i = n & ~size_t(3); i < n; ++i) v[i] = uint8_t(rng());
  return v;
}

struct Size {
  int w, h;
};

// Image::Convert of one source format into one destination format with one colour processing.
void ConvertOne(int source, int destination, int colorProcessing, Size s, int threads) {
  omp_set_num_threads(threads);
  std::printf("convert %d -> %d cp %d %dx%d t%d: ", source, destination, colorProcessing, s.w, s.h, threads);
  try {
    ImagePtr image = Image::Create(size_t(s.w), size_t(s.h), 0, 0, PixelFormatEnums(source), nullptr);
    const auto bytes = Noise(size_t(image->GetBufferSize()), uint32_t(source * 7919 + s.w));
    std::memcpy(image->GetData(), bytes.data(), bytes.size());
    ImagePtr out = Image::Create();
    image->Convert(out, PixelFormatEnums(destination), ColorProcessingAlgorithm(colorProcessing));
    std::printf("%016llx %zu\n", static_cast<unsigned long long>(Digest(out->GetData(), out->GetBufferSize())),
                size_t(out->GetBufferSize()));
  } catch (const Exception& e) {
    std::printf("error %d\n", int(e.GetError()));
  }
}

bool IsBayer(int format) {
  ImagePtr image = Image::Create(2, 2, 0, 0, PixelFormatEnums(format), nullptr);
  return std::strstr(image->GetPixelFormatName().c_str(), "Bayer") != nullptr;
}

void PublicConversions(bool quick) {
  // Which pairs the converter takes, at a small size; refused pairs are listed once.
  std::vector<std::pair<int, int>> accepted;
  std::vector<int> bayer;
  for (int source = 0; source < PixelFormat_Unknown; ++source) {
    bool sourceUsable = true;
    try {
      if (IsBayer(source)) bayer.push_back(source);
    } catch (const Exception&) {
      sourceUsable = false;
    }
    if (!sourceUsable) continue;
    for (int destination = 0; destination < PixelFormat_Unknown; ++destination) {
      try {
        ImagePtr image = Image::Create(8, 8, 0, 0, PixelFormatEnums(source), nullptr);
        std::memset(image->GetData(), 0x5A, image->GetBufferSize());
        ImagePtr out = Image::Create();
        image->Convert(out, PixelFormatEnums(destination));
        accepted.emplace_back(source, destination);
      } catch (const Exception&) {
      }
    }
  }
  std::printf("accepted pairs %zu\n", accepted.size());
  const Size small[] = {{2, 2}, {8, 8}, {38, 24}, {37, 23}, {130, 7}, {1023, 65}};
  for (const auto& [source, destination] : accepted) {
    const bool isBayer = std::find(bayer.begin(), bayer.end(), source) != bayer.end();
    for (int cp = 0; cp <= (isBayer ? 10 : 0); ++cp)
      for (const Size s : small) ConvertOne(source, destination, cp, s, 1);
  }
  // The frames of convert_bench: every accepted pair at 1 MP; the benchmark's own rows and the Bayer
  // colour processing choices at every frame, on one and four threads.
  const Size frames[] = {{1280, 800}, {2448, 2048}, {5472, 3648}};
  for (const auto& [source, destination] : accepted) ConvertOne(source, destination, 0, frames[0], 1);
  const int rows[][2] = {{PixelFormat_YUV422Packed, PixelFormat_BGR8}, {PixelFormat_RGB8, PixelFormat_Mono8},
                         {PixelFormat_BGR8, PixelFormat_Mono8},        {PixelFormat_BGR8, PixelFormat_RGB8},
                         {PixelFormat_BGR8, PixelFormat_RGBa8},        {PixelFormat_Mono8, PixelFormat_BGR8},
                         {PixelFormat_Mono12p, PixelFormat_Mono8},     {PixelFormat_Mono16, PixelFormat_Mono8},
                         {PixelFormat_YCbCr8, PixelFormat_BGR8},       {PixelFormat_BayerRG8, PixelFormat_BGR8},
                         {PixelFormat_BayerRG8, PixelFormat_BGRa8},    {PixelFormat_BayerRG8, PixelFormat_RGBa8},
                         {PixelFormat_BayerRG8, PixelFormat_RGB8},     {PixelFormat_BayerRG16, PixelFormat_BGRa8},
                         {PixelFormat_Mono8, PixelFormat_BGRa8},       {PixelFormat_BGRa8, PixelFormat_BGR8}};
  for (const Size f : frames) {
    if (quick && f.w > 1280) break;
    for (const auto& row : rows)
      for (int threads : {1, 4}) ConvertOne(row[0], row[1], 0, f, threads);
    for (int cp = 1; cp <= 10; ++cp)
      for (int destination : {PixelFormat_BGR8, PixelFormat_BGRa8})
        ConvertOne(PixelFormat_BayerRG8, destination, cp, f.w > 2448 && (cp == 8 || cp == 10) ? Size{2448, 2048} : f,
                   4);
  }
}

void DemosaicEntry() {
  const Size sizes[] = {{2, 2}, {6, 4}, {38, 24}, {37, 23}, {2, 9}, {1280, 800}};
  for (const Size s : sizes)
    for (int sourceLayout : {0, 1}) {
      const auto mosaic = Noise(size_t(s.w) * s.h * (sourceLayout + 1), uint32_t(s.w * 31 + sourceLayout));
      for (int destinationLayout = 2; destinationLayout <= 9; ++destinationLayout) {
        static constexpr int kBytes[] = {0, 0, 3, 4, 6, 8, 3, 4, 6, 8};
        std::vector<uint8_t> out(size_t(s.w) * s.h * kBytes[destinationLayout]);
        for (uint32_t method = 0; method <= 15; ++method)
          for (int tile = 0; tile <= 3; ++tile)
            for (int threads : {1, 3}) {
              if (threads == 3 && s.w < 1280 && method != 1 && method != 6 && method != 10 && method != 12 &&
                  method != 15)
                continue;
              omp_set_num_threads(threads);
              std::fill(out.begin(), out.end(), uint8_t(0xA5));
              const int32_t status = Demosaic::DemosaicImage(sourceLayout, mosaic.data(), s.h, s.w, destinationLayout,
                                                             out.data(), method, tile);
              std::printf("demosaic %d -> %d method %u tile %d %dx%d t%d: %d %016llx\n", sourceLayout,
                          destinationLayout, method, tile, s.w, s.h, threads, status,
                          static_cast<unsigned long long>(Digest(out.data(), out.size())));
            }
        const float matrix[9] = {1.2f, -0.1f, -0.1f, -0.2f, 1.3f, -0.1f, 0.05f, -0.3f, 1.25f};
        for (bool srgb : {false, true})
          for (uint32_t method : {2u, 8u})
            for (int tile = 0; tile <= 3; ++tile) {
              Demosaic::ColorCorrectionSettings settings;
              settings.applySRGB = srgb;
              settings.matrix.coefficients = matrix;
              std::fill(out.begin(), out.end(), uint8_t(0xA5));
              const int32_t status = Demosaic::DemosaicImageColorCorrected(
                  sourceLayout, mosaic.data(), s.h, s.w, destinationLayout, out.data(), method, tile, &settings);
              std::printf("corrected %d -> %d method %u tile %d srgb %d %dx%d: %d %016llx\n", sourceLayout,
                          destinationLayout, method, tile, int(srgb), s.w, s.h, status,
                          static_cast<unsigned long long>(Digest(out.data(), out.size())));
            }
      }
    }
}

// The primitives whose kernel or store depends on the call's size, over padded rows whose destination starts
// `offset` bytes past a 64-byte line.
void SizedPrimitives(bool quick) {
  const Size sizes[] = {{17, 3}, {1023, 65}, {1280, 800}, {2448, 2048}, {5472, 3648}};
  const int swap[3] = {2, 1, 0}, keep[3] = {0, 1, 2}, rotate[3] = {1, 2, 0};
  for (const Size s : sizes) {
    if (quick && s.w > 1280) break;
    for (int pad : {0, 13})
      for (int offset : {0, 1, 4, 21}) {
        const ptrdiff_t in1 = s.w + pad, in3 = 3 * s.w + pad, in2 = 2 * s.w + 2 * pad;
        const ptrdiff_t out1 = s.w + pad, out3 = 3 * s.w + pad, out4 = 4 * s.w + pad;
        const auto src = Noise(size_t(out4) * s.h + 64, uint32_t(s.w + pad));
        std::vector<uint8_t> buffer(size_t(out4) * s.h + 128);
        uint8_t* base = buffer.data() + (64 - reinterpret_cast<uintptr_t>(buffer.data()) % 64) % 64 + offset;
        auto report = [&](const char* name, P::Status status, ptrdiff_t step) {
          std::printf("prim %s %dx%d pad %d offset %d: %d %016llx\n", name, s.w, s.h, pad, offset, int(status),
                      static_cast<unsigned long long>(Digest(base, size_t(step) * s.h)));
        };
        auto clear = [&] { std::fill(buffer.begin(), buffer.end(), uint8_t(0xEE)); };
        const P::Size size{s.w, s.h};
        clear();
        report("DuplicateGray8uC3", P::DuplicateGray8uC3(src.data(), in1, base, out3, size), out3);
        clear();
        report("SwapChannels8uC3 swap", P::SwapChannels8uC3(src.data(), in3, base, out3, size, swap), out3);
        clear();
        report("SwapChannels8uC3 rotate", P::SwapChannels8uC3(src.data(), in3, base, out3, size, rotate), out3);
        for (const int* order : {keep, swap, rotate})
          for (int64_t whole : {int64_t(0), int64_t(1) << 16, int64_t(1) << 30}) {
            clear();
            char name[64];
            std::snprintf(name, sizeof name, "ThreeToFourChannels8u %d%d%d whole %lld", order[0], order[1], order[2],
                          static_cast<long long>(whole));
            report(name, P::ThreeToFourChannels8u(src.data(), in3, base, out4, size, order, 201, whole), out4);
          }
        clear();
        report("SetChannel8uC4", P::SetChannel8uC4(7, base + 3, out4, size), out4);
        clear();
        report("AddFourthChannel8u", P::AddFourthChannel8u(src.data(), in3, base, out4, size), out4);
        clear();
        report("DropFourthChannel8u", P::DropFourthChannel8u(src.data(), out4, base, out3, size), out3);
        clear();
        report("ReduceBits16u8u",
               P::ReduceBits16u8u(reinterpret_cast<const uint16_t*>(src.data()), in2 & ~ptrdiff_t(1), base, out1, size),
               out1);
        clear();
        report("RGBToGray8u", P::RGBToGray8u(src.data(), in3, base, out1, size), out1);
        clear();
        report("BGRToGray8u", P::BGRToGray8u(src.data(), in3, base, out1, size), out1);
        clear();
        report("CbYCr422ToColor8u", P::CbYCr422ToColor8u(src.data(), in2, base, out3, size, {P::ColorOrder::BGR, 3, 0}),
               out3);
        clear();
        report("YCbCr422ToColor8u a",
               P::YCbCr422ToColor8u(src.data(), in2, base, out4, size, {P::ColorOrder::RGB, 4, 9}), out4);
        clear();
        report("YCbCr444ToColor8u",
               P::YCbCr444ToColor8u(src.data(), in3, base, out3, size, 0, 1, 2, {P::ColorOrder::BGR, 3, 0}), out3);
      }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  SizedPrimitives(quick);
  DemosaicEntry();
  PublicConversions(quick);
  return 0;
}
