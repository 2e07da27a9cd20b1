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
  stream_.Open(handle, device);
}

TLStream::~TLStream() = default;

// Each call holds the owner of its handle for the call: a close waits for it.
GC_ERROR TLStream::GCRegisterEvent(EVENT_TYPE type) {
  return stream_.Call([&](DS_HANDLE stream) {
    EVENT_HANDLE event = nullptr;
    const GC_ERROR rc = producer_->GCRegisterEvent(stream, type, &event);
    if (rc == GC_ERR_SUCCESS && type == ::EVENT_NEW_BUFFER) newBufferEvent_.Open(event, &stream_);
    return rc;
  });
}
GC_ERROR TLStream::GCUnregisterEvent(EVENT_TYPE type) {
  return stream_.Call([&](DS_HANDLE stream) {
    // Without a registered new-buffer event there is none to close, and the producer is asked all
    // the same.
    EVENT_HANDLE event = type == ::EVENT_NEW_BUFFER ? newBufferEvent_.Peek() : nullptr;
    if (event == nullptr) return producer_->GCUnregisterEvent(stream, type);
    // The event's calls in flight return first (a wait is ended by a kill); a registration that
    // stays (the producer refused) keeps its event.
    const GC_ERROR rc = newBufferEvent_.Close();
    if (rc != GC_ERR_SUCCESS && rc != detail::HandleOwner::kNoHandleClosed) newBufferEvent_.Reopen(event, &stream_);
    return rc;
  });
}
GC_ERROR TLStream::EventGetData(void* buffer, size_t* size, uint64_t timeout) {
  return newBufferEvent_.Call(producer_->EventGetData, buffer, size, timeout);
}
GC_ERROR TLStream::EventGetDataInfo(const void* inBuffer, size_t inSize, EVENT_DATA_INFO_CMD cmd, INFO_DATATYPE* type,
                                    void* out, size_t* size) {
  return newBufferEvent_.Call(producer_->EventGetDataInfo, inBuffer, inSize, cmd, type, out, size);
}
GC_ERROR TLStream::EventGetInfo(EVENT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
  return newBufferEvent_.Call(producer_->EventGetInfo, cmd, type, buffer, size);
}
GC_ERROR TLStream::EventFlush() { return newBufferEvent_.Call(producer_->EventFlush); }
GC_ERROR TLStream::EventKill() { return newBufferEvent_.Call(producer_->EventKill); }
GC_ERROR TLStream::DSAnnounceBuffer(void* buffer, size_t size, void* userData, BUFFER_HANDLE* handle) {
  return stream_.Call(producer_->DSAnnounceBuffer, buffer, size, userData, handle);
}
GC_ERROR TLStream::DSAllocAndAnnounceBuffer(size_t size, void* userData, BUFFER_HANDLE* handle) {
  return stream_.Call(producer_->DSAllocAndAnnounceBuffer, size, userData, handle);
}
GC_ERROR TLStream::DSFlushQueue(ACQ_QUEUE_TYPE operation) { return stream_.Call(producer_->DSFlushQueue, operation); }
GC_ERROR TLStream::DSStartAcquisition(ACQ_START_FLAGS flags, uint64_t count) {
  return stream_.Call(producer_->DSStartAcquisition, flags, count);
}
GC_ERROR TLStream::DSStopAcquisition(ACQ_STOP_FLAGS flags) { return stream_.Call(producer_->DSStopAcquisition, flags); }
GC_ERROR TLStream::DSGetInfo(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
  return stream_.Call(producer_->DSGetInfo, cmd, type, buffer, size);
}
GC_ERROR TLStream::DSGetBufferID(uint32_t index, BUFFER_HANDLE* handle) {
  return stream_.Call(producer_->DSGetBufferID, index, handle);
}
// The forwarder of the entry point; the stream's own close is Close.
GC_ERROR TLStream::DSClose() { return stream_.Close(); }
GC_ERROR TLStream::DSRevokeBuffer(BUFFER_HANDLE buffer, void** base, void** userData) {
  return stream_.Call(producer_->DSRevokeBuffer, buffer, base, userData);
}
GC_ERROR TLStream::DSQueueBuffer(BUFFER_HANDLE buffer) { return stream_.Call(producer_->DSQueueBuffer, buffer); }
GC_ERROR TLStream::DSGetBufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type, void* out,
                                   size_t* size) {
  return stream_.Call(producer_->DSGetBufferInfo, buffer, cmd, type, out, size);
}
GC_ERROR TLStream::DSGetBufferChunkData(BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* count) {
  return stream_.Call(producer_->DSGetBufferChunkData, buffer, chunks, count);
}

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
