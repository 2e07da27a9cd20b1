// Device information answered by the interface and the device.
#include "DeviceInfo.h"

#include "Library.h"

namespace norq::sim {

// The shared_ptr holds the module while its flags are read, even if another thread closes the
// device meanwhile. A device nobody has opened reports READWRITE.
int32_t AccessStatus(DeviceNode& node) {
  std::shared_ptr<DeviceModule> open = node.OpenModule();
  if (!open) return DEVICE_ACCESS_STATUS_READWRITE;
  // Opened here: "OpenReadWrite" (5), or "Busy" (4) as some producers report it (option).
  return open->AccessFlags() >= DEVICE_ACCESS_CONTROL ? GlobalOptions().openAccessStatus.load()
                                                      : DEVICE_ACCESS_STATUS_OPEN_READONLY;
}

const std::vector<std::pair<std::string, int64_t>>& TransportTypeEntries() {
  // The vector is allocated once, on first use, and the pointer to it is all that is static, so
  // references handed out stay valid during program exit.
  static const auto* const entries = new const std::vector<std::pair<std::string, int64_t>>{
      {"GigEVision", 0}, {"CameraLink", 1}, {"CameraLinkHS", 2}, {"CoaXPress", 3}, {"USB3Vision", 4}, {"Custom", 5}};
  return *entries;  // never destroyed (NeverDestroyed)
}

const std::vector<std::pair<std::string, int64_t>>& AccessStatusEntries() {
  // The numbers are the GenTL DEVICE_ACCESS_STATUS codes, so an AccessStatus result can be looked
  // up here: 1 is "ReadWrite", 5 "OpenReadWrite".
  static const auto* const entries = new const std::vector<std::pair<std::string, int64_t>>{
      {"Unknown", 0}, {"ReadWrite", 1},     {"ReadOnly", 2},    {"NoAccess", 3},
      {"Busy", 4},    {"OpenReadWrite", 5}, {"OpenReadOnly", 6}};
  return *entries;
}

// Each case wraps its value in an InfoValue, whose WriteTo fills the caller's type, buffer and
// size and supplies the return code. An unsupported command returns without touching these three.
// node.registers must be set, as it is dereferenced before the command is looked at.
GC_ERROR DeviceInfo(DeviceNode& node, DEVICE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  const camera::CameraSettings& s = node.registers->Settings();
  switch (cmd) {
    case DEVICE_INFO_ID:
      return InfoValue::String(node.id).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_VENDOR:
      return InfoValue::String(s.vendor).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_MODEL:
      return InfoValue::String(s.model).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_TLTYPE:
      return InfoValue::String(TlType(node.transport)).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_DISPLAYNAME:
      // A camera of model NORQ-M1280 with serial 21000001 shows as its vendor followed by
      // "NORQ-M1280 (21000001)".
      return InfoValue::String(s.vendor + " " + s.model + " (" + s.serial + ")").WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_ACCESS_STATUS:
      return InfoValue::I32(AccessStatus(node)).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_USER_DEFINED_NAME:
      return InfoValue::String(s.userId).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_SERIAL_NUMBER:
      return InfoValue::String(s.serial).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_VERSION:
      return InfoValue::String(s.deviceVersion).WriteTo(piType, pBuffer, piSize);
    case DEVICE_INFO_TIMESTAMP_FREQUENCY:
      // Ticks per second: 1000000000 means one tick is a nanosecond.
      return InfoValue::U64(1000000000ull).WriteTo(piType, pBuffer, piSize);
    default:
      return GC_ERR_INVALID_PARAMETER;
  }
}

}  // namespace norq::sim
