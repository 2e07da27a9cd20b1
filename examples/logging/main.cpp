// Logging events: a handler receives the library's and the producer's log records at or above the
// chosen priority.
#include <ExampleSupport.h>

#include <atomic>

using namespace Kelvorane;

namespace {

class PrintingLogHandler : public LoggingEventHandler {
 public:
  void OnLogEvent(LoggingEventDataPtr data) override {
    ++count;
    std::printf("  [%s] %s: %s\n", data->GetPriorityName(), data->GetCategoryName(), data->GetLogMessage());
  }
  std::atomic<int> count{0};
};

}  // namespace

int main() {
  return example::Run("logging", [](SystemPtr& system) {
    PrintingLogHandler handler;
    system->RegisterLoggingEventHandler(handler);
    system->SetLoggingEventPriorityLevel(LOG_LEVEL_DEBUG);
    {
      CameraList cameras = system->GetCameras();
      CameraPtr camera = example::FindCamera(cameras);
      camera->Init();
      try {
        camera->Width->SetValue(-1);  // refused: logged as an error, then thrown
      } catch (const Exception& e) {
        std::printf("refused as expected: %s\n", e.what());
      }
      camera->DeInit();
    }
    system->UnregisterLoggingEventHandler(handler);
    std::printf("%d log event(s) received\n", handler.count.load());
    if (handler.count == 0)
      throw Exception(__LINE__, __FILE__, "main", "no log event reached the handler", KELVORANE_ERR_ERROR);
  });
}
