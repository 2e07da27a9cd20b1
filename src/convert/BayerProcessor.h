// The Bayer colour-processing front end: turns a Bayer image into colour with the demosaic library, using
// the codes it understands. The block method on images whose height is a multiple of 4 is split into two
// halves that two long-lived workers demosaic at once; everything else runs on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Kelvorane {

class BayerProcessor {
 public:
  BayerProcessor();
  ~BayerProcessor();  // stops the workers and joins them
  BayerProcessor(const BayerProcessor&) = delete;
  BayerProcessor& operator=(const BayerProcessor&) = delete;

  // Formats are PixelFormatEnums values, the colour processing a resolved ColorProcessingAlgorithm value
  // and the colour filter the PixelColorFilterEnums value of the source. Buffers hold their rows back to
  // back. Throws -1001 when the demosaic library refuses, -1021 when it runs out of memory.
  void ProcessImage(int32_t sourceFormat, const void* source, int32_t height, int32_t width, int32_t destinationFormat,
                    void* destination, int32_t colorProcessing, int32_t colorFilter);

  // The tables from the caller's codes to the demosaic library's.
  static int32_t ColorProcessingToDemosaicMethod(int32_t colorProcessing);
  static int32_t PixelFormatToColorLayout(int32_t pixelFormat);
  static int32_t ColorFilterToBayerTile(int32_t colorFilter);

 private:
  struct BayerJob {
    int32_t sourceFormat;
    const void* source;
    uint32_t rows;
    uint32_t width;
    int32_t destinationFormat;
    void* destination;
    int32_t method;
    int32_t colorFilter;
  };

  // A reusable rendezvous of a fixed number of parties.
  class Barrier {
   public:
    explicit Barrier(int parties) : parties_(parties) {}
    void Wait();
    // Releases every wait, now and later (a party that will never come).
    void Abandon();

   private:
    std::mutex mutex_;
    std::condition_variable released_;
    const int parties_;
    int waiting_ = 0;
    uint64_t generation_ = 0;
    bool abandoned_ = false;
  };

  void BayerWorkerThread();

  std::mutex callMutex_;
  std::mutex queueMutex_;
  std::mutex resultsMutex_;
  std::deque<BayerJob> queue_;
  std::vector<bool> results_;
  bool stop_ = false;
  Barrier start_{3};
  Barrier done_{3};
  std::vector<std::thread> workers_;
};

}  // namespace Kelvorane
