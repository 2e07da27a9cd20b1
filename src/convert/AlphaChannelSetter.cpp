/*
 * Sets the alpha bytes of four-channel images to 255 in two steps: AddJob only records where the
 * pixels are, and the write happens in WaitForJob, on the waiting thread with the pool sharing the
 * rows. The pixel memory must therefore stay valid until that wait returns. The mutex covers the
 * ticket lists, not the filling.
 */
#include "convert/AlphaChannelSetter.h"

#include <algorithm>
#include <climits>

#include "foundation/WorkPool.h"
#include "kelvprim/Primitives.h"
#include "foundation/LockCheck.h"

namespace Kelvorane {
namespace {

// Rows per run: about a quarter of a million pixels, so that a run is worth a worker's wake-up.
constexpr int64_t kPixelsPerRun = 1 << 18;

// A job without data or pixels, or too large for the channel primitive's region, fills nothing.
bool HasPixelsToFill(const uint8_t* data, uint32_t width, uint32_t height) {
  return data != nullptr && width != 0 && height != 0 && width <= INT32_MAX && height <= INT32_MAX;
}

}  // namespace

void AlphaChannelSetter::AlphaWorkerThread(void* job, ptrdiff_t first, ptrdiff_t last) {
  const auto& j = *static_cast<const AlphaJob*>(job);
  // Starting 3 bytes into the row puts the pointer on the first pixel's fourth byte: with a stride
  // of 7680, row 136 starts at byte 1044483.
  Primitives::SetChannel8uC4(255, j.data + ptrdiff_t(j.stride) * first + 3, ptrdiff_t(j.stride),
                             {int32_t(j.width), int32_t(last - first)});
}

void AlphaChannelSetter::Fill(uint8_t* data, size_t stride, uint32_t width, uint32_t height) {
  if (!HasPixelsToFill(data, width, height)) return;
  AlphaJob job{0, data, stride, width, height};
  // 1920 pixels a row give runs of 136 rows; above 262144 the division yields 0, which the max
  // raises to one row.
  const ptrdiff_t grain = std::max<int64_t>(1, kPixelsPerRun / int64_t(width));
  detail::RunLoop(detail::LoopThreads(), 0, ptrdiff_t(height), grain, &AlphaWorkerThread, &job);
}

AlphaChannelSetter::Ticket AlphaChannelSetter::AddJob(uint8_t* data, size_t stride, uint32_t width, uint32_t height) {
  detail::LockGuard<detail::LibraryMutex> lock(mutex_);
  const Ticket ticket = nextTicket_++;
  if (HasPixelsToFill(data, width, height))
    queue_.push_back({ticket, data, stride, width, height});
  else
    done_.push_back(ticket);
  return ticket;
}

bool AlphaChannelSetter::IsJobDone(Ticket ticket) {
  const auto it = std::find(done_.begin(), done_.end(), ticket);
  if (it == done_.end()) return false;
  done_.erase(it);
  return true;
}

void AlphaChannelSetter::WaitForJob(Ticket ticket) {
  AlphaJob job{};
  {
    // The lock ends with this block, so other threads can queue and collect jobs while the pixels
    // are filled.
    detail::LockGuard<detail::LibraryMutex> lock(mutex_);
    if (IsJobDone(ticket)) return;
    const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const AlphaJob& j) { return j.ticket == ticket; });
    if (it == queue_.end()) return;
    job = *it;
    queue_.erase(it);
  }
  Fill(job.data, job.stride, job.width, job.height);
}

}  // namespace Kelvorane
