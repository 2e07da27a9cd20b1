/*
 * Buffers circulate between the GenTL producer and the images under test. Announce gives the
 * producer zeroed memory and starts acquisition, Wait takes the handle of a filled buffer, and
 * Build binds it to an image and puts it in output_ before populating the image.
 * ReleaseImageBuffer closes the circle by taking the handle out of output_ and queueing it again.
 * output_ is shared between these calls under mutex_, while memory_ keeps the announced bytes
 * alive. Stop ends the cycle, and afterwards no handle counts as being on the output queue.
 */
#pragma once
// A data stream over the simulated producer for the image tests and benchmarks: it gives images
// what a camera's data stream gives them (buffer information, chunk data, the output queue and
// requeueing), over real buffers of the producer driven through the GenTL entry points. Buffer
// information can be overridden per command, to reach every status row with real buffers.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <kelvorane/KelvGenApi/ChunkAdapterGeneric.h>
#include <kelvorane/Exception.h>
#include "GenTLModule.h"
#include <kelvorane/Image.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/PortImpl.h>
#include "image/ImageData.h"
#include "genapi/chunkevent/StreamChunkAdapter.h"
#include "image/ImageStream.h"

namespace imagetest {

using namespace Kelvorane;
using norqtest::GenTLModule;

// The camera's register port for the node map.
class RemotePort : public GenApi::CPortImpl {
 public:
  RemotePort(GenTLModule& m, PORT_HANDLE port) : m_(m), port_(port) {}
  GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
  void Read(void* buffer, int64_t address, int64_t length) override {
    // GenTL takes the length through a pointer and may write to it, so the call gets a local copy.
    size_t size = size_t(length);
    Check(m_.GCReadPort(port_, uint64_t(address), buffer, &size));
  }
  void Write(const void* buffer, int64_t address, int64_t length) override {
    size_t size = size_t(length);
    Check(m_.GCWritePort(port_, uint64_t(address), buffer, &size));
  }

 private:
  // The port interface returns void, so a GenTL error code can only reach the node map as an
  // exception.
  static void Check(GC_ERROR rc) {
    if (rc != GC_ERR_SUCCESS) throw Exception(__LINE__, "test", "port", "port access failed", GENICAM_ERR_ACCESS);
  }
  GenTLModule& m_;
  PORT_HANDLE port_;
};

// Build calls shared_from_this, so the stream has to be owned by a shared_ptr; on a plain object
// that call throws std::bad_weak_ptr.
class ProducerStream : public ImageStream, public std::enable_shared_from_this<ProducerStream> {
 public:
  ProducerStream(GenTLModule& m, DS_HANDLE ds, GenApi::NodeMap& map) : m_(m), ds_(ds), map_(map), adapter_(&map) {}

  const Kelvorane::detail::HandleOwner& BufferOwner() override { return owner_; }
  GC_ERROR QueryBufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command, INFO_DATATYPE* type, void* value,
                           size_t* size) override {
    auto it = overrides.find(command);
    if (it != overrides.end()) {
      // The whole value is cleared first because it may be wider than the eight bytes held here.
      // On a little-endian host a narrower value gets the low bytes, so an override of 1 reads as
      // 1 in a one-byte flag too. The data type is left unwritten.
      std::memset(value, 0, *size);
      std::memcpy(value, &it->second, std::min(*size, sizeof it->second));
      return GC_ERR_SUCCESS;
    }
    return m_.DSGetBufferInfo(ds_, buffer, command, type, value, size);
  }
  GC_ERROR GetBufferChunkData(BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* count) override {
    const GC_ERROR rc = m_.DSGetBufferChunkData(ds_, buffer, chunks, count);
    // A null chunks pointer only asks for the count, so there is no record to shorten then.
    if (rc == GC_ERR_SUCCESS && chunks != nullptr && *count > 0) chunks[*count - 1].ChunkLength -= shortenLastChunk;
    return rc;
  }
  int GetStreamType() override { return streamType; }
  std::shared_ptr<uint8_t> FindAnnouncedBuffer(BUFFER_HANDLE buffer) override {
    auto it = memory_.find(buffer);
    // Handing out a share rather than a raw pointer lets a holder keep the bytes after the stream
    // is gone.
    return it == memory_.end() ? nullptr : it->second;
  }
  bool IsBufferInOutputQueue(BUFFER_HANDLE buffer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_.count(buffer) != 0;
  }
  void ReleaseImageBuffer(BUFFER_HANDLE buffer) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The erase decides who may requeue: a second release of the same handle finds nothing and
    // throws before DSQueueBuffer, so one fill is not queued twice.
    if (output_.erase(buffer) == 0) {
      throw Exception(__LINE__, "Stream", "ReleaseImageBuffer", "Could not find image to release",
                      KELVORANE_ERR_INVALID_BUFFER);
    }
    m_.DSQueueBuffer(ds_, buffer);
    ++requeued;
  }
  void AttachBuffer(uint8_t* data, uint64_t size, const SINGLE_CHUNK_DATA* chunks, size_t count) override {
    std::vector<GenApi::SingleChunkData_t> records(count);
    for (size_t i = 0; i < count; ++i) {
      records[i] = {chunks[i].ChunkID, chunks[i].ChunkOffset, chunks[i].ChunkLength};
    }
    adapter_.AttachBufferInside(data, size, records.data(), long(count), nullptr);
  }
  bool IsCRCCheckEnabled() override { return crcCheck; }
  GenApi::INodeMap& GetDeviceNodeMap() override { return map_; }

  // Announces count buffers of the stream's own memory and starts the stream.
  bool Announce(size_t count, size_t size) {
    for (size_t i = 0; i < count; ++i) {
      std::shared_ptr<uint8_t> memory(new uint8_t[size](), std::default_delete<uint8_t[]>());
      BUFFER_HANDLE b = nullptr;
      if (m_.DSAnnounceBuffer(ds_, memory.get(), size, nullptr, &b) != GC_ERR_SUCCESS ||
          m_.DSQueueBuffer(ds_, b) != GC_ERR_SUCCESS) {
        return false;
      }
      memory_[b] = memory;
    }
    // The event is registered before acquisition starts, so that the first filled buffer can
    // already be reported.
    return m_.GCRegisterEvent(ds_, EVENT_NEW_BUFFER, &event_) == GC_ERR_SUCCESS &&
           m_.DSStartAcquisition(ds_, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE) == GC_ERR_SUCCESS;
  }

  BUFFER_HANDLE Wait() {
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    return m_.EventGetData(event_, &data, &size, 5000) == GC_ERR_SUCCESS ? data.BufferHandle : nullptr;
  }

  // What a stream does for each filled buffer: an image bound to it, on the output queue,
  // populated; a failed population gives the buffer back.
  ImagePtr Build(BUFFER_HANDLE buffer) {
    ImagePtr image = Image::Create();
    ImageImpl& impl = ImplOf(*static_cast<Image*>(image.get()));
    impl.SetStream(shared_from_this(), buffer);
    {
      // The lock ends with this block because ReleaseImageBuffer, called from the handler below,
      // takes the same non-recursive mutex. The handle must be inserted before that, or the
      // release would not find it.
      std::lock_guard<std::mutex> lock(mutex_);
      output_.insert(buffer);
    }
    try {
      impl.PopulateStreamData();
    } catch (const Exception& e) {
      // An invalid-buffer error passes on without a requeue; any other library error gives the
      // buffer back first.
      if (e.GetError() != KELVORANE_ERR_INVALID_BUFFER) ReleaseImageBuffer(buffer);
      throw;
    }
    return image;
  }
  ImagePtr Next() { return Build(Wait()); }

  void Stop() {
    // Acquisition stops and the queues are discarded before the buffers are revoked, so the
    // producer no longer works on memory it is losing.
    m_.DSStopAcquisition(ds_, ACQ_STOP_FLAGS_DEFAULT);
    m_.DSFlushQueue(ds_, ACQ_QUEUE_ALL_DISCARD);
    for (auto& [buffer, memory] : memory_) m_.DSRevokeBuffer(ds_, buffer, nullptr, nullptr);
    m_.GCUnregisterEvent(ds_, EVENT_NEW_BUFFER);
    std::lock_guard<std::mutex> lock(mutex_);
    output_.clear();
  }

  // Applies to each later query of the command, whatever the buffer, until the entry is removed.
  // Set it before Build, which populates the image.
  std::map<BUFFER_INFO_CMD, uint64_t> overrides;
  int streamType = 4;  // USB3 Vision
  bool crcCheck = false;
  size_t shortenLastChunk = 0;
  // Counts releases only; the first queueing in Announce is not included.
  int requeued = 0;

 private:
  GenTLModule& m_;
  DS_HANDLE ds_;
  // Initialised from ds_, so it must stay declared after it.
  Kelvorane::detail::HandleOwner owner_{ds_};
  GenApi::NodeMap& map_;
  GenApi::detail::StreamChunkAdapter adapter_;
  EVENT_HANDLE event_ = nullptr;
  std::map<BUFFER_HANDLE, std::shared_ptr<uint8_t>> memory_;
  std::mutex mutex_;
  std::set<BUFFER_HANDLE> output_;
};

}  // namespace imagetest
