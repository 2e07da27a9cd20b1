// JPEG payloads end to end through the public API: the simulated camera delivers JPEGMono8, JPEGColor8
// and 12-bit R12_Jpeg/B12_Jpeg payloads (one grey component, or red, green and blue), and Image::Convert
// decodes them into every destination the routing takes them to. The pixels must give back the
// producer's pattern x + 2y + 3c + n within the loss of the encoding.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/Exception.h>
#include <kelvorane/Image.h>
#include <kelvorane/ImagePtr.h>
#include <kelvorane/System.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "NorqSimControl.h"

using namespace Kelvorane;

namespace {

constexpr const char* kCameraId = "NORQ-NORQ-J64-9";
constexpr size_t kWidth = 64, kHeight = 48;

class JpegPayloadConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string module = std::string(KELV_BINARY_DIR) + "/src/NORQ_GenTL.cti";
    setenv("NORQ_GENTL64_CTI", module.c_str(), 1);
    config_ = ::testing::TempDir() + "kelv_jpeg_convert_" + std::to_string(::getpid()) + ".conf";
    std::ofstream(config_) << "unthrottled = 1\n"
                           << "camera = jpeg\ntransport = GEV\nmodel = NORQ-J64\nserial = 9\nwidth = 64\n"
                           << "height = 48\npixel_formats = JPEGMono8, JPEGColor8, R12_Jpeg, B12_Jpeg\n";
    setenv("NORQSIM_CONFIG", config_.c_str(), 1);
    system_ = System::GetInstance();
    unsetenv("NORQSIM_CONFIG");
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    setOption_ = reinterpret_cast<PNORQSim_SetOption>(dlsym(handle, "NORQSim_SetOption"));
    dlclose(handle);
    ASSERT_NE(setOption_, nullptr);
    CameraList cameras = system_->GetCameras();
    camera_ = cameras.GetByDeviceID(kCameraId);
    ASSERT_TRUE(camera_);
    camera_->Init();
  }
  void TearDown() override {
    if (setOption_ != nullptr) {
      setOption_("jpeg12_colour", "0");
      setOption_("incomplete_every", "0");
    }
    if (camera_) {
      if (camera_->IsStreaming()) camera_->EndAcquisition();
      camera_->DeInit();
    }
    camera_ = nullptr;
    if (system_) system_->ReleaseInstance();
    std::remove(config_.c_str());
  }

  // One frame of the camera in the given format; the acquisition runs until Done.
  ImagePtr Acquire(PixelFormatEnums format) {
    *camera_->PixelFormat = format;
    camera_->BeginAcquisition();
    return camera_->GetNextImage(5000);
  }
  void Done(const ImagePtr& image) {
    image->Release();
    camera_->EndAcquisition();
  }

  SystemPtr system_;
  CameraPtr camera_;
  PNORQSim_SetOption setOption_ = nullptr;
  std::string config_;
};

// What a destination pixel's channels must hold, from the pattern values of the source's components.
enum class Expect { Grey, Luminance, RedGreenBlue, BlueGreenRed, Refused };

struct Destination {
  PixelFormatEnums format;
  int channels;      // samples per pixel
  bool alpha;        // the fourth sample is alpha (full scale)
  Expect expect;     // for a grey source every colour channel holds the grey value
  int error;         // for Refused: the library error
  const char* text;  // for Refused: part of the message
};

double Pattern(size_t x, size_t y, int c, uint64_t frame) { return double(x + 2 * y + 3 * c + frame); }

// Compares every sample with the pattern; lossy, so within the encoding's error on average and at worst.
void ExpectPattern(const ImagePtr& image, const Destination& d, bool colourSource, uint64_t frame, bool twelveBit) {
  ASSERT_EQ(image->GetPixelFormat(), d.format);
  ASSERT_EQ(image->GetWidth(), kWidth);
  ASSERT_EQ(image->GetHeight(), kHeight);
  const auto* bytes = static_cast<const uint8_t*>(image->GetData());
  const auto* words = static_cast<const uint16_t*>(image->GetData());
  double total = 0, worst = 0;
  for (size_t y = 0; y < kHeight; ++y) {
    for (size_t x = 0; x < kWidth; ++x) {
      const size_t pixel = (y * kWidth + x) * size_t(d.channels);
      const double r = Pattern(x, y, 0, frame);
      const double g = colourSource ? Pattern(x, y, 1, frame) : r;
      const double b = colourSource ? Pattern(x, y, 2, frame) : r;
      double want[3] = {r, g, b};  // red, green, blue by default
      size_t count = 3;
      switch (d.expect) {
        case Expect::Grey:
          count = 1;
          break;
        case Expect::Luminance:
          want[0] = 0.299 * r + 0.587 * g + 0.114 * b;
          count = 1;
          break;
        case Expect::BlueGreenRed:
          want[0] = b;
          want[2] = r;
          break;
        case Expect::RedGreenBlue:
          break;
        case Expect::Refused:
          count = 0;
          break;
      }
      for (size_t c = 0; c < count; ++c) {
        const double got = twelveBit ? words[pixel + c] : bytes[pixel + c];
        const double error = std::abs(got - want[c]);
        total += error;
        worst = std::max(worst, error);
      }
      if (d.alpha) {
        ASSERT_EQ(bytes[pixel + 3], 255) << x << "," << y;
      }
    }
  }
  const double count =
      double(kWidth * kHeight) * (d.expect == Expect::RedGreenBlue || d.expect == Expect::BlueGreenRed ? 3 : 1);
  EXPECT_LT(total / count, 2.0);
  EXPECT_LE(worst, 12.0);
}

int ConvertError(const ImagePtr& source, PixelFormatEnums format, std::string* message) {
  try {
    source->Convert(format);
  } catch (const Exception& e) {
    *message = e.GetErrorMessage();
    return e.GetError();
  }
  return 0;
}

TEST_F(JpegPayloadConvert, EightBitPayloadsIntoEveryRoutedDestination) {
  const char* refused = "The input pixel format is not supported for conversion to the desired output format.";
  const Destination destinations[] = {
      {PixelFormat_BGR8, 3, false, Expect::BlueGreenRed, 0, ""},
      {PixelFormat_RGB8, 3, false, Expect::RedGreenBlue, 0, ""},
      {PixelFormat_BGRa8, 4, true, Expect::BlueGreenRed, 0, ""},
      {PixelFormat_RGBa8, 4, true, Expect::RedGreenBlue, 0, ""},
      {PixelFormat_Mono8, 1, false, Expect::Luminance, 0, ""},
      {PixelFormat_Mono16, 1, false, Expect::Refused, KELVORANE_ERR_NOT_IMPLEMENTED, refused},
      {PixelFormat_BayerRG8, 1, false, Expect::Refused, KELVORANE_ERR_NOT_IMPLEMENTED, refused},
  };
  for (const PixelFormatEnums format : {PixelFormat_JPEGMono8, PixelFormat_JPEGColor8}) {
    const bool colour = format == PixelFormat_JPEGColor8;
    const ImagePtr image = Acquire(format);
    ASSERT_EQ(image->GetPixelFormat(), format);
    ASSERT_TRUE(image->IsCompressed());
    for (const Destination& d : destinations) {
      SCOPED_TRACE(std::string(colour ? "JPEGColor8" : "JPEGMono8") + " to " + std::to_string(d.format));
      if (d.expect == Expect::Refused) {
        std::string message;
        EXPECT_EQ(ConvertError(image, d.format, &message), d.error);
        EXPECT_NE(message.find(d.text), std::string::npos) << message;
        continue;
      }
      ExpectPattern(image->Convert(d.format), d, colour, image->GetFrameID(), false);
    }
    Done(image);
  }
}

TEST_F(JpegPayloadConvert, TwelveBitPayloadsIntoSixteenBitDestinations) {
  const char* eightBit = "Failed on JPEG decompression call. Status: -3";
  const char* noColour = "Failed on JPEG decompression call. Status: -2";
  const Destination destinations[] = {
      {PixelFormat_Mono16, 1, false, Expect::Luminance, 0, ""},  // a grey stream: its grey value
      {PixelFormat_RGB16, 3, false, Expect::RedGreenBlue, 0, ""},
      {PixelFormat_BGR16, 3, false, Expect::Refused, KELVORANE_ERR_IM_DECOMPRESSION, noColour},
      {PixelFormat_BGR8, 3, false, Expect::Refused, KELVORANE_ERR_IM_DECOMPRESSION, eightBit},
      {PixelFormat_RGB8, 3, false, Expect::Refused, KELVORANE_ERR_IM_DECOMPRESSION, eightBit},
      {PixelFormat_BGRa8, 4, false, Expect::Refused, KELVORANE_ERR_IM_DECOMPRESSION, eightBit},
      {PixelFormat_RGBa8, 4, false, Expect::Refused, KELVORANE_ERR_IM_DECOMPRESSION, eightBit},
      {PixelFormat_Mono8, 1, false, Expect::Refused, KELVORANE_ERR_IM_DECOMPRESSION, eightBit},
      {PixelFormat_BayerRG16, 1, false, Expect::Refused, KELVORANE_ERR_IM_DECOMPRESSION, noColour},
  };
  for (const char* components : {"0", "1"}) {
    ASSERT_EQ(setOption_("jpeg12_colour", components), 0);
    const bool colour = components[0] == '1';
    for (const PixelFormatEnums format : {PixelFormat_R12_Jpeg, PixelFormat_B12_Jpeg}) {
      const ImagePtr image = Acquire(format);
      ASSERT_EQ(image->GetPixelFormat(), format);
      // A good frame: the producer's payload type (6, JPEG) exempts it from the size check.
      EXPECT_EQ(image->GetPayloadType(), 6u);
      EXPECT_EQ(image->GetImageStatus(), IMAGE_NO_ERROR);
      EXPECT_FALSE(image->IsIncomplete());
      for (const Destination& d : destinations) {
        SCOPED_TRACE(std::string(colour ? "colour " : "grey ") + std::to_string(format) + " to " +
                     std::to_string(d.format));
        if (d.expect == Expect::Refused) {
          std::string message;
          EXPECT_EQ(ConvertError(image, d.format, &message), d.error);
          EXPECT_NE(message.find(d.text), std::string::npos) << message;
          continue;
        }
        ExpectPattern(image->Convert(d.format), d, colour, image->GetFrameID(), true);
      }
      Done(image);
    }
  }
}

// Every JPEG frame, 8 or 12 bits, arrives with the status its producer flags give it: none for a
// good frame, the missing-packets status for one the producer delivers incomplete.
TEST_F(JpegPayloadConvert, FramesCarryTheStatusOfTheirProducerFlags) {
  struct Case {
    const char* incompleteEvery;
    ImageStatus status;
    bool incomplete;
  } cases[] = {{"0", IMAGE_NO_ERROR, false}, {"1", IMAGE_MISSING_PACKETS, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(setOption_("incomplete_every", c.incompleteEvery), 0);
    for (const PixelFormatEnums format :
         {PixelFormat_JPEGMono8, PixelFormat_JPEGColor8, PixelFormat_R12_Jpeg, PixelFormat_B12_Jpeg}) {
      SCOPED_TRACE(std::string("incomplete_every = ") + c.incompleteEvery + ", format " + std::to_string(format));
      const ImagePtr image = Acquire(format);
      EXPECT_EQ(image->GetImageStatus(), c.status);
      EXPECT_EQ(image->IsIncomplete(), c.incomplete);
      Done(image);
    }
  }
  ASSERT_EQ(setOption_("incomplete_every", "0"), 0);
}

}  // namespace
