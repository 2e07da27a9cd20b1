#pragma once
// DeviceEventUtility: turns the payloads of two camera device events into records. A
// DeviceEventHandler reads the payload of the event it receives (GetEventPayloadData,
// GetEventPayloadDataSize) and passes it to the parser of that event. Integers are in the
// host's byte order; a payload of any other size is refused with -1019 and `out` is unchanged.

#include <cstddef>
#include <cstdint>

#include "KelvoraneDefs.h"

namespace Kelvorane {

struct KELVORANE_API DeviceEventInferenceData {
  int32_t result;    // payload bytes 0-3
  float confidence;  // payload bytes 4-7 (unsigned, in units of 1/65535) divided by 65535
  uint64_t frameID;  // payload bytes 8-15
};

struct KELVORANE_API DeviceEventExposureEndData {
  uint64_t frameID;  // payload bytes 0-7
};

class KELVORANE_API DeviceEventUtility {
 public:
  // Exactly 16 bytes.
  static void ParseDeviceEventInference(const uint8_t* data, size_t size, DeviceEventInferenceData& out);
  // Exactly 8 bytes.
  static void ParseDeviceEventExposureEnd(const uint8_t* data, size_t size, DeviceEventExposureEndData& out);
};

}  // namespace Kelvorane
