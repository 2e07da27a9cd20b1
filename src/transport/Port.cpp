/*
 * Forwards register reads and writes to a GenTL port handle and turns producer error codes into
 * exceptions. The constructor queries the access flags once and keeps the resulting mode. Later
 * producer calls pass through OnModule, which runs them only while the module's owner still holds
 * the same handle. A failed transfer ends in RaiseAccessFailure, which looks up the device's
 * serial number for its text.
 */
#include "transport/Port.h"

#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"
#include "transport/GenTLText.h"

KELV_SOURCE_UNIT("Port");

namespace Kelvorane {

// These flag queries do not go through OnModule, so the caller must keep the handle open until
// construction ends.
Port::Port(GenTLProducerPtr producerRef, PORT_HANDLE handle, PortModule portModule)
    : producer(std::move(producerRef)), portHandle(handle), accessMode(GenApi::NI), module(std::move(portModule)) {
  // The member is tested because producerRef has already been moved from.
  if (portHandle == nullptr || !producer) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "Port", GetInvalidHandleMessage("camera handle"));
  }
  if (ReadAccess(*producer, portHandle, PORT_INFO_ACCESS_NA)) {
    accessMode = GenApi::NA;
    return;
  }
  const bool read = ReadAccess(*producer, portHandle, PORT_INFO_ACCESS_READ);
  const bool write = ReadAccess(*producer, portHandle, PORT_INFO_ACCESS_WRITE);
  // Readable but not writable gives RO; with neither flag set the mode is NI, distinct from the NA
  // chosen above.
  accessMode = read ? (write ? GenApi::RW : GenApi::RO) : (write ? GenApi::WO : GenApi::NI);
}

Port::~Port() { portHandle = nullptr; }

GenApi::EAccessMode Port::GetAccessMode() const { return accessMode; }

bool Port::ReadAccess(const GenTLProducer& producer, PORT_HANDLE portHandle, PORT_INFO_CMD command) {
  INFO_DATATYPE type = INFO_DATATYPE_BOOL8;
  bool8_t flag = 0;
  size_t size = 1;
  const GC_ERROR rc = producer.GCGetPortInfo(portHandle, command, &type, &flag, &size);
  if (rc != GC_ERR_SUCCESS) {
    KELV_THROW(rc, "ReadAccess", TranslateText("Could not read access mode"));
  }
  return flag != 0;
}

std::string Port::GetPortSerialNumber() const {
  if (!deviceSerial.empty()) return deviceSerial;
  std::string serial;
  GC_ERROR rc = GC_ERR_INVALID_HANDLE;
  // The null function name keeps OnModule from throwing, so a lost module yields "Unknown" and the
  // original access error is still raised.
  OnModule(nullptr, [&] {
    rc = transport::QueryText(
        [&](void* buffer, size_t* size) {
          INFO_DATATYPE type = INFO_DATATYPE_STRING;
          return producer->DevGetInfo(portHandle, DEVICE_INFO_SERIAL_NUMBER, &type, buffer, size);
        },
        serial);
  });
  return rc == GC_ERR_SUCCESS ? serial : std::string("Unknown");
}

void Port::RaiseAccessFailure(const char* function, const char* format, int64_t address, GC_ERROR rc) const {
  const std::string text =
      detail::FormatMessageText((TranslateFormat(format) + "%s").c_str(), GetPortSerialNumber().c_str(),
                                static_cast<unsigned>(address), GetReconnectDeviceMessage().c_str());
  KELV_THROW(rc, function, text);
}

template <typename Access>
bool Port::OnModule(const char* function, Access access) const {
  if (!module.owner) {
    access();
    return true;
  }
  // The handle is compared under the hold, which lasts until this function returns and so covers
  // the access.
  const detail::HandleOwner::Hold hold(*module.owner, module.under);
  const bool reached = hold && hold.Handle() == module.handle;
  if (reached) access();
  if (!reached && module.goesWithSystem && function != nullptr)
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, function, GetSystemNotInitializedMessage());
  return reached;
}

void Port::Read(void* buffer, int64_t address, int64_t length) {
  size_t size = static_cast<size_t>(length);
  // This value stands if OnModule skips the call, making a skipped read a failure.
  GC_ERROR rc = GC_ERR_INVALID_HANDLE;
  OnModule("Read", [&] { rc = producer->GCReadPort(portHandle, static_cast<uint64_t>(address), buffer, &size); });
  if (rc != GC_ERR_SUCCESS) {
    RaiseAccessFailure("Read", "Error reading from device [SN:%s], at register address: %0.8X. ", address, rc);
  }
}

void Port::Write(const void* buffer, int64_t address, int64_t length) {
  size_t size = static_cast<size_t>(length);
  GC_ERROR rc = GC_ERR_INVALID_HANDLE;
  OnModule("Write", [&] { rc = producer->GCWritePort(portHandle, static_cast<uint64_t>(address), buffer, &size); });
  // Checked before the general failure, so a busy resource gets its own error code and message
  // without a serial number lookup.
  if (rc == GC_ERR_RESOURCE_IN_USE) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "Write", GetCameraInitializedMessage());
  }
  if (rc != GC_ERR_SUCCESS) {
    RaiseAccessFailure("Write", "Error writing to device [SN:%s], at register address: %0.8X. ", address, rc);
  }
}

}  // namespace Kelvorane
