#include "camera/TLDevice.h"

#include "transport/GenTLProducer.h"
#include "camera/TLStream.h"
#include "transport/GenTLText.h"
#include "transport/TLHandles.h"

namespace Kelvorane {

TLDevice::TLDevice(std::string name, std::shared_ptr<GenTLProducer> producer, DEV_HANDLE handle)
    : name_(std::move(name)), producer_(std::move(producer)) {
  device_.SetClose([this](void* h) {
    remote_ = nullptr;
    return producer_->DevClose(h);
  });
  if (handle != nullptr) device_.Open(handle);
}

TLDevice::~TLDevice() = default;

GC_ERROR TLDevice::Open(const TLInterface& interface, const char* deviceID, DEVICE_ACCESS_FLAGS flags) {
  return interface.Owner().Call([&](IF_HANDLE) {
    DEV_HANDLE handle = nullptr;
    const GC_ERROR rc = interface.OpenDevice(deviceID, flags, &handle);  // uses the hold taken here
    if (rc != GC_ERR_SUCCESS || handle == nullptr) return rc;
    if (device_.GetStatus() == detail::HandleOwner::Status::kOpen) {
      device_.Open(handle, &interface.Owner());  // the first open: no port was read before
    } else {
      SetHandle(handle, &interface.Owner());
    }
    return rc;
  });
}

GC_ERROR TLDevice::OpenStream(const char* streamID, std::shared_ptr<TLStream>& stream, DS_HANDLE* handle) {
  *handle = nullptr;
  return device_.Call([&](DEV_HANDLE device) {
    const GC_ERROR rc = producer_->DevOpenDataStream(device, streamID, handle);
    if (rc != GC_ERR_SUCCESS || *handle == nullptr) return rc;
    if (stream) {
      stream->SetHandle(*handle, &device_);
    } else {
      stream = std::make_shared<TLStream>(producer_, *handle, &device_);
    }
    return rc;
  });
}

GC_ERROR TLDevice::DevGetPort(PORT_HANDLE* port) {
  return device_.Call([&](DEV_HANDLE device) {
    const GC_ERROR rc = producer_->DevGetPort(device, port);
    if (rc == GC_ERR_SUCCESS && port != nullptr) remote_ = *port;
    return rc;
  });
}
GC_ERROR TLDevice::DevGetNumDataStreams(uint32_t* count) {
  return device_.Call(producer_->DevGetNumDataStreams, count);
}
GC_ERROR TLDevice::DevGetDataStreamID(uint32_t index, char* id, size_t* size) {
  return device_.Call(producer_->DevGetDataStreamID, index, id, size);
}
GC_ERROR TLDevice::DevOpenDataStream(const char* id, DS_HANDLE* stream) {
  return device_.Call(producer_->DevOpenDataStream, id, stream);
}
GC_ERROR TLDevice::DevGetInfo(DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
  return device_.Call(producer_->DevGetInfo, cmd, type, buffer, size);
}

// The owner closes its streams first, then the device (the closer given in the constructor).
GC_ERROR TLDevice::DevClose() { return device_.CloseForGood(); }

GC_ERROR TLDevice::CloseForReopen() { return device_.CloseForReopen(); }

// Port calls carry their own port handle: they are refused once the device is closed, since the
// remote port goes with it, and when the port is not the one of the handle now held.
template <typename Entry, typename Buffer>
GC_ERROR TLDevice::OnRemotePort(Entry entry, PORT_HANDLE port, uint64_t address, Buffer buffer, size_t* size) {
  return device_.Call([&](DEV_HANDLE) -> GC_ERROR {
    if (port == nullptr || port != remote_.load()) return GC_ERR_INVALID_HANDLE;
    return entry(port, address, buffer, size);
  });
}
GC_ERROR TLDevice::GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size) {
  return OnRemotePort(producer_->GCReadPort, port, address, buffer, size);
}
GC_ERROR TLDevice::GCWritePort(PORT_HANDLE port, uint64_t address, const void* buffer, size_t* size) {
  return OnRemotePort(producer_->GCWritePort, port, address, buffer, size);
}

void TLDevice::SetHandle(DEV_HANDLE handle) { SetHandle(handle, nullptr); }

void TLDevice::SetHandle(DEV_HANDLE handle, const detail::HandleOwner* interface) {
  // The remote port is known before the handle is: a call that holds the new handle reads through
  // the new port.
  PORT_HANDLE remote = nullptr;
  if (handle != nullptr && producer_->DevGetPort(handle, &remote) != GC_ERR_SUCCESS) remote = nullptr;
  device_.Close();
  remote_ = remote;
  // Closed for good meanwhile (its interface closes): the owner closes the new handle at once.
  device_.Reopen(handle, interface);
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
