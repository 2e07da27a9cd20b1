#include "camera/Stream.h"

#include <algorithm>
#include <chrono>
#include <new>

#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/ChunkAdapterGeneric.h>
#include <kelvorane/KelvGenApi/IBoolean.h>
#include <kelvorane/KelvGenApi/IEnumEntry.h>
#include <kelvorane/KelvGenApi/IEnumeration.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/Image.h>
#include <kelvorane/TransportLayerStream.h>
#include "camera/ImageEventHandlerInternal.h"
#include "image/ImageData.h"
#include "image/ImagePtrInternal.h"
#include "camera/TLDevice.h"
#include "foundation/CallbackWaits.h"
#include "foundation/LoggerWrapper.h"
#include "foundation/MessageCatalogue.h"
#include "foundation/NetworkAdapterHint.h"
#include "foundation/ThrowAtLevel.h"
#include "foundation/ThrowPath.h"
#include "genapi/chunkevent/StreamChunkAdapter.h"
#include "genapi/nodemap/NodeMapCall.h"
#include "transport/Port.h"
#include "transport/XmlFileUtils.h"

KELV_SOURCE_UNIT("Stream");

namespace Kelvorane {

namespace {

constexpr std::chrono::milliseconds kKillRetry{10};

bool IsAbort(const Exception& e) { return e.GetError() == KELVORANE_ERR_ABORT; }

}  // namespace

Stream::Stream(std::shared_ptr<TLDevice> device, std::string streamID)
    : streamID_(std::move(streamID)), deviceSerial_(device->GetSerialNumber()) {
  OpenAndRegister(device, false);
  try {
    XmlFileUtils::ConnectXmlToNodemap(tlStream_->GetProducer(), tlStream_->GetHandle(), streamNodeMap_, port_,
                                      std::string(), false, StreamModule());
    // The producer knows no serial number for a stream handle: a failed access names the device.
    port_->SetDeviceSerialNumber(deviceSerial_);
  } catch (const Exception& e) {
    if (e.GetError() != KELVORANE_ERR_NOT_IMPLEMENTED) {
      tlStream_->Close();
      throw;
    }
    streamNodeMap_.reset();
    port_.reset();
  }
  // Unbound when the stream has no description.
  transportLayerStream_ = std::make_shared<TransportLayerStream>(streamNodeMap_.get());
}

void Stream::OpenAndRegister(const std::shared_ptr<TLDevice>& device, bool reopen) {
  const char* function = reopen ? "ResetStreamHandle" : "Stream";
  // Opened under a hold of the device, whose close then closes the stream first.
  DS_HANDLE handle = nullptr;
  std::shared_ptr<TLStream> opened = reopen ? tlStream_ : nullptr;
  GC_ERROR rc = device->OpenStream(streamID_.c_str(), opened, &handle);
  if (rc != GC_ERR_SUCCESS) {
    KELV_THROW(rc, function, TranslateText("Could not initialize stream with ID = ") + streamID_);
  }
  if (handle == nullptr) {
    KELV_THROW(KELVORANE_ERR_INVALID_HANDLE, function,
               TranslateText("Stream handle was not opened. Stream ID = ") + streamID_);
  }
  if (!tlStream_) bufferInfoEntry_ = opened->GetProducer()->DSGetBufferInfo;
  tlStream_ = std::move(opened);
  rc = tlStream_->GCRegisterEvent(::EVENT_NEW_BUFFER);
  if (rc != GC_ERR_SUCCESS) {
    tlStream_->Close();
    KELV_THROW(rc, function, TranslateText("Could not register new buffer event "));
  }
}

Stream::~Stream() {
  // A stream its camera closed was cleared before the close (CloseHandle), unless it was closed
  // under its own acquisition thread (see CloseHandle).
  if (tlStream_ && (!tlStream_->IsClosed() || IsStreaming())) Clear();
  // Workers go before the GenTL side: their queued images give their buffers back first.
  {
    std::shared_ptr<const Workers> workers;
    {
      detail::LockGuard<detail::LibraryMutex> lock(handlerMutex_);
      workers.swap(handlers_);
      handlerCount_ = 0;
    }
  }
  if (tlStream_) tlStream_->Close();
  streaming_ = false;
  transportLayerStream_.reset();
  deviceNodeMap_ = nullptr;
  detail::LockGuard<detail::LibraryMutex> lock(bufferMapMutex_);
  bufferMap_.clear();
}

void Stream::CloseHandle() {
  // A stream closed while it acquired (its camera's interface closed it from inside one of its
  // image callbacks) is still stopped: the acquisition thread is joined, the refused calls reach
  // no producer.
  if (tlStream_ && (!tlStream_->IsClosed() || IsStreaming())) Clear();
  CloseForReopen();
}

void Stream::CloseForReopen() {
  // The node map's port goes with the handle (a read in progress holds it, and the close waits for
  // it): a TransportStream read from now on is refused without reaching the producer.
  if (tlStream_) tlStream_->Close();
}

PortModule Stream::StreamModule() const {
  return PortModule::Of(tlStream_, tlStream_->StreamOwner(), tlStream_->GetHandle(), false,
                        PortModule::Under::kClosersLock);
}

std::exception_ptr Stream::Clear() noexcept {
  // Each step on its own: one that fails does not skip the others.
  std::exception_ptr first;
  const auto step = [&first](auto&& run) {
    try {
      run();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  step([this] { StopStream(); });
  step([this] { DetachChunkAdapter(); });
  step([this] { FlushQueueAllDiscard(); });
  step([this] { RevokeImages(); });
  return first;
}

void Stream::ResetStreamHandle(std::shared_ptr<TLDevice> device) {
  // Under the node map's lock: a TransportStream read on another thread waits for the new handle
  // and port instead of meeting the closed handle or the released port. The old handle is not
  // closed here: the camera closed it before its device (CloseForReopen), and a handle still open
  // now went with the device.
  GenApi::detail::RunAsOneCall(streamNodeMap_.get(), [&] {
    OpenAndRegister(device, true);
    // A stream without a description has no node map to reconnect.
    if (streamNodeMap_) {
      const Port* before = port_.get();
      XmlFileUtils::ConnectNodemapToPort(tlStream_->GetProducer(), tlStream_->GetHandle(), streamNodeMap_, port_,
                                         StreamModule());
      if (port_ && port_.get() != before) port_->SetDeviceSerialNumber(deviceSerial_);
    }
  });
}

int Stream::GetStreamType() {
  const int cached = streamType_.load();
  if (cached >= 0) return cached;
  if (!streamNodeMap_) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetStreamType",
               GetParameterNotInitializedMessage("TransportLayerStream"));
  }
  GenApi::CPointer<GenApi::IEnumeration> type(streamNodeMap_->GetNode("StreamType"));
  GenApi::IEnumEntry* entry = type->GetCurrentEntry(false, false);
  constexpr int kCoaXPress = 3;
  if (entry != nullptr && entry->GetSymbolic() == "CXP") return kCoaXPress;
  return static_cast<int>(type->GetIntValue(false, false));
}

bool Stream::IsCRCCheckEnabled() {
  if (!streamNodeMap_) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "IsCRCCheckEnabled",
               GetParameterNotInitializedMessage("TransportLayerStream"));
  }
  GenApi::CPointer<GenApi::IBoolean> crc(streamNodeMap_->GetNode("StreamCRCCheckEnable"));
  return GenApi::IsReadable(crc) && crc->GetValue(false, false);
}

void Stream::AnnounceImage(size_t size) { AnnounceImage(size, nullptr); }

void Stream::AnnounceImage(size_t size, void* userData) {
  detail::LockGuard<detail::LibraryMutex> lock(bufferMapMutex_);
  std::shared_ptr<uint8_t> memory(new uint8_t[size], std::default_delete<uint8_t[]>());
  BUFFER_HANDLE handle = nullptr;
  const GC_ERROR rc = tlStream_->DSAnnounceBuffer(memory.get(), size, userData, &handle);
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "AnnounceImage", TranslateText("Could not announce Buffer "));
  bufferMap_[handle] = std::move(memory);
}

void Stream::AnnounceImage(size_t size, void* buffer, void* userData) {
  detail::LockGuard<detail::LibraryMutex> lock(bufferMapMutex_);
  BUFFER_HANDLE handle = nullptr;
  const GC_ERROR rc = tlStream_->DSAnnounceBuffer(buffer, size, userData, &handle);
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "AnnounceImage", TranslateText("Could not announce buffer "));
  bufferMap_[handle] = nullptr;
}

void Stream::QueueImageBuffer(void* bufferHandle) {
  detail::LockGuard<detail::LibraryMutex> lock(inputQueueMutex_);
  const GC_ERROR rc = tlStream_->DSQueueBuffer(bufferHandle);
  if (rc != GC_ERR_SUCCESS) KELV_THROW(rc, "QueueImageBuffer", TranslateText("Could not queue buffer "));
  inputQueue_.push_back(bufferHandle);
}

void Stream::RevokeImages() {
  detail::LockGuard<detail::LibraryMutex> lock(bufferMapMutex_);
  GC_ERROR first = GC_ERR_SUCCESS;
  for (auto it = bufferMap_.begin(); it != bufferMap_.end();) {
    const GC_ERROR rc = tlStream_->DSRevokeBuffer(it->first, nullptr, nullptr);
    // Producers refuse a buffer they still hold with RESOURCE_IN_USE or BUSY: it stays announced,
    // so that a retry revokes only what is left. A handle the producer no longer knows is gone
    // already: kept, the next start would queue it and fail. Every entry is tried; the caller
    // learns the first refusal.
    if (rc == GC_ERR_SUCCESS || rc == GC_ERR_INVALID_HANDLE) {
      it = bufferMap_.erase(it);
    } else {
      ++it;
    }
    if (rc != GC_ERR_SUCCESS && first == GC_ERR_SUCCESS) first = rc;
  }
  if (first != GC_ERR_SUCCESS) KELV_THROW(first, "RevokeImages", TranslateText("Could not revoke buffer."));
}

size_t Stream::GetAnnouncedCount() {
  detail::LockGuard<detail::LibraryMutex> lock(bufferMapMutex_);
  return bufferMap_.size();
}

void Stream::StartStream(uint32_t startFlags) {
  detail::UniqueLock<detail::LibraryMutex> state(stateMutex_);
  stateChanged_.wait(
      state, [&]() KELV_REQUIRES(stateMutex_) { return !threadStopping_; });  // the thread of the last run is gone
  if (streaming_) return;
  {
    detail::LockGuard<detail::LibraryMutex> map(bufferMapMutex_);
    for (const auto& entry : bufferMap_) QueueImageBuffer(entry.first);
  }
  // No abort of an earlier acquisition may end a wait of this one.
  abortRequested_ = false;
  stopRequested_ = false;
  tlStream_->EventFlush();
  const GC_ERROR rc = tlStream_->DSStartAcquisition(static_cast<ACQ_START_FLAGS>(startFlags), GENTL_INFINITE);
  if (rc != GC_ERR_SUCCESS) {
    const std::string hint =
        rc == GC_ERR_OUT_OF_MEMORY ? TranslateText("Insufficient memory available.") : GetReconnectDeviceMessage();
    KELV_THROW(rc, "StartStream", TranslateText("Could not start acquisition. ") + hint);
  }
  streamType_ = -1;
  try {
    if (streamNodeMap_) streamType_ = GetStreamType();
  } catch (const Exception&) {
  }
  streaming_ = true;
  if (pollingOption_ == 0 && !acquisitionThread_.joinable()) {
    {
      detail::LockGuard<detail::LibraryMutex> lock(threadEndMutex_);
      threadEnded_ = false;
    }
    acquisitionThread_ = std::thread(&Stream::BufferEventThread, this);
  }
  if (streamNodeMap_) streamNodeMap_->InvalidateNodes();
}

void Stream::StopStream() {
  detail::UniqueLock<detail::LibraryMutex> state(stateMutex_);
  stateChanged_.wait(state, [&]() KELV_REQUIRES(stateMutex_) { return !threadStopping_; });
  if (!streaming_) return;
  EndAcquisitionThread(state, true);
  const GC_ERROR rc = tlStream_->DSStopAcquisition(0);
  // A producer may refuse to stop a stream that has already stopped (after a removal, say): the
  // stream counts as stopped either way.
  if (rc != GC_ERR_SUCCESS) {
    KELV_REPORT_ERROR(
        rc, "StopStream",
        WithNetworkHint(TranslateText("Failed to stop acquisition.")) + ". " + GetReconnectDeviceMessage());
  }
  streaming_ = false;
  streamType_ = -1;
  if (streamNodeMap_) streamNodeMap_->InvalidateNodes();
}

void Stream::KillBufferEvent() {
  detail::UniqueLock<detail::LibraryMutex> state(stateMutex_);
  EndAcquisitionThread(state, true);
}

void Stream::EndAcquisitionThread(detail::UniqueLock<detail::LibraryMutex>& state, bool killMustSucceed) {
  stateChanged_.wait(state, [&]() KELV_REQUIRES(stateMutex_) { return !threadStopping_; });
  if (ImageEventHandlerInternal::IsInImageCallbackOf(this)) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "KillBufferEvent",
               TranslateText("Acquisition cannot be stopped from inside an image event callback."));
  }
  stopRequested_ = true;
  abortRequested_ = true;
  const GC_ERROR rc = tlStream_->EventKill();
  if (killMustSucceed && rc != GC_ERR_SUCCESS && !tlStream_->IsClosed()) {
    KELV_THROW(rc, "KillBufferEvent", TranslateText("Could not kill buffer event"));
  }
  if (!acquisitionThread_.joinable()) return;
  if (acquisitionThread_.get_id() == std::this_thread::get_id()) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "KillBufferEvent",
               TranslateText("Acquisition cannot be stopped from inside an image event callback."));
  }
  // The thread is joined with stateMutex_ released (a handler it waits for may need the stream);
  // threadStopping_ keeps starts and other stops waiting until then.
  std::thread ending = std::move(acquisitionThread_);
  threadStopping_ = true;
  state.unlock();
  detail::CheckNoLockHeld("stopping a stream's acquisition thread");
  {
    // A kill that reaches the producer while the thread is not waiting may be forgotten: repeat it
    // until the thread has ended.
    detail::UniqueLock<detail::LibraryMutex> lock(threadEndMutex_);
    while (!threadEndCondition_.wait_for(lock, kKillRetry,
                                         [&]() KELV_REQUIRES(threadEndMutex_) { return threadEnded_; })) {
      lock.unlock();
      tlStream_->EventKill();
      lock.lock();
    }
  }
  ending.join();
  state.lock();
  threadStopping_ = false;
  stateChanged_.notify_all();
}

bool Stream::IsStreaming() { return streaming_.load(); }

void Stream::FlushQueueAllDiscard() {
  // Holding the output queue across the flush keeps a concurrent release from queueing its
  // buffer again after the producer discarded the pool (the buffer could then not be revoked).
  detail::LockGuard<detail::LibraryMutex> output(outputQueueMutex_);
  const GC_ERROR rc = tlStream_->DSFlushQueue(ACQ_QUEUE_ALL_DISCARD);
  if (rc != GC_ERR_SUCCESS) {
    KELV_THROW(rc, "FlushQueueAllDiscard",
               TranslateText("Could not flush buffers from the input pool and output queue."));
  }
  {
    detail::LockGuard<detail::LibraryMutex> input(inputQueueMutex_);
    inputQueue_.clear();
  }
  outputQueue_.clear();
  outputQueueSize_ = 0;
}

void Stream::InitChunkAdapter(GenApi::INodeMap* deviceNodeMap) {
  if (!chunkAdapter_) {
    try {
      chunkAdapter_ = std::make_shared<GenApi::detail::StreamChunkAdapter>(deviceNodeMap, -1);
    } catch (const std::exception&) {
      chunkAdapter_.reset();
      KELV_THROW(KELVORANE_ERR_IO, "InitChunkAdapter", TranslateText("could not initialize the chunk parser!"));
    }
  }
  deviceNodeMap_ = deviceNodeMap;
}

void Stream::DetachChunkAdapter() {
  detail::LockGuard<detail::LibraryMutex> state(stateMutex_);
  if (!chunkAdapter_) return;
  auto adapter = std::move(chunkAdapter_);
  adapter->DetachBuffer();
  adapter->DetachNodeMap();
}

void Stream::AttachBuffer(uint8_t* data, uint64_t size, const SINGLE_CHUNK_DATA* chunks, size_t count) {
  if (!chunkAdapter_) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "AttachBuffer", GetParameterNotInitializedMessage("ChunkAdapter"));
  }
  std::vector<GenApi::SingleChunkData_t> records(count);
  for (size_t i = 0; i < count; ++i) {
    records[i].ChunkID = chunks[i].ChunkID;
    records[i].ChunkOffset = chunks[i].ChunkOffset;
    records[i].ChunkLength = chunks[i].ChunkLength;
  }
  GenApi::AttachStatistics_t statistics{};
  chunkAdapter_->AttachBufferInside(data, size, records.data(), static_cast<long>(count), &statistics);
}

GC_ERROR Stream::GetBufferChunkData(BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* count) {
  if (!tlStream_) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetBufferChunkData", GetParameterNotInitializedMessage("IGenTLStream"));
  }
  return tlStream_->DSGetBufferChunkData(buffer, chunks, count);
}

const detail::HandleOwner& Stream::BufferOwner() { return tlStream_->StreamOwner(); }

GC_ERROR Stream::QueryBufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command, INFO_DATATYPE* type, void* value,
                                 size_t* size) {
  return tlStream_->DSGetBufferInfo(buffer, command, type, value, size);
}

PDSGetBufferInfo Stream::BufferInfoEntry() { return bufferInfoEntry_; }

template <typename T>
T Stream::StreamInfo(int32_t cmd, const char* function, const char* format) {
  T value{};
  size_t size = sizeof value;
  INFO_DATATYPE type = 0;
  const GC_ERROR rc = tlStream_->DSGetInfo(cmd, &type, &value, &size);
  if (rc != GC_ERR_SUCCESS) {
    KELV_THROW(rc, function, detail::FormatMessageText(TranslateFormat(format).c_str(), cmd));
  }
  return value;
}

size_t Stream::GetStreamInfoSizeType(int32_t cmd) {
  return StreamInfo<size_t>(cmd, "GetStreamInfoSizeType", "Could not get stream info size_t for STREAM_INFO_CMD = %d");
}
bool Stream::GetStreamInfoBool8Type(int32_t cmd) {
  return StreamInfo<bool8_t>(cmd, "GetStreamInfoBool8Type",
                             "Could not get stream info bool8_t for STREAM_INFO_CMD = %d") != 0;
}
GenApi::INodeMap* Stream::GetNodeMap() {
  if (!streamNodeMap_) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetNodeMap", GetParameterNotInitializedMessage("Stream NodeMap"));
  }
  return streamNodeMap_.get();
}

GenApi::INodeMap& Stream::GetDeviceNodeMap() {
  GenApi::INodeMap* map = deviceNodeMap_.load();
  if (map == nullptr) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetDeviceNodeMap", GetParameterNotInitializedMessage("Device NodeMap"));
  }
  return *map;
}

Port* Stream::GetPort() {
  if (!port_) KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "GetPort", GetParameterNotInitializedMessage("Port"));
  return port_.get();
}

TransportLayerStream* Stream::TransportLayerStreamInfo() {
  if (!transportLayerStream_) {
    KELV_THROW(KELVORANE_ERR_NOT_INITIALIZED, "TransportLayerStreamInfo",
               GetParameterNotInitializedMessage("TransportLayerStream"));
  }
  return transportLayerStream_.get();
}

std::string Stream::WithNetworkHint(const std::string& message) {
  // The hint is about the transport layer's device type (0 = GigE Vision), not the camera's.
  // A failure to read the device type must not replace the failure being reported (a stop would
  // then leave the stream marked as streaming): it is logged and the message goes out bare.
  try {
    return detail::AppendNetworkAdapterHintT<GenApi::IEnumeration>(message, tlDeviceNodeMap_.load());
  } catch (const Exception& e) {
    KELV_REPORT_DEBUG(e.GetError(), "WithNetworkHint", e.GetErrorMessage());
    return message;
  }
}

// ---- image delivery --------------------------------------------------------------------------

ImagePtr Stream::GetNextImage(uint64_t timeout) {
  if (pollingOption_ != 1) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "GetNextImage",
               TranslateText("Stream is configured for event driven acquisition."));
  }
  return GetNextImageInternal(nullptr, timeout);
}

ImagePtr Stream::GetNextImageInternal(void** userDataOut, uint64_t timeout) {
  if (!streaming_) return ImagePtr();
  const bool polling = pollingOption_ == 1;
  const auto aborted = [&]() {
    if (polling)
      KELV_THROW_WARNING(KELVORANE_ERR_ABORT, "GetNextImageInternal", TranslateText("Stream has been aborted."));
    KELV_THROW_DEBUG(KELVORANE_ERR_ABORT, "GetNextImageInternal", TranslateText("Stream has been aborted."));
  };
  const bool infinite = timeout == GENTL_INFINITE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite ? 0 : timeout);
  EVENT_NEW_BUFFER_DATA data{};
  // The first wait gets the whole time-out. A wait that ends early (a kill left over from an
  // earlier stop, a producer that wakes before its time) goes on with what is left, rounded up to
  // whole milliseconds: rounded down, a time-out of 1 ms would not wait at all and the caller
  // would spin.
  uint64_t wait = timeout;
  for (;;) {
    if (abortRequested_) aborted();
    size_t size = sizeof data;
    const GC_ERROR rc = tlStream_->EventGetData(&data, &size, wait);
    if (rc == GC_ERR_SUCCESS) break;
    if (rc == GC_ERR_ABORT && abortRequested_) aborted();
    if (rc == GC_ERR_ABORT || rc == GC_ERR_TIMEOUT) {
      if (infinite) {
        if (rc == GC_ERR_ABORT) continue;
      } else {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left.count() > 0) {
          wait = static_cast<uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
          continue;
        }
      }
    }
    KELV_THROW_DEBUG(KELVORANE_ERR_TIMEOUT, "GetNextImageInternal",
                     WithNetworkHint(TranslateText("Failed waiting for EventData on NEW_BUFFER_DATA event.")));
  }
  void* handle = data.BufferHandle;
  {
    detail::LockGuard<detail::LibraryMutex> lock(inputQueueMutex_);
    auto it = std::find(inputQueue_.begin(), inputQueue_.end(), handle);
    if (it == inputQueue_.end()) {
      KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, "GetNextImageInternal",
                 TranslateText("Could not find resulting Image in inputQueue"));
    }
    inputQueue_.erase(it);
  }
  if (userDataOut != nullptr) *userDataOut = data.pUserPointer;
  return BuildImage(handle);  // returned in place: a copy of an image handle allocates
}

ImagePtr Stream::BuildImage(void* handle) {
  std::shared_ptr<Image> image;
  try {
    image = std::make_shared<Image>();
    ImplOf(*image).SetStream(shared_from_this(), handle);
  } catch (const std::exception&) {
    // The buffer goes back to the producer rather than being lost until the next flush.
    image.reset();
    QueueImageBuffer(handle);
    KELV_THROW(KELVORANE_ERR_OUT_OF_MEMORY, "GetNextImageInternal", TranslateText("Could not allocate Image Object "));
  }
  {
    detail::LockGuard<detail::LibraryMutex> lock(outputQueueMutex_);
    outputQueue_.push_back(handle);
    outputQueueSize_ = outputQueue_.size();
  }
  try {
    ImplOf(*image).PopulateStreamData();
  } catch (const Exception& e) {
    if (e.GetError() != KELVORANE_ERR_INVALID_BUFFER) {
      // The buffer goes back before the image, whose destructor then finds nothing to release.
      try {
        ReleaseImageBuffer(handle);
      } catch (const Exception&) {
      }
    }
    throw;
  }
  ImagePtr result;
  ImagePtrInternal::Bind(result, std::move(image));
  return result;
}

void Stream::ReleaseImageBuffer(BUFFER_HANDLE bufferHandle) {
  // The output queue stays locked until the buffer is queued again (see FlushQueueAllDiscard).
  detail::LockGuard<detail::LibraryMutex> lock(outputQueueMutex_);
  auto it = std::find(outputQueue_.begin(), outputQueue_.end(), bufferHandle);
  if (it == outputQueue_.end()) {
    KELV_THROW(KELVORANE_ERR_INVALID_BUFFER, "ReleaseImageBuffer", TranslateText("Could not find image to release"));
  }
  outputQueue_.erase(it);
  outputQueueSize_ = outputQueue_.size();
  QueueImageBuffer(bufferHandle);
}

bool Stream::IsBufferInOutputQueue(BUFFER_HANDLE bufferHandle) {
  detail::LockGuard<detail::LibraryMutex> lock(outputQueueMutex_);
  return std::find(outputQueue_.begin(), outputQueue_.end(), bufferHandle) != outputQueue_.end();
}

size_t Stream::GetOutputQueueSize() { return outputQueueSize_.load(); }

std::shared_ptr<uint8_t> Stream::FindAnnouncedBuffer(BUFFER_HANDLE bufferHandle) {
  detail::LockGuard<detail::LibraryMutex> lock(bufferMapMutex_);
  auto it = bufferMap_.find(bufferHandle);
  return it == bufferMap_.end() ? nullptr : it->second;
}

void Stream::AddImageHandler(ImageEventHandlerInternal::ImageCallback callback, const EventHandler& handler,
                             int32_t option) {
  if (ImageEventHandlerInternal::IsInImageCallbackOf(this)) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "RegisterImageEventHandler",
               TranslateText("Image event handlers cannot be changed from inside an image event callback."));
  }
  {
    // Held only to replace the list: a dispatch in progress keeps the list it took, so nothing here
    // waits for a callback.
    detail::UniqueLock<detail::LibraryMutex> lock(handlerMutex_);
    if (handlers_ && !handlers_->empty() && option != pollingOption_) {
      lock.unlock();
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "RegisterImageEventHandler",
                 TranslateText("All image events need to be registered with same polling option."));
    }
    try {
      auto workers = handlers_ ? std::make_shared<Workers>(*handlers_) : std::make_shared<Workers>();
      workers->push_back(std::make_shared<ImageEventHandlerInternal>(std::move(callback), &handler, this));
      handlers_ = std::move(workers);
    } catch (const std::exception&) {
      lock.unlock();
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "RegisterImageEventHandler",
                 TranslateText("Event is not of type image event."));
    }
    handlerCount_ = handlers_->size();
    pollingOption_ = option;
  }
  if (option != 0) return;
  // Only a start begins event-driven delivery: a stream that acquires without its delivery thread
  // (started in polling mode, or its last handler removed) hands this handler nothing before the
  // next start, and GetNextImage is refused meanwhile. The application is told so. Looked at under
  // stateMutex_, where a start decides on the thread and a stop ends it.
  bool undelivered = false;
  {
    detail::LockGuard<detail::LibraryMutex> state(stateMutex_);
    undelivered = streaming_ && (!acquisitionThread_.joinable() || stopRequested_ || threadStopping_);
  }
  if (undelivered) {
    KELV_REPORT_WARNING(KELVORANE_ERR_NOT_AVAILABLE, "RegisterImageEventHandler",
                        TranslateText("The stream is acquiring without event delivery: the image event handler "
                                      "receives images from the next BeginAcquisition on."));
  }
}

void Stream::RemoveImageHandler(const EventHandler& handler) {
  if (handlerCount_ == 0) {
    KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "UnregisterImageEventHandler",
               TranslateText("No Events are registered."));
  }
  // From inside one of this stream's callbacks the unregistration would wait for the callbacks that
  // run beside it on the same image, which may be waiting for this one.
  if (ImageEventHandlerInternal::IsInImageCallbackOf(this)) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "UnregisterImageEventHandler",
               TranslateText("Image event handlers cannot be changed from inside an image event callback."));
  }
  // Every registration of the handler goes (one worker each): once this returns, no callback of the
  // handler runs on this stream, and the application may destroy it.
  Workers removed;
  bool last = false, eventDriven = false;
  detail::CallbackWait wait;
  {
    // Removing the last handler returns the stream to polling in the same step: a registration
    // that follows finds no handler and takes its own option, never a mix of the two.
    detail::UniqueLock<detail::LibraryMutex> lock(handlerMutex_);
    eventDriven = pollingOption_ == 0;
    try {
      Workers kept;
      if (handlers_) {
        for (const auto& w : *handlers_) (w->GetHandler() == &handler ? removed : kept).push_back(w);
      }
      if (!removed.empty()) {
        // From another handler's callback, the stops below wait for this handler's workers: refused,
        // with the handler still registered, when one of their callbacks waits for the calling thread.
        std::vector<std::thread::id> threads;
        for (const auto& w : removed) threads.push_back(w->GetWorkerId());
        if (eventDriven && !wait.Begin(threads)) {
          lock.unlock();
          KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "UnregisterImageEventHandler", detail::CallbackWaitRefusedText());
        }
        handlers_ = kept.empty() ? nullptr : std::make_shared<const Workers>(std::move(kept));
      }
    } catch (const std::bad_alloc&) {
      lock.unlock();
      KELV_THROW(KELVORANE_ERR_INVALID_PARAMETER, "UnregisterImageEventHandler",
                 TranslateText("Event is not of type image event."));
    }
    handlerCount_ = handlers_ ? handlers_->size() : 0;
    last = handlerCount_ == 0;
    if (last) pollingOption_ = 1;
  }
  // The acquisition thread's dispatch in progress may still hold the workers: they are stopped here,
  // outside the lock, and a callback of theirs that runs is waited for, so that none runs once the
  // unregistration returns. A polling-mode worker finishes the image a WaitOnImageEvent in progress
  // gave it (that dispatch ends the worker when it lets go).
  if (eventDriven) {
    for (const auto& w : removed) w->Stop();
  }
  wait.End();
  removed.clear();
  if (!last) return;
  // The delivery thread ends as in a stop (which may run on another thread at the same time),
  // unless a handler was registered meanwhile: that one keeps the thread. The count is looked at
  // under stateMutex_, as the registration's own look at the thread is.
  detail::UniqueLock<detail::LibraryMutex> state(stateMutex_);
  if (handlerCount_ != 0) return;
  EndAcquisitionThread(state, false);
  // Acquisition goes on in polling mode: later waits must not see this abort.
  if (handlerCount_ == 0) abortRequested_ = false;
}

void Stream::WaitOnImageEvent(uint64_t timeout) {
  if (pollingOption_ == 0) {
    KELV_THROW(KELVORANE_ERR_ABORT, "WaitOnImageEvent", TranslateText("Event was registered for automatic polling"));
  }
  // The dispatch below waits for this stream's callbacks: from inside one it would wait for itself.
  if (ImageEventHandlerInternal::IsInImageCallbackOf(this)) {
    KELV_THROW(KELVORANE_ERR_RESOURCE_IN_USE, "WaitOnImageEvent",
               TranslateText("Images cannot be dispatched from inside an image event callback."));
  }
  const ImagePtr image = GetNextImageInternal(nullptr, timeout);
  if (!image) return;
  DispatchImageToHandlers(image);
}

std::shared_ptr<const Stream::Workers> Stream::CurrentWorkers() {
  detail::LockGuard<detail::LibraryMutex> lock(handlerMutex_);
  return handlers_;
}

void Stream::DispatchImageToHandlers(const ImagePtr& image) {
  if (!image) return;
  const std::shared_ptr<const Workers> workers = CurrentWorkers();
  if (!workers) return;
  std::vector<uint64_t> ids;
  ids.reserve(workers->size());
  for (auto& worker : *workers) ids.push_back(worker->PushImage(image));
  for (size_t i = 0; i < workers->size(); ++i) (*workers)[i]->WaitForDone(ids[i]);
}

void Stream::BufferEventThread() {
  std::chrono::milliseconds backoff{0};
  // A failure that repeats at once (a removed device) must not make this loop spin.
  const auto pause = [&] {
    backoff =
        backoff.count() == 0 ? std::chrono::milliseconds{1} : std::min(backoff * 2, std::chrono::milliseconds{100});
    detail::UniqueLock<detail::LibraryMutex> lock(threadEndMutex_);
    threadEndCondition_.wait_for(lock, backoff, [&] { return stopRequested_.load(); });
  };
  while (!stopRequested_) {
    try {
      ImagePtr image = GetNextImageInternal(nullptr, GENTL_INFINITE);
      DispatchImageToHandlers(image);
      backoff = std::chrono::milliseconds{0};
    } catch (const Exception& e) {
      if (IsAbort(e)) break;
      if (tlStream_->IsClosed()) break;
      pause();  // the failure was logged where it was raised
    } catch (const std::exception& e) {
      LoggerWrapper::LoggingError(std::string("Image delivery failed: ") + e.what());
      pause();
    } catch (...) {
      LoggerWrapper::LoggingError("Image delivery failed: unknown exception");
      pause();
    }
  }
  detail::LockGuard<detail::LibraryMutex> lock(threadEndMutex_);
  threadEnded_ = true;
  threadEndCondition_.notify_all();
}

}  // namespace Kelvorane
