// Decoder of the cameras' lossless "ZEMB" payloads (LLCMono8, LLCBayerRG8): canonical Huffman codes over
// prediction differences, cut into independently decodable blocks that name the run of output bytes they
// produce. Blocks are decoded on the calling thread or by a pool of worker threads.
//
// Failures are DecodeError exceptions carrying the decoder's plain text; the converter wraps them into the
// library's exception. The decoder needs nothing else of the library, so fuzz targets build it alone.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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

// One queued block for the pool.
struct HuffmanTask {
  const HuffmanDecodeContext* context;
  uint64_t block;
};

// The worker pool: one block per task, the first failure in block order is kept.
class HuffmanThreadManager {
 public:
  // Starts `threads` workers; if one cannot be started the others are stopped and joined and the
  // thread library's error is passed on.
  explicit HuffmanThreadManager(uint32_t threads);
  ~HuffmanThreadManager();
  HuffmanThreadManager(const HuffmanThreadManager&) = delete;
  HuffmanThreadManager& operator=(const HuffmanThreadManager&) = delete;

  // Decodes every block of the context; throws the failure of the lowest failing block after all blocks
  // were tried.
  void DecodeAll(const HuffmanDecodeContext& context);
  uint32_t ThreadCount() const { return uint32_t(threads_.size()); }
  // False in a child of a fork made after the workers were started: they do not run there.
  bool WorkersRunHere() const;

 private:
  void HuffmanWorkerThread();
  void Stop();

  const unsigned forks_;  // forks counted when the workers were started: they run here
  std::mutex poolMutex_;
  std::condition_variable taskAvailable_;
  std::condition_variable taskDone_;
  std::deque<HuffmanTask> queue_;
  int32_t busy_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
  std::mutex errorMutex_;
  bool errorFlag_ = false;
  uint64_t errorBlock_ = 0;
  std::string errorText_;
};

class HuffmanImageDecoder {
 public:
  // Thread count: online processors minus one, at least one; no pool until one is needed.
  HuffmanImageDecoder();
  ~HuffmanImageDecoder();
  HuffmanImageDecoder(const HuffmanImageDecoder&) = delete;
  HuffmanImageDecoder& operator=(const HuffmanImageDecoder&) = delete;

  // Decodes `length` payload bytes into width x height bytes at `destination`. Bytes that no block
  // covers are zeroed. The result does not depend on the thread count.
  void DecompressImage(const uint8_t* payload, uint64_t length, uint8_t* destination, uint32_t height, uint32_t width);

  // 0 is refused (DecodeError, nothing changes); counts above kMaxThreads are taken as kMaxThreads. A new
  // count replaces the pool at once.
  void SetNumThreads(uint32_t threads);
  uint32_t GetNumThreads() const { return threads_.load(std::memory_order_acquire); }

  static constexpr uint32_t kMaxThreads = 256;

 private:
  // Puts aside a pool whose workers are the parent's (this process being a forked child); called under
  // decoderMutex_ or from the destructor.
  void LeavePoolOfParent();

  std::mutex decoderMutex_;
  std::unique_ptr<HuffmanThreadManager> pool_;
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
