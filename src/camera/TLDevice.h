#pragma once
// TLDevice: the wrapper of one open GenTL device handle, held by its owner
// (foundation/HandleOwner.h), and the producer it came from. Every device function of the camera
// goes through it; each forwarder holds the owner for the call and returns the producer's status
// unchanged. The wrapper never closes the device by itself. It closes in one of two ways: for a
// reopen (CloseForReopen, then SetHandle with the new handle) or for good (DevClose: the device
// went away or its interface closes; SetHandle then gives it no handle again). Once closed, every
// call is refused with GC_ERR_INVALID_HANDLE without reaching the producer; a call on another
// thread that holds the handle returns before the producer closes it. Port calls are refused unless
// they name the remote port of the handle now held (a caller that took the port before a reopen).

#include <gentl/GenTLDefs.h>

#include <atomic>
#include <memory>
#include <string>

#include "foundation/HandleOwner.h"

namespace Kelvorane {

class GenTLProducer;
class TLInterface;
class TLStream;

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
  // The handle opened on the interface whose owner the caller holds (`interface`): the device is
  // then its child, closed before it.
  void SetHandle(DEV_HANDLE handle, const detail::HandleOwner* interface);
  DEV_HANDLE GetHandle() override;
  GC_ERROR GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size) override;
  GC_ERROR GCWritePort(PORT_HANDLE port, uint64_t address, const void* buffer, size_t* size) override;
  std::shared_ptr<GenTLProducer> GetProducer() override;
  std::string GetName() override;

  // Opens the device (IFOpenDevice) under a hold of its interface and gives the owner the handle
  // (SetHandle): the interface's close comes after it and closes the device first. The producer's
  // status; on success GetHandle may still be null (the producer gave no handle).
  GC_ERROR Open(const TLInterface& interface, const char* deviceID, DEVICE_ACCESS_FLAGS flags);
  // Opens a data stream of the device under a hold of it (DevOpenDataStream) and gives its handle to
  // `stream` (made when null): the stream is the device's child. `handle` answers the handle given.
  GC_ERROR OpenStream(const char* streamID, std::shared_ptr<TLStream>& stream, DS_HANDLE* handle);
  // What the object over the device does before its interface closes it (HandleOwner::Ending).
  void SetEnding(detail::HandleOwner::Ending ending) { device_.SetEnding(std::move(ending)); }
  // Closes for a reopen: the calls in flight return first; IsReopening until SetHandle gives the
  // new handle or EndReopen says there is none. The producer's answer to DevClose is returned.
  GC_ERROR CloseForReopen();
  void EndReopen() { device_.EndReopen(); }
  // The first half of CloseForReopen and DevClose for a caller that closes under its locks
  // (HandleOwner::RefuseForReopen): the calls of other threads on the device and its streams return
  // first, with no lock held.
  void RefuseForReopen() { device_.RefuseForReopen(); }
  void RefuseForGood() { device_.RefuseForGood(); }
  bool IsClosed() const { return !device_.IsOpen(); }
  bool IsClosedForGood() const { return device_.IsClosedForGood(); }
  bool IsReopening() const { return device_.IsReopening(); }
  // The owner of the handle: a caller that asks several things of one handle holds it once
  // (HandleOwner::Hold) and no reopen swaps the handle meanwhile.
  const detail::HandleOwner& DeviceOwner() const { return device_; }
  // The remote port of the handle now held (null while closed).
  PORT_HANDLE RemotePort() const { return remote_.load(); }
  // The device's serial number (DEVICE_INFO_SERIAL_NUMBER); empty when the producer gives none.
  std::string GetSerialNumber();

 private:
  const std::string name_;
  const std::shared_ptr<GenTLProducer> producer_;
  detail::HandleOwner device_;
  std::atomic<PORT_HANDLE> remote_{nullptr};  // the remote port of the handle device_ holds (DevGetPort)

  // A read or write of the remote port under a hold of the device.
  template <typename Entry, typename Buffer>
  GC_ERROR OnRemotePort(Entry entry, PORT_HANDLE port, uint64_t address, Buffer buffer, size_t* size);
};

}  // namespace Kelvorane
