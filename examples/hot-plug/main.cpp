// Hot-plug: device arrival and removal handlers on the interfaces while a camera acquires. The
// simulated producer's control API unplugs the camera and plugs it in again, as a cable would.
//
// The control API's header is included by its installed path (<prefix>/include/norq-gentl/, put
// there by cmake --install beside the library's headers); its functions are reached with dlsym on
// the producer module the library loaded, so the program does not link against the module.
#include <ExampleSupport.h>
#include <dlfcn.h>
#include <norq-gentl/NorqSimControl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace Kelvorane;

namespace {

class PlugWatcher : public InterfaceEventHandler {
 public:
  void OnDeviceArrival(uint64_t serialNumber) override {
    std::printf("  arrival: serial %llu\n", static_cast<unsigned long long>(serialNumber));
    ++arrivals;
  }
  void OnDeviceRemoval(uint64_t serialNumber) override {
    std::printf("  removal: serial %llu\n", static_cast<unsigned long long>(serialNumber));
    ++removals;
  }
  std::atomic<int> arrivals{0}, removals{0};
};

// One of the producer's test controls, from the module instance the library loaded.
template <typename Function>
Function ProducerControl(const char* name) {
  void* module = dlopen("NORQ_GenTL.cti", RTLD_NOW | RTLD_NOLOAD);
  void* symbol = module != nullptr ? dlsym(module, name) : nullptr;
  if (symbol == nullptr)
    throw Exception(__LINE__, __FILE__, "ProducerControl", "the simulated producer is not loaded",
                    KELVORANE_ERR_NOT_AVAILABLE);
  return reinterpret_cast<Function>(symbol);
}

bool WaitFor(const std::atomic<int>& counter, int value) {
  for (int i = 0; i < 200 && counter < value; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return counter >= value;
}

}  // namespace

int main() {
  return example::Run("hot-plug", [](SystemPtr& system) {
    PlugWatcher watcher;
    system->RegisterInterfaceEventHandler(watcher);
    // One handle for the camera before the removal and after it is plugged in again.
    CameraPtr camera;
    std::string deviceId, serial;
    {
      CameraList cameras = system->GetCameras();
      camera = example::FindCamera(cameras);
      deviceId = camera->TransportDevice.DeviceID->GetValue().c_str();
      serial = camera->TransportDevice.DeviceSerialNumber->GetValue().c_str();
      camera->Init();
      camera->BeginAcquisition();
      camera->GetNextImage(2000)->Release();
      std::printf("acquiring from %s; unplugging it\n", deviceId.c_str());
      ProducerControl<PNORQSim_UnplugDevice>("NORQSim_UnplugDevice")(deviceId.c_str());
      try {
        for (;;) camera->GetNextImage(2000)->Release();
      } catch (const Exception& e) {
        std::printf("GetNextImage after the removal: %s\n", e.what());
      }
      // The clean-up needs no pause: while the library stops the removed camera on its own, and after
      // it has, IsStreaming and EndAcquisition agree, and EndAcquisition finds the work done.
      if (camera->IsStreaming()) camera->EndAcquisition();
      std::printf("camera streaming after the clean-up: %s\n", camera->IsStreaming() ? "yes" : "no");
      if (!WaitFor(watcher.removals, 1))
        throw Exception(__LINE__, __FILE__, "main", "no removal event", KELVORANE_ERR_TIMEOUT);
      std::printf("camera valid: %s\n", camera->IsValid() ? "yes" : "no");
      camera->DeInit();
    }
    // Let go of the removed camera and keep the handle assignable: "camera = CameraPtr();" or
    // "camera = 0;". After "camera = nullptr;" the handle has no holder, and the assignment of the
    // new camera below would raise -1015.
    camera = CameraPtr();

    std::printf("plugging it in again\n");
    ProducerControl<PNORQSim_ReplugDevice>("NORQSim_ReplugDevice")(deviceId.c_str());
    if (!WaitFor(watcher.arrivals, 1))
      throw Exception(__LINE__, __FILE__, "main", "no arrival event", KELVORANE_ERR_TIMEOUT);
    CameraList cameras = system->GetCameras();
    camera = cameras.GetBySerial(serial);
    camera->Init();
    camera->BeginAcquisition();
    camera->GetNextImage(2000)->Release();
    camera->EndAcquisition();
    camera->DeInit();
    std::printf("the new camera object acquires again, through the same handle\n");
    system->UnregisterInterfaceEventHandler(watcher);
  });
}
