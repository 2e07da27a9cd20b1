#include "camera/TLDevice.h"

#include "transport/GenTLProducer.h"
#include "transport/GenTLText.h"

namespace Kelvorane {

TLDevice::TLDevice(std::string name, std::shared_ptr<GenTLProducer> producer, DEV_HANDLE handle)
    : name_(std::move(name)), producer_(std::move(producer)), device_(handle) {}

TLDevice::~TLDevice() = default;

// A closed (or never opened) device refuses without reaching the producer.
#define KELV_DEVICE_CALL(call)                   \
  const detail::HandleOwner::Hold hold(device_); \
  if (!hold) return GC_ERR_INVALID_HANDLE;       \
  DEV_HANDLE h = hold.Handle();                  \
  return producer_->call

GC_ERROR TLDevice::DevGetPort(PORT_HANDLE* port) {
  const detail::HandleOwner::Hold hold(device_);
  if (!hold) return GC_ERR_INVALID_HANDLE;
  const GC_ERROR rc = producer_->DevGetPort(hold.Handle(), port);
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
  DEV_HANDLE h = device_.CloseForGood();
  remote_ = nullptr;
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer_->DevClose(h);
}

GC_ERROR TLDevice::CloseForReopen() {
  DEV_HANDLE h = device_.CloseForReopen();
  remote_ = nullptr;
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer_->DevClose(h);
}

// Port calls carry their own port handle: they are refused once the device is closed, since the
// remote port goes with it, and when the port is not the one of the handle now held.
GC_ERROR TLDevice::GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size) {
  const detail::HandleOwner::Hold hold(device_);
  if (!hold || port == nullptr || port != remote_.load()) return GC_ERR_INVALID_HANDLE;
  return producer_->GCReadPort(port, address, buffer, size);
}
GC_ERROR TLDevice::GCWritePort(PORT_HANDLE port, uint64_t address, const void* buffer, size_t* size) {
  const detail::HandleOwner::Hold hold(device_);
  if (!hold || port == nullptr || port != remote_.load()) return GC_ERR_INVALID_HANDLE;
  return producer_->GCWritePort(port, address, buffer, size);
}

#undef KELV_DEVICE_CALL

void TLDevice::SetHandle(DEV_HANDLE handle) {
  // The remote port is known before the handle is: a call that holds the new handle reads through
  // the new port.
  PORT_HANDLE remote = nullptr;
  if (handle != nullptr && producer_->DevGetPort(handle, &remote) != GC_ERR_SUCCESS) remote = nullptr;
  device_.Close();
  remote_ = remote;
  // Closed for good meanwhile (its interface closes): the new handle is not kept.
  if (!device_.Reopen(handle) && handle != nullptr) producer_->DevClose(handle);
}
DEV_HANDLE TLDevice::GetHandle() { return device_.Peek(); }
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
