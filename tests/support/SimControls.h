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

  // The call log (recorded while the option call_log is 1), one call a line. The library's own
  // threads (event threads, acquisition) keep making calls while it is read, so the log may grow
  // between the size asked and the read: a buffer too small then asks for the size once more. Any
  // other refusal is a test failure, not an empty log.
  std::string CallLog() const {
    constexpr int32_t kBufferTooSmall = -1016;  // GC_ERR_BUFFER_TOO_SMALL
    std::string text;
    int32_t rc = kBufferTooSmall;
    while (rc == kBufferTooSmall) {
      size_t size = 0;
      rc = NORQSim_GetCallLog(nullptr, &size);
      if (rc != 0) break;
      text.assign(size, '\0');
      rc = NORQSim_GetCallLog(text.data(), &size);
    }
    EXPECT_EQ(rc, 0) << "the call log could not be read";
    return rc == 0 ? text.c_str() : std::string();
  }

  // Calls of `entryPoint` so far, counted while the option call_log is 1.
  uint64_t CallCount(const char* entryPoint) const {
    uint64_t count = 0;
    EXPECT_EQ(NORQSim_GetCallCount(entryPoint, &count), 0);
    return count;
  }

  // The most calls of `entryPoint` in flight at once since the call log was cleared (counted while
  // the option call_log is 1).
  uint64_t MostCallsAtOnce(const char* entryPoint) const {
    uint64_t count = 0;
    EXPECT_EQ(NORQSim_CallsAtOnce(entryPoint, &count), 0);
    return count;
  }
};

}  // namespace kvsupport
