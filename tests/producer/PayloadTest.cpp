// Compressed payloads of the simulated producer, decoded by independent decoders: the reference
// "ZEMB" reader of the tests and TurboJPEG. Every payload must give back the test pattern.
#include "ProducerFixture.h"
#include "support/ZembReference.h"

#include <turbojpeg.h>

#include <cmath>

using namespace norqtest;

namespace {

// Ends in the model and serial that SetUp writes into the configuration, NORQ-Z64 and 7; a change
// there has to be made here too.
constexpr const char* kCompressedId = "NORQ-NORQ-Z64-7";
// Must equal the width and height in the configuration text, because the expected image is
// computed from these.
constexpr uint32_t kWidth = 64, kHeight = 48;

// SetUp replaces the base version without calling it, since that one initialises the library with
// the default cameras and the configuration is passed in at GCInitLib. The inherited TearDown
// still closes the library.
class PayloadTest : public ProducerTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(m.Reset(), GC_ERR_SUCCESS);
    ASSERT_EQ(m.SetOption("unthrottled", "1"), GC_ERR_SUCCESS);
    ASSERT_EQ(InitWithConfig("camera = compressed\ntransport = GEV\nmodel = NORQ-Z64\nserial = 7\n"
                             "width = 64\nheight = 48\n"
                             "pixel_formats = Mono8, LLCMono8, LLCBayerRG8, JPEGMono8, JPEGColor8\n"),
              GC_ERR_SUCCESS);
    ASSERT_EQ(m.TLOpen(&tl), GC_ERR_SUCCESS);
    ASSERT_EQ(m.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
  }
};

// Sample c of pixel (x, y) in frame n, 8 bits.
uint8_t Pattern(uint32_t x, uint32_t y, uint32_t c, uint64_t n) { return static_cast<uint8_t>(x + 2 * y + 3 * c + n); }

struct Case {
  const char* name;
  uint64_t pfnc;
  uint64_t payloadType;        // BUFFER_INFO_PAYLOADTYPE
  uint64_t streamPayloadType;  // the producer's information 1009: GigE Vision's JPEG type is 6
  uint32_t channels;           // samples per pixel of the decoded image
  bool jpeg;
};

// Runs each of the four formats without and then with chunks, two frames each, and compares every
// decoded frame with a pattern computed here.
TEST_F(PayloadTest, CompressedPayloadsDecodeToThePattern) {
  const Case cases[] = {
      {"LLCMono8", 0x81080070, 1002, 1002, 1, false},
      {"LLCBayerRG8", 0x81080071, 1002, 1002, 1, false},
      {"JPEGMono8", 0x81080080, 5, 6, 1, true},
      {"JPEGColor8", 0x81080081, 5, 6, 3, true},
  };
  // The camera is opened step by step because the fixture's Open would look for it on the wrong
  // interface: InterfaceOf answers NORQ-U3V-0 for every ID except kMonoId.
  Camera cam;
  // SetCamera addresses the camera by this ID, not by a handle.
  cam.id = kCompressedId;
  ASSERT_EQ(m.TLOpenInterface(tl, "NORQ-GEV-0", &cam.itf), GC_ERR_SUCCESS);
  ASSERT_EQ(m.IFUpdateDeviceList(cam.itf, nullptr, 0), GC_ERR_SUCCESS);
  ASSERT_EQ(m.IFOpenDevice(cam.itf, kCompressedId, DEVICE_ACCESS_CONTROL, &cam.dev), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DevGetPort(cam.dev, &cam.remote), GC_ERR_SUCCESS);
  ASSERT_EQ(m.DevOpenDataStream(cam.dev, "Stream0", &cam.ds), GC_ERR_SUCCESS);
  // WriteCamera lays out register bytes by this flag, so 0x81080070 goes into a 4-byte register as
  // 81 08 00 70.
  cam.bigEndian = true;
  ASSERT_TRUE(cam.xml.load_string(ReadDescription(m, cam.remote).xml.c_str()));
  tjhandle tj = tjInitDecompress();
  ASSERT_NE(tj, nullptr);
  for (const bool chunks : {false, true}) {
    SetCamera(cam, "ChunkModeActive", chunks ? 1 : 0);
    SetCamera(cam, "ChunkEnable[CRC]", chunks ? 1 : 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (chunks ? " with chunks" : ""));
      // Set before Acquire, which asks the stream for the payload size and allocates its buffers
      // accordingly.
      ASSERT_EQ(WriteCamera(cam, "PixelFormat", c.pfnc), GC_ERR_SUCCESS);
      // The frame argument is Acquire's own count from 1, not an ID read from the buffer. The
      // comparison therefore relies on the pattern starting again at 1 with each acquisition and
      // on no frame being lost.
      Acquire(cam, 2, [&](BUFFER_HANDLE b, uint64_t frame) {
        EXPECT_EQ(BufferInfo<uint64_t>(m, cam.ds, b, BUFFER_INFO_PIXELFORMAT), c.pfnc);
        EXPECT_EQ(BufferInfo<uint64_t>(m, cam.ds, b, BUFFER_INFO_PIXELFORMAT_NAMESPACE), 1u);  // GEV
        EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_PAYLOADTYPE), c.payloadType);
        EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, static_cast<BUFFER_INFO_CMD>(NORQ_BUFFER_INFO_PAYLOAD_TYPE)),
                  c.streamPayloadType);
        EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_WIDTH), kWidth);
        EXPECT_EQ(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_HEIGHT), kHeight);
        const size_t len = BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_DATA_SIZE);
        ASSERT_GT(len, 0u);
        EXPECT_GE(BufferInfo<size_t>(m, cam.ds, b, BUFFER_INFO_SIZE_FILLED), len);
        if (chunks) {  // the image chunk comes last and carries the payload length
          // The first call, without a list, only asks for the number of chunks; the second fills a
          // list of that size.
          size_t count = 0;
          ASSERT_EQ(m.DSGetBufferChunkData(cam.ds, b, nullptr, &count), GC_ERR_SUCCESS);
          std::vector<SINGLE_CHUNK_DATA> list(count);
          ASSERT_EQ(m.DSGetBufferChunkData(cam.ds, b, list.data(), &count), GC_ERR_SUCCESS);
          ASSERT_EQ(count, 2u);
          EXPECT_EQ(list.back().ChunkOffset, 0);
          EXPECT_EQ(list.back().ChunkLength, len);
        }
        const uint8_t* base = Base(cam, b);
        // Copies only the compressed length, so chunk data after the image does not reach the
        // decoders.
        const std::vector<uint8_t> payload(base, base + len);
        // Samples are interleaved by pixel: in a three-channel image, pixel (10, 5), channel 2, is
        // at (5 * 64 + 10) * 3 + 2 = 992 and holds 10 + 10 + 6 + 1 = 27 in frame 1.
        std::vector<uint8_t> expected(size_t{kWidth} * kHeight * c.channels);
        for (uint32_t y = 0; y < kHeight; ++y)
          for (uint32_t x = 0; x < kWidth; ++x)
            for (uint32_t ch = 0; ch < c.channels; ++ch)
              expected[(size_t{y} * kWidth + x) * c.channels + ch] = Pattern(x, y, ch, frame);
        if (!c.jpeg) {
          const zemb_reference::Decoded decoded = zemb_reference::Decode(payload, kWidth, kHeight);
          EXPECT_EQ(decoded.mono, c.pfnc == 0x81080070);
          EXPECT_EQ(decoded.samples, expected);  // lossless
          // Leaves only the check of this buffer; the acquisition goes on with the next frame.
          return;
        }
        int w = 0, h = 0, subsampling = 0, colourspace = 0;
        ASSERT_EQ(tjDecompressHeader3(tj, payload.data(), static_cast<unsigned long>(payload.size()), &w, &h,
                                      &subsampling, &colourspace),
                  0);
        EXPECT_EQ(w, static_cast<int>(kWidth));
        EXPECT_EQ(h, static_cast<int>(kHeight));
        EXPECT_EQ(colourspace, c.channels == 1 ? TJCS_GRAY : TJCS_YCbCr);
        std::vector<uint8_t> pixels(expected.size());
        // A pitch of 0 means rows without padding, which matches the layout of expected. The pixel
        // format is chosen to give the same number and order of samples.
        ASSERT_EQ(tjDecompress2(tj, payload.data(), static_cast<unsigned long>(payload.size()), pixels.data(), w, 0, h,
                                c.channels == 1 ? TJPF_GRAY : TJPF_RGB, 0),
                  0)
            << tjGetErrorStr2(tj);
        // Lossy: close to the pattern on average (its wrap from 255 to 0 rings a little).
        double error = 0;
        for (size_t i = 0; i < pixels.size(); ++i) error += std::abs(int(pixels[i]) - int(expected[i]));
        // A mean over all samples: for the 3072 samples of a grey frame the differences must add
        // up to less than 9216.
        EXPECT_LT(error / pixels.size(), 3.0);
      });
    }
  }
  tjDestroy(tj);
}

}  // namespace
