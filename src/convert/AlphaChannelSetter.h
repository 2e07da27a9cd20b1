// The alpha-channel worker: fills the fourth byte of every pixel of 8-bit four-channel images with 255 on a
// thread of its own, while the conversion that queued the image writes the other three bytes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace Kelvorane {

class Image;

class AlphaChannelSetter {
 public:
  using Ticket = uint64_t;

  AlphaChannelSetter();
  // Stops the worker after the jobs already queued, so that no waiter is left behind.
  ~AlphaChannelSetter();
  AlphaChannelSetter(const AlphaChannelSetter&) = delete;
  AlphaChannelSetter& operator=(const AlphaChannelSetter&) = delete;

  // Queues width x height pixels of four bytes at `data`, rows `stride` bytes apart. A null pointer or an
  // empty region is a job that completes without writing.
  Ticket AddJob(uint8_t* data, size_t stride, uint32_t width, uint32_t height);
  Ticket AddJob(const Image& image);
  // Returns once the job is done; each ticket is waited for exactly once.
  void WaitForJob(Ticket ticket);
  void SetAlphaChannel(const Image& image) { WaitForJob(AddJob(image)); }

  // Queues a job and waits for it when it leaves scope, on every exit path of a conversion.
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

 private:
  struct AlphaJob {
    Ticket ticket;
    uint8_t* data;
    size_t stride;
    uint32_t width;
    uint32_t height;
  };

  bool IsJobDone(Ticket ticket);  // under mutex_; removes the ticket when found
  void AlphaWorkerThread();

  std::mutex mutex_;
  std::condition_variable jobAvailable_;
  std::condition_variable jobDone_;
  std::deque<AlphaJob> queue_;
  std::vector<Ticket> done_;
  Ticket nextTicket_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace Kelvorane
