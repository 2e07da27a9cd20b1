// Logging events delivered to LoggingEventHandlers. Uses the process-wide logging service: its
// own process.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <kelvorane/LoggingEvent.h>
#include "foundation/LockCheck.h"
#include "foundation/ThreadGroup.h"
#include "foundation/LogEventRecord.h"
#include "foundation/Logger.h"
#include "foundation/LoggerWrapper.h"
#include "foundation/LoggingEventDispatch.h"

using namespace Kelvorane;

namespace {

static_assert(!std::is_copy_constructible_v<LoggingEventData> && !std::is_copy_assignable_v<LoggingEventData>);

TEST(LoggingEventData, PriorityNamesAndMissingRecord) {
  struct Case {
    int priority;
    const char* name;
  } cases[] = {{700, "DEBUG"},  {600, "INFO"},   {300, "ERROR"}, {399, "WARN"},   {-1, "OFF"},
               {900, "NOTSET"}, {850, "NOTSET"}, {-2, "FATAL"},  {-101, "NOTSET"}};
  for (const auto& c : cases) {
    LogEventRecord record;
    record.priority = c.priority;
    EXPECT_STREQ(LoggingEventData(&record).GetPriorityName(), c.name) << c.priority;
  }
  const LoggingEventData none(nullptr);
  for (const char* text : {none.GetCategoryName(), none.GetLogMessage(), none.GetNDC(), none.GetThreadName(),
                           none.GetTimestamp(), none.GetPriorityName()}) {
    EXPECT_EQ(text, nullptr);
  }
  EXPECT_EQ(none.GetPriority(), 0);
}

struct Recorder : LoggingEventHandler {
  explicit Recorder(std::vector<std::string>* calls, const char* tag) : calls(calls), tag(tag) {}
  void OnLogEvent(LoggingEventDataPtr data) override {
    calls->push_back(std::string(tag) + ":" + data->GetLogMessage());
    kept.push_back(data);
  }
  std::vector<std::string>* calls;
  const char* tag;
  std::vector<LoggingEventDataPtr> kept;
};

class Delivery : public ::testing::Test {
 protected:
  void TearDown() override {
    detail::UnregisterAllLoggingEventHandlers();
    CPPLogger::GetLogger(1).SetCallbackPriority(700);
  }
  std::vector<std::string> calls;
};

TEST_F(Delivery, HandlersInRegistrationOrderAndKeptHandles) {
  Recorder first(&calls, "1"), second(&calls, "2");
  EXPECT_EQ(first.GetEventType(), EVENT_LOGGING);
  LoggerWrapper::LoggingError("before");
  detail::RegisterLoggingEventHandler(first);
  detail::RegisterLoggingEventHandler(second);
  detail::RegisterLoggingEventHandler(first);
  LoggerWrapper::LoggingInfo("message");
  EXPECT_EQ(calls, (std::vector<std::string>{"1:message", "2:message"}));
  // The handle stays readable after the delivery.
  ASSERT_EQ(first.kept.size(), 1u);
  EXPECT_STREQ(first.kept[0]->GetLogMessage(), "message");
  EXPECT_STREQ(first.kept[0]->GetCategoryName(), "KelvoraneCallback");
  EXPECT_STREQ(first.kept[0]->GetPriorityName(), "INFO");
  EXPECT_EQ(std::string(first.kept[0]->GetTimestamp()).size(), 23u);
  detail::UnregisterLoggingEventHandler(first);
  LoggerWrapper::LoggingInfo("later");
  EXPECT_EQ(calls.back(), "2:later");
  EXPECT_EQ(calls.size(), 3u);
}

struct Throwing : LoggingEventHandler {
  void OnLogEvent(LoggingEventDataPtr) override { throw std::runtime_error("handler failed"); }
};

TEST_F(Delivery, FailingHandlerDoesNotStopOthersOrTheCaller) {
  Throwing throwing;
  Recorder after(&calls, "after");
  detail::RegisterLoggingEventHandler(throwing);
  detail::RegisterLoggingEventHandler(after);
  EXPECT_NO_THROW(LoggerWrapper::LoggingWarning("w"));
  EXPECT_EQ(calls, (std::vector<std::string>{"after:w"}));
}

TEST_F(Delivery, LevelFiltersDebugAndInfo) {
  Recorder handler(&calls, "h");
  detail::RegisterLoggingEventHandler(handler);
  CPPLogger::GetLogger(1).SetCallbackPriority(400);
  LoggerWrapper::LoggingError("e");
  LoggerWrapper::LoggingWarning("w");
  LoggerWrapper::LoggingInfo("i");
  LoggerWrapper::LoggingDebug("d");
  EXPECT_EQ(calls, (std::vector<std::string>{"h:e", "h:w"}));
}

// Logs, registers another handler and unregisters itself from inside OnLogEvent.
struct Busy : LoggingEventHandler {
  Recorder* other = nullptr;
  int calls = 0;
  void OnLogEvent(LoggingEventDataPtr) override {
    ++calls;
    LoggerWrapper::LoggingError("from inside");
    detail::RegisterLoggingEventHandler(*other);
    detail::UnregisterLoggingEventHandler(*this);
  }
};

TEST_F(Delivery, HandlerMayLogAndChangeRegistrations) {
  Recorder other(&calls, "other");
  Busy busy;
  busy.other = &other;
  detail::RegisterLoggingEventHandler(busy);
  auto done = std::async(std::launch::async, [] { LoggerWrapper::LoggingError("outer"); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(busy.calls, 1);
  // The handler added during the delivery receives the next message.
  LoggerWrapper::LoggingError("next");
  EXPECT_EQ(busy.calls, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"other:next"}));
}

// A record logged while the thread holds a library lock reaches the handlers once the thread holds
// none: on that thread, before the release returns, in the order logged, and after a record the
// thread logged with no lock held. The handler sees the lock free (another thread can take it), so
// a handler that needs the lock does not wait for its own thread.
struct LockProbe : LoggingEventHandler {
  LockProbe(detail::LibraryMutex& plain, detail::LibraryRecursiveMutex& recursive)
      : plain(plain), recursive(recursive) {}
  void OnLogEvent(LoggingEventDataPtr data) override {
    bool plainFree = false, recursiveFree = false;
    std::thread([&] {
      if (plain.try_lock()) {
        plainFree = true;
        plain.unlock();
      }
      if (recursive.try_lock()) {
        recursiveFree = true;
        recursive.unlock();
      }
    }).join();
    seen.push_back(std::string(data->GetLogMessage()) + (plainFree && recursiveFree ? "" : " (under a lock)") +
                   (std::this_thread::get_id() == logger ? "" : " (elsewhere)"));
  }
  detail::LibraryMutex& plain;
  detail::LibraryRecursiveMutex& recursive;
  std::thread::id logger = std::this_thread::get_id();
  std::vector<std::string> seen;
};

TEST_F(Delivery, RecordsLoggedUnderALibraryLockArriveOnceTheThreadHoldsNone) {
  detail::LibraryMutex plain("test plain lock");
  detail::LibraryRecursiveMutex recursive("test recursive lock");
  LockProbe probe(plain, recursive);
  detail::RegisterLoggingEventHandler(probe);
  LoggerWrapper::LoggingError("free");
  {
    detail::LockGuard<detail::LibraryMutex> held(plain);
    LoggerWrapper::LoggingError("first");
    {
      detail::LockGuard<detail::LibraryRecursiveMutex> outer(recursive);
      detail::LockGuard<detail::LibraryRecursiveMutex> inner(recursive);
      LoggerWrapper::LoggingWarning("second");
    }
    EXPECT_EQ(probe.seen, std::vector<std::string>{"free"});  // the plain lock is still held
  }
  EXPECT_EQ(probe.seen, (std::vector<std::string>{"free", "first", "second"}));
  {
    detail::UniqueLock<detail::LibraryRecursiveMutex> held(recursive);
    LoggerWrapper::LoggingInfo("third");
    held.unlock();
    EXPECT_EQ(probe.seen.back(), "third");
  }
  EXPECT_EQ(probe.seen.size(), 4u);
}

// Threads that work for a thread which joins them under its locks (an update's device reads in its
// turn) run no handler: their records go to the joining thread, thread by thread in the order each
// logged, and reach the handlers there once it holds no library lock.
TEST_F(Delivery, RecordsOfThreadsJoinedUnderALockArriveOnTheJoinerOnceItHoldsNone) {
  detail::LibraryMutex plain("test plain lock");
  detail::LibraryRecursiveMutex recursive("test recursive lock");
  LockProbe probe(plain, recursive);
  detail::RegisterLoggingEventHandler(probe);
  {
    detail::LockGuard<detail::LibraryMutex> held(plain);
    detail::ThreadGroup reads(detail::ThreadGroup::kForCallerUnderLocks);
    reads.Start([] {
      LoggerWrapper::LoggingError("a1");
      LoggerWrapper::LoggingWarning("a2");
    });
    reads.Start([] { LoggerWrapper::LoggingError("b1"); });
    reads.JoinAll();
    EXPECT_TRUE(probe.seen.empty());
  }
  EXPECT_EQ(probe.seen, (std::vector<std::string>{"a1", "a2", "b1"}));
  // Joined with no lock held, they arrive at the join.
  detail::ThreadGroup more(detail::ThreadGroup::kForCallerUnderLocks);
  more.Start([] { LoggerWrapper::LoggingError("c1"); });
  more.JoinAll();
  EXPECT_EQ(probe.seen.back(), "c1");
}

// What a thread keeps while it holds a library lock is bounded: the records past the first 1000 are dropped, and one
// record in their place, after the kept ones, says how many, at the most severe of their priorities.
TEST_F(Delivery, RecordsKeptUnderALibraryLockAreBoundedAndTheDropIsSaid) {
  Recorder recorder(&calls, "r");
  detail::RegisterLoggingEventHandler(recorder);
  detail::LibraryMutex lock("test lock");
  {
    detail::LockGuard<detail::LibraryMutex> held(lock);
    for (int i = 0; i < 1005; ++i) LoggerWrapper::LoggingDebug("kept " + std::to_string(i));
    LoggerWrapper::LoggingError("past the bound");
    EXPECT_TRUE(calls.empty());
  }
  ASSERT_EQ(calls.size(), 1001u);
  EXPECT_EQ(calls[999], "r:kept 999");
  const LoggingEventDataPtr& notice = recorder.kept.back();
  EXPECT_STREQ(notice->GetLogMessage(),
               "Kelvorane: 6 log records dropped while this thread held a library lock (at most 1000 wait for its "
               "release)");
  EXPECT_EQ(notice->GetPriority(), 300);
  EXPECT_STREQ(notice->GetCategoryName(), "KelvoraneCallback");
  // The next hold keeps again from none.
  {
    detail::LockGuard<detail::LibraryMutex> held(lock);
    LoggerWrapper::LoggingInfo("again");
  }
  EXPECT_EQ(calls.back(), "r:again");
  EXPECT_EQ(calls.size(), 1002u);
}

}  // namespace
