#pragma once
// TLSystem and TLInterface: one GenTL system or interface handle together with a shared
// reference to its producer module. Each operation forwards to one entry point and returns the
// GenTL status unchanged. Closing is explicit (Close); after it the wrapper answers -1006
// without calling the producer, so objects that outlive the module's handle (a camera held
// after its interface was closed) never hand a stale handle to the producer. Each handle has its
// owner (foundation/HandleOwner.h): every call holds it, and Close waits for the calls in flight to
// let go, closes the handles opened under it (the system's interfaces, the interface's devices),
// then closes its own (IFClose, TLClose).
#include <gentl/GenTLDefs.h>

#include <atomic>
#include <memory>
#include <string>

#include "foundation/HandleOwner.h"
#include "transport/GenTLProducer.h"

namespace Kelvorane {

class TLInterface;

class TLSystem {
 public:
  TLSystem(std::string name, GenTLProducerPtr producer);
  ~TLSystem();
  TLSystem(const TLSystem&) = delete;
  TLSystem& operator=(const TLSystem&) = delete;

  GC_ERROR Open();
  GC_ERROR Close();
  GC_ERROR GetInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) const;
  GC_ERROR GetNumInterfaces(uint32_t* count) const;
  GC_ERROR GetInterfaceID(uint32_t index, char* buffer, size_t* size) const;
  GC_ERROR GetInterfaceInfo(const char* interfaceID, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                            size_t* size) const;
  // TLOpenInterface; the wrapper is made whatever the status (use it only on success).
  GC_ERROR OpenInterface(const char* interfaceID, std::shared_ptr<TLInterface>& out) const;
  GC_ERROR UpdateInterfaceList(bool8_t* changed, uint64_t timeout) const;

  TL_HANDLE GetHandle() const { return owner.Peek(); }
  // The owner of the handle: an interface opened under a hold of it is its child (OpenInterface).
  const detail::HandleOwner& Owner() const { return owner; }
  const std::string& GetName() const { return name; }
  const GenTLProducerPtr& GetProducer() const { return producer; }

 private:
  std::string name;
  GenTLProducerPtr producer;
  detail::HandleOwner owner;
};

class TLInterface {
 public:
  // `system`: the owner of the system the interface was opened on, held for the open (the interface
  // is then its child, closed before it).
  TLInterface(std::string name, GenTLProducerPtr producer, IF_HANDLE handle,
              const detail::HandleOwner* system = nullptr);
  ~TLInterface();
  TLInterface(const TLInterface&) = delete;
  TLInterface& operator=(const TLInterface&) = delete;

  GC_ERROR Close();
  GC_ERROR GetInfo(INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) const;
  GC_ERROR GetNumDevices(uint32_t* count) const;
  GC_ERROR GetDeviceID(uint32_t index, char* buffer, size_t* size) const;
  GC_ERROR UpdateDeviceList(bool8_t* changed, uint64_t timeout) const;
  GC_ERROR GetDeviceInfo(const char* deviceID, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                         size_t* size) const;
  GC_ERROR OpenDevice(const char* deviceID, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* device) const;
  GC_ERROR SendActionCommand(uint32_t deviceKey, uint32_t groupKey, uint32_t groupMask, uint64_t actionTime,
                             uint32_t* resultCount, ::ActionCommandResult* results) const;

  IF_HANDLE GetHandle() const { return owner.Peek(); }
  // The owner of the handle: a device opened under a hold of it is its child (TLDevice::Open).
  const detail::HandleOwner& Owner() const { return owner; }
  // What the object over the interface does before the system closes it (HandleOwner::Ending).
  void SetEnding(detail::HandleOwner::Ending ending) { owner.SetEnding(std::move(ending)); }
  const std::string& GetName() const { return name; }
  const GenTLProducerPtr& GetProducer() const { return producer; }

 private:
  std::string name;
  GenTLProducerPtr producer;
  detail::HandleOwner owner;
};

}  // namespace Kelvorane
