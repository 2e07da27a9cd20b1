// Device events: the camera reports the end of each exposure and an inference result per frame; the
// handlers read the events' payloads with DeviceEventUtility and the node map's event features.
#include <ExampleSupport.h>

#include <atomic>

using namespace Kelvorane;

namespace {

class ExposureEndHandler : public DeviceEventHandler {
 public:
  void OnDeviceEvent(GenICam::gcstring eventName) override {
    DeviceEventExposureEndData data{};
    DeviceEventUtility::ParseDeviceEventExposureEnd(GetEventPayloadData(), GetEventPayloadDataSize(), data);
    if (count++ < 3)
      std::printf("  %s (id 0x%llx): frame %llu\n", eventName.c_str(),
                  static_cast<unsigned long long>(GetDeviceEventId()), static_cast<unsigned long long>(data.frameID));
  }
  std::atomic<int> count{0};
};

class InferenceHandler : public DeviceEventHandler {
 public:
  void OnDeviceEvent(GenICam::gcstring eventName) override {
    DeviceEventInferenceData data{};
    DeviceEventUtility::ParseDeviceEventInference(GetEventPayloadData(), GetEventPayloadDataSize(), data);
    if (count++ < 3)
      std::printf("  %s: frame %llu, result %d, confidence %.3f\n", eventName.c_str(),
                  static_cast<unsigned long long>(data.frameID), data.result, data.confidence);
  }
  std::atomic<int> count{0};
};

// Turns the camera's notification of one event on (the selector by entry name: the camera offers
// events beyond the standard ones of EventSelectorEnums).
void Notify(Camera& camera, const char* event) {
  camera.EventSelector->FromString(event);
  *camera.EventNotification = EventNotification_On;
}

}  // namespace

int main() {
  return example::Run("device-events", [](SystemPtr& system) {
    CameraList cameras = system->GetCameras();
    CameraPtr camera = example::FindCamera(cameras);
    camera->Init();
    Notify(*camera, "ExposureEnd");
    Notify(*camera, "Inference");
    ExposureEndHandler exposureEnd;
    InferenceHandler inference;
    camera->RegisterEventHandler(exposureEnd, "EventExposureEnd");
    camera->RegisterEventHandler(inference, "EventInference");

    camera->BeginAcquisition();
    for (int i = 0; i < 10; ++i) camera->GetNextImage(2000)->Release();
    camera->EndAcquisition();
    std::printf("last ExposureEnd frame in the node map: %lld\n",
                static_cast<long long>(camera->EventExposureEndFrameID->GetValue()));

    camera->UnregisterEventHandler(exposureEnd);
    camera->UnregisterEventHandler(inference);
    camera->DeInit();
    std::printf("%d ExposureEnd and %d Inference events\n", exposureEnd.count.load(), inference.count.load());
    if (exposureEnd.count == 0 || inference.count == 0)
      throw Exception(__LINE__, __FILE__, "main", "device events did not arrive", KELVORANE_ERR_ERROR);
  });
}
