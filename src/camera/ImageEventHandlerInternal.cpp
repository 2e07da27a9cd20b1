#include "camera/ImageEventHandlerInternal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <kelvorane/Image.h>
#include "foundation/CallbackScope.h"
#include "foundation/LockCheck.h"
#include "foundation/LoggerWrapper.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("ImageEventHandlerInternal");

namespace Kelvorane {

namespace {
thread_local const void* t_callbackOwner = nullptr;
constexpr int kJoinAttempts = 5;
constexpr std::chrono::milliseconds kJoinAttemptLength{200};
}  // namespace

struct ImageEventHandlerInternal::State {
  ImageCallback callback;
  const EventHandler* handler = nullptr;
  const void* owner = nullptr;
  std::deque<ImagePtr> imageQueue KELV_GUARDED_BY(queueMutex);
  // The ID of each queued image as taken when it was pushed: the done report carries it even when a
  // handler has released the image (its ID is then 0) before this worker took it.
  std::deque<uint64_t> idQueue KELV_GUARDED_BY(queueMutex);
  detail::LibraryMutex queueMutex{"ImageEventHandlerInternal::queueMutex"};
  detail::LibraryCondition queueCondition;
  bool stopRequested KELV_GUARDED_BY(queueMutex) = false;
  // Set by the worker as it ends, under queueMutex; read by WaitForDone under doneWaitMutex.
  std::atomic<bool> ended{false};
  detail::LibraryCondition endedCondition;
  std::vector<uint64_t> doneIDs KELV_GUARDED_BY(doneIDsMutex);
  detail::LibraryMutex doneIDsMutex{"ImageEventHandlerInternal::doneIDsMutex"};
  detail::LibraryMutex doneWaitMutex{"ImageEventHandlerInternal::doneWaitMutex"};
  detail::LibraryCondition doneCondition;

  static void Run(std::shared_ptr<State> self);
};

void ImageEventHandlerInternal::State::Run(std::shared_ptr<State> s) {
  detail::UniqueLock<detail::LibraryMutex> lock(s->queueMutex);
  while (!s->stopRequested) {
    if (s->imageQueue.empty()) {
      s->queueCondition.wait(lock);
      continue;
    }
    ImagePtr image = s->imageQueue.front();
    s->imageQueue.pop_front();
    const uint64_t id = s->idQueue.front();
    s->idQueue.pop_front();
    // The handler runs without the queue lock: a push never waits for a callback.
    lock.unlock();
    t_callbackOwner = s->owner;
    try {
      const detail::CallbackScope scope;
      if (!s->callback) throw std::bad_function_call();
      s->callback(image);
    } catch (...) {
      LoggerWrapper::LoggingError("User image callback exception caught");
    }
    t_callbackOwner = nullptr;
    {
      detail::LockGuard<detail::LibraryMutex> done(s->doneIDsMutex);
      s->doneIDs.push_back(id);
    }
    image = ImagePtr();  // the buffer may go back as soon as the dispatcher lets go too
    {
      detail::LockGuard<detail::LibraryMutex> wait(s->doneWaitMutex);
      s->doneCondition.notify_all();
    }
    lock.lock();
  }
  s->ended = true;
  s->endedCondition.notify_all();
  lock.unlock();
  // A dispatch still waiting for an image this worker will not handle any more returns.
  detail::LockGuard<detail::LibraryMutex> wait(s->doneWaitMutex);
  s->doneCondition.notify_all();
}

ImageEventHandlerInternal::ImageEventHandlerInternal(ImageCallback callback, const EventHandler* handler,
                                                     const void* owner)
    : state_(std::make_shared<State>()) {
  state_->callback = std::move(callback);
  state_->handler = handler;
  state_->owner = owner;
  worker_ = std::thread(&State::Run, state_);
}

ImageEventHandlerInternal::~ImageEventHandlerInternal() {
  if (worker_.get_id() != std::this_thread::get_id()) detail::CheckNoLockHeld("stopping an image handler's worker");
  detail::UniqueLock<detail::LibraryMutex> lock(state_->queueMutex);
  state_->stopRequested = true;
  state_->queueCondition.notify_one();
  if (worker_.get_id() == std::this_thread::get_id()) {
    // Destroyed by its own thread (the last image reference went there): it ends after return.
    lock.unlock();
    worker_.detach();
    return;
  }
  bool ended = false;
  for (int attempt = 0; attempt < kJoinAttempts && !ended; ++attempt) {
    if (attempt > 0) state_->queueCondition.notify_one();
    ended = state_->endedCondition.wait_for(lock, kJoinAttemptLength, [&] { return state_->ended.load(); });
  }
  // Images still queued go back to their streams with the queue.
  std::deque<ImagePtr> left;
  left.swap(state_->imageQueue);
  state_->idQueue.clear();
  lock.unlock();
  if (ended) {
    worker_.join();
  } else {
    worker_.detach();
    // The worker still runs a callback; it owns the state with us and ends on its own.
    KELV_REPORT_ERROR(KELVORANE_ERR_BUSY, "~ImageEventHandlerInternal",
                      TranslateText("Timed out waiting for internal image event handler to complete."));
  }
}

void ImageEventHandlerInternal::Stop() {
  const bool own = worker_.get_id() == std::this_thread::get_id();
  if (!own) detail::CheckNoLockHeld("waiting for an image callback to end");
  std::deque<ImagePtr> left;  // released after the lock: a release takes the stream's locks
  detail::UniqueLock<detail::LibraryMutex> lock(state_->queueMutex);
  state_->stopRequested = true;
  state_->queueCondition.notify_one();
  left.swap(state_->imageQueue);
  state_->idQueue.clear();
  if (!own) state_->endedCondition.wait(lock, [&] { return state_->ended.load(); });
}

uint64_t ImageEventHandlerInternal::PushImage(const ImagePtr& image) {
  const uint64_t id = image->GetID();
  detail::LockGuard<detail::LibraryMutex> lock(state_->queueMutex);
  // A stopped worker takes no image: the dispatch's WaitForDone returns once it has ended.
  if (state_->stopRequested) return id;
  state_->imageQueue.push_back(image);
  try {
    state_->idQueue.push_back(id);
  } catch (...) {
    state_->imageQueue.pop_back();
    throw;
  }
  state_->queueCondition.notify_one();
  return id;
}

bool ImageEventHandlerInternal::TakeDoneID(uint64_t imageID) {
  detail::LockGuard<detail::LibraryMutex> lock(state_->doneIDsMutex);
  for (auto it = state_->doneIDs.begin(); it != state_->doneIDs.end(); ++it) {
    if (*it == imageID) {
      state_->doneIDs.erase(it);
      return true;
    }
  }
  return false;
}

void ImageEventHandlerInternal::WaitForDone(uint64_t imageID) {
  detail::CheckNoLockHeld("waiting for an image callback");
  detail::UniqueLock<detail::LibraryMutex> lock(state_->doneWaitMutex);
  while (!TakeDoneID(imageID) && !state_->ended) state_->doneCondition.wait(lock);
}

const EventHandler* ImageEventHandlerInternal::GetHandler() const { return state_->handler; }

bool ImageEventHandlerInternal::IsInImageCallbackOf(const void* owner) {
  return owner != nullptr && t_callbackOwner == owner;
}

}  // namespace Kelvorane
