#include "camera/TLStream.h"

#include "transport/GenTLProducer.h"

namespace Kelvorane {

TLStream::TLStream(std::shared_ptr<GenTLProducer> producer, DS_HANDLE handle)
    : producer_(std::move(producer)), handle_(handle) {}

TLStream::~TLStream() {
  handle_ = nullptr;
  newBufferEvent_ = nullptr;
}

// Each call counts itself in flight before it looks at the handle: a close waits for it.
#define KELV_STREAM_CALL(call)                                      \
  const detail::InFlightCalls::Call inFlight(calls_);               \
  DS_HANDLE h = handle_.load();                                     \
  if (closed_.load() || h == nullptr) return GC_ERR_INVALID_HANDLE; \
  return producer_->call

#define KELV_EVENT_CALL(call)                                       \
  const detail::InFlightCalls::Call inFlight(calls_);               \
  EVENT_HANDLE e = newBufferEvent_.load();                          \
  if (closed_.load() || e == nullptr) return GC_ERR_INVALID_HANDLE; \
  return producer_->call

GC_ERROR TLStream::GCRegisterEvent(EVENT_TYPE type) {
  const detail::InFlightCalls::Call inFlight(calls_);
  DS_HANDLE h = handle_.load();
  if (closed_.load() || h == nullptr) return GC_ERR_INVALID_HANDLE;
  EVENT_HANDLE event = nullptr;
  const GC_ERROR rc = producer_->GCRegisterEvent(h, type, &event);
  if (rc == GC_ERR_SUCCESS) newBufferEvent_ = event;
  return rc;
}
GC_ERROR TLStream::GCUnregisterEvent(EVENT_TYPE type) {
  const detail::InFlightCalls::Call inFlight(calls_);
  DS_HANDLE h = handle_.load();
  if (closed_.load() || h == nullptr) return GC_ERR_INVALID_HANDLE;
  const GC_ERROR rc = producer_->GCUnregisterEvent(h, type);
  if (rc == GC_ERR_SUCCESS && type == ::EVENT_NEW_BUFFER) newBufferEvent_ = nullptr;
  return rc;
}
GC_ERROR TLStream::EventGetData(void* buffer, size_t* size, uint64_t timeout) {
  KELV_EVENT_CALL(EventGetData(e, buffer, size, timeout));
}
GC_ERROR TLStream::EventGetDataInfo(const void* inBuffer, size_t inSize, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                    void* out, size_t* size) {
  KELV_EVENT_CALL(EventGetDataInfo(e, inBuffer, inSize, cmd, type, out, size));
}
GC_ERROR TLStream::EventGetInfo(EVENT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
  KELV_EVENT_CALL(EventGetInfo(e, cmd, type, buffer, size));
}
GC_ERROR TLStream::EventFlush() { KELV_EVENT_CALL(EventFlush(e)); }
GC_ERROR TLStream::EventKill() { KELV_EVENT_CALL(EventKill(e)); }
GC_ERROR TLStream::DSAnnounceBuffer(void* buffer, size_t size, void* userData, BUFFER_HANDLE* handle) {
  KELV_STREAM_CALL(DSAnnounceBuffer(h, buffer, size, userData, handle));
}
GC_ERROR TLStream::DSAllocAndAnnounceBuffer(size_t size, void* userData, BUFFER_HANDLE* handle) {
  KELV_STREAM_CALL(DSAllocAndAnnounceBuffer(h, size, userData, handle));
}
GC_ERROR TLStream::DSFlushQueue(ACQ_QUEUE_TYPE operation) { KELV_STREAM_CALL(DSFlushQueue(h, operation)); }
GC_ERROR TLStream::DSStartAcquisition(ACQ_START_FLAGS flags, uint64_t count) {
  KELV_STREAM_CALL(DSStartAcquisition(h, flags, count));
}
GC_ERROR TLStream::DSStopAcquisition(ACQ_STOP_FLAGS flags) { KELV_STREAM_CALL(DSStopAcquisition(h, flags)); }
GC_ERROR TLStream::DSGetInfo(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
  KELV_STREAM_CALL(DSGetInfo(h, cmd, type, buffer, size));
}
GC_ERROR TLStream::DSGetBufferID(uint32_t index, BUFFER_HANDLE* handle) {
  KELV_STREAM_CALL(DSGetBufferID(h, index, handle));
}
GC_ERROR TLStream::DSClose() { KELV_STREAM_CALL(DSClose(h)); }
GC_ERROR TLStream::DSRevokeBuffer(BUFFER_HANDLE buffer, void** base, void** userData) {
  KELV_STREAM_CALL(DSRevokeBuffer(h, buffer, base, userData));
}
GC_ERROR TLStream::DSQueueBuffer(BUFFER_HANDLE buffer) { KELV_STREAM_CALL(DSQueueBuffer(h, buffer)); }
GC_ERROR TLStream::DSGetBufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* out,
                                   size_t* size) {
  KELV_STREAM_CALL(DSGetBufferInfo(h, buffer, cmd, type, out, size));
}
GC_ERROR TLStream::DSGetBufferChunkData(BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* count) {
  KELV_STREAM_CALL(DSGetBufferChunkData(h, buffer, chunks, count));
}

#undef KELV_STREAM_CALL
#undef KELV_EVENT_CALL

void TLStream::SetHandle(DS_HANDLE handle) {
  handle_ = handle;
  newBufferEvent_ = nullptr;
  closed_ = false;
}
DS_HANDLE TLStream::GetHandle() { return handle_.load(); }
std::shared_ptr<GenTLProducer> TLStream::GetProducer() { return producer_; }

void TLStream::Close() {
  if (closed_.exchange(true)) return;
  // A call on another thread that looked before (an image's release or buffer query) returns first;
  // an event wait in flight is ended by a kill, repeated while it lasts (one that comes before the
  // wait starts may be forgotten).
  calls_.WaitForNone([this] {
    if (EVENT_HANDLE e = newBufferEvent_.load()) producer_->EventKill(e);
  });
  DS_HANDLE h = handle_.load();
  if (h == nullptr) return;
  // Only a registration the wrapper made is withdrawn: after a failed or withdrawn one there is
  // no event handle to close.
  if (newBufferEvent_.exchange(nullptr) != nullptr) producer_->GCUnregisterEvent(h, ::EVENT_NEW_BUFFER);
  producer_->DSClose(h);
}

}  // namespace Kelvorane
