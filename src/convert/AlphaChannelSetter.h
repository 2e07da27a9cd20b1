// The alpha-channel setter: fills the fourth byte of every pixel of 8-bit four-channel images with 255. A job is
// queued when a conversion starts and filled when it is waited for, after the conversion has written the other
// three bytes; the rows are shared out on the demosaic worker pool, so that no thread of its own is kept (a
// forked child starts the pool's workers afresh).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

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
  // Fills the job's pixels and returns; each ticket is waited for exactly once (a ticket that is not queued
  // returns at once).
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

  // Fills the fourth byte of width x height pixels with 255, the rows shared out on the worker pool.
  static void Fill(uint8_t* data, size_t stride, uint32_t width, uint32_t height);

 private:
  struct AlphaJob {
    Ticket ticket;
    uint8_t* data;
    size_t stride;
    uint32_t width;
    uint32_t height;
  };

  std::mutex mutex_;  // guards queue_ and nextTicket_
  std::vector<AlphaJob> queue_;
  Ticket nextTicket_ = 0;
};

}  // namespace Kelvorane
