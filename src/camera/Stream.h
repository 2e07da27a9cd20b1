#pragma once
// Stream: one GenTL data stream of a camera. It owns the stream handle with its new-buffer event,
// the stream module's node map and port, the chunk adapter, the announced buffers (and the memory
// of those the library allocated) and two queues of buffer handles: buffers handed to the
// producer (input) and buffers handed out as images (output). In event-driven mode an acquisition
// thread fetches every image and hands it to one worker per registered image handler.
//
// Locks, outermost first: stateMutex, bufferMapMutex, inputQueueMutex; outputQueueMutex before
// inputQueueMutex (a release queues its buffer again, and a flush empties both queues, each as
// one step); handlerMutex stands alone, held only to read or replace the list of workers. No lock
// is held while a handler runs, while a dispatch waits for the handlers or while a thread is
// joined: a dispatch (the acquisition thread, WaitOnImageEvent) takes the list under handlerMutex
// and waits without it; an unregistration replaces the list, then stops the removed worker and
// waits for its callback without it; a stop takes the acquisition thread's handle under
// stateMutex, marks threadStopping and joins with the lock released.
//
// Ending a wait: KillBufferEvent raises the abort flag before it kills the new-buffer event and
// repeats the kill until the acquisition thread has ended, so a wait that starts just after a
// kill, or a kill the producer forgets when nobody waits, never leaves a thread waiting. A wait
// that the producer aborts while the flag is down (a kill remembered from earlier) is resumed.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/IDataStream.h"
#include "camera/TLStream.h"
#include "transport/Port.h"
#include "foundation/LockCheck.h"

namespace Kelvorane {

class EventHandler;
class ImageEventHandlerInternal;
class Port;
namespace GenApi {
class NodeMap;
namespace detail {
class StreamChunkAdapter;
}
}  // namespace GenApi

class Stream : public IDataStream, public std::enable_shared_from_this<Stream> {
 public:
  Stream(std::shared_ptr<TLDevice> device, std::string streamID);
  ~Stream() override;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void ResetStreamHandle(std::shared_ptr<TLDevice> device) override;
  void AnnounceImage(size_t size) override;
  void AnnounceImage(size_t size, void* userData) override;
  void AnnounceImage(size_t size, void* buffer, void* userData) override;
  void RevokeImages() override;
  void StartStream(uint32_t startFlags) override;
  void StopStream() override;
  ImagePtr GetNextImage(uint64_t timeout) override;
  ImagePtr GetNextImageInternal(void** userDataOut, uint64_t timeout) override;
  void FlushQueueAllDiscard() override;
  bool IsStreaming() override;
  void KillBufferEvent() override;
  size_t GetOutputQueueSize() override;
  size_t GetStreamInfoSizeType(int32_t cmd) override;
  bool GetStreamInfoBool8Type(int32_t cmd) override;
  void RegisterImageEventHandler(IImageEventHandler& handler, int32_t pollingOption) override;
  void UnregisterImageEventHandler(IImageEventHandler& handler) override;
  // Polling mode: fetches one image and hands it to every registered handler, returning when all
  // of them are done with it. Registrations meanwhile do not wait for it.
  void WaitOnImageEvent(uint64_t timeout) override;
  void InitChunkAdapter(GenApi::INodeMap* deviceNodeMap) override;
  void DetachChunkAdapter() override;
  GenApi::INodeMap* GetNodeMap() override;
  Port* GetPort() override;
  TransportLayerStream* TransportLayerStreamInfo() override;

  // What an image asks of its stream.
  const detail::HandleOwner& BufferOwner() override;
  GC_ERROR QueryBufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command, INFO_DATATYPE* type, void* value,
                           size_t* size) override;
  PDSGetBufferInfo BufferInfoEntry() override;
  GC_ERROR GetBufferChunkData(BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* count) override;
  int GetStreamType() override;
  std::shared_ptr<uint8_t> FindAnnouncedBuffer(BUFFER_HANDLE buffer) override;
  bool IsBufferInOutputQueue(BUFFER_HANDLE buffer) override;
  void ReleaseImageBuffer(BUFFER_HANDLE buffer) override;
  void AttachBuffer(uint8_t* data, uint64_t size, const SINGLE_CHUNK_DATA* chunks, size_t count) override;
  bool IsCRCCheckEnabled() override;
  GenApi::INodeMap& GetDeviceNodeMap() override;

  // The transport-layer device node map, for the network-adapter hint of failure texts.
  void SetTLDeviceNodeMap(GenApi::INodeMap* map) { tlDeviceNodeMap_.store(map); }
  // Stops and clears the stream (Clear), then closes the GenTL side for good (the camera closes its
  // device next); later calls are refused, and so are the reads of the stream module's port.
  void CloseHandle();
  // Closes the GenTL side (the new-buffer event unregistered, DSClose) before the camera closes its
  // device to open it again; ResetStreamHandle then opens the stream on the new device. Queues and
  // announced buffers are left as they are (the camera reopens only a stream that is not started).
  void CloseForReopen();
  // The module of the stream's port: its handle's owner (transport/Port.h); the port reads under its node
  // map's lock, which the closes of a reopen take.
  PortModule StreamModule() const;
  // Clears the stream: stops it, detaches the chunk adapter, flushes both queues and revokes the
  // buffers, each step whatever the one before did. Failures are logged, never thrown; the first
  // is returned (empty when every step went through). Every clean-up of a stream goes this way.
  std::exception_ptr Clear() noexcept;
  // Number of announced buffers (for tests and the camera's accounting).
  size_t GetAnnouncedCount();

 private:
  // Registration of image handlers (the type checks are the caller's).
  void AddImageHandler(std::function<void(ImagePtr)> callback, const EventHandler& handler, int32_t option);
  void RemoveImageHandler(const EventHandler& handler);
  void QueueImageBuffer(void* bufferHandle);
  void OpenAndRegister(const std::shared_ptr<TLDevice>& device, bool reopen);
  void BufferEventThread();
  using Workers = std::vector<std::shared_ptr<ImageEventHandlerInternal>>;
  // The registered workers as they are now (null: none). The list is replaced, never changed, by a
  // registration, so a dispatch works on the one it took without holding handlerMutex_.
  std::shared_ptr<const Workers> CurrentWorkers();
  // Hands the image to every registered worker (the list as it is now), then waits until each is
  // done with it (or was stopped by an unregistration meanwhile). No lock is held.
  void DispatchImageToHandlers(const ImagePtr& image);
  // Asks the acquisition thread to end and joins it; `state` holds stateMutex_ on entry and on
  // return, and is released for the join. Throws -1004 on the thread itself or inside one of this
  // stream's image callbacks, and the producer's code when the kill fails and killMustSucceed.
  // (The analysis does not follow a lock handed in by reference: the body is not checked.)
  void EndAcquisitionThread(detail::UniqueLock<detail::LibraryMutex>& state, bool killMustSucceed)
      KELV_REQUIRES(stateMutex_) KELV_NO_THREAD_SAFETY_ANALYSIS;
  ImagePtr BuildImage(void* bufferHandle);
  std::string WithNetworkHint(const std::string& message);
  template <typename T>
  T StreamInfo(int32_t cmd, const char* function, const char* format);

  detail::LibraryMutex inputQueueMutex_{"Stream::inputQueueMutex"};
  std::deque<void*> inputQueue_ KELV_GUARDED_BY(inputQueueMutex_);
  detail::LibraryMutex outputQueueMutex_{"Stream::outputQueueMutex"};
  std::deque<void*> outputQueue_ KELV_GUARDED_BY(outputQueueMutex_);
  std::atomic<size_t> outputQueueSize_{0};
  detail::LibraryMutex stateMutex_{"Stream::stateMutex"};
  detail::LibraryCondition stateChanged_;
  bool threadStopping_ KELV_GUARDED_BY(stateMutex_) = false;  // a stop is joining the acquisition thread
  std::atomic<bool> streaming_{false};
  std::shared_ptr<GenApi::detail::StreamChunkAdapter> chunkAdapter_;
  std::atomic<int32_t> pollingOption_{1};
  detail::LibraryMutex handlerMutex_{"Stream::handlerMutex"};
  std::shared_ptr<const Workers> handlers_ KELV_GUARDED_BY(handlerMutex_);  // null when none is registered
  std::atomic<size_t> handlerCount_{0};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> abortRequested_{false};
  std::thread acquisitionThread_;
  detail::LibraryMutex threadEndMutex_{"Stream::threadEndMutex"};
  detail::LibraryCondition threadEndCondition_;
  bool threadEnded_ KELV_GUARDED_BY(threadEndMutex_) = true;
  std::shared_ptr<TLStream> tlStream_;
  PDSGetBufferInfo bufferInfoEntry_ = nullptr;  // the DSGetBufferInfo of tlStream_'s producer
  std::shared_ptr<GenApi::NodeMap> streamNodeMap_;
  std::shared_ptr<Port> port_;
  std::shared_ptr<TransportLayerStream> transportLayerStream_;
  std::atomic<GenApi::INodeMap*> deviceNodeMap_{nullptr};
  std::atomic<GenApi::INodeMap*> tlDeviceNodeMap_{nullptr};
  std::string streamID_;
  std::string deviceSerial_;  // named in the failure texts of the stream module's port
  detail::LibraryMutex bufferMapMutex_{"Stream::bufferMapMutex"};
  std::map<void*, std::shared_ptr<uint8_t>> bufferMap_ KELV_GUARDED_BY(bufferMapMutex_);
  std::atomic<int> streamType_{-1};  // cached at start; -1 = read from the node map
};

}  // namespace Kelvorane
