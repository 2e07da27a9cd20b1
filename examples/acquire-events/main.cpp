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

}  // namespace

int main() {
  return example::Run("acquire-events", [](SystemPtr& system) {
    CameraList cameras = system->GetCameras();
    CameraPtr camera = example::FindCamera(cameras);
    camera->Init();
    FrameCounter counter(20);
    camera->RegisterEventHandler(counter);
    camera->BeginAcquisition();
    const bool complete = counter.WaitForAll(std::chrono::seconds(10));
    camera->EndAcquisition();
    camera->UnregisterEventHandler(counter);
    camera->DeInit();
    if (!complete) throw Exception(__LINE__, __FILE__, "main", "not every frame arrived", KELVORANE_ERR_TIMEOUT);
    std::printf("20 frames delivered to the handler\n");
  });
}
