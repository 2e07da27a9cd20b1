// ChunkData: the snapshot of an image's chunk values, and the inference bounding-box chunk parser.
#include <kelvorane/ChunkData.h>

#include <cstring>
#include <memory>
#include <vector>

#include <kelvorane/KelvGenApi/IFloat.h>
#include <kelvorane/KelvGenApi/IInteger.h>
#include <kelvorane/KelvGenApi/INodeMap.h>
#include <kelvorane/KelvGenApi/IRegister.h>
#include <kelvorane/KelvGenApi/Pointer.h>
#include "foundation/MessageCatalogue.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("ChunkData");

namespace Kelvorane {

// ---- bounding boxes ---------------------------------------------------------------------------

class InferenceBoundingBoxResultImpl {
 public:
  uint8_t version = 0;
  // The count as the chunk declares it; boxes may hold fewer when the data ends early. A negative
  // count yields no boxes, since the parse loop does not run.
  int16_t boxCount = 0;
  uint8_t boxSize = 0;
  std::vector<InferenceBoundingBox> boxes;
};

// Copies of a result share one parsed object. It is const, so sharing needs no copy of the boxes
// and no copy can change another.
struct InferenceBoundingBoxResult::Impl {
  std::shared_ptr<const InferenceBoundingBoxResultImpl> impl;
};

namespace {

// Puts the low byte first whatever the host's byte order: bytes 34 12 give 0x1234, and FF FF give
// -1. Reading byte by byte also works at odd addresses.
int16_t ReadInt16(const unsigned char* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

// The boxes that lie wholly inside the chunk; parsing stops at the first one that does not.
std::shared_ptr<const InferenceBoundingBoxResultImpl> Parse(const unsigned char* data, long length) {
  auto impl = std::make_shared<InferenceBoundingBoxResultImpl>();
  // The header takes four bytes: version, a two-byte count and the box size. Anything shorter
  // gives version 0 and no boxes; a length of exactly 4 gives a header whose boxes all fail the
  // first size check.
  if (data == nullptr || length <= 3) return impl;
  const uint64_t size = static_cast<uint64_t>(length);
  impl->version = data[0];
  impl->boxCount = ReadInt16(data + 1);
  impl->boxSize = data[3];
  static constexpr int kValues[] = {4, 3, 5};  // signed 16-bit values of box types 0, 1, 2
  for (int i = 0; i < impl->boxCount; ++i) {
    // The stride is the box size stated in the chunk, not the size of the fields read below. With
    // a box size of 20, box 2 starts at 4 + 2 * 20 = 44. The 64-bit type keeps the sum from
    // overflowing for every count and size the header can hold.
    const uint64_t start = 4 + static_cast<uint64_t>(i) * impl->boxSize;
    if (start + 8 > size) break;  // type, class ID and confidence must be there
    const unsigned char* box = data + start;
    InferenceBoundingBox result;
    result.boxType = box[0];
    result.classId = ReadInt16(box + 2);
    // The float may lie at an unaligned address, so its bytes are copied rather than read through
    // a float pointer. They are taken in the host's byte order, unlike the 16-bit values.
    std::memcpy(&result.confidence, box + 4, sizeof result.confidence);
    // A box of a type above 2 is still added, with its type, class ID and confidence but no
    // coordinates from the chunk. The test also keeps the index into kValues in range.
    if (result.boxType <= 2) {
      const int count = kValues[result.boxType];
      // Checked before any coordinate is read, so a box cut short is dropped whole. A type 2 box
      // needs 8 + 2 * 5 = 18 bytes; starting at 4, it fits only if the chunk has at least 22.
      if (start + 8 + 2 * static_cast<uint64_t>(count) > size) break;
      int16_t* values = result.boxType == 0   ? result.rectangle
                        : result.boxType == 1 ? result.circle
                                              : result.rotatedRectangle;
      for (int v = 0; v < count; ++v) values[v] = ReadInt16(box + 8 + 2 * v);
    }
    impl->boxes.push_back(result);
  }
  return impl;
}

}  // namespace

// Even an empty result owns a parsed object, which lets the getters dereference it without a null
// test.
InferenceBoundingBoxResult::InferenceBoundingBoxResult()
    : m_pImpl(new Impl{std::make_shared<InferenceBoundingBoxResultImpl>()}) {}

InferenceBoundingBoxResult::InferenceBoundingBoxResult(const unsigned char* data, long length)
    : m_pImpl(new Impl{Parse(data, length)}) {}

InferenceBoundingBoxResult::InferenceBoundingBoxResult(const InferenceBoundingBoxResult& other)
    : m_pImpl(new Impl{other.m_pImpl->impl}) {}

InferenceBoundingBoxResult& InferenceBoundingBoxResult::operator=(const InferenceBoundingBoxResult& other) {
  // Only the shared pointer changes hands; each result keeps its own Impl holder, which its
  // destructor deletes.
  if (this != &other) m_pImpl->impl = other.m_pImpl->impl;
  return *this;
}

InferenceBoundingBoxResult::~InferenceBoundingBoxResult() { delete m_pImpl; }

uint8_t InferenceBoundingBoxResult::GetVersion() const { return m_pImpl->impl->version; }
// This is the declared count, which can exceed the number of boxes that GetBoxAt accepts.
uint16_t InferenceBoundingBoxResult::GetBoxCount() const { return static_cast<uint16_t>(m_pImpl->impl->boxCount); }
uint8_t InferenceBoundingBoxResult::GetBoxSize() const { return m_pImpl->impl->boxSize; }

InferenceBoundingBox InferenceBoundingBoxResult::GetBoxAt(uint16_t index) const {
  const auto& boxes = m_pImpl->impl->boxes;
  // The bound is the number of boxes parsed, not the declared count. If a chunk declares 5 boxes
  // and the third is cut short, only indexes 0 and 1 are valid.
  if (index >= boxes.size()) {
    KELV_THROW(KELVORANE_ERR_INVALID_INDEX, "GetBoxAt",
               GetInvalidParameterValueMessage("", "index", static_cast<uint32_t>(index)));
  }
  return boxes[index];
}

// ---- chunk values -----------------------------------------------------------------------------

namespace {

// Tells which member of a stored value a feature uses: f for Float, i for Integer.
enum class Kind { Float, Integer };

struct ChunkFeature {
  const char* name;
  Kind kind;
};

// In the order of the getters.
constexpr ChunkFeature kFeatures[] = {
    {"ChunkBlackLevel", Kind::Float},
    {"ChunkFrameID", Kind::Integer},
    {"ChunkExposureTime", Kind::Float},
    {"ChunkCompressionMode", Kind::Integer},
    {"ChunkCompressionRatio", Kind::Float},
    {"ChunkTimestamp", Kind::Integer},
    {"ChunkExposureEndLineStatusAll", Kind::Integer},
    {"ChunkWidth", Kind::Integer},
    {"ChunkImage", Kind::Integer},
    {"ChunkHeight", Kind::Integer},
    {"ChunkGain", Kind::Float},
    {"ChunkSequencerSetActive", Kind::Integer},
    {"ChunkCRC", Kind::Integer},
    {"ChunkOffsetX", Kind::Integer},
    {"ChunkOffsetY", Kind::Integer},
    {"ChunkSerialDataLength", Kind::Integer},
    {"ChunkPartSelector", Kind::Integer},
    {"ChunkPixelDynamicRangeMin", Kind::Integer},
    {"ChunkPixelDynamicRangeMax", Kind::Integer},
    {"ChunkTimestampLatchValue", Kind::Integer},
    {"ChunkLineStatusAll", Kind::Integer},
    {"ChunkCounterValue", Kind::Integer},
    {"ChunkTimerValue", Kind::Float},
    {"ChunkScanLineSelector", Kind::Integer},
    {"ChunkEncoderValue", Kind::Integer},
    {"ChunkLinePitch", Kind::Integer},
    {"ChunkTransferBlockID", Kind::Integer},
    {"ChunkTransferQueueCurrentBlockCount", Kind::Integer},
    {"ChunkStreamChannelID", Kind::Integer},
    {"ChunkScan3dCoordinateScale", Kind::Float},
    {"ChunkScan3dCoordinateOffset", Kind::Float},
    {"ChunkScan3dInvalidDataValue", Kind::Float},
    {"ChunkScan3dAxisMin", Kind::Float},
    {"ChunkScan3dAxisMax", Kind::Float},
    {"ChunkScan3dTransformValue", Kind::Float},
    {"ChunkScan3dCoordinateReferenceValue", Kind::Float},
    {"ChunkInferenceFrameId", Kind::Integer},
    {"ChunkInferenceResult", Kind::Integer},
    {"ChunkInferenceConfidence", Kind::Float},
};
// Position of ChunkFrameID in kFeatures; it must follow that entry if the table is reordered, or
// the fallback name in SetChunks would fill another value.
constexpr int kFrameIdIndex = 1;

// The node of a chunk feature when the node map offers it readable, else null.
GenApi::INode* ReadableNode(GenApi::INodeMap& nodeMap, const char* name) {
  GenApi::INode* node = nodeMap.GetNode(name);
  return node != nullptr && GenApi::IsReadable(node) ? node : nullptr;
}

// The largest bounding-box chunk read; longer registers are cut to it.
constexpr int64_t kMaxBoundingBoxBytes = 64 * 1024;

}  // namespace

ChunkData::ChunkData() {
  // Catches a feature added without its value slot, or the reverse. It cannot catch a wrong order,
  // which would make the getters return each other's values.
  static_assert(sizeof kFeatures / sizeof kFeatures[0] == kNumValues, "one feature per value");
  for (int i = 0; i < kNumValues; ++i) {
    if (kFeatures[i].kind == Kind::Float) {
      m_values[i].f = 0.0;
    } else {
      m_values[i].i = 0;
    }
  }
}

ChunkData::ChunkData(const ChunkData& other) : IChunkData(), m_boxes(other.m_boxes) {
  // The raw copy takes every slot whole, so it need not ask which member is in use.
  std::memcpy(m_values, other.m_values, sizeof m_values);
}

ChunkData& ChunkData::operator=(const ChunkData& other) {
  if (this != &other) {
    std::memcpy(m_values, other.m_values, sizeof m_values);
    m_boxes = other.m_boxes;
  }
  return *this;
}

ChunkData::~ChunkData() = default;

// Features that the node map does not offer readable are skipped and keep the value they had
// before, which is 0 in a newly made object.
void ChunkData::SetChunks(GenApi::INodeMap& nodeMap) {
  for (int i = 0; i < kNumValues; ++i) {
    GenApi::INode* node = ReadableNode(nodeMap, kFeatures[i].name);
    // The frame ID has a second name, tried only when ChunkFrameID is missing or unreadable.
    if (node == nullptr && i == kFrameIdIndex) node = ReadableNode(nodeMap, "ChunkFrameCounter");
    if (node == nullptr) continue;
    if (kFeatures[i].kind == Kind::Float) {
      GenApi::CPointer<GenApi::IFloat> value(node);
      // Read without verification and with the cache allowed.
      m_values[i].f = value->GetValue(false, false);
    } else {
      GenApi::CPointer<GenApi::IInteger> value(node);
      m_values[i].i = value->GetValue(false, false);
    }
  }
  if (GenApi::INode* node = ReadableNode(nodeMap, "ChunkInferenceBoundingBoxResult")) {
    GenApi::CPointer<GenApi::IRegister> reg(node);
    int64_t length = reg->GetLength();
    // An empty register clears the boxes, whereas a missing or unreadable node leaves the earlier
    // ones in place.
    if (length <= 0) {
      m_boxes = InferenceBoundingBoxResult();
    } else {
      // A register of 70000 bytes is read as 65536. A box that crosses the cut then fails the
      // parser's size check and ends the list there.
      if (length > kMaxBoundingBoxBytes) length = kMaxBoundingBoxBytes;
      std::vector<unsigned char> bytes(static_cast<size_t>(length), 0);
      reg->Get(bytes.data(), length, false, false);
      // The parser copies what it needs, so the buffer may go at the end of this block. The cap
      // above keeps the length within long.
      m_boxes = InferenceBoundingBoxResult(bytes.data(), static_cast<long>(length));
    }
  }
}

// The index and member are written by hand and must match the feature's row and kind in kFeatures:
// index 2 with f reads ChunkExposureTime, a Float. The compiler does not check this pairing, so a
// new row in the middle means renumbering every getter after it.
#define KELV_CHUNK_GETTER(type, name, index, member) \
  type ChunkData::name() const { return m_values[index].member; }

KELV_CHUNK_GETTER(double, GetBlackLevel, 0, f)
KELV_CHUNK_GETTER(int64_t, GetFrameID, 1, i)
KELV_CHUNK_GETTER(double, GetExposureTime, 2, f)
KELV_CHUNK_GETTER(int64_t, GetCompressionMode, 3, i)
KELV_CHUNK_GETTER(double, GetCompressionRatio, 4, f)
KELV_CHUNK_GETTER(int64_t, GetTimestamp, 5, i)
KELV_CHUNK_GETTER(int64_t, GetExposureEndLineStatusAll, 6, i)
KELV_CHUNK_GETTER(int64_t, GetWidth, 7, i)
KELV_CHUNK_GETTER(int64_t, GetImage, 8, i)
KELV_CHUNK_GETTER(int64_t, GetHeight, 9, i)
KELV_CHUNK_GETTER(double, GetGain, 10, f)
KELV_CHUNK_GETTER(int64_t, GetSequencerSetActive, 11, i)
KELV_CHUNK_GETTER(int64_t, GetCRC, 12, i)
KELV_CHUNK_GETTER(int64_t, GetOffsetX, 13, i)
KELV_CHUNK_GETTER(int64_t, GetOffsetY, 14, i)
KELV_CHUNK_GETTER(int64_t, GetSerialDataLength, 15, i)
KELV_CHUNK_GETTER(int64_t, GetPartSelector, 16, i)
KELV_CHUNK_GETTER(int64_t, GetPixelDynamicRangeMin, 17, i)
KELV_CHUNK_GETTER(int64_t, GetPixelDynamicRangeMax, 18, i)
KELV_CHUNK_GETTER(int64_t, GetTimestampLatchValue, 19, i)
KELV_CHUNK_GETTER(int64_t, GetLineStatusAll, 20, i)
KELV_CHUNK_GETTER(int64_t, GetCounterValue, 21, i)
KELV_CHUNK_GETTER(double, GetTimerValue, 22, f)
KELV_CHUNK_GETTER(int64_t, GetScanLineSelector, 23, i)
KELV_CHUNK_GETTER(int64_t, GetEncoderValue, 24, i)
KELV_CHUNK_GETTER(int64_t, GetLinePitch, 25, i)
KELV_CHUNK_GETTER(int64_t, GetTransferBlockID, 26, i)
KELV_CHUNK_GETTER(int64_t, GetTransferQueueCurrentBlockCount, 27, i)
KELV_CHUNK_GETTER(int64_t, GetStreamChannelID, 28, i)
KELV_CHUNK_GETTER(double, GetScan3dCoordinateScale, 29, f)
KELV_CHUNK_GETTER(double, GetScan3dCoordinateOffset, 30, f)
KELV_CHUNK_GETTER(double, GetScan3dInvalidDataValue, 31, f)
KELV_CHUNK_GETTER(double, GetScan3dAxisMin, 32, f)
KELV_CHUNK_GETTER(double, GetScan3dAxisMax, 33, f)
KELV_CHUNK_GETTER(double, GetScan3dTransformValue, 34, f)
KELV_CHUNK_GETTER(double, GetScan3dCoordinateReferenceValue, 35, f)
KELV_CHUNK_GETTER(int64_t, GetInferenceFrameId, 36, i)
KELV_CHUNK_GETTER(int64_t, GetInferenceResult, 37, i)
KELV_CHUNK_GETTER(double, GetInferenceConfidence, 38, f)

#undef KELV_CHUNK_GETTER

InferenceBoundingBoxResult ChunkData::GetInferenceBoundingBoxResult() const { return m_boxes; }

}  // namespace Kelvorane
