// Images from stream buffers of the simulated producer, driven through the GenTL entry points:
// a small data stream of the test (ProducerStream) gives the images what a camera's stream gives
// them, over real buffers, buffer information and chunk data. Every pixel format the producer
// serves, the status rows, the CRC, chunk values, release and requeue.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <kelvorane/KelvGenApi/ChunkAdapterGeneric.h>
#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include <kelvorane/KelvGenApi/NodeMap.h>
#include <kelvorane/KelvGenApi/PortImpl.h>
#include "ProducerFixture.h"
#include "ProducerStream.h"
#include "image/ImageData.h"
#include "image/PixelFormatTranslator.h"

using namespace Kelvorane;
using namespace norqtest;
using imagetest::ProducerStream;
using imagetest::RemotePort;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCameraId = "NORQ-NORQ-SIM-21000001";

// Sets up one simulated 64 x 48 camera for each test, with a node map built from the camera's own
// description and read through RemotePort. A test chooses its camera features first, then calls
// Start, takes images from the stream, and calls Stop before it changes anything that alters the
// payload size.
class StreamImageTest : public ProducerTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(m.Reset(), GC_ERR_SUCCESS);
    ASSERT_EQ(m.SetOption("unthrottled", "1"), GC_ERR_SUCCESS);
    // The 19 formats named here are the ones in the table of EveryServedPixelFormat, so a format
    // added to one belongs in the other. The U3V transport goes with the stream type 4 that
    // ProducerStream has by default.
    ASSERT_EQ(InitWithConfig("camera = sim\ntransport = U3V\nwidth = 64\nheight = 48\n"
                             "pixel_formats = Mono8, Mono10p, Mono12p, Mono16, BayerRG8, BayerGR8, "
                             "BayerGB8, BayerBG8, BayerRG10p, BayerRG12p, BayerRG16, RGB8, BGR8, "
                             "YUV422_8_UYVY, YCbCr422_8, "
                             "LLCMono8, LLCBayerRG8, JPEGMono8, JPEGColor8\n"),
              GC_ERR_SUCCESS);
    ASSERT_EQ(m.TLOpen(&tl), GC_ERR_SUCCESS);
    ASSERT_EQ(m.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
    Open(cam, kCameraId);
    map = std::make_unique<GenApi::NodeMap>("Device");
    map->LoadXMLFromString(ReadDescription(m, cam.remote).xml.c_str());
    port = std::make_unique<RemotePort>(m, cam.remote);
    // The map is given a plain pointer to the port, so the port has to live as long as the map
    // uses it.
    map->Connect(port.get(), "Device");
  }
  void TearDown() override {
    // Catches tests that end, or fail an assertion, while still acquiring. After the fixture's own
    // Stop the pointer is null and nothing is stopped twice.
    if (stream) stream->Stop();
    stream.reset();
    // The stream goes before the map it refers to, and the map before the port and the producer it
    // reads through.
    map.reset();
    ProducerTest::TearDown();
  }

  void EnableChunks(bool crc) {
    SetCamera(cam, "ChunkModeActive", 1);
    for (int selector = 0; selector < 12; ++selector) {
      SetCamera(cam, "ChunkSelector", selector);
      // The condition groups as (selector != 1 || crc), so selector 1, the CRC, follows the
      // argument and the other eleven are switched on. Writing 0 explicitly also undoes a CRC
      // enabled by an earlier call.
      SetCamera(cam, "ChunkEnable", selector != 1 || crc ? 1 : 0);
    }
  }

  // Starts acquisition with buffers of the current payload size.
  void Start(size_t buffers = 3) {
    stream = std::make_shared<ProducerStream>(m, cam.ds, *map);
    // The payload size is read here, so the pixel format and chunks must be set before Start. The
    // host side is announced and running before the camera is told to send. A failed assertion
    // leaves only this helper, not the calling test.
    ASSERT_TRUE(stream->Announce(buffers, PayloadSize(cam)));
    ASSERT_EQ(WriteCamera(cam, "TLParamsLocked", 1), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(cam, "AcquisitionStart", 1), GC_ERR_SUCCESS);
  }
  void Stop() {
    // Undoes Start from the camera's side first, so that it has stopped sending when the buffers
    // are revoked.
    WriteCamera(cam, "AcquisitionStop", 1);
    WriteCamera(cam, "TLParamsLocked", 0);
    stream->Stop();
    stream.reset();
  }

  norqtest::Camera cam;
  std::unique_ptr<GenApi::NodeMap> map;
  std::unique_ptr<RemotePort> port;
  std::shared_ptr<ProducerStream> stream;
};

// Goes from the public handle to the implementation, for state such as the buffer handle and the
// producer's flags that these tests read there.
ImageImpl& Impl(const ImagePtr& image) { return ImplOf(*static_cast<Image*>(image.get())); }

TEST_F(StreamImageTest, EveryServedPixelFormat) {
  const struct {
    const char* name;
    uint64_t code;
    bool compressed;
  } formats[] = {
      {"Mono8", 0x01080001, false},      {"Mono10p", 0x010A0046, false},       {"Mono12p", 0x010C0047, false},
      {"Mono16", 0x01100007, false},     {"BayerRG8", 0x01080009, false},      {"BayerGR8", 0x01080008, false},
      {"BayerGB8", 0x0108000A, false},   {"BayerBG8", 0x0108000B, false},      {"BayerRG10p", 0x010A0058, false},
      {"BayerRG12p", 0x010C0059, false}, {"BayerRG16", 0x0110002F, false},     {"RGB8", 0x02180014, false},
      {"BGR8", 0x02180015, false},       {"YUV422_8_UYVY", 0x0210001F, false}, {"YCbCr422_8", 0x0210003B, false},
      {"LLCMono8", 0x81080070, true},    {"LLCBayerRG8", 0x81080071, true},    {"JPEGMono8", 0x81080080, true},
      {"JPEGColor8", 0x81080081, true},
  };
  // Chunks stay enabled for all formats, since the loop compares chunk values with buffer
  // information and checks the CRC. Each format gets its own Start and Stop because the payload
  // size changes with it.
  EnableChunks(true);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    SetCamera(cam, "PixelFormat", int64_t(f.code));
    Start(2);
    for (int frame = 0; frame < 2; ++frame) {
      const ImagePtr image = stream->Next();
      EXPECT_EQ(image->GetTLPixelFormat(), f.code);
      const uint64_t ns = image->GetTLPixelFormatNamespace();
      EXPECT_EQ(image->GetPixelFormat(), TLPixelFormatToEnum(f.code, ns));
      EXPECT_EQ(std::string(image->GetPixelFormatName().c_str()), TLPixelFormatToSymbolicName(f.code, ns));
      EXPECT_EQ(image->GetWidth(), 64u);
      EXPECT_EQ(image->GetHeight(), 48u);
      // Bits 16 to 23 of a pixel format code hold the bits per pixel. Mono10p, 0x010A0046, has
      // 0x0A = 10 there, so its stride is 64 * 10 / 8 = 80 bytes; RGB8 has 0x18 = 24, which gives
      // 192.
      EXPECT_EQ(image->GetStride(), 64u * ((f.code >> 16) & 0xFF) / 8);
      EXPECT_EQ(image->GetImageStatus(), IMAGE_NO_ERROR) << Image::GetImageStatusDescription(image->GetImageStatus());
      EXPECT_FALSE(image->IsIncomplete());
      EXPECT_EQ(image->IsCompressed(), f.compressed);
      EXPECT_EQ(Impl(image).GetBufferOwner(), BufferManagedBySystem);
      EXPECT_TRUE(image->IsInUse());
      // Frame numbers begin at 1 again after each Start, so they follow the inner loop and not the
      // total of frames taken.
      EXPECT_EQ(image->GetFrameID(), uint64_t(frame + 1));
      // The same number read by another route, through the attached chunk data and the node map,
      // has to agree with the buffer information.
      EXPECT_EQ(image->GetChunkData().GetFrameID(), int64_t(frame + 1));
      EXPECT_EQ(image->GetChunkData().GetWidth(), 64);
      ASSERT_TRUE(image->HasCRC());
      EXPECT_TRUE(image->CheckCRC());
      if (f.compressed) {
        // A compressed frame has no size that follows from width and height, so the size comes
        // from the image chunk and may not exceed the valid payload.
        EXPECT_EQ(image->GetImageSize(), Impl(image).GetChunkImageSize());
        EXPECT_LE(image->GetImageSize(), image->GetValidPayloadSize());
      } else {
        EXPECT_EQ(image->GetImageSize(), image->GetStride() * 48);
      }
      if (std::string(f.name) == "Mono8") {
        // The producer's pattern: x + 2y + frame.
        const auto* p = static_cast<const uint8_t*>(image->GetData());
        // Column 3 of row 2 lies at index 131. The first frame has number 1, so the value is 3 + 4
        // + 1 = 8, and the second frame gives 9.
        EXPECT_EQ(p[3 + 2 * 64], uint8_t(3 + 2 * 2 + frame + 1));
      }
    }
    Stop();
  }
}

// Compressed payloads decode before they convert: straight into the decompressed format (no
// colour processing applied), or through a temporary that keeps the requested algorithm.
TEST_F(StreamImageTest, CompressedPayloadsConvert) {
  SetCamera(cam, "PixelFormat", 0x81080070);  // LLCMono8
  Start(2);
  ImagePtr image = stream->Next();
  ASSERT_TRUE(image->IsCompressed());
  // Bilinear is asked for on purpose: decoding yields Mono8 directly, so the result must report
  // that no colour algorithm was used.
  const ImagePtr mono = image->Convert(PixelFormat_Mono8, COLOR_PROCESSING_BILINEAR);
  EXPECT_EQ(mono->GetColorProcessing(), COLOR_PROCESSING_NONE);
  const auto* p = static_cast<const uint8_t*>(mono->GetData());
  const uint64_t n = image->GetFrameID();
  // The compression is lossless, so each pixel is compared exactly with the producer's pattern.
  // The cast to uint8_t wraps as the pattern does once the sum passes 255.
  for (size_t y = 0; y < 48; ++y) {
    for (size_t x = 0; x < 64; ++x) ASSERT_EQ(p[y * 64 + x], uint8_t(x + 2 * y + n)) << x << "," << y;
  }
  // Gives the buffer back while the stream still runs; mono is separate and does not hold it.
  image = ImagePtr();
  Stop();

  SetCamera(cam, "PixelFormat", 0x81080071);  // LLCBayerRG8
  Start(2);
  image = stream->Next();
  const ImagePtr colour = image->Convert(PixelFormat_BGR8, COLOR_PROCESSING_BILINEAR);
  EXPECT_EQ(colour->GetColorProcessing(), COLOR_PROCESSING_BILINEAR);
  // The reference result takes the two steps one by one, decoding to Bayer and then converting
  // with the same algorithm. Equal bytes show that the direct call really used bilinear and did
  // not merely report it.
  const ImagePtr bayer = image->Convert(PixelFormat_BayerRG8);
  const ImagePtr expected = bayer->Convert(PixelFormat_BGR8, COLOR_PROCESSING_BILINEAR);
  ASSERT_EQ(colour->GetImageSize(), expected->GetImageSize());
  EXPECT_EQ(std::memcmp(colour->GetData(), expected->GetData(), colour->GetImageSize()), 0);

  // A compressed payload that would not decode to 8-bit samples is refused before decoding.
  uint8_t payload[32] = {};
  // Uncompressed, 8 x 4 pixels of Mono16 would need 64 bytes; as a compressed payload the 32 bytes
  // are accepted. Creation stands outside the try block because only the conversion is expected to
  // throw.
  const ImagePtr wide = Image::Create(8, 4, 0, 0, PixelFormat_Mono16, payload, PAYLOADTYPE_LOSSLESS_COMPRESSED, 32);
  try {
    wide->Convert(PixelFormat_Mono8);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_IM_DECOMPRESSION);
  }
}

// Chunks a row's camera appends: none (chunk mode off), all but the CRC, or all.
enum class Chunks { Off, NoCrc, Crc };

// Overrides of the buffer information and stream settings -> status and incomplete flag.
TEST_F(StreamImageTest, StatusRows) {
  // One byte per pixel gives 3072 bytes, so the rows that report half of it claim 1536 filled
  // bytes.
  const uint64_t full = 64 * 48;
  const struct {
    const char* what;
    std::map<BUFFER_INFO_CMD, uint64_t> info;
    Chunks chunks;
    // Kept apart from the chunks column because a check can be requested for a buffer that carries
    // no CRC; the result then depends on the fill alone.
    bool crcCheck;
    bool corrupt;
    // With 0 and 4 the producer's flags decide the status; with 3 the same missing-packets flag is
    // ignored.
    int streamType;
    ImageStatus status;
    // Not derived from the status: missing packets appear once with false and once with true,
    // depending on what the producer says about completeness.
    bool incomplete;
  } rows[] = {
      {"clean", {}, Chunks::Crc, true, false, 4, IMAGE_NO_ERROR, false},
      {"more data than image", {{BUFFER_INFO_CMD(1001), 1}}, Chunks::Crc, false, false, 0, IMAGE_DATA_OVERFLOW, false},
      {"missing packets keep the incomplete flag",
       {{BUFFER_INFO_CMD(1002), 1}},
       Chunks::Crc,
       false,
       false,
       4,
       IMAGE_MISSING_PACKETS,
       false},
      {"missing packets, flagged incomplete",
       {{BUFFER_INFO_CMD(1002), 1}, {BUFFER_INFO_IS_INCOMPLETE, 1}},
       Chunks::Crc,
       false,
       false,
       4,
       IMAGE_MISSING_PACKETS,
       true},
      {"leader missing and lack of resources",
       {{BUFFER_INFO_CMD(1006), 1}, {BUFFER_INFO_CMD(1008), 1}},
       Chunks::Crc,
       false,
       false,
       4,
       IMAGE_NO_SYSTEM_RESOURCES,
       false},
      {"trailer missing", {{BUFFER_INFO_CMD(1007), 1}}, Chunks::Crc, false, false, 4, IMAGE_TRAILER_MISSING, false},
      {"flags ignored off GigE and USB3",
       {{BUFFER_INFO_CMD(1002), 1}},
       Chunks::Crc,
       false,
       false,
       3,
       IMAGE_NO_ERROR,
       false},
      {"incomplete", {{BUFFER_INFO_IS_INCOMPLETE, 1}}, Chunks::Crc, false, false, 4, IMAGE_DATA_INCOMPLETE, true},
      {"a short fill leaves the chunks (the CRC among them) outside the filled bytes",
       {{BUFFER_INFO_SIZE_FILLED, full / 2}},
       Chunks::Crc,
       true,
       false,
       4,
       IMAGE_CHUNK_DATA_INVALID,
       true},
      {"short fill without a CRC check",
       {{BUFFER_INFO_SIZE_FILLED, full / 2}},
       Chunks::Off,
       false,
       false,
       4,
       IMAGE_INFO_CORRUPTED,
       true},
      {"CRC mismatch", {}, Chunks::Crc, true, true, 4, IMAGE_CRC_CHECK_FAILED, true},
      {"CRC check without a CRC: short fill",
       {{BUFFER_INFO_SIZE_FILLED, full / 2}},
       Chunks::Off,
       true,
       false,
       4,
       IMAGE_INFO_CORRUPTED,
       true},
      {"CRC check without a CRC: empty",
       {{BUFFER_INFO_SIZE_FILLED, 0}},
       Chunks::Off,
       true,
       false,
       4,
       IMAGE_DATA_INCOMPLETE,
       true},
      {"zero width", {{BUFFER_INFO_WIDTH, 0}}, Chunks::Crc, false, false, 4, IMAGE_DATA_INCOMPLETE, true},
      {"payload type 6 is never short",
       {{BUFFER_INFO_SIZE_FILLED, 10}, {BUFFER_INFO_CMD(1009), 6}},
       Chunks::Off,
       false,
       false,
       4,
       IMAGE_NO_ERROR,
       false},
      {"compressed is never short",
       {{BUFFER_INFO_SIZE_FILLED, 10}, {BUFFER_INFO_PAYLOADTYPE, 1002}},
       Chunks::Off,
       false,
       false,
       4,
       IMAGE_NO_ERROR,
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share one camera, so chunks left on by the previous row are switched off first;
    // EnableChunks turns the mode on again where a row wants it.
    SetCamera(cam, "ChunkModeActive", 0);
    if (row.chunks != Chunks::Off) EnableChunks(row.chunks == Chunks::Crc);
    Start(2);
    // Start made a new stream with default settings, so nothing carries over from the last row.
    // The settings only have to be in place before Build, even if a buffer is already filled.
    stream->overrides = row.info;
    stream->crcCheck = row.crcCheck;
    stream->streamType = row.streamType;
    // Wait and Build are called separately, unlike in Next, to leave a moment when the buffer is
    // filled but the image is not yet populated.
    const BUFFER_HANDLE buffer = stream->Wait();
    // Flipping all bits of a byte changes it whatever its value, so the image bytes no longer
    // match the CRC the producer appended.
    if (row.corrupt) stream->FindAnnouncedBuffer(buffer).get()[5] ^= 0xFF;
    const ImagePtr image = stream->Build(buffer);
    EXPECT_EQ(image->GetImageStatus(), row.status) << Image::GetImageStatusDescription(image->GetImageStatus());
    EXPECT_EQ(image->IsIncomplete(), row.incomplete);
    if (row.streamType == 3) {
      EXPECT_EQ(image->GetPayloadType(), 0u);
    }
    Stop();
  }
}

// Each of the producer's eight status flags reaches its own getter alone; an acquired image shows
// its buffer handle until it is released, and the data size the producer reports.
TEST_F(StreamImageTest, ProducerFlagsHandleAndDataSize) {
  const struct {
    uint32_t info;
    // A pointer to the getter lets the loop below read all eight for each flag that is set, 64
    // checks in total, which also catches two flags that are mixed up.
    bool (ImageImpl::*flag)() const;
  } flags[] = {
      {1001, &ImageImpl::HasMoreDataThanImage},    {1002, &ImageImpl::HasMissingPackets},
      {1003, &ImageImpl::IsLeaderIncomplete},      {1004, &ImageImpl::IsTrailerIncomplete},
      {1005, &ImageImpl::HasInconsistentPacketId}, {1006, &ImageImpl::IsLeaderMissing},
      {1007, &ImageImpl::IsTrailerMissing},        {1008, &ImageImpl::LacksSystemResources},
  };
  SetCamera(cam, "ChunkModeActive", 0);
  Start(2);
  for (const auto& set : flags) {
    SCOPED_TRACE(set.info);
    // Assigning a whole new map drops the flag of the previous round, so exactly one is set.
    stream->overrides = {{BUFFER_INFO_CMD(set.info), 1}};
    const ImagePtr image = stream->Next();
    // The addresses are equal only for the table entry whose flag was set. Both loop variables
    // must stay references, since copies would have different addresses.
    for (const auto& read : flags) EXPECT_EQ((Impl(image).*read.flag)(), &read == &set) << read.info;
  }
  // Unrelated to the real frame size, so the value can only have come from the override.
  stream->overrides = {{BUFFER_INFO_DATA_SIZE, 1234}};
  const BUFFER_HANDLE buffer = stream->Wait();
  const ImagePtr image = stream->Build(buffer);
  EXPECT_EQ(Impl(image).GetBufferHandle(), buffer);
  EXPECT_EQ(Impl(image).GetDataSize(), 1234u);
  image->Release();
  EXPECT_EQ(Impl(image).GetBufferHandle(), nullptr);
  Stop();
}

TEST_F(StreamImageTest, ChunkProblems) {
  EnableChunks(true);
  Start(2);
  // A last chunk 16 bytes shorter than the image only logs.
  stream->shortenLastChunk = 16;
  // The shortened length reaches the image through GetBufferChunkData as it is populated, and
  // neither the status nor the incomplete flag reacts.
  ImagePtr image = stream->Next();
  EXPECT_EQ(image->GetImageStatus(), IMAGE_NO_ERROR);
  EXPECT_FALSE(image->IsIncomplete());
  image = ImagePtr();
  stream->shortenLastChunk = 0;

  // The chunk query fails: chunk data invalid; incomplete buffers keep that status.
  ASSERT_EQ(m.InjectFault("DSGetBufferChunkData", GC_ERR_IO, 0, 0), GC_ERR_SUCCESS);
  image = stream->Next();
  EXPECT_EQ(image->GetImageStatus(), IMAGE_CHUNK_DATA_INVALID);
  EXPECT_TRUE(image->IsIncomplete());
  image = ImagePtr();
  // The chunk fault is still active here, so two problems meet in one buffer and the incomplete
  // status wins over the invalid chunk data.
  stream->overrides = {{BUFFER_INFO_IS_INCOMPLETE, 1}};
  image = stream->Next();
  EXPECT_EQ(image->GetImageStatus(), IMAGE_DATA_INCOMPLETE);
  image = ImagePtr();
  // Must be cleared before the next acquisition, whose chunk query would otherwise fail too and
  // hide the case of the absent CRC.
  ASSERT_EQ(m.ClearFaults(), GC_ERR_SUCCESS);
  stream->overrides.clear();

  // An image without the CRC chunk has no CRC to check.
  Stop();
  // Leaving out the CRC changes what the camera appends, so this takes a restart with buffers of
  // the newly read payload size.
  EnableChunks(false);
  Start(2);
  image = stream->Next();
  EXPECT_FALSE(image->HasCRC());
  try {
    // A missing checksum throws instead of returning false, which keeps it apart from a checksum
    // that does not match.
    image->CheckCRC();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_ERROR);
    EXPECT_STREQ(e.GetErrorMessage(), "Image does not contain CRC checksum.");
  }
}

TEST_F(StreamImageTest, ReleaseAndRequeue) {
  Start(3);
  ImagePtr image = stream->Next();
  EXPECT_NE(image->GetID(), 0u);
  // Remembered before the release, to show that the image keeps pointing at the same memory
  // afterwards.
  const void* data = image->GetData();
  image->Release();
  EXPECT_EQ(stream->requeued, 1);
  EXPECT_EQ(image->GetID(), 0u);
  EXPECT_FALSE(image->IsInUse());
  EXPECT_EQ(image->GetData(), data);  // still shows the bytes; its memory share keeps them
  try {
    // The first release gave up the buffer, so this one must throw and leave the requeue count at
    // 1.
    image->Release();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_BUFFER);
  }
  image = ImagePtr();  // released already: nothing more is given back
  EXPECT_EQ(stream->requeued, 1);

  // Dropping the last handle to an unreleased image, even through a shared facade, gives the
  // buffer back once.
  image = stream->Next();
  // Makes a second handle to the same acquired image. Dropping the first leaves the count at 1,
  // and dropping this one brings it to 2.
  ImagePtr shared = static_cast<Image*>(image.get())->CreateShared();
  image = ImagePtr();
  EXPECT_EQ(stream->requeued, 1);
  shared = ImagePtr();
  EXPECT_EQ(stream->requeued, 2);

  // A stream image cannot be reset; a failed population gives the buffer back.
  image = stream->Next();
  try {
    image->ResetImage(8, 8, 0, 0, PixelFormat_Mono8);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_BUFFER);
    EXPECT_STREQ(e.GetErrorMessage(), "Buffer is in use by system.");
  }
  image = ImagePtr();
  // This override makes the population throw, so Build has to give the buffer back from its
  // handler.
  stream->overrides = {{BUFFER_INFO_PIXELFORMAT_NAMESPACE, 2}};
  // Read after the previous image was dropped, so it is 3 by now and the failed population must
  // bring it to 4.
  const int before = stream->requeued;
  try {
    stream->Next();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_INVALID_PARAMETER);
  }
  // Exactly one more: the handler in Build and the destruction of the half-built image must not
  // both give the buffer back.
  EXPECT_EQ(stream->requeued, before + 1);
}

// Producer-reported sizes larger than the buffer are never read past.
TEST_F(StreamImageTest, SizesBeyondTheBuffer) {
  EnableChunks(true);
  Start(2);
  // Claims 2972 bytes for an image of 3072. The memory behind it is really larger, so reading too
  // far would not crash; it would show as a CRC being found or a save succeeding.
  stream->overrides = {{BUFFER_INFO_SIZE, 64 * 48 - 100}};
  stream->crcCheck = true;
  const ImagePtr image = stream->Next();
  // The chunks after the image lie outside the buffer the producer claims: refused, so there is
  // no CRC to check.
  EXPECT_FALSE(image->HasCRC());
  EXPECT_EQ(image->GetImageStatus(), IMAGE_CHUNK_DATA_INVALID);
  const std::string dir = ::testing::TempDir() + "kelv_stream_" + std::to_string(getpid());
  fs::create_directories(dir);
  try {
    // The raw file needs all 3072 bytes of the image, more than the claimed buffer holds, so the
    // save must fail instead of writing a shortened file.
    image->Save((dir + "/cut.raw").c_str());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetError(), KELVORANE_ERR_ERROR);
  }
  EXPECT_FALSE(fs::exists(dir + "/cut.raw"));  // a failed save leaves no partial file
  // The payload writer takes the filled size, here the whole image.
  stream->overrides.clear();
  // The first image still holds its buffer, so this one arrives in the other of the two. It is
  // populated after the override is gone and sees the real size.
  const ImagePtr next = stream->Next();
  // The path has no extension, so the format argument alone selects the payload writer.
  next->Save((dir + "/payload").c_str(), JPEG12_C);
  EXPECT_EQ(fs::file_size(dir + "/payload"), next->GetValidPayloadSize());
  fs::remove_all(dir);
}

}  // namespace
