// The camera suites' fixture: the library's transport layer over the built simulated producer,
// two cameras of 640 x 480 (one GigE Vision, one USB3 Vision), and the producer's test controls
// reached on the same module instance; no test makes a call on a handle the producer has closed
// (the fixture watches the producer's count from Open to Close). Producer variants (the answers the GenTL rules leave
// open) are options set before GCInitLib.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <kelvorane/Exception.h>
#include "support/ClosedHandles.h"
#include "support/Raised.h"
#include "support/SimControls.h"
#include "camera/CameraBaseImpl.h"
#include "camera/Stream.h"
#include "transport/GenTLProducer.h"
#include "transport/TLHandles.h"

namespace cameratest {

inline constexpr const char* kGevId = "NORQ-NORQ-L640-500";
inline constexpr const char* kU3vId = "NORQ-NORQ-L640-501";
inline constexpr const char* kGevInterface = "NORQ-GEV-0";
inline constexpr const char* kU3vInterface = "NORQ-U3V-0";

inline std::string ModulePath() { return kvsupport::ProducerPath(); }

// The producer's controls the camera suites use, resolved on the module the library loaded.
struct SimControls {
  PNORQSim_SetOption SetOption = nullptr;
  PNORQSim_Reset Reset = nullptr;
  PNORQSim_InjectFault InjectFault = nullptr;
  PNORQSim_ClearFaults ClearFaults = nullptr;
  PNORQSim_GetCallLog GetCallLog = nullptr;
  PNORQSim_GetCallCount GetCallCount = nullptr;
  PNORQSim_ClearCallLog ClearCallLog = nullptr;
  PNORQSim_UnplugDevice UnplugDevice = nullptr;
  PNORQSim_ReplugDevice ReplugDevice = nullptr;
  PNORQSim_SetInteger SetInteger = nullptr;
  PNORQSim_GetInteger GetInteger = nullptr;
  PNORQSim_FireDeviceEvent FireDeviceEvent = nullptr;
  kvsupport::SimControls all;  // every control by its exported name; the members above are short names
  void Resolve() {
    ASSERT_TRUE(all.Resolve());
    SetOption = all.NORQSim_SetOption;
    Reset = all.NORQSim_Reset;
    InjectFault = all.NORQSim_InjectFault;
    ClearFaults = all.NORQSim_ClearFaults;
    GetCallLog = all.NORQSim_GetCallLog;
    GetCallCount = all.NORQSim_GetCallCount;
    ClearCallLog = all.NORQSim_ClearCallLog;
    UnplugDevice = all.NORQSim_UnplugDevice;
    ReplugDevice = all.NORQSim_ReplugDevice;
    SetInteger = all.NORQSim_SetInteger;
    GetInteger = all.NORQSim_GetInteger;
    FireDeviceEvent = all.NORQSim_FireDeviceEvent;
  }
  std::string CallLog() { return all.CallLog(); }
};

// One producer variant: option lines written before the cameras of the configuration file.
struct Variant {
  const char* name;
  std::vector<std::pair<const char*, const char*>> options;
};

// The answers other producers give (kill latch off, refusals of start without buffers and of
// stopping a stopped stream, access status 4, one buffer part, revoke and requeue refusals).
inline std::vector<Variant> ProducerVariants() {
  return {
      {"Default", {}},
      {"KillLatchOff", {{"kill_latch", "0"}}},
      {"StrictStartStop", {{"kill_latch", "0"}, {"start_without_buffers", "-1008"}, {"stop_when_stopped", "-1002"}}},
      {"AccessBusyOnePart", {{"open_access_status", "4"}, {"buffer_parts", "1"}}},
      {"RevokeBusyRequeueAccepted", {{"revoke_queued", "-1022"}, {"requeue", "accept"}, {"kill_latch", "0"}}},
  };
}

class CameraFixture {
 public:
  // Loads the module with the configuration (options + the two cameras) and opens both cameras'
  // interfaces; extraOptions and extraCameraKeys go into the file.
  void Open(const std::vector<std::pair<const char*, const char*>>& options = {},
            const std::string& extraCameraKeys = "") {
    setenv("NORQ_GENTL64_CTI", ModulePath().c_str(), 1);
    config_ = ::testing::TempDir() + "kelv_camera_" + std::to_string(::getpid()) + ".conf";
    {
      std::ofstream out(config_);
      out << "unthrottled = 1\n";
      for (const auto& o : options) out << o.first << " = " << o.second << "\n";
      out << "camera = gev\ntransport = GEV\nmodel = NORQ-L640\nserial = 500\nwidth = 640\nheight = 480\n"
          << "pixel_formats = Mono8, Mono16, Mono12p\n"
          << extraCameraKeys
          << "camera = u3v\ntransport = U3V\nmodel = NORQ-L640\nserial = 501\nwidth = 640\nheight = 480\n"
          << "pixel_formats = Mono8, RGB8\n";
    }
    setenv("NORQSIM_CONFIG", config_.c_str(), 1);
    producer = std::make_shared<Kelvorane::GenTLProducer>("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
    sim.Resolve();
    closedHandles.Start();
    ASSERT_EQ(producer->GCInitLib(), GC_ERR_SUCCESS);
    unsetenv("NORQSIM_CONFIG");
    system = std::make_shared<Kelvorane::TLSystem>("NORQ GenTL Producer", producer);
    ASSERT_EQ(system->Open(), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    ASSERT_EQ(system->UpdateInterfaceList(&changed, 0), GC_ERR_SUCCESS);
    for (const char* id : {kGevInterface, kU3vInterface}) {
      std::shared_ptr<Kelvorane::TLInterface> itf;
      ASSERT_EQ(system->OpenInterface(id, itf), GC_ERR_SUCCESS);
      ASSERT_EQ(itf->UpdateDeviceList(&changed, 0), GC_ERR_SUCCESS);
      interfaces.push_back(itf);
    }
  }

  std::shared_ptr<Kelvorane::TLInterface> InterfaceOf(const std::string& deviceID) {
    return deviceID == kU3vId ? interfaces[1] : interfaces[0];
  }

  // The camera implementation of the device, made as the interface makes it.
  std::shared_ptr<Kelvorane::CameraBaseImpl> MakeCamera(const std::string& deviceID = kGevId) {
    return std::make_shared<Kelvorane::CameraBaseImpl>(InterfaceOf(deviceID), deviceID);
  }

  void Close() {
    for (auto& itf : interfaces) itf->Close();
    interfaces.clear();
    if (system) system->Close();
    system.reset();
    if (producer) {
      producer->GCCloseLib();
      sim.Reset();
    }
    producer.reset();
    closedHandles.ExpectNone();
    std::remove(config_.c_str());
  }

  std::shared_ptr<Kelvorane::GenTLProducer> producer;
  std::shared_ptr<Kelvorane::TLSystem> system;
  std::vector<std::shared_ptr<Kelvorane::TLInterface>> interfaces;
  SimControls sim;
  kvsupport::ClosedHandleWatch closedHandles;

 private:
  std::string config_;
};

using kvsupport::ErrorOf;

}  // namespace cameratest
