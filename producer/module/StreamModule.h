// A data stream with its buffers: announcement and queues, the frame generator thread, buffer
// information and chunk data.
#pragma once

#include "Config.h"
#include "DeviceModule.h"
#include "ModuleBase.h"
#include "PixelPattern.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norq::sim {

struct CompressedFormat;

// What the camera delivers with one frame (fixed by the producer while the buffer is delivered).
struct FrameInfo {
  bool valid = false;
  bool newData = false;
  uint64_t frameId = 0;
  uint64_t timestampNs = 0;
  uint64_t pixelFormat = 0;
  uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
  size_t imageBytes = 0;                            // bytes of the image data
  size_t sizeFilled = 0;                            // bytes written, trailer included
  size_t dataSize = 0;                              // BUFFER_INFO_DATA_SIZE
  uint64_t payloadType = PAYLOAD_TYPE_IMAGE;        // BUFFER_INFO_PAYLOADTYPE
  uint64_t streamPayloadType = PAYLOAD_TYPE_IMAGE;  // NORQ_BUFFER_INFO_PAYLOAD_TYPE (1009)
  uint64_t pixelFormatNamespace = PIXELFORMAT_NAMESPACE_PFNC_32BIT;
  bool incomplete = false;
  bool dropped = false;  // lost on the way: not delivered
  bool largerThanBuffer = false;
  bool statusFlags[8] = {};  // custom information 1001..1008
  bool containsChunks = false;
  uint64_t chunkLayoutId = 0;
  std::vector<SINGLE_CHUNK_DATA> chunks;  // image chunk last
};

class BufferObject : public Object {
 public:
  static constexpr Kind kKind = Kind::Buffer;
  enum class State : int { Idle, Queued, Filling, Delivered, Out, Revoked };
  BufferObject(StreamModule* stream, uint8_t* base, size_t size, void* userPtr, std::unique_ptr<uint8_t[]> owned)
      : Object(kKind), stream(stream), base(base), size(size), userPtr(userPtr), owned(std::move(owned)) {}

  StreamModule* const stream;  // owning stream (identity only)
  uint8_t* const base;
  const size_t size;
  void* const userPtr;
  const std::unique_ptr<uint8_t[]> owned;  // producer-allocated memory
  std::atomic<State> state{State::Idle};
  FrameInfo info;  // guarded by the stream mutex
};

// Frame layout taken from the camera when acquisition starts.
struct FrameSetup {
  const PixelLayout* layout = nullptr;
  const CompressedFormat* compressed = nullptr;  // a compressed payload instead of pixels
  uint64_t pixelFormat = 0;
  ImageGeometry geometry;
  size_t imageBytes = 0;
  double frameRate = 30.0;
  bool triggered = false;  // FrameStart trigger on: a frame per trigger instead of the frame rate
  bool bigEndian = false;
  struct Chunk {
    std::string name;
    uint64_t id;
    uint32_t length;
  };
  std::vector<Chunk> chunks;  // enabled data chunks (chunk mode active)
  bool chunkMode = false;
  uint64_t imageChunkId = 0;
  double exposureTime = 0, gain = 0;
  size_t payloadSize = 0;  // image plus chunk trailer
};

class StreamModule : public ModuleBase {
 public:
  static constexpr Kind kKind = Kind::Stream;
  StreamModule(std::shared_ptr<DeviceModule> device, std::string id);
  ~StreamModule() override;
  void Shutdown();
  EventQueue* Queue(EVENT_TYPE type) override;

  DeviceModule& Device() { return *device_; }
  const std::string& Id() const { return id_; }

  GC_ERROR Announce(void* memory, size_t size, void* userPtr, bool allocate, BUFFER_HANDLE* handle);
  GC_ERROR Revoke(BUFFER_HANDLE handle, void** memory, void** userPtr);
  GC_ERROR QueueBuffer(BUFFER_HANDLE handle);
  GC_ERROR Flush(ACQ_QUEUE_TYPE operation);
  GC_ERROR Start(uint64_t count);
  GC_ERROR Stop();
  GC_ERROR BufferId(uint32_t index, BUFFER_HANDLE* handle);
  GC_ERROR Info(STREAM_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  GC_ERROR BufferInfo(BUFFER_HANDLE handle, BUFFER_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
  GC_ERROR ChunkData(BUFFER_HANDLE handle, SINGLE_CHUNK_DATA* chunks, size_t* count);
  GC_ERROR NumParts(BUFFER_HANDLE handle, uint32_t* count);

  // Wakes the frame generator (acquisition state changed on the camera).
  void Wake();

 private:
  std::vector<Feature> Features();
  std::shared_ptr<BufferObject> FindBuffer(BUFFER_HANDLE handle);  // under mutex_
  // FindBuffer for a call that uses the buffer only while it holds mutex_. A consumer asks about
  // one buffer many times in a row (its information, one value per call): the buffer asked about
  // last answers without a registry look-up.
  BufferObject& BufferLocked(BUFFER_HANDLE handle);
  FrameSetup TakeSetup();
  // The frame setup for the camera's current values; may release `lock` while it asks the camera.
  std::shared_ptr<const FrameSetup> CurrentSetupLocked(std::unique_lock<std::mutex>& lock, bool* fresh);
  // No-fill and unthrottled: a queued buffer is delivered at once, in the caller's thread.
  bool DeliversOnQueueLocked() const;
  size_t PayloadSize();
  void Run();
  // Draws frame `frameId` into the buffer, stamped `timestampNs` (0: now).
  void Produce(BufferObject& buffer, const FrameSetup& setup, uint64_t frameId, uint64_t timestampNs, FrameInfo* info);
  // Delivers the buffer, or queues it again when its frame was dropped. With `wakeLater` the
  // waiting consumer is woken only by a later newBuffers_.WakeWaiter(), after the stream lock is
  // released, so that its first buffer-information calls do not find the lock taken.
  void FinishLocked(BufferObject& buffer, FrameInfo info, bool wakeLater = false);
  void DeliverLocked(BufferObject& buffer, FrameInfo info, bool wakeLater = false);
  BufferObject* TakeOldestDeliveredLocked();
  void StopThread();

  std::shared_ptr<DeviceModule> device_;
  const std::string id_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::shared_ptr<BufferObject>> buffers_;  // announce order
  std::deque<BufferObject*> input_;
  std::shared_ptr<BufferObject> lastAsked_;  // BufferLocked's last buffer; dropped at revoke and shutdown
  std::atomic<size_t> queued_{0};            // hint for the generator's spin: input_ grew
  bool generatorWaiting_ = false;
  bool generatorBusy_ = false;  // the generator has frames in flight
  std::shared_ptr<const FrameSetup> setup_;
  uint64_t setupGeneration_ = 0;
  EventQueue newBuffers_;
  std::thread generator_;
  bool started_ = false;
  bool stopRequested_ = false;
  uint64_t toAcquire_ = 0;
  uint64_t frameCounter_ = 0;
  uint64_t delivered_ = 0, underruns_ = 0, started_frames_ = 0;

  // Stream features.
  int64_t countMax_ = 1000, countMode_ = 0, countManual_ = 10, countAuto_ = 10;
  int64_t handlingMode_ = 0, crcCheck_ = 0, resendEnable_ = 1;
};

}  // namespace norq::sim
