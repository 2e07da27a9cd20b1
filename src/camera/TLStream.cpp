#include "camera/TLStream.h"

#include "transport/GenTLProducer.h"

namespace Kelvorane {

TLStream::TLStream(std::shared_ptr<GenTLProducer> producer, DS_HANDLE handle, const detail::HandleOwner* device)
    : producer_(std::move(producer)) {
  // The stream's close waits for its own calls in flight (an image's release or buffer query, a
  // GetNextImage that holds the stream for its image), then closes its new-buffer event (its child:
  // a wait in flight is ended by a kill, repeated while it lasts, as one that comes before the wait
  // starts may be forgotten; only a registration the wrapper made is withdrawn), then DSClose.
  stream_.SetClose([this](void* h) { return producer_->DSClose(h); });
  newBufferEvent_.SetClose(
      [this](void*) {
        DS_HANDLE h = stream_.Peek();
        return h == nullptr ? detail::HandleOwner::kNoHandleClosed
                            : producer_->GCUnregisterEvent(h, ::EVENT_NEW_BUFFER);
      },
      [this] { KillNewBufferWait(); });
  newBufferEvent_.Close();  // no event until the wrapper registers one
  stream_.Reopen(handle, device);
}

TLStream::~TLStream() = default;

// Each call holds the owner of its handle for the call: a close waits for it.
#define KELV_STREAM_CALL(call)                   \
  const detail::HandleOwner::Hold hold(stream_); \
  if (!hold) return GC_ERR_INVALID_HANDLE;       \
  DS_HANDLE h = hold.Handle();                   \
  return producer_->call

#define KELV_EVENT_CALL(call)                            \
  const detail::HandleOwner::Hold hold(newBufferEvent_); \
  if (!hold) return GC_ERR_INVALID_HANDLE;               \
  EVENT_HANDLE e = hold.Handle();                        \
  return producer_->call

GC_ERROR TLStream::GCRegisterEvent(EVENT_TYPE type) {
  const detail::HandleOwner::Hold hold(stream_);
  if (!hold) return GC_ERR_INVALID_HANDLE;
  EVENT_HANDLE event = nullptr;
  const GC_ERROR rc = producer_->GCRegisterEvent(hold.Handle(), type, &event);
  if (rc == GC_ERR_SUCCESS && type == ::EVENT_NEW_BUFFER) newBufferEvent_.Reopen(event, &stream_);
  return rc;
}
GC_ERROR TLStream::GCUnregisterEvent(EVENT_TYPE type) {
  const detail::HandleOwner::Hold hold(stream_);
  if (!hold) return GC_ERR_INVALID_HANDLE;
  if (type != ::EVENT_NEW_BUFFER) return producer_->GCUnregisterEvent(hold.Handle(), type);
  // The event's calls in flight return first (a wait is ended by a kill); a registration that stays
  // (the producer refused) keeps its event.
  // Without a registered event there is none to close, and the producer is asked all the same.
  EVENT_HANDLE event = newBufferEvent_.Peek();
  if (event == nullptr) return producer_->GCUnregisterEvent(hold.Handle(), type);
  const GC_ERROR rc = newBufferEvent_.Close();
  if (rc != GC_ERR_SUCCESS && rc != detail::HandleOwner::kNoHandleClosed) newBufferEvent_.Reopen(event, &stream_);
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
// The forwarder of the entry point; the stream's own close is Close.
GC_ERROR TLStream::DSClose() { return stream_.Close(); }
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

void TLStream::SetHandle(DS_HANDLE handle) { SetHandle(handle, nullptr); }

void TLStream::SetHandle(DS_HANDLE handle, const detail::HandleOwner* device) {
  stream_.Close();
  stream_.Reopen(handle, device);
}
DS_HANDLE TLStream::GetHandle() { return stream_.Peek(); }
std::shared_ptr<GenTLProducer> TLStream::GetProducer() { return producer_; }

void TLStream::KillNewBufferWait() {
  // The event is still open while its close waits for the calls in flight.
  if (EVENT_HANDLE e = newBufferEvent_.Peek()) producer_->EventKill(e);
}

void TLStream::Close() { stream_.Close(); }

}  // namespace Kelvorane
