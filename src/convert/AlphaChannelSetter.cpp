#include "convert/AlphaChannelSetter.h"

#include <algorithm>
#include <climits>

#include "foundation/WorkPool.h"
#include "kelvprim/Primitives.h"

namespace Kelvorane {
namespace {

struct FillJob {
  uint8_t* data;
  size_t stride;
  int32_t width;
};

void FillRows(void* context, ptrdiff_t first, ptrdiff_t last) {
  const auto& job = *static_cast<const FillJob*>(context);
  Primitives::SetChannel8uC4(255, job.data + ptrdiff_t(job.stride) * first + 3, ptrdiff_t(job.stride),
                             {job.width, int32_t(last - first)});
}

// Rows per run: about a quarter of a million pixels, so that a run is worth a worker's wake-up.
constexpr int64_t kPixelsPerRun = 1 << 18;

}  // namespace

void AlphaChannelSetter::Fill(uint8_t* data, size_t stride, uint32_t width, uint32_t height) {
  if (data == nullptr || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return;
  FillJob job{data, stride, int32_t(width)};
  const ptrdiff_t grain = std::max<int64_t>(1, kPixelsPerRun / int64_t(width));
  detail::RunLoop(detail::LoopThreads(), 0, ptrdiff_t(height), grain, &FillRows, &job);
}

AlphaChannelSetter::Ticket AlphaChannelSetter::AddJob(uint8_t* data, size_t stride, uint32_t width, uint32_t height) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Ticket ticket = nextTicket_++;
  queue_.push_back({ticket, data, stride, width, height});
  return ticket;
}

void AlphaChannelSetter::WaitForJob(Ticket ticket) {
  AlphaJob job{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const AlphaJob& j) { return j.ticket == ticket; });
    if (it == queue_.end()) return;
    job = *it;
    queue_.erase(it);
  }
  Fill(job.data, job.stride, job.width, job.height);
}

}  // namespace Kelvorane
