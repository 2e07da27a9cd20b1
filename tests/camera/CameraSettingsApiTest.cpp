// Camera settings whose effect the application sees only through the camera's own behaviour,
// driven through the public API: software-triggered acquisition (a frame per TriggerSoftware),
// and user sets (the node map serves the values UserSetLoad restores, not the cached ones).
#include <kelvorane/Kelvorane.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ClosedHandles.h"

using namespace Kelvorane;

namespace {

class CameraSettingsApi : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string module = std::string(KELV_BINARY_DIR) + "/src/NORQ_GenTL.cti";
    setenv("NORQ_GENTL64_CTI", module.c_str(), 1);
    config_ = ::testing::TempDir() + "kelv_camera_settings_" + std::to_string(::getpid()) + ".conf";
    std::ofstream(config_) << "camera = gev\ntransport = GEV\nmodel = NORQ-L640\nserial = 500\n"
                              "width = 640\nheight = 480\npixel_formats = Mono8, Mono16\n";
    setenv("NORQSIM_CONFIG", config_.c_str(), 1);
    system_ = System::GetInstance();
    unsetenv("NORQSIM_CONFIG");
    closedHandles_.Start(module);
    CameraList cameras = system_->GetCameras();
    ASSERT_EQ(cameras.GetSize(), 1u);
    camera_ = cameras.GetByIndex(0);
    camera_->Init();
  }
  void TearDown() override {
    if (camera_) {
      if (camera_->IsStreaming()) camera_->EndAcquisition();
      camera_->DeInit();
      camera_ = nullptr;
    }
    if (system_) system_->ReleaseInstance();
    closedHandles_.ExpectNone();
    std::remove(config_.c_str());
  }

  // The error code GetNextImage throws, 0 when an image arrives.
  int NextImageError(uint64_t timeoutMs) {
    try {
      camera_->GetNextImage(timeoutMs)->Release();
    } catch (const Exception& e) {
      return e.GetError();
    }
    return 0;
  }

  SystemPtr system_;
  CameraPtr camera_;
  std::string config_;
  kvsupport::ClosedHandleWatch closedHandles_;
};

TEST_F(CameraSettingsApi, SoftwareTriggerDeliversOneImagePerExecution) {
  *camera_->TriggerMode = TriggerMode_Off;
  *camera_->TriggerSelector = TriggerSelector_FrameStart;
  *camera_->TriggerSource = TriggerSource_Software;
  *camera_->TriggerMode = TriggerMode_On;
  camera_->BeginAcquisition();
  EXPECT_EQ(NextImageError(200), KELVORANE_ERR_TIMEOUT);
  for (uint64_t n = 1; n <= 3; ++n) {
    camera_->TriggerSoftware->Execute();
    ImagePtr image = camera_->GetNextImage(5000);
    EXPECT_EQ(image->GetFrameID(), n);
    image->Release();
  }
  EXPECT_EQ(NextImageError(200), KELVORANE_ERR_TIMEOUT);
  camera_->EndAcquisition();
}

TEST_F(CameraSettingsApi, UserSetLoadRefreshesTheNodeMap) {
  camera_->ExposureTime->SetValue(12000.0);
  camera_->Width->SetValue(320);
  *camera_->PixelFormat = PixelFormat_Mono16;
  *camera_->UserSetSelector = UserSetSelector_UserSet1;
  camera_->UserSetSave->Execute();

  camera_->ExposureTime->SetValue(3000.0);
  camera_->Width->SetValue(640);
  *camera_->PixelFormat = PixelFormat_Mono8;
  ASSERT_EQ(camera_->ExposureTime->GetValue(), 3000.0);  // read once, so the node map holds it
  ASSERT_EQ(camera_->PayloadSize->GetValue(), 640 * 480);

  camera_->UserSetLoad->Execute();
  EXPECT_EQ(camera_->ExposureTime->GetValue(), 12000.0);
  EXPECT_EQ(camera_->Width->GetValue(), 320);
  EXPECT_EQ(camera_->PixelFormat->GetValue(), PixelFormat_Mono16);
  // Values the camera derives from the restored settings follow as well.
  EXPECT_EQ(camera_->PayloadSize->GetValue(), 320 * 480 * 2);

  // The factory set brings the camera's own defaults back.
  *camera_->UserSetSelector = UserSetSelector_Default;
  camera_->UserSetLoad->Execute();
  EXPECT_EQ(camera_->ExposureTime->GetValue(), 10000.0);
  EXPECT_EQ(camera_->Width->GetValue(), 640);
  EXPECT_EQ(camera_->PixelFormat->GetValue(), PixelFormat_Mono8);
}

}  // namespace

// The buffers of an acquisition are sized from the payload size the camera reports: it must follow the
// image size even when it was read (and could have been cached) before the size grew.
// The factory set is read-only: while it is selected UserSetSave is not writable, so the library
// refuses the save itself, and nothing reaches the camera; the lock follows the selector both ways.
TEST_F(CameraSettingsApi, TheFactorySetCannotBeSaved) {
  const struct {
    UserSetSelectorEnums set;
    bool saves;
  } cases[] = {{UserSetSelector_Default, false},
               {UserSetSelector_UserSet1, true},
               {UserSetSelector_Default, false},
               {UserSetSelector_UserSet0, true}};
  for (const auto& c : cases) {
    *camera_->UserSetSelector = c.set;
    SCOPED_TRACE(camera_->UserSetSelector->ToString().c_str());
    EXPECT_EQ(GenApi::IsWritable(camera_->UserSetSave), c.saves);
    std::string message;
    try {
      camera_->UserSetSave->Execute();
    } catch (const Exception& e) {
      message = std::to_string(e.GetError()) + " " + e.GetErrorMessage();
    }
    if (c.saves) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(message.rfind(std::to_string(GENICAM_ERR_ACCESS) + " ", 0), 0u) << message;
      EXPECT_NE(message.find("is not writable"), std::string::npos) << message;
    }
  }
}

TEST_F(CameraSettingsApi, PayloadSizeFollowsTheImageSize) {
  camera_->Width->SetValue(320);
  camera_->Height->SetValue(240);
  EXPECT_EQ(camera_->PayloadSize->GetValue(), 320 * 240);
  camera_->Width->SetValue(640);
  camera_->Height->SetValue(480);
  EXPECT_EQ(camera_->PayloadSize->GetValue(), 640 * 480);
  camera_->BeginAcquisition();
  ImagePtr image = camera_->GetNextImage(5000);
  EXPECT_EQ(image->GetWidth(), 640u);
  EXPECT_EQ(image->GetHeight(), 480u);
  EXPECT_FALSE(image->IsIncomplete());
  image->Release();
  camera_->EndAcquisition();
}

// A float feature takes finite numbers only: NaN and the infinities pass no range check and never
// reach the camera.
TEST_F(CameraSettingsApi, NonFiniteFloatsAreRefused) {
  const double before = camera_->ExposureTime->GetValue();
  for (const double value : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(value);
    int code = 0;
    try {
      camera_->ExposureTime->SetValue(value);
    } catch (const Exception& e) {
      code = e.GetError();
    }
    EXPECT_EQ(code, GENICAM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(camera_->ExposureTime->GetValue(true, true), before);
  }
}

// A feature set stored to a file and loaded into the camera it came from (verified) leaves the selectors as
// they were: the FrameStart trigger stays selected, so the software trigger still starts a frame.
TEST_F(CameraSettingsApi, AFeatureSetFileKeepsTheSelectedTrigger) {
  *camera_->TriggerMode = TriggerMode_Off;
  *camera_->TriggerSelector = TriggerSelector_FrameStart;
  *camera_->TriggerSource = TriggerSource_Software;
  *camera_->TriggerMode = TriggerMode_On;
  *camera_->ChunkSelector = ChunkSelector_FrameID;
  const std::string path = ::testing::TempDir() + "kelv_camera_settings_" + std::to_string(::getpid()) + ".txt";
  {
    GenApi::CFeatureBag bag;
    bag.StoreToBag(&camera_->GetNodeMap());
    std::ofstream file(path);
    file << bag;
    ASSERT_TRUE(file.good());
  }
  GenApi::CFeatureBag bag;
  {
    std::ifstream file(path);
    file >> bag;
  }
  std::remove(path.c_str());
  GenICam::gcstring_vector errors;
  EXPECT_TRUE(bag.LoadFromBag(&camera_->GetNodeMap(), true, &errors)) << (errors.empty() ? "" : errors[0].c_str());
  EXPECT_EQ(camera_->TriggerSelector->GetValue(), TriggerSelector_FrameStart);
  EXPECT_EQ(camera_->ChunkSelector->GetValue(), ChunkSelector_FrameID);
  camera_->BeginAcquisition();
  camera_->TriggerSoftware->Execute();
  EXPECT_EQ(NextImageError(5000), 0);
  camera_->EndAcquisition();
}

// A feature-set line that cannot be applied (a value the node or the camera refuses, a name no node
// has, however long) is an error of the load, and the lines after it still apply, with or without
// verification.
TEST_F(CameraSettingsApi, AFeatureSetGoesOnPastLinesThatCannotApply) {
  const std::string longName(3000, 'N');
  const std::string text =
      "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n# GenApi persistence file (version 3.0.0)\n# \n"
      "ExposureTime\tnan\n" +
      longName + "\t1\nExposureTime\tinf\nWidth\t320\n";
  const double exposure = camera_->ExposureTime->GetValue();
  for (const bool verify : {true, false}) {
    SCOPED_TRACE(verify ? "verified" : "unverified");
    camera_->Width->SetValue(640);
    GenApi::CFeatureBag bag;
    std::istringstream in(text);
    in >> bag;
    GenICam::gcstring_vector errors;
    EXPECT_FALSE(bag.LoadFromBag(&camera_->GetNodeMap(), verify, &errors));
    std::string all;
    for (size_t i = 0; i < errors.size(); ++i) all += std::string(errors[i].c_str()) + "\n";
    EXPECT_NE(all.find("Node '" + longName + "' does not exist"), std::string::npos) << all.substr(0, 300);
    EXPECT_GE(errors.size(), 3u) << all.substr(0, 300);
    EXPECT_EQ(camera_->Width->GetValue(), 320);
    EXPECT_EQ(camera_->ExposureTime->GetValue(true, true), exposure);
  }
}
