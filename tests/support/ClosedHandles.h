#pragma once
// The check that a test made no call on a handle the simulated producer has closed: the producer
// counts such calls (NORQSim_ClosedCallCount), and a suite's fixture watches the count from
// its set-up to its tear-down. The watch keeps the module loaded in between, so that the calls of
// the library's own teardown (System::ReleaseInstance, GCCloseLib) are counted too, and reads the
// count once everything is closed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "NorqSimControl.h"
#include "support/SimControls.h"

namespace kvsupport {

class ClosedHandleWatch {
 public:
  ClosedHandleWatch() = default;
  ~ClosedHandleWatch() { Release(); }
  ClosedHandleWatch(const ClosedHandleWatch&) = delete;
  ClosedHandleWatch& operator=(const ClosedHandleWatch&) = delete;

  // Starts watching the module at `path`, which must be loaded already (the library's, or the one
  // a test loaded by path). A test failure when it is not.
  void Start(const std::string& path = ProducerPath()) {
    Release();
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module_ == nullptr) {
      ADD_FAILURE() << "the closed-handle count needs the loaded module " << path;
      return;
    }
    read_ = reinterpret_cast<PNORQSim_ClosedCallCount>(dlsym(module_, "NORQSim_ClosedCallCount"));
    if (read_ == nullptr) ADD_FAILURE() << "NORQSim_ClosedCallCount is not exported by " << path;
    start_ = Count();
  }

  // Calls on closed handles since Start.
  uint64_t Count() const {
    uint64_t count = 0;
    if (read_ != nullptr) {
      EXPECT_EQ(read_(&count), 0);
    }
    return count - start_;
  }

  // Expects none since Start, then lets the module go (the tear-down's last step).
  void ExpectNone() {
    if (module_ == nullptr) return;
    EXPECT_EQ(Count(), 0u) << "calls on handles the producer has closed (the producer's debug records of "
                              "these failures end in \"(a closed handle)\")";
    Release();
  }

 private:
  void Release() {
    if (module_ != nullptr) dlclose(module_);
    module_ = nullptr;
    read_ = nullptr;
    start_ = 0;
  }

  void* module_ = nullptr;
  PNORQSim_ClosedCallCount read_ = nullptr;
  uint64_t start_ = 0;
};

}  // namespace kvsupport
