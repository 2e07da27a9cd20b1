// Chunk values from node maps with hand-built chunk registers, and the inference bounding-box
// chunk parser on byte fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/ChunkAdapterGeneric.h>
#include <kelvorane/ChunkData.h>
#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include "image/ImageData.h"
#include "support/Description.h"
#include "support/Raised.h"

using namespace Kelvorane;
using namespace Kelvorane::GenApi;

namespace {

// The node string is pasted in as the XML element name, opening and closing, so it must be spelled
// as one of the three names. The address counts from the start of the chunk, and the length is in
// bytes.
struct Feature {
  const char* name;
  const char* node;  // IntReg, FloatReg or Register
  int address;
  int length;
};

// A camera description whose features all read from one chunk (ID A001) at fixed offsets.
std::string Description(const std::vector<Feature>& features) {
  // The ChunkID is hexadecimal text and has to name the same chunk as the 0xA001 record that
  // ChunkMap attaches; otherwise the port, and with it the features, would have no data to read.
  std::string body = R"(  <Category Name="Root"><pFeature>ChunkPort</pFeature></Category>
  <Port Name="Device"/>
  <Port Name="ChunkPort"><ChunkID>0000A001</ChunkID></Port>
)";
  for (const Feature& f : features) {
    body += std::string("  <") + f.node + " Name=\"" + f.name + "\"><Address>" + std::to_string(f.address) +
            "</Address><Length>" + std::to_string(f.length) +
            "</Length><AccessMode>RO</AccessMode><pPort>ChunkPort</pPort>";
    // A Register is plain bytes and gets neither element. The two number types are declared
    // little-endian because Put copies values in the host's byte order, so the fixtures assume a
    // little-endian host.
    if (std::string(f.node) == "IntReg") body += "<Sign>Signed</Sign>";
    if (std::string(f.node) != "Register") body += "<Endianess>LittleEndian</Endianess>";
    body += std::string("</") + f.node + ">\n";
  }
  return kvsupport::DescribeCamera({"ChunkCam", "chunk values"}, body);
}

// A node map with the description and a chunk buffer attached; the buffer stays alive with it.
struct ChunkMap {
  // The chunk is taken by value and moved into the member, because the adapter is handed a raw
  // pointer to these bytes. Changing or resizing bytes after construction could leave that pointer
  // stale.
  ChunkMap(const std::vector<Feature>& features, std::vector<uint8_t> chunk)
      : map(std::make_unique<NodeMap>("Device")), bytes(std::move(chunk)) {
    map->LoadXMLFromString(Description(features).c_str());
    adapter = std::make_unique<CChunkAdapterGeneric>(map.get());
    // One record covers the whole buffer from offset 0, so a feature's address is also its index
    // into bytes.
    SingleChunkData_t record{0xA001, 0, bytes.size()};
    adapter->AttachBuffer(bytes.data(), &record, 1, nullptr);
  }
  // The order of the members matters: they are destroyed in reverse, so the adapter goes before
  // the buffer and the map it was given.
  std::unique_ptr<NodeMap> map;
  std::vector<uint8_t> bytes;
  std::unique_ptr<CChunkAdapterGeneric> adapter;
};

template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
  // Grows the buffer with zero bytes when the value would pass its end, and never shrinks it: an
  // 8-byte value at offset 40 makes a 40-byte buffer 48 bytes long, while a later write at offset
  // 0 leaves the rest as it was.
  if (bytes.size() < offset + sizeof value) bytes.resize(offset + sizeof value);
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Values at 0 black level (double), 8 frame ID, 16 frame counter, 24 exposure time (double),
// 32 gain (double), 40 CRC, 48.. bounding boxes.
std::vector<uint8_t> Values(double gain) {
  // The result is 48 bytes long, as the last value takes bytes 40 to 47. Tests that append a box
  // chunk rely on this to have it start at offset 48.
  std::vector<uint8_t> bytes;
  Put(bytes, 0, 1.5);
  // The type is spelled out for integers, since a plain 1234 would deduce int and fill just four
  // of the eight bytes that the register reads.
  Put<int64_t>(bytes, 8, 1234);
  Put<int64_t>(bytes, 16, 99);
  Put(bytes, 24, 2500.0);
  Put(bytes, 32, gain);
  Put<int64_t>(bytes, 40, 0x12345678);
  return bytes;
}

// Addresses and lengths from here on repeat the offsets laid down in Values; a change in one place
// needs the same change in the other.
const Feature kBlackLevel{"ChunkBlackLevel", "FloatReg", 0, 8};
const Feature kFrameId{"ChunkFrameID", "IntReg", 8, 8};
const Feature kFrameCounter{"ChunkFrameCounter", "IntReg", 16, 8};
const Feature kExposure{"ChunkExposureTime", "FloatReg", 24, 8};
const Feature kGain{"ChunkGain", "FloatReg", 32, 8};
const Feature kCrc{"ChunkCRC", "IntReg", 40, 8};

TEST(ChunkData, NoChunkFeaturesLeaveEveryValueAtZero) {
  // The buffer does hold a black level of 1.5 and a gain of 1.0, so the zeros below show that
  // values are found by feature name and not by their place in the chunk.
  ChunkMap m({{"Unrelated", "IntReg", 0, 8}}, Values(1.0));
  ChunkData data;
  data.SetChunks(*m.map);
  EXPECT_EQ(data.GetBlackLevel(), 0.0);
  EXPECT_EQ(data.GetFrameID(), 0);
  EXPECT_EQ(data.GetGain(), 0.0);
  EXPECT_EQ(data.GetInferenceConfidence(), 0.0);
  EXPECT_EQ(data.GetInferenceBoundingBoxResult().GetBoxCount(), 0);
}

TEST(ChunkData, ReadsValuesAndKeepsWhatANodeMapDoesNotOffer) {
  ChunkMap first({kBlackLevel, kFrameId, kExposure, kGain, kCrc}, Values(6.25));
  ChunkData data;
  data.SetChunks(*first.map);
  EXPECT_EQ(data.GetBlackLevel(), 1.5);
  EXPECT_EQ(data.GetFrameID(), 1234);
  EXPECT_EQ(data.GetExposureTime(), 2500.0);
  EXPECT_EQ(data.GetGain(), 6.25);
  EXPECT_EQ(data.GetCRC(), 0x12345678);

  // The second buffer carries a gain of 0.0 at offset 32, but its map has no ChunkGain feature. A
  // read that ignored this, or cleared old values first, would turn 6.25 into 0.
  std::vector<uint8_t> other = Values(0.0);
  Put(other, 0, 3.0);
  ChunkMap second({kBlackLevel}, other);
  data.SetChunks(*second.map);
  EXPECT_EQ(data.GetBlackLevel(), 3.0);
  EXPECT_EQ(data.GetGain(), 6.25);  // not offered: kept
  const ChunkData copy(data);
  EXPECT_EQ(copy.GetGain(), 6.25);
  EXPECT_EQ(copy.GetFrameID(), 1234);
}

TEST(ChunkData, FrameCounterStandsInForAMissingFrameId) {
  ChunkMap counterOnly({kFrameCounter}, Values(1.0));
  ChunkData data;
  data.SetChunks(*counterOnly.map);
  EXPECT_EQ(data.GetFrameID(), 99);
  // The counter is listed first here, yet the frame ID wins: the counter's 99 must not replace
  // 1234 when both are present.
  ChunkMap both({kFrameCounter, kFrameId}, Values(1.0));
  data.SetChunks(*both.map);
  EXPECT_EQ(data.GetFrameID(), 1234);
}

TEST(ChunkData, AWrongInterfaceEndsTheReadAfterTheEarlierValues) {
  // ChunkGain is declared as an integer register where a floating-point one is expected. It stands
  // between the exposure time and the CRC, so the values on either side show where the read
  // stopped.
  ChunkMap m({kBlackLevel, kFrameId, kExposure, {"ChunkGain", "IntReg", 32, 8}, kCrc}, Values(1.0));
  ChunkData data;
  try {
    data.SetChunks(*m.map);
    // FAIL records the failure and returns from the test; it throws nothing, so the handler below
    // cannot swallow it.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), GENICAM_ERR_LOGICAL);
    EXPECT_STREQ(e.GetErrorMessage(), "LogicalErrorException NULL pointer dereferenced");
  }
  EXPECT_EQ(data.GetBlackLevel(), 1.5);
  EXPECT_EQ(data.GetExposureTime(), 2500.0);
  // The buffer holds 0x12345678 for the CRC, so a zero means that it was not reached.
  EXPECT_EQ(data.GetCRC(), 0);  // after the failing one
}

std::vector<uint8_t> BoxChunk() {
  // version 1, count 2, box size 18; a type-0 box and a type-2 box.
  std::vector<uint8_t> b = {1, 2, 0, 18};
  // A box has its type in byte 0, the class ID at 2, the confidence at 4 and 16-bit coordinates
  // from 8. Five coordinates end at 8 + 5 x 2 = 18, the box size in the header, and the whole
  // chunk is 4 + 2 x 18 = 40 bytes.
  std::vector<uint8_t> box0(18, 0), box2(18, 0);
  box0[0] = 0;
  Put<int16_t>(box0, 2, -7);
  Put<uint32_t>(box0, 4, 0x3F400000);
  for (int i = 0; i < 4; ++i) Put<int16_t>(box0, 8 + 2 * i, int16_t(10 * (i + 1)));
  box2[0] = 2;
  Put<int16_t>(box2, 2, 3);
  for (int i = 0; i < 5; ++i) Put<int16_t>(box2, 8 + 2 * i, int16_t(-100 - i));
  b.insert(b.end(), box0.begin(), box0.end());
  b.insert(b.end(), box2.begin(), box2.end());
  return b;
}

TEST(InferenceBoundingBoxes, ParsesBoxesOfEachType) {
  const std::vector<uint8_t> bytes = BoxChunk();
  InferenceBoundingBoxResult result(bytes.data(), long(bytes.size()));
  EXPECT_EQ(result.GetVersion(), 1);
  EXPECT_EQ(result.GetBoxCount(), 2);
  EXPECT_EQ(result.GetBoxSize(), 18);
  const InferenceBoundingBox a = result.GetBoxAt(0);
  EXPECT_EQ(a.boxType, 0u);
  EXPECT_EQ(a.classId, -7);
  // The confidence comes back as the unconverted 32-bit pattern, hence the unsigned comparison.
  EXPECT_EQ(a.confidence, 0x3F400000u);
  EXPECT_EQ(a.rectangle[3], 40);
  // Just the coordinate array that belongs to the box type is filled; the other one reads as
  // zeros.
  EXPECT_EQ(a.rotatedRectangle[0], 0);
  const InferenceBoundingBox b = result.GetBoxAt(1);
  EXPECT_EQ(b.boxType, 2u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b.rotatedRectangle[i], -100 - i);
  EXPECT_EQ(b.rectangle[0], 0);

  InferenceBoundingBoxResult copy(result);
  // Overwriting the original shows that the copy holds its boxes itself.
  result = InferenceBoundingBoxResult();
  EXPECT_EQ(copy.GetBoxAt(1).classId, 3);
  try {
    // With two boxes, index 2 is the first one out of range.
    copy.GetBoxAt(2);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_INDEX);
  }
}

TEST(InferenceBoundingBoxes, NeverReadsOutsideTheChunk) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    uint8_t version;
    uint16_t count;
    // Number of boxes that can be fetched, which may be lower than count: count repeats the
    // header's claim even when the bytes behind it are missing. Fewer than four bytes make no
    // header, so even the version stays 0. A box of 8 bytes with no coordinates still counts as
    // parsed.
    size_t parsed;
  } cases[] = {
      {"three bytes", {5, 1, 0}, 0, 0, 0},
      {"header only", {1, 2, 0, 18}, 1, 2, 0},
      {"negative count", {1, 0xFF, 0xFF, 18, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 65535, 0},
      {"second box cut", {}, 1, 2, 1},
      {"type without values", {1, 1, 0, 8, 7, 0, 1, 0, 0, 0, 0, 0}, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = c.bytes;
    // An empty list marks the cut case. Of the 40 bytes 37 remain, so the second box, starting at
    // 22, has 15 of its 18 bytes and must not be returned.
    if (bytes.empty()) {
      bytes = BoxChunk();
      bytes.resize(bytes.size() - 3);
    }
    // An exact-size heap copy, so that a read past the end shows under the address sanitizer.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    InferenceBoundingBoxResult result(exact.get(), long(bytes.size()));
    EXPECT_EQ(result.GetVersion(), c.version);
    EXPECT_EQ(result.GetBoxCount(), c.count);
    for (size_t i = 0; i < c.parsed; ++i) EXPECT_NO_THROW(result.GetBoxAt(uint16_t(i)));
    // The first index past the parsed boxes must throw, even where the header's count would still
    // allow it.
    EXPECT_THROW(result.GetBoxAt(uint16_t(c.parsed)), Exception);
  }
  // A null pointer gives an empty result whatever length comes with it.
  InferenceBoundingBoxResult none(nullptr, 100);
  EXPECT_EQ(none.GetBoxCount(), 0);
}

TEST(ChunkData, BoundingBoxRegister) {
  std::vector<uint8_t> chunk = Values(1.0);
  const std::vector<uint8_t> boxes = BoxChunk();
  chunk.insert(chunk.end(), boxes.begin(), boxes.end());
  ChunkMap m({{"ChunkInferenceBoundingBoxResult", "Register", 48, int(boxes.size())}}, chunk);
  ChunkData data;
  data.SetChunks(*m.map);
  const InferenceBoundingBoxResult result = data.GetInferenceBoundingBoxResult();
  EXPECT_EQ(result.GetBoxCount(), 2);
  EXPECT_EQ(result.GetBoxAt(1).rotatedRectangle[4], -104);
}

// A bounding-box register of length 0 (its length read from another node) replaces the result
// with an empty one.
TEST(ChunkData, EmptyBoundingBoxRegister) {
  std::string xml = Description({{"ChunkInferenceBoundingBoxResult", "Register", 48, 16}});
  // This text must match what Description writes for a length of 16. If it did not, find would
  // return npos and replace would throw.
  const std::string fixed = "<Length>16</Length>";
  xml.replace(xml.find(fixed), fixed.size(), "<pLength>BoxBytes</pLength>");
  // Replacing zero characters inserts the new node just before the closing tag.
  xml.replace(xml.find("</RegisterDescription>"), 0, "  <Integer Name=\"BoxBytes\"><Value>0</Value></Integer>\n");
  NodeMap map("Device");
  map.LoadXMLFromString(xml.c_str());
  std::vector<uint8_t> bytes = Values(1.0);
  bytes.resize(64);
  CChunkAdapterGeneric adapter(&map);
  SingleChunkData_t record{0xA001, 0, bytes.size()};
  adapter.AttachBuffer(bytes.data(), &record, 1, nullptr);
  std::vector<uint8_t> withBoxes = Values(1.0);
  const std::vector<uint8_t> boxes = BoxChunk();
  withBoxes.insert(withBoxes.end(), boxes.begin(), boxes.end());
  // A result with two boxes is loaded first, so that the later count of 0 proves a replacement and
  // not a value that was never set.
  ChunkMap first({{"ChunkInferenceBoundingBoxResult", "Register", 48, int(boxes.size())}}, withBoxes);
  ChunkData data;
  data.SetChunks(*first.map);
  ASSERT_EQ(data.GetInferenceBoundingBoxResult().GetBoxCount(), 2);
  // Unlike a feature the map does not offer, which keeps the old value, a register that is present
  // but empty clears it.
  data.SetChunks(map);
  EXPECT_EQ(data.GetInferenceBoundingBoxResult().GetBoxCount(), 0);
  EXPECT_EQ(data.GetInferenceBoundingBoxResult().GetVersion(), 0);
}

TEST(ChunkData, ImagesCopyTheirChunkData) {
  ChunkMap m({kGain}, Values(4.0));
  ImagePtr source = Image::Create(2, 2, 0, 0, PixelFormat_Mono8, nullptr);
  ImageImpl& impl = ImplOf(*static_cast<Image*>(source.get()));
  impl.OwnChunkData().SetChunks(*m.map);
  ImagePtr copy = Image::Create(source);
  EXPECT_EQ(copy->GetChunkData().GetGain(), 4.0);
  // Equal values are not enough: two images sharing one record would pass the line above.
  EXPECT_NE(&copy->GetChunkData(), &source->GetChunkData());
  // Images without chunk data of their own all read as empty, whatever another image holds.
  ImagePtr plain = Image::Create(2, 2, 0, 0, PixelFormat_Mono8, nullptr);
  ImagePtr plainCopy = Image::Create(plain);
  EXPECT_EQ(plain->GetChunkData().GetGain(), 0.0);
  EXPECT_EQ(plainCopy->GetChunkData().GetGain(), 0.0);
}

// An image's own copy of another's chunk data: equal values in a record of its own, none after a
// copy from an image without chunk data, and a refusal without a source.
TEST(ChunkData, CopyChunkDataGivesTheImageItsOwnRecord) {
  ChunkMap m({kGain}, Values(4.0));
  ImagePtr source = Image::Create(2, 2, 0, 0, PixelFormat_Mono8, nullptr);
  ImageImpl& sourceImpl = ImplOf(*static_cast<Image*>(source.get()));
  sourceImpl.OwnChunkData().SetChunks(*m.map);
  ImagePtr target = Image::Create(2, 2, 0, 0, PixelFormat_Mono8, nullptr);
  ImageImpl& targetImpl = ImplOf(*static_cast<Image*>(target.get()));
  targetImpl.CopyChunkData(&sourceImpl);
  EXPECT_EQ(target->GetChunkData().GetGain(), 4.0);
  EXPECT_NE(&target->GetChunkData(), &source->GetChunkData());
  ChunkMap other({kGain}, Values(2.0));
  // Changing the source after the copy must not reach the target, which keeps 4.0 and not 2.0.
  sourceImpl.OwnChunkData().SetChunks(*other.map);
  EXPECT_EQ(target->GetChunkData().GetGain(), 4.0);

  ImagePtr plain = Image::Create(2, 2, 0, 0, PixelFormat_Mono8, nullptr);
  // The target still holds 4.0 here, so reading 0.0 afterwards shows that the copy cleared it.
  targetImpl.CopyChunkData(&ImplOf(*static_cast<Image*>(plain.get())));
  EXPECT_EQ(target->GetChunkData().GetGain(), 0.0);

  const Exception e = kvsupport::Raised([&] { targetImpl.CopyChunkData(nullptr); });
  EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_PARAMETER);
  EXPECT_STREQ(e.GetErrorMessage(), "Parameter is not initialized. Source Image is NULL.");
}

}  // namespace
