#pragma once
// The simulated producer's test controls (producer/NorqSimControl.h), resolved by name on one
// instance of NORQ_GenTL.cti: the instance the library has loaded already, or one loaded here
// before the library opens the module by name (both then share it).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "NorqSimControl.h"

namespace kvsupport {

// The simulated producer of this build.
inline std::string ProducerPath() { return std::string(KELV_BINARY_DIR) + "/src/NORQ_GenTL.cti"; }

struct SimControls {
#define KVSUPPORT_SIM_MEMBER(name, type) type name = nullptr;
  NORQ_SIM_CONTROLS(KVSUPPORT_SIM_MEMBER)
#undef KVSUPPORT_SIM_MEMBER

  // kLoaded: only an instance that is loaded already (the library's); it stays the library's.
  // kLoad: loads the module and keeps it for the rest of the process.
  enum class Open { kLoaded, kLoad };

  // Resolves every control; a test failure (and false) when the module or a control is missing.
  bool Resolve(Open open = Open::kLoaded, const std::string& path = ProducerPath()) {
    void* module = dlopen(path.c_str(), RTLD_NOW | (open == Open::kLoaded ? RTLD_NOLOAD : 0));
    if (module == nullptr) {
      ADD_FAILURE() << "cannot open " << path << ": " << dlerror();
      return false;
    }
    bool all = true;
#define KVSUPPORT_SIM_RESOLVE(name, type)                     \
  name = reinterpret_cast<type>(dlsym(module, #name));        \
  if (name == nullptr) {                                      \
    ADD_FAILURE() << #name << " is not exported by " << path; \
    all = false;                                              \
  }
    NORQ_SIM_CONTROLS(KVSUPPORT_SIM_RESOLVE)
#undef KVSUPPORT_SIM_RESOLVE
    if (open == Open::kLoaded) dlclose(module);  // gives back only the reference taken here
    return all;
  }

  // The call log (recorded while the option call_log is 1), one call a line.
  std::string CallLog() const {
    size_t size = 0;
    if (NORQSim_GetCallLog(nullptr, &size) != 0) return {};
    std::string text(size, '\0');
    if (NORQSim_GetCallLog(text.data(), &size) != 0) return {};
    return text.c_str();
  }

  // Calls of `entryPoint` so far, counted while the option call_log is 1.
  uint64_t CallCount(const char* entryPoint) const {
    uint64_t count = 0;
    EXPECT_EQ(NORQSim_GetCallCount(entryPoint, &count), 0);
    return count;
  }
};

}  // namespace kvsupport
