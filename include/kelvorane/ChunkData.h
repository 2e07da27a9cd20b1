#pragma once
// Chunk values of an image: a snapshot of the "Chunk..." features that a camera appended to the
// image, taken when the image was built, and the parsed inference bounding-box chunk.

#include <cstdint>

#include "KelvoraneDefs.h"

namespace Kelvorane {

namespace GenApi {
struct INodeMap;
}

class InferenceBoundingBoxResultImpl;

// One inference box. Type 0 is a rectangle (four values), type 1 a circle (three values), type 2
// a rotated rectangle (five values); only the group of the box's own type is filled, the others
// are zero.
struct KELVORANE_API InferenceBoundingBox {
  uint32_t boxType = 0;
  int16_t classId = 0;
  uint32_t confidence = 0;  // the chunk's 32 bits, unchanged
  int16_t rectangle[4] = {0, 0, 0, 0};
  int16_t circle[3] = {0, 0, 0};
  int16_t rotatedRectangle[5] = {0, 0, 0, 0, 0};
};

// The parsed bounding-box chunk. Copies share one immutable result.
class KELVORANE_API InferenceBoundingBoxResult {
 public:
  InferenceBoundingBoxResult();
  // Parses the chunk's bytes (little-endian); nothing outside data .. data + length is read.
  InferenceBoundingBoxResult(const unsigned char* data, long length);
  InferenceBoundingBoxResult(const InferenceBoundingBoxResult& other);
  InferenceBoundingBoxResult& operator=(const InferenceBoundingBoxResult& other);
  ~InferenceBoundingBoxResult();

  uint8_t GetVersion() const;
  // The count as the chunk stores it (a negative count reads as its 16 bits).
  uint16_t GetBoxCount() const;
  uint8_t GetBoxSize() const;
  // A box that the chunk holds; an index beyond the parsed boxes raises -1017.
  InferenceBoundingBox GetBoxAt(uint16_t index) const;

 private:
  struct Impl;
  Impl* m_pImpl;
  friend struct detail::ImplAccess;
};

class KELVORANE_API IChunkData {
 public:
  virtual ~IChunkData() {}
};

class KELVORANE_API ChunkData : public IChunkData {
 public:
  ChunkData();
  ChunkData(const ChunkData& other);
  ChunkData& operator=(const ChunkData& other);
  ~ChunkData() override;

  // Reads every readable chunk feature of the node map; features that are missing or not
  // readable keep their stored values. Node failures pass through.
  virtual void SetChunks(GenApi::INodeMap& nodeMap);

  virtual double GetBlackLevel() const;
  virtual int64_t GetFrameID() const;
  virtual double GetExposureTime() const;
  virtual int64_t GetCompressionMode() const;
  virtual double GetCompressionRatio() const;
  virtual int64_t GetTimestamp() const;
  virtual int64_t GetExposureEndLineStatusAll() const;
  virtual int64_t GetWidth() const;
  virtual int64_t GetImage() const;
  virtual int64_t GetHeight() const;
  virtual double GetGain() const;
  virtual int64_t GetSequencerSetActive() const;
  virtual int64_t GetCRC() const;
  virtual int64_t GetOffsetX() const;
  virtual int64_t GetOffsetY() const;
  virtual int64_t GetSerialDataLength() const;
  virtual int64_t GetPartSelector() const;
  virtual int64_t GetPixelDynamicRangeMin() const;
  virtual int64_t GetPixelDynamicRangeMax() const;
  virtual int64_t GetTimestampLatchValue() const;
  virtual int64_t GetLineStatusAll() const;
  virtual int64_t GetCounterValue() const;
  virtual double GetTimerValue() const;
  virtual int64_t GetScanLineSelector() const;
  virtual int64_t GetEncoderValue() const;
  virtual int64_t GetLinePitch() const;
  virtual int64_t GetTransferBlockID() const;
  virtual int64_t GetTransferQueueCurrentBlockCount() const;
  virtual int64_t GetStreamChannelID() const;
  virtual double GetScan3dCoordinateScale() const;
  virtual double GetScan3dCoordinateOffset() const;
  virtual double GetScan3dInvalidDataValue() const;
  virtual double GetScan3dAxisMin() const;
  virtual double GetScan3dAxisMax() const;
  virtual double GetScan3dTransformValue() const;
  virtual double GetScan3dCoordinateReferenceValue() const;
  virtual int64_t GetInferenceFrameId() const;
  virtual int64_t GetInferenceResult() const;
  virtual double GetInferenceConfidence() const;
  virtual InferenceBoundingBoxResult GetInferenceBoundingBoxResult() const;

 private:
  // One slot per chunk value, in the order of the getters; integers and floats share the slot.
  union Value {
    double f;
    int64_t i;
  };
  static constexpr int kNumValues = 39;
  Value m_values[kNumValues];
  InferenceBoundingBoxResult m_boxes;
};

}  // namespace Kelvorane
