/*
 * Decodes the fixed-size payloads of two device events into structs; a null pointer or any size
 * other than the exact one is refused before a field is written.
 */
#include <kelvorane/DeviceEventUtility.h>

#include <cstring>

#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("DeviceEventUtility");

namespace Kelvorane {

void DeviceEventUtility::ParseDeviceEventInference(const uint8_t* data, size_t size, DeviceEventInferenceData& out) {
  constexpr size_t kSize = 16;
  if (size != kSize || data == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_VALUE, "ParseDeviceEventInference",
               TranslateText("EventInference payload data cannot be parsed."));
  }
  uint32_t confidence = 0;
  // Copied bytewise because the payload need not be aligned; the bytes are read in the host's
  // order.
  std::memcpy(&out.result, data, 4);
  std::memcpy(&confidence, data + 4, 4);
  // Scales the raw value so that 0 gives 0.0 and 65535 gives 1.0; larger raw values are not
  // clamped.
  out.confidence = static_cast<float>(confidence) / 65535.0f;
  std::memcpy(&out.frameID, data + 8, 8);
}

void DeviceEventUtility::ParseDeviceEventExposureEnd(const uint8_t* data, size_t size,
                                                     DeviceEventExposureEndData& out) {
  constexpr size_t kSize = 8;
  if (size != kSize || data == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_VALUE, "ParseDeviceEventExposureEnd",
               TranslateText("EventExposureEnd payload data cannot be parsed."));
  }
  std::memcpy(&out.frameID, data, 8);
}

}  // namespace Kelvorane
