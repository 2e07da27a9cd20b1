#include "convert/HuffmanImageDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/WorkPool.h"
#include "foundation/LockCheck.h"

namespace Kelvorane {
namespace HuffmanDecoder {
namespace {

constexpr uint64_t kHeaderBytes = 16;
constexpr uint64_t kBlocksOffset = 272;
constexpr uint64_t kMinLength = 280;
constexpr uint64_t kTrailerBytes = 8;
constexpr uint64_t kMinBlockBytes = 16;
constexpr uint64_t kMinLastBlockBytes = 11;  // two stored samples, one stream byte, the trailer
constexpr int kUnusedLength = 15;

constexpr char kBadSize[] = "Invalid compressed image size.";
constexpr char kBadTrailer[] = "Invalid compressed data block trailer";
constexpr char kExhausted[] = "Decoding error: reached end of block before decoding enough pixels";

[[noreturn]] void Fail(const char* text) { throw DecodeError(text); }

inline uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian host
}

struct BlockExtent {
  uint64_t start;
  uint64_t end;  // exclusive; the trailer is the last 8 bytes
};

inline BlockExtent ExtentOf(const HuffmanDecodeContext& c, uint64_t block) {
  const uint64_t start = kBlocksOffset + block * c.blockBytes;
  const uint64_t end = block + 1 < c.blockCount ? start + c.blockBytes : c.length - kTrailerBytes;
  return {start, end};
}

struct Run {
  uint64_t offset;
  uint64_t count;
};

// Trailer of a block, checked against the destination.
inline Run TrailerOf(const HuffmanDecodeContext& c, uint64_t block) {
  const BlockExtent e = ExtentOf(c, block);
  const uint8_t* t = c.payload + e.end - kTrailerBytes;
  const Run run{ReadU32(t), ReadU32(t + 4)};
  if (run.count == 0 || run.offset + run.count > c.destinationSize) Fail(kBadTrailer);
  return run;
}

// Bit reader of one block: a 64-bit window at the input cursor, refilled byte-wise.
struct HuffmanStream {
  const uint8_t* cursor;
  const uint8_t* limit;  // start of the trailer
  uint64_t window = 0;
  uint32_t bit = 0;
  bool exhausted = false;

  inline void Load() {
    if (cursor >= limit) {
      exhausted = true;
    } else {
      window = Load64(cursor);
    }
  }
  inline void Refill() {
    cursor += bit >> 3;
    bit &= 7;
    Load();
  }
  inline const HuffmanTableEntry& Peek(const HuffmanTableEntry* table) const {
    return table[(window >> bit) & (kTableSize - 1)];
  }
};

template <int Distance>
void DecodeSamples(const HuffmanTableEntry* table, HuffmanStream& s, uint8_t* out, uint8_t* end) {
  auto put3 = [&](const HuffmanTableEntry& e) {
    out[0] = uint8_t(out[-Distance] + e.difference[0]);
    out[1] = uint8_t(out[1 - Distance] + e.difference[1]);
    out[2] = uint8_t(out[2 - Distance] + e.difference[2]);
    out += e.count;
    s.bit += e.bitLength;
  };
  // Bursts of four lookups (at most 56 bits) while 12 samples are left: three writes each, no bounds test.
  while (end - out >= 12 && !s.exhausted) {
    put3(s.Peek(table));
    put3(s.Peek(table));
    put3(s.Peek(table));
    put3(s.Peek(table));
    s.Refill();
  }
  while (out < end) {
    if (s.exhausted) Fail(kExhausted);
    const HuffmanTableEntry& e = s.Peek(table);
    const ptrdiff_t left = end - out;
    out[0] = uint8_t(out[-Distance] + e.difference[0]);
    if (left >= 2) out[1] = uint8_t(out[1 - Distance] + e.difference[1]);
    if (left >= 3) out[2] = uint8_t(out[2 - Distance] + e.difference[2]);
    s.bit += e.bitLength;
    if (e.count >= left) break;
    out += e.count;
    s.Refill();
  }
  if (s.exhausted) Fail(kExhausted);
}

// Zeroes what no run covers and tells whether runs overlap (then only the inline schedule is safe).
bool PrepareCoverage(const HuffmanDecodeContext& c) {
  std::vector<Run> runs;
  runs.reserve(size_t(c.blockCount));
  for (uint64_t b = 0; b < c.blockCount; ++b) {
    const BlockExtent e = ExtentOf(c, b);
    const uint8_t* t = c.payload + e.end - kTrailerBytes;
    const Run run{ReadU32(t), ReadU32(t + 4)};
    if (run.count != 0 && run.offset + run.count <= c.destinationSize) runs.push_back(run);
  }
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.offset < b.offset; });
  bool overlap = false;
  uint64_t covered = 0;  // end of the covered prefix
  for (const Run& r : runs) {
    if (r.offset < covered) overlap = true;
    if (r.offset > covered) std::memset(c.destination + covered, 0, size_t(r.offset - covered));
    covered = std::max(covered, r.offset + r.count);
  }
  if (covered < c.destinationSize) std::memset(c.destination + covered, 0, size_t(c.destinationSize - covered));
  return overlap;
}

}  // namespace

uint32_t ReverseBits14(uint32_t x) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < kTableBits; ++i) r |= ((x >> (kTableBits - 1 - i)) & 1u) << i;
  return r;
}

void BuildDecodeTable(const std::array<uint8_t, 512>& lengths, HuffmanDecodeContext& context) {
  struct Code {
    uint16_t symbol;
    uint8_t length;
    uint32_t code;
  };
  std::vector<Code> sorted;
  sorted.reserve(512);
  for (int L = 0; L <= kUnusedLength; ++L)
    for (uint16_t s = 0; s < 512; ++s)
      if (lengths[s] == L) sorted.push_back({s, uint8_t(L), 0});
  // Canonical assignment and the single-code entries.
  auto& table = context.table;
  uint32_t code = 0, previous = 0;
  uint64_t fill = 0;
  for (Code& c : sorted) {
    if (c.length > previous) code <<= (c.length - previous);
    c.code = code;
    if (c.length <= kTableBits) {
      const uint32_t span = 1u << (kTableBits - c.length);
      fill += span;
      if (fill > kTableSize) break;  // overfull: refused below, and no index may leave the table
      const uint32_t prefix = code << (kTableBits - c.length);
      for (uint32_t j = 0; j < span; ++j)
        table[ReverseBits14(prefix | j)] = {{int16_t(c.symbol - 255), 0, 0}, c.length, 1};
    }
    previous = c.length;
    code = (code + 1) & 0xFFFF;
  }
  if (fill != kTableSize) Fail("Error forming LUT table.  The parsed header data is not valid.");
  // Pairs and triples of whole codes that fit in 14 bits.
  for (const Code& a : sorted) {
    if (a.length > kTableBits) break;
    for (const Code& b : sorted) {
      if (a.length + b.length > kTableBits) break;
      const uint32_t h = kTableBits - a.length - b.length;
      const uint32_t prefix = (a.code << (kTableBits - a.length)) | (b.code << h);
      for (uint32_t j = 0; j < (1u << h); ++j) {
        HuffmanTableEntry& e = table[ReverseBits14(prefix | j)];
        e.difference[1] = int16_t(b.symbol - 255);
        e.bitLength = uint8_t(a.length + b.length);
        e.count = 2;
      }
      for (const Code& c : sorted) {
        if (c.length > h) break;
        const uint32_t rest = h - c.length;
        const uint32_t third = prefix | (c.code << rest);
        for (uint32_t j = 0; j < (1u << rest); ++j) {
          HuffmanTableEntry& e = table[ReverseBits14(third | j)];
          e.difference[2] = int16_t(c.symbol - 255);
          e.bitLength = uint8_t(a.length + b.length + c.length);
          e.count = 3;
        }
      }
    }
  }
}

void ParseCompressedHeader(const uint8_t* p, uint64_t length, uint8_t* destination, uint64_t pixels,
                           HuffmanDecodeContext& c) {
  if (p == nullptr || length < kMinLength) Fail(kBadSize);
  if (std::memcmp(p, "ZEMB", 4) != 0) Fail("Invalid header");
  if (p[4] != 1 || p[5] != 0) Fail("Unsupported compressed file version");
  if (p[7] != 8) Fail("Unsupported image bit depth");
  const uint64_t blockBytes = (uint64_t(p[8]) | uint64_t(p[9]) << 8) * 8;
  if (p[6] > 1) Fail("Invalid header: Unknown value for color or mono");
  std::array<uint8_t, 512> lengths;
  for (int k = 0; k < 256; ++k) {
    lengths[2 * k] = p[kHeaderBytes + k] & 0x0F;
    lengths[2 * k + 1] = p[kHeaderBytes + k] >> 4;
  }
  BuildDecodeTable(lengths, c);
  // Sizes the header cannot describe: no block size, no blocks, a last block too short for its trailer.
  if (blockBytes < kMinBlockBytes) Fail("Invalid header: block size below 16 bytes");
  if (length == kMinLength) Fail(kBadSize);
  c.payload = p;
  c.length = length;
  c.blockBytes = blockBytes;
  c.blockCount = (length - kMinLength + blockBytes - 1) / blockBytes;
  c.destination = destination;
  c.destinationSize = pixels;
  c.colour = p[6] == 0;
  const BlockExtent last = ExtentOf(c, c.blockCount - 1);
  if (last.end - last.start < kMinLastBlockBytes) Fail(kBadTrailer);
}

namespace {

// One block of a decode, as a thread takes it: the prediction distance, the shared context (its table is
// read-only), the block's own stream state, the run of the destination it fills and its bytes, trailer
// included. Made from the context by TaskOf; nothing of it outlives the block's decode.
struct HuffmanTask {
  bool colour;
  const HuffmanDecodeContext& context;
  HuffmanStream stream;
  uint8_t* destinationStart;
  uint8_t* destinationEnd;
  const uint8_t* blockStart;
  const uint8_t* blockEnd;
};

HuffmanTask TaskOf(const HuffmanDecodeContext& c, uint64_t block) {
  const BlockExtent e = ExtentOf(c, block);
  const Run run = TrailerOf(c, block);
  uint8_t* out = c.destination + run.offset;
  return HuffmanTask{c.colour,         c, HuffmanStream{nullptr, nullptr}, out, out + run.count, c.payload + e.start,
                     c.payload + e.end};
}

}  // namespace

void DecodeBlock(const HuffmanDecodeContext& c, uint64_t block) {
  HuffmanTask task = TaskOf(c, block);
  const uint8_t* b = task.blockStart;
  uint8_t* out = task.destinationStart;
  const uint64_t count = uint64_t(task.destinationEnd - task.destinationStart);
  out[0] = b[0];
  if (count >= 2) out[1] = b[1];
  HuffmanStream& s = task.stream;
  s = HuffmanStream{b + 2, task.blockEnd - kTrailerBytes};
  s.Load();
  if (count <= 2) {
    if (s.exhausted) Fail(kExhausted);
    return;
  }
  if (task.colour)
    DecodeSamples<2>(task.context.table.data(), s, out + 2, task.destinationEnd);
  else
    DecodeSamples<1>(task.context.table.data(), s, out + 2, task.destinationEnd);
}

// ---- Pool -----------------------------------------------------------------------------------------------

namespace {

// The record through which one pooled decode shares its blocks out on the library's worker pool
// (foundation/WorkPool.h): the tasks (every block of the context, one per block index, claimed in runs by
// the pool's loop, which also does what a queue, a busy count and a stop flag of a pool of its own would), the
// number of threads the decode may use, and the failure of the lowest failing block under the error mutex,
// raised by the caller once every block was tried. It lives for one decode and keeps no thread.
struct HuffmanThreadManager {
  HuffmanThreadManager(const HuffmanDecodeContext& decode, uint32_t threads) : context(decode), threadCount(threads) {}

  const HuffmanDecodeContext& context;
  const uint32_t threadCount;
  detail::LibraryMutex errorMutex{
      "HuffmanThreadManager::errorMutex"};  // guards the three below while the blocks are decoded
  bool errorFlag = false;
  uint64_t errorBlock = 0;
  std::string errorText;
};

// The body each thread of the pool runs, the caller's among them: decodes the blocks [first, last) of the
// manager's decode and records a failure instead of throwing it (a loop body of the pool must not throw).
void HuffmanWorkerThread(void* manager, ptrdiff_t first, ptrdiff_t last) noexcept {
  auto& m = *static_cast<HuffmanThreadManager*>(manager);
  for (ptrdiff_t block = first; block < last; ++block) {
    try {
      DecodeBlock(m.context, uint64_t(block));
    } catch (const DecodeError& error) {
      detail::LockGuard<detail::LibraryMutex> lock(m.errorMutex);
      if (!m.errorFlag || uint64_t(block) < m.errorBlock) {
        m.errorFlag = true;
        m.errorBlock = uint64_t(block);
        m.errorText = error.what();
      }
    }
  }
}

// The inline schedule: every block in block order on the calling thread, so where runs overlap the last block
// wins; the first failure is thrown at once.
void DecodeBlocksSingleThread(const HuffmanDecodeContext& context) {
  for (uint64_t b = 0; b < context.blockCount; ++b) DecodeBlock(context, b);
}

// The pooled schedule: every block of the context on the worker pool; throws the failure of the lowest
// failing block after all blocks were tried.
void DecodeBlocksThreaded(const HuffmanDecodeContext& context, uint32_t threads) {
  HuffmanThreadManager manager(context, threads);
  detail::RunLoop(int(manager.threadCount), 0, ptrdiff_t(context.blockCount), 1, &HuffmanWorkerThread, &manager);
  if (manager.errorFlag) throw DecodeError(manager.errorText);
}

}  // namespace

// ---- Decoder --------------------------------------------------------------------------------------------

HuffmanImageDecoder::HuffmanImageDecoder() {
  const unsigned online = std::thread::hardware_concurrency();
  threads_.store(std::min<uint32_t>(kMaxThreads, online > 1 ? online - 1 : 1));
}

HuffmanImageDecoder::~HuffmanImageDecoder() = default;

void HuffmanImageDecoder::SetNumThreads(uint32_t threads) {
  if (threads == 0) Fail("Unable to set number of decompression threads to 0");
  threads_.store(std::min(threads, kMaxThreads), std::memory_order_release);
}

void HuffmanImageDecoder::DecompressImage(const uint8_t* payload, uint64_t length, uint8_t* destination,
                                          uint32_t height, uint32_t width) {
  auto context = std::make_unique<HuffmanDecodeContext>();
  ParseCompressedHeader(payload, length, destination, uint64_t(width) * height, *context);
  if (destination == nullptr) Fail(kBadTrailer);
  const bool overlapping = PrepareCoverage(*context);
  const uint32_t threads = GetNumThreads();
  if (threads == 1 || overlapping || context->blockCount == 1) {
    DecodeBlocksSingleThread(*context);
    return;
  }
  DecodeBlocksThreaded(*context, threads);
}

}  // namespace HuffmanDecoder
}  // namespace Kelvorane
