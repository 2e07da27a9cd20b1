// The alpha-channel setter: fills the fourth byte of every pixel of 8-bit four-channel images with 255. A job is
// queued when a conversion starts and filled when it is waited for, after the conversion has written the other
// three bytes; the rows are shared out on the demosaic worker pool, so that no thread of its own is kept (a
// forked child starts the pool's workers afresh). A job with nothing to fill (no pixels, no data) is done as
// soon as it is queued: its ticket goes straight to the done list, where its wait collects it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>
#include "foundation/LockCheck.h"

namespace Kelvorane {

class Image;

class AlphaChannelSetter {
 public:
  using Ticket = uint64_t;

  AlphaChannelSetter() = default;
  AlphaChannelSetter(const AlphaChannelSetter&) = delete;
  AlphaChannelSetter& operator=(const AlphaChannelSetter&) = delete;

  // Queues width x height pixels of four bytes at `data`, rows `stride` bytes apart. A null pointer or an
  // empty region is a job that completes without writing.
  Ticket AddJob(uint8_t* data, size_t stride, uint32_t width, uint32_t height);
  Ticket AddJob(const Image& image);
  // Returns once the job is done: collects the ticket of a job that is done already (IsJobDone), else takes the
  // job off the queue and fills its pixels. Each ticket is waited for exactly once; a ticket that is neither
  // done nor queued (never handed out, or collected already) returns at once.
  void WaitForJob(Ticket ticket);
  void SetAlphaChannel(const Image& image) { WaitForJob(AddJob(image)); }

  // Queues a job and fills it when it leaves scope, on every exit path of a conversion.
  class Guard {
   public:
    Guard(AlphaChannelSetter& setter, const Image& image) : setter_(setter), ticket_(setter.AddJob(image)) {}
    ~Guard() { setter_.WaitForJob(ticket_); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    AlphaChannelSetter& setter_;
    Ticket ticket_;
  };

  // Fills the fourth byte of width x height pixels with 255, the rows shared out on the worker pool
  // (AlphaWorkerThread).
  static void Fill(uint8_t* data, size_t stride, uint32_t width, uint32_t height);

 private:
  struct AlphaJob {
    Ticket ticket;
    uint8_t* data;
    size_t stride;
    uint32_t width;
    uint32_t height;
  };

  // Whether the job of the ticket is done, its ticket not yet collected: searches the done list and removes the
  // ticket when it finds it, so that a ticket is collected once. Called with mutex_ held.
  bool IsJobDone(Ticket ticket) KELV_REQUIRES(mutex_);

  // The body the worker pool runs for an alpha job: sets the fourth byte of rows [first, last) of the job
  // (an AlphaJob) to 255. Every pool thread that takes part in a fill runs it over the rows it claims.
  static void AlphaWorkerThread(void* job, ptrdiff_t first, ptrdiff_t last);

  detail::LibraryMutex mutex_{"AlphaChannelSetter::mutex"};  // guards queue_, done_ and nextTicket_
  std::vector<AlphaJob> queue_ KELV_GUARDED_BY(mutex_);      // jobs with pixels left to fill, in ticket order
  std::vector<Ticket> done_
      KELV_GUARDED_BY(mutex_);  // tickets of jobs that are done and not yet collected by their wait
  Ticket nextTicket_ KELV_GUARDED_BY(mutex_) = 0;
};

}  // namespace Kelvorane
