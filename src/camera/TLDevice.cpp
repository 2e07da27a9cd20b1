#include "camera/TLDevice.h"

#include "transport/GenTLProducer.h"
#include "transport/GenTLText.h"

namespace Kelvorane {

TLDevice::TLDevice(std::string name, std::shared_ptr<GenTLProducer> producer, DEV_HANDLE handle)
    : name_(std::move(name)), producer_(std::move(producer)), handle_(handle) {}

TLDevice::~TLDevice() { handle_ = nullptr; }

// One call in flight: counted in before it takes the handle, out once the producer answered.
class TLDevice::Call : detail::InFlightCalls::Call {
 public:
  explicit Call(const TLDevice& device) : detail::InFlightCalls::Call(device.calls_), device_(device) {}
  DEV_HANDLE Handle() const { return device_.handle_.load(); }

 private:
  const TLDevice& device_;
};

// A closed (or never opened) device refuses without reaching the producer.
#define KELV_DEVICE_CALL(call)                    \
  const Call inFlight(*this);                     \
  DEV_HANDLE h = inFlight.Handle();               \
  if (h == nullptr) return GC_ERR_INVALID_HANDLE; \
  return producer_->call

GC_ERROR TLDevice::DevGetPort(PORT_HANDLE* port) {
  const Call inFlight(*this);
  DEV_HANDLE h = inFlight.Handle();
  if (h == nullptr) return GC_ERR_INVALID_HANDLE;
  const GC_ERROR rc = producer_->DevGetPort(h, port);
  if (rc == GC_ERR_SUCCESS && port != nullptr) remote_ = *port;
  return rc;
}
GC_ERROR TLDevice::DevGetNumDataStreams(uint32_t* count) { KELV_DEVICE_CALL(DevGetNumDataStreams(h, count)); }
GC_ERROR TLDevice::DevGetDataStreamID(uint32_t index, char* id, size_t* size) {
  KELV_DEVICE_CALL(DevGetDataStreamID(h, index, id, size));
}
GC_ERROR TLDevice::DevOpenDataStream(const char* id, DS_HANDLE* stream) {
  KELV_DEVICE_CALL(DevOpenDataStream(h, id, stream));
}
GC_ERROR TLDevice::DevGetInfo(DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
  KELV_DEVICE_CALL(DevGetInfo(h, cmd, type, buffer, size));
}

GC_ERROR TLDevice::DevClose() {
  DEV_HANDLE h = handle_.exchange(nullptr);
  calls_.WaitForNone();
  remote_ = nullptr;  // after the calls: a DevGetPort in flight may have set it
  if (h == nullptr) return GC_ERR_INVALID_HANDLE;
  return producer_->DevClose(h);
}

// Port calls carry their own port handle: they are refused once the device is closed, since the
// remote port goes with it, and when the port is not the one of the handle now held.
GC_ERROR TLDevice::GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size) {
  const Call inFlight(*this);
  if (inFlight.Handle() == nullptr || port == nullptr || port != remote_.load()) return GC_ERR_INVALID_HANDLE;
  return producer_->GCReadPort(port, address, buffer, size);
}
GC_ERROR TLDevice::GCWritePort(PORT_HANDLE port, uint64_t address, const void* buffer, size_t* size) {
  const Call inFlight(*this);
  if (inFlight.Handle() == nullptr || port == nullptr || port != remote_.load()) return GC_ERR_INVALID_HANDLE;
  return producer_->GCWritePort(port, address, buffer, size);
}

#undef KELV_DEVICE_CALL

void TLDevice::SetHandle(DEV_HANDLE handle) {
  handle_ = handle;
  calls_.WaitForNone();
  remote_ = nullptr;
}
DEV_HANDLE TLDevice::GetHandle() { return handle_.load(); }
std::shared_ptr<GenTLProducer> TLDevice::GetProducer() { return producer_; }
std::string TLDevice::GetName() { return name_; }

std::string TLDevice::GetSerialNumber() {
  std::string serial;
  const GC_ERROR rc = transport::QueryText(
      [&](void* buffer, size_t* size) {
        INFO_DATATYPE type = INFO_DATATYPE_STRING;
        return DevGetInfo(DEVICE_INFO_SERIAL_NUMBER, &type, buffer, size);
      },
      serial);
  return rc == GC_ERR_SUCCESS ? serial : std::string();
}

}  // namespace Kelvorane
