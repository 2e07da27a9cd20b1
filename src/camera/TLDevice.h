#pragma once
// TLDevice: the wrapper of one open GenTL device handle and the producer it came from. Every
// device function of the camera goes through it; each forwarder returns the producer's status
// unchanged. The wrapper never closes the device by itself; once DevClose went through it the
// handle is marked closed and every later call is refused with GC_ERR_INVALID_HANDLE without
// reaching the producer. A call on another thread that took the handle before counts as in
// flight: DevClose and SetHandle wait for it to return before the producer closes the handle, so
// no call reaches the producer with a handle it has closed. Port calls are refused unless they
// name the remote port DevGetPort gave for the handle now held (a caller that took the port before
// a reopen).

#include <gentl/GenTLDefs.h>

#include <atomic>
#include <memory>
#include <string>

#include "foundation/InFlightCalls.h"

namespace Kelvorane {

class GenTLProducer;

class IGenTLDevice {
 public:
  virtual ~IGenTLDevice() = default;
  virtual GC_ERROR DevGetPort(PORT_HANDLE* port) = 0;
  virtual GC_ERROR DevGetNumDataStreams(uint32_t* count) = 0;
  virtual GC_ERROR DevGetDataStreamID(uint32_t index, char* id, size_t* size) = 0;
  virtual GC_ERROR DevOpenDataStream(const char* id, DS_HANDLE* stream) = 0;
  virtual GC_ERROR DevGetInfo(DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) = 0;
  virtual GC_ERROR DevClose() = 0;
  virtual void SetHandle(DEV_HANDLE handle) = 0;
  virtual DEV_HANDLE GetHandle() = 0;
  virtual GC_ERROR GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size) = 0;
  virtual GC_ERROR GCWritePort(PORT_HANDLE port, uint64_t address, const void* buffer, size_t* size) = 0;
  virtual std::shared_ptr<GenTLProducer> GetProducer() = 0;
  virtual std::string GetName() = 0;
};

class TLDevice : public IGenTLDevice {
 public:
  TLDevice(std::string name, std::shared_ptr<GenTLProducer> producer, DEV_HANDLE handle);
  ~TLDevice() override;

  GC_ERROR DevGetPort(PORT_HANDLE* port) override;
  GC_ERROR DevGetNumDataStreams(uint32_t* count) override;
  GC_ERROR DevGetDataStreamID(uint32_t index, char* id, size_t* size) override;
  GC_ERROR DevOpenDataStream(const char* id, DS_HANDLE* stream) override;
  GC_ERROR DevGetInfo(DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) override;
  GC_ERROR DevClose() override;
  void SetHandle(DEV_HANDLE handle) override;
  DEV_HANDLE GetHandle() override;
  GC_ERROR GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size) override;
  GC_ERROR GCWritePort(PORT_HANDLE port, uint64_t address, const void* buffer, size_t* size) override;
  std::shared_ptr<GenTLProducer> GetProducer() override;
  std::string GetName() override;

  bool IsClosed() const { return handle_.load() == nullptr; }
  // The device's serial number (DEVICE_INFO_SERIAL_NUMBER); empty when the producer gives none.
  std::string GetSerialNumber();

 private:
  class Call;

  const std::string name_;
  const std::shared_ptr<GenTLProducer> producer_;
  std::atomic<DEV_HANDLE> handle_;
  std::atomic<PORT_HANDLE> remote_{nullptr};  // the remote port of handle_ (DevGetPort)
  detail::InFlightCalls calls_;               // DevClose and SetHandle wait for them (producer calls, no lock)
};

}  // namespace Kelvorane
