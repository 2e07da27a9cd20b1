// Test access to the simulated producer for the transport suites: its control functions (the
// module is opened by path before the library opens it by name, so both use one instance) and
// configuration files written for one test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <kelvorane/EventHandler.h>
#include <kelvorane/Exception.h>

#include "support/ClosedHandles.h"
#include "support/Raised.h"
#include "support/SimControls.h"

namespace transporttest {

using kvsupport::Raised;

using kvsupport::ProducerPath;
inline std::string IncompleteProducerPath() {
  return std::string(KELV_BINARY_DIR) + "/producer/incomplete/NORQ_GenTL.cti";
}

// A fixture's watch of the producer's count of calls on closed handles, from SetUp (the module
// loaded here, Sim) to TearDown: no test of the suite makes one.
struct NoClosedHandleCalls : ::testing::Test {
  void SetUp() override;
  void TearDown() override { closedHandles.ExpectNone(); }
  kvsupport::ClosedHandleWatch closedHandles;
};

// The producer's controls, on the instance loaded here once for the whole suite.
struct Sim : kvsupport::SimControls {
  static Sim& Get() {
    static Sim sim;
    return sim;
  }
  uint64_t Calls(const char* entryPoint) { return CallCount(entryPoint); }

 private:
  Sim() { Resolve(Open::kLoad); }
};

inline void NoClosedHandleCalls::SetUp() {
  Sim::Get();
  closedHandles.Start();
}

// Counts the device arrivals and removals an interface reports. The waits are watchdogs of 30 s,
// not measures.
struct DeviceEventCounts : Kelvorane::InterfaceEventHandler {
  void OnDeviceArrival(uint64_t) override { Add(arrivals); }
  void OnDeviceRemoval(uint64_t) override { Add(removals); }
  // Until `count` (arrivals or removals) reaches `expected`.
  bool WaitFor(const int& count, int expected) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return count >= expected; });
  }
  // Until both reach `expected`.
  bool WaitForBoth(int expected) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30),
                            [&] { return arrivals >= expected && removals >= expected; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  int arrivals = 0;
  int removals = 0;

 private:
  void Add(int& count) {
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
    changed.notify_all();
  }
};

// Polls `done` every millisecond until it holds, for at most `bound` (a watchdog, not a measure);
// answers whether it held.
template <typename F>
bool Eventually(F&& done, std::chrono::seconds bound = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A configuration file read by the producer at its next GCInitLib; removed with the object.
class ScopedConfig {
 public:
  explicit ScopedConfig(const std::string& text) {
    char name[] = "/tmp/kelv-transport-config-XXXXXX";
    const int fd = mkstemp(name);
    path = name;
    close(fd);
    std::ofstream(path) << text;
    setenv("NORQSIM_CONFIG", path.c_str(), 1);
  }
  ~ScopedConfig() {
    unsetenv("NORQSIM_CONFIG");
    unlink(path.c_str());
  }

 private:
  std::string path;
};

// A folder removed (with its content) with the object.
class ScopedFolder {
 public:
  ScopedFolder() {
    char name[] = "/tmp/kelv-transport-XXXXXX";
    path = mkdtemp(name);
  }
  ~ScopedFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  const std::string& Path() const { return path; }

 private:
  std::string path;
};

// Ends the process when the scope it guards has not ended within `bound`: nothing can be cleaned up
// behind a hang. It prints "hung: " and what `describe` answers, then exits with status 1.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds bound, std::function<std::string()> describe)
      : thread_([this, bound, describe = std::move(describe)] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (changed_.wait_for(lock, bound, [&] { return done_; })) return;
          std::fprintf(stderr, "hung: %s\n", describe().c_str());
          std::fflush(nullptr);
          std::_Exit(1);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the members it uses exist
};

}  // namespace transporttest
