#pragma once
// Port: the register port of one GenTL module (system, interface, device module, data stream or
// the remote device). A node map reads and writes registers through it; each access becomes
// GCReadPort or GCWritePort on the module's port handle, made under a hold of the owner of the
// module's handle (the device's for the remote device) while that owner holds the handle the port
// was made for. The access mode is fixed when the port is made; a module reopened with another
// access needs a new Port.
#include <gentl/GenTLDefs.h>

#include <atomic>
#include <memory>
#include <string>

#include <kelvorane/KelvGenApi/PortImpl.h>
#include "foundation/HandleOwner.h"
#include "transport/GenTLProducer.h"

namespace Kelvorane {

// The module a port belongs to: the owner of its handle, held for every access, and the handle the
// port was made for. Once the owner refuses (the handle closed) or holds another handle (a reopen),
// every access fails without reaching the producer: with -1002 "System instance has not been
// initialized." for the port of a system or interface, which goes with the system (its last release,
// or the interface's close), else with -1006 (GC_ERR_INVALID_HANDLE) and the usual failure text.
// A port made with no owner (a module the caller keeps open) is never refused.
struct PortModule {
  using Under = detail::HandleOwner::Hold::Under;
  std::shared_ptr<const detail::HandleOwner> owner;
  void* handle = nullptr;
  bool goesWithSystem = false;
  // kClosersLock: the module's closes after a refusal are made under the lock of the node map the
  // port serves (a camera's device module and streams), under which its reads are made.
  Under under = Under::kNothing;

  // The module of `wrapper`, whose member `owner` owns `handle`.
  template <typename Wrapper>
  static PortModule Of(const std::shared_ptr<Wrapper>& wrapper, const detail::HandleOwner& owner, void* handle,
                       bool goesWithSystem = false, Under under = Under::kNothing) {
    return {std::shared_ptr<const detail::HandleOwner>(wrapper, &owner), handle, goesWithSystem, under};
  }
};

class Port : public GenApi::CPortImpl {
 public:
  // Throws -1009 for an empty handle, or the failure of an access-flag query.
  Port(GenTLProducerPtr producer, PORT_HANDLE portHandle, PortModule module = {});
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

 private:
  [[noreturn]] void RaiseAccessFailure(const char* function, const char* format, int64_t address, GC_ERROR rc) const;
  // Runs `access` under a hold of the module's owner while it holds the port's handle: false, without
  // running it, when the owner refuses or holds another handle (a system's or interface's port then
  // throws -1002, naming `function`).
  template <typename Access>
  bool OnModule(const char* function, Access access) const;

  GenTLProducerPtr producer;
  PORT_HANDLE portHandle;
  GenApi::EAccessMode accessMode;
  std::string deviceSerial;  // empty: ask the producer
  const PortModule module;
};

}  // namespace Kelvorane
