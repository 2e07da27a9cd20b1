#pragma once
// Port: the register port of one GenTL module (system, interface, device module, data stream or
// the remote device). A node map reads and writes registers through it; each access becomes
// GCReadPort or GCWritePort on the module's port handle. The access mode is fixed when the port
// is made; a module reopened with another access needs a new Port.
#include <gentl/GenTLDefs.h>

#include <atomic>
#include <memory>
#include <string>

#include <kelvorane/KelvGenApi/PortImpl.h>
#include "transport/GenTLProducer.h"

namespace Kelvorane {

class Port : public GenApi::CPortImpl {
 public:
  // Throws -1009 for an empty handle, or the failure of an access-flag query.
  Port(GenTLProducerPtr producer, PORT_HANDLE portHandle);
  ~Port() override;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  GenApi::EAccessMode GetAccessMode() const override;
  void Read(void* buffer, int64_t address, int64_t length) override;
  void Write(const void* buffer, int64_t address, int64_t length) override;

  // One access flag of a port (PORT_INFO_ACCESS_READ, _WRITE or _NA).
  static bool ReadAccess(const GenTLProducer& producer, PORT_HANDLE portHandle, PORT_INFO_CMD command);
  // The serial number of the port's device for failure texts: the one its owner named
  // (SetDeviceSerialNumber), else the producer's answer for this handle, else "Unknown".
  std::string GetPortSerialNumber() const;
  // Names the device whose serial number failure texts carry, for ports whose own handle the
  // producer gives none for (a stream module's port; a remote port of a producer that answers
  // DevGetInfo for device handles only). Called by the port's owner before the port is shared.
  void SetDeviceSerialNumber(std::string serial) { deviceSerial = std::move(serial); }

  PORT_HANDLE GetHandle() const { return portHandle; }

  // The module goes with the system (its last release): every later Read or Write is refused with
  // -1002 "System instance has not been initialized." without reaching the producer. Called under
  // the lock of the node map the port serves, so that a read in progress finishes first.
  void Close() { closed.store(true, std::memory_order_relaxed); }
  // The port's module handle was closed (a device closed to be opened again, or a stream closed
  // with it): every later Read or Write fails as it would on the closed handle, with -1006
  // (GC_ERR_INVALID_HANDLE) and the usual failure text, without reaching the producer.
  void MarkHandleClosed() { handleClosed.store(true); }

 private:
  [[noreturn]] void RaiseAccessFailure(const char* function, const char* format, int64_t address, GC_ERROR rc) const;
  void CheckOpen(const char* function) const;

  GenTLProducerPtr producer;
  PORT_HANDLE portHandle;
  GenApi::EAccessMode accessMode;
  std::string deviceSerial;  // empty: ask the producer
  std::atomic<bool> closed{false};
  std::atomic<bool> handleClosed{false};
};

}  // namespace Kelvorane
