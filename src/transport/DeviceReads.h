#pragma once
// The device-read threads of an update: the reads that settle suspicions of listed devices and the
// opens of newly listed ones, which may each wait for a device (a read's time-out, a network camera
// that answers an open slowly), run side by side, so that an update waits for one such wait per
// kMostDeviceReadsAtOnce devices, not for one after another.
//
// One bound (DeviceReadBound) serves a whole rescan: the interfaces it updates at once share it,
// and the threads that update them count against it too, so a rescan of any number of interfaces
// runs at most kMostDeviceReadsAtOnce threads that read or open devices, the thread that started it
// among them. A thread is taken from the bound only when one is free; none is waited for, and the
// calling thread always does its share, so an update never waits for another update's reads.
//
// The threads are joined in the update's turn (detail::ThreadGroup::kForCallerUnderLocks): they do
// only the device reads and opens, take none of the updating thread's locks, run no application
// code, and hand what they log to the updating thread. A thread that holds a node map's lock the
// application took joins no thread: it does all the work itself, one device after another.
#include <atomic>
#include <cstddef>
#include <exception>

#include "foundation/CallbackScope.h"
#include "foundation/ThreadGroup.h"

namespace Kelvorane::transport {

// Threads that read or open devices at once in one rescan, the thread that started it among them.
constexpr size_t kMostDeviceReadsAtOnce = 8;

// The threads a rescan may still start (kMostDeviceReadsAtOnce less the thread that started it).
class DeviceReadBound {
 public:
  DeviceReadBound() = default;
  DeviceReadBound(const DeviceReadBound&) = delete;
  DeviceReadBound& operator=(const DeviceReadBound&) = delete;

  // Takes one thread when one is free.
  bool TakeOne() noexcept {
    size_t free = free_.load();
    while (free > 0) {
      if (free_.compare_exchange_weak(free, free - 1)) return true;
    }
    return false;
  }
  void GiveBack(size_t count) noexcept { free_ += count; }

 private:
  std::atomic<size_t> free_{kMostDeviceReadsAtOnce - 1};
};

// What a thread that cannot be started leaves: the rest of the work to the threads that run (the
// device reads and opens of an update, which no device may be left out of), or undone (an update
// that fails the call and leaves the rest to the next one).
enum class IfAStartFails { kDoTheRest, kStop };

// Runs work(i) for the indices below count: on the calling thread and on as many more threads as the
// bound gives (at most count - 1), each taking the next index until none is left; returns once all
// have ended, the threads given back, with the failure of a thread that could not be started (null
// when all started). `Group` is the kind of thread group (kForCallerUnderLocks for the reads of an
// update in its turn). work must not throw.
template <detail::ThreadGroup::Kind Group = detail::ThreadGroup::kForCallerUnderLocks, typename F>
std::exception_ptr RunOnDeviceReadThreads(size_t count, DeviceReadBound& bound, F&& work,
                                          IfAStartFails ifAStartFails = IfAStartFails::kDoTheRest) {
  std::atomic<size_t> next{0};
  const auto share = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  std::exception_ptr failure;
  size_t taken = 0;
  {
    detail::ThreadGroup threads(Group);  // joined when the block ends, also when a start throws
    if (!detail::HoldsApplicationLock()) {
      try {
        while (taken + 1 < count && bound.TakeOne()) {
          ++taken;  // given back with the others, also when its start throws
          threads.Start(share);
        }
      } catch (const std::exception&) {
        failure = std::current_exception();
        if (ifAStartFails == IfAStartFails::kStop) next = count;
      }
    }
    share();
  }
  bound.GiveBack(taken);
  return failure;
}

}  // namespace Kelvorane::transport
