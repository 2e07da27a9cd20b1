// Device-event payloads handed to applications: each parser takes exactly its size and refuses others.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <kelvorane/DeviceEventUtility.h>
#include <kelvorane/Exception.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> payload(data, data + size);
  Kelvorane::DeviceEventInferenceData inference{};
  Kelvorane::DeviceEventExposureEndData exposure{};
  try {
    Kelvorane::DeviceEventUtility::ParseDeviceEventInference(payload.data(), payload.size(), inference);
    // Reached only when the parser returned normally, so accepting 15 or 17 bytes stops the run;
    // the trap is no C++ exception and passes the catch.
    if (size != 16) __builtin_trap();
  } catch (const Kelvorane::Exception&) {
  }
  // A separate try block lets this parser see the payload even after the first refused it.
  try {
    Kelvorane::DeviceEventUtility::ParseDeviceEventExposureEnd(payload.data(), payload.size(), exposure);
    if (size != 8) __builtin_trap();
  } catch (const Kelvorane::Exception&) {
  }
  return 0;
}
