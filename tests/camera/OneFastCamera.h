#pragma once
// A fixture of the public API: a system whose producer serves one GigE Vision camera (640 x 480 at
// 200 frames/s), listed and ready, from a configuration file of the suite's own; the camera is
// stopped, deinitialised and the system released after each test, which makes no call on a handle
// the producer has closed.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/System.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/ClosedHandles.h"
#include "support/SimControls.h"

namespace kvtest {

// How long a suite's threads run against each other: `variable` in seconds, 1.5 when unset.
inline std::chrono::milliseconds RunLength(const char* variable) {
  const char* text = std::getenv(variable);
  const double seconds = text != nullptr ? std::atof(text) : 1.5;
  return std::chrono::milliseconds(static_cast<int64_t>((seconds > 0 ? seconds : 1.5) * 1000));
}

class OneFastCamera : public ::testing::Test {
 protected:
  // `suite` names the configuration file (one per process and suite).
  explicit OneFastCamera(const char* suite) : suite_(suite) {}

  void SetUp() override {
    setenv("NORQ_GENTL64_CTI", kvsupport::ProducerPath().c_str(), 1);
    config_ = "/tmp/kelv_" + suite_ + "_" + std::to_string(::getpid()) + ".conf";
    std::ofstream(config_) << "camera = gev\ntransport = GEV\nmodel = NORQ-L640\nserial = 500\nwidth = 640\n"
                              "height = 480\nframe_rate = 200\n";
    setenv("NORQSIM_CONFIG", config_.c_str(), 1);
    system_ = Kelvorane::System::GetInstance();
    unsetenv("NORQSIM_CONFIG");
    ASSERT_TRUE(sim_.Resolve());
    closedHandles_.Start();
    cameras_ = system_->GetCameras();
    camera_ = cameras_.GetByDeviceID("NORQ-NORQ-L640-500");
    ASSERT_TRUE(camera_);
  }
  void TearDown() override {
    if (camera_ && camera_->IsStreaming()) camera_->EndAcquisition();
    if (camera_ && camera_->IsInitialized()) camera_->DeInit();
    camera_ = nullptr;
    cameras_.Clear();
    if (system_) system_->ReleaseInstance();
    closedHandles_.ExpectNone();
    std::remove(config_.c_str());
  }

  Kelvorane::SystemPtr system_;
  Kelvorane::CameraList cameras_;
  Kelvorane::CameraPtr camera_;
  kvsupport::SimControls sim_;
  kvsupport::ClosedHandleWatch closedHandles_;
  std::string config_;

 private:
  std::string suite_;
};

}  // namespace kvtest
