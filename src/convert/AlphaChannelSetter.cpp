#include "convert/AlphaChannelSetter.h"

#include <algorithm>

#include "kelvprim/Primitives.h"

namespace Kelvorane {

AlphaChannelSetter::AlphaChannelSetter() : worker_([this] { AlphaWorkerThread(); }) {}

AlphaChannelSetter::~AlphaChannelSetter() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  jobAvailable_.notify_one();
  worker_.join();
}

AlphaChannelSetter::Ticket AlphaChannelSetter::AddJob(uint8_t* data, size_t stride, uint32_t width, uint32_t height) {
  Ticket ticket;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticket = nextTicket_++;
    queue_.push_back({ticket, data, stride, width, height});
  }
  jobAvailable_.notify_one();
  return ticket;
}

bool AlphaChannelSetter::IsJobDone(Ticket ticket) {
  const auto it = std::find(done_.begin(), done_.end(), ticket);
  if (it == done_.end()) return false;
  done_.erase(it);
  return true;
}

void AlphaChannelSetter::WaitForJob(Ticket ticket) {
  std::unique_lock<std::mutex> lock(mutex_);
  jobDone_.wait(lock, [&] { return IsJobDone(ticket); });
}

void AlphaChannelSetter::AlphaWorkerThread() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    jobAvailable_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    const AlphaJob job = queue_.front();
    queue_.pop_front();
    lock.unlock();  // AddJob and WaitForJob go on while the job fills
    if (job.data != nullptr && job.width > 0 && job.height > 0 && job.width <= INT32_MAX && job.height <= INT32_MAX)
      Primitives::SetChannel8uC4(255, job.data + 3, ptrdiff_t(job.stride), {int32_t(job.width), int32_t(job.height)});
    lock.lock();
    done_.push_back(job.ticket);
    jobDone_.notify_all();
  }
}

}  // namespace Kelvorane
