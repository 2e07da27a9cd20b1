#include "convert/BayerProcessor.h"

#include <exception>
#include <new>

#include "demosaic/Demosaic.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("BayerProcessor");

namespace Kelvorane {
namespace {

// Bytes per pixel of the layouts that reach the demosaic library; any other format counts one byte (the
// library refuses such pairs before it writes).
int64_t BytesPerPixelOf(int32_t layout) {
  static constexpr int64_t kBytes[] = {1, 2, 3, 4, 6, 8, 3, 4, 6, 8};
  return layout >= 0 && layout <= 9 ? kBytes[layout] : 1;
}

int32_t RunDemosaic(const void* source, int32_t sourceFormat, int32_t rows, int32_t width, void* destination,
                    int32_t destinationFormat, int32_t method, int32_t colorFilter) {
  return Demosaic::DemosaicImage(BayerProcessor::PixelFormatToColorLayout(sourceFormat), source, rows, width,
                                 BayerProcessor::PixelFormatToColorLayout(destinationFormat), destination,
                                 uint32_t(method), BayerProcessor::ColorFilterToBayerTile(colorFilter));
}

}  // namespace

int32_t BayerProcessor::ColorProcessingToDemosaicMethod(int32_t colorProcessing) {
  static constexpr int32_t kMethods[] = {2, 3, 7, 8, 0, 11, 14, 13};  // colour processing 3..10
  return colorProcessing >= 3 && colorProcessing <= 10 ? kMethods[colorProcessing - 3] : 0;
}

int32_t BayerProcessor::PixelFormatToColorLayout(int32_t pixelFormat) {
  switch (pixelFormat) {
    case 7:
    case 8:
    case 9:
    case 10:   // BayerGR16 .. BayerBG16
    case 240:  // BayerRGPolarized16
      return 1;
    case 27:
      return 2;  // BGR8
    case 28:
      return 3;  // BGRa8
    case 90:
      return 4;  // BGR16
    case 63:
      return 6;  // RGB8
    case 56:
      return 7;  // RGBa8
    case 73:
      return 8;  // RGB16
    default:
      return 0;  // 8-bit Bayer
  }
}

int32_t BayerProcessor::ColorFilterToBayerTile(int32_t colorFilter) {
  switch (colorFilter) {
    case 2:
      return 2;  // GB -> GBRG
    case 3:
      return 1;  // GR -> GRBG
    case 4:
      return 3;  // BG -> BGGR
    default:
      return 0;  // RG and no tile -> RGGB
  }
}

void BayerProcessor::Barrier::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t generation = generation_;
  if (++waiting_ == parties_) {
    waiting_ = 0;
    ++generation_;
    released_.notify_all();
    return;
  }
  released_.wait(lock, [&] { return generation_ != generation || abandoned_; });
}

void BayerProcessor::Barrier::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  abandoned_ = true;
  released_.notify_all();
}

BayerProcessor::BayerProcessor() {
  workers_.reserve(2);
  try {
    for (int i = 0; i < 2; ++i) workers_.emplace_back([this] { BayerWorkerThread(); });
  } catch (...) {
    // A worker that started waits for a partner that never came: release it, join it, fail.
    stop_ = true;
    start_.Abandon();
    for (std::thread& worker : workers_) worker.join();
    throw;
  }
}

BayerProcessor::~BayerProcessor() {
  stop_ = true;  // ordered by the barrier that releases the workers
  start_.Wait();
  for (std::thread& worker : workers_) worker.join();
}

void BayerProcessor::BayerWorkerThread() {
  for (;;) {
    start_.Wait();
    if (stop_) return;
    BayerJob job;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      job = queue_.front();
      queue_.pop_front();
    }
    bool ok;
    try {
      ok = RunDemosaic(job.source, job.sourceFormat, int32_t(job.rows), int32_t(job.width), job.destination,
                       job.destinationFormat, job.method, job.colorFilter) == 0;
    } catch (...) {
      ok = false;
    }
    {
      std::lock_guard<std::mutex> lock(resultsMutex_);
      results_.push_back(ok);
    }
    done_.Wait();
  }
}

void BayerProcessor::ProcessImage(int32_t sourceFormat, const void* source, int32_t height, int32_t width,
                                  int32_t destinationFormat, void* destination, int32_t colorProcessing,
                                  int32_t colorFilter) {
  if (colorProcessing == 2 && height % 4 == 0 && height > 0 && width > 0) {
    std::lock_guard<std::mutex> call(callMutex_);
    const int64_t half = int64_t(height) * width / 2;
    const int64_t sourceStep = half * BytesPerPixelOf(PixelFormatToColorLayout(sourceFormat));
    const int64_t destinationStep = half * BytesPerPixelOf(PixelFormatToColorLayout(destinationFormat));
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      const uint32_t rows = uint32_t(height / 2);
      queue_.push_back({sourceFormat, source, rows, uint32_t(width), destinationFormat, destination, 0, colorFilter});
      queue_.push_back({sourceFormat, static_cast<const uint8_t*>(source) + sourceStep, rows, uint32_t(width),
                        destinationFormat, static_cast<uint8_t*>(destination) + destinationStep, 0, colorFilter});
    }
    start_.Wait();
    done_.Wait();
    bool ok = true;
    for (bool r : results_) ok = ok && r;
    results_.clear();
    if (!ok)
      KELV_THROW(KELVORANE_ERR_ERROR, "ProcessImage",
                 TranslateText("There was an error performing Bayer processing on the image."));
    return;
  }
  int32_t status;
  try {
    status = RunDemosaic(source, sourceFormat, height, width, destination, destinationFormat,
                         ColorProcessingToDemosaicMethod(colorProcessing), colorFilter);
  } catch (const std::bad_alloc&) {
    KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "ProcessImage", TranslateText("Allocation error during color processing."));
  } catch (const std::exception&) {
    KELV_THROW(KELVORANE_ERR_ERROR, "ProcessImage", TranslateText("The color processing encountered an error."));
  }
  if (status != 0)
    KELV_THROW(KELVORANE_ERR_ERROR, "ProcessImage", TranslateText("The color processing encountered an error."));
}

}  // namespace Kelvorane
