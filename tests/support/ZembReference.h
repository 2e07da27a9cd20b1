// A deliberately simple "ZEMB" reader for tests: decodes one code at a time, bit by bit, and checks
// every layout rule an encoder must keep. It shares no code with the encoder.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zemb_reference {

struct Run {
  uint32_t offset;
  uint32_t count;
  std::size_t blockBytes;  // bytes of the block that holds the run
};

struct Decoded {
  std::vector<uint8_t> samples;
  std::vector<Run> runs;
  std::array<uint8_t, 512> lengths;
  uint32_t blockSize;
  bool mono;
};

inline uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

[[noreturn]] inline void Fail(const std::string& what) { throw std::runtime_error(what); }

// Decodes width × height samples; throws std::runtime_error on anything a decoder would refuse,
// on runs that overlap, on pixels no run covers, and on a stream shorter than floor(b/8) + 1 bytes.
inline Decoded Decode(const std::vector<uint8_t>& payload, uint32_t width, uint32_t height) {
  const uint64_t len = payload.size();
  const uint8_t* p = payload.data();
  if (len < 280) Fail("payload shorter than 280 bytes");
  if (std::string(reinterpret_cast<const char*>(p), 4) != "ZEMB") Fail("bad magic");
  if (p[4] != 1 || p[5] != 0) Fail("bad version");
  if (p[7] != 8) Fail("bad bit depth");
  if (p[6] > 1) Fail("bad colour flag");
  Decoded out;
  out.mono = p[6] == 1;
  out.blockSize = (uint32_t(p[8]) | uint32_t(p[9]) << 8) * 8;
  const uint64_t B = out.blockSize;
  if (B < 16) Fail("block size below 16");

  // Code lengths and canonical decoding tables: count of codes per length, symbols in code order.
  std::array<int, 16> countOf{};
  for (int k = 0; k < 256; ++k) {
    out.lengths[2 * k] = p[16 + k] & 0x0F;
    out.lengths[2 * k + 1] = p[16 + k] >> 4;
  }
  uint64_t fill = 0;
  for (int s = 0; s < 512; ++s) {
    if (out.lengths[s] <= 14) {
      fill += uint64_t(1) << (14 - out.lengths[s]);
      ++countOf[out.lengths[s]];
    }
  }
  if (fill != 16384) Fail("incomplete or overfull code");
  std::vector<int> ordered;  // symbols sorted by (length, symbol)
  for (int L = 0; L <= 14; ++L)
    for (int s = 0; s < 512; ++s)
      if (out.lengths[s] == L) ordered.push_back(s);
  const bool zeroBitCode = countOf[0] == 1;

  const uint64_t total = uint64_t(width) * height;
  out.samples.assign(total, 0);
  std::vector<uint8_t> covered(total, 0);
  const uint64_t nBlocks = (len - 280 + B - 1) / B;
  if (nBlocks == 0) Fail("no blocks");
  for (uint64_t b = 0; b < nBlocks; ++b) {
    const uint64_t start = 272 + b * B;
    const uint64_t end = b + 1 < nBlocks ? start + B : len - 8;
    if (end - start < 11) Fail("block shorter than 11 bytes");
    const uint8_t* blk = p + start;
    const uint64_t trailer = end - start - 8;
    const uint32_t offset = ReadU32(blk + trailer);
    const uint32_t count = ReadU32(blk + trailer + 4);
    if (count == 0 || uint64_t(offset) + count > total) Fail("bad trailer");
    out.runs.push_back({offset, count, end - start});
    const uint64_t streamBytes = trailer - 2;
    uint64_t bit = 0;
    auto nextBit = [&]() -> int {
      if (bit / 8 >= streamBytes) Fail("code runs into the trailer");
      const int v = (blk[2 + bit / 8] >> (bit % 8)) & 1;
      ++bit;
      return v;
    };
    auto nextSymbol = [&]() -> int {
      if (zeroBitCode) return ordered[0];
      // Canonical decoding: codes of one length are consecutive numbers.
      int code = 0, first = 0, index = 0;
      for (int L = 1; L <= 14; ++L) {
        code |= nextBit();
        if (code - first < countOf[L]) return ordered[countOf[0] + index + (code - first)];
        index += countOf[L];
        first = (first + countOf[L]) << 1;
        code <<= 1;
      }
      Fail("no code matches");
    };
    const int distance = out.mono ? 1 : 2;
    for (uint64_t k = 0; k < count; ++k) {
      const uint64_t at = offset + k;
      if (covered[at]++) Fail("runs overlap at sample " + std::to_string(at));
      if (k < 2) {
        out.samples[at] = blk[k];
      } else {
        const int s = nextSymbol();
        out.samples[at] = uint8_t(out.samples[at - distance] + s - 255);
      }
    }
    if (bit / 8 + 1 > streamBytes) Fail("stream lacks its byte after the last code");
  }
  for (uint64_t i = 0; i < total; ++i)
    if (!covered[i]) Fail("sample " + std::to_string(i) + " not covered");
  return out;
}

}  // namespace zemb_reference
