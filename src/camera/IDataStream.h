#pragma once
// IDataStream: what the camera asks of one of its data streams. What an image taken from the
// stream asks of it (buffer information, chunk data, the buffer's memory, its release) is the
// ImageStream part.

#include <gentl/GenTLDefs.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/ImageStream.h"

namespace Kelvorane {

class IImageEventHandler;
class ImagePtr;
class Port;
class TLDevice;
class TransportLayerStream;

class IDataStream : public ImageStream {
 public:
  virtual ~IDataStream() = default;

  virtual void ResetStreamHandle(std::shared_ptr<TLDevice> device) = 0;
  virtual void AnnounceImage(size_t size) = 0;
  virtual void AnnounceImage(size_t size, void* userData) = 0;
  virtual void AnnounceImage(size_t size, void* buffer, void* userData) = 0;
  virtual void RevokeImages() = 0;
  virtual void StartStream(uint32_t startFlags) = 0;
  virtual void StopStream() = 0;
  virtual ImagePtr GetNextImage(uint64_t timeout) = 0;
  virtual ImagePtr GetNextImageInternal(void** userDataOut, uint64_t timeout) = 0;
  virtual void FlushQueueAllDiscard() = 0;
  virtual bool IsStreaming() = 0;
  virtual void KillBufferEvent() = 0;
  virtual size_t GetOutputQueueSize() = 0;
  virtual size_t GetStreamInfoSizeType(int32_t cmd) = 0;
  virtual bool GetStreamInfoBool8Type(int32_t cmd) = 0;
  virtual void RegisterImageEventHandler(IImageEventHandler& handler, int32_t pollingOption) = 0;
  virtual void UnregisterImageEventHandler(IImageEventHandler& handler) = 0;
  virtual void WaitOnImageEvent(uint64_t timeout) = 0;
  virtual void InitChunkAdapter(GenApi::INodeMap* deviceNodeMap) = 0;
  virtual void DetachChunkAdapter() = 0;
  virtual GenApi::INodeMap* GetNodeMap() = 0;
  virtual Port* GetPort() = 0;
  virtual TransportLayerStream* TransportLayerStreamInfo() = 0;
};

}  // namespace Kelvorane
