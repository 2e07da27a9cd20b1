// Log records of the producer and log events of the library reaching the application's
// logging handlers through the system.
#include <kelvorane/InterfaceList.h>
#include <kelvorane/System.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "TransportTestSupport.h"

using namespace Kelvorane;
using transporttest::Sim;

namespace {

class Recorder : public LoggingEventHandler {
 public:
  void OnLogEvent(LoggingEventDataPtr data) override {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(data->GetLogMessage());
    kept = data;
    changed.notify_all();
  }
  bool WaitFor(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const std::string& m : messages) {
        if (m.find(text) != std::string::npos) return true;
      }
      return false;
    });
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;
  LoggingEventDataPtr kept;
};

// A handler that throws and one that logs through the library from inside its callback.
class Thrower : public LoggingEventHandler {
 public:
  void OnLogEvent(LoggingEventDataPtr) override { throw std::runtime_error("handler failure"); }
};
class Relogger : public LoggingEventHandler {
 public:
  explicit Relogger(SystemPtr s) : system(std::move(s)) {}
  void OnLogEvent(LoggingEventDataPtr) override {
    try {
      system->GetInterfaces(false).GetByIndex(1000);  // logs an error from inside the handler
    } catch (const Exception&) {
    }
  }
  SystemPtr system;
};

TEST(LoggingRelay, ProducerAndLibraryEventsReachTheHandlers) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  Recorder recorder;
  Thrower thrower;
  Relogger relogger(system);
  system->RegisterLoggingEventHandler(thrower);
  system->RegisterLoggingEventHandler(relogger);
  system->RegisterLoggingEventHandler(recorder);
  system->RegisterLoggingEventHandler(recorder);  // once in the list

  ASSERT_EQ(Sim::Get().NORQSim_EmitLog(400, "GenTL.Test", "record from the producer"), 0);
  EXPECT_TRUE(recorder.WaitFor("record from the producer"));

  try {
    system->GetInterfaces(false).GetByIndex(77);
  } catch (const Exception&) {
  }
  EXPECT_TRUE(recorder.WaitFor("Index is out of range"));
  {
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // A kept handle stays readable after its dispatch.
    ASSERT_TRUE(recorder.kept);
    EXPECT_NE(recorder.kept->GetLogMessage(), nullptr);
  }

  EXPECT_LE(system->GetLoggingEventPriorityLevel(), 800);
  system->SetLoggingEventPriorityLevel(LOG_LEVEL_WARN);
  EXPECT_LE(system->GetLoggingEventPriorityLevel(), LOG_LEVEL_WARN);

  system->UnregisterLoggingEventHandler(thrower);
  system->UnregisterLoggingEventHandler(relogger);
  system->UnregisterAllLoggingEventHandlers();
  const size_t before = recorder.messages.size();
  try {
    system->GetInterfaces(false).GetByIndex(78);
  } catch (const Exception&) {
  }
  EXPECT_EQ(recorder.messages.size(), before);
  recorder.kept = nullptr;
  relogger.system = nullptr;
  system->ReleaseInstance();
}

// From inside a producer record's dispatch: the system cannot be acquired there (its release
// joins the library's threads), and all handlers can be withdrawn.
class Withdrawer : public LoggingEventHandler {
 public:
  explicit Withdrawer(SystemPtr s) : system(std::move(s)) {}
  void OnLogEvent(LoggingEventDataPtr data) override {
    if (std::string(data->GetLogMessage()) != "withdraw") return;
    try {
      System::GetInstance();
    } catch (const Exception& e) {
      refusal = e.GetError();
    }
    system->UnregisterAllLoggingEventHandlers();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_all();
  }
  SystemPtr system;
  int refusal = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

TEST(LoggingRelay, HandlerMayWithdrawEveryHandlerButNotAcquireTheSystem) {
  Sim::Get().NORQSim_Reset();
  SystemPtr system = System::GetInstance();
  Withdrawer withdrawer(system);
  system->RegisterLoggingEventHandler(withdrawer);
  ASSERT_EQ(Sim::Get().NORQSim_EmitLog(300, "GenTL.Test", "withdraw"), 0);
  {
    std::unique_lock<std::mutex> lock(withdrawer.mutex);
    ASSERT_TRUE(withdrawer.changed.wait_for(lock, std::chrono::seconds(20), [&] { return withdrawer.done; }));
  }
  EXPECT_EQ(withdrawer.refusal, KELVORANE_ERR_RESOURCE_IN_USE);
  withdrawer.system = nullptr;
  system->ReleaseInstance();
}

}  // namespace
