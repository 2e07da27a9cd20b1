// Acquisition with an image event handler: the library's acquisition thread hands every frame to the
// handler's OnImageEvent; the application only waits.
#include <ExampleSupport.h>

#include <condition_variable>
#include <mutex>

using namespace Kelvorane;

namespace {

class FrameCounter : public ImageEventHandler {
 public:
  explicit FrameCounter(int wanted) : wanted_(wanted) {}

  void OnImageEvent(ImagePtr image) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++received_;
    if (received_ <= 5 || received_ == wanted_)
      std::printf("  image event: frame %llu, %zux%zu %s\n", static_cast<unsigned long long>(image->GetFrameID()),
                  image->GetWidth(), image->GetHeight(), image->GetPixelFormatName().c_str());
    image->Release();
    if (received_ >= wanted_) done_.notify_all();
  }

  bool WaitForAll(std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, timeout, [this] { return received_ >= wanted_; });
  }

 private:
  const int wanted_;
  int received_ = 0;
  std::mutex mutex_;
  std::condition_variable done_;
};

// Keeps a handler registered for one scope: the library holds a plain pointer to it, so it is
// unregistered on every way out, also when a later call throws, before the handler goes.
class ScopedImageHandler {
 public:
  ScopedImageHandler(CameraPtr camera, ImageEventHandler& handler) : camera_(camera), handler_(handler) {
    camera_->RegisterEventHandler(handler_);
  }
  ~ScopedImageHandler() {
    try {
      camera_->UnregisterEventHandler(handler_);
    } catch (const Exception& e) {
      std::fprintf(stderr, "could not unregister the image handler: %s\n", e.what());
    }
  }
  ScopedImageHandler(const ScopedImageHandler&) = delete;
  ScopedImageHandler& operator=(const ScopedImageHandler&) = delete;

 private:
  CameraPtr camera_;
  ImageEventHandler& handler_;
};

}  // namespace

int main() {
  return example::Run("acquire-events", [](SystemPtr& system) {
    CameraList cameras = system->GetCameras();
    CameraPtr camera = example::FindCamera(cameras);
    camera->Init();
    FrameCounter counter(20);
    bool complete = false;
    {
      const ScopedImageHandler registration(camera, counter);
      camera->BeginAcquisition();
      complete = counter.WaitForAll(std::chrono::seconds(10));
      camera->EndAcquisition();
    }
    camera->DeInit();
    if (!complete) throw Exception(__LINE__, __FILE__, "main", "not every frame arrived", KELVORANE_ERR_TIMEOUT);
    std::printf("20 frames delivered to the handler\n");
  });
}
