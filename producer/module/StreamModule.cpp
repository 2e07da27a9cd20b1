// Data streams: buffer announcement and queues, the frame generator thread, buffer information
// and chunk data.
#include "StreamModule.h"

#include "Library.h"

#include "CompressedPayload.h"

#include <zlib.h>

#include <chrono>

namespace norq::sim {
namespace {

using Clock = std::chrono::steady_clock;
using State = BufferObject::State;

// Reads a camera value, falling back when the camera does not have that feature.
template <typename T, typename F>
T CameraValue(F&& read, T fallback) {
  // Any exception counts as a missing feature, so a setup can be taken from a camera that
  // implements just some of them.
  try {
    return static_cast<T>(read());
  } catch (...) {
    return fallback;
  }
}

bool Has(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

// The "chunk_records" fault: the first listed record of a buffer whose filled size is `filled`.
void SpoilChunkRecord(ChunkRecordFault fault, size_t filled, SINGLE_CHUNK_DATA& record) {
  switch (fault) {
    case ChunkRecordFault::None:
      break;
    case ChunkRecordFault::OffsetPastEnd:
      record.ChunkOffset = static_cast<ptrdiff_t>(filled + 8);
      break;
    case ChunkRecordFault::LengthPastEnd:
      record.ChunkLength = filled + 8;
      break;
    case ChunkRecordFault::Wrapping:
      // With an offset of 100 the length becomes 16 - 100 modulo 2^64: offset plus length wraps to
      // 16 and passes a naive end check.
      record.ChunkLength = size_t{0} - static_cast<size_t>(record.ChunkOffset) + 16;
      break;
    case ChunkRecordFault::ZeroLength:
      record.ChunkLength = 0;
      break;
    case ChunkRecordFault::Overlapping:
      record.ChunkOffset = 0;
      break;
  }
}

}  // namespace

// The event queue carries raw BufferObject pointers in item.tag, set by DeliverLocked. The
// callback given here moves the buffer to Out, a state from which it may be queued or revoked.
StreamModule::StreamModule(std::shared_ptr<DeviceModule> device, std::string id)
    : ModuleBase(kKind),
      device_(std::move(device)),
      id_(std::move(id)),
      newBuffers_(EVENT_NEW_BUFFER, sizeof(EVENT_NEW_BUFFER_DATA), true,
                  [](const EventItem& item) { static_cast<BufferObject*>(item.tag)->state = State::Out; }) {
  port_ = std::make_unique<LocalPort>(
      PortIdentity{id_, TlType(device_->Node().transport), "TLDataStream", "StreamPort", false, device_->Node().id},
      DescriptionInfo{"NORQ_GenTL_DataStream", "NORQ simulated data stream", "NORQ_TLDataStream", false}, Features());
}

// The generator thread works on this object, so it has to be joined before any member is
// destroyed.
StreamModule::~StreamModule() { StopThread(); }

std::vector<Feature> StreamModule::Features() {
  // The accessors capture pointers to members of this stream and take mutex_ themselves. They must
  // therefore not be called by code that already holds it.
  auto get = [this](int64_t* slot) {
    return [this, slot] {
      std::lock_guard lock(mutex_);
      return *slot;
    };
  };
  auto set = [this](int64_t* slot, int64_t min, int64_t max) {
    return [this, slot, min, max](int64_t v) {
      // The range is checked before the lock, and a refused value leaves the setting as it was.
      if (v < min || v > max) return GC_ERR_INVALID_VALUE;
      std::lock_guard lock(mutex_);
      *slot = v;
      return GC_ERR_SUCCESS;
    };
  };
  auto counter = [this](std::string name, std::function<int64_t()> read) {
    Feature f = Feature::Int(std::move(name), [this, read] {
      // The lock is taken around read, so the functions passed to counter must not lock mutex_
      // again; it is not recursive.
      std::lock_guard lock(mutex_);
      return read();
    });
    f.isVolatile = true;
    return f;
  };
  const int64_t kMaxCount = 1 << 20;
  std::vector<Feature> f;
  f.push_back(Feature::Text("StreamID", [this] { return id_; }));
  f.push_back(Feature::Enum("StreamType", TransportTypeEntries(),
                            [t = device_->Node().transport] { return TransportTypeValue(t); }));
  Feature max = Feature::Int("StreamBufferCountMax", get(&countMax_), set(&countMax_, 1, kMaxCount));
  max.min = 1;
  max.max = kMaxCount;  // the description says what the node accepts
  f.push_back(max);
  f.push_back(
      Feature::Enum("StreamBufferCountMode", {{"Manual", 0}, {"Auto", 1}}, get(&countMode_), set(&countMode_, 0, 1)));
  Feature manual = Feature::Int("StreamBufferCountManual", get(&countManual_), set(&countManual_, 1, kMaxCount));
  manual.min = 1;
  manual.max = kMaxCount;
  f.push_back(manual);
  Feature automatic = Feature::Int("StreamBufferCountAuto", get(&countAuto_), set(&countAuto_, 1, kMaxCount));
  automatic.min = 1;
  automatic.max = kMaxCount;
  f.push_back(automatic);
  // Follows the mode: with Auto (1) the automatic count is reported, otherwise the manual one.
  f.push_back(counter("StreamBufferCountResult", [this] { return countMode_ == 1 ? countAuto_ : countManual_; }));
  // The numbers are tested directly elsewhere: 1 and 2 let the generator take back delivered
  // buffers, 2 also drops older ones on delivery, and 3 is applied in Start.
  f.push_back(Feature::Enum("StreamBufferHandlingMode",
                            {{"OldestFirst", 0}, {"OldestFirstOverwrite", 1}, {"NewestOnly", 2}, {"NewestFirst", 3}},
                            get(&handlingMode_), set(&handlingMode_, 0, 3)));
  f.push_back(Feature::Bool("StreamCRCCheckEnable", get(&crcCheck_), set(&crcCheck_, 0, 1)));
  // One packet-resend family (the stream-named one); the simulated link never loses a packet.
  if (device_->Node().transport == camera::Transport::GEV) {
    f.push_back(Feature::Bool("StreamPacketResendEnable", get(&resendEnable_), set(&resendEnable_, 0, 1)));
    f.push_back(counter("StreamPacketResendRequestCount", [] { return int64_t{0}; }));
  }
  f.push_back(counter("StreamAnnouncedBufferCount", [this] { return static_cast<int64_t>(buffers_.size()); }));
  f.push_back(counter("StreamDeliveredFrameCount", [this] { return static_cast<int64_t>(delivered_); }));
  f.push_back(counter("StreamLostFrameCount", [this] { return static_cast<int64_t>(underruns_); }));
  Feature grabbing = Feature::Bool("StreamIsGrabbing", [this] {
    std::lock_guard lock(mutex_);
    return int64_t{started_};
  });
  grabbing.isVolatile = true;
  f.push_back(grabbing);
  return f;
}

EventQueue* StreamModule::Queue(EVENT_TYPE type) { return type == EVENT_NEW_BUFFER ? &newBuffers_ : nullptr; }

// Closes the stream once; a second call returns at MarkClosed. The thread is joined before the
// buffers are let go because it writes into their memory.
void StreamModule::Shutdown() {
  if (!MarkClosed()) return;
  StopThread();
  CloseEvents(*this, {EVENT_NEW_BUFFER});
  std::vector<std::shared_ptr<BufferObject>> doomed;
  {
    std::lock_guard lock(mutex_);
    newBuffers_.Flush();
    input_.clear();
    lastAsked_.reset();
    // The buffers move to a local list so that they outlive the lock and their handles can be
    // removed from the registry without holding it.
    doomed.swap(buffers_);
  }
  Registry& handles = Library::Get().Handles();
  for (auto& buffer : doomed) handles.Remove(buffer->Handle());
  handles.Remove(Handle());
}

// Resolves a handle to a buffer of this stream, or ends in Fail, so callers need no null check.
std::shared_ptr<BufferObject> StreamModule::FindBuffer(BUFFER_HANDLE handle) {
  auto buffer = Library::Get().Handles().Get<BufferObject>(handle);
  // A buffer of another stream, or one revoked a moment ago (a closed handle).
  if (buffer->stream != this) Fail(GC_ERR_INVALID_HANDLE);
  if (buffer->state.load() == State::Revoked) Fail(ClosedHandle());
  return buffer;
}

// Remembers the last buffer asked for, because consumers tend to query many properties of one
// buffer in a row and each registry lookup takes another lock. Whoever removes a buffer must also
// reset lastAsked_, as Revoke and Shutdown do; otherwise a closed handle would still be answered.
BufferObject& StreamModule::BufferLocked(BUFFER_HANDLE handle) {
  // A closed stream answers through the registry alone, which has forgotten its buffers by then.
  if (lastAsked_ && lastAsked_->Handle() == handle && !IsClosed()) return *lastAsked_;
  std::shared_ptr<BufferObject> buffer = FindBuffer(handle);
  if (!IsClosed()) lastAsked_ = buffer;
  return *buffer;
}

GC_ERROR StreamModule::Announce(void* memory, size_t size, void* userPtr, bool allocate, BUFFER_HANDLE* handle) {
  if (handle == nullptr || size == 0 || (!allocate && memory == nullptr)) return GC_ERR_INVALID_PARAMETER;
  std::unique_ptr<uint8_t[]> owned;
  if (allocate) {
    // nothrow turns a failed allocation into an error code instead of an exception.
    owned.reset(new (std::nothrow) uint8_t[size]);
    if (!owned) return GC_ERR_OUT_OF_MEMORY;
    memory = owned.get();
  }
  std::lock_guard lock(mutex_);
  // Tested under the lock that Shutdown takes to empty buffers_, so no buffer is added to a stream
  // already marked closed.
  if (IsClosed()) return ClosedHandle();
  // Two announced buffers may not start at the same address. For memory allocated above this
  // cannot match, since the block is new.
  for (const auto& b : buffers_) {
    if (b->base == memory) return GC_ERR_RESOURCE_IN_USE;
  }
  auto buffer = std::make_shared<BufferObject>(this, static_cast<uint8_t*>(memory), size, userPtr, std::move(owned));
  *handle = Library::Get().Handles().Add(buffer);
  buffers_.push_back(std::move(buffer));
  return GC_ERR_SUCCESS;
}

// Takes a buffer away from the stream. Only Idle and Out buffers may go: a Delivered one is still
// referenced by the event queue and a Filling one is being written by the generator, both through
// raw pointers.
GC_ERROR StreamModule::Revoke(BUFFER_HANDLE handle, void** memory, void** userPtr) {
  std::shared_ptr<BufferObject> buffer;
  {
    std::lock_guard lock(mutex_);
    buffer = FindBuffer(handle);
    const State state = buffer->state.load();
    // A queued buffer stays in the input pool; the caller gets the error code chosen by the
    // option.
    if (state == State::Queued) return GlobalOptions().revokeQueued.load();
    if (state != State::Idle && state != State::Out) return GC_ERR_RESOURCE_IN_USE;
    // From here FindBuffer refuses the handle, which covers the time until the registry forgets it
    // below.
    buffer->state = State::Revoked;
    if (lastAsked_ == buffer) lastAsked_.reset();
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
      if (*it == buffer) {
        buffers_.erase(it);
        break;
      }
    }
  }
  Library::Get().Handles().Remove(handle);
  // Memory the stream allocated is reported as null because it is freed with the buffer; the
  // consumer gets back a pointer only to memory it supplied. The local shared_ptr keeps the object
  // readable after its removal.
  if (memory != nullptr) *memory = buffer->owned ? nullptr : buffer->base;
  if (userPtr != nullptr) *userPtr = buffer->userPtr;
  return GC_ERR_SUCCESS;
}

// Puts a buffer into the input pool, or, when frames cost no drawing and no waiting, produces and
// delivers its frame at once on the caller's thread and spares the switch to the generator.
GC_ERROR StreamModule::QueueBuffer(BUFFER_HANDLE handle) {
  std::unique_lock lock(mutex_);
  std::shared_ptr<const FrameSetup> setup;
  // The setup is fetched before the buffer is looked up, since fetching may release the lock. From
  // BufferLocked on the lock is held without a gap, so the state that is tested is still the state
  // that is changed.
  if (DeliversOnQueueLocked()) {
    bool fresh = false;
    setup = CurrentSetupLocked(lock, &fresh);
  }
  BufferObject* const buffer = &BufferLocked(handle);
  const State state = buffer->state.load();
  // Queuing a queued buffer again changes nothing: it must not enter input_ twice, or two frames
  // would share its memory.
  if (state == State::Queued && GlobalOptions().requeueAccepted.load()) return GC_ERR_SUCCESS;
  if (state != State::Idle && state != State::Out) return GC_ERR_RESOURCE_IN_USE;
  buffer->info.newData = false;
  buffer->info.sizeFilled = 0;  // back in the input pool: nothing of the last frame counts
  // The conditions are tested again because the lock may have been released above. An empty pool
  // and an idle generator keep frames in order, as no earlier buffer is then waiting or being
  // filled. TakeAcquisitionFrame comes last because it uses up one frame of the acquisition.
  if (setup && !setup->triggered && DeliversOnQueueLocked() && input_.empty() && !generatorBusy_ &&
      device_->TakeAcquisitionFrame()) {
    buffer->state = State::Filling;
    ++started_frames_;
    FrameInfo info;
    Produce(*buffer, *setup, ++frameCounter_, 0, &info);
    // Copied first, since info is moved away in the next step and the device is told after the
    // lock is released.
    const uint64_t frameId = info.frameId, timestamp = info.timestampNs;
    FinishLocked(*buffer, std::move(info));
    lock.unlock();
    device_->OnFrame(frameId, timestamp);
    return GC_ERR_SUCCESS;
  }
  buffer->state = State::Queued;
  input_.push_back(buffer);
  // Lets the generator notice the buffer while it spins without the lock.
  queued_.store(input_.size(), std::memory_order_release);
  // Read under the lock. A generator that is drawing, spinning or waiting for its frame clock
  // needs no signal for a new buffer, which saves a system call per frame.
  const bool wake = generatorWaiting_;
  lock.unlock();
  if (wake) cv_.notify_one();
  return GC_ERR_SUCCESS;
}

// True when a frame needs neither image drawing nor a delay and the running acquisition still
// wants one. After Start(10), ten started frames make it false.
bool StreamModule::DeliversOnQueueLocked() const {
  const Options& options = GlobalOptions();
  return options.noFill && options.unthrottled && options.frameDelayMs == 0 && started_ && !stopRequested_ &&
         device_->AcquisitionActive() && (toAcquire_ == GENTL_INFINITE || started_frames_ < toAcquire_);
}

// Returns the camera settings, read again when the device's generation has moved on. The lock may
// be released in between, so callers must test again whatever they learned before; fresh tells
// them that it was.
std::shared_ptr<const FrameSetup> StreamModule::CurrentSetupLocked(std::unique_lock<std::mutex>& lock, bool* fresh) {
  // Read before the camera is asked. A camera write during TakeSetup then leaves an outdated
  // number stored, and the next call reads the settings once more.
  const uint64_t generation = device_->AcquisitionGeneration();
  *fresh = !setup_ || setupGeneration_ != generation;
  if (*fresh) {
    lock.unlock();  // the camera is never asked under the stream lock
    auto setup = std::make_shared<const FrameSetup>(TakeSetup());
    lock.lock();
    setup_ = std::move(setup);
    setupGeneration_ = generation;
  }
  // Shared ownership keeps a setup valid for a frame still being drawn from it when another
  // replaces it.
  return setup_;
}

GC_ERROR StreamModule::Flush(ACQ_QUEUE_TYPE operation) {
  std::lock_guard lock(mutex_);
  std::vector<EventItem> output;
  // Adds a buffer to the input pool; taking it out of the queue it came from is left to the
  // caller.
  auto toInput = [this](BufferObject* b) {
    b->state = State::Queued;
    b->info.sizeFilled = 0;
    input_.push_back(b);
  };
  switch (operation) {
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
      for (BufferObject* b : input_) DeliverLocked(*b, FrameInfo{});
      input_.clear();
      break;
    case ACQ_QUEUE_OUTPUT_DISCARD:
      newBuffers_.Flush(&output);
      // Discarded buffers become Idle: they belong to no queue until they are queued again.
      for (EventItem& item : output) static_cast<BufferObject*>(item.tag)->state = State::Idle;
      break;
    case ACQ_QUEUE_ALL_TO_INPUT:
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
      // The delivered buffers go first and become Queued, so the loop below does not pick them up
      // a second time. UNQUEUED_TO_INPUT skips this and leaves them awaiting the consumer.
      if (operation == ACQ_QUEUE_ALL_TO_INPUT) {
        newBuffers_.Flush(&output);
        for (EventItem& item : output) toInput(static_cast<BufferObject*>(item.tag));
      }
      for (auto& b : buffers_) {
        const State s = b->state.load();
        // Queued buffers are in the pool already, and Filling ones belong to the generator until
        // it finishes them.
        if (s == State::Idle || s == State::Out) toInput(b.get());
      }
      break;
    case ACQ_QUEUE_ALL_DISCARD:
      for (BufferObject* b : input_) b->state = State::Idle;
      input_.clear();
      newBuffers_.Flush(&output);
      for (EventItem& item : output) static_cast<BufferObject*>(item.tag)->state = State::Idle;
      break;
    default:
      return GC_ERR_INVALID_PARAMETER;
  }
  // The generator may be asleep for want of a buffer.
  cv_.notify_one();
  return GC_ERR_SUCCESS;
}

GC_ERROR StreamModule::Start(uint64_t count) {
  if (count == 0) return GC_ERR_INVALID_PARAMETER;
  std::lock_guard lock(mutex_);
  if (IsClosed()) return ClosedHandle();
  // started_ is cleared after the old thread has been joined, so generator_ is free to take a new
  // one; assigning over a running thread would end the process.
  if (started_) return GC_ERR_RESOURCE_IN_USE;
  if (buffers_.empty() && GlobalOptions().startWithoutBuffers.load() != GC_ERR_SUCCESS)
    return GlobalOptions().startWithoutBuffers.load();
  started_ = true;
  stopRequested_ = false;
  toAcquire_ = count;
  started_frames_ = 0;
  // IDs are taken by pre-increment, so the first frame of each start has ID 1.
  frameCounter_ = 0;
  // Forces the new run to read the camera settings again.
  setup_.reset();
  newBuffers_.ClearPendingKill();
  // NewestFirst is applied here alone, so a change to or from it takes effect at the next start,
  // while modes 1 and 2 are looked at for each frame.
  newBuffers_.SetNewestFirst(handlingMode_ == 3);
  // The new thread blocks on mutex_ until this function returns and so sees all values set above.
  generator_ = std::thread([this] { Run(); });
  return GC_ERR_SUCCESS;
}

GC_ERROR StreamModule::Stop() {
  // By default of the option's success value, stopping a stopped stream is accepted and does
  // nothing; another value is returned as the refusal.
  if (const GC_ERROR refusal = GlobalOptions().stopWhenStopped.load(); refusal != GC_ERR_SUCCESS) {
    std::lock_guard lock(mutex_);
    if (!started_) return refusal;
  }
  StopThread();
  return GC_ERR_SUCCESS;
}

// Asks the generator to finish and waits for it; it does no harm when no thread runs.
void StreamModule::StopThread() {
  std::thread generator;
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    // Taking the thread out under the lock gives it to one caller, so two simultaneous stops do
    // not both join it.
    generator.swap(generator_);
  }
  cv_.notify_all();
  // Joined without the lock, because Run needs mutex_ to see the request and to hand back the
  // frames it is drawing.
  if (generator.joinable()) generator.join();
  std::lock_guard lock(mutex_);
  started_ = false;
}

// Tells the generator that something it waits for on the device may have changed. Taking and
// releasing the lock first ensures that a generator which has just tested its conditions is
// already waiting; otherwise the notification could be lost.
void StreamModule::Wake() {
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}

GC_ERROR StreamModule::BufferId(uint32_t index, BUFFER_HANDLE* handle) {
  if (handle == nullptr) return GC_ERR_INVALID_PARAMETER;
  std::lock_guard lock(mutex_);
  // Indexes follow the order of announcement and move down when an earlier buffer is revoked.
  if (index >= buffers_.size()) return GC_ERR_INVALID_INDEX;
  *handle = buffers_[index]->Handle();
  return GC_ERR_SUCCESS;
}

// ----- Frame generation ------------------------------------------------------------------------

FrameSetup StreamModule::TakeSetup() {
  // Reads everything a frame depends on in one go. It asks the camera, so callers must not hold
  // mutex_.
  camera::RegisterSpace& cam = *device_->Node().registers;
  FrameSetup s;
  s.pixelFormat = CameraValue<uint64_t>([&] { return cam.GetInteger("PixelFormat"); }, 0);
  s.layout = FindPixelFormat(s.pixelFormat);
  s.geometry.width = CameraValue<uint32_t>([&] { return cam.GetInteger("Width"); }, 0);
  s.geometry.height = CameraValue<uint32_t>([&] { return cam.GetInteger("Height"); }, 0);
  s.geometry.offsetX = CameraValue<uint32_t>([&] { return cam.GetInteger("OffsetX"); }, 0);
  s.geometry.offsetY = CameraValue<uint32_t>([&] { return cam.GetInteger("OffsetY"); }, 0);
  const uint64_t w = s.geometry.width, h = s.geometry.height;
  s.compressed = s.layout ? nullptr : FindCompressedFormat(s.pixelFormat);
  // An unknown format takes its bits per pixel from bits 16 to 23 of the format code and is
  // rounded up to whole bytes: 5 x 3 pixels of 12 bits are 180 bits, so 23 bytes. For a compressed
  // format the size is an upper bound.
  if (s.layout != nullptr)
    s.imageBytes = ImageBytes(*s.layout, w, h);
  else if (s.compressed != nullptr)
    s.imageBytes = CompressedPayloadBound(*s.compressed, w, h);
  else
    s.imageBytes = (w * h * ((s.pixelFormat >> 16) & 0xFF) + 7) / 8;
  // The rate the camera reports for its settings (the exposure may limit the one asked for);
  // without that feature, the one asked for, or without frame-rate control the highest.
  const bool rateControl = CameraValue<int64_t>([&] { return cam.GetInteger("AcquisitionFrameRateEnable"); }, 1) != 0;
  s.frameRate = CameraValue<double>(
      [&] { return cam.GetFloat("AcquisitionResultingFrameRate"); },
      CameraValue<double>(
          [&] { return cam.GetFloat(rateControl ? "AcquisitionFrameRate" : "AcquisitionFrameRateMax"); }, 30.0));
  // Written as a negation so that NaN falls back as well as zero and negative rates; Run divides
  // by this value.
  if (!(s.frameRate > 0.0)) s.frameRate = 30.0;
  s.triggered = CameraValue<int64_t>([&] { return cam.GetInteger("TriggerMode[FrameStart]"); }, 0) == 1;
  s.bigEndian = device_->Node().transport == camera::Transport::GEV;
  s.exposureTime = CameraValue<double>([&] { return cam.GetFloat("ExposureTime"); }, 0.0);
  s.gain = CameraValue<double>([&] { return cam.GetFloat("Gain"); }, 0.0);
  s.chunkMode = CameraValue<int64_t>([&] { return cam.GetInteger("ChunkModeActive"); }, 0) != 0;
  // With a 1000-byte image and one enabled 8-byte chunk the payload is 1000 + 8 for the image tag
  // + 8 + 8 for the chunk and its tag, 1024 in all.
  s.payloadSize = s.imageBytes;
  if (s.chunkMode) {
    s.imageChunkId = camera::ImageChunkId();
    s.payloadSize += 8;  // image chunk tag
    for (const camera::ChunkInfo& c : camera::Chunks()) {
      const std::string name(c.name);
      // A chunk the camera lacks reads as disabled and takes no room.
      if (CameraValue<int64_t>([&] { return cam.GetInteger("ChunkEnable[" + name + "]"); }, 0) == 0) continue;
      s.chunks.push_back(FrameSetup::Chunk{name, c.chunkId, c.length});
      s.payloadSize += c.length + 8;
    }
  }
  return s;
}

size_t StreamModule::PayloadSize() {
  const FrameSetup setup = TakeSetup();
  camera::RegisterSpace& cam = *device_->Node().registers;
  const auto camera = CameraValue<size_t>([&] { return cam.GetInteger("PayloadSize"); }, 0);
  // The larger of the two, so that a buffer of this size holds what Produce writes even if the
  // camera reports less.
  return std::max(setup.payloadSize, camera);
}

// Writes one frame into the buffer and describes it in info. It touches no queue, counter or
// buffer state, which lets Run call it without the lock while the buffer is Filling.
void StreamModule::Produce(BufferObject& buffer, const FrameSetup& setup, uint64_t frameId, uint64_t timestampNs,
                           FrameInfo* info) {
  const Options& options = GlobalOptions();
  info->valid = info->newData = true;
  info->frameId = frameId;
  info->timestampNs = timestampNs != 0 ? timestampNs : NowNs();
  info->pixelFormat = setup.pixelFormat;
  info->width = setup.geometry.width;
  info->height = setup.geometry.height;
  info->offsetX = setup.geometry.offsetX;
  info->offsetY = setup.geometry.offsetY;
  size_t imageBytes = setup.imageBytes;
  size_t needed = setup.payloadSize;
  std::vector<uint8_t> encoded;
  bool failed = false;
  if (setup.compressed != nullptr) {
    try {
      // Encoded into a separate vector because the length is not known beforehand and may exceed
      // the buffer.
      encoded = EncodeFrame(*setup.compressed, setup.geometry, frameId);
    } catch (const std::exception&) {
      failed = true;  // delivered empty and incomplete
    }
    imageBytes = encoded.size();
    // Replaces the bound by the real length and keeps the room for chunks: a payload of 5024 with
    // a bound of 5000 and 1200 encoded bytes needs 1224.
    needed = setup.payloadSize - setup.imageBytes + imageBytes;
    info->payloadType = setup.compressed->payloadType;
    info->streamPayloadType = setup.compressed->streamPayloadType;
    info->pixelFormatNamespace = PIXELFORMAT_NAMESPACE_GEV;
  }
  info->imageBytes = imageBytes;
  const size_t capacity = buffer.size;
  // Nothing is drawn or copied past the buffer; a smaller buffer gets the beginning of the image.
  const size_t imageFit = std::min(imageBytes, capacity);
  if (setup.compressed != nullptr) {
    if (imageFit != 0) std::memcpy(buffer.base, encoded.data(), imageFit);
  } else if (!options.noFill) {
    if (setup.layout != nullptr)
      (options.colourScene ? FillColourScene : FillPattern)(*setup.layout, setup.geometry, frameId, buffer.base,
                                                            imageFit);
    else
      std::memset(buffer.base, 0, imageFit);
  }
  size_t filled = imageFit;
  const uint32_t every = options.incompleteEvery.load();
  // With a setting of 10, frames 10, 20, 30 and so on are incomplete; 0 turns it off.
  bool incomplete = failed || (every != 0 && frameId % every == 0);
  // needed includes the chunk trailer, so a buffer of 1010 bytes is too small for 1000 image bytes
  // with a 24-byte trailer.
  if (needed > capacity) {
    info->largerThanBuffer = true;
    incomplete = true;
  }
  // An incomplete frame gets no trailer. Because one that does not fit was marked incomplete
  // above, the writes below stay inside the buffer.
  if (setup.chunkMode && !incomplete) {
    // Chunk trailer: every chunk's data is followed by its tag (ID, length), in the byte order
    // of the camera's transport; the image data is the first chunk.
    uint8_t* p = buffer.base;
    size_t offset = imageBytes;
    // Writes the eight tag bytes at offset and moves offset past them. Tags follow their data, so
    // a reader walks the trailer from its end.
    auto tag = [&](uint64_t id, uint32_t length) {
      PutValue(p + offset, id, 4, setup.bigEndian);
      PutValue(p + offset + 4, length, 4, setup.bigEndian);
      offset += 8;
    };
    tag(setup.imageChunkId, static_cast<uint32_t>(imageBytes));
    // Folds the image size and the chunk IDs in their order into one number: 100 image bytes and a
    // chunk with ID 5 give 100 * 31 + 5 = 3105. Frames with the same image size and chunks share
    // it.
    uint64_t layout = imageBytes;
    for (const FrameSetup::Chunk& c : setup.chunks) {
      uint64_t value = 0;
      const std::string_view n = c.name;
      // Returns the bit pattern of a real number in the chunk's own width, as PutValue takes
      // integers; a plain conversion would drop the fraction.
      auto real = [&](double d) {
        if (c.length == 4) {
          const float f = static_cast<float>(d);
          uint32_t bits;
          std::memcpy(&bits, &f, 4);
          return uint64_t{bits};
        }
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        return bits;
      };
      // The first matching part of the name decides, so the order of the tests matters; a name
      // matching none keeps the value 0. The CRC covers the image bytes and not the trailer.
      if (Has(n, "CRC"))
        value = crc32(0L, p, static_cast<uInt>(imageBytes));
      else if (Has(n, "FrameID") || Has(n, "BlockID") || Has(n, "Inference"))
        value = frameId;
      else if (Has(n, "Timestamp"))
        value = info->timestampNs;
      else if (Has(n, "OffsetX"))
        value = setup.geometry.offsetX;
      else if (Has(n, "OffsetY"))
        value = setup.geometry.offsetY;
      else if (Has(n, "Width"))
        value = setup.geometry.width;
      else if (Has(n, "Height"))
        value = setup.geometry.height;
      else if (Has(n, "PixelFormat"))
        value = setup.pixelFormat;
      else if (Has(n, "ExposureTime"))
        value = real(setup.exposureTime);
      else if (Has(n, "Gain"))
        value = real(setup.gain);
      // At most eight bytes are written as the value, so longer chunks are cleared first to keep
      // old buffer contents out of them.
      std::memset(p + offset, 0, c.length);
      PutValue(p + offset, value, std::min<uint32_t>(c.length, 8), setup.bigEndian);
      if (Has(n, "Inference") && c.length >= 16) {  // frame ID @0, then what the event carries
        const camera::Inference inference = camera::InferenceOf(frameId);
        PutValue(p + offset + 8, static_cast<uint32_t>(inference.result), 4, setup.bigEndian);
        PutValue(p + offset + 12, inference.confidence, 4, setup.bigEndian);
      }
      // Recorded before offset moves on: the record points at the data, counted from the buffer's
      // start, and leaves out the tag.
      info->chunks.push_back(SINGLE_CHUNK_DATA{c.id, static_cast<ptrdiff_t>(offset), c.length});
      offset += c.length;
      tag(c.id, c.length);
      layout = layout * 31 + c.id;
    }
    // The image lies first in memory but is listed last, so the chunk_records fault hits a data
    // chunk when one is enabled.
    info->chunks.push_back(SINGLE_CHUNK_DATA{setup.imageChunkId, 0, imageBytes});
    info->containsChunks = true;
    info->chunkLayoutId = layout;
    filled = offset;
  }
  if (incomplete) {
    info->incomplete = true;
    // The array starts at the first of these info commands; BufferInfo subtracts the same base to
    // read it.
    info->statusFlags[NORQ_BUFFER_INFO_MISSING_PACKETS - NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE] = true;
    // Half of the data counts as arrived: 1000 bytes become 500. For a buffer that was too small,
    // the bytes that fitted are reported instead.
    if (!info->largerThanBuffer) filled /= 2;
  }
  // Shortens the reported size without marking the frame incomplete, unlike the case above.
  if (const uint32_t n = options.truncateEvery.load(); n != 0 && frameId % n == 0 && !incomplete) filled /= 2;
  if (const uint32_t n = options.dropEvery.load(); n != 0 && frameId % n == 0) info->dropped = true;
  info->sizeFilled = filled;
  if (!info->chunks.empty()) SpoilChunkRecord(options.chunkRecords.load(), filled, info->chunks.front());
  // The data size of a compressed payload is its length (without a chunk trailer).
  info->dataSize = setup.compressed != nullptr ? std::min(imageBytes, filled) : filled;
}

// Ends a frame: a lost one gives its buffer back, any other is delivered. mutex_ must be held.
void StreamModule::FinishLocked(BufferObject& buffer, FrameInfo info, bool wakeLater) {
  if (info.dropped) {  // a lost frame: the buffer waits for the next one
    buffer.state = State::Queued;
    // Put at the front so that it is the next one used. The lost frame keeps its ID, so the
    // consumer sees a gap in the IDs.
    input_.push_front(&buffer);
    queued_.store(input_.size(), std::memory_order_release);
    return;
  }
  DeliverLocked(buffer, std::move(info), wakeLater);
}

// Hands a buffer to the consumer through the event queue; mutex_ must be held. With wakeLater the
// caller has to call WakeWaiter itself afterwards.
void StreamModule::DeliverLocked(BufferObject& buffer, FrameInfo info, bool wakeLater) {
  buffer.info = std::move(info);
  // Set before Push: once the item is queued it can be fetched, and the callback's Out must not be
  // overwritten by a late Delivered.
  buffer.state = State::Delivered;
  ++delivered_;
  EventItem item;
  const EVENT_NEW_BUFFER_DATA data{buffer.Handle(), buffer.userPtr};
  item.Assign(&data, sizeof data);
  // The consumer gets the handle and its user pointer; the tag leads the stream's own code back to
  // the buffer without a lookup.
  item.tag = &buffer;
  newBuffers_.Push(std::move(item), wakeLater);
  if (handlingMode_ == 2) {  // NewestOnly: older undelivered buffers go back to the input pool
    EventItem older;
    auto any = [](const EventItem&) { return true; };
    // With three buffers pending, the two older ones return to the pool and the one just pushed
    // stays.
    while (newBuffers_.NumInQueue() > 1 && newBuffers_.RemoveFirst(any, &older)) {
      auto* b = static_cast<BufferObject*>(older.tag);
      b->state = State::Queued;
      b->info.sizeFilled = 0;
      input_.push_back(b);
    }
  }
}

// Supplies a buffer when the pool is empty by withdrawing an undelivered one, in the two modes
// that allow overwriting. In the others null makes Run count an underrun. The caller must change
// the buffer's state before it releases the lock.
BufferObject* StreamModule::TakeOldestDeliveredLocked() {
  if (handlingMode_ != 1 && handlingMode_ != 2) return nullptr;
  EventItem oldest;
  if (!newBuffers_.RemoveFirst([](const EventItem&) { return true; }, &oldest)) return nullptr;
  return static_cast<BufferObject*>(oldest.tag);
}

// The generator loop. Each pass chooses buffers and frame IDs under the lock, draws without it,
// and takes it again to hand the buffers over. Wherever the lock was given up before buffers were
// chosen, the pass starts over with continue, so stop requests and changed settings are seen.
void StreamModule::Run() {
  // The camera's frame clock: `due` is when the last frame was due. It runs from the first frame
  // after each AcquisitionStart; a changed setup (any camera write) only sets the period from the
  // next frame on, so writes while streaming neither send a frame early nor restart the clock.
  Clock::time_point due{};
  bool clockRunning = false;
  uint64_t clockStarts = 0;
  struct Frame {
    BufferObject* buffer;
    uint64_t frameId;
    uint64_t timestampNs;  // when the frame was due on the camera's clock; 0: when it is drawn
  };
  std::vector<Frame> batch;
  std::vector<FrameInfo> infos;
  std::unique_lock lock(mutex_);
  while (!stopRequested_) {
    const bool wanted = toAcquire_ == GENTL_INFINITE || started_frames_ < toAcquire_;
    if (!device_->AcquisitionActive() || !wanted) {
      // Waits without a predicate: after any wake-up, even a spurious one, the loop tests
      // everything again.
      cv_.wait(lock);
      continue;
    }
    bool fresh = false;
    const std::shared_ptr<const FrameSetup> setup = CurrentSetupLocked(lock, &fresh);
    // The lock was released while the camera was read, so the stream may have been stopped
    // meanwhile. The next pass finds the setup current and goes on with it.
    if (fresh) {
      if (const uint64_t starts = device_->AcquisitionStarts(); !clockRunning || starts != clockStarts) {
        clockStarts = starts;
        clockRunning = false;  // the first frame of this acquisition comes at once
      }
      continue;
    }
    batch.clear();
    if (GlobalOptions().unthrottled && !setup->triggered) {
      // As fast as buffers allow: take every queued buffer at once.
      if (input_.empty()) {
        // The consumer usually queues the next buffer within microseconds: spin briefly for it
        // before sleeping, since a sleep costs two context switches per buffer.
        queued_.store(0, std::memory_order_relaxed);
        // Released so that QueueBuffer can get in during the spin. queued_ was set to zero before,
        // so another value means that a buffer has arrived since.
        lock.unlock();
        SpinUntil([this] { return queued_.load(std::memory_order_acquire) != 0; });
        lock.lock();
        // The pool is tested and generatorWaiting_ set under one lock. A buffer queued earlier is
        // thus found here, and one queued later sees the flag and sends the signal.
        if (input_.empty() && !stopRequested_) {
          generatorWaiting_ = true;
          cv_.wait(lock);
          generatorWaiting_ = false;
        }
        continue;
      }
      // Frames in the batch are not yet in started_frames_, so they are added here: after
      // Start(10) with 8 started and 5 buffers queued, two are taken. TakeAcquisitionFrame stands
      // last so that it uses up no frame without a buffer for it.
      while (!input_.empty() && (toAcquire_ == GENTL_INFINITE || started_frames_ + batch.size() < toAcquire_) &&
             device_->TakeAcquisitionFrame()) {
        batch.push_back(Frame{input_.front(), ++frameCounter_, 0});
        input_.pop_front();
      }
    } else {
      uint64_t timestampNs = 0;
      if (setup->triggered) {
        // One frame per trigger, whatever the frame rate.
        if (!device_->TakeFrameTrigger()) {
          // Waits for Wake; the trigger state belongs to the device and is asked for again in the
          // next pass.
          cv_.wait(lock);
          continue;
        }
      } else {
        const Clock::time_point now = Clock::now();
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / setup->frameRate));
        // At 50 frames per second the period is 20 ms. If the last frame was due at 100 ms, the
        // next is due at 120: at 125 it is sent and stamped 120, but at 150 the stall exceeds a
        // period and the clock restarts at 150.
        const Clock::time_point next = clockRunning ? due + period : now;
        if (now < next) {
          // May end early through a notification; the next pass then works out the due time anew,
          // perhaps with another period.
          cv_.wait_until(lock, next);
          continue;
        }
        // A frame late by less than a period keeps the clock; after a longer stall the clock
        // starts again now, without a burst of frames.
        due = now - next < period ? next : now;
        clockRunning = true;
        // The camera stamps a frame from its own clock, with the time it was due.
        timestampNs =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count());
      }
      if (!device_->TakeAcquisitionFrame()) continue;  // the acquisition has sent its frames
      // The ID is used up before a buffer is known, so a frame lost to an underrun shows as a gap:
      // 4 is followed by 6.
      const uint64_t frameId = ++frameCounter_;
      BufferObject* buffer = nullptr;
      if (!input_.empty()) {
        buffer = input_.front();
        input_.pop_front();
      } else {
        buffer = TakeOldestDeliveredLocked();
      }
      if (buffer == nullptr) {
        ++underruns_;
        continue;
      }
      batch.push_back(Frame{buffer, frameId, timestampNs});
    }
    // Marked before the lock is released: Revoke and QueueBuffer then refuse these buffers and
    // Flush passes over them while they are being written.
    for (Frame& frame : batch) frame.buffer->state = State::Filling;
    started_frames_ += batch.size();
    // Keeps QueueBuffer from delivering a later frame ahead of this batch.
    generatorBusy_ = true;
    lock.unlock();
    if (const uint32_t delay = GlobalOptions().frameDelayMs.load(); delay != 0)  // slow frames
      std::this_thread::sleep_for(std::chrono::milliseconds(delay) * batch.size());
    infos.assign(batch.size(), FrameInfo{});
    for (size_t i = 0; i < batch.size(); ++i) {
      Produce(*batch[i].buffer, *setup, batch[i].frameId, batch[i].timestampNs, &infos[i]);
      // The device is told without the stream lock held, and before the frame reaches the
      // consumer.
      device_->OnFrame(infos[i].frameId, infos[i].timestampNs);
    }
    lock.lock();
    // Delivered in batch order and without waking the consumer for each one.
    for (size_t i = 0; i < batch.size(); ++i) FinishLocked(*batch[i].buffer, std::move(infos[i]), true);
    generatorBusy_ = false;
    lock.unlock();
    // One wake-up for the whole batch, sent without the lock so that the woken consumer does not
    // at once block on it when it calls back into the stream.
    newBuffers_.WakeWaiter();
    lock.lock();
  }
}

// ----- Information -----------------------------------------------------------------------------

GC_ERROR StreamModule::Info(STREAM_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  // Answered before the lock is taken, because PayloadSize reads the camera.
  if (cmd == STREAM_INFO_PAYLOAD_SIZE) return InfoValue::SizeT(PayloadSize()).WriteTo(piType, pBuffer, piSize);
  // One more than the camera's chunks, for the image, which is listed as a chunk as well.
  if (cmd == STREAM_INFO_NUM_CHUNKS_MAX)
    return InfoValue::SizeT(camera::Chunks().size() + 1).WriteTo(piType, pBuffer, piSize);
  std::unique_lock lock(mutex_);
  switch (cmd) {
    case STREAM_INFO_ID:
      return InfoValue::String(id_).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_NUM_DELIVERED:
      return InfoValue::U64(delivered_).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_NUM_UNDERRUN:
      return InfoValue::U64(underruns_).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_NUM_ANNOUNCED:
      return InfoValue::SizeT(buffers_.size()).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_NUM_QUEUED:
      return InfoValue::SizeT(input_.size()).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_NUM_AWAIT_DELIVERY:
      return InfoValue::SizeT(newBuffers_.NumInQueue()).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_NUM_STARTED:
      return InfoValue::U64(started_frames_).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_IS_GRABBING:
      return InfoValue::Bool(started_).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_DEFINES_PAYLOADSIZE:
      return InfoValue::Bool(true).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_TLTYPE:
      return InfoValue::String(TlType(device_->Node().transport)).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_BUF_ANNOUNCE_MIN:
      return InfoValue::SizeT(1).WriteTo(piType, pBuffer, piSize);
    case STREAM_INFO_BUF_ALIGNMENT:
      return InfoValue::SizeT(1).WriteTo(piType, pBuffer, piSize);
    default:
      return GC_ERR_INVALID_PARAMETER;
  }
}

GC_ERROR StreamModule::BufferInfo(BUFFER_HANDLE handle, BUFFER_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
                                  size_t* piSize) {
  std::lock_guard lock(mutex_);
  const BufferObject* b = &BufferLocked(handle);
  const FrameInfo& i = b->info;
  const State state = b->state.load();
  // These flags form one run of command numbers, so a range test and a subtraction replace a case
  // for each.
  if (cmd >= NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE && cmd <= NORQ_BUFFER_INFO_LACK_OF_RESOURCES)
    return InfoValue::Bool(i.statusFlags[cmd - NORQ_BUFFER_INFO_MORE_DATA_THAN_IMAGE]).WriteTo(piType, pBuffer, piSize);
  auto sz = [&](size_t v) { return InfoValue::SizeT(v).WriteTo(piType, pBuffer, piSize); };
  auto flag = [&](bool v) { return InfoValue::Bool(v).WriteTo(piType, pBuffer, piSize); };
  auto u64 = [&](uint64_t v) { return InfoValue::U64(v).WriteTo(piType, pBuffer, piSize); };
  switch (cmd) {
    case BUFFER_INFO_BASE:
      return InfoValue::Ptr(b->base).WriteTo(piType, pBuffer, piSize);
    case BUFFER_INFO_SIZE:
      return sz(b->size);
    case BUFFER_INFO_USER_PTR:
      return InfoValue::Ptr(b->userPtr).WriteTo(piType, pBuffer, piSize);
    case BUFFER_INFO_TIMESTAMP:
      return u64(i.timestampNs);
    case BUFFER_INFO_TIMESTAMP_NS:
      return u64(i.timestampNs);
    case BUFFER_INFO_NEW_DATA:
      return flag(i.newData);
    case BUFFER_INFO_IS_QUEUED:
      // Taken from the buffer's present state and not from the last frame's record.
      return flag(state == State::Queued);
    case BUFFER_INFO_IS_ACQUIRING:
      return flag(state == State::Filling);
    case BUFFER_INFO_IS_INCOMPLETE:
      return flag(i.incomplete);
    case BUFFER_INFO_TLTYPE:
      return InfoValue::String(TlType(device_->Node().transport)).WriteTo(piType, pBuffer, piSize);
    case BUFFER_INFO_SIZE_FILLED:
      return sz(i.sizeFilled);
    case BUFFER_INFO_DATA_SIZE:
      return sz(i.dataSize);
    case BUFFER_INFO_WIDTH:
      return sz(i.width);
    case BUFFER_INFO_HEIGHT:
      return sz(i.height);
    case BUFFER_INFO_XOFFSET:
      return sz(i.offsetX);
    case BUFFER_INFO_YOFFSET:
      return sz(i.offsetY);
    // The image starts at the first byte of the buffer and its lines and end carry no padding.
    case BUFFER_INFO_XPADDING:
    case BUFFER_INFO_YPADDING:
    case BUFFER_INFO_IMAGEOFFSET:
      return sz(0);
    case BUFFER_INFO_FRAMEID:
      return u64(i.frameId);
    case BUFFER_INFO_IMAGEPRESENT:
      return flag(i.valid);
    case BUFFER_INFO_PAYLOADTYPE:
      return sz(i.payloadType);
    case NORQ_BUFFER_INFO_PAYLOAD_TYPE:
      return sz(i.streamPayloadType);
    case BUFFER_INFO_PIXELFORMAT:
      return u64(i.pixelFormat);
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
      return u64(i.pixelFormatNamespace);
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
      // No line is promised for an incomplete frame, whatever part of it arrived.
      return sz(i.incomplete ? 0 : i.height);
    case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
      return sz(i.containsChunks ? i.sizeFilled - i.imageBytes : 0);
    case BUFFER_INFO_CHUNKLAYOUTID:
      return u64(i.chunkLayoutId);
    case BUFFER_INFO_PIXEL_ENDIANNESS:
      // Describes the pixel samples; the chunk trailer follows the transport's byte order instead.
      return InfoValue::I32(PIXELENDIANNESS_LITTLE).WriteTo(piType, pBuffer, piSize);
    case BUFFER_INFO_DATA_LARGER_THAN_BUFFER:
      return flag(i.largerThanBuffer);
    case BUFFER_INFO_CONTAINS_CHUNKDATA:
      return flag(i.containsChunks);
    case BUFFER_INFO_FILENAME:
      return GC_ERR_NOT_AVAILABLE;
    default:
      return GC_ERR_INVALID_PARAMETER;
  }
}

// Lists the chunk records. A call with null chunks answers the number needed; the second call then
// supplies room for at least that many.
GC_ERROR StreamModule::ChunkData(BUFFER_HANDLE handle, SINGLE_CHUNK_DATA* chunks, size_t* count) {
  if (count == nullptr) return GC_ERR_INVALID_PARAMETER;
  std::lock_guard lock(mutex_);
  const BufferObject* b = &BufferLocked(handle);
  if (!b->info.containsChunks) return GC_ERR_NO_DATA;
  const size_t n = b->info.chunks.size();
  if (chunks == nullptr) {
    *count = n;
    return GC_ERR_SUCCESS;
  }
  // Too little room copies nothing and reports the number required.
  if (*count < n) {
    *count = n;
    return GC_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(chunks, b->info.chunks.data(), n * sizeof(SINGLE_CHUNK_DATA));
  *count = n;
  return GC_ERR_SUCCESS;
}

GC_ERROR StreamModule::NumParts(BUFFER_HANDLE handle, uint32_t* count) {
  if (count == nullptr) return GC_ERR_INVALID_PARAMETER;
  std::lock_guard lock(mutex_);
  // Called for its check alone: a handle that is closed or of another stream fails here before
  // count is written.
  BufferLocked(handle);
  *count = GlobalOptions().bufferParts.load();  // single-part image buffers: 0, or 1 (option)
  return GC_ERR_SUCCESS;
}

}  // namespace norq::sim
