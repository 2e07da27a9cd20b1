#pragma once
// ImageEventHandlerInternal: runs one registered image event handler on a worker thread of its
// own. The stream pushes each image to every worker (PushImage) and then waits until each
// reports that its handler is done with it (WaitForDone). Whatever the handler throws is caught
// and logged; the image still counts as done.
//
// The worker's queue, locks and handler record live in a block that the worker thread co-owns,
// so a worker whose callback outlasts the destructor's join attempts never touches freed state.

#include <cstdint>
#include <memory>
#include <thread>

#include <functional>

#include <kelvorane/ImagePtr.h>

namespace Kelvorane {

class EventHandler;

class ImageEventHandlerInternal {
 public:
  using ImageCallback = std::function<void(ImagePtr image)>;

  // callback: the handler's image callback; handler: the registered handler (the key of its
  // unregistration); owner: the stream that dispatches to this worker (marks the worker thread
  // while a callback runs, see IsInImageCallbackOf).
  ImageEventHandlerInternal(ImageCallback callback, const EventHandler* handler, const void* owner);
  ~ImageEventHandlerInternal();
  ImageEventHandlerInternal(const ImageEventHandlerInternal&) = delete;
  ImageEventHandlerInternal& operator=(const ImageEventHandlerInternal&) = delete;

  // Queues the image for the handler (a stopped worker takes none) and returns its ID.
  uint64_t PushImage(const ImagePtr& image);
  // Returns once the handler is done with the image of that ID, or the worker has ended.
  void WaitForDone(uint64_t imageID);
  // Stops the worker for good: images not yet handed to the handler are dropped, and a callback in
  // progress is waited for without a time limit (not on the worker's own thread, where it is the
  // caller). When it returns, no callback of the handler runs. The destructor's join attempts
  // then find the worker ended.
  void Stop();
  bool TakeDoneID(uint64_t imageID);

  const EventHandler* GetHandler() const;
  // The thread that runs the handler's callbacks.
  std::thread::id GetWorkerId() const { return worker_.get_id(); }

  // True on a worker thread of `owner` while it runs a handler's callback.
  static bool IsInImageCallbackOf(const void* owner);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace Kelvorane
