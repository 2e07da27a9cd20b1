#pragma once
// ImageStream: what an acquired image needs of the data stream that handed it out. The camera's
// data stream derives from it (and from std::enable_shared_from_this) and implements the virtual
// members over its producer's entry points; the typed buffer-information reads are written once
// here on top of QueryBufferInfo, and once more for the reads an image makes at once (BufferReads).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/HandleOwner.h"
#include "gentl/GenTLDefs.h"

namespace Kelvorane {

namespace GenApi {
struct INodeMap;
}

class ImageStream {
 public:
  virtual ~ImageStream() = default;

  // The owner of the stream handle that the buffer reads below go through: an image holds it once
  // (HandleOwner::Hold) for all the reads it makes at once, which then cost nothing each.
  virtual const detail::HandleOwner& BufferOwner() = 0;
  // DSGetBufferInfo of the stream's producer for one buffer (GenTL status returned).
  virtual GC_ERROR QueryBufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command, INFO_DATATYPE* type, void* value,
                                   size_t* size) = 0;
  // The producer's DSGetBufferInfo itself, for reads made under a hold of BufferOwner (the stream
  // keeps the producer loaded while it lives); null: those reads go through QueryBufferInfo.
  virtual PDSGetBufferInfo BufferInfoEntry() { return nullptr; }
  // DSGetBufferChunkData of the stream's producer: with a null array the count of chunks.
  virtual GC_ERROR GetBufferChunkData(BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* count) = 0;
  // Transport of the stream (the transport-layer feature "StreamType"): 0 GigE Vision,
  // 1 Camera Link, 2 Camera Link HS, 3 CoaXPress, 4 USB3 Vision, 5 custom.
  virtual int GetStreamType() = 0;
  // The memory the stream allocated for a buffer it announced itself; empty for buffers that the
  // caller supplied and for unknown handles.
  virtual std::shared_ptr<uint8_t> FindAnnouncedBuffer(BUFFER_HANDLE buffer) = 0;
  virtual bool IsBufferInOutputQueue(BUFFER_HANDLE buffer) = 0;
  // Takes the buffer out of the output queue and queues it to the producer again; -1013 "Could
  // not find image to release" when the output queue does not hold it.
  virtual void ReleaseImageBuffer(BUFFER_HANDLE buffer) = 0;
  // Attaches the buffer's chunks to the chunk adapter of the camera's node map. Only the first
  // `size` bytes at data may be read: a record reaching past them refuses the attach (an exception)
  // before anything is read, and leaves no chunk attached.
  virtual void AttachBuffer(uint8_t* data, uint64_t size, const SINGLE_CHUNK_DATA* chunks, size_t count) = 0;
  // "StreamCRCCheckEnable" of the transport-layer stream when readable, else false.
  virtual bool IsCRCCheckEnabled() = 0;
  virtual GenApi::INodeMap& GetDeviceNodeMap() = 0;

  // Typed reads of one buffer information; a GenTL error raises an exception with the GenTL
  // code and the command number.
  void* GetBufferInfoPtrType(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command);
  size_t GetBufferInfoSizeType(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command);
  uint64_t GetBufferInfoUInt64Type(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command);
  bool GetBufferInfoBool8Type(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command);

  // The buffer-information reads an image makes at once for one buffer: the stream handle is held
  // once for all of them (one hold of BufferOwner, no call nested in it), and each read goes straight to the producer's
  // DSGetBufferInfo with that handle (through QueryBufferInfo when the stream names no entry). Each read answers and
  // throws as the typed read of the same name above (a closed stream: GC_ERR_INVALID_HANDLE, the producer not called).
  // Scoped: let go on the thread that made it, before that thread calls anything else of the stream.
  class BufferReads {
   public:
    BufferReads(ImageStream& stream, BUFFER_HANDLE buffer)
        : stream_(stream), hold_(stream.BufferOwner()), entry_(stream.BufferInfoEntry()), buffer_(buffer) {}
    void* Ptr(BUFFER_INFO_CMD command);
    size_t Size(BUFFER_INFO_CMD command);
    uint64_t UInt64(BUFFER_INFO_CMD command);
    bool Bool8(BUFFER_INFO_CMD command);

   private:
    // One DSGetBufferInfo of the buffer (GenTL status returned).
    GC_ERROR Query(BUFFER_INFO_CMD command, INFO_DATATYPE* type, void* value, size_t* size);
    ImageStream& stream_;
    const detail::HandleOwner::Hold hold_;
    const PDSGetBufferInfo entry_;
    const BUFFER_HANDLE buffer_;
  };
};

}  // namespace Kelvorane
