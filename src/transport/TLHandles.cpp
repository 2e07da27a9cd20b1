/*
 * Forwards GenTL system and interface operations to the producer's entry points through a
 * HandleOwner, which supplies the handle and holds it for the length of the call. TLSystem::Open
 * gives the owner its handle, and OpenInterface then creates TLInterface wrappers whose owners are
 * children of the system's. Both constructors install the close hook before a handle can arrive,
 * so Close has the right entry point to call.
 */
#include "transport/TLHandles.h"

namespace Kelvorane {

TLSystem::TLSystem(std::string systemName, GenTLProducerPtr producerRef)
    : name(std::move(systemName)), producer(std::move(producerRef)) {
  // The hook captures this, so the object must stay at its address; copying is deleted in the
  // class. The producer member is declared before owner and thus destroyed after it, which keeps
  // it valid for as long as the hook exists.
  owner.SetClose([this](void* h) { return producer->TLClose(h); });
}

TLSystem::~TLSystem() = default;

GC_ERROR TLSystem::Open() {
  TL_HANDLE opened = nullptr;
  const GC_ERROR rc = producer->TLOpen(&opened);
  // On failure the owner receives nothing, and the caller gets the producer's status.
  if (rc == GC_ERR_SUCCESS) owner.Open(opened);
  return rc;
}

// The interfaces opened on the system close first (the owner's children), then TLClose.
GC_ERROR TLSystem::Close() { return owner.CloseForGood(); }

GC_ERROR TLSystem::GetInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) const {
  // Call puts the held handle in front of these arguments, so the list starts with the entry
  // point's second parameter.
  return owner.Call(producer->TLGetInfo, command, type, buffer, size);
}

GC_ERROR TLSystem::GetNumInterfaces(uint32_t* count) const { return owner.Call(producer->TLGetNumInterfaces, count); }

GC_ERROR TLSystem::GetInterfaceID(uint32_t index, char* buffer, size_t* size) const {
  return owner.Call(producer->TLGetInterfaceID, index, buffer, size);
}

GC_ERROR TLSystem::GetInterfaceInfo(const char* interfaceID, INTERFACE_INFO_CMD command, INFO_DATATYPE* type,
                                    void* buffer, size_t* size) const {
  return owner.Call(producer->TLGetInterfaceInfo, interfaceID, command, type, buffer, size);
}

GC_ERROR TLSystem::OpenInterface(const char* interfaceID, std::shared_ptr<TLInterface>& out) const {
  // Held until the wrapper has the handle: the system's close comes after and closes it first.
  out.reset();
  // The wrapper is built inside the call, while the system is held. A failed open passes a null
  // handle, and the wrapper then never becomes a child of the system.
  const GC_ERROR rc = owner.Call([&](TL_HANDLE system) {
    IF_HANDLE opened = nullptr;
    const GC_ERROR opening = producer->TLOpenInterface(system, interfaceID, &opened);
    out = std::make_shared<TLInterface>(name, producer, opening == GC_ERR_SUCCESS ? opened : nullptr, &owner);
    return opening;
  });
  // Reached with out still empty when Call did not run the lambda, as after Close. The caller gets
  // a wrapper without a handle, so out is not null on a normal return.
  if (!out) out = std::make_shared<TLInterface>(name, producer, nullptr);
  return rc;
}

GC_ERROR TLSystem::UpdateInterfaceList(bool8_t* changed, uint64_t timeout) const {
  // The system stays held while the producer works through the timeout, so a concurrent Close can
  // wait that long.
  return owner.Call(producer->TLUpdateInterfaceList, changed, timeout);
}

TLInterface::TLInterface(std::string interfaceName, GenTLProducerPtr producerRef, IF_HANDLE h,
                         const detail::HandleOwner* system)
    : name(std::move(interfaceName)), producer(std::move(producerRef)) {
  owner.SetClose([this](void* handle) { return producer->IFClose(handle); });
  // A null handle leaves the owner unopened. A null system with a valid handle opens it without a
  // parent, and no system close will then reach it.
  if (h != nullptr) owner.Open(h, system);
}

TLInterface::~TLInterface() = default;

// The devices opened on the interface close first (the owner's children), then IFClose.
GC_ERROR TLInterface::Close() { return owner.CloseForGood(); }

GC_ERROR TLInterface::GetInfo(INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) const {
  return owner.Call(producer->IFGetInfo, command, type, buffer, size);
}

GC_ERROR TLInterface::GetNumDevices(uint32_t* count) const { return owner.Call(producer->IFGetNumDevices, count); }

GC_ERROR TLInterface::GetDeviceID(uint32_t index, char* buffer, size_t* size) const {
  return owner.Call(producer->IFGetDeviceID, index, buffer, size);
}

GC_ERROR TLInterface::UpdateDeviceList(bool8_t* changed, uint64_t timeout) const {
  return owner.Call(producer->IFUpdateDeviceList, changed, timeout);
}

GC_ERROR TLInterface::GetDeviceInfo(const char* deviceID, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                                    size_t* size) const {
  return owner.Call(producer->IFGetDeviceInfo, deviceID, command, type, buffer, size);
}

GC_ERROR TLInterface::OpenDevice(const char* deviceID, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* device) const {
  // Hands out the raw device handle without recording it as a child here. The hold ends on return,
  // so a caller that wants the device closed before the interface must link it through Owner().
  return owner.Call(producer->IFOpenDevice, deviceID, flags, device);
}

GC_ERROR TLInterface::SendActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, uint64_t actionTime,
                                        uint32_t* resultCount, ::ActionCommandResult* results) const {
  return owner.Call(producer->IFSendActionCommand, deviceKey, groupKey, groupMask, actionTime, resultCount, results);
}

}  // namespace Kelvorane
