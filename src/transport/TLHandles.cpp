#include "transport/TLHandles.h"

namespace Kelvorane {

TLSystem::TLSystem(std::string systemName, GenTLProducerPtr producerRef)
    : name(std::move(systemName)), producer(std::move(producerRef)) {}

TLSystem::~TLSystem() = default;

GC_ERROR TLSystem::Open() {
  TL_HANDLE opened = nullptr;
  const GC_ERROR rc = producer->TLOpen(&opened);
  handle.store(rc == GC_ERR_SUCCESS ? opened : nullptr);
  return rc;
}

GC_ERROR TLSystem::Close() {
  TL_HANDLE h = handle.exchange(nullptr);
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer->TLClose(h);
}

GC_ERROR TLSystem::GetNumInterfaces(uint32_t* count) const {
  TL_HANDLE h = handle.load();
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer->TLGetNumInterfaces(h, count);
}

GC_ERROR TLSystem::GetInterfaceID(uint32_t index, char* buffer, size_t* size) const {
  TL_HANDLE h = handle.load();
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer->TLGetInterfaceID(h, index, buffer, size);
}

GC_ERROR TLSystem::OpenInterface(const char* interfaceID, std::shared_ptr<TLInterface>& out) const {
  TL_HANDLE h = handle.load();
  IF_HANDLE opened = nullptr;
  const GC_ERROR rc =
      h == nullptr ? GC_ERR_INVALID_HANDLE : producer->TLOpenInterface(h, interfaceID, &opened);
  out = std::make_shared<TLInterface>(name, producer, rc == GC_ERR_SUCCESS ? opened : nullptr);
  return rc;
}

GC_ERROR TLSystem::UpdateInterfaceList(bool8_t* changed, uint64_t timeout) const {
  TL_HANDLE h = handle.load();
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer->TLUpdateInterfaceList(h, changed, timeout);
}

TLInterface::TLInterface(std::string interfaceName, GenTLProducerPtr producerRef, IF_HANDLE h)
    : name(std::move(interfaceName)), producer(std::move(producerRef)), handle(h) {}

TLInterface::~TLInterface() = default;

GC_ERROR TLInterface::Close() {
  IF_HANDLE h = handle.exchange(nullptr);
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer->IFClose(h);
}

GC_ERROR TLInterface::GetNumDevices(uint32_t* count) const {
  IF_HANDLE h = handle.load();
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer->IFGetNumDevices(h, count);
}

GC_ERROR TLInterface::GetDeviceID(uint32_t index, char* buffer, size_t* size) const {
  IF_HANDLE h = handle.load();
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer->IFGetDeviceID(h, index, buffer, size);
}

GC_ERROR TLInterface::UpdateDeviceList(bool8_t* changed, uint64_t timeout) const {
  IF_HANDLE h = handle.load();
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer->IFUpdateDeviceList(h, changed, timeout);
}

GC_ERROR TLInterface::GetDeviceInfo(const char* deviceID, DEVICE_INFO_CMD command,
                                    INFO_DATATYPE* type, void* buffer, size_t* size) const {
  IF_HANDLE h = handle.load();
  return h == nullptr ? GC_ERR_INVALID_HANDLE
                      : producer->IFGetDeviceInfo(h, deviceID, command, type, buffer, size);
}

GC_ERROR TLInterface::OpenDevice(const char* deviceID, DEVICE_ACCESS_FLAGS flags,
                                 DEV_HANDLE* device) const {
  IF_HANDLE h = handle.load();
  return h == nullptr ? GC_ERR_INVALID_HANDLE : producer->IFOpenDevice(h, deviceID, flags, device);
}

GC_ERROR TLInterface::SendActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask,
                                        uint64_t actionTime, uint32_t* resultCount,
                                        ::ActionCommandResult* results) const {
  IF_HANDLE h = handle.load();
  return h == nullptr ? GC_ERR_INVALID_HANDLE
                      : producer->IFSendActionCommand(h, deviceKey, groupKey, groupMask,
                                                      actionTime, resultCount, results);
}

}  // namespace Kelvorane
