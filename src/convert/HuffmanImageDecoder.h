// Decoder of the cameras' lossless "ZEMB" payloads (LLCMono8, LLCBayerRG8): canonical Huffman codes over
// prediction differences, cut into independently decodable blocks that name the run of output bytes they
// produce. Blocks are decoded on the calling thread or shared out over the library's worker pool
// (foundation/WorkPool.h): a HuffmanThreadManager per decode, each pool thread running HuffmanWorkerThread.
//
// Failures are DecodeError exceptions carrying the decoder's plain text; the converter wraps them into the
// library's exception. The decoder needs nothing else of the library but the worker pool, so fuzz targets
// build the two alone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Kelvorane {
namespace HuffmanDecoder {

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One of the 16384 entries of the decode table, indexed by the next 14 stream bits (first bit = bit 0):
// up to three differences (symbol - 255) of whole codes the 14 bits begin with.
struct HuffmanTableEntry {
  int16_t difference[3];
  uint8_t bitLength;
  uint8_t count;
};

inline constexpr uint32_t kTableBits = 14;
inline constexpr uint32_t kTableSize = 1u << kTableBits;

// The parsed header of one payload, built on the calling thread for each call and shared read-only.
struct HuffmanDecodeContext {
  std::array<HuffmanTableEntry, kTableSize> table;
  const uint8_t* payload = nullptr;
  uint64_t length = 0;
  uint64_t blockCount = 0;
  uint64_t blockBytes = 0;
  uint8_t* destination = nullptr;
  uint64_t destinationSize = 0;  // width x height
  bool colour = false;           // predict from the sample two back (Bayer rows)
};

class HuffmanImageDecoder {
 public:
  // Thread count: online processors minus one, at least one.
  HuffmanImageDecoder();
  ~HuffmanImageDecoder();
  HuffmanImageDecoder(const HuffmanImageDecoder&) = delete;
  HuffmanImageDecoder& operator=(const HuffmanImageDecoder&) = delete;

  // Decodes `length` payload bytes into width x height bytes at `destination`. Bytes that no block
  // covers are zeroed. The result does not depend on the thread count.
  void DecompressImage(const uint8_t* payload, uint64_t length, uint8_t* destination, uint32_t height, uint32_t width);

  // 0 is refused (DecodeError, nothing changes); counts above kMaxThreads are taken as kMaxThreads. The
  // next decode uses the new count.
  void SetNumThreads(uint32_t threads);
  uint32_t GetNumThreads() const { return threads_.load(std::memory_order_acquire); }

  static constexpr uint32_t kMaxThreads = 256;

 private:
  std::atomic<uint32_t> threads_;
};

// Steps of a decode, exposed for the tests.
void ParseCompressedHeader(const uint8_t* payload, uint64_t length, uint8_t* destination, uint64_t pixels,
                           HuffmanDecodeContext& context);
void BuildDecodeTable(const std::array<uint8_t, 512>& lengths, HuffmanDecodeContext& context);
uint32_t ReverseBits14(uint32_t x);
// Decodes one block (set-up and stream); throws DecodeError.
void DecodeBlock(const HuffmanDecodeContext& context, uint64_t block);

}  // namespace HuffmanDecoder
}  // namespace Kelvorane
