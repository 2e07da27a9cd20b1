// The simulated producer's cameras opened through the library's transport and camera layers, for
// the acquisition benchmark and the unplug/replug soak program.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "NorqSimControl.h"
#include "camera/CameraBaseImpl.h"
#include "transport/GenTLProducer.h"
#include "transport/TLHandles.h"

namespace acqbench {

// Sets up one simulated producer session: the constructor writes a configuration file, loads and
// initialises the producer, then opens the system and both interfaces, while cameras are opened
// later by index. Index parity ties the pieces together: even cameras are configured as GEV and
// odd ones as U3V, and the interfaces are opened in that same order. The destructor closes the
// layers from the innermost outwards and deletes the file.
inline std::string ModulePath() { return std::string(KELV_BINARY_DIR) + "/src/NORQ_GenTL.cti"; }

// `count` cameras of width x height Mono8 (alternately GigE Vision and USB3 Vision), the given
// option lines first; device IDs "NORQ-BENCH-<serial>".
class BenchCameras {
 public:
  BenchCameras(int count, int width, int height, const std::string& options, double frameRate = 30) {
    setenv("NORQ_GENTL64_CTI", ModulePath().c_str(), 1);
    config_ = "/tmp/kelv_acq_bench_" + std::to_string(::getpid()) + ".conf";
    {
      // The inner scope closes the stream, so the whole file is on disk before its path is handed
      // to the producer.
      std::ofstream out(config_);
      out << options;
      for (int i = 0; i < count; ++i) {
        // For i = 3 this writes camera c3 on U3V with serial 103, and the matching ID is
        // NORQ-BENCH-103.
        out << "camera = c" << i << "\ntransport = " << (i % 2 == 0 ? "GEV" : "U3V")
            << "\nmodel = BENCH\nserial = " << (100 + i) << "\nwidth = " << width << "\nheight = " << height
            << "\npixel_formats = Mono8\nframe_rate = " << frameRate << "\n";
        ids.push_back("NORQ-BENCH-" + std::to_string(100 + i));
      }
    }
    setenv("NORQSIM_CONFIG", config_.c_str(), 1);
    producer = std::make_shared<Kelvorane::GenTLProducer>("NORQ_GenTL.cti", "NORQ_GENTL64_CTI");
    // RTLD_NOLOAD only finds a module that is already loaded, so this has to follow the producer's
    // construction. The dlclose below drops just this extra reference; the function pointers stay
    // usable only while the module remains loaded.
    void* module = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    setOption = reinterpret_cast<PNORQSim_SetOption>(dlsym(module, "NORQSim_SetOption"));
    unplug = reinterpret_cast<PNORQSim_UnplugDevice>(dlsym(module, "NORQSim_UnplugDevice"));
    replug = reinterpret_cast<PNORQSim_ReplugDevice>(dlsym(module, "NORQSim_ReplugDevice"));
    // The module may have stayed loaded since an earlier benchmark: start from its defaults.
    reinterpret_cast<PNORQSim_Reset>(dlsym(module, "NORQSim_Reset"))();
    dlclose(module);
    if (producer->GCInitLib() != GC_ERR_SUCCESS) throw std::runtime_error("GCInitLib failed");
    unsetenv("NORQSIM_CONFIG");
    system = std::make_shared<Kelvorane::TLSystem>("NORQ GenTL Producer", producer);
    system->Open();
    bool8_t changed = 0;
    system->UpdateInterfaceList(&changed, 0);
    for (const char* id : {"NORQ-GEV-0", "NORQ-U3V-0"}) {
      std::shared_ptr<Kelvorane::TLInterface> itf;
      if (system->OpenInterface(id, itf) != GC_ERR_SUCCESS) throw std::runtime_error("TLOpenInterface failed");
      itf->UpdateDeviceList(&changed, 0);
      interfaces.push_back(itf);
    }
  }
  ~BenchCameras() {
    for (auto& itf : interfaces) itf->Close();
    system->Close();
    producer->GCCloseLib();
    std::remove(config_.c_str());
  }

  std::shared_ptr<Kelvorane::TLInterface> InterfaceOf(int index) { return interfaces[index % 2]; }

  // The caller owns the camera and must release it before this object closes its interface. The
  // index is unchecked and must be below the constructor's count.
  std::unique_ptr<Kelvorane::CameraBaseImpl> Open(int index) {
    bool8_t changed = 0;
    InterfaceOf(index)->UpdateDeviceList(&changed, 0);
    return std::make_unique<Kelvorane::CameraBaseImpl>(InterfaceOf(index), ids[index]);
  }

  // Members are destroyed in reverse order, so the interface handles go before the system and the
  // producer.
  std::shared_ptr<Kelvorane::GenTLProducer> producer;
  std::shared_ptr<Kelvorane::TLSystem> system;
  std::vector<std::shared_ptr<Kelvorane::TLInterface>> interfaces;
  std::vector<std::string> ids;
  PNORQSim_SetOption setOption = nullptr;
  PNORQSim_UnplugDevice unplug = nullptr;
  PNORQSim_ReplugDevice replug = nullptr;

 private:
  std::string config_;
};

}  // namespace acqbench
