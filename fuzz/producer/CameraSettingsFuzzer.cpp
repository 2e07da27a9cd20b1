// The camera settings text of NORQSim_AddDevice: parsed, then built into the camera's register space as
// adding the device does (a setting out of range is refused with an exception, never a crash).
#include <exception>
#include <string>

#include "Config.h"
#include "camera/CameraModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  norq::camera::CameraSettings settings;
  std::string error;
  if (!norq::sim::ParseCameraSettings(std::string(reinterpret_cast<const char*>(data), size), &settings, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  try {
    norq::camera::RegisterSpace registers(settings);
  } catch (const std::exception&) {
  }
  return 0;
}
