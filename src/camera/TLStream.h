#pragma once
// TLStream: the wrapper of one GenTL data-stream handle and its new-buffer event, each held by its
// owner (foundation/HandleOwner.h). Each forwarder holds the owner for the call, puts the handle
// first and returns the producer's status unchanged. The wrapper closes nothing by itself; after
// Close (new-buffer event unregistered, DSClose) every call is refused with GC_ERR_INVALID_HANDLE
// without reaching the producer, so a stream kept alive by an image never calls a producer whose
// device, system or library has been closed. A call on another thread that holds the handle is in
// flight: Close waits for it to let go (killing a new-buffer wait in flight) before the producer
// closes the handle.

#include <gentl/GenTLDefs.h>

#include <atomic>
#include <memory>

#include "foundation/HandleOwner.h"

namespace Kelvorane {

class GenTLProducer;

class IGenTLStream {
 public:
  virtual ~IGenTLStream() = default;
  virtual GC_ERROR GCRegisterEvent(EVENT_TYPE type) = 0;
  virtual GC_ERROR GCUnregisterEvent(EVENT_TYPE type) = 0;
  virtual GC_ERROR EventGetData(void* buffer, size_t* size, uint64_t timeout) = 0;
  virtual GC_ERROR EventGetDataInfo(const void* inBuffer, size_t inSize, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                    void* out, size_t* size) = 0;
  virtual GC_ERROR EventGetInfo(EVENT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) = 0;
  virtual GC_ERROR EventFlush() = 0;
  virtual GC_ERROR EventKill() = 0;
  virtual GC_ERROR DSAnnounceBuffer(void* buffer, size_t size, void* userData, BUFFER_HANDLE* handle) = 0;
  virtual GC_ERROR DSAllocAndAnnounceBuffer(size_t size, void* userData, BUFFER_HANDLE* handle) = 0;
  virtual GC_ERROR DSFlushQueue(ACQ_QUEUE_TYPE operation) = 0;
  virtual GC_ERROR DSStartAcquisition(ACQ_START_FLAGS flags, uint64_t count) = 0;
  virtual GC_ERROR DSStopAcquisition(ACQ_STOP_FLAGS flags) = 0;
  virtual GC_ERROR DSGetInfo(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) = 0;
  virtual GC_ERROR DSGetBufferID(uint32_t index, BUFFER_HANDLE* handle) = 0;
  virtual GC_ERROR DSClose() = 0;
  virtual GC_ERROR DSRevokeBuffer(BUFFER_HANDLE buffer, void** base, void** userData) = 0;
  virtual GC_ERROR DSQueueBuffer(BUFFER_HANDLE buffer) = 0;
  virtual GC_ERROR DSGetBufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* out,
                                   size_t* size) = 0;
  virtual GC_ERROR DSGetBufferChunkData(BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* count) = 0;
  virtual void SetHandle(DS_HANDLE handle) = 0;
  virtual DS_HANDLE GetHandle() = 0;
  virtual std::shared_ptr<GenTLProducer> GetProducer() = 0;
};

class TLStream : public IGenTLStream {
 public:
  // `device`: the owner of the device the stream was opened on, held for the open (the stream is
  // then its child, closed before it).
  TLStream(std::shared_ptr<GenTLProducer> producer, DS_HANDLE handle, const detail::HandleOwner* device = nullptr);
  ~TLStream() override;

  GC_ERROR GCRegisterEvent(EVENT_TYPE type) override;
  // A withdrawn new-buffer registration leaves no event handle behind: the event calls are then
  // refused like those of a closed wrapper.
  GC_ERROR GCUnregisterEvent(EVENT_TYPE type) override;
  GC_ERROR EventGetData(void* buffer, size_t* size, uint64_t timeout) override;
  GC_ERROR EventGetDataInfo(const void* inBuffer, size_t inSize, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                            void* out, size_t* size) override;
  GC_ERROR EventGetInfo(EVENT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) override;
  GC_ERROR EventFlush() override;
  GC_ERROR EventKill() override;
  GC_ERROR DSAnnounceBuffer(void* buffer, size_t size, void* userData, BUFFER_HANDLE* handle) override;
  GC_ERROR DSAllocAndAnnounceBuffer(size_t size, void* userData, BUFFER_HANDLE* handle) override;
  GC_ERROR DSFlushQueue(ACQ_QUEUE_TYPE operation) override;
  GC_ERROR DSStartAcquisition(ACQ_START_FLAGS flags, uint64_t count) override;
  GC_ERROR DSStopAcquisition(ACQ_STOP_FLAGS flags) override;
  GC_ERROR DSGetInfo(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) override;
  GC_ERROR DSGetBufferID(uint32_t index, BUFFER_HANDLE* handle) override;
  GC_ERROR DSClose() override;
  GC_ERROR DSRevokeBuffer(BUFFER_HANDLE buffer, void** base, void** userData) override;
  GC_ERROR DSQueueBuffer(BUFFER_HANDLE buffer) override;
  GC_ERROR DSGetBufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* out,
                           size_t* size) override;
  GC_ERROR DSGetBufferChunkData(BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* count) override;
  void SetHandle(DS_HANDLE handle) override;
  // A handle opened again on the device whose owner the caller holds (see the constructor).
  void SetHandle(DS_HANDLE handle, const detail::HandleOwner* device);
  DS_HANDLE GetHandle() override;
  std::shared_ptr<GenTLProducer> GetProducer() override;

  // Refuses every call from now on, waits for the calls in flight, then unregisters the new-buffer
  // event (when the wrapper registered it) and closes the stream (results ignored); the wrapper
  // refuses until SetHandle gives it a new handle. Idempotent.
  void Close();
  bool IsClosed() const { return !stream_.IsOpen(); }
  // The owner of the stream handle: a caller that makes many calls for one image holds it once
  // (HandleOwner::Hold), and the calls nested in that hold pay nothing for it.
  const detail::HandleOwner& StreamOwner() const { return stream_; }

 private:
  // A new-buffer wait in flight ends (its close waits for it).
  void KillNewBufferWait();

  const std::shared_ptr<GenTLProducer> producer_;
  detail::HandleOwner stream_;
  detail::HandleOwner newBufferEvent_;  // the event the wrapper registered (none: closed)
};

}  // namespace Kelvorane
