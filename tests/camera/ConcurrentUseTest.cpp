// One camera (and one system handle) used from several application threads at once, the way the
// headers allow: no thread inside a library callback, feature reads never overlapping DeInit, a
// handler alive until its unregistration has returned. Every call completes or gives its documented
// refusal, nothing crashes or races, and no callback comes after its handler was unregistered.
// Through the public API over the simulated producer.
//
// Each test drives its threads for KELV_CONCURRENCY_SECONDS seconds (default 1.5; longer runs are
// a manual soak, for instance under AddressSanitizer). A thread that has not ended a minute after
// that ends the process with a failure rather than let the suite hang.
#include <kelvorane/Camera.h>
#include <kelvorane/CameraList.h>
#include <kelvorane/EventHandler.h>
#include <kelvorane/Image.h>
#include <kelvorane/LoggingEvent.h>
#include <kelvorane/System.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/Raised.h"
#include "OneFastCamera.h"
#include "support/SimControls.h"

using namespace Kelvorane;

namespace {

const char* const kGev = "NORQ-NORQ-L640-500";
constexpr uint64_t kTestEventId = 0x9FFF;

using kvsupport::ErrorOf;
using Clock = std::chrono::steady_clock;

std::chrono::milliseconds RunLength() { return kvtest::RunLength("KELV_CONCURRENCY_SECONDS"); }

// Runs each body in a loop on a thread of its own until the run length has passed, and collects
// what they report as unexpected. A body returns false to end its thread early.
class Threads {
 public:
  void Add(std::function<bool()> body) { bodies_.push_back(std::move(body)); }

  // Reports a call's code that is not among the allowed ones (0 is always allowed).
  bool Check(const char* call, int code, std::initializer_list<int> allowed, const std::string& message = "") {
    if (code == 0) return true;
    for (int a : allowed) {
      if (code == a) return true;
    }
    Report(std::string(call) + ": " + std::to_string(code) + " " + message);
    return false;
  }
  void Report(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reports_.size() < 20) reports_.push_back(what);
    ++reportCount_;
  }

  // Runs the bodies; returns the reports (empty when every call went as allowed).
  std::vector<std::string> Run() {
    const auto until = Clock::now() + RunLength();
    std::vector<std::thread> threads;
    for (auto& body : bodies_) {
      threads.emplace_back([this, &body, until] {
        try {
          while (Clock::now() < until && body()) {
          }
        } catch (const std::exception& e) {
          Report(std::string("escaped: ") + e.what());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++ended_;
        changed_.notify_all();
      });
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!changed_.wait_until(lock, until + std::chrono::minutes(1), [&] { return ended_ == threads.size(); })) {
        std::fprintf(stderr, "a thread of the test is stuck in a library call\n");
        std::abort();
      }
    }
    for (auto& t : threads) t.join();
    std::vector<std::string> reports = reports_;
    if (reportCount_ > reports.size()) reports.push_back(std::to_string(reportCount_) + " reports in all");
    return reports;
  }

 private:
  std::vector<std::function<bool()>> bodies_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t ended_ = 0;
  std::vector<std::string> reports_;
  size_t reportCount_ = 0;
};

// Waits (bounded) until `done` holds; false when it never did.
bool Eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct CountingImages : ImageEventHandler {
  std::atomic<int> count{0};
  void OnImageEvent(ImagePtr) override { ++count; }
};

// Warnings that reach the application, by text.
struct Warnings : LoggingEventHandler {
  void OnLogEvent(LoggingEventDataPtr data) override {
    if (data->GetPriority() > LOG_LEVEL_WARN || data->GetLogMessage() == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex);
    texts.emplace_back(data->GetLogMessage());
  }
  bool Saw(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& t : texts) {
      if (t.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> texts;
};

class ConcurrentUse : public kvtest::OneFastCamera {
 protected:
  ConcurrentUse() : OneFastCamera("concurrent_use") {}
  // The camera still starts, delivers and stops as at first.
  void ExpectAcquisitionWorks() {
    camera_->Init();
    camera_->BeginAcquisition();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(camera_->GetNextImage(5000));
    camera_->EndAcquisition();
    camera_->DeInit();
  }
};

// Init, DeInit, BeginAcquisition, EndAcquisition and GetNextImage on four threads: each call
// completes or is refused as documented (-1002 not initialised or not started, -1004 streaming,
// -1005 a stop without control access, -1010 not streaming, -1011/-1012 a wait that timed out or
// was ended), and a start that loses the race rolls back completely, so that the camera works
// afterwards.
TEST_F(ConcurrentUse, StateCallsFromSeveralThreads) {
  Threads threads;
  std::string message;
  threads.Add([&] {
    std::string text;
    threads.Check("Init", ErrorOf([&] { camera_->Init(); }, &text), {}, text);
    threads.Check("DeInit", ErrorOf([&] { camera_->DeInit(); }, &text), {KELVORANE_ERR_RESOURCE_IN_USE}, text);
    return true;
  });
  threads.Add([&] {
    std::string text;
    threads.Check("BeginAcquisition", ErrorOf([&] { camera_->BeginAcquisition(); }, &text),
                  {KELVORANE_ERR_NOT_INITIALIZED, KELVORANE_ERR_RESOURCE_IN_USE}, text);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    threads.Check("EndAcquisition", ErrorOf([&] { camera_->EndAcquisition(); }, &text),
                  {KELVORANE_ERR_NOT_INITIALIZED, KELVORANE_ERR_ACCESS_DENIED}, text);
    return true;
  });
  threads.Add([&] {
    std::string text;
    threads.Check("GetNextImage", ErrorOf([&] { camera_->GetNextImage(20); }, &text),
                  {KELVORANE_ERR_NOT_INITIALIZED, KELVORANE_ERR_IO, KELVORANE_ERR_TIMEOUT, KELVORANE_ERR_ABORT}, text);
    return true;
  });
  threads.Add([&] {
    camera_->IsStreaming();
    camera_->IsInitialized();
    camera_->GetNumImagesInUse();
    camera_->GetAccessMode();
    return true;
  });
  EXPECT_EQ(threads.Run(), std::vector<std::string>());
  if (camera_->IsStreaming()) camera_->EndAcquisition();
  camera_->DeInit();
  ExpectAcquisitionWorks();
}

// Init on an initialised camera, repeated on two threads while three others read and write the
// feature members: the members stay bound as they are, so every read and write goes through.
TEST_F(ConcurrentUse, InitOnAnInitialisedCameraChangesNothing) {
  camera_->Init();
  camera_->PixelFormat->SetValue(PixelFormat_Mono8);
  Threads threads;
  for (int i = 0; i < 2; ++i) {
    threads.Add([&] {
      std::string text;
      return threads.Check("Init", ErrorOf([&] { camera_->Init(); }, &text), {}, text);
    });
  }
  for (int i = 0; i < 3; ++i) {
    threads.Add([&] {
      std::string text;
      threads.Check("AcquisitionMode",
                    ErrorOf([&] { camera_->AcquisitionMode->SetValue(AcquisitionMode_Continuous); }, &text), {}, text);
      threads.Check("PixelFormat",
                    ErrorOf(
                        [&] {
                          if (camera_->PixelFormat->GetValue() != PixelFormat_Mono8)
                            threads.Report("PixelFormat changed");
                        },
                        &text),
                    {}, text);
      threads.Check("Width",
                    ErrorOf(
                        [&] {
                          if (camera_->Width->GetValue() != 640) threads.Report("Width changed");
                        },
                        &text),
                    {}, text);
      return true;
    });
  }
  EXPECT_EQ(threads.Run(), std::vector<std::string>());
}

// A device-event handler that knows whether its unregistration has returned.
struct WatchedDeviceEvents : DeviceEventHandler {
  std::atomic<bool> unregistered{false};
  std::atomic<int>* late = nullptr;
  void OnDeviceEvent(GenICam::gcstring) override {
    if (unregistered) ++*late;
  }
};

// Device-event handlers registered and unregistered on four threads while events come in: every
// registration and unregistration goes through, and once UnregisterEventHandler has returned no
// callback of that handler runs. Each handler is used once: every other one is kept alive, so that
// a late callback is counted, and the others are destroyed at once, as the headers allow (a late
// callback of those is a use after free, which AddressSanitizer reports).
TEST_F(ConcurrentUse, DeviceEventHandlersFromSeveralThreads) {
  camera_->Init();
  camera_->BeginAcquisition();
  std::atomic<int> late{0};
  std::mutex poolMutex;
  std::vector<std::unique_ptr<WatchedDeviceEvents>> pool;
  Threads threads;
  threads.Add([&] {
    const int32_t rc = sim_.NORQSim_FireDeviceEvent(kGev, kTestEventId, nullptr, 0);
    if (rc != 0) threads.Report("FireDeviceEvent " + std::to_string(rc));
    return rc == 0;
  });
  for (int i = 0; i < 4; ++i) {
    threads.Add([&, kept = false]() mutable {
      kept = !kept;
      auto handler = std::make_unique<WatchedDeviceEvents>();
      handler->late = &late;
      WatchedDeviceEvents& h = *handler;
      std::string text;
      if (!threads.Check("RegisterEventHandler", ErrorOf([&] { camera_->RegisterEventHandler(h); }, &text), {}, text))
        return false;
      std::this_thread::yield();
      const bool ok = threads.Check("UnregisterEventHandler",
                                    ErrorOf([&] { camera_->UnregisterEventHandler(h); }, &text), {}, text);
      h.unregistered = true;
      if (kept) {
        std::lock_guard<std::mutex> lock(poolMutex);
        pool.push_back(std::move(handler));
      }
      return ok;
    });
  }
  EXPECT_EQ(threads.Run(), std::vector<std::string>());
  // Callbacks queued before the last unregistration have run by now; any later one would still be
  // counted while the handlers live.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(late, 0) << "callbacks after UnregisterEventHandler returned";
  camera_->EndAcquisition();
  camera_->DeInit();
}

// Two image handlers registered and unregistered on two threads during an event-driven
// acquisition, each with the same (automatic) polling option: no registration is refused, and the
// stream's mode stays whole: with a handler left registered GetNextImage is refused, and the next
// start delivers to it.
TEST_F(ConcurrentUse, ImageHandlersReplacedWhileStreaming) {
  camera_->Init();
  CountingImages first, second;
  camera_->RegisterEventHandler(first);
  camera_->BeginAcquisition();
  Threads threads;
  threads.Add([&] {
    std::string text;
    bool ok = threads.Check("UnregisterEventHandler", ErrorOf([&] { camera_->UnregisterEventHandler(first); }, &text),
                            {}, text);
    ok = threads.Check("RegisterEventHandler", ErrorOf([&] { camera_->RegisterEventHandler(first); }, &text), {},
                       text) &&
         ok;
    return ok;
  });
  threads.Add([&] {
    std::string text;
    bool ok =
        threads.Check("RegisterEventHandler", ErrorOf([&] { camera_->RegisterEventHandler(second); }, &text), {}, text);
    ok = threads.Check("UnregisterEventHandler", ErrorOf([&] { camera_->UnregisterEventHandler(second); }, &text), {},
                       text) &&
         ok;
    return ok;
  });
  EXPECT_EQ(threads.Run(), std::vector<std::string>());
  // `first` is registered, `second` is not.
  EXPECT_EQ(ErrorOf([&] { camera_->GetNextImage(100); }), KELVORANE_ERR_RESOURCE_IN_USE);
  camera_->EndAcquisition();
  const int before = first.count;
  camera_->BeginAcquisition();
  EXPECT_TRUE(Eventually([&] { return first.count >= before + 3; })) << "no images after the restart";
  camera_->EndAcquisition();
  camera_->UnregisterEventHandler(first);
  camera_->DeInit();
}

// An image handler registered on another thread while the camera acquires in polling mode: from
// then on GetNextImage is refused, the application is told that the handler's images begin with
// the next start, and they do.
TEST_F(ConcurrentUse, ImageHandlerRegisteredWhileAcquiringIsToldWhenItsImagesBegin) {
  Warnings warnings;
  system_->RegisterLoggingEventHandler(warnings);
  camera_->Init();
  camera_->BeginAcquisition();
  CountingImages handler;
  std::atomic<bool> registered{false};
  std::thread registering([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    camera_->RegisterEventHandler(handler);
    registered = true;
  });
  int refused = 0;
  while (refused == 0) {
    const bool after = registered;
    const int code = ErrorOf([&] { camera_->GetNextImage(1000); });
    if (after) {
      EXPECT_EQ(code, KELVORANE_ERR_RESOURCE_IN_USE);
      refused = 1;
    } else {
      EXPECT_TRUE(code == 0 || code == KELVORANE_ERR_RESOURCE_IN_USE) << code;
    }
  }
  registering.join();
  EXPECT_TRUE(warnings.Saw("receives images from the next BeginAcquisition"));
  EXPECT_EQ(handler.count, 0);
  camera_->EndAcquisition();
  camera_->BeginAcquisition();
  EXPECT_TRUE(Eventually([&] { return handler.count >= 3; })) << "no images after the restart";
  camera_->EndAcquisition();
  camera_->UnregisterEventHandler(handler);
  camera_->DeInit();
  system_->UnregisterLoggingEventHandler(warnings);
}

// A system handle released on one thread while another calls through it: each call either goes
// through or finds the handle released (-1002), never a released implementation.
TEST_F(ConcurrentUse, SystemHandleReleasedWhileInUse) {
  const auto until = Clock::now() + RunLength();
  int rounds = 0;
  while (Clock::now() < until || rounds < 20) {
    ++rounds;
    SystemPtr handle = System::GetInstance();
    std::atomic<bool> released{false};
    std::vector<std::string> unexpected;
    std::thread calling([&] {
      for (;;) {
        const bool after = released;
        std::string text;
        const int code = ErrorOf([&] { handle->GetCameras(false, false); }, &text);
        const int other = ErrorOf([&] { handle->IsInUse(); });
        if ((code != 0 && code != KELVORANE_ERR_NOT_INITIALIZED) ||
            (other != 0 && other != KELVORANE_ERR_NOT_INITIALIZED))
          unexpected.push_back(std::to_string(code) + " " + std::to_string(other) + " " + text);
        if (after || !unexpected.empty()) break;
      }
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (rounds % 8)));
    handle->ReleaseInstance();
    released = true;
    calling.join();
    ASSERT_EQ(unexpected, std::vector<std::string>());
    EXPECT_EQ(ErrorOf([&] { handle->GetCameras(false, false); }), KELVORANE_ERR_NOT_INITIALIZED);
  }
}

// GetNextImage waits at least the time-out it is given, also a short one (nothing arrives: the
// camera waits for a trigger).
TEST_F(ConcurrentUse, GetNextImageWaitsItsWholeTimeOut) {
  camera_->Init();
  camera_->TriggerSelector->SetValue(TriggerSelector_FrameStart);
  camera_->TriggerMode->SetValue(TriggerMode_On);
  camera_->BeginAcquisition();
  for (const uint64_t timeout : {1, 2, 10}) {
    for (int i = 0; i < 5; ++i) {
      const auto start = Clock::now();
      EXPECT_EQ(ErrorOf([&] { camera_->GetNextImage(timeout); }), KELVORANE_ERR_TIMEOUT);
      EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(timeout)) << timeout << " ms";
    }
  }
  camera_->EndAcquisition();
  camera_->TriggerMode->SetValue(TriggerMode_Off);
  camera_->DeInit();
}

// A second GetNextImage on one camera queues behind the first, and the time it queues counts
// against its own time-out: GetNextImage(100) beside a wait without a limit gives -1011 while the
// other still waits (it used to return only once EndAcquisition had ended the other wait).
TEST_F(ConcurrentUse, QueuedGetNextImageKeepsItsTimeOut) {
  camera_->Init();
  camera_->TriggerSelector->SetValue(TriggerSelector_FrameStart);
  camera_->TriggerMode->SetValue(TriggerMode_On);
  camera_->BeginAcquisition();
  std::atomic<int> firstCode{0};
  std::thread first([&] { firstCode = ErrorOf([&] { camera_->GetNextImage(EVENT_TIMEOUT_INFINITE); }); });
  // The first call holds the camera's acquisition lock: a call that cannot wait says so. (A "Wait
  // EventGetData" in the call log does not tell: the event threads of the device and its interfaces
  // log theirs too, late on a loaded machine.)
  EXPECT_TRUE(Eventually([&] {
    std::string text;
    ErrorOf([&] { camera_->GetNextImage(0); }, &text);
    return text.find("another GetNextImage") != std::string::npos;
  }));
  std::atomic<bool> secondDone{false};
  std::atomic<int> secondCode{0};
  std::thread second([&] {
    secondCode = ErrorOf([&] { camera_->GetNextImage(100); });
    secondDone = true;
  });
  EXPECT_TRUE(Eventually([&] { return secondDone.load(); })) << "GetNextImage(100) waited for the other call";
  EXPECT_EQ(secondCode, KELVORANE_ERR_TIMEOUT);
  EXPECT_EQ(firstCode, 0);  // still waiting
  camera_->EndAcquisition();
  first.join();
  second.join();
  EXPECT_EQ(firstCode, KELVORANE_ERR_ABORT);
  camera_->TriggerMode->SetValue(TriggerMode_Off);
  camera_->DeInit();
}

}  // namespace
