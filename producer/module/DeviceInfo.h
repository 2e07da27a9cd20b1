// Device information answered by both the interface (IFGetDeviceInfo) and the device (DevGetInfo),
// and the enumeration entries of the transport type and the access status.
#pragma once

#include "Topology.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace norq::sim {

inline const char* TlType(camera::Transport t) { return t == camera::Transport::GEV ? "GEV" : "U3V"; }
// Value of the transport in the DeviceType / StreamType / InterfaceType enumerations.
inline int64_t TransportTypeValue(camera::Transport t) { return t == camera::Transport::GEV ? 0 : 4; }
const std::vector<std::pair<std::string, int64_t>>& TransportTypeEntries();
const std::vector<std::pair<std::string, int64_t>>& AccessStatusEntries();
int32_t AccessStatus(DeviceNode& node);

// Device information shared by IFGetDeviceInfo and DevGetInfo.
GC_ERROR DeviceInfo(DeviceNode& node, DEVICE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

}  // namespace norq::sim
